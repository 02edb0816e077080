#include "remote/remote_job.h"

#include "core/app_settings.h"
#include "core/batch_job.h"
#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/ck_sftp.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/ftp_connection.h"
#include "platform/ftp_file_find.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "remote/remote_connection.h"
#include "remote/remote_listing.h"
#include "remote/remote_transfer.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// The upload and download items. Local folders are reached only through
// descriptors opened without following links, so neither a name sent by the
// server nor a link planted in a local tree can lead a job outside the
// folders the user chose. The transfers take paths, so they get the
// descriptor's "/proc/self/fd/N" form.

namespace {

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

QString SystemText()
{
    QString text;
    return GetLastErrorText(text);
}

// A name a server sent (or the last component of an item) that is safe to
// use as one local or remote component.
bool IsValidName(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
           && !name.contains(u'/') && !name.contains(QChar(0));
}

QString LastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString ProcPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

QString ProcPath(int fd, const QString& name)
{
    return ProcPath(fd) + u'/' + name;
}

QString RemoteRoot(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// A local folder of a job: its descriptor and the path shown in the rows,
// or, when it could not be had, the system's reason for its files' rows.
struct LocalDir {
    ScopedFd fd;
    QString path;
    QString error;
};

void OpenLocalDir(LocalDir& dir, const QString& path, int nFollow)
{
    dir.path = path;
    dir.fd.reset(::open(PathToNative(path).constData(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (nFollow ? 0 : O_NOFOLLOW)));
    if (!dir.fd.valid())
        dir.error = SystemText();
}

// One entry of a remote directory, its name cut as the listing rules say.
struct RemoteEntry {
    QString name;
    bool bDirectory = false;
};

QString CutListedName(const QString& name)
{
    return name.startsWith(u'/') ? name.mid(name.lastIndexOf(u'/') + 1) : name;
}

// The entries of a remote directory. False when it cannot be entered or
// opened: strError is then the server's reason (over FTP its reply, which
// also tells a missing folder), or empty when the server said nothing is
// there. A listing that failed part-way gives its entries and its reason.
// Links are never directories here.
bool ListFtpDirectory(const QString& path, std::vector<RemoteEntry>& entries, QString& strError)
{
    if (!g_pFtpConnection)
        return false;
    // Refused at CWD (no right to enter, a name the server cannot decode),
    // the folder's reply is all that tells why.
    if (!g_pFtpConnection->SetCurrentDirectory(RemoteRoot(path))) {
        strError = g_pFtpConnection->GetErrorText();
        return false;
    }
    CFtpFileFind find(g_pFtpConnection);
    for (int bMore = find.FindFile(QStringLiteral("*"), INTERNET_FLAG_RELOAD); bMore;) {
        bMore = find.FindNextFile();
        if (find.IsDots())
            continue;
        entries.push_back({CutListedName(find.GetFileName()), find.IsDirectory() != 0});
    }
    const bool bFailed = find.Failed() != 0;
    if (bFailed)
        strError = find.GetErrorText();
    find.Close();
    // Refused before any entry (LIST answered 550), the folder was never
    // opened: no local folder is made for it.
    return !(bFailed && entries.empty());
}

bool ListSftpDirectory(CkSFtp* pSession, const QString& path, std::vector<RemoteEntry>& entries, QString& strError)
{
    if (!pSession)
        return false;
    const QByteArray handle = pSession->OpenDir(RemotePathBytes(RemoteRoot(path)));
    const auto failed = [&] {
        if (!pSession->LastFailedAsNoSuchFile())
            strError = pSession->LastErrorText();
        return false;
    };
    if (handle.isEmpty())
        return failed();
    std::unique_ptr<CkSFtpDir> pDir(pSession->ReadDir(handle));
    if (!pDir) {
        failed();
        pSession->CloseHandle(handle);
        return false;
    }
    pSession->CloseHandle(handle);
    for (int i = 0; i < pDir->GetNumFilesAndDirs(); ++i) {
        std::unique_ptr<CkSFtpFile> pFile(pDir->GetFileObject(i));
        if (!pFile)
            continue;
        const QString name = DecodeRemoteName(pFile->GetFilename());
        if (name == QStringLiteral(".") || name == QStringLiteral(".."))
            continue;
        const QString type = DecodeRemoteName(pFile->GetFileType());
        entries.push_back({CutListedName(name), type.compare(QLatin1String("directory"), Qt::CaseInsensitive) == 0});
    }
    return true;
}

// Whether an upload onto the path must ask first and go through a save,
// and what is there: one stat of the item itself (the folder may be
// write-only or too long to list); true when the server did not say that
// nothing is there.
bool LookUpSftp(CkSFtp* pSession, const QString& path, RemoteKind& kind)
{
    kind = RemoteKind::File;
    if (!pSession)
        return true;
    CkSFtp::Attributes attributes;
    if (pSession->GetAttributes(RemotePathBytes(path), false, attributes)) {
        kind = SftpRemoteKind(attributes.type);
        return true;
    }
    return !pSession->LastFailedAsNoSuchFile();
}

// What an item needs of its protocol.
class CJobLink {
public:
    explicit CJobLink(CkSFtp* pSession) : m_pSession(pSession), m_bSftp(pSession != nullptr) {}

    bool IsSftp() const { return m_bSftp; }

    // Whether the name is taken (or the server does not say), and by what.
    bool LookUp(const QString& path, RemoteKind& kind) const
    {
        if (m_bSftp)
            return LookUpSftp(m_pSession, path, kind);
        // FTP has no stat every server answers: the folder's listing, else
        // the file's own facts (MLST); what neither tells leaves it open.
        FtpListEntry entry;
        const int nFound = LookUpFtpPath(g_pFtpConnection, path, entry);
        kind = nFound > 0 ? FtpRemoteKind(entry) : RemoteKind::File;
        return nFound != 0;
    }
    bool List(const QString& path, std::vector<RemoteEntry>& entries, QString& strError) const
    {
        return m_bSftp ? ListSftpDirectory(m_pSession, path, entries, strError)
                       : ListFtpDirectory(path, entries, strError);
    }
    // 1, or 0 with the server's reply or the client's error.
    int CreateDirectory(const QString& path, QString& strError) const
    {
        if (m_bSftp) {
            if (m_pSession->CreateDir(RemotePathBytes(path)))
                return 1;
            strError = m_pSession->LastErrorText();
            return 0;
        }
        if (g_pFtpConnection && g_pFtpConnection->CreateDirectory(path))
            return 1;
        strError = GetFtpLastResponse();
        return 0;
    }
    // A session the upkeep could not connect again is left alone: the row
    // gets the upkeep's reason, not the client's "not initialized".
    bool HasConnection() const
    {
        return m_bSftp ? m_pSession && m_pSession->IsConnected() : g_pFtpConnection != nullptr;
    }
    // Onto an existing name through a hidden file and a rename, as a save:
    // a cut transfer leaves the old file whole; where the server refuses
    // the hidden file, the user may have the file written in place. A new
    // name is opened exclusively over SFTP: bTaken when another user made
    // it since it was looked up (FTP has no such open); bMade when the
    // server made it (a failed attempt left it: the next one may write it).
    // outcome: the save's, when the name was taken.
    int Upload(const QString& local, const QString& remote, bool bReplace, QString& strError, bool& bTaken,
               bool& bMade, RemoteSaveOutcome& outcome) const
    {
        bTaken = false;
        bMade = false;
        outcome = RemoteSaveOutcome::Failed;
        if (!HasConnection())
            return 0;
        if (bReplace) {
            RemoteSaveQuestions questions;
            questions.writeInPlace = [](const QString& strQuestion) {
                return (AskRemoteJobQuestion(RemoteJobPrompt::InPlace, strQuestion) & REMOTE_JOB_YES) != 0;
            };
            return m_bSftp ? SftpSaveFile(m_pSession, local, remote, strError, questions, &outcome)
                           : FtpSaveFile(g_pFtpConnection, local, remote, strError, questions, &outcome);
        }
        return m_bSftp ? SftpUploadNewFile(m_pSession, local, remote, strError, bTaken, &bMade)
                       : FtpUploadFile(g_pFtpConnection, local, remote, strError);
    }
    // Onto a file an earlier attempt of the item made.
    int UploadAgain(const QString& local, const QString& remote, QString& strError) const
    {
        if (!HasConnection())
            return 0;
        return m_bSftp ? SftpUploadFile(m_pSession, local, remote, strError)
                       : FtpUploadFile(g_pFtpConnection, local, remote, strError);
    }
    int Download(const QString& remote, const QString& local, QString& strError) const
    {
        if (!HasConnection())
            return 0;
        // A link at the name is replaced, never written through, and only
        // by a complete download.
        return m_bSftp ? SftpDownloadFile(m_pSession, remote, local, 0, strError, 1)
                       : FtpDownloadFile(g_pFtpConnection, remote, local, 0, strError, 1);
    }

private:
    CkSFtp* m_pSession;
    bool m_bSftp;
};

// The transfer tried as often as the attempt setting allows, the connection
// renewed between attempts; strConnection is the caller's last upkeep text.
// 1, or 0 with the last attempt's failure text (empty when nothing was
// attempted).
template <typename Transfer>
int Attempt(PARAM_FTP* pJob, Transfer transfer, QString strConnection, QString& strFailure)
{
    strFailure.clear();
    for (int i = 0; i < g_nRetryTimesWhenUploadDownloadFailure; ++i) {
        strFailure.clear();
        if (transfer(strFailure))
            return 1;
        // No connection to try with: the reason it could not be made.
        if (strFailure.isEmpty())
            strFailure = strConnection;
        if (pJob->WaitForStopAnswer(1))
            break;
        EnsureSiteConnectedQuietly(strConnection);
    }
    return 0;
}

// Whether an overwrite is allowed; only an explicit Yes overwrites.
bool AllowOverwrite(const QString& strQuestion)
{
    return (AskRemoteJobQuestion(RemoteJobPrompt::Transfer, strQuestion) & REMOTE_JOB_YES) != 0;
}

void AddInvalidName(PARAM_FTP* pJob, const QString& local, const QString& remote)
{
    AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, local, remote, Tr("Invalid file name!"));
}

// ---- Upload ----

// strOpenPath is what the transfer reads (the file's descriptor, inside a
// walked tree), strLocalPath what the rows show.
int UploadJobFile(const CJobLink& link, const QString& strLocalPath, const QString& strOpenPath,
                  const QString& strRemoteDir, PARAM_FTP* pJob)
{
    if (!pJob || StopsItem(pJob))
        return 0;
    const QString dir = CutRemoteJobPath(strRemoteDir);
    const QString name = LastComponent(strLocalPath);
    const QString remote = dir + u'/' + name;
    pJob->SetStatusText(CvFormat(Tr("Uploading: %s"), {strLocalPath}));
    pJob->SetProgressPercent(0);
    // A local name that is not UTF-8 goes to the server with its own bytes.
    if (!IsValidName(name)) {
        AddInvalidName(pJob, strLocalPath, remote);
        return 0;
    }
    QString strConnection;
    EnsureSiteConnectedQuietly(strConnection);
    const QString strQuestion =
        CvFormat(Tr("FTP file \"%s\" already exists. Do you want to overwrite it?"), {DisplayPath(remote)});
    RemoteKind kind = RemoteKind::File;
    const bool bExists = link.LookUp(remote, kind);
    // A folder (or a device, pipe, socket) under the name is no file to
    // overwrite: nothing is asked or sent.
    if (bExists && kind != RemoteKind::File) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, strLocalPath, remote, NotARemoteFileText(remote, kind));
        return 0;
    }
    if (bExists && !AllowOverwrite(strQuestion)) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_SKIPPED, strLocalPath, remote, Tr("FTP file already exists. Skipped."));
        return 0;
    }
    bool bReplace = bExists;
    bool bMade = false;
    bool bSkipped = false;
    bool bRefused = false;
    QString strFailure;
    const int bDone = Attempt(
        pJob,
        [&](QString& strError) {
            if (bMade && !bReplace)
                return link.UploadAgain(strOpenPath, remote, strError);
            bool bTaken = false;
            RemoteSaveOutcome outcome = RemoteSaveOutcome::Failed;
            // The user's No and a name that holds no file end the item:
            // another attempt would only ask or be refused again.
            const auto settled = [&] {
                bSkipped = outcome == RemoteSaveOutcome::InPlaceDeclined;
                bRefused = outcome == RemoteSaveOutcome::NotAFile;
                return bSkipped || bRefused;
            };
            if (link.Upload(strOpenPath, remote, bReplace, strError, bTaken, bMade, outcome))
                return 1;
            if (settled())
                return 1;  // no further attempt
            if (!bTaken)
                return 0;
            // Another user made the name since it was looked up: nothing of
            // theirs was touched, and it is replaced only after a Yes.
            if (!AllowOverwrite(strQuestion)) {
                bSkipped = true;
                return 1;  // no further attempt
            }
            bReplace = true;
            if (link.Upload(strOpenPath, remote, true, strError, bTaken, bMade, outcome))
                return 1;
            return settled() ? 1 : 0;
        },
        strConnection, strFailure);
    if (bSkipped)
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_SKIPPED, strLocalPath, remote, Tr("FTP file already exists. Skipped."));
    else if (bRefused)
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, strLocalPath, remote, strFailure);
    else if (bDone)
        AddRemoteJobRow(pJob, 1, BATCH_RESULT_SUCCESS, strLocalPath, remote, strFailure);
    else
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, strLocalPath, remote, strFailure);
    pJob->SetProgressPercent(100);
    return bDone && !bSkipped && !bRefused;
}

