#include "remote/remote_transfer.h"

#include "core/batch_progress.h"
#include "core/global_component.h"
#include "core/memory_pool.h"
#include "core/stop_gate.h"
#include "platform/no_destructor.h"
#include "platform/temp_file_list.h"
#include "core/wait_progress.h"
#include "platform/app_services.h"
#include "platform/ck_sftp.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/ftp_connection.h"
#include "platform/native_path.h"
#include "remote/remote_connection.h"
#include "remote/remote_listing.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace {

// Of an FTP failure text, this much reaches the caller.
constexpr qsizetype kFtpReasonLength = 239;

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

QString FtpReason(const QString& text)
{
    return CutWhole(text, kFtpReasonLength);
}

QString SystemText()
{
    QString text;
    return GetLastErrorText(text);
}

bool PathTooLong(const QString& path)
{
    return PathToNative(path).size() > REMOTE_MAX_PATH_BYTES;
}

bool CheckPaths(const QString& a, const QString& b, QString& strError)
{
    if (PathTooLong(a) || PathTooLong(b)) {
        strError = Tr("The path is too long!");
        return false;
    }
    return true;
}

bool LocalPathExists(const QString& path)
{
    struct stat st;
    return ::lstat(PathToNative(path).constData(), &st) == 0;
}

void SetWaitingTotal(int64_t nTotal)
{
    if (CWaitingProgress* p = g_pWaitingProgress.load())
        p->SetTotal(nTotal);
}

// Bytes done to a ready waiting dialog, else the percentage to the status
// dialog (100 when the total is unknown).
void ReportDone(int64_t nDone, int64_t nTotal)
{
    CWaitingProgress* pWaiting = g_pWaitingProgress.load();
    if (pWaiting && g_bWaitingProgressReady.load()) {
        pWaiting->SetProgress(nDone);
        return;
    }
    if (nTotal <= 0) {
        ReportTransferPercent(100);
        return;
    }
    const __int128 percent = static_cast<__int128>(nDone) * 100 / nTotal;
    ReportTransferPercent(static_cast<int>(std::min<__int128>(percent, 100)));
}

// The source of an upload: a regular file, opened without blocking on a
// FIFO or a device.
bool OpenLocalSource(const QString& path, ScopedFd& fd, int64_t& nSize)
{
    fd.reset(::open(PathToNative(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    nSize = st.st_size;
    return true;
}

mode_t DefaultFileMode()
{
    // umask() cannot be read without setting it, which would race other
    // threads creating files; the kernel shows it here.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                mask = static_cast<mode_t>(std::strtoul(line.mid(6).trimmed().constData(), nullptr, 8));
                break;
            }
        }
    }
    return 0666 & ~mask;
}

// The private file a download is written to, in the target's folder, and
// its move into place. It is a registered temporary file from its creation
// until it takes the target's name or is removed: a process that ends
// mid-transfer leaves it for the next start's clean-up, which removes the
// name only while it holds this very file. A process that ends between the
// rename and the unregister leaves an entry whose name holds nothing, which
// the clean-up drops: the finished file is never removed.
class CDownloadTarget {
public:
    ~CDownloadTarget() { Discard(); }

    // False with the system's text when the file cannot be made.
    // bReplaceLink: a link at the target is itself replaced by the file.
    bool Create(const QString& target, bool bReplaceLink, QString& strError)
    {
        m_targetName = target;
        m_target = PathToNative(target);
        m_bReplaceLink = bReplaceLink;
        // Else a link is followed, so it stays a link to the new file.
        if (char* real = bReplaceLink ? nullptr : ::realpath(m_target.constData(), nullptr)) {
            m_target = real;
            std::free(real);
        }
        const qsizetype slash = m_target.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray(".") : m_target.left(std::max<qsizetype>(slash, 1));
        QByteArray pattern = folder + "/.CVdl.XXXXXX";
        m_fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!m_fd.valid()) {
            strError = SystemText();
            return false;
        }
        m_temp = pattern;
        // Listed under a path that names the file to any process: a batch
        // job reaches its folder as "/proc/self/fd/N", which is another
        // folder, or none, to the next start. A list that cannot be written
        // leaves the file unlisted; the download goes on.
        if (char* real = ::realpath(folder.constData(), nullptr)) {
            QByteArray listed = real;
            std::free(real);
            if (!listed.endsWith('/'))
                listed += '/';
            m_listed = PathFromNative(listed + pattern.mid(pattern.lastIndexOf('/') + 1));
            RegisterTempFile(m_listed, m_fd.get());
        }
        return true;
    }

    int Fd() const { return m_fd.get(); }
    QString TempPath() const { return PathFromNative(m_temp); }

    // Flushes the file to disk and renames it over the target, which keeps
    // its permission bits; a registered temporary file keeps its hold.
    bool Commit(QString& strError)
    {
        struct stat tempSt;
        struct stat nameSt;
        // Another writer (the SFTP client) fills the file by name: make sure
        // the name still leads to this file.
        if (::fstat(m_fd.get(), &tempSt) != 0 || ::lstat(m_temp.constData(), &nameSt) != 0
            || tempSt.st_dev != nameSt.st_dev || tempSt.st_ino != nameSt.st_ino) {
            strError = SystemText();
            return false;
        }
        // A link that is replaced gives no mode: its file is not the one
        // replaced.
        struct stat targetSt;
        const int nTarget = m_bReplaceLink ? ::lstat(m_target.constData(), &targetSt)
                                           : ::stat(m_target.constData(), &targetSt);
        const mode_t mode = nTarget == 0 && !S_ISLNK(targetSt.st_mode) ? (targetSt.st_mode & 07777)
                                                                        : DefaultFileMode();
        const bool bHeld = IsTempFileHeld(m_targetName);
        // Shared like a hold, so no cleaner takes the new file before the
        // hold is renewed.
        if (::fchmod(m_fd.get(), mode) != 0 || ::fsync(m_fd.get()) != 0
            || (bHeld && ::flock(m_fd.get(), LOCK_SH | LOCK_NB) != 0)
            || ::rename(m_temp.constData(), m_target.constData()) != 0) {
            strError = SystemText();
            return false;
        }
        m_temp.clear();
        if (bHeld)
            HoldTempFile(m_targetName);
        Unlist();
        if (!m_fd.close()) {
            strError = SystemText();
            return false;
        }
        return true;
    }

    void Discard()
    {
        m_fd.reset();
        // A name that could not be removed stays listed for a later start.
        if (!m_temp.isEmpty() && (::unlink(m_temp.constData()) == 0 || errno == ENOENT))
            Unlist();
        m_temp.clear();
    }

private:
    void Unlist()
    {
        if (!m_listed.isEmpty())
            UnregisterTempFile(m_listed);
        m_listed.clear();
    }

    QByteArray m_target;
    // As the caller named it: the name the hold was registered under.
    QString m_targetName;
    bool m_bReplaceLink = false;
    QByteArray m_temp;
    // The private file's path in TEMP.DATA (empty when not listed).
    QString m_listed;
    ScopedFd m_fd;
};

