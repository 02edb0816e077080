#include "remote/ui/remote_wait.h"

#include "core/global_component.h"
#include "core/ui/dlg_waiting_progress.h"
#include "platform/app_services.h"
#include "platform/ck_sftp.h"
#include "remote/remote_connection.h"

bool RunRemoteOperation(QWidget* pParent, const QString& strTask, const std::function<void()>& fnWork)
{
    if (g_bWaitingProgressReady.load() || g_pWaitingProgress) {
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
    // The cancelled wait shut its connection down: give it up cleanly.
    CloseFtpConnection();
    if (g_sftpSession.IsConnected())
        g_sftpSession.Disconnect();
    return false;
}
