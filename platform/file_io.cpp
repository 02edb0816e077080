#include "platform/file_io.h"

#include "platform/native_path.h"
#include "platform/no_destructor.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

std::mutex g_hookMutex;
// Shared so a hook with state is the same object on every call.
NoDestructor<std::shared_ptr<WriteFaultHook>> g_hookStorage;
std::shared_ptr<WriteFaultHook>& g_hook = *g_hookStorage;
std::atomic<bool> g_hasHook{false};
NoDestructor<std::shared_ptr<ReadFaultHook>> g_readHookStorage;
std::shared_ptr<ReadFaultHook>& g_readHook = *g_readHookStorage;   // guarded by g_hookMutex
std::atomic<bool> g_hasReadHook{false};

// The read fault hook's error for path, 0 for none.
int ReadFault(const QString& path)
{
    if (!g_hasReadHook.load(std::memory_order_acquire))
        return 0;
    std::shared_ptr<ReadFaultHook> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_readHook;
    }
    return hook ? (*hook)(path) : 0;
}

// Runs the fault hook for a write of size bytes: returns false with errno
// set when the write is to fail, else the (possibly shortened) size.
bool ApplyHook(int fd, size_t& size)
{
    if (!g_hasHook.load(std::memory_order_acquire))
        return true;
    std::shared_ptr<WriteFaultHook> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (!hook)
        return true;
    const long r = (*hook)(fd, size);
    if (r < 0) {
        errno = static_cast<int>(-r);
        return false;
    }
    if (r > 0 && static_cast<size_t>(r) < size)
        size = static_cast<size_t>(r);
    return true;
}

// By the name's bytes, so that a name read from a folder that is not UTF-8
// names its own file.
QByteArray Encode(const QString& path)
{
    return PathToNative(path);
}

// Keeps errno across clean-up calls.
struct ErrnoKeeper {
    int saved;
    ErrnoKeeper() : saved(errno) {}
    ~ErrnoKeeper() { errno = saved; }
};

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    if (slash == 0)
        return "/";
    return path.left(slash);
}

}  // namespace

constexpr size_t kWriteChunk = size_t(1) << 20;

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A huge write() moves the whole buffer into the page cache in one
        // burst, several times slower than the same bytes in 1 MiB calls.
        size_t chunk = size > kWriteChunk ? kWriteChunk : size;
        // A simulated failure takes the same path as a real one.
        const ssize_t n = ApplyHook(fd, chunk) ? ::write(fd, p, chunk) : -1;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;  // no progress and no error: do not spin
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t ReadAt(int fd, char* buf, size_t size, off_t offset)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buf + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

