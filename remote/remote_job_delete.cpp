// The delete items of the remote jobs: one file, confirmed by the user, or
// one directory tree, depth first, each file confirmed and each directory
// removed once its walk is over.

#include "remote/remote_job.h"

#include "core/global_component.h"
#include "platform/ck_sftp.h"
#include "platform/code_page.h"
#include "platform/format.h"
#include "platform/ftp_connection.h"
#include "platform/ftp_file_find.h"
#include "platform/native_path.h"
#include "remote/remote_connection.h"
#include "remote/remote_listing.h"

#include <memory>
#include <vector>

namespace {

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

struct RemoteEntry {
    QString strName;
    bool bDirectory = false;
};

// The listing gives "/dir/name" on some servers.
QString EntryName(QString strName)
{
    if (strName.startsWith(u'/'))
        strName = strName.mid(strName.lastIndexOf(u'/') + 1);
    return strName;
}

// Only a plain name makes a child path: a peer that lists "../x" or "a/b"
// must not lead the walk outside the tree.
bool IsChildName(const QString& strName)
{
    return !strName.isEmpty() && strName != u"." && strName != u".." && !strName.contains(u'/');
}

// The cut path of an item; empty when the item must not go on: stopped,
// nothing left, or too long (its failure row made).
QString ItemPath(const QString& strRemotePath, PARAM_FTP* pJob)
{
    if (!pJob || StopsItem(pJob))
        return {};
    const QString strPath = CutRemoteJobPath(strRemotePath);
    if (strPath.size() > REMOTE_JOB_MAX_PATH) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, QString(), strPath, Tr(REMOTE_JOB_PATH_TOO_LONG));
        return {};
    }
    return strPath;
}

// Asks before a file goes. Cancel stops the whole job without a row.
bool ConfirmDelete(const QString& strPath, PARAM_FTP* pJob)
{
    pJob->SetStatusText(CvFormat(Tr("Deleting: %s"), {strPath}));
    pJob->SetProgressPercent(0);
    const int nAnswer =
        AskRemoteJobQuestion(RemoteJobPrompt::Delete,
                             CvFormat(Tr("Are you sure to delete file \"%s\"?"), {DisplayPath(strPath)}));
    if (nAnswer & REMOTE_JOB_CANCEL) {
        pJob->m_bStop.store(1);
        NoteItemCutShort();
        return false;
    }
    // Anything but a Yes keeps the file.
    if ((nAnswer & REMOTE_JOB_NO) || !(nAnswer & REMOTE_JOB_YES)) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_SKIPPED, QString(), strPath, Tr("FTP file not deleted."));
        return false;
    }
    // Nothing goes while the user is asked whether to stop, nor after a
    // Yes to that question.
    return !(pJob->m_stopGate.IsStopQuestionOpen() && StopsItem(pJob));
}

QString FtpFailureText(CFtpConnection* pConnection)
{
    // The last reply belongs to an earlier command.
    if (pConnection && pConnection->WasCancelled())
        return Tr("Cancelled!");
    const QString strReply = GetFtpLastResponse();
    if (!strReply.isEmpty() || !pConnection)
        return strReply;
    return pConnection->GetErrorText();
}

// The tree's children, removed depth first; stops after the child in hand
// when the job was stopped.
template <typename DeleteFile, typename DeleteDirectory>
void DeleteChildren(const QString& strPath, const std::vector<RemoteEntry>& entries, PARAM_FTP* pJob,
                    DeleteFile deleteFile, DeleteDirectory deleteDirectory)
{
    for (size_t nEntry = 0; nEntry < entries.size(); ++nEntry) {
        const RemoteEntry& entry = entries[nEntry];
        const QString strChild = strPath + u'/' + entry.strName;
        if (entry.bDirectory)
            deleteDirectory(strChild);
        else
            deleteFile(strChild);
        if (StopsItem(pJob, nEntry + 1 < entries.size()))
            break;
    }
}

void ReportDirectory(bool bRemoved, const QString& strPath, const QString& strFailure, PARAM_FTP* pJob)
{
    if (bRemoved)
        AddRemoteJobRow(pJob, 1, BATCH_RESULT_SUCCESS, QString(), strPath, Tr("Directory deleted!"));
    else
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, QString(), strPath, strFailure);
}

}  // namespace

int FtpDeleteJobFile(const QString& strRemotePath, CFtpConnection* pConnection, PARAM_FTP* pJob)
{
    const QString strPath = ItemPath(strRemotePath, pJob);
    if (strPath.isEmpty() || !ConfirmDelete(strPath, pJob))
        return 0;
    if (!pConnection || !pConnection->Remove(strPath)) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, QString(), strPath, FtpFailureText(pConnection));
        return 0;
    }
    AddRemoteJobRow(pJob, 1, BATCH_RESULT_SUCCESS, QString(), strPath, Tr("Deleted!"));
    pJob->SetProgressPercent(100);
    return 1;
}

