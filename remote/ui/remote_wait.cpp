#include "remote/ui/remote_wait.h"

#include "core/global_component.h"
#include "core/ui/dlg_waiting_progress.h"
#include "platform/app_services.h"
#include "platform/ck_sftp.h"
#include "platform/ftp_connection.h"
#include "remote/remote_connection.h"

#include <QCoreApplication>
#include <QThread>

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
        dlg.RunWorker([&fnWork] {
            ScopedRemoteCancel cancel;
            fnWork();
        });
        g_pWaitingProgress = nullptr;
    }
    if (!IsCancelRequested())
        return true;
    // A cancelled wait shut its connection down: give it up now (at once, as
    // its sockets are shut). A connection the work did not wait on stays.
    if (g_pFtpConnection && g_pFtpConnection->WasCancelled())
        CloseFtpConnection();
    if (g_sftpSession.WasCancelled())
        g_sftpSession.Disconnect();
    return false;
}
