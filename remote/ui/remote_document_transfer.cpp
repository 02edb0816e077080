#include "remote/ui/remote_document_transfer.h"

#include "core/batch_progress.h"
#include "core/global_component.h"
#include "core/ui/dlg_waiting_progress.h"
#include "platform/app_services.h"
#include "platform/ck_sftp.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "remote/remote_connection.h"
#include "remote/remote_transfer.h"
#include "remote/ui/ftp_file_list.h"

namespace {
NoDestructor<RemoteTransferRecord> g_remoteTransferStorage;
}  // namespace
RemoteTransferRecord& g_remoteTransfer = *g_remoteTransferStorage;
CFTPFileList* g_saveAsBrowser = nullptr;

namespace {

QString Cancelled()
{
    return CGlobalComponent::TranslateText(QStringLiteral("Cancelled!"));
}

void OpenRemoteFileThread()
{
    RemoteTransferRecord& r = g_remoteTransfer;
    // A server that stops answering is left soon after Cancel, not after
    // the transfer's time-out; one that answers stops the transfer at its
    // next piece within the grace and keeps its connection.
    ScopedRemoteCancel cancellable(CkSFtp::kCancelGraceMs);
    r.nResult = r.pConnection
                    ? FtpDownloadFile(r.pConnection, r.strRemotePath, r.strLocalPath, r.bSkipExisting, r.strError)
                    : SftpDownloadFile(r.pSession, r.strRemotePath, r.strLocalPath, r.bSkipExisting, r.strError);
    if (!r.nResult && IsRemoteWaitCancelled())
        r.strError = Cancelled();
}

void SaveRemoteFileThread()
{
    RemoteTransferRecord& r = g_remoteTransfer;
    // Every wait ends on Cancel: an FTP one at once (the connection is
    // dropped); an SFTP one after a second's grace, so a server that answers
    // stops between pieces and the hidden file is removed, while one that
    // does not (a rename never answered) no longer holds the window until
    // the idle time-out.
    ScopedRemoteCancel cancellable(r.pConnection ? 0 : CkSFtp::kCancelGraceMs);
    r.nResult = r.pConnection
                    ? FtpSaveFile(r.pConnection, r.strLocalPath, r.strRemotePath, r.strError, r.questions, &r.outcome)
                    : SftpSaveFile(r.pSession, r.strLocalPath, r.strRemotePath, r.strError, r.questions, &r.outcome);
    // A text of several lines says what may have happened: it stays.
    if (!r.nResult && IsRemoteWaitCancelled() && r.outcome == RemoteSaveOutcome::Failed
        && !r.strError.contains(QStringLiteral("\r\n")))
        r.strError = Cancelled();
}

// The record is written before the worker starts and read after it has
// ended (RunWorker joins it), so it needs no lock.
int RunTransfer(const char* taskFormat, const char* cancelQuestion, bool bStopsEvenWhenDone, void (*worker)(),
                QString& strError)
{
    SetCancelRequested(0);
    CDlgWaitingProgress dlg;
    g_pWaitingProgress = &dlg;
    g_pTransferStatus = nullptr;
    dlg.SetPhaseCount(1);
    dlg.SetUnitBytes(1);
    dlg.SetCurrentPhase(0);
    dlg.SetTaskText(CvFormat(CGlobalComponent::TranslateText(QString::fromUtf8(taskFormat)),
                             {g_remoteTransfer.strRemotePath}));
    dlg.SetProgress(0);
    dlg.EnableCancel(QString::fromUtf8(cancelQuestion));
    // No thread to be had: nothing was sent, and the failure names why.
    if (dlg.RunWorker(worker) == WORKER_NOT_STARTED)
        g_remoteTransfer.strError = CGlobalComponent::TranslateText(QStringLiteral("Fail to allocate memory!"));
    g_pWaitingProgress = nullptr;
    g_pTransferStatus = nullptr;
    // A Yes given while the transfer ended still stops an open; a finished
    // save has replaced the server's file, so it stays a success.
    if (bStopsEvenWhenDone && dlg.IsCancelConfirmed() && g_remoteTransfer.nResult) {
        g_remoteTransfer.nResult = 0;
        g_remoteTransfer.strError = Cancelled();
    }
    if (IsCancelRequested())
        GiveUpCancelledConnections();
    strError = g_remoteTransfer.strError;
    return g_remoteTransfer.nResult;
}

} // namespace

int OpenRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession, const QString& strRemotePath,
                               const QString& strLocalPath, int bSkipExisting, QString& strError)
{
    g_remoteTransfer = {pConnection, pSession, strLocalPath, strRemotePath, bSkipExisting, 0, {}, {},
                        RemoteSaveOutcome::Failed};
    return RunTransfer("Opening %s", "Do you want to stop opening files?", true, OpenRemoteFileThread, strError);
}

int SaveRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession, const QString& strLocalPath,
                               const QString& strRemotePath, QString& strError,
                               const RemoteSaveQuestions& questions, RemoteSaveOutcome* pOutcome)
{
    g_remoteTransfer = {pConnection, pSession, strLocalPath, strRemotePath, 0, 0, {}, questions,
                        RemoteSaveOutcome::Failed};
    // A save goes to a hidden name first, so stopping it keeps the server's file.
    const int nResult =
        RunTransfer("Saving %s", "Do you want to stop saving the file?", false, SaveRemoteFileThread, strError);
    if (pOutcome)
        *pOutcome = g_remoteTransfer.outcome;
    g_remoteTransfer.questions = {};
    return nResult;
}

int ChooseRemoteSaveTarget(QWidget* pParent, const QString& strProposedName, QString& strSite, QString& strPath,
                           int& bReplaceAgreed)
{
    CFTPFileList browser(pParent);
    g_saveAsBrowser = &browser;
    browser.SetSaveMode(strProposedName);
    const int bChosen = browser.DoModal() == IDOK && browser.GetSaveTarget(strSite, strPath);
    bReplaceAgreed = bChosen && browser.IsReplaceAgreed() ? 1 : 0;
    g_saveAsBrowser = nullptr;
    return bChosen ? 1 : 0;
}
