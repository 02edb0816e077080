/*
 * Joins a CEditBase to a Qt widget in both directions. Qt's paint, size, key, mouse and focus
 * events become calls on the edit, and the edit's requests for repainting, messages, cursor and
 * screen geometry are answered through Qt. Two pieces of modifier state are kept up: m_modifiers,
 * which IsControlDown reads, and the edit's own Shift flag, which SyncShift brings into line
 * before other keys and button presses are passed on. The edit must outlive the widget, whose
 * destructor still calls it.
 */
#include "editor/ui/edit_host_widget.h"

#include "editor/edit_base.h"
#include "editor/ui/editor_font.h"
#include "editor/ui/painter_dc.h"
#include "editor/ui/qt_edit_clipboard.h"
#include "platform/window_messages.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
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
    // Qt holds back the first resize event until the widget is shown, so the edit gets its size
    // here already.
    m_pEdit->SetClientSize(width(), height());
    InstallQtEditClipboard();
}

CEditHostWidget::~CEditHostWidget()
{
    // The edit may have been given another host since; clearing the pointer then would cut that
    // one off.
    if (m_pEdit->GetHost() == this)
        m_pEdit->SetHost(nullptr);
}

void CEditHostWidget::InvalidateRect(int nLeft, int nTop, int nRight, int nBottom)
{
    // Right and bottom are exclusive: (0, 10, 80, 26) updates 80 by 16 pixels. An empty or
    // reversed rectangle asks for nothing.
    if (nRight > nLeft && nBottom > nTop)
        update(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

int CEditHostWidget::PaintNow()
{
    if (!isVisible())
        return 0;
    // Unlike update, repaint runs paintEvent before it returns.
    repaint();
    return 1;
}

int CEditHostWidget::HasFocus() { return hasFocus() ? 1 : 0; }

// Answers from the last event that stored its modifiers, not from the keyboard as it is now.
int CEditHostWidget::IsControlDown() { return (m_modifiers & Qt::ControlModifier) ? 1 : 0; }

int64_t CEditHostWidget::SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam)
{
    // An installed handler takes every message, WM_VIEW_UPDATE included; the handling below serves
    // only a widget without one.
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
    // The message is sent from the event loop, after the caller has returned, so whatever the
    // parameters refer to must still be valid then. It is dropped if the widget is gone by that
    // time.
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

// Switching updates back on makes Qt schedule a repaint, so changes made in between do show.
void CEditHostWidget::SetRedraw(int bRedraw) { setUpdatesEnabled(bRedraw != 0); }

void CEditHostWidget::UpdateCursor() { setCursor(m_pEdit->m_bIBeamCursor ? Qt::IBeamCursor : Qt::PointingHandCursor); }

QPoint CEditHostWidget::ClientToScreen(QPoint pt) { return mapToGlobal(pt); }

QRect CEditHostWidget::GetScreenArea()
{
    const QScreen* pScreen = screen();
    return pScreen ? pScreen->availableGeometry() : QRect();
}

void CEditHostWidget::SetFocus() { setFocus(Qt::OtherFocusReason); }

void CEditHostWidget::paintEvent(QPaintEvent* pEvent)
{
    QPainter painter(this);
    // The width table is passed only along with the editor font; the widget's own font goes
    // without one.
    CPainterDC dc(&painter, g_fontEditor ? *g_fontEditor : font(), g_fontEditor ? g_anCharWidth : nullptr);
    // The region's rectangles come in bands from top to bottom; rows are
    // whole, so only the vertical extents matter.
    std::vector<CEditBase::struPaintBand> bands;
    for (const QRect& rect : pEvent->region()) {
        // QRect::bottom is the last row inside, so 1 is added to make the band's end exclusive.
        // Rows 0 to 15 give {0, 16}; a rectangle starting at 16 then touches it and is merged,
        // while one starting at 40 opens a new band.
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

// ---- Input ----

namespace {

// The keys that reach the window as keys, and their codes. Keys the main
// frame turns into commands (Ctrl+Home, Ctrl+Left, Shift+Delete, ...) are
// not passed on.
int VirtualKey(const QKeyEvent* pEvent)
{
    const Qt::KeyboardModifiers mods = pEvent->modifiers();
    const bool bCtrl = mods & Qt::ControlModifier, bAlt = mods & Qt::AltModifier, bShift = mods & Qt::ShiftModifier;
    switch (pEvent->key()) {
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Home:
        // Only Ctrl holds the key back: Shift+Home still arrives as VK_HOME, with the Shift state
        // already synced.
        return bCtrl ? 0 : VK_HOME;
    case Qt::Key_End:
        return bCtrl ? 0 : VK_END;
    case Qt::Key_Left:
        return bCtrl ? 0 : VK_LEFT;
    case Qt::Key_Right:
        return bCtrl ? 0 : VK_RIGHT;
    case Qt::Key_Backspace:
        return bCtrl || bAlt ? 0 : VK_BACK;
    case Qt::Key_Delete:
        return bCtrl || bShift ? 0 : VK_DELETE;
    case Qt::Key_Insert:
        return bCtrl || bShift ? 0 : VK_INSERT;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    default:
        return 0;
    }
}

// Keys whose text is no character to type.
bool IsKeyWithoutCharacter(int nKey)
{
    // Backtab has to be here because its text may be a tab, and 9 passes the filter in
    // keyPressEvent.
    switch (nKey) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

} // namespace

// Makes up for a Shift press or release that went elsewhere, for example while another window had
// the focus. The edit is called only when its flag and the event disagree.
void CEditHostWidget::SyncShift(Qt::KeyboardModifiers modifiers)
{
    m_modifiers = modifiers;
    const bool bShift = modifiers & Qt::ShiftModifier;
    if (bShift && !(m_pEdit->m_nEditFlags & EF_SHIFT_DOWN))
        m_pEdit->OnKeyDown(VK_SHIFT, 1, 0);
    else if (!bShift && (m_pEdit->m_nEditFlags & EF_SHIFT_DOWN))
        m_pEdit->OnKeyUp(VK_SHIFT);
}

// Tab is typed, never a focus move.
bool CEditHostWidget::focusNextPrevChild(bool) { return false; }

void CEditHostWidget::keyPressEvent(QKeyEvent* pEvent)
{
    const int nRepeat = std::max(1, int(pEvent->count()));
    const int nKey = VirtualKey(pEvent);
    // A Shift press goes to the edit through OnKeyDown below; syncing here too could report it
    // twice.
    if (nKey != VK_SHIFT)
        SyncShift(pEvent->modifiers());
    else
        m_modifiers = pEvent->modifiers();
    if (nKey != 0)
        m_pEdit->OnKeyDown(nKey, nRepeat, 0);
    // Characters: Enter as 13 and Tab as 9; other control codes are not
    // typed, nor is anything held with Ctrl or Alt (those are commands).
    if (IsKeyWithoutCharacter(pEvent->key()) || (pEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return;
    const QString text = pEvent->text();
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u == u'\n')
            u = 13;
        if ((u <= 27 && u != 9 && u != 13) || u == 127)
            continue;
        m_pEdit->OnChar(u, nRepeat, 0);
    }
}

void CEditHostWidget::keyReleaseEvent(QKeyEvent* pEvent)
{
    m_modifiers = pEvent->modifiers();
    // Auto-repeat sends releases while the key is still held; passing them on would end Shift too
    // early.
    if (pEvent->key() == Qt::Key_Shift && !pEvent->isAutoRepeat())
        m_pEdit->OnKeyUp(VK_SHIFT);
}

void CEditHostWidget::inputMethodEvent(QInputMethodEvent* pEvent)
{
    // Only committed text is typed, one call per UTF-16 unit, so a character above U+FFFF comes as
    // two calls, high surrogate first.
    for (QChar c : pEvent->commitString())
        m_pEdit->OnChar(c.unicode(), 1, 0);
    pEvent->accept();
}

void CEditHostWidget::focusOutEvent(QFocusEvent* pEvent)
{
    QWidget::focusOutEvent(pEvent);
    m_pEdit->OnKillFocus();
}

void CEditHostWidget::mousePressEvent(QMouseEvent* pEvent)
{
    // The button calls carry just a position, so the edit's Shift state must be right before them.
    SyncShift(pEvent->modifiers());
    // Qt grabs the mouse for the widget while a button is held.
    if (pEvent->button() == Qt::LeftButton)
        m_pEdit->OnLButtonDown(pEvent->position().toPoint());
    else if (pEvent->button() == Qt::RightButton)
        m_pEdit->OnRButtonDown(pEvent->position().toPoint());
}

void CEditHostWidget::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
        m_pEdit->OnLButtonUp(pEvent->position().toPoint());
}

void CEditHostWidget::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    // Qt sends this in place of the second press, so the edit has already had OnLButtonDown and
    // OnLButtonUp for the first click.
    if (pEvent->button() == Qt::LeftButton)
        m_pEdit->OnLButtonDblClk(pEvent->position().toPoint());
}

void CEditHostWidget::mouseMoveEvent(QMouseEvent* pEvent)
{
    // With mouse tracking on, moves arrive with no button held too, which keeps the answer of
    // IsControlDown fresh while the pointer is over the text.
    m_modifiers = pEvent->modifiers();
    m_pEdit->OnMouseMove(pEvent->position().toPoint());
}
