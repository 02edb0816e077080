#include "remote/remote_transfer.h"

#include "core/batch_progress.h"
#include "core/global_component.h"
#include "core/memory_pool.h"
#include "core/temp_file_list.h"
#include "core/wait_progress.h"
#include "platform/app_services.h"
#include "platform/ck_sftp.h"
#include "platform/file_io.h"
#include "platform/ftp_connection.h"
#include "remote/remote_connection.h"
#include "remote/remote_listing.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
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
    return text.left(kFtpReasonLength);
}

QString SystemText()
{
    QString text;
    return GetLastErrorText(text);
}

bool PathTooLong(const QString& path)
{
    return path.toUtf8().size() > REMOTE_MAX_PATH_BYTES;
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
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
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
    fd.reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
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
// its move into place.
class CDownloadTarget {
public:
    ~CDownloadTarget() { Discard(); }

    // False with the system's text when the file cannot be made.
    bool Create(const QString& target, QString& strError)
    {
        m_targetName = target;
        m_target = QFile::encodeName(target);
        // A link is followed, so it stays a link to the new file.
        if (char* real = ::realpath(m_target.constData(), nullptr)) {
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
        return true;
    }

    int Fd() const { return m_fd.get(); }
    QString TempPath() const { return QFile::decodeName(m_temp); }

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
        struct stat targetSt;
        const mode_t mode = ::stat(m_target.constData(), &targetSt) == 0 ? (targetSt.st_mode & 07777)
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
        if (!m_fd.close()) {
            strError = SystemText();
            return false;
        }
        return true;
    }

    void Discard()
    {
        m_fd.reset();
        if (!m_temp.isEmpty())
            ::unlink(m_temp.constData());
        m_temp.clear();
    }

private:
    QByteArray m_target;
    // As the caller named it: the name the hold was registered under.
    QString m_targetName;
    QByteArray m_temp;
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

int FtpUploadFile(CFtpConnection* pConnection, const QString& strLocalPath, const QString& strRemotePath,
                  QString& strError)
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

int FtpDownloadFile(CFtpConnection* pConnection, const QString& strRemotePath, const QString& strLocalPath,
                    int bSkipExisting, QString& strError)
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
    if (!target.Create(strLocalPath, strError))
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

int SftpUploadFile(CkSFtp* pSession, const QString& strLocalPath, const QString& strRemotePath, QString& strError)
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
    if (pSession->UploadFileByName(strRemotePath.toUtf8(), strLocalPath))
        return 1;
    strError = SftpFailure(pSession);
    return 0;
}

int SftpDownloadFile(CkSFtp* pSession, const QString& strRemotePath, const QString& strLocalPath,
                     int bSkipExisting, QString& strError)
{
    if (!pSession)
        return 0;
    if (bSkipExisting && LocalPathExists(strLocalPath))
        return 0;
    if (!CheckPaths(strLocalPath, strRemotePath, strError))
        return 0;
    const QByteArray remote = strRemotePath.toUtf8();
    CSftpProgressScope progress(pSession);
    CkSFtp::CancelScope cancel(*pSession);
    StartSftpProgress(std::max<int64_t>(pSession->GetFileSize64(remote, false), 0));
    CDownloadTarget target;
    if (!target.Create(strLocalPath, strError))
        return 0;
    if (!pSession->DownloadFileByName(remote, target.TempPath())) {
        strError = SftpFailure(pSession);
        return 0;
    }
    return target.Commit(strError) ? 1 : 0;
}

namespace {

// A free-looking name beside the target; the random part makes a clash
// with an existing file unlikely, and the upload would replace only that
// hidden file.
QString SaveTempPath(const QString& strRemotePath)
{
    const qsizetype slash = strRemotePath.lastIndexOf(u'/');
    return strRemotePath.left(slash + 1) + QString::fromLatin1(REMOTE_SAVE_PREFIX)
           + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

QString MayBeIncomplete(const QString& strError)
{
    return strError + QStringLiteral("\r\n") + Tr("The server's file may be incomplete.");
}

// What a save needs of its protocol.
struct SaveLink {
    std::function<int(const QString&, QString&)> upload;  // local file to this remote path
    std::function<bool(const QString&, const QString&, QString&)> replace;
    std::function<bool(const QString&)> remove;
    std::function<bool()> alive;
    // A cancelled FTP transfer was dropped, and a stopped server would hold
    // a new login for its time-outs; SFTP stops between answered pieces.
    bool bAnswersAfterCancel = false;
};

int SaveFile(const SaveLink& link, const QString& strRemotePath, QString& strError)
{
    const QString temp = SaveTempPath(strRemotePath);
    // Without room for the hidden name the file is written in place.
    if (!PathTooLong(temp)) {
        if (!link.upload(temp, strError)) {
            if ((link.bAnswersAfterCancel || !IsCancelRequested()) && link.alive())
                link.remove(temp);
            return 0;
        }
        QString strReplace;
        if (link.replace(temp, strRemotePath, strReplace))
            return 1;
        // Lost meanwhile: the old file is whole; the hidden one stays.
        if (!link.alive()) {
            strError = strReplace;
            return 0;
        }
        link.remove(temp);
    }
    // The server refuses the rename: written in place.
    if (link.upload(strRemotePath, strError))
        return 1;
    strError = MayBeIncomplete(strError);
    return 0;
}

} // namespace

int FtpSaveFile(CFtpConnection* pConnection, const QString& strLocalPath, const QString& strRemotePath,
                QString& strError)
{
    if (!pConnection)
        return 0;
    if (!CheckPaths(strLocalPath, strRemotePath, strError))
        return 0;
    SaveLink link;
    link.upload = [&](const QString& remote, QString& error) {
        return FtpUploadFile(pConnection, strLocalPath, remote, error);
    };
    link.replace = [&](const QString& from, const QString& to, QString& error) {
        if (pConnection->Rename(from, to))
            return true;
        error = FtpReason(pConnection->GetErrorText());
        // Some servers refuse to rename over an existing name: the old file
        // is moved aside first and removed once the new one has its name.
        const QString aside = SaveTempPath(to);
        int64_t nSize = 0;
        if (PathTooLong(aside) || !GetFtpFileSize(pConnection, to, nSize) || !pConnection->Rename(to, aside))
            return false;
        if (!pConnection->Rename(from, to)) {
            error = FtpReason(pConnection->GetErrorText());
            pConnection->Rename(aside, to);
            return false;
        }
        pConnection->Remove(aside);
        return true;
    };
    link.remove = [&](const QString& path) { return pConnection->Remove(path) != 0; };
    link.alive = [&] {
        QString dir;
        return pConnection->GetCurrentDirectory(dir) != 0;
    };
    return SaveFile(link, strRemotePath, strError);
}

int SftpSaveFile(CkSFtp* pSession, const QString& strLocalPath, const QString& strRemotePath, QString& strError)
{
    if (!pSession)
        return 0;
    if (!CheckPaths(strLocalPath, strRemotePath, strError))
        return 0;
    SaveLink link;
    link.upload = [&](const QString& remote, QString& error) {
        return SftpUploadFile(pSession, strLocalPath, remote, error);
    };
    link.replace = [&](const QString& from, const QString& to, QString& error) {
        if (pSession->ReplaceFile(from.toUtf8(), to.toUtf8()))
            return true;
        error = pSession->LastErrorText();
        return false;
    };
    link.remove = [&](const QString& path) { return pSession->RemoveFile(path.toUtf8()); };
    link.alive = [&] { return pSession->IsConnected(); };
    link.bAnswersAfterCancel = true;
    return SaveFile(link, strRemotePath, strError);
}