// The entries of an opened local folder, "." and ".." left out, by name;
// each name keeps its bytes (platform/native_path.h). 0, or the error that
// ended the listing.
int LocalNames(int fd, QStringList& names)
{
    names.clear();
    const int copy = ::dup(fd);
    if (copy < 0)
        return errno;
    DIR* pDir = ::fdopendir(copy);
    if (!pDir) {
        const int nError = errno;
        ::close(copy);
        return nError;
    }
    int nError = 0;
    for (;;) {
        errno = 0;
        const dirent* pEntry = ::readdir(pDir);
        if (!pEntry) {
            nError = errno;
            break;
        }
        if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
            names << PathFromNative(pEntry->d_name);
    }
    ::closedir(pDir);
    names.sort();
    return nError;
}

int UploadJobDirectory(const CJobLink& link, const LocalDir& local, const QString& strRemoteDir, PARAM_FTP* pJob)
{
    if (!pJob || StopsItem(pJob))
        return 0;
    const QString remoteDir = CutRemoteJobPath(strRemoteDir);
    // A folder that cannot be read is a failure of its own, never an empty
    // folder.
    if (!local.fd.valid()) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, local.path, remoteDir, local.error);
        return 0;
    }
    QStringList names;
    if (const int nError = LocalNames(local.fd.get(), names)) {
        errno = nError;
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, local.path, remoteDir, SystemText());
        return 0;
    }
    if (!link.IsSftp()) {
        QString strConnection;
        EnsureSiteConnectedQuietly(strConnection);
        if (!g_pFtpConnection || !g_pFtpConnection->SetCurrentDirectory(RemoteRoot(remoteDir))) {
            // The row keeps the server's reply, which the message leaves out.
            AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, local.path, remoteDir,
                            g_pFtpConnection ? g_pFtpConnection->GetErrorText() : strConnection);
            // The format is shown as it stands, untranslated.
            ShowMessage(CvFormat(u"Fail to access the directory in FTP server: %s", {remoteDir}), Tr("Error"),
                        MB_OK | MB_ICONERROR);
            return 0;
        }
    }
    for (qsizetype nName = 0; nName < names.size(); ++nName) {
        const QString& name = names[nName];
        QString strConnection;
        EnsureSiteConnectedQuietly(strConnection);
        const QString localPath = local.path + u'/' + name;
        const QString remotePath = remoteDir + u'/' + name;
        struct stat st;
        const QByteArray native = PathToNative(name);
        if (::fstatat(local.fd.get(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            QString strError;
            if (link.CreateDirectory(remotePath, strError))
                AddRemoteJobRow(pJob, 1, BATCH_RESULT_SUCCESS, QString(), remotePath, Tr("Directory created!"));
            else
                AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, QString(), remotePath, strError);
            pJob->SetStatusText(CvFormat(Tr("Uploading: %s"), {localPath + QStringLiteral("/*.*")}));
            LocalDir sub;
            sub.path = localPath;
            sub.fd.reset(::openat(local.fd.get(), native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.fd.valid()) {
                if (errno == ENOENT)
                    continue;  // gone meanwhile
                sub.error = SystemText();
            }
            UploadJobDirectory(link, sub, remotePath, pJob);
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            if (!pJob->m_bStop)
                AddRemoteJobRow(pJob, 0, BATCH_RESULT_SKIPPED, localPath, remotePath, Tr("Not a regular file."));
        } else {
            const ScopedFd file(::openat(local.fd.get(), native.constData(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            if (file.valid())
                UploadJobFile(link, localPath, ProcPath(file.get()), remoteDir, pJob);
            else if (!pJob->m_bStop)
                AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, localPath, remotePath, SystemText());
        }
        if (StopsItem(pJob, nName + 1 < names.size()))
            break;
    }
    return 1;
}

QString LocalDirOfPattern(const QString& strPattern)
{
    QString dir = strPattern;
    if (dir.endsWith(QStringLiteral("/*.*")))
        dir.chop(4);
    return dir.isEmpty() ? QStringLiteral("/") : dir;
}

int UploadJobPattern(const CJobLink& link, const QString& strLocalPattern, const QString& strRemoteDir,
                     PARAM_FTP* pJob)
{
    if (!pJob || StopsItem(pJob))
        return 0;
    LocalDir local;
    // The folder the user chose may itself be reached through a link.
    OpenLocalDir(local, LocalDirOfPattern(strLocalPattern), 1);
    return UploadJobDirectory(link, local, strRemoteDir, pJob);
}

// ---- Download ----

QString CutOneSlash(const QString& path)
{
    return path.endsWith(u'/') && path.size() > 1 ? path.left(path.size() - 1) : path;
}

int DownloadJobFile(const CJobLink& link, const LocalDir& dir, const QString& strRemotePath, PARAM_FTP* pJob)
{
    if (!pJob || StopsItem(pJob))
        return 0;
    const QString remote = CutRemoteJobPath(strRemotePath);
    const QString name = LastComponent(remote);
    const QString localPath = (dir.path == QStringLiteral("/") ? QString() : dir.path) + u'/' + name;
    pJob->SetStatusText(CvFormat(Tr("Downloading: %s"), {remote}));
    pJob->SetProgressPercent(0);
    if (!IsValidName(name)) {
        AddInvalidName(pJob, localPath, remote);
        return 0;
    }
    if (!dir.fd.valid()) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, localPath, remote, dir.error);
        return 0;
    }
    // The server's name keeps its bytes here too.
    const QByteArray encoded = PathToNative(name);
    struct stat st;
    if (::fstatat(dir.fd.get(), encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!AllowOverwrite(
                CvFormat(Tr("Local file \"%s\" already exists. Do you want to overwrite it?"),
                         {DisplayPath(localPath)}))) {
            AddRemoteJobRow(pJob, 0, BATCH_RESULT_SKIPPED, localPath, remote,
                            Tr("Local file already exists. Skipped."));
            return 0;
        }
        // A link is replaced, never written through, and like anything
        // else only by a complete download (Download): a failed one leaves
        // it as it was.
    }
    const QString target = ProcPath(dir.fd.get(), name);
    QString strConnection;
    EnsureSiteConnectedQuietly(strConnection);
    QString strFailure;
    const int bDone = Attempt(
        pJob, [&](QString& strError) { return link.Download(remote, target, strError); }, strConnection,
        strFailure);
    if (bDone)
        AddRemoteJobRow(pJob, 1, BATCH_RESULT_SUCCESS, localPath, remote, QString());
    else
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, localPath, remote, strFailure);
    pJob->SetProgressPercent(100);
    return bDone;
}

