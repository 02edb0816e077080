/*
 * Cuts image strips into equally sized pixmaps and hands them out by index as pixmaps or icons.
 * Create sets the cell size and has to come before Add, which refuses a strip while the width is
 * zero. A separate atomic pointer shares one list across the application; setting it transfers no
 * ownership.
 */
#include "platform/ui/image_list.h"
#include "platform/installation_points.h"

#include <atomic>

namespace {
std::atomic<CImageList*> g_pAppImageList{nullptr};
}  // namespace

int CImageList::Create(int cx, int cy, unsigned /*nFlags*/, int nInitial, int /*nGrow*/)
{
    m_cx = cx;
    m_cy = cy;
    m_aImages.clear();
    m_aImages.reserve(nInitial);
    return 1;
}

int CImageList::Add(const QImage& strip, QRgb crMask)
{
    if (m_cx <= 0 || strip.height() != m_cy)
        return -1;
    QImage image = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb mask = 0xFF000000u | (crMask & 0xFFFFFFu);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The mask has alpha 0xFF, so only fully opaque pixels of the key colour are cleared.
            if (line[x] == mask)
                line[x] = 0;
        }
    }
    const int nFirst = GetImageCount();
    // A partial cell at the right end is dropped: width 16 and a 40-pixel strip give images at 0
    // and 16.
    for (int x = 0; x + m_cx <= image.width(); x += m_cx)
        m_aImages.append(QPixmap::fromImage(image.copy(x, 0, m_cx, m_cy)));
    return nFirst;
}

QPixmap CImageList::GetPixmap(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetImageCount() ? m_aImages[nIndex] : QPixmap();
}

QIcon CImageList::GetIcon(int nIndex) const
{
    const QPixmap pixmap = GetPixmap(nIndex);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

CImageList* GetAppImageList()
{
    return g_pAppImageList.load();
}

void SetAppImageList(CImageList* pImageList)
{
    g_pAppImageList.store(pImageList);
}

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("shared image list", [] { return g_pAppImageList.load() != nullptr; });
} // namespace