ssize_t CopyRange(int inFd, off_t inOffset, int outFd, off_t outOffset, size_t size)
{
    for (;;) {
        // A simulated failure takes the same path as a real one.
        if (!ApplyHook(outFd, size))
            return -1;
        loff_t in = inOffset;
        loff_t out = outOffset;
        const ssize_t n = ::copy_file_range(inFd, &in, outFd, &out, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool CloneFile(int srcFd, int dstFd)
{
    return ::ioctl(dstFd, FICLONE, srcFd) == 0;
}

void StartWriteback(int fd, off_t* pStarted)
{
    // Small steps would make every call wait for the device's queue.
    constexpr off_t kStep = off_t(32) << 20;
    const off_t written = ::lseek(fd, 0, SEEK_CUR);
    if (written - *pStarted >= kStep) {
        ::sync_file_range(fd, *pStarted, written - *pStarted, SYNC_FILE_RANGE_WRITE);
        *pStarted = written;
    }
}

bool ReplaceFileAtomically(const QString& path, const QByteArray& data, mode_t mode)
{
    QByteArray target = Encode(path);
    if (target.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    // Write through a symbolic link to its file, so the link stays a link.
    struct stat st;
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.constData(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    bool keepMode = false;
    mode_t oldMode = 0;
    if (::stat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        keepMode = true;
        oldMode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }

    const QByteArray folder = FolderOf(target);
    QByteArray base = target.mid(target.lastIndexOf('/') + 1);
    if (base.size() > 200)
        base.truncate(200);
    QByteArray tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const quint32 r = QRandomGenerator::global()->generate();
        tempPath = folder + "/." + base + ".CV" + QByteArray::number(r, 16) + ".tmp";
        fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode ? 0600 : mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = (!keepMode || ::fchmod(fd, oldMode) == 0) && WriteAll(fd, data.constData(), static_cast<size_t>(data.size())) &&
              ::fsync(fd) == 0;
    if (!ok) {
        ErrnoKeeper keep;
        ::close(fd);
        ::unlink(tempPath.constData());
        return false;
    }
    if (::close(fd) != 0 || ::rename(tempPath.constData(), target.constData()) != 0) {
        ErrnoKeeper keep;
        ::unlink(tempPath.constData());
        return false;
    }
    // Make the rename itself durable; the data is already in place, so a
    // failure here is not reported.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool ReadWholeFile(const QString& path, QByteArray& out)
{
    out.clear();
    const QByteArray name = Encode(path);
    // O_NONBLOCK so a FIFO cannot hang the open; only regular files are read.
    ScopedFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    QByteArray buf;
    if (st.st_size > 0 && st.st_size < (qint64(1) << 31))
        buf.reserve(static_cast<qsizetype>(st.st_size));
    char chunk[65536];
    for (;;) {
        if (const int err = ReadFault(path)) {
            errno = err;
            return false;
        }
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        buf.append(chunk, n);
    }
    out = std::move(buf);
    return true;
}

bool CopyFileIfMissing(const QString& source, const QString& target)
{
    QByteArray data;
    if (!ReadWholeFile(source, data))
        return false;
    QByteArray tmpl = Encode(target + QStringLiteral(".XXXXXX"));
    ScopedFd fd(mkstemp(tmpl.data()));
    if (!fd.valid())
        return false;
    bool bOk = WriteAll(fd.get(), data.constData(), static_cast<size_t>(data.size())) && fsync(fd.get()) == 0;
    bOk = fd.close() && bOk;
    if (bOk) {
        fchmodat(AT_FDCWD, tmpl.constData(), 0644, 0);
        bOk = link(tmpl.constData(), Encode(target).constData()) == 0;
    }
    const int nError = errno;
    unlink(tmpl.constData());
    errno = nError;
    return bOk;
}

QString PrivateTempDir()
{
    QByteArray base;
    if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/')
        base = t;
    else
        base = "/tmp";
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    const uid_t uid = ::getuid();
    const QByteArray dir = (base == "/" ? QByteArray() : base) + "/Corvantis-" + QByteArray::number(uid);
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made the name first: use it only when it is our
    // own real folder that nobody else can enter.
    struct stat st;
    if (::lstat(dir.constData(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid) {
        errno = EPERM;
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.constData(), 0700) != 0)
        return {};
    // Decoded as the temporary-file list and its clean-up encode it: a
    // folder name that is not UTF-8 then fails at once, leaving no copy
    // that the clean-up could not name.
    return QFile::decodeName(dir);
}

int CreatePrivateTempFile(QString& pathOut)
{
    pathOut.clear();
    const QString dir = PrivateTempDir();
    if (dir.isEmpty())
        return -1;
    QByteArray templ = Encode(dir) + "/CVXXXXXX";
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    pathOut = QFile::decodeName(templ);
    return fd;
}

ScopedFd& ScopedFd::operator=(ScopedFd&& o) noexcept
{
    if (this != &o)
        reset(o.release());
    return *this;
}

ScopedFd::~ScopedFd()
{
    ErrnoKeeper keep;
    reset();
}

int ScopedFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void ScopedFd::reset(int fd)
{
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

bool ScopedFd::close()
{
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

void SetWriteFaultHook(WriteFaultHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = hook ? std::make_shared<WriteFaultHook>(std::move(hook)) : nullptr;
    g_hasHook.store(static_cast<bool>(g_hook), std::memory_order_release);
}

void FailWritesAfter(int after, int err)
{
    auto left = std::make_shared<std::atomic<int>>(after);
    SetWriteFaultHook([left, err](int, size_t) -> long {
        if (left->load() > 0) {
            left->fetch_sub(1);
            return 0;
        }
        return -static_cast<long>(err);
    });
}

void ClearWriteFaults()
{
    SetWriteFaultHook(nullptr);
}

void SetReadFaultHook(ReadFaultHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_readHook = hook ? std::make_shared<ReadFaultHook>(std::move(hook)) : nullptr;
    g_hasReadHook.store(static_cast<bool>(g_readHook), std::memory_order_release);
}
