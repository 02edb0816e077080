#pragma once

#include <cstdint>
#include <memory>

// The program's private window messages. The numbers are fixed: editor
// windows, views, frames and panels pass them to each other, and 2004, 2009,
// 2011 and 2015 are not used.
enum : uint32_t {
    WM_VIEW_UPDATE = 2001,           // wParam: VU_* bits; editor window -> view
    WM_FIND_ALL = 2002,              // wParam: search flag word
    WM_FIND_NEXT = 2003,             // wParam: search flag word
    WM_GOTO_LINE = 2005,             // wParam, lParam: see SplitGotoLine
    WM_REPLACE = 2006,               // wParam: search flag word
    WM_REPLACE_ALL = 2007,           // wParam: search flag word
    WM_REFRESH_TITLE = 2008,         // view: title mark and status bar again
    WM_APPLY_FILE_FORMAT = 2010,     // view: apply the chosen encoding
    WM_MARK_MODIFIED = 2012,         // view: forget the saved version
    WM_FIND_PREVIOUS = 2013,         // wParam: search flag word
    WM_REGISTER_ACTIVE_EDIT = 2014,  // view: register its editors with the main frame
    WM_DOCUMENT_CLOSED = 2016,       // posted to the main frame
    WM_FILES_OPENED = 2017,          // posted to the main frame
    WM_LEAVE_HEX_MODE = 2018,        // view: leave hex mode when it is active
    WM_SHOW_COMPARED_LINES = 2019,   // compare frame: show the caret rows
    WM_FOCUS_ACTIVE_VIEW = 2020,     // posted to the main frame
    WM_TOGGLE_COLUMN_MODE = 2021,    // view: toggle column mode
    WM_TEXT_RELOADED = 2022,         // text window -> view: indexing finished
    WM_CHECK_SAVED_VERSION = 2023,   // editor window -> view: after a version push
};

constexpr uint32_t WM_PRIVATE_FIRST = 2001;
constexpr uint32_t WM_PRIVATE_LAST = 2023;

// Bits of WM_VIEW_UPDATE's wParam.
constexpr uint64_t VU_SCROLL_POSITIONS = 0x1;
constexpr uint64_t VU_SCROLL_RANGES = 0x2;
constexpr uint64_t VU_SHOW_CARET = 0x4;
constexpr uint64_t VU_REDRAW = 0x8;

// WM_GOTO_LINE carries a 64-bit line as line / 0xFFFFFFFF and
// line % 0xFFFFFFFF (both sides divide by 0xFFFFFFFF, not 2^32, so stored
// senders and receivers agree).
constexpr uint64_t GOTO_LINE_DIVISOR = 0xFFFFFFFFu;
inline void SplitGotoLine(int64_t nLine, uint64_t& wParam, int64_t& lParam)
{
    const uint64_t n = static_cast<uint64_t>(nLine);
    wParam = n / GOTO_LINE_DIVISOR;
    lParam = static_cast<int64_t>(n % GOTO_LINE_DIVISOR);
}
// Each parameter is read as an unsigned 32-bit value.
inline int64_t JoinGotoLine(uint64_t wParam, int64_t lParam)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(wParam)) * GOTO_LINE_DIVISOR +
                                static_cast<uint32_t>(static_cast<uint64_t>(lParam)));
}

// A receiver of these messages: a view, a frame, a panel. Handlers return 0
// for the messages they know and pass others on to their default handling.
class CMessageTarget {
public:
    CMessageTarget() : m_pAlive(std::make_shared<CMessageTarget*>(this)) {}
    CMessageTarget(const CMessageTarget&) = delete;
    CMessageTarget& operator=(const CMessageTarget&) = delete;
    virtual ~CMessageTarget() { *m_pAlive = nullptr; }

    virtual int64_t WindowProc(uint32_t nMsg, uint64_t wParam, int64_t lParam) = 0;

    // Becomes null when the target is destroyed; posted messages check it.
    std::shared_ptr<CMessageTarget*> AliveToken() const { return m_pAlive; }

private:
    std::shared_ptr<CMessageTarget*> m_pAlive;
};

// Runs the target's handler now and returns its result; 0 without a target.
inline int64_t SendMessage(CMessageTarget* pTarget, uint32_t nMsg, uint64_t wParam = 0, int64_t lParam = 0)
{
    return pTarget ? pTarget->WindowProc(nMsg, wParam, lParam) : 0;
}

// Queues the message for the target on the UI thread's event loop; it is
// handled after the sender's current message, and dropped when the target
// is destroyed first. Without an application object (tools) nothing is
// delivered. Call from the UI thread.
void PostMessage(CMessageTarget* pTarget, uint32_t nMsg, uint64_t wParam = 0, int64_t lParam = 0);
