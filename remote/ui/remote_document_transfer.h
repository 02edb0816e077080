#pragma once

// Opening and saving a remote document: the transfer runs on a worker
// behind a modal waiting-progress dialog ("Opening %s", "Saving %s", both
// with Cancel). A Yes to the stop question fails an open with "Cancelled!"
// even when the download ended meanwhile. UI thread only; both return when the worker has ended, with
// the transfer's result and its failure text unchanged. Both clear the
// cancel flag first, so a flag left raised cannot cut them.

#include "remote/remote_transfer.h"

#include <QString>

class CFtpConnection;
class CkSFtp;

// What the worker gets and gives back; one document transfer at a time.
struct RemoteTransferRecord {
    CFtpConnection* pConnection = nullptr;
    CkSFtp* pSession = nullptr;
    QString strLocalPath;
    QString strRemotePath;
    int bSkipExisting = 0;
    int nResult = 0;
    QString strError;
    RemoteSaveQuestions questions;
    RemoteSaveOutcome outcome = RemoteSaveOutcome::Failed;
};
extern RemoteTransferRecord& g_remoteTransfer;

// Downloads over the FTP connection when there is one, else over the SFTP
// session, into strLocalPath (replaced only when complete).
int OpenRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession, const QString& strRemotePath,
                               const QString& strLocalPath, int bSkipExisting, QString& strError);
// Uploads strLocalPath to the remote path (FtpSaveFile, SftpSaveFile, with
// the questions, asked over the dialog): a cancelled or failed save keeps
// the server's old file. Every wait on the server ends on Cancel, within
// a second's grace (an answering server finishes the step in hand).
int SaveRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession, const QString& strLocalPath,
                               const QString& strRemotePath, QString& strError,
                               const RemoteSaveQuestions& questions = {}, RemoteSaveOutcome* pOutcome = nullptr);

class CFTPFileList;
class QWidget;

// The browser of "Save As FTP File": a window of its own, made for each run
// and gone after it (null outside a run), so the modeless browser keeps its
// site and listing.
extern CFTPFileList* g_saveAsBrowser;
// Runs g_saveAsBrowser modally in save mode with the proposed name; 1 with
// the chosen site and remote path after OK, else 0. bReplaceAgreed: the
// server held a file there and the user agreed to replace it.
int ChooseRemoteSaveTarget(QWidget* pParent, const QString& strProposedName, QString& strSite, QString& strPath,
                           int& bReplaceAgreed);
