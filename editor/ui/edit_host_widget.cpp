#include "editor/ui/edit_host_widget.h"

#include "editor/edit_base.h"
#include "editor/ui/editor_font.h"
#include "editor/ui/painter_dc.h"
#include "platform/window_messages.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <vector>

CEditHostWidget::CEditHostWidget(CEditBase* pEdit, QWidget* pParent) : QWidget(pParent), m_pEdit(pEdit)
{
    // The window paints every pixel itself; a busy window paints nothing
    // and keeps what it showed.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    m_pEdit->SetHost(this);
    m_pEdit->SetClientSize(width(), height());
}

CEditHostWidget::~CEditHostWidget()
{
    if (m_pEdit->GetHost() == this)
        m_pEdit->SetHost(nullptr);
}

void CEditHostWidget::InvalidateRect(int nLeft, int nTop, int nRight, int nBottom)
{
    if (nRight > nLeft && nBottom > nTop)
        update(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

int CEditHostWidget::HasFocus() { return hasFocus() ? 1 : 0; }

int CEditHostWidget::IsControlDown()
{
    return (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) ? 1 : 0;
}

int64_t CEditHostWidget::SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam)
{
    if (m_viewHandler)
        return m_viewHandler(nMessage, wParam, lParam);
    if (nMessage == WM_VIEW_UPDATE) {
        if (wParam & VU_REDRAW)
            m_pEdit->RedrawVisible();
        if (wParam & VU_SHOW_CARET)
            m_pEdit->RestartCaretBlink();
    }
    return 0;
}

void CEditHostWidget::PostViewMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam)
{
    QPointer<CEditHostWidget> self(this);
    QTimer::singleShot(0, this, [self, nMessage, wParam, lParam] {
        if (self)
            self->SendViewMessage(nMessage, wParam, lParam);
    });
}

int64_t CEditHostWidget::SendFrameMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam)
{
    return m_frameHandler ? m_frameHandler(nMessage, wParam, lParam) : 0;
}

void CEditHostWidget::UpdateCursor() { setCursor(m_pEdit->m_bIBeamCursor ? Qt::IBeamCursor : Qt::PointingHandCursor); }

void CEditHostWidget::paintEvent(QPaintEvent* pEvent)
{
    QPainter painter(this);
    CPainterDC dc(&painter, g_fontEditor ? *g_fontEditor : font());
    // The region's rectangles come in bands from top to bottom; rows are
    // whole, so only the vertical extents matter.
    std::vector<CEditBase::struPaintBand> bands;
    for (const QRect& rect : pEvent->region()) {
        const int nTop = rect.top(), nBottom = rect.bottom() + 1;
        if (!bands.empty() && nTop <= bands.back().nBottom)
            bands.back().nBottom = std::max(bands.back().nBottom, nBottom);
        else
            bands.push_back({nTop, nBottom});
    }
    m_pEdit->OnPaint(&dc, bands.data(), int(bands.size()));
}

void CEditHostWidget::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    m_pEdit->SetClientSize(width(), height());
}