int SftpDeleteJobFile(const QString& strRemotePath, CkSFtp* pSession, PARAM_FTP* pJob)
{
    const QString strPath = ItemPath(strRemotePath, pJob);
    if (strPath.isEmpty() || !ConfirmDelete(strPath, pJob))
        return 0;
    if (!pSession || !pSession->RemoveFile(RemotePathBytes(strPath))) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, QString(), strPath,
                        pSession ? pSession->LastErrorText() : QString());
        return 0;
    }
    AddRemoteJobRow(pJob, 1, BATCH_RESULT_SUCCESS, QString(), strPath, Tr("Deleted!"));
    pJob->SetProgressPercent(100);
    return 1;
}

int FtpDeleteJobDirectory(const QString& strRemotePath, CFtpConnection* pConnection, PARAM_FTP* pJob)
{
    const QString strPath = ItemPath(strRemotePath, pJob);
    if (strPath.isEmpty())
        return 0;
    // A directory that cannot be entered has nothing to collect; its removal
    // is still tried, and its row keeps the refusal (CWD's reply), which
    // tells more than the removal's "not empty".
    std::vector<RemoteEntry> entries;
    QString strListFailure;
    if (pConnection && !pConnection->SetCurrentDirectory(strPath)) {
        strListFailure = FtpFailureText(pConnection);
    } else if (pConnection) {
        CFtpFileFind find(pConnection);
        for (int bMore = find.FindFile(QStringLiteral("*"), INTERNET_FLAG_RELOAD); bMore;) {
            bMore = find.FindNextFile();
            const QString strName = EntryName(find.GetFileName());
            if (find.IsDots() || !IsChildName(strName))
                continue;
            // A link is never entered: it goes as a file, what it points to stays.
            entries.push_back({strName, find.IsDirectory() != 0});
        }
        if (find.Failed())
            strListFailure = find.GetErrorText();
        find.Close();
    }
    DeleteChildren(
        strPath, entries, pJob,
        [&](const QString& strChild) { FtpDeleteJobFile(strChild, pConnection, pJob); },
        [&](const QString& strChild) { FtpDeleteJobDirectory(strChild, pConnection, pJob); });
    // Also after a stop: the walk is over, so the directory goes if it is empty.
    bool bRemoved = false;
    if (pConnection) {
        pConnection->SetCurrentDirectory(QStringLiteral(".."));
        bRemoved = pConnection->RemoveDirectory(strPath) != 0;
    }
    // A listing the server refused tells more than "not empty" does.
    const QString strFailure = bRemoved                      ? QString()
                               : !strListFailure.isEmpty() ? strListFailure
                                                           : FtpFailureText(pConnection);
    ReportDirectory(bRemoved, strPath, strFailure, pJob);
    return bRemoved ? 1 : 0;
}

int SftpDeleteJobDirectory(const QString& strRemotePath, CkSFtp* pSession, PARAM_FTP* pJob)
{
    const QString strPath = ItemPath(strRemotePath, pJob);
    if (strPath.isEmpty() || !pSession)
        return 0;
    const QByteArray path = RemotePathBytes(strPath);
    // A directory the server will not list (a write-only one, a missing
    // one) still gets its removal tried; failing, its row says why it could
    // not be listed.
    std::unique_ptr<CkSFtpDir> pDir;
    QString strListFailure;
    const QByteArray handle = pSession->OpenDir(path);
    if (handle.isEmpty()) {
        strListFailure = pSession->LastErrorText();
    } else {
        pDir.reset(pSession->ReadDir(handle));
        if (!pDir)
            strListFailure = pSession->LastErrorText();
        pSession->CloseHandle(handle);
    }
    std::vector<RemoteEntry> entries;
    for (int i = 0; pDir && i < pDir->GetNumFilesAndDirs(); ++i) {
        std::unique_ptr<CkSFtpFile> pFile(pDir->GetFileObject(i));
        if (!pFile)
            continue;
        const QString strName = EntryName(DecodeRemoteName(pFile->GetFilename()));
        if (!IsChildName(strName))
            continue;
        // A link ("symLink") is never entered.
        const bool bDirectory =
            DecodeRemoteName(pFile->GetFileType()).compare(QLatin1String("directory"), Qt::CaseInsensitive) == 0;
        entries.push_back({strName, bDirectory});
    }
    pDir.reset();
    DeleteChildren(
        strPath, entries, pJob,
        [&](const QString& strChild) { SftpDeleteJobFile(strChild, pSession, pJob); },
        [&](const QString& strChild) { SftpDeleteJobDirectory(strChild, pSession, pJob); });
    const bool bRemoved = pSession->RemoveDir(path);
    ReportDirectory(bRemoved, strPath,
                    bRemoved ? QString() : !strListFailure.isEmpty() ? strListFailure : pSession->LastErrorText(), pJob);
    return bRemoved ? 1 : 0;
}