int DownloadJobDirectory(const CJobLink& link, const LocalDir& dir, const QString& strRemotePath, PARAM_FTP* pJob)
{
    if (!pJob || StopsItem(pJob))
        return 0;
    const QString remote = CutRemoteJobPath(strRemotePath);
    const QString name = LastComponent(remote);
    LocalDir sub;
    sub.path = (dir.path == QStringLiteral("/") ? QString() : dir.path) + u'/' + name;
    if (!IsValidName(name)) {
        AddInvalidName(pJob, sub.path, remote);
        return 0;
    }
    QString strConnection;
    EnsureSiteConnectedQuietly(strConnection);
    std::vector<RemoteEntry> entries;
    QString strListFailure;
    if (!link.List(remote, entries, strListFailure)) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, sub.path, remote,
                        strListFailure.isEmpty() ? Tr("The remote file or directory does not exist.")
                                                 : strListFailure);
        return 0;
    }
    if (!dir.fd.valid()) {
        sub.error = dir.error;
    } else {
        const QByteArray encoded = PathToNative(name);
        errno = 0;
        const int bMade = ::mkdirat(dir.fd.get(), encoded.constData(), 0777) == 0;
        const int nMakeError = errno;
        sub.fd.reset(::openat(dir.fd.get(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.fd.valid()) {
            // A folder that could not be made says why; one in the way of
            // something else says what is there.
            if (!bMade && nMakeError != EEXIST)
                errno = nMakeError;
            sub.error = SystemText();
        }
    }
    if (sub.fd.valid())
        AddRemoteJobRow(pJob, 1, BATCH_RESULT_SUCCESS, sub.path, QString(), Tr("Directory created!"));
    else
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, sub.path, QString(), sub.error);

    for (size_t nEntry = 0; nEntry < entries.size(); ++nEntry) {
        const RemoteEntry& entry = entries[nEntry];
        const QString child = remote + u'/' + entry.name;
        if (!IsValidName(entry.name))
            AddInvalidName(pJob, QString(), child);
        else if (entry.bDirectory)
            DownloadJobDirectory(link, sub, child, pJob);
        else
            DownloadJobFile(link, sub, child, pJob);
        if (StopsItem(pJob, nEntry + 1 < entries.size()))
            break;
    }
    // A listing cut short: what it gave was fetched, the rest was not.
    if (!strListFailure.isEmpty()) {
        AddRemoteJobRow(pJob, 0, BATCH_RESULT_FAILURE, sub.path, remote, strListFailure);
        return 0;
    }
    return 1;
}

