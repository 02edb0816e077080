#pragma once

#include <functional>

class QObject;

// Whether a box or a job of the program runs an event loop of its own right
// now: a modal window is shown (a dialog, a message box, a job's progress),
// or any event loop runs inside the main one (a dialog's exec, a menu's
// exec, a job's wait before its progress shows). Code on the stack under
// such a loop still uses its document and view when the loop returns, so
// nothing an event starts may close, reload or delete them meanwhile.
bool IsInModalLoop();

// Runs fnWork once no such loop runs: at once when none does, else from the
// main loop after the last one ended. Dropped when pContext goes first.
void RunOutsideModalLoops(QObject* pContext, std::function<void()> fnWork);

// The application's main loop runs while one of these lives: loops above
// its level count as nested. Without one (tests that pump events
// themselves) every running event loop counts.
class CMainEventLoopScope {
public:
    CMainEventLoopScope();
    ~CMainEventLoopScope();
    CMainEventLoopScope(const CMainEventLoopScope&) = delete;
    CMainEventLoopScope& operator=(const CMainEventLoopScope&) = delete;

private:
    int m_nOldLevel;
};
