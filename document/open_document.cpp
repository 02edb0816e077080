#include "document/open_document.h"

#include "core/global_component.h"
#include "platform/no_destructor.h"
#include "platform/temp_file_list.h"
#include "crypt/aes_encrypt.h"
#include "document/remote_files.h"
#include "core/memory_pool.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/read_buffer.h"
#include "text/dynamic_buffer.h"
#include "text/text_adapter.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
NoDestructor<PendingOpen> g_PendingOpenStorage;
}  // namespace
PendingOpen& g_PendingOpen = *g_PendingOpenStorage;
int g_bOpenEncrypted = 0;

namespace {

const NoDestructor<QString> kRemotePrefixStorage(QStringLiteral("FTP:\\\\"));
const QString& kRemotePrefix = *kRemotePrefixStorage;

void ShowError(const QString& text)
{
    ShowMessageBox(text, MB_OK | MB_ICONERROR);
}

QString Translated(const char* english)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(english));
}

void ShowCannotOpen(const QString& path)
{
    ShowError(CvFormat(Translated("\"%s\" can't be opened. This file will be closed automatically."), {path}));
}

// Every failure of an open names the file; the reason is the system's text
// or what the file is.
void ShowOpenError(const QString& path, const QString& reason)
{
    ShowError(CvFormat(Translated("\"%s\" can't be opened: %s"), {path, reason}));
}

void ShowOpenErrno(const QString& path)
{
    const int err = errno;
    QString text;
    GetLastErrorText(text);
    ShowOpenError(path, text);
    errno = err;
}

// Why a file of this type is not opened. Only regular files are read; the
// others are refused by their type before any open: opening a FIFO lets a
// waiting writer go and its data would be lost with our descriptor, a
// socket cannot be opened, and a device may act on an open or never end.
QString NotRegularFileReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return Translated("it is a folder.");
    if (S_ISFIFO(mode))
        return Translated("it is a pipe (FIFO); its data can be read only once.");
    if (S_ISSOCK(mode))
        return Translated("it is a socket.");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Translated("it is a device.");
    return Translated("it is not a regular file.");
}

