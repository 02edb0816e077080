#include "remote/remote_job.h"

#include "core/global_component.h"
#include "core/xml_parser.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/format.h"
#include "platform/ftp_connection.h"
#include "platform/installation_points.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "remote/remote_connection.h"
#include "remote/remote_listing.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace {
NoDestructor<PARAM_FTP> g_remoteJobStorage;
}  // namespace
PARAM_FTP& g_remoteJob = *g_remoteJobStorage;

namespace {

std::mutex g_promptsMutex;
NoDestructor<RemoteJobPrompts> g_promptsStorage;
RemoteJobPrompts& g_prompts = *g_promptsStorage;

RemoteJobPrompts CurrentPrompts() {
    std::lock_guard<std::mutex> lock(g_promptsMutex);
    return g_prompts;
}

[[maybe_unused]] const bool s_bInstallationPoint = RegisterInstallationPoint("remote job prompts", [] {
    std::lock_guard<std::mutex> lock(g_promptsMutex);
    return bool(g_prompts.ask);
});

}  // namespace

void SetRemoteJobPrompts(RemoteJobPrompts prompts) {
    std::lock_guard<std::mutex> lock(g_promptsMutex);
    g_prompts = std::move(prompts);
}

int AskRemoteJobQuestion(RemoteJobPrompt prompt, const QString& strText) {
    const RemoteJobPrompts prompts = CurrentPrompts();
    if (prompts.remembered) {
        const int nRemembered = prompts.remembered(prompt);
        if (nRemembered & REMOTE_JOB_TO_ALL) return nRemembered;
    }
    if (!prompts.ask) return REMOTE_JOB_NO;
    return prompts.ask(prompt, strText);
}

void ResetRemoteJobPrompt(RemoteJobPrompt prompt) {
    const RemoteJobPrompts prompts = CurrentPrompts();
    if (prompts.reset) prompts.reset(prompt);
}

