#include "remote/ui/remote_wait.h"

#include "core/stop_gate.h"
#include "core/ui/dlg_waiting_progress.h"
#include "platform/app_services.h"
#include "platform/ck_sftp.h"
#include "platform/ftp_connection.h"
#include "remote/remote_connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

namespace {

// A server that answers at once shows no dialog: it comes up only when the
// work lasts longer than this.
constexpr int kDialogDelayMs = 300;

// Processes events other than user input (so no other command starts, and
// the worker's questions are served) until the worker is done or the delay
// has passed. Returns at once while the application quits.
void WaitBeforeTheDialog(const CDlgWaitingProgress& dlg)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (dlg.IsDone() || clock.elapsed() >= kDialogDelayMs)
            loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void RunWork(const std::function<void()>& fnWork)
{
    try {
        fnWork();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Exception in a remote operation: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Exception in a remote operation\n");
    }
}

}  // namespace

bool RunRemoteOperation(QWidget* pParent, const QString& strTask, const std::function<void()>& fnWork)
{
    // Part of another operation's wait, or not on the UI thread (a job's
    // worker): the work runs here.
    if (g_bWaitingProgressReady.load() || g_pWaitingProgress || !qApp || QThread::currentThread() != qApp->thread()) {
        fnWork();
        return true;
    }
    SetCancelRequested(0);
    {
        CDlgWaitingProgress dlg(pParent);
        g_pWaitingProgress = &dlg;
        dlg.SetPhaseCount(1);
        dlg.SetUnitBytes(1);
        dlg.SetCurrentPhase(0);
        dlg.SetTaskText(strTask);
        dlg.EnableCancel(QStringLiteral("Do you want to stop the operation on the server?"));
        std::thread worker;
        try {
            worker = std::thread([&] {
                {
                    ScopedRemoteCancel cancellable;
                    // A step that can be held (a rename's move aside) waits
                    // while the stop question is open.
                    ScopedThreadStopGate gate(&dlg);
                    RunWork(fnWork);
                }
                dlg.FinishWorker();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the operation never ran, and nothing is
            // waited for.
            g_pWaitingProgress = nullptr;
            ShowWorkerNotStarted();
            return false;
        }
        if (worker.joinable()) {
            WaitBeforeTheDialog(dlg);
            if (!dlg.IsDone())
                dlg.DoModal();
            dlg.WaitUntilDone();
            worker.join();
        }
        g_pWaitingProgress = nullptr;
    }
    if (!IsCancelRequested())
        return true;
    GiveUpCancelledConnections();
    return false;
}
