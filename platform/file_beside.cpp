#include "platform/file_beside.h"

#include "platform/native_path.h"
#include "platform/temp_file_list.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

std::mutex g_faultMutex;
SaveFaultHook g_faultHook;

constexpr int64_t COPY_CHUNK = int64_t(1) << 20;
constexpr int64_t FLUSH_STEP = int64_t(32) << 20;
// One copy inside the kernel.
constexpr int64_t KERNEL_CHUNK = int64_t(8) << 20;
// Names tried before giving up: a folder full of them is someone's doing.
constexpr int MAX_NAMES = 1000;

QByteArray RandomPart()
{
    return QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
}

// Whether the kernel cannot copy between these two files (the caller then
// reads and writes).
bool KernelCannotCopy(int err)
{
    return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP;
}

bool SameFile(const struct stat& st, uint64_t nDev, uint64_t nIno)
{
    return S_ISREG(st.st_mode) && uint64_t(st.st_dev) == nDev && uint64_t(st.st_ino) == nIno;
}

// A rename that never replaces a file; a file system without such a
// rename gets a link, which never does either, and the old name goes.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

}  // namespace

void SetSaveFaultHookForTests(SaveFaultHook hook)
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faultHook = std::move(hook);
}

int SaveFault(SaveCall call)
{
    SaveFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(g_faultMutex);
        hook = g_faultHook;
    }
    const int err = hook ? hook(call) : 0;
    if (err)
        errno = err;
    return err;
}

ssize_t CopyStep(int srcFd, off_t inOffset, int outFd, off_t outOffset, int64_t nWant, bool& bKernel,
                 CReadBuffer& chunk)
{
    if (bKernel) {
        const ssize_t n = CopyRange(srcFd, inOffset, outFd, outOffset, static_cast<size_t>(std::min(KERNEL_CHUNK, nWant)));
        if (n >= 0 || !KernelCannotCopy(errno)) {
            if (n > 0 && ::lseek(outFd, outOffset + n, SEEK_SET) < 0)
                return -1;
            return n;
        }
        bKernel = false;
    }
    if (!chunk && !chunk.Allocate(size_t(COPY_CHUNK)))
        return -1;
    // At the offset's place in its page: the kernel's fast copy.
    const size_t nPlace = ReadPlace(inOffset, chunk.Size());
    char* pRead = chunk.Get() + nPlace;
    const int64_t nRoom = int64_t(chunk.Size() - nPlace);
    const ssize_t n = ReadAt(srcFd, pRead, static_cast<size_t>(std::min(nRoom, nWant)), inOffset);
    if (n > 0 && !WriteAll(outFd, pRead, static_cast<size_t>(n)))
        return -1;
    return n;
}

ErrnoKeeper::ErrnoKeeper() : saved(errno) {}

ErrnoKeeper::~ErrnoKeeper()
{
    errno = saved;
}

CFileBeside::~CFileBeside()
{
    Discard();
}

// The names a new file beside target tries, in order, until one is free.
class CNamesBeside {
public:
    CNamesBeside(const QString& target, const QString& suffix)
        : m_base(PathToNative(target)), m_tail(PathToNative(suffix))
    {
        const qsizetype slash = m_base.lastIndexOf('/');
        m_folder = slash < 0 ? QByteArray() : m_base.left(slash + 1);
    }
    // The next name, or empty when too many were tried.
    QByteArray Next()
    {
        if (m_nTried >= MAX_NAMES)
            return QByteArray();
        const int n = m_nTried++;
        if (m_bShort)
            return m_folder + ".CV" + RandomPart() + m_tail;
        if (m_tail.isEmpty())
            return m_base + ".CV" + RandomPart();
        return n == 0 ? m_base + m_tail : m_base + '.' + QByteArray::number(n) + m_tail;
    }
    // A name at the limit of its folder's: short ones of our own from now
    // on. False when they were in use already.
    bool Shorten()
    {
        if (m_bShort)
            return false;
        m_bShort = true;
        return true;
    }

private:
    QByteArray m_base;
    QByteArray m_tail;
    QByteArray m_folder;
    int m_nTried = 0;
    bool m_bShort = false;
};

