#pragma once

#include "editor/edit_dc.h"

#include <QFont>

class QPainter;

// The editor windows' device context over a QPainter with a font selected:
// the screen in a paint event, a printer page, or an image in tests.
class CPainterDC : public CEditDC {
public:
    CPainterDC(QPainter* pPainter, const QFont& font);

    void FillSolidRect(int nLeft, int nTop, int nRight, int nBottom, uint32_t crColor) override;
    void TextOut(int nX, int nY, int nLeft, int nTop, int nRight, int nBottom, const char16_t* pText, int nCount,
                 uint32_t crText, uint32_t crBack) override;
    void FrameRect(int nLeft, int nTop, int nRight, int nBottom, uint32_t crColor) override;
    void Line(int nX1, int nY1, int nX2, int nY2, int nPen) override;

private:
    QPainter* m_pPainter;
    int m_nAscent;
};
