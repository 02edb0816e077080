#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

class CEditBase;

// What an editor window needs of the widget that shows it. The window is a
// plain object; the host (editor/ui) installs itself with SetHost, turns
// repaint requests into update regions and paints in its paint event. A
// window without a host (find in files, hidden compare windows) draws
// nothing, never has the focus and sends no messages.
class CEditWindowHost {
public:
    virtual ~CEditWindowHost() = default;

    // Asks for a repaint of [nLeft, nRight) x [nTop, nBottom).
    virtual void InvalidateRect(int nLeft, int nTop, int nRight, int nBottom) = 0;
    // Whether the window has the keyboard focus.
    virtual int HasFocus() = 0;
    // Whether Ctrl is held during the current input.
    virtual int IsControlDown() = 0;

    // Messages to the parent view (SendMessage / PostMessage) and to the
    // view's frame (only a compare frame acts on them).
    virtual int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam) = 0;
    virtual void PostViewMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam) = 0;
    virtual int64_t SendFrameMessage(uint32_t nMessage, uint64_t wParam, int64_t lParam) = 0;

    // The mouse pointer follows m_bIBeamCursor.
    virtual void UpdateCursor() = 0;
    // Painting off (0) and on again (1) around an operation of many steps.
    virtual void SetRedraw(int) {}
    // Paints what is waiting to be painted now, not from the event loop;
    // 0 when nothing could be painted (the window is not on screen).
    virtual int PaintNow() { return 0; }

    // For popups placed at the caret: a client point on the screen, and the
    // part of the screen under the window that windows may use. Without a
    // screen the point stays and the area is unbounded.
    virtual QPoint ClientToScreen(QPoint pt) { return pt; }
    virtual QRect GetScreenArea() { return QRect(); }
    // Gives the window the keyboard focus.
    virtual void SetFocus() {}
};

// The popup that shows the first hex digit of a byte while the second is
// awaited. One for the program, owned by the main frame; shown and hidden
// through CEditFrameServices::ShowHexInputBar.
class CHexInputBar {
public:
    virtual ~CHexInputBar() = default;
    // The pending digit into pBuffer (at most one unit and a terminator);
    // the number of units read, 0 or 1.
    virtual int GetHexText(char16_t* pBuffer) = 0;
    virtual int IsVisible() = 0;
    // Places the popup; the rectangle is in screen coordinates.
    virtual void MoveTo(const QRect& rcScreen) = 0;
};

// What the editor windows need of the main frame: the status bar and the
// hex input popup. The main frame installs it at start-up; without one
// nothing is shown.
class CEditFrameServices {
public:
    virtual ~CEditFrameServices() = default;
    // Shows the caret's shown row and position of the given window.
    virtual void SetStatusPosition(CEditBase* pEdit, int64_t nRow, int64_t nPosition) = 0;
    // With bit 0x1 or 0x4 of the mode (callers pass 5) the hex input popup
    // shows the text; otherwise (0) it is emptied and hidden.
    virtual void ShowHexInputBar(int, const QString&) {}
    // The hex input popup, or null for a frame without one.
    virtual CHexInputBar* GetHexInputBar() { return nullptr; }
};

void SetEditFrameServices(CEditFrameServices* pServices);
CEditFrameServices* GetEditFrameServices();