int DownloadJobItem(const CJobLink& link, const QString& strLocalDir, const QString& strRemotePath,
                    PARAM_FTP* pJob, bool bDirectory)
{
    if (!pJob || StopsItem(pJob))
        return 0;
    LocalDir dir;
    // The folder the user chose may itself be reached through a link.
    OpenLocalDir(dir, CutOneSlash(strLocalDir), 1);
    return bDirectory ? DownloadJobDirectory(link, dir, strRemotePath, pJob)
                      : DownloadJobFile(link, dir, strRemotePath, pJob);
}

} // namespace

int FtpUploadJobFile(const QString& strLocalPath, const QString& strRemoteDir, PARAM_FTP* pJob)
{
    return UploadJobFile(CJobLink(nullptr), strLocalPath, strLocalPath, strRemoteDir, pJob);
}

int SftpUploadJobFile(const QString& strLocalPath, const QString& strRemoteDir, CkSFtp* pSession, PARAM_FTP* pJob)
{
    if (!pSession)
        return 0;
    return UploadJobFile(CJobLink(pSession), strLocalPath, strLocalPath, strRemoteDir, pJob);
}

int FtpUploadJobDirectory(const QString& strLocalPattern, const QString& strRemoteDir, PARAM_FTP* pJob)
{
    return UploadJobPattern(CJobLink(nullptr), strLocalPattern, strRemoteDir, pJob);
}

