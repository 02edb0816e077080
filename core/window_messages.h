#pragma once

// Sending and posting the private window messages (numbers in
// platform/window_messages.h) between plain objects, and the parameters of
// WM_GOTO_LINE.

#include "platform/window_messages.h"

#include <cstdint>
#include <memory>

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