int OpenForReading(const QString& path)
{
    // Non-blocking so a FIFO cannot hang the open; reads are regular files.
    return ::open(PathToNative(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

bool IsRegularFile(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return true;
}

CDynamicBuffer* NewBuffer()
{
    auto* pBuffer = new (std::nothrow) CDynamicBuffer;
    if (!pBuffer) {
        ShowError(Translated("Fail to allocate memory!"));
        return nullptr;
    }
    return g_poolEditor.AddObject(pBuffer);
}

void DeleteBuffer(CDynamicBuffer* pBuffer)
{
    if (pBuffer)
        g_poolEditor.DeleteObject(pBuffer);
}

// Binds a new buffer to the open file and reads its first window, so that
// a file that cannot be read fails the open instead of the first paint.
// With pReader the text is read through it (nTextSize bytes).
CDynamicBuffer* AttachNewBuffer(int fd, std::shared_ptr<const CFileReader> pReader = nullptr,
                                int64_t nTextSize = -1)
{
    CDynamicBuffer* pBuffer = NewBuffer();
    if (!pBuffer)
        return nullptr;
    if (!pBuffer->AttachFile(fd, -1, std::move(pReader), nTextSize)) {
        DeleteBuffer(pBuffer);
        return nullptr;
    }
    pBuffer->Recount();
    char first = 0;
    if (pBuffer->GetTotalLength() > 0 && pBuffer->ReadData(0, &first, 1) != 1) {
        DeleteBuffer(pBuffer);
        return nullptr;
    }
    pBuffer->Recount();
    return pBuffer;
}

// Reads what fd holds from its start: nSize bytes at most (a file that
// shrank gives what was read), or to its end when the size says nothing (0,
// as the files of /proc report). Null with errno set.
std::unique_ptr<char[]> ReadFromStart(int fd, int64_t nSize, int64_t& nRead)
{
    const bool bToEnd = nSize == 0;
    int64_t nCapacity = bToEnd ? int64_t(64) << 10 : nSize;
    std::unique_ptr<char[]> data(new (std::nothrow) char[static_cast<size_t>(nCapacity) + 10]);
    nRead = 0;
    for (;;) {
        if (!data) {
            errno = ENOMEM;
            return nullptr;
        }
        if (nRead == nCapacity) {
            if (!bToEnd)
                return data;
            const int64_t nLarger = nCapacity * 2;
            std::unique_ptr<char[]> larger(new (std::nothrow) char[static_cast<size_t>(nLarger) + 10]);
            if (larger)
                std::memcpy(larger.get(), data.get(), static_cast<size_t>(nRead));
            data = std::move(larger);
            nCapacity = nLarger;
            continue;
        }
        const ssize_t n = ::pread(fd, data.get() + nRead, static_cast<size_t>(nCapacity - nRead), nRead);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        if (n == 0)
            return data;  // the end, or a file that shrank meanwhile
        nRead += n;
    }
}

// Reads the file whole. nullptr when it cannot be opened or read (the copy
// is then tried, unless bFallBack was cleared: the file was read, but the
// buffer could not be made). Never for an encrypted open.
CDynamicBuffer* ReadWhole(const QString& path, int64_t nSize, bool& bFallBack)
{
    bFallBack = true;
    ScopedFd fd(OpenForReading(path));
    if (!fd.valid() || !IsRegularFile(fd.get()))
        return nullptr;
    GetOpenFileLastWriteTime(fd.get(), g_PendingOpen.m_stLastWrite);
    GetFileSize64(path, g_PendingOpen.m_nFileSize);
    g_PendingOpen.m_stamp = StampOfOpenFile(fd.get());
    g_PendingOpen.m_sample = SampleFile(fd.get(), g_PendingOpen.m_stamp.nSize);
    int64_t nRead = 0;
    const std::unique_ptr<char[]> data = ReadFromStart(fd.get(), nSize, nRead);
    if (!data)
        return nullptr;
    fd.close();
    bFallBack = false;
    CDynamicBuffer* pBuffer = NewBuffer();
    if (!pBuffer)
        return nullptr;
    if (nRead > 0) {
        char* p = pBuffer->InsertBlock(0, 0, static_cast<uint64_t>(nRead));
        if (!p) {
            DeleteBuffer(pBuffer);
            ShowError(Translated("Fail to allocate memory!"));
            return nullptr;
        }
        std::memcpy(p, data.get(), static_cast<size_t>(nRead));
    }
    pBuffer->Recount();
    return pBuffer;
}

// Maps the file where it lies; false to fall back to the copy.
bool MapInPlace(const QString& path)
{
    ScopedFd fd(OpenForReading(path));
    if (!fd.valid() || !IsRegularFile(fd.get()))
        return false;
    SYSTEMTIME st;
    int64_t nSize = -1;
    GetOpenFileLastWriteTime(fd.get(), st);
    GetFileSize64(path, nSize);
    const FileStamp stamp = StampOfOpenFile(fd.get());
    CDynamicBuffer* pBuffer = AttachNewBuffer(fd.get());
    if (!pBuffer)
        return false;
    g_PendingOpen.m_pBuffer = pBuffer;
    g_PendingOpen.m_strMappedPath = path;
    g_PendingOpen.m_hFile = fd.release();
    g_PendingOpen.m_stLastWrite = st;
    g_PendingOpen.m_nFileSize = nSize;
    g_PendingOpen.m_stamp = stamp;
    // Tells later whether a change of the file left the bytes read here.
    g_PendingOpen.m_sample = SampleFile(g_PendingOpen.m_hFile, stamp.nSize);
    g_PendingOpen.m_bMapped = 1;
    g_PendingOpen.m_bTempCopy = 0;
    return true;
}

// The reader of an encrypted copy (null for a file not in the format, whose
// bytes are then its text, after the notice); false after the message when
// it is damaged or cannot be read. A password that is probably wrong is
// told (the text cannot be what the file holds) and recorded, so that no
// save writes it over the file unasked.
bool DecryptingReaderOfCopy(int fd, const QString& copy, const QString& displayName, const QString& password,
                            int bShowErrors, std::shared_ptr<const CFileReader>& pReader, int64_t& nText)
{
    const int bWrong = CAESEncrypt::FillMatches(copy, password) ? 0 : 1;
    QString error;
    if (CAESEncrypt::OpenDecrypting(fd, displayName, password, error, bShowErrors, pReader, &nText) != 1)
        return false;
    g_PendingOpen.m_bWrongPassword = bWrong;
    if (bWrong && bShowErrors)
        ShowMessageBox(CvFormat(Translated("The password for \"%s\" is probably wrong: the file does not decrypt to "
                                           "what Corvantis writes. Saving it would write the wrongly decrypted text "
                                           "over the file."),
                                {displayName}),
                       MB_OK | MB_ICONWARNING);
    return true;
}

// Opens the finished copy read-only and binds a buffer to it. The copy of
// an encrypted file is its ciphertext, read through its decryption: no
// plain text of it is ever written (pPassword: an encrypted open).
bool MapCopy(const QString& copy, const QString& path, int bShowErrors, const QString* pPassword)
{
    // A download may replace the copy under its name: the hold moves to it.
    HoldTempFile(copy);
    ScopedFd fd(OpenForReading(copy));
    const bool bReadable = fd.valid() && IsRegularFile(fd.get());
    std::shared_ptr<const CFileReader> pReader;
    int64_t nText = -1;
    if (bReadable && pPassword
        && !DecryptingReaderOfCopy(fd.get(), copy, path, *pPassword, bShowErrors, pReader, nText))
        return false;
    CDynamicBuffer* pBuffer = bReadable ? AttachNewBuffer(fd.get(), std::move(pReader), nText) : nullptr;
    if (!pBuffer) {
        if (bShowErrors)
            ShowCannotOpen(path);
        return false;
    }
    g_PendingOpen.m_pBuffer = pBuffer;
    g_PendingOpen.m_hFile = fd.release();
    g_PendingOpen.m_bMapped = 1;
    g_PendingOpen.m_bTempCopy = 1;
    return true;
}

bool CopyAndMap(const QString& path, int bShowErrors, const QString& password)
{
    QString copy;
    ScopedFd out(CreateRegisteredTempFile(copy, 0));
    if (!out.valid()) {
        if (bShowErrors)
            ShowOpenErrno(path);
        return false;
    }
    g_PendingOpen.m_strMappedPath = copy;
    // Taken before the copy: a change while it copies makes the save ask.
    FileStamp stamp;
    FileSample sample;
    {
        ScopedFd in(OpenForReading(path));
        stamp = StampOfOpenFile(in.get());
        sample = SampleFile(in.get(), stamp.nSize);
    }
    if (!CopyFileInto(path, out.get()) || !out.close()) {
        const int err = errno;
        out.reset();
        RemoveTempFile(copy);
        errno = err;
        if (bShowErrors)
            ShowOpenErrno(path);
        return false;
    }
    if (!MapCopy(copy, path, bShowErrors, g_bOpenEncrypted ? &password : nullptr)) {
        RemoveTempFile(copy);
        return false;
    }
    GetFileLastWriteTime(path, g_PendingOpen.m_stLastWrite);
    GetFileSize64(path, g_PendingOpen.m_nFileSize);
    g_PendingOpen.m_stamp = stamp;
    g_PendingOpen.m_sample = sample;
    return true;
}

// Leaves g_PendingOpen cleared but for its path.
int FailOpen()
{
    const QString path = g_PendingOpen.m_strPath;
    if (g_PendingOpen.m_hFile >= 0)
        ::close(g_PendingOpen.m_hFile);
    DeleteBuffer(g_PendingOpen.m_pBuffer);
    g_PendingOpen.Clear();
    g_PendingOpen.m_strPath = path;
    return 0;
}

void StartOpen(const QString& path)
{
    g_PendingOpen.Clear();
    g_PendingOpen.m_strPath = path;
}

QString ExceptionText(const FtpException& e)
{
    return CutFailureText(e.m_strText, 240);
}

}  // namespace

// The buffer over a file just opened (file), its descriptor handed out in
// fd; null with errno set.
static CDynamicBuffer* BindOpenedFile(ScopedFd file, int& fd)
{
    fd = -1;
    if (!file.valid() || !IsRegularFile(file.get()))
        return nullptr;
    errno = 0;
    CDynamicBuffer* pBuffer = AttachNewBuffer(file.get());
    if (!pBuffer) {
        if (!errno)
            errno = EIO;
        return nullptr;
    }
    fd = file.release();
    return pBuffer;
}

CDynamicBuffer* MapFileForReading(const QString& path, int& fd)
{
    return BindOpenedFile(ScopedFd(OpenForReading(path)), fd);
}

CDynamicBuffer* MapOpenFileForReading(int hFile, int& fd)
{
    return BindOpenedFile(ScopedFd(::fcntl(hFile, F_DUPFD_CLOEXEC, 0)), fd);
}

QString UntitledPrefix()
{
    return Translated("File");
}

bool IsUntitledPath(const QString& path)
{
    return path.startsWith(UntitledPrefix(), Qt::CaseSensitive);
}

bool IsRemotePath(const QString& path)
{
    return path.startsWith(kRemotePrefix, Qt::CaseSensitive);
}

QString FileNameOfPath(const QString& path)
{
    qsizetype nSplit = path.lastIndexOf(u'/');
    if (IsRemotePath(path))
        nSplit = std::max(nSplit, path.lastIndexOf(u'\\'));
    return path.mid(nSplit + 1);
}

bool SplitRemoteName(const QString& name, QString& site, QString& remotePath)
{
    if (!IsRemotePath(name))
        return false;
    const qsizetype colon = name.indexOf(u':', kRemotePrefix.size());
    if (colon < 0) {
        site = name.mid(kRemotePrefix.size());
        remotePath.clear();
    } else {
        site = name.mid(kRemotePrefix.size(), colon - kRemotePrefix.size());
        remotePath = name.mid(colon + 1);
    }
    return true;
}

void RemoveSaveLeftover(const QString& path)
{
    // A save writes beside the file a link points to.
    const QString real = QFileInfo(path).canonicalFilePath();
    RemoveLeftoverTempFile(path + QStringLiteral("$CV.TMP"));
    if (!real.isEmpty() && real != path)
        RemoveLeftoverTempFile(real + QStringLiteral("$CV.TMP"));
}

int CreateRegisteredTempFile(QString& path, int bShowErrors)
{
    const int fd = CreatePrivateTempFile(path);
    if (fd < 0) {
        if (bShowErrors)
            ShowLastError();
        return -1;
    }
    RegisterTempFile(path);
    return fd;
}

bool CopyFileInto(const QString& src, int dst)
{
    ScopedFd in(OpenForReading(src));
    if (!in.valid() || !IsRegularFile(in.get()))
        return false;
    constexpr size_t kChunk = size_t(1) << 20;
    const CReadBuffer buf(kChunk);
    if (!buf)
        return false;
    for (;;) {
        const ssize_t n = ::read(in.get(), buf.Get(), kChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!WriteAll(dst, buf.Get(), static_cast<size_t>(n)))
            return false;
    }
}

int OpenDocumentData(const QString& path, CFtpConnection* pFtp, CkSFtp* pSftp)
{
    StartOpen(path);
    if (IsUntitledPath(path)) {
        CDynamicBuffer* pBuffer = NewBuffer();
        if (!pBuffer)
            return FailOpen();
        pBuffer->Recount();
        g_PendingOpen.m_pBuffer = pBuffer;
        return 1;
    }
    if (IsRemotePath(path))
        return OpenRemoteFile(path, pFtp, pSftp);
    return OpenLocalFile(path, 1);
}

int OpenLocalFile(const QString& path, int bShowErrors, const QString* pPassword)
{
    StartOpen(path);
    RemoveSaveLeftover(path);
    const QString password = pPassword ? *pPassword : g_strOpenPassword;
    // The type decides before any open: a FIFO, socket or device is never
    // opened (nothing of a pipe's data is taken from its writer).
    struct stat st;
    const QByteArray name = PathToNative(path);
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0) {
        if (name.isEmpty())
            errno = ENOENT;
        if (bShowErrors)
            ShowOpenErrno(path);
        return FailOpen();
    }
    if (!S_ISREG(st.st_mode)) {
        if (bShowErrors)
            ShowOpenError(path, NotRegularFileReason(st.st_mode));
        FailOpen();
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return 0;
    }
    // A size of 0 says nothing (the files of /proc): such a file is read to
    // its end as a small one.
    const int64_t nSize = st.st_size;
    const int64_t nCollapseLimit = g_nMaxFileSizeForCodeCollapse.load();

    // An encrypted file, whatever its size, is read through its decryption
    // from a copy of its ciphertext.
    const bool bWhole = nSize < OPEN_WHOLE_ALWAYS_BELOW || (nSize <= nCollapseLimit && nSize <= OPEN_WHOLE_LIMIT);
    if (bWhole && !g_bOpenEncrypted) {
        bool bFallBack = true;
        if (CDynamicBuffer* pBuffer = ReadWhole(path, nSize, bFallBack)) {
            g_PendingOpen.m_pBuffer = pBuffer;
            return 1;
        }
        if (!bFallBack)
            return FailOpen();
    } else if (!bWhole && nSize >= OPEN_MAP_IN_PLACE_FROM && !g_bOpenEncrypted) {
        if (MapInPlace(path))
            return 1;
    }
    StartOpen(path);
    if (!CopyAndMap(path, bShowErrors, password))
        return FailOpen();
    return 1;
}

int OpenRemoteFile(const QString& name, CFtpConnection* pFtp, CkSFtp* pSftp)
{
    StartOpen(name);
    QString site;
    QString remotePath;
    SplitRemoteName(name, site, remotePath);
    g_PendingOpen.m_strSite = site;
    g_PendingOpen.m_strRemotePath = remotePath;

    CRemoteFiles* pRemote = GetRemoteFiles();
    if (!pRemote)
        return FailOpen();

    CFtpConnection* pOwnFtp = nullptr;
    CkSFtp* pOwnSftp = nullptr;
    bool bBorrowedSftp = false;
    FtpException exception;
    // Connections this call opened are closed whatever the outcome; the
    // browser's live session it borrowed stays connected for the browser.
    auto closeConnections = [&] {
        if (pOwnFtp)
            pRemote->CloseFtpConnection(pOwnFtp);
        if (pOwnSftp && !bBorrowedSftp)
            pRemote->DisconnectSftp(pOwnSftp);
        pOwnFtp = nullptr;
        pOwnSftp = nullptr;
    };
    auto failWithException = [&] {
        ShowError(Translated("This FTP file could not be opened:") + QStringLiteral("\r\n") + ExceptionText(exception));
        closeConnections();
        return FailOpen();
    };

    if (!pFtp && !pSftp) {
        QString host;
        QString user;
        QString password;
        int nPort = 0;
        int bSftp = 0;
        if (!pRemote->GetFtpSiteLogin(site, host, user, password, nPort, bSftp))
            return FailOpen();
        if (bSftp) {
            pOwnSftp = pRemote->GetLiveSftpSession(site);
            bBorrowedSftp = pOwnSftp != nullptr;
            if (!pOwnSftp)
                pOwnSftp = pRemote->ConnectSftp(host, user, password, nPort);
            if (!pOwnSftp) {
                pRemote->ForgetSitePassword(site);
                return FailOpen();
            }
        } else {
            pOwnFtp = pRemote->OpenFtpConnection(host, user, password, nPort, exception);
            if (exception.m_bRaised || !pOwnFtp)
                return failWithException();
        }
    }
    CFtpConnection* pUseFtp = pFtp ? pFtp : pOwnFtp;
    CkSFtp* pUseSftp = pFtp ? nullptr : (pSftp ? pSftp : pOwnSftp);

    QString copy;
    ScopedFd out(CreateRegisteredTempFile(copy, 1));
    if (!out.valid()) {
        closeConnections();
        return FailOpen();
    }
    out.close();
    g_PendingOpen.m_strMappedPath = copy;

    // Taken before the download: a change meanwhile shows at the save.
    g_PendingOpen.m_remoteStamp = pRemote->GetRemoteFileStamp(pUseFtp, pUseSftp, remotePath);
    QString reply;
    int bOk = 0;
    if (pUseFtp) {
        int64_t nRemoteSize = -1;
        const int bSized = pRemote->GetFtpFileSize(pUseFtp, remotePath, nRemoteSize, exception);
        if (!exception.m_bRaised && bSized && nRemoteSize <= FTP_DIRECT_DOWNLOAD_LIMIT)
            bOk = pRemote->GetFtpFile(pUseFtp, remotePath, copy, reply, exception);
        else if (!exception.m_bRaised)
            bOk = pRemote->OpenRemoteFileWithProgress(pUseFtp, nullptr, remotePath, copy, reply);
        if (exception.m_bRaised) {
            RemoveTempFile(copy);
            return failWithException();
        }
    } else {
        bOk = pRemote->OpenRemoteFileWithProgress(nullptr, pUseSftp, remotePath, copy, reply);
    }
    if (!bOk) {
        RemoveTempFile(copy);
        ShowError(CvFormat(Translated("The FTP file \"%s\" could not be opened: %s"), {remotePath, reply}));
        closeConnections();
        return FailOpen();
    }
    if (!MapCopy(copy, name, 1, g_bOpenEncrypted ? &g_strOpenPassword : nullptr)) {
        RemoveTempFile(copy);
        closeConnections();
        return FailOpen();
    }
    closeConnections();
    g_PendingOpen.m_bRemote = 1;
    return 1;
}
