#include "core/ui/modal_loops.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

// How often a waiting piece of work looks again.
constexpr int kPollMs = 100;

// The loop level of the main loop while it runs; 0 without one.
int g_nMainLoopLevel = 0;

} // namespace

bool IsInModalLoop()
{
    if (QApplication::activeModalWidget())
        return true;
    QThread* pThread = QThread::currentThread();
    return pThread && pThread->loopLevel() > g_nMainLoopLevel;
}

void RunOutsideModalLoops(QObject* pContext, std::function<void()> fnWork)
{
    if (!IsInModalLoop()) {
        fnWork();
        return;
    }
    auto* pPoll = new QTimer(pContext);
    pPoll->setInterval(kPollMs);
    QObject::connect(pPoll, &QTimer::timeout, pContext, [pPoll, fnWork = std::move(fnWork)] {
        if (IsInModalLoop())
            return;
        pPoll->stop();
        pPoll->deleteLater();
        fnWork();
    });
    pPoll->start();
}

CMainEventLoopScope::CMainEventLoopScope() : m_nOldLevel(g_nMainLoopLevel)
{
    // The loop about to start runs one level above the caller.
    g_nMainLoopLevel = QThread::currentThread()->loopLevel() + 1;
}

CMainEventLoopScope::~CMainEventLoopScope() { g_nMainLoopLevel = m_nOldLevel; }
