#pragma once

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
};

// What the editor windows need of the main frame: the status bar. The main
// frame installs it at start-up; without one nothing is shown.
class CEditFrameServices {
public:
    virtual ~CEditFrameServices() = default;
    // Shows the caret's shown row and position of the given window.
    virtual void SetStatusPosition(CEditBase* pEdit, int64_t nRow, int64_t nPosition) = 0;
};

void SetEditFrameServices(CEditFrameServices* pServices);
CEditFrameServices* GetEditFrameServices();