int SftpUploadJobDirectory(const QString& strLocalPattern, const QString& strRemoteDir, CkSFtp* pSession,
                           PARAM_FTP* pJob)
{
    if (!pSession)
        return 0;
    return UploadJobPattern(CJobLink(pSession), strLocalPattern, strRemoteDir, pJob);
}

int FtpDownloadJobFile(const QString& strLocalDir, const QString& strRemotePath, PARAM_FTP* pJob)
{
    return DownloadJobItem(CJobLink(nullptr), strLocalDir, strRemotePath, pJob, false);
}

int SftpDownloadJobFile(const QString& strLocalDir, const QString& strRemotePath, CkSFtp* pSession,
                        PARAM_FTP* pJob)
{
    if (!pSession)
        return 0;
    return DownloadJobItem(CJobLink(pSession), strLocalDir, strRemotePath, pJob, false);
}

int FtpDownloadJobDirectory(const QString& strLocalDir, const QString& strRemotePath, PARAM_FTP* pJob)
{
    return DownloadJobItem(CJobLink(nullptr), strLocalDir, strRemotePath, pJob, true);
}

int SftpDownloadJobDirectory(const QString& strLocalDir, const QString& strRemotePath, CkSFtp* pSession,
                             PARAM_FTP* pJob)
{
    if (!pSession)
        return 0;
    return DownloadJobItem(CJobLink(pSession), strLocalDir, strRemotePath, pJob, true);
}
