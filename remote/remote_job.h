#pragma once

// The remote batch jobs (delete, upload, download over the open site): the
// job record, the questions a job asks, and the twelve item operations the
// workers hand each selected item to. Everything here runs on the job's
// worker thread unless said otherwise.

#include "core/batch_job.h"

#include <QString>
#include <functional>

class CFtpConnection;
class CkSFtp;

// The record of the remote jobs (the main frame's jobs have their own).
extern PARAM_FTP& g_remoteJob;

// Answer codes of the job questions, the same bits as the prompt dialog's.
constexpr int REMOTE_JOB_YES = 0x001;
constexpr int REMOTE_JOB_NO = 0x002;
constexpr int REMOTE_JOB_TO_ALL = 0x010;
constexpr int REMOTE_JOB_CANCEL = 0x100;
constexpr int REMOTE_JOB_YES_TO_ALL = REMOTE_JOB_YES | REMOTE_JOB_TO_ALL;
constexpr int REMOTE_JOB_NO_TO_ALL = REMOTE_JOB_NO | REMOTE_JOB_TO_ALL;

// Which of the remembered prompts a question goes to: the delete question
// (Cancel shown), the overwrite questions, or the question whether to
// write a file in place where the server refuses a new file beside it
// (both without Cancel).
enum class RemoteJobPrompt { Delete, Transfer, InPlace };

// How the questions reach the user. The remote window code installs them:
// Ask shows the text on the UI thread, owned by the status dialog, while the
// calling worker waits, and gives the answer code; Remembered gives the
// prompt's remembered answer (0 when nothing was answered); Reset forgets it.
struct RemoteJobPrompts {
    std::function<int(RemoteJobPrompt, const QString& strText)> ask;
    std::function<int(RemoteJobPrompt)> remembered;
    std::function<void(RemoteJobPrompt)> reset;
};
// Empty members restore the defaults: without a window nobody is asked and
// every question answers No, so nothing is deleted or overwritten.
void SetRemoteJobPrompts(RemoteJobPrompts prompts);

// The answer to a question: the remembered answer when it has the to-all
// bit (nothing is shown), else the user's.
int AskRemoteJobQuestion(RemoteJobPrompt prompt, const QString& strText);
// Forgets the remembered answer; each worker does so before its first
// item, so a to-all answer lasts one job.
void ResetRemoteJobPrompt(RemoteJobPrompt prompt);

// Cuts trailing '/' while the path is not empty; the root "/" becomes
// empty. Blanks, tabs and '\' stay: they are part of the name.
QString CutRemoteJobPath(const QString& strPath);

// Longest path an item composes; a longer one fails its item with
// REMOTE_JOB_PATH_TOO_LONG instead of being cut.
constexpr int REMOTE_JOB_MAX_PATH = 1049;
inline constexpr const char* REMOTE_JOB_PATH_TOO_LONG = "The path is too long!";

// ---- Rows ----

// The most of a row's comment that is kept, in UTF-16 units: as much as
// GetFtpLastResponse gives of a reply.
constexpr int REMOTE_JOB_MAX_COMMENT = 1049;

// A row's comment as the row shows it, on one line: each run of line
// breaks (CR, LF, and the line and paragraph separators U+2028 and U+2029,
// at which the toolkit would break the row) becomes one blank, every other
// control character U+FFFD, and the text is cut after
// REMOTE_JOB_MAX_COMMENT units (never inside a surrogate pair).
// A server's reply may hold several lines, control characters and any
// length.
QString RemoteJobComment(const QString& strText);

// Appends a row of a remote job with its comment made by RemoteJobComment:
// every row of the workers and the item operations goes through here.
const PARAM_FTP_RESULT* AddRemoteJobRow(PARAM_FTP* pJob, int bSuccess, const QString& strResult,
                                        const QString& strLocalFile, const QString& strRemoteFile,
                                        const QString& strComments);

// ---- Items cut short by Stop ----

// An item operation that leaves part of its item undone for a stop (a file
// or folder not begun, the entries of a folder after the one in hand) notes
// it here; the worker then counts the item as not done even when every row
// it made is a success. Noted for the calling thread; each worker starts
// each item afresh.
void NoteItemCutShort();
// The item operations' stop check, WaitForStopAnswer(0): when it stops the
// item with work left (bWorkLeft), the item is noted as cut short.
int StopsItem(const PARAM_FTP* pJob, bool bWorkLeft = true);

// ---- What a path names ----

// 1 when the remote path names an existing entry that is not a directory
// (a link counts as a file), else 0: a directory, nothing, or a failure.
// The name is compared exactly. The FTP form leaves the connection in the
// path's directory.
int IsFtpRemoteFile(const QString& strRemotePath, CFtpConnection* pConnection);
int IsSftpRemoteFile(const QString& strRemotePath, CkSFtp* pSession);
// 1 when the local path exists and is a directory (a link to one counts).
int IsLocalDirectory(const QString& strLocalPath);

// ---- The workers ----
// Each runs one job of g_remoteJob's kind on the job's worker thread: the
// record was filled by the command (site, items, directories, status
// dialog). 0 when the job ran, -1 when its first connection failed (the
// dialog was asked to close and the failure shown).
int DeleteJobThread(PARAM_FTP* pJob);
int UploadJobThread(PARAM_FTP* pJob);
int DownloadJobThread(PARAM_FTP* pJob);

// ---- The item operations ----
// Each first tests the job's stop flag and returns at once when it is
// raised; each appends its result rows to the job record. The results are
// not used by the jobs.

int FtpDeleteJobFile(const QString& strRemotePath, CFtpConnection* pConnection, PARAM_FTP* pJob);
int SftpDeleteJobFile(const QString& strRemotePath, CkSFtp* pSession, PARAM_FTP* pJob);
int FtpDeleteJobDirectory(const QString& strRemotePath, CFtpConnection* pConnection, PARAM_FTP* pJob);
int SftpDeleteJobDirectory(const QString& strRemotePath, CkSFtp* pSession, PARAM_FTP* pJob);

// strLocalPattern is a local directory followed by "/*.*".
int FtpUploadJobFile(const QString& strLocalPath, const QString& strRemoteDir, PARAM_FTP* pJob);
int SftpUploadJobFile(const QString& strLocalPath, const QString& strRemoteDir, CkSFtp* pSession,
                      PARAM_FTP* pJob);
int FtpUploadJobDirectory(const QString& strLocalPattern, const QString& strRemoteDir, PARAM_FTP* pJob);
int SftpUploadJobDirectory(const QString& strLocalPattern, const QString& strRemoteDir, CkSFtp* pSession,
                           PARAM_FTP* pJob);

int FtpDownloadJobFile(const QString& strLocalDir, const QString& strRemotePath, PARAM_FTP* pJob);
int SftpDownloadJobFile(const QString& strLocalDir, const QString& strRemotePath, CkSFtp* pSession,
                        PARAM_FTP* pJob);
int FtpDownloadJobDirectory(const QString& strLocalDir, const QString& strRemotePath, PARAM_FTP* pJob);
int SftpDownloadJobDirectory(const QString& strLocalDir, const QString& strRemotePath, CkSFtp* pSession,
                             PARAM_FTP* pJob);