// The remote file of an FTP transfer, registered with the pool while open.
class CPooledFtpFile {
public:
    explicit CPooledFtpFile(CInternetFile* pFile) : m_pFile(g_poolRemote.AddObject(pFile)) {}
    ~CPooledFtpFile()
    {
        if (m_pFile) {
            m_pFile->Close();
            g_poolRemote.DeleteObject(m_pFile);
        }
    }
    CPooledFtpFile(const CPooledFtpFile&) = delete;
    CPooledFtpFile& operator=(const CPooledFtpFile&) = delete;

    CInternetFile* operator->() const { return m_pFile; }
    explicit operator bool() const { return m_pFile != nullptr; }

private:
    CInternetFile* m_pFile;
};

// Attaches the global progress callback for the time of an SFTP call.
class CSftpProgressScope {
public:
    explicit CSftpProgressScope(CkSFtp* pSession) : m_pSession(pSession)
    {
        m_pSession->SetEventCallbackObject(&g_sftpProgress);
    }
    ~CSftpProgressScope() { m_pSession->SetEventCallbackObject(nullptr); }
    CSftpProgressScope(const CSftpProgressScope&) = delete;
    CSftpProgressScope& operator=(const CSftpProgressScope&) = delete;

private:
    CkSFtp* m_pSession;
};

// The SFTP members report 0 before the client starts.
void StartSftpProgress(int64_t nTotal)
{
    if (CWaitingProgress* pWaiting = g_pWaitingProgress.load()) {
        pWaiting->SetTotal(nTotal);
        if (g_bWaitingProgressReady.load())
            pWaiting->SetProgress(0);
    } else {
        ReportTransferPercent(0);
    }
}

QString SftpFailure(CkSFtp* pSession)
{
    return IsCancelRequested() ? Tr("Cancelled!") : pSession->LastErrorText();
}

} // namespace

namespace {

// pOpened: set once the server took the transfer (and so may have changed
// the file).
int FtpUpload(CFtpConnection* pConnection, const QString& strLocalPath, const QString& strRemotePath,
              QString& strError, bool* pOpened)
{
    if (!pConnection)
        return 0;
    if (!CheckPaths(strLocalPath, strRemotePath, strError))
        return 0;
    ScopedFd local;
    int64_t nSize = 0;
    if (!OpenLocalSource(strLocalPath, local, nSize)) {
        strError = Tr("Fail to read local file!");
        return 0;
    }
    SetWaitingTotal(nSize);

    CPooledFtpFile remote(pConnection->OpenFile(strRemotePath, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 1));
    if (!remote) {
        strError = FtpReason(pConnection->GetErrorText());
        return 0;
    }
    if (pOpened)
        *pOpened = true;
    std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(nSize, REMOTE_TRANSFER_CHUNK)));
    int64_t nSent = 0;
    while (nSent < nSize) {
        const auto nPiece = static_cast<size_t>(std::min<int64_t>(REMOTE_TRANSFER_CHUNK, nSize - nSent));
        const ssize_t nRead = ReadAt(local.get(), buf.data(), nPiece, static_cast<off_t>(nSent));
        if (nRead < 0 || static_cast<size_t>(nRead) != nPiece) {
            // A file cut short meanwhile is a failure, never a shorter upload.
            strError = nRead < 0 ? SystemText() : Tr("Fail to read local file!");
            return 0;
        }
        if (!remote->Write(buf.data(), nPiece)) {
            strError = FtpReason(remote->GetErrorText());
            return 0;
        }
        nSent += static_cast<int64_t>(nPiece);
        ReportDone(nSent, nSize);
        if (IsCancelRequested()) {
            strError = Tr("Cancelled!");
            return 0;
        }
    }
    // Only the server's final reply says the file arrived.
    if (!remote->Close()) {
        strError = FtpReason(remote->GetErrorText());
        return 0;
    }
    return 1;
}

} // namespace

int FtpUploadFile(CFtpConnection* pConnection, const QString& strLocalPath, const QString& strRemotePath,
                  QString& strError)
{
    return FtpUpload(pConnection, strLocalPath, strRemotePath, strError, nullptr);
}

int FtpDownloadFile(CFtpConnection* pConnection, const QString& strRemotePath, const QString& strLocalPath,
                    int bSkipExisting, QString& strError, int bReplaceLink)
{
    if (!pConnection)
        return 0;
    if (bSkipExisting && LocalPathExists(strLocalPath))
        return 0;
    if (!CheckPaths(strLocalPath, strRemotePath, strError))
        return 0;
    int64_t nSize = 0;
    if (!GetFtpFileSize(pConnection, strRemotePath, nSize))
        nSize = 0;
    if (nSize > FTP_LARGE_FILE_SIZE) {
        int64_t nListed = 0;
        if (GetFtpFileSizeByList(pConnection, strRemotePath, nListed))
            nSize = std::max(nSize, nListed);
    }
    SetWaitingTotal(nSize);

    CPooledFtpFile remote(pConnection->OpenFile(strRemotePath, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 1));
    if (!remote) {
        strError = FtpReason(pConnection->GetErrorText());
        return 0;
    }
    CDownloadTarget target;
    if (!target.Create(strLocalPath, bReplaceLink != 0, strError))
        return 0;
    std::vector<char> buf(REMOTE_TRANSFER_CHUNK);
    int64_t nReceived = 0;
    // Only the end of the transfer ends the loop: a read returns 0 then.
    for (;;) {
        const int64_t nRead = remote->Read(buf.data(), buf.size());
        if (nRead < 0) {
            strError = FtpReason(remote->GetErrorText());
            return 0;
        }
        if (nRead == 0)
            break;
        if (!WriteAll(target.Fd(), buf.data(), static_cast<size_t>(nRead))) {
            strError = SystemText();
            return 0;
        }
        nReceived += nRead;
        ReportDone(nReceived, nSize);
        if (IsCancelRequested()) {
            strError = Tr("Cancelled!");
            return 0;
        }
    }
    if (nReceived < nSize) {
        strError = Tr("Fail to download FTP file!");
        return 0;
    }
    return target.Commit(strError) ? 1 : 0;
}

namespace {

int SftpUpload(CkSFtp* pSession, const QString& strLocalPath, const QString& strRemotePath, int nMode,
               QString& strError, bool* pOpened = nullptr, bool bExclusive = false)
{
    if (!pSession)
        return 0;
    if (!CheckPaths(strLocalPath, strRemotePath, strError))
        return 0;
    int64_t nSize = 0;
    {
        ScopedFd local;
        if (!OpenLocalSource(strLocalPath, local, nSize)) {
            strError = Tr("Fail to read local file!");
            return 0;
        }
    }
    CSftpProgressScope progress(pSession);
    CkSFtp::CancelScope cancel(*pSession);
    StartSftpProgress(nSize);
    const bool bDone = pSession->UploadFileByName(RemotePathBytes(strRemotePath), strLocalPath, nMode, bExclusive);
    if (pOpened)
        *pOpened = pSession->LastUploadOpened();
    if (bDone)
        return 1;
    strError = SftpFailure(pSession);
    return 0;
}

} // namespace

