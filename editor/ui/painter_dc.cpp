#include "editor/ui/painter_dc.h"

#include "core/ui/global_component_fonts.h"
#include "platform/ui/color_ref.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <cstdlib>

// Measured on the device drawn on: a printer's hinting may differ from the
// screen's.
CPainterDC::CPainterDC(QPainter* pPainter, const QFont& font, const int* pWidths)
    : m_pPainter(pPainter),
      m_metrics(pPainter->device() ? QFontMetrics(font, pPainter->device()) : QFontMetrics(font)),
      m_pWidths(pWidths),
      m_nAscent(m_metrics.ascent())
{
    m_pPainter->setFont(font);
}

bool CPainterDC::Widened(char16_t unit) const
{
    return m_pWidths && CGlobalComponentFonts::MayTakeInkWidth(unit) &&
           m_pWidths[unit] > m_metrics.horizontalAdvance(QChar(unit));
}

void CPainterDC::DrawUnits(int nX, int nY, const QRect& clip, const char16_t* pText, int nCount)
{
    // A symbol the table gives more room than the font's advance goes out
    // on its own at its table x; the pieces between go out whole (one
    // layout each).
    auto tableWidth = [this, pText](int from, int to) {
        int w = 0;
        for (int k = from; k < to; ++k)
            w += m_pWidths ? m_pWidths[pText[k]] : 0;
        return w;
    };
    int i = 0;
    while (i < nCount) {
        int e = i + 1;
        // A pair has one width for its block of 1,024, often narrower than
        // the glyph another font draws: laid out with its neighbours it
        // would push them off their table x and past the clip.
        const bool bPair = m_pWidths && QChar::isHighSurrogate(pText[i]) && e < nCount &&
                           QChar::isLowSurrogate(pText[e]);
        if (bPair)
            ++e;
        else if (!Widened(pText[i]))
            while (e < nCount && !Widened(pText[e]) && !(m_pWidths && QChar::isHighSurrogate(pText[e])))
                ++e;
        const int w = tableWidth(i, e);
        const QString piece = QString::fromRawData(reinterpret_cast<const QChar*>(pText + i), e - i);
        if (bPair) {
            // Cut at its room, so it paints over nothing after it.
            m_pPainter->setClipRect(clip.intersected(QRect(nX, clip.top(), w, clip.height())), Qt::ReplaceClip);
            m_pPainter->drawText(QPoint(nX, nY + m_nAscent), piece);
            m_pPainter->setClipRect(clip, Qt::ReplaceClip);
        } else {
            m_pPainter->drawText(QPoint(nX, nY + m_nAscent), piece);
        }
        nX += w;
        i = e;
    }
}

void CPainterDC::FillSolidRect(int nLeft, int nTop, int nRight, int nBottom, uint32_t crColor)
{
    if (nRight > nLeft && nBottom > nTop)
        m_pPainter->fillRect(nLeft, nTop, nRight - nLeft, nBottom - nTop, ColorFromColorRef(crColor));
}

void CPainterDC::TextOut(int nX, int nY, int nLeft, int nTop, int nRight, int nBottom, const char16_t* pText,
                         int nCount, uint32_t crText, uint32_t crBack)
{
    if (nRight <= nLeft || nBottom <= nTop)
        return;
    const QRect rect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
    m_pPainter->fillRect(rect, ColorFromColorRef(crBack));
    if (nCount <= 0)
        return;
    // The paint region stays in force as the system clip.
    m_pPainter->setClipRect(rect, Qt::ReplaceClip);
    m_pPainter->setPen(ColorFromColorRef(crText));
    DrawUnits(nX, nY, rect, pText, nCount);
    m_pPainter->setClipping(false);
}

void CPainterDC::FrameRect(int nLeft, int nTop, int nRight, int nBottom, uint32_t crColor)
{
    if (nRight <= nLeft || nBottom <= nTop)
        return;
    const QColor color = ColorFromColorRef(crColor);
    m_pPainter->fillRect(nLeft, nTop, nRight - nLeft, 1, color);
    m_pPainter->fillRect(nLeft, nBottom - 1, nRight - nLeft, 1, color);
    m_pPainter->fillRect(nLeft, nTop, 1, nBottom - nTop, color);
    m_pPainter->fillRect(nRight - 1, nTop, 1, nBottom - nTop, color);
}

void CPainterDC::Line(int nX1, int nY1, int nX2, int nY2, int nPen)
{
    if (nX1 == nX2 && nY1 == nY2)
        return;
    QPen pen(nPen == PEN_GREY ? QColor(0x80, 0x80, 0x80) : QColor(0xD0, 0xD0, 0xD0));
    pen.setWidth(0);
    if (nPen == PEN_LIGHT_GREY_DOTTED)
        pen.setDashPattern({1.0, 1.0});
    // The end point is not part of the line; one step short of it along
    // the line's major axis.
    const int dx = nX2 - nX1, dy = nY2 - nY1;
    const int n = std::max(std::abs(dx), std::abs(dy));
    const int nEndX = nX1 + dx * (n - 1) / n;
    const int nEndY = nY1 + dy * (n - 1) / n;
    m_pPainter->save();
    m_pPainter->setPen(pen);
    m_pPainter->setRenderHint(QPainter::Antialiasing, false);
    if (nEndX == nX1 && nEndY == nY1)
        m_pPainter->drawPoint(nX1, nY1);
    else
        m_pPainter->drawLine(nX1, nY1, nEndX, nEndY);
    m_pPainter->restore();
}