QString RemoteJobComment(const QString& strText)
{
    QString out;
    out.reserve(std::min<qsizetype>(strText.size(), REMOTE_JOB_MAX_COMMENT));
    const auto isLineBreak = [](QChar c) {
        return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    for (qsizetype i = 0; i < strText.size() && out.size() < REMOTE_JOB_MAX_COMMENT; ++i) {
        const QChar c = strText[i];
        if (isLineBreak(c)) {
            while (i + 1 < strText.size() && isLineBreak(strText[i + 1]))
                ++i;
            out += u' ';
        } else if (c.category() == QChar::Other_Control) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    if (out.size() == REMOTE_JOB_MAX_COMMENT && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

const PARAM_FTP_RESULT* AddRemoteJobRow(PARAM_FTP* pJob, int bSuccess, const QString& strResult,
                                        const QString& strLocalFile, const QString& strRemoteFile,
                                        const QString& strComments)
{
    return pJob->AddResult(bSuccess, strResult, strLocalFile, strRemoteFile, RemoteJobComment(strComments));
}

namespace {

thread_local bool t_bItemCutShort = false;

}  // namespace

void NoteItemCutShort()
{
    t_bItemCutShort = true;
}

int StopsItem(const PARAM_FTP* pJob, bool bWorkLeft)
{
    if (!pJob->WaitForStopAnswer(0))
        return 0;
    if (bWorkLeft)
        NoteItemCutShort();
    return 1;
}

QString CutRemoteJobPath(const QString& strPath) {
    // Only the separators: blanks, tabs and '\' at the end belong to the
    // listed name, which may differ from another by them alone.
    QString str = strPath;
    while (str.endsWith(u'/'))
        str.chop(1);
    return str;
}

// ---- What a path names ----

int IsFtpRemoteFile(const QString& strRemotePath, CFtpConnection* pConnection)
{
    int64_t nSize = 0;
    return GetFtpFileSize(pConnection, strRemotePath, nSize);
}

int IsSftpRemoteFile(const QString& strRemotePath, CkSFtp* pSession)
{
    if (!pSession)
        return 0;
    // One stat of the entry itself (a link's own type): a listing of its
    // folder would cost a folder's worth of names and can pass its bound.
    const QByteArray type = pSession->GetFileType(RemotePathBytes(strRemotePath), false);
    return !type.isEmpty() && type != "directory" ? 1 : 0;
}

int IsLocalDirectory(const QString& strLocalPath)
{
    return !strLocalPath.isEmpty() && QFileInfo(strLocalPath).isDir() ? 1 : 0;
}

// ---- The workers ----

namespace {

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

CkSFtp* JobSession(const PARAM_FTP* pJob)
{
    return pJob->m_pSftp ? pJob->m_pSftp : &g_sftpSession;
}

// Stop raises the cancel flag: a wait on a server that stopped answering
// ends after this long, while one that answers finishes the item in hand.
constexpr int kStopGraceMs = 1000;

// A worker's waits end on Stop; a connection whose wait was ended is given
// up when the job ends, so the next operation connects again.
class CJobCancelScope {
public:
    CJobCancelScope() : m_cancellable(kStopGraceMs) {}
    ~CJobCancelScope() { GiveUpCancelledConnections(); }
    CJobCancelScope(const CJobCancelScope&) = delete;
    CJobCancelScope& operator=(const CJobCancelScope&) = delete;

private:
    ScopedRemoteCancel m_cancellable;
};

// An item whose wait on the server Stop ended says so when it made no row
// of its own (the test of what the path names was cut short).
void NoteCancelledItem(PARAM_FTP* pJob, int nRowsBefore, const QString& strLocal, const QString& strRemote)
{
    if (pJob->m_lstResults.GetCount() == nRowsBefore && pJob->m_bStop.load() && IsRemoteWaitCancelled())
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, strLocal, strRemote, Tr("Cancelled!"));
}

// The worker's first steps: status, connection, a fresh prompt. A failed
// connection ends the job before any item: false. Stopped while connecting,
// it ends saying so, with nothing to report.
bool StartJob(PARAM_FTP* pJob, RemoteJobPrompt prompt)
{
    pJob->SetStatusText(Tr("Begin to connect to the FTP server."));
    QString strError;
    const int bConnected = EnsureSiteConnected(strError);
    ResetRemoteJobPrompt(prompt);
    if (prompt == RemoteJobPrompt::Transfer)
        ResetRemoteJobPrompt(RemoteJobPrompt::InPlace);
    if (bConnected)
        return true;
    if (IsRemoteWaitCancelled()) {
        pJob->Finish(Tr("Cancelled!"), 0);
        return false;
    }
    const QString strSite = pJob->m_pSite ? CXMLParser::GetAttribute(pJob->m_pSite, u"Name") : QString();
    const QString strText = CvFormat(Tr("Fail to connect to FTP server %s."), {strSite});
    pJob->Finish(strText, 0);
    if (CBatchProgress* pProgress = pJob->GetProgress())
        pProgress->RequestClose();
    ShowMessage(strText, Tr("Error"), MB_OK | MB_ICONERROR);
    return false;
}

// Between items: the site must answer before the next one. A reconnection
// that fails gives the item a failure row and the job goes on; the next
// item tries again.
bool KeepConnected(PARAM_FTP* pJob, const QString& strLocal, const QString& strRemote)
{
    QString strError;
    if (EnsureSiteConnectedQuietly(strError))
        return true;
    AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, strLocal, strRemote,
                    IsRemoteWaitCancelled() ? Tr("Cancelled!") : strError);
    return false;
}

// The closing status of a transfer job. A job whose every row failed says
// so, with its bar back at 0, instead of "Finish ..." at 100 %.
void FinishTransferJob(PARAM_FTP* pJob, const char* done, const char* allFailed)
{
    int nFailed = 0;
    int nSucceeded = 0;
    const QString failure = Tr(BATCH_RESULT_FAILURE);
    for (int i = 0; i < pJob->m_lstResults.GetCount(); ++i) {
        const PARAM_FTP_RESULT* pRow = pJob->m_lstResults.GetAt(i);
        if (pRow->m_bSuccess)
            ++nSucceeded;
        else if (pRow->m_strResult == failure)
            ++nFailed;
    }
    if (nFailed == 0 || nSucceeded > 0) {
        pJob->Finish(Tr(done), 0);
        return;
    }
    pJob->SetProgressPercent(0);
    pJob->Finish(CvFormat(Tr(allFailed), {nFailed}), 0);
}

// The names a row gives an item of the job: local and remote.
using ItemNames = std::function<std::pair<QString, QString>(const QString& strItem)>;

// Each item starts with nothing noted against it.
void StartItem()
{
    t_bItemCutShort = false;
}

// The end of a job that Stop cut short (false when it was not stopped):
// every item never tried gets a Skipped row; the status says how many
// items were not done. The item in hand is done when it made rows, all
// successes, and Stop left none of it undone (a folder stopped midway is
// not); when it is not, it gets a Skipped row too unless a row of its own
// tells it.
bool FinishStoppedJob(PARAM_FTP* pJob, const QStringList& items, qsizetype nInHand, int nRowsBefore,
                      const ItemNames& names)
{
    if (!pJob->m_bStop.load())
        return false;
    const QString strNotDone = Tr("Not done: the job was stopped.");
    const auto skip = [&](const QString& strItem) {
        const auto [strLocal, strRemote] = names(strItem);
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_SKIPPED, strLocal, strRemote, strNotDone);
    };
    int nNotDone = 0;
    if (nInHand < items.size()) {
        const int nRows = pJob->m_lstResults.GetCount();
        bool bAllSucceeded = true;
        for (int i = nRowsBefore; i < nRows; ++i)
            bAllSucceeded = bAllSucceeded && pJob->m_lstResults.GetAt(i)->m_bSuccess;
        if (nRows == nRowsBefore || !bAllSucceeded || t_bItemCutShort) {
            ++nNotDone;
            if (bAllSucceeded)
                skip(items[nInHand]);
        }
    }
    for (qsizetype i = nInHand + 1; i < items.size(); ++i) {
        ++nNotDone;
        skip(items[i]);
    }
    if (!items.isEmpty())
        pJob->SetProgressPercent(static_cast<int>((items.size() - nNotDone) * 100 / items.size()));
    pJob->Finish(CvFormat(Tr("Stopped. Items not done: %d."), {nNotDone}), 0);
    return true;
}

}  // namespace

int DeleteJobThread(PARAM_FTP* pJob)
{
    CJobCancelScope cancellable;
    if (!StartJob(pJob, RemoteJobPrompt::Delete))
        return -1;
    const bool bSftp = IsSiteSftp(pJob->m_pSite);
    const QStringList items = pJob->m_arrNames;
    qsizetype nItem = 0;
    int nRows = 0;
    for (; nItem < items.size(); ++nItem) {
        const QString strPath = CutRemoteJobPath(items[nItem]);
        nRows = pJob->m_lstResults.GetCount();
        StartItem();
        // The root cut to nothing names no tree to take down.
        if (strPath.isEmpty())
            continue;
        if (bSftp) {
            CkSFtp* pSession = JobSession(pJob);
            if (IsSftpRemoteFile(strPath, pSession))
                SftpDeleteJobFile(strPath, pSession, pJob);
            else
                SftpDeleteJobDirectory(strPath, pSession, pJob);
        } else if (IsFtpRemoteFile(strPath, g_pFtpConnection)) {
            FtpDeleteJobFile(strPath, g_pFtpConnection, pJob);
        } else {
            FtpDeleteJobDirectory(strPath, g_pFtpConnection, pJob);
        }
        NoteCancelledItem(pJob, nRows, QString(), strPath);
        // Not a step further while the stop question is open.
        if (pJob->WaitForStopAnswer(0))
            break;
    }
    if (FinishStoppedJob(pJob, items, nItem, nRows, [](const QString& strItem) {
            return std::pair{QString(), CutRemoteJobPath(strItem)};
        }))
        return 0;
    pJob->Finish(Tr("Finish deleting FTP files."), 0);
    return 0;
}

int UploadJobThread(PARAM_FTP* pJob)
{
    CJobCancelScope cancellable;
    if (!StartJob(pJob, RemoteJobPrompt::Transfer))
        return -1;
    const bool bSftp = IsSiteSftp(pJob->m_pSite);
    const QString strRemoteDir = CutRemoteJobPath(pJob->m_strRemoteDir);
    const QStringList items = pJob->m_arrNames;
    const auto localOf = [](QString strLocal) {
        while (strLocal.size() > 1 && strLocal.endsWith(u'/'))
            strLocal.chop(1);
        return strLocal;
    };
    qsizetype nItem = 0;
    int nRows = 0;
    for (; nItem < items.size(); ++nItem) {
        const QString strLocal = localOf(items[nItem]);
        nRows = pJob->m_lstResults.GetCount();
        StartItem();
        if (KeepConnected(pJob, strLocal, strRemoteDir)) {
            if (IsLocalDirectory(strLocal)) {
                // A Linux name may hold a backslash: only "/" separates.
                const qsizetype nSlash = strLocal.lastIndexOf(u'/');
                if (nSlash >= 0) {
                    const QString strNewDir = strRemoteDir + u'/' + strLocal.mid(nSlash + 1);
                    if (strNewDir.size() > REMOTE_JOB_MAX_PATH) {
                        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, strLocal, strNewDir,
                                        Tr(REMOTE_JOB_PATH_TOO_LONG));
                    } else if (bSftp) {
                        // An existing directory is fine: its outcome makes no row.
                        JobSession(pJob)->CreateDir(RemotePathBytes(strNewDir));
                        SftpUploadJobDirectory(strLocal + QStringLiteral("/*.*"), strNewDir + u'/', JobSession(pJob),
                                               pJob);
                    } else {
                        if (g_pFtpConnection)
                            g_pFtpConnection->CreateDirectory(strNewDir);
                        FtpUploadJobDirectory(strLocal + QStringLiteral("/*.*"), strNewDir + u'/', pJob);
                    }
                }
            } else if (bSftp) {
                SftpUploadJobFile(strLocal, strRemoteDir, JobSession(pJob), pJob);
            } else {
                FtpUploadJobFile(strLocal, strRemoteDir, pJob);
            }
        }
        NoteCancelledItem(pJob, nRows, strLocal, strRemoteDir);
        // Not a step further while the stop question is open.
        if (pJob->WaitForStopAnswer(0))
            break;
    }
    if (FinishStoppedJob(pJob, items, nItem, nRows, [&](const QString& strItem) {
            return std::pair{localOf(strItem), strRemoteDir};
        }))
        return 0;
    FinishTransferJob(pJob, "Finish uploading files.", "Failed to upload files: %d failed, none uploaded.");
    return 0;
}