bool CFileBeside::Create(const QString& target, const QString& suffix, const struct stat* pLike, bool bListed,
                         mode_t nNewMode)
{
    Discard();
    CNamesBeside names(target, suffix);
    int fd = -1;
    QByteArray name;
    while (fd < 0) {
        name = names.Next();
        if (name.isEmpty()) {
            errno = EEXIST;
            return false;
        }
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    pLike ? 0600 : nNewMode);
        if (fd < 0 && !(errno == EEXIST || (errno == ENAMETOOLONG && names.Shorten())))
            return false;
    }
    ScopedFd owned(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ErrnoKeeper keep;
        ::unlink(name.constData());
        return false;
    }
    if (pLike) {
        // The owner first: a change of owner clears the set-user and
        // set-group bits, which the mode then puts back.
        KeepOwner(fd, *pLike);
        if (::fchmod(fd, pLike->st_mode & 07777) != 0) {
            ErrnoKeeper keep;
            ::unlink(name.constData());
            return false;
        }
    }
    Adopt(std::move(owned), name, st, bListed);
    return true;
}

bool CFileBeside::LinkFrom(const QString& source, const QString& target, const QString& suffix, bool bListed)
{
    Discard();
    const QByteArray from = PathToNative(source);
    CNamesBeside names(target, suffix);
    for (;;) {
        const QByteArray name = names.Next();
        if (name.isEmpty()) {
            errno = EEXIST;
            return false;
        }
        if (::link(from.constData(), name.constData()) != 0) {
            if (errno == EEXIST || (errno == ENAMETOOLONG && names.Shorten()))
                continue;
            return false;
        }
        ScopedFd fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        struct stat st;
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            ErrnoKeeper keep;
            ::unlink(name.constData());
            return false;
        }
        Adopt(std::move(fd), name, st, bListed);
        return true;
    }
}

void CFileBeside::Adopt(ScopedFd fd, const QByteArray& name, const struct stat& st, bool bListed)
{
    m_fd = std::move(fd);
    m_strPath = PathFromNative(name);
    m_nDev = st.st_dev;
    m_nIno = st.st_ino;
    m_bListed = bListed;
    if (bListed) {
        ErrnoKeeper keep;
        // The file made, not whatever the name may hold by now.
        RegisterTempFile(m_strPath, m_fd.get());
    }
}

bool CFileBeside::Close()
{
    if (SaveFault(SaveCall::Close) != 0) {
        ErrnoKeeper keep;
        m_fd.reset();
        return false;
    }
    return m_fd.close();
}

bool CFileBeside::CloseAndReopen()
{
    ScopedFd again(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!again.valid())
        return false;
    // close() of any descriptor of the file reports what a network file
    // system failed to write; the one written through is closed.
    if (!Close())
        return false;
    m_fd = std::move(again);
    return true;
}

bool CFileBeside::IsOwnName() const
{
    struct stat st;
    return IsMade() && ::lstat(PathToNative(m_strPath).constData(), &st) == 0 && SameFile(st, m_nDev, m_nIno);
}

bool CFileBeside::RenameOver(const QString& target, SaveCall call)
{
    return Move(target, call, true);
}

bool CFileBeside::MoveToFreeName(const QString& target, SaveCall call)
{
    return Move(target, call, false);
}

bool CFileBeside::Move(const QString& target, SaveCall call, bool bReplace)
{
    if (!IsOwnName()) {
        errno = ESTALE;
        return false;
    }
    const QByteArray from = PathToNative(m_strPath);
    const QByteArray to = PathToNative(target);
    if (SaveFault(call) != 0)
        return false;
    if (bReplace ? ::rename(from.constData(), to.constData()) != 0 : !RenameNoReplace(from, to))
        return false;
    SyncFolderOf(target);
    // Renamed, the file is no longer temporary wherever it ends up.
    Leave();
    struct stat st;
    if (::lstat(to.constData(), &st) != 0 || !SameFile(st, m_nDev, m_nIno)) {
        errno = ESTALE;
        return false;
    }
    return true;
}

void CFileBeside::Discard()
{
    if (!IsMade())
        return;
    ErrnoKeeper keep;
    m_fd.reset();
    if (IsOwnName())
        ::unlink(PathToNative(m_strPath).constData());
    Leave();
}

