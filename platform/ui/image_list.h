#pragma once

#include "platform/cobject.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRgb>

// A list of small images of one size that list and tree controls show by
// index.
class CImageList : public CObject {
public:
    // Flags of Create (colour depth and mask; kept for the callers' sake,
    // every image is 32-bit with transparency here).
    static constexpr unsigned ILC_MASK = 0x0001;
    static constexpr unsigned ILC_COLOR32 = 0x0020;

    // Images of cx by cy pixels; room for nInitial, growing by nGrow. 1.
    int Create(int cx, int cy, unsigned nFlags, int nInitial, int nGrow);
    // Cuts the strip into images of the list's width, left to right, with
    // crMask (0xRRGGBB) made transparent, and appends them. The index of the
    // first, or -1 when the list was not created or the strip's height
    // differs.
    int Add(const QImage& strip, QRgb crMask);

    int GetImageCount() const { return static_cast<int>(m_aImages.size()); }
    QSize GetImageSize() const { return {m_cx, m_cy}; }
    // The image as a pixmap or icon; null for an index out of range.
    QPixmap GetPixmap(int nIndex) const;
    QIcon GetIcon(int nIndex) const;

private:
    int m_cx = 0;
    int m_cy = 0;
    QList<QPixmap> m_aImages;
};

// The application's shared 16 x 16 image list; null outside the program's
// run. The lists and trees of other windows take their icons from it.
CImageList* GetAppImageList();
void SetAppImageList(CImageList* pImageList);