int DownloadJobThread(PARAM_FTP* pJob)
{
    CJobCancelScope cancellable;
    if (!StartJob(pJob, RemoteJobPrompt::Transfer))
        return -1;
    const bool bSftp = IsSiteSftp(pJob->m_pSite);
    const QStringList items = pJob->m_arrNames;
    const QString strLocalDir = pJob->m_strLocalDir;
    qsizetype nItem = 0;
    int nRows = 0;
    for (; nItem < items.size(); ++nItem) {
        const QString strRemote = CutRemoteJobPath(items[nItem]);
        nRows = pJob->m_lstResults.GetCount();
        StartItem();
        if (!strRemote.isEmpty() && KeepConnected(pJob, strLocalDir, strRemote)) {
            if (bSftp) {
                CkSFtp* pSession = JobSession(pJob);
                if (IsSftpRemoteFile(strRemote, pSession))
                    SftpDownloadJobFile(strLocalDir, strRemote, pSession, pJob);
                else
                    SftpDownloadJobDirectory(strLocalDir, strRemote, pSession, pJob);
            } else if (IsFtpRemoteFile(strRemote, g_pFtpConnection)) {
                FtpDownloadJobFile(strLocalDir, strRemote, pJob);
            } else {
                FtpDownloadJobDirectory(strLocalDir, strRemote, pJob);
            }
        }
        NoteCancelledItem(pJob, nRows, strLocalDir, strRemote);
        // Not a step further while the stop question is open.
        if (pJob->WaitForStopAnswer(0))
            break;
    }
    if (FinishStoppedJob(pJob, items, nItem, nRows, [&](const QString& strItem) {
            return std::pair{strLocalDir, CutRemoteJobPath(strItem)};
        }))
        return 0;
    FinishTransferJob(pJob, "Finish downloading files.", "Failed to download files: %d failed, none downloaded.");
    return 0;
}