int SftpUploadFile(CkSFtp* pSession, const QString& strLocalPath, const QString& strRemotePath, QString& strError)
{
    return SftpUpload(pSession, strLocalPath, strRemotePath, -1, strError);
}

int SftpUploadNewFile(CkSFtp* pSession, const QString& strLocalPath, const QString& strRemotePath,
                      QString& strError, bool& bTaken, bool* pMade)
{
    bTaken = false;
    bool bOpened = false;
    const int nDone = SftpUpload(pSession, strLocalPath, strRemotePath, -1, strError, &bOpened, true);
    if (pMade)
        *pMade = bOpened;
    if (nDone)
        return 1;
    // Servers of the protocol's version 3 refuse an existing name with a
    // plain failure: the name is looked up to tell.
    CkSFtp::Attributes attributes;
    bTaken = pSession && !bOpened && pSession->IsConnected()
             && pSession->GetAttributes(RemotePathBytes(strRemotePath), false, attributes);
    return 0;
}

int FtpCreateEmptyFile(CFtpConnection* pConnection, const QString& strRemotePath, QString& strError)
{
    if (!pConnection)
        return 0;
    if (PathTooLong(strRemotePath)) {
        strError = Tr("The path is too long!");
        return 0;
    }
    // Appending nothing makes a missing file and leaves an existing one's
    // bytes alone.
    CPooledFtpFile remote(pConnection->AppendFile(strRemotePath));
    if (!remote) {
        strError = FtpReason(pConnection->GetErrorText());
        return 0;
    }
    if (!remote->Close()) {
        strError = FtpReason(remote->GetErrorText());
        return 0;
    }
    return 1;
}

int SftpDownloadFile(CkSFtp* pSession, const QString& strRemotePath, const QString& strLocalPath,
                     int bSkipExisting, QString& strError, int bReplaceLink)
{
    if (!pSession)
        return 0;
    if (bSkipExisting && LocalPathExists(strLocalPath))
        return 0;
    if (!CheckPaths(strLocalPath, strRemotePath, strError))
        return 0;
    const QByteArray remote = RemotePathBytes(strRemotePath);
    CSftpProgressScope progress(pSession);
    CkSFtp::CancelScope cancel(*pSession);
    StartSftpProgress(std::max<int64_t>(pSession->GetFileSize64(remote, false), 0));
    CDownloadTarget target;
    if (!target.Create(strLocalPath, bReplaceLink != 0, strError))
        return 0;
    if (!pSession->DownloadFileByName(remote, target.TempPath())) {
        strError = SftpFailure(pSession);
        return 0;
    }
    return target.Commit(strError) ? 1 : 0;
}

