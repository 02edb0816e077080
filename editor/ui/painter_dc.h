#pragma once

#include "editor/edit_dc.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>

class QPainter;

// The editor windows' device context over a QPainter with a font selected:
// the screen in a paint event, a printer page, or an image in tests.
class CPainterDC : public CEditDC {
public:
    // pWidths: the width table the rows were measured with (null: the
    // font's advances). A symbol the table gives more room than its advance
    // is drawn at the start of its own room.
    CPainterDC(QPainter* pPainter, const QFont& font, const int* pWidths = nullptr);

    void FillSolidRect(int nLeft, int nTop, int nRight, int nBottom, uint32_t crColor) override;
    void TextOut(int nX, int nY, int nLeft, int nTop, int nRight, int nBottom, const char16_t* pText, int nCount,
                 uint32_t crText, uint32_t crBack) override;
    void FrameRect(int nLeft, int nTop, int nRight, int nBottom, uint32_t crColor) override;
    void Line(int nX1, int nY1, int nX2, int nY2, int nPen) override;

private:
    // Whether the table gives the unit more room than the font's advance.
    bool Widened(char16_t unit) const;
    // Draws inside clip, the rectangle TextOut clips to.
    void DrawUnits(int nX, int nY, const QRect& clip, const char16_t* pText, int nCount);

    QPainter* m_pPainter;
    QFontMetrics m_metrics;
    const int* m_pWidths;
    int m_nAscent;
};