QString CFileBeside::Leave()
{
    ErrnoKeeper keep;
    QString path;
    std::swap(path, m_strPath);
    if (m_bListed && !path.isEmpty())
        UnregisterTempFile(path);
    m_bListed = false;
    return path;
}

QString FolderOf(const QString& path)
{
    const qsizetype cut = path.lastIndexOf(u'/');
    return cut < 0 ? QStringLiteral(".") : cut == 0 ? QStringLiteral("/") : path.left(cut);
}

bool FolderWritable(const QString& path)
{
    // As the effective user: the one that creates the files.
    return ::faccessat(AT_FDCWD, PathToNative(FolderOf(path)).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool SyncFd(int fd)
{
    return SaveFault(SaveCall::Fsync) == 0 && ::fsync(fd) == 0;
}

void SyncFolderOf(const QString& path)
{
    ScopedFd dir(::open(PathToNative(FolderOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

bool KeepOwner(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0)
        return true;
    if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not allowed either: the file stays the process's.
    }
    return false;
}

bool HasCapability(int cap)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (cap < 0 || cap >= 32 * _LINUX_CAPABILITY_U32S_3 || ::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
}

namespace {

constexpr char kAccessList[] = "system.posix_acl_access";

// The names of the extended attributes of fd, or false.
bool AttributeNames(int fd, std::vector<QByteArray>& names)
{
    names.clear();
    for (;;) {
        const ssize_t nSize = ::flistxattr(fd, nullptr, 0);
        if (nSize < 0)
            return errno == ENOTSUP;
        std::vector<char> buf(size_t(nSize) + 1);
        const ssize_t n = ::flistxattr(fd, buf.data(), buf.size());
        if (n < 0 && errno == ERANGE)
            continue;  // grew meanwhile
        if (n < 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            const size_t len = ::strnlen(buf.data() + at, size_t(n - at));
            if (len)
                names.emplace_back(buf.data() + at, qsizetype(len));
            at += ssize_t(len) + 1;
        }
        return true;
    }
}

bool AttributeValue(int fd, const QByteArray& name, QByteArray& value)
{
    for (;;) {
        const ssize_t nSize = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (nSize < 0)
            return false;
        value.resize(qsizetype(nSize));
        const ssize_t n = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return false;
        value.resize(qsizetype(n));
        return true;
    }
}

}  // namespace

bool KeepAttributes(int srcFd, int outFd, QStringList& lost)
{
    std::vector<QByteArray> names;
    struct stat src;
    if (::fstat(srcFd, &src) != 0 || !AttributeNames(srcFd, names)) {
        lost << QStringLiteral("*");
        return false;
    }
    bool ok = true;
    bool bList = false;
    bool bListLost = false;
    for (const QByteArray& name : names) {
        QByteArray value, now;
        if (!AttributeValue(srcFd, name, value))
            continue;  // gone meanwhile
        // A label the system gives every new file (security.selinux) may
        // be the old one already, which the user could not set.
        const bool bSet = (SaveFault(SaveCall::Attribute) == 0
                           && ::fsetxattr(outFd, name.constData(), value.constData(), size_t(value.size()), 0) == 0)
                          || (AttributeValue(outFd, name, now) && now == value);
        const bool bListName = name == kAccessList;
        bList = bList || bListName;
        if (bSet)
            continue;
        lost << QString::fromUtf8(name);
        bListLost = bListLost || bListName;
        // Labels of the system's own and of the administrator's are told,
        // not waited for: a user may never set them.
        if (!name.startsWith("security.") && !name.startsWith("trusted."))
            ok = false;
    }
    if (!bList) {
        // No list: what a default list of the folder gave the new file
        // goes, and the mode is the old file's again.
        if (::fremovexattr(outFd, kAccessList) == 0)
            ::fchmod(outFd, src.st_mode & 07777);
    } else if (bListLost) {
        // The group bits stand for the list's mask: they would open the
        // file to its group, which may have had less.
        ::fchmod(outFd, src.st_mode & 07707);
    }
    return ok;
}

bool CopyFileData(int srcFd, int outFd, bool bSync, const CopyProgress& fnProgress, bool bClone)
{
    if (bClone && SaveFault(SaveCall::Clone) == 0 && CloneFile(srcFd, outFd))
        return true;
    if (::lseek(outFd, 0, SEEK_SET) < 0)
        return false;
    struct stat st;
    const int64_t nTotal = ::fstat(srcFd, &st) == 0 ? int64_t(st.st_size) : 0;
    CReadBuffer buf;
    bool bKernel = true;
    off_t nStarted = 0;
    for (off_t offset = 0;;) {
        if (fnProgress && !fnProgress(nTotal, offset)) {
            errno = ECANCELED;
            return false;
        }
        const ssize_t n = CopyStep(srcFd, offset, outFd, offset, KERNEL_CHUNK, bKernel, buf);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        offset += n;
        if (bSync && offset - nStarted >= FLUSH_STEP) {
            // Only a hint: the caller's fsync reports any failure.
            ::sync_file_range(outFd, nStarted, offset - nStarted, SYNC_FILE_RANGE_WRITE);
            nStarted = offset;
        }
    }
}

int64_t FreeBytesOf(int fd)
{
    struct statvfs fs;
    if (::fstatvfs(fd, &fs) != 0)
        return -1;
    return int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
}

bool KeepCopy(int srcFd, const struct stat& st, const QString& keepBeside, const QString& suffix, CFileBeside& kept,
              bool& bNoRoom, const CopyProgress& fnProgress, bool bListed)
{
    bNoRoom = false;
    if (!kept.Create(keepBeside, suffix, &st, bListed))
        return false;
    // Its readers are the file's; what could not be carried over is
    // narrowed, and a copy is no worse for it.
    QStringList lost;
    KeepAttributes(srcFd, kept.Fd(), lost);
    bool ok = SaveFault(SaveCall::Clone) == 0 && CloneFile(srcFd, kept.Fd());
    if (!ok) {
        const int64_t nFree = FreeBytesOf(kept.Fd());
        if (nFree >= 0 && nFree < int64_t(st.st_size)) {
            bNoRoom = true;
            errno = ENOSPC;
        } else {
            ok = CopyFileData(srcFd, kept.Fd(), true, fnProgress, false);
        }
    }
    if (!ok || !SyncFd(kept.Fd()) || !kept.CloseAndReopen()) {
        kept.Discard();
        return false;
    }
    SyncFolderOf(kept.Path());
    return true;
}

bool LinkBeside(const QString& path, const QString& beside, QString& linked)
{
    const QByteArray from = PathToNative(path);
    for (int n = 0; n < MAX_NAMES; ++n) {
        const QByteArray name = PathToNative(beside) + ".CV" + RandomPart();
        if (::link(from.constData(), name.constData()) == 0) {
            linked = PathFromNative(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

bool ReserveRoom(int fd, int64_t nOldSize, int64_t nNewSize, int64_t* pnFree)
{
    if (pnFree)
        *pnFree = -1;
    if (nNewSize <= nOldSize)
        return true;
    if (SaveFault(SaveCall::Reserve) == 0) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, nOldSize, nNewSize - nOldSize) == 0)
            return true;
        if (errno != EOPNOTSUPP && errno != ENOSYS) {
            if (errno == ENOSPC && pnFree)
                *pnFree = FreeBytesOf(fd);
            return false;
        }
    } else if (errno != EOPNOTSUPP) {
        if (errno == ENOSPC && pnFree)
            *pnFree = FreeBytesOf(fd);
        return false;
    }
    // A file system that cannot allocate ahead: its free room is counted.
    const int64_t nFree = FreeBytesOf(fd);
    if (nFree >= 0 && nFree < nNewSize - nOldSize) {
        if (pnFree)
            *pnFree = nFree;
        errno = ENOSPC;
        return false;
    }
    return true;
}

ScopedFd LockForReplace(const QString& path, const std::function<bool()>& fnGoOn)
{
    // A file this process holds as a temporary one (its own shared lock)
    // would wait for itself.
    if (IsTempFileHeld(path)) {
        errno = EDEADLK;
        return ScopedFd();
    }
    ScopedFd fd(::open(PathToNative(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return fd;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return ScopedFd();
        if (fnGoOn && !fnGoOn()) {
            errno = ECANCELED;
            return ScopedFd();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