namespace {

QString RandomHex()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

// A free-looking name beside the target; the random part makes a clash
// with an existing file unlikely, and the upload would replace only that
// hidden file.
QString SaveTempPath(const QString& strRemotePath)
{
    const qsizetype slash = strRemotePath.lastIndexOf(u'/');
    return strRemotePath.left(slash + 1) + QString::fromLatin1(REMOTE_SAVE_PREFIX) + RandomHex();
}

QString MayBeIncomplete(const QString& strError)
{
    return strError + QStringLiteral("\r\n") + Tr("The server's file may be incomplete.");
}

QString OldFileText(const QString& strOld)
{
    return CvFormat(Tr("The server's old file is at \"%s\"."), {strOld});
}

// A rename whose answer never came may have been carried out.
QString UnansweredRename(const QString& strFrom, const QString& strTo, const QString& strReason)
{
    QString text =
        CvFormat(Tr("The server did not answer whether it renamed \"%s\" to \"%s\"; it may have done so."),
                 {strFrom, strTo});
    if (!strReason.isEmpty())
        text += QStringLiteral("\r\n") + strReason;
    return text;
}

// An old file a save moved aside, and the hidden file (a rename's source)
// that was to take its name: while that one is still there, the name never
// got the new content. A stale one was left behind by a save that put the
// new file in place: it is only ever removed, never put back.
struct OldFile {
    QString site;
    QString old;
    QString target;
    bool bStale = false;
    QString temp;  // empty in records of earlier versions
    // A save's hidden file (old) that may be left on the server: removed
    // by the next connection unless the process that writes it still runs.
    bool bPartial = false;
    QString owner;  // "pid:start time" of that process
};

// The records are read and written by the batch thread and the waiting
// workers while the window runs: one lock in the process, and a lock file
// against another instance.
std::mutex g_oldFilesMutex;

class COldFilesLock {
public:
    COldFilesLock() : m_lock(g_oldFilesMutex)
    {
        if (RemoteOldFilesPath().isEmpty())
            return;
        m_fd.reset(::open(QFile::encodeName(RemoteOldFilesPath() + QStringLiteral(".lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (m_fd.valid())
            while (::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
    }

private:
    std::lock_guard<std::mutex> m_lock;
    ScopedFd m_fd;
};

QList<OldFile> ReadOldFilesLocked()
{
    QList<OldFile> files;
    QFile file(RemoteOldFilesPath());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return files;
    const QJsonArray all = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue& v : all) {
        const QJsonObject o = v.toObject();
        files.append({o.value(QStringLiteral("site")).toString(), o.value(QStringLiteral("old")).toString(),
                      o.value(QStringLiteral("target")).toString(), o.value(QStringLiteral("stale")).toBool(),
                      o.value(QStringLiteral("temp")).toString(), o.value(QStringLiteral("partial")).toBool(),
                      o.value(QStringLiteral("owner")).toString()});
    }
    return files;
}

// Whole, through a temporary file flushed and renamed over the old one: a
// crash leaves the old list or the new one, never a part.
bool WriteOldFilesLocked(const QList<OldFile>& files)
{
    QJsonArray all;
    for (const OldFile& f : files) {
        QJsonObject o{{QStringLiteral("site"), f.site}, {QStringLiteral("old"), f.old},
                      {QStringLiteral("target"), f.target}};
        if (f.bStale)
            o.insert(QStringLiteral("stale"), true);
        if (!f.temp.isEmpty())
            o.insert(QStringLiteral("temp"), f.temp);
        if (f.bPartial) {
            o.insert(QStringLiteral("partial"), true);
            o.insert(QStringLiteral("owner"), f.owner);
        }
        all.append(o);
    }
    const QString path = RemoteOldFilesPath();
    if (path.isEmpty())
        return false;
    if (all.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    // It names servers and accounts: readable by the user alone.
    return ReplaceFileAtomically(path, QJsonDocument(all).toJson(), 0600);
}

QList<OldFile> ReadOldFiles()
{
    COldFilesLock lock;
    return ReadOldFilesLocked();
}

bool ChangeOldFiles(const std::function<void(QList<OldFile>&)>& change)
{
    COldFilesLock lock;
    QList<OldFile> files = ReadOldFilesLocked();
    change(files);
    return WriteOldFilesLocked(files);
}

bool RecordOldFile(const QString& site, const QString& old, const QString& target, const QString& temp)
{
    return ChangeOldFiles([&](QList<OldFile>& files) { files.append({site, old, target, false, temp, false, {}}); });
}

void ForgetOldFile(const QString& site, const QString& old)
{
    ChangeOldFiles([&](QList<OldFile>& files) {
        files.removeIf([&](const OldFile& f) { return f.site == site && f.old == old; });
    });
}

void MarkOldFileStale(const QString& site, const QString& old)
{
    ChangeOldFiles([&](QList<OldFile>& files) {
        for (OldFile& f : files) {
            if (f.site == site && f.old == old) {
                f.bStale = true;
                f.temp.clear();
            }
        }
    });
}

// "pid:start time" of a process (the start time in clock ticks since boot,
// /proc/PID/stat's 22nd field), so a pid used again never passes for the
// owner; empty when the process does not run.
QString ProcessStamp(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll();
    // The command name may hold blanks and parentheses: fields follow the last ")".
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return {};
    return QStringLiteral("%1:%2").arg(pid).arg(QString::fromLatin1(fields.at(19)));
}

const QString& OwnStamp()
{
    static const NoDestructor<QString> stamp(ProcessStamp(::getpid()));
    return *stamp;
}

// Hidden files this process is writing now; a restore leaves them alone.
std::mutex g_livePartialsMutex;
NoDestructor<QList<QPair<QString, QString>>> g_livePartialsStorage;
QList<QPair<QString, QString>>& g_livePartials = *g_livePartialsStorage;

bool IsLivePartial(const OldFile& f)
{
    if (f.owner != OwnStamp()) {
        const qsizetype colon = f.owner.indexOf(u':');
        bool bOk = false;
        const pid_t pid = static_cast<pid_t>(f.owner.left(colon).toLong(&bOk));
        return colon > 0 && bOk && pid > 0 && ProcessStamp(pid) == f.owner;
    }
    std::lock_guard<std::mutex> lock(g_livePartialsMutex);
    return g_livePartials.contains(qMakePair(f.site, f.old));
}

// The record of a save's hidden file from before its upload until the save
// knows it is gone: a save stopped or cut on a server that no longer
// answers leaves it for the next connection to remove.
class CPartialFileRecord {
public:
    void Begin(const QString& site, const QString& temp, const QString& target)
    {
        m_site = site;
        m_temp = temp;
        {
            std::lock_guard<std::mutex> lock(g_livePartialsMutex);
            g_livePartials.append(qMakePair(site, temp));
        }
        ChangeOldFiles([&](QList<OldFile>& files) {
            files.append({site, temp, target, false, {}, true, OwnStamp()});
        });
    }
    // The hidden file is gone (renamed onto the name, or removed).
    void Forget()
    {
        if (!m_temp.isEmpty())
            ForgetOldFile(m_site, m_temp);
        End();
    }
    bool IsActive() const { return !m_temp.isEmpty(); }
    ~CPartialFileRecord() { End(); }

private:
    void End()
    {
        if (m_temp.isEmpty())
            return;
        std::lock_guard<std::mutex> lock(g_livePartialsMutex);
        g_livePartials.removeOne(qMakePair(m_site, m_temp));
        m_temp.clear();
    }
    QString m_site;
    QString m_temp;
};

std::mutex g_oldFileReportMutex;
NoDestructor<std::function<void(const QString&)>> g_oldFileReportStorage;
std::function<void(const QString&)>& g_oldFileReport = *g_oldFileReportStorage;

// An old file left where it is: the user learns where it is.
void ReportOldFile(const OldFile& f)
{
    const QString line = CvFormat(Tr("%s: \"%s\" was changed or deleted after a save that moved its old file "
                                     "aside; the old file was left at \"%s\"."),
                                  {f.site, f.target, f.old});
    std::function<void(const QString&)> report;
    {
        std::lock_guard<std::mutex> lock(g_oldFileReportMutex);
        report = g_oldFileReport;
    }
    if (report)
        report(line);
    else
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

// What a save knows of its target before it starts.
struct SaveTarget {
    QString path;          // what gets the content: a link's target, followed
    bool bExists = false;
    bool bKnown = false;   // the server answered whether it exists
    bool bFile = false;    // a regular file: only such a one is moved aside
    RemoteKind kind = RemoteKind::File;  // of an existing target; anything but a file is refused
    int nMode = -1;        // permission bits; -1 when unknown
    int64_t uid = -1;      // owner and group; -1 when unknown (FTP)
    int64_t gid = -1;
};

// The outcome of one request: done, refused by the server's answer, or
// unknown (no answer came: the connection was cut, timed out or stopped),
// which counts as possibly done.
enum class Step { Done, Refused, Unknown };

// Whether a path exists, as the server answered; Unknown when it did not.
enum class Presence { Present, Absent, Unknown };

// What a save needs of its protocol.
struct SaveLink {
    QString site;
    std::function<void(const QString&, SaveTarget&)> inspect;
    // Local file to this remote path, created with the mode (-1: the
    // server's default); 1, 0 on failure, -1 when the mode cannot be given.
    // The flag is set once the server opened the file for the data.
    std::function<int(const QString&, int, QString&, bool&)> upload;
    std::function<Step(const QString&, const QString&, QString&)> replace;  // in one step
    std::function<Step(const QString&, const QString&, QString&)> rename;   // onto a free name
    std::function<Step(const QString&)> remove;
    // Gives the uploaded file the target's owner and group where the
    // server lets it; null where the protocol cannot.
    std::function<void(const QString&, const SaveTarget&)> keepOwner;
    // Whether the path exists, and whether it is a folder (a link's own
    // entry).
    std::function<Presence(const QString&, bool&)> stat;
    Presence exists(const QString& path) const
    {
        bool bDirectory = false;
        return stat(path, bDirectory);
    }
    std::function<bool()> alive;
    // A cancelled FTP transfer was dropped, and a stopped server would hold
    // a new login for its time-outs; SFTP stops between answered pieces.
    bool bAnswersAfterCancel = false;
};

QString JoinLink(const QString& linkPath, const QString& text)
{
    if (text.startsWith(u'/'))
        return text;
    return linkPath.left(linkPath.lastIndexOf(u'/') + 1) + text;
}

// Records from earlier versions name an FTP site without its user: they
// belong to whichever account of that host and port connects first. A
// user name may hold "@" itself ("user@domain"): the last one ends it.
bool SameSite(const QString& recorded, const QString& site)
{
    if (recorded == site)
        return true;
    const qsizetype at = site.lastIndexOf(u'@');
    return at > 0 && recorded.startsWith(QStringLiteral("ftp://")) && !recorded.contains(u'@')
        && site.startsWith(QStringLiteral("ftp://")) && recorded.mid(6) == site.mid(at + 1);
}

// The old files of this site. One goes back to its name only while that
// name is empty because of the move aside: the hidden file that was to
// take the name is still there. Once the new content took the name, the
// old file is removed like a stale one. A name deleted or changed since
// (or a record that does not say) is left alone and the old file reported.
// A record goes once this is settled; a question the server did not
// answer keeps it.
void RestoreOldFiles(const SaveLink& link)
{
    const QList<OldFile> files = ReadOldFiles();
    for (const OldFile& f : files) {
        if (!SameSite(f.site, link.site) || f.bPartial)
            continue;
        QString error;
        if (f.bStale) {
            if (link.remove(f.old) == Step::Done || link.exists(f.old) == Presence::Absent)
                ForgetOldFile(f.site, f.old);
            continue;
        }
        const Presence target = link.exists(f.target);
        if (target == Presence::Unknown)
            continue;
        const Presence old = link.exists(f.old);
        if (old == Presence::Unknown)
            continue;
        if (old == Presence::Absent) {
            ForgetOldFile(f.site, f.old);
            continue;
        }
        const Presence temp = f.temp.isEmpty() ? Presence::Absent : link.exists(f.temp);
        if (temp == Presence::Unknown)
            continue;
        if (target == Presence::Absent && temp == Presence::Present) {
            if (link.rename(f.old, f.target, error) == Step::Done)
                ForgetOldFile(f.site, f.old);
            continue;
        }
        if (target == Presence::Present && temp == Presence::Absent && !f.temp.isEmpty()) {
            // The new content is under the name: the save went through.
            if (link.remove(f.old) == Step::Done)
                ForgetOldFile(f.site, f.old);
            else
                MarkOldFileStale(f.site, f.old);
            continue;
        }
        ReportOldFile(f);
        ForgetOldFile(f.site, f.old);
    }
    // Hidden files of saves that ended without removing them, after the old
    // files: one that a record above still needs to tell whether the name
    // got the new content stays until that record is settled.
    const QList<OldFile> left = ReadOldFiles();
    for (const OldFile& f : left) {
        if (!f.bPartial || !SameSite(f.site, link.site) || IsLivePartial(f))
            continue;
        if (std::any_of(left.begin(), left.end(), [&](const OldFile& o) {
                return !o.bPartial && o.temp == f.old && SameSite(o.site, link.site);
            }))
            continue;
        if (link.remove(f.old) == Step::Done || link.exists(f.old) == Presence::Absent)
            ForgetOldFile(f.site, f.old);
    }
}

// The server renames onto free names only: the old file goes aside under a
// name that says what it is, recorded first (with the file that is to take
// the name), so a save cut between the two renames is put right at the next
// connection. 1 done (a note in strError when the old file could not be
// removed), 0 failed (text in strError; bMaybeDone when the new file may
// have taken the name), -1 when the old file was not moved (nothing
// changed). bOwnTemp: temp is the save's hidden file, removed when the old
// file is back (a rename's source stays where it is).
int ReplaceMovingAside(const SaveLink& link, const QString& temp, const QString& target, QString& strError,
                       bool& bMaybeDone, bool bOwnTemp = true)
{
    const QString old = target + QStringLiteral(".old-") + RandomHex();
    if (PathTooLong(old) || link.exists(old) != Presence::Absent)
        return -1;
    if (!RecordOldFile(link.site, old, target, temp))
        return -1;
    QString error;
    const Step aside = link.rename(target, old, error);
    if (aside == Step::Refused) {
        ForgetOldFile(link.site, old);
        return -1;
    }
    if (aside == Step::Unknown) {
        // Maybe moved: the record stays for the next connection to check.
        strError = UnansweredRename(target, old, error) + QStringLiteral("\r\n")
                   + CvFormat(Tr("The server's old file may be at \"%s\"."), {old});
        return 0;
    }
    const Step placed = link.rename(temp, target, error);
    if (placed == Step::Done) {
        if (link.remove(old) == Step::Done) {
            ForgetOldFile(link.site, old);
            strError.clear();
        } else {
            MarkOldFileStale(link.site, old);
            strError = OldFileText(old);
        }
        return 1;
    }
    if (placed == Step::Unknown) {
        bMaybeDone = true;
        strError = UnansweredRename(temp, target, error) + QStringLiteral("\r\n") + OldFileText(old);
        return 0;
    }
    strError = error;
    QString back;
    if (link.rename(old, target, back) == Step::Done) {
        ForgetOldFile(link.site, old);
        if (bOwnTemp)
            link.remove(temp);
        strError += QStringLiteral("\r\n") + Tr("The server's file was not changed.");
        return 0;
    }
    strError += QStringLiteral("\r\n") + OldFileText(old);
    return 0;
}

int SaveFileSteps(const SaveLink& link, const QString& strRemotePath, const RemoteSaveQuestions& questions,
                  RemoteSaveOutcome& outcome, QString& strError, CPartialFileRecord& partial, QString& temp,
                  bool& bTempGone)
{
    outcome = RemoteSaveOutcome::Failed;
    RestoreOldFiles(link);
    SaveTarget target;
    target.path = strRemotePath;
    link.inspect(strRemotePath, target);
    const QString path = target.path;
    if (PathTooLong(path)) {
        strError = Tr("The path is too long!");
        return 0;
    }
    // Only a file takes the content: a folder (or anything else) under the
    // name is neither asked about as a file nor written over.
    if (target.bExists && target.kind != RemoteKind::File) {
        strError = NotARemoteFileText(path, target.kind);
        outcome = RemoteSaveOutcome::NotAFile;
        return 0;
    }
    // Whatever the server holds under the name now, not what a listing
    // said earlier, is replaced only after a Yes.
    if (target.bExists && questions.replace
        && !questions.replace(
            CvFormat(Tr("FTP file \"%s\" already exists. Do you want to overwrite it?"), {strRemotePath}))) {
        strError.clear();
        outcome = RemoteSaveOutcome::Declined;
        return 0;
    }
    // A target the server said nothing of may exist: it is replaced as an
    // existing one, never written in place.
    const bool bMayExist = target.bExists || !target.bKnown;
    const auto saved = [&](QString note) {
        // The new file has the server's default mode where the old one's
        // could not be learned (no listing, no MLST).
        if (bMayExist && target.nMode < 0) {
            const QString modeNote = Tr("The permissions of the server's file could not be read; the saved file "
                                        "has the server's default permissions.");
            note = note.isEmpty() ? modeNote : note + QStringLiteral("\r\n") + modeNote;
        }
        strError = note;
        outcome = RemoteSaveOutcome::Saved;
        return 1;
    };
    temp = SaveTempPath(path);
    const QString notChanged = QStringLiteral("\r\n") + Tr("The server's file was not changed.");
    bool bInPlace = PathTooLong(temp);
    // Without room for the hidden name the file is written in place.
    if (!bInPlace) {
        bool bOpened = false;
        partial.Begin(link.site, temp, path);
        const int nUploaded = link.upload(temp, target.nMode, strError, bOpened);
        if (nUploaded == 0) {
            const bool bAnswers = (link.bAnswersAfterCancel || !IsCancelRequested()) && link.alive();
            if (bAnswers)
                bTempGone = link.remove(temp) == Step::Done;
            // The server refused the new file beside the target (a folder
            // the user may not write): the file itself may still take the
            // text, when the user accepts the risk of a cut write.
            const bool bAsk = !bOpened && bAnswers && !IsCancelRequested() && target.bExists && target.bFile
                              && questions.writeInPlace;
            if (bAsk
                && questions.writeInPlace(CvFormat(Tr("The server refused to make a new file beside \"%s\":"),
                                                   {strRemotePath})
                                          + QStringLiteral("\r\n") + strError + QStringLiteral("\r\n\r\n")
                                          + Tr("Do you want to write the file in place? A save cut off "
                                               "midway then leaves the server's file incomplete."))) {
                bInPlace = true;
            } else {
                // A No is the user's choice, not a failure to try again.
                if (bAsk)
                    outcome = RemoteSaveOutcome::InPlaceDeclined;
                // Only the hidden file was written.
                if (target.bExists && !IsCancelRequested())
                    strError += notChanged;
                return 0;
            }
        } else if (nUploaded > 0) {
            if (link.keepOwner) {
                link.keepOwner(temp, target);
                // Nothing but the hidden file was touched.
                if (!link.alive()) {
                    strError = Tr("The connection to the server was lost.");
                    if (target.bExists)
                        strError += notChanged;
                    return 0;
                }
            }
            QString strReplace;
            const Step replaced = link.replace(temp, path, strReplace);
            if (replaced == Step::Done) {
                bTempGone = true;
                return saved({});
            }
            if (replaced == Step::Unknown) {
                outcome = RemoteSaveOutcome::MaybeSaved;
                strError = UnansweredRename(temp, path, strReplace);
                return 0;
            }
            if (bMayExist && (target.bFile || !target.bKnown)) {
                bool bMaybeDone = false;
                const int nMoved = ReplaceMovingAside(link, temp, path, strError, bMaybeDone);
                if (nMoved > 0) {
                    bTempGone = true;
                    return saved(strError);
                }
                if (bMaybeDone)
                    outcome = RemoteSaveOutcome::MaybeSaved;
                if (nMoved == 0)
                    return 0;
            }
            if (!target.bKnown) {
                // Never written in place over a file that may be there.
                bTempGone = link.remove(temp) == Step::Done;
                strError = strReplace;
                return 0;
            }
        }
        // The mode cannot be kept, or the server renames nothing.
        if (!bInPlace) {
            bTempGone = link.remove(temp) == Step::Done;
            bInPlace = true;
        }
    }
    // Written in place, which keeps the file's mode.
    bool bOpened = false;
    if (link.upload(path, -1, strError, bOpened) > 0) {
        strError.clear();
        outcome = RemoteSaveOutcome::Saved;
        return 1;
    }
    // An open whose answer never came may have emptied the file.
    if (bOpened || !link.alive())
        strError = MayBeIncomplete(strError);
    else if (target.bExists)
        strError += notChanged;
    return 0;
}

// A save's hidden file that may still be on the server is removed while
// the server answers; else its record stays for the next connection and
// the text names it. One that a moved-aside old file's record still needs
// stays with it.
void SettlePartialFile(const SaveLink& link, CPartialFileRecord& partial, const QString& temp, bool bTempGone,
                       QString& strError)
{
    if (bTempGone) {
        partial.Forget();
        return;
    }
    const bool bAnswers = (link.bAnswersAfterCancel || !IsCancelRequested()) && link.alive();
    const QList<OldFile> files = ReadOldFiles();
    const bool bNeeded = std::any_of(files.begin(), files.end(), [&](const OldFile& f) {
        return !f.bPartial && f.temp == temp && f.site == link.site;
    });
    if (bAnswers && !bNeeded) {
        Presence presence = link.exists(temp);
        if (presence == Presence::Present && link.remove(temp) == Step::Done)
            presence = Presence::Absent;
        if (presence == Presence::Absent) {
            partial.Forget();
            return;
        }
    }
    const QString note = CvFormat(Tr("The server may still hold the unfinished copy \"%s\"; it is removed at the "
                                     "next connection, listing or save."),
                                  {temp});
    strError = strError.isEmpty() ? note : strError + QStringLiteral("\r\n") + note;
}

int SaveFile(const SaveLink& link, const QString& strRemotePath, const RemoteSaveQuestions& questions,
             RemoteSaveOutcome& outcome, QString& strError)
{
    CPartialFileRecord partial;
    QString temp;
    bool bTempGone = false;
    const int nSaved = SaveFileSteps(link, strRemotePath, questions, outcome, strError, partial, temp, bTempGone);
    if (partial.IsActive())
        SettlePartialFile(link, partial, temp, bTempGone, strError);
    return nSaved;
}

// The folder's listing, else the path's own facts (MLST) where the folder
// cannot be listed.
Presence FtpPresence(CFtpConnection* pConnection, const QString& path, FtpListEntry& entry)
{
    const int nFound = LookUpFtpPath(pConnection, path, entry);
    return nFound > 0 ? Presence::Present : nFound == 0 ? Presence::Absent : Presence::Unknown;
}

// An existing target of that kind.
void SetFound(SaveTarget& target, const QString& path, RemoteKind kind)
{
    target.path = path;
    target.bExists = true;
    target.bKnown = true;
    target.kind = kind;
    target.bFile = kind == RemoteKind::File;
}

void InspectFtp(CFtpConnection* pConnection, const QString& strPath, SaveTarget& target)
{
    QString path = strPath;
    FtpListEntry entry;
    for (int hops = 0; hops < 16; ++hops) {
        const Presence presence = FtpPresence(pConnection, path, entry);
        if (presence != Presence::Present) {
            // A link to nothing gets the content where it points.
            target.path = path;
            target.bKnown = presence == Presence::Absent;
            return;
        }
        if (!entry.bLink) {
            SetFound(target, path, FtpRemoteKind(entry));
            target.nMode = entry.nMode;
            return;
        }
        // A link whose target the listing does not show is never written
        // through nor replaced.
        if (entry.strLinkTarget.isEmpty())
            break;
        path = JoinLink(path, entry.strLinkTarget);
    }
    SetFound(target, path, RemoteKind::Link);
}

void InspectSftp(CkSFtp* pSession, const QString& strPath, SaveTarget& target)
{
    QByteArray path = RemotePathBytes(strPath);
    CkSFtp::Attributes attributes;
    for (int hops = 0; hops < 16; ++hops) {
        if (!pSession->GetAttributes(path, false, attributes)) {
            target.path = PathFromNative(path);
            target.bKnown = pSession->LastFailedAsNoSuchFile();
            return;
        }
        if (attributes.type != "symLink") {
            SetFound(target, PathFromNative(path), SftpRemoteKind(attributes.type));
            // A type the server did not give is not known to be a file:
            // never moved aside.
            target.bFile = attributes.type == "file";
            target.nMode = attributes.permissions;
            target.uid = attributes.uid;
            target.gid = attributes.gid;
            return;
        }
        const QByteArray text = pSession->ReadLink(path);
        if (!text.isEmpty()) {
            path = RemotePathBytes(JoinLink(PathFromNative(path), PathFromNative(text)));
            continue;
        }
        // The server's own resolution, which follows every link.
        const QByteArray real = pSession->RealPath(path);
        if (real.isEmpty() || real == path)
            break;
        path = real;
    }
    // Not followed: a loop, or a link the server does not resolve.
    SetFound(target, PathFromNative(path), RemoteKind::Link);
}

QString FtpSite(CFtpConnection* pConnection)
{
    return QStringLiteral("ftp://%1@%2").arg(pConnection->GetUser(), pConnection->GetHostAndPort());
}

QString SftpSite(CkSFtp* pSession)
{
    return QStringLiteral("sftp://%1@%2:%3")
        .arg(QString::fromUtf8(pSession->AuthenticatedUser()), QString::fromUtf8(pSession->ConnectedHost()))
        .arg(pSession->ConnectedPort());
}

Step FtpStep(CFtpConnection* pConnection, bool bDone)
{
    if (bDone)
        return Step::Done;
    return pConnection->LastCommandAnswered() ? Step::Refused : Step::Unknown;
}

SaveLink FtpLink(CFtpConnection* pConnection, const QString& strLocalPath)
{
    SaveLink link;
    link.site = FtpSite(pConnection);
    link.inspect = [=](const QString& path, SaveTarget& target) { InspectFtp(pConnection, path, target); };
    link.upload = [=](const QString& remote, int nMode, QString& error, bool& bOpened) {
        if (nMode >= 0) {
            // Made empty and given the mode first: the content is never
            // readable by more users than the target's.
            {
                CPooledFtpFile empty(pConnection->OpenFile(remote, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 1));
                if (!empty) {
                    error = FtpReason(pConnection->GetErrorText());
                    return 0;
                }
                if (!empty->Close()) {
                    error = FtpReason(empty->GetErrorText());
                    return 0;
                }
            }
            // The owner keeps the right to write it until the data is in.
            const int nWriting = nMode | 0200;
            FtpListEntry made;
            if (!pConnection->SetPermissions(remote, nWriting)
                && (!GetFtpListEntry(pConnection, remote, made) || made.nMode != nWriting))
                return -1;
            const int nUploaded = FtpUpload(pConnection, strLocalPath, remote, error, &bOpened);
            if (nUploaded && nWriting != nMode && !pConnection->SetPermissions(remote, nMode))
                return -1;
            return nUploaded;
        }
        return FtpUpload(pConnection, strLocalPath, remote, error, &bOpened);
    };
    const auto rename = [=](const QString& from, const QString& to, QString& error) {
        const Step step = FtpStep(pConnection, pConnection->Rename(from, to) != 0);
        if (step != Step::Done)
            error = FtpReason(pConnection->GetErrorText());
        return step;
    };
    link.replace = rename;
    link.rename = rename;
    link.remove = [=](const QString& path) { return FtpStep(pConnection, pConnection->Remove(path) != 0); };
    link.stat = [=](const QString& path, bool& bDirectory) {
        FtpListEntry entry;
        const Presence presence = FtpPresence(pConnection, path, entry);
        bDirectory = entry.bDirectory;
        return presence;
    };
    link.alive = [=] {
        QString dir;
        return pConnection->GetCurrentDirectory(dir) != 0;
    };
    return link;
}

Step SftpStep(CkSFtp* pSession, bool bDone)
{
    if (bDone)
        return Step::Done;
    // A failure without the server's answer leaves the session closed.
    return pSession->IsConnected() ? Step::Refused : Step::Unknown;
}

SaveLink SftpLink(CkSFtp* pSession, const QString& strLocalPath)
{
    SaveLink link;
    link.site = SftpSite(pSession);
    link.inspect = [=](const QString& path, SaveTarget& target) { InspectSftp(pSession, path, target); };
    link.upload = [=](const QString& remote, int nMode, QString& error, bool& bOpened) {
        return SftpUpload(pSession, strLocalPath, remote, nMode, error, &bOpened);
    };
    link.replace = [=](const QString& from, const QString& to, QString& error) {
        const Step step = SftpStep(pSession, pSession->ReplaceFile(RemotePathBytes(from), RemotePathBytes(to)));
        if (step != Step::Done)
            error = pSession->LastErrorText();
        return step;
    };
    link.rename = [=](const QString& from, const QString& to, QString& error) {
        const Step step = SftpStep(pSession, pSession->RenameFileOrDir(RemotePathBytes(from), RemotePathBytes(to)));
        if (step != Step::Done)
            error = pSession->LastErrorText();
        return step;
    };
    link.remove = [=](const QString& path) { return SftpStep(pSession, pSession->RemoveFile(RemotePathBytes(path))); };
    // Where the server lets the user (its owner, or a group of the user's),
    // the new file gets the old one's owner and group; else it stays the
    // user's.
    link.keepOwner = [=](const QString& path, const SaveTarget& target) {
        if (target.uid >= 0 && target.gid >= 0)
            pSession->SetOwner(RemotePathBytes(path), target.uid, target.gid, target.nMode);
    };
    link.stat = [=](const QString& path, bool& bDirectory) {
        CkSFtp::Attributes attributes;
        bDirectory = false;
        if (pSession->GetAttributes(RemotePathBytes(path), false, attributes)) {
            bDirectory = attributes.type == "directory";
            return Presence::Present;
        }
        return pSession->LastFailedAsNoSuchFile() ? Presence::Absent : Presence::Unknown;
    };
    link.alive = [=] { return pSession->IsConnected(); };
    link.bAnswersAfterCancel = true;
    return link;
}

} // namespace

RemoteKind SftpRemoteKind(const QByteArray& type)
{
    if (type == "directory")
        return RemoteKind::Folder;
    if (type == "special")
        return RemoteKind::Other;
    // A link is followed by the save; a server that gives no type is
    // taken at its word that something is there.
    return RemoteKind::File;
}

RemoteKind FtpRemoteKind(const FtpListEntry& entry)
{
    if (entry.bDirectory)
        return RemoteKind::Folder;
    if (entry.bSpecial)
        return RemoteKind::Other;
    return RemoteKind::File;
}

QString NotARemoteFileText(const QString& strRemotePath, RemoteKind kind)
{
    switch (kind) {
    case RemoteKind::Folder:
        return CvFormat(Tr("\"%s\" on the server is a folder, not a file; it was left as it is."), {strRemotePath});
    case RemoteKind::Link:
        return CvFormat(Tr("\"%s\" on the server is a link that could not be followed; it was left as it is."),
                        {strRemotePath});
    case RemoteKind::Other:
    case RemoteKind::File:
        break;
    }
    return CvFormat(Tr("\"%s\" on the server is not a regular file (a device, a pipe or a socket); it was left "
                       "as it is."),
                    {strRemotePath});
}

QString RemoteOldFilesPath()
{
    return g_szDataDir.isEmpty() ? QString() : g_szDataDir + QStringLiteral("/REMOTE_OLD_FILES.json");
}

void ImportEarlierOldFileRecords()
{
    // Earlier versions kept the records in the settings store, as [site,
    // old file, target] triples; they move into the records' own file once.
    const QString key = QStringLiteral("REMOTE_OLD_FILES");
    const QString value = CGlobalComponent::GetConfigValue(key);
    if (value.isEmpty())
        return;
    const QJsonArray all = QJsonDocument::fromJson(value.toUtf8()).array();
    const bool bWritten = ChangeOldFiles([&](QList<OldFile>& files) {
        for (const QJsonValue& v : all) {
            const QJsonArray triple = v.toArray();
            if (triple.size() != 3)
                continue;
            const OldFile f{triple[0].toString(), triple[1].toString(), triple[2].toString(), false, {}, false, {}};
            if (std::none_of(files.begin(), files.end(),
                             [&](const OldFile& g) { return g.site == f.site && g.old == f.old; }))
                files.append(f);
        }
    });
    // Kept in the settings until the file holds them.
    if (bWritten)
        CGlobalComponent::SetConfigValue(key, QString());
}

int FtpSaveFile(CFtpConnection* pConnection, const QString& strLocalPath, const QString& strRemotePath,
                QString& strError, const RemoteSaveQuestions& questions, RemoteSaveOutcome* pOutcome)
{
    RemoteSaveOutcome outcome = RemoteSaveOutcome::Failed;
    int nSaved = 0;
    if (pConnection && CheckPaths(strLocalPath, strRemotePath, strError))
        nSaved = SaveFile(FtpLink(pConnection, strLocalPath), strRemotePath, questions, outcome, strError);
    if (pOutcome)
        *pOutcome = outcome;
    return nSaved;
}

int SftpSaveFile(CkSFtp* pSession, const QString& strLocalPath, const QString& strRemotePath, QString& strError,
                 const RemoteSaveQuestions& questions, RemoteSaveOutcome* pOutcome)
{
    RemoteSaveOutcome outcome = RemoteSaveOutcome::Failed;
    int nSaved = 0;
    if (pSession && CheckPaths(strLocalPath, strRemotePath, strError))
        nSaved = SaveFile(SftpLink(pSession, strLocalPath), strRemotePath, questions, outcome, strError);
    if (pOutcome)
        *pOutcome = outcome;
    return nSaved;
}

void SetRemoteOldFileReport(std::function<void(const QString&)> report)
{
    std::lock_guard<std::mutex> lock(g_oldFileReportMutex);
    g_oldFileReport = std::move(report);
}

namespace {

// The replace step of a save for a rename onto a taken name: in one step
// where the server can, else the file or link there moved aside with a
// record and put back when the new name cannot be taken. A folder there
// is never replaced, and nothing is moved aside for a source that is gone.
int RenameOver(const SaveLink& link, const QString& strFrom, const QString& strTo, QString& strError)
{
    if (!CheckPaths(strFrom, strTo, strError))
        return 0;
    RestoreOldFiles(link);
    bool bDirectory = false;
    // The caller's text (the plain rename's refusal) stands for a folder.
    // A refused replace changes nothing, so what was found there stands.
    const Presence target = link.stat(strTo, bDirectory);
    if (target != Presence::Absent && bDirectory)
        return 0;
    QString strRefused;
    const Step replaced = link.replace(strFrom, strTo, strRefused);
    if (replaced == Step::Done) {
        strError.clear();
        return 1;
    }
    if (replaced == Step::Unknown) {
        strError = UnansweredRename(strFrom, strTo, strRefused);
        return 0;
    }
    strError = strRefused;
    bool bSourceDirectory = false;
    if (target != Presence::Present
        || link.stat(strFrom, bSourceDirectory) != Presence::Present)
        return 0;
    // Nothing is moved aside while the user is asked whether to stop, nor
    // after a Yes.
    if (CStopGate* pGate = CStopGate::ForThisThread(); pGate && pGate->WaitForStopAnswer()) {
        strError = Tr("Cancelled!");
        return 0;
    }
    bool bMaybeDone = false;
    const int nMoved = ReplaceMovingAside(link, strFrom, strTo, strError, bMaybeDone, false);
    if (nMoved < 0)
        strError = strRefused;
    return std::max(nMoved, 0);
}

} // namespace

int FtpRenameOver(CFtpConnection* pConnection, const QString& strFrom, const QString& strTo, QString& strError)
{
    return pConnection ? RenameOver(FtpLink(pConnection, {}), strFrom, strTo, strError) : 0;
}

int SftpRenameOver(CkSFtp* pSession, const QString& strFrom, const QString& strTo, QString& strError)
{
    return pSession ? RenameOver(SftpLink(pSession, {}), strFrom, strTo, strError) : 0;
}

void RestoreOldRemoteFiles(CFtpConnection* pConnection)
{
    if (!pConnection)
        return;
    const SaveLink link = FtpLink(pConnection, {});
    const QList<OldFile> files = ReadOldFiles();
    if (std::none_of(files.begin(), files.end(), [&](const OldFile& f) { return SameSite(f.site, link.site); }))
        return;
    // The listings move the connection: it goes back where it was.
    QString dir;
    const bool bHadDir = pConnection->GetCurrentDirectory(dir) != 0;
    RestoreOldFiles(link);
    if (bHadDir)
        pConnection->SetCurrentDirectory(dir);
}

void RestoreOldRemoteFiles(CkSFtp* pSession)
{
    if (pSession && pSession->IsConnected())
        RestoreOldFiles(SftpLink(pSession, {}));
}

bool GetRemoteFileStamp(CFtpConnection* pConnection, CkSFtp* pSession, const QString& strRemotePath,
                        int64_t& nSize, int64_t& nTime)
{
    if (pConnection) {
        QString path = strRemotePath;
        FtpListEntry entry;
        for (int hops = 0; hops < 16; ++hops) {
            if (!GetFtpListEntry(pConnection, path, entry) || entry.bDirectory)
                return false;
            if (!entry.bLink || entry.strLinkTarget.isEmpty())
                break;
            path = JoinLink(path, entry.strLinkTarget);
        }
        if (entry.bLink || !entry.lastWrite.isValid())
            return false;
        nSize = entry.nLength;
        nTime = entry.lastWrite.toSecsSinceEpoch();
        return true;
    }
    CkSFtp::Attributes attributes;
    if (!pSession || !pSession->GetAttributes(RemotePathBytes(strRemotePath), true, attributes) || attributes.size < 0
        || attributes.mtime == 0)
        return false;
    nSize = attributes.size;
    nTime = attributes.mtime;
    return true;
}
