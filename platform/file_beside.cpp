#include "platform/file_beside.h"

#include "platform/native_path.h"
#include "platform/no_destructor.h"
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
NoDestructor<SaveFaultHook> g_faultHookStorage;
SaveFaultHook& g_faultHook = *g_faultHookStorage;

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
// *pnUnlinkError: the errno of that removal, which failed (the file then
// has both names), else 0.
bool RenameNoReplace(int dir, const QByteArray& from, const QByteArray& to, int* pnUnlinkError)
{
    *pnUnlinkError = 0;
    if (SaveFault(SaveCall::NoReplace) == 0
        && ::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    if (::linkat(dir, from.constData(), dir, to.constData(), 0) != 0)
        return false;
    if (SaveFault(SaveCall::UnlinkOld) != 0 || ::unlinkat(dir, from.constData(), 0) != 0)
        *pnUnlinkError = errno;
    return true;
}

// A descriptor that reads or writes the very file the descriptor pathFd
// (one opened with O_PATH) stands for, opened through its name under
// /proc. Invalid with errno set where it cannot be.
ScopedFd OpenThroughPath(int pathFd)
{
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(pathFd);
    ScopedFd fd(::open(proc.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        fd.reset(::open(proc.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    return fd;
}

// A descriptor that reads or writes the file name holds in dir, opened
// only once the name is seen to hold the file nDev/nIno: never a device or
// a pipe another program put there meanwhile. Invalid where it cannot be.
ScopedFd ReopenSameFile(int dir, const QByteArray& name, uint64_t nDev, uint64_t nIno)
{
    ScopedFd path(::openat(dir, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!path.valid() || ::fstat(path.get(), &st) != 0 || !SameFile(st, nDev, nIno))
        return ScopedFd();
    return OpenThroughPath(path.get());
}

// The last part of a native path.
QByteArray LastPart(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// A descriptor of its own of the folder open at dirFd, or an invalid one
// (by path) for -1.
bool DupFolder(int dirFd, ScopedFd& out)
{
    if (dirFd < 0)
        return true;
    out.reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    return out.valid();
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

bool CFileBeside::Create(const QString& target, const QString& suffix, bool bListed, mode_t nNewMode, int dirFd)
{
    Discard();
    if (SaveFault(SaveCall::Create) != 0)
        return false;
    ScopedFd dir;
    if (!DupFolder(dirFd, dir))
        return false;
    const int at = dir.valid() ? dir.get() : AT_FDCWD;
    CNamesBeside names(target, suffix);
    int fd = -1;
    QByteArray name;
    while (fd < 0) {
        name = names.Next();
        if (name.isEmpty()) {
            errno = EEXIST;
            return false;
        }
        fd = ::openat(at, (dir.valid() ? LastPart(name) : name).constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, nNewMode);
        if (fd < 0 && !(errno == EEXIST || (errno == ENAMETOOLONG && names.Shorten())))
            return false;
    }
    ScopedFd owned(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ErrnoKeeper keep;
        ::unlinkat(at, (dir.valid() ? LastPart(name) : name).constData(), 0);
        return false;
    }
    Adopt(std::move(owned), std::move(dir), name, st, bListed);
    return true;
}

bool CFileBeside::LinkFrom(const QString& source, const QString& target, const QString& suffix, bool bListed,
                           int srcDirFd, int dirFd)
{
    Discard();
    ScopedFd dir;
    if (!DupFolder(dirFd, dir))
        return false;
    const int at = dir.valid() ? dir.get() : AT_FDCWD;
    const QByteArray from = srcDirFd >= 0 ? LastPart(PathToNative(source)) : PathToNative(source);
    const int fromAt = srcDirFd >= 0 ? srcDirFd : AT_FDCWD;
    CNamesBeside names(target, suffix);
    for (;;) {
        const QByteArray name = names.Next();
        if (name.isEmpty()) {
            errno = EEXIST;
            return false;
        }
        const QByteArray here = dir.valid() ? LastPart(name) : name;
        if (::linkat(fromAt, from.constData(), at, here.constData(), 0) != 0) {
            if (errno == EEXIST || (errno == ENAMETOOLONG && names.Shorten()))
                continue;
            return false;
        }
        ScopedFd fd(::openat(at, here.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        // A file the process may not read, or one another program holds a
        // lease on, is linked all the same: the link needs only its
        // identity, which a descriptor that opens nothing gives.
        if (!fd.valid() && (errno == EACCES || errno == EWOULDBLOCK))
            fd.reset(::openat(at, here.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            ErrnoKeeper keep;
            ::unlinkat(at, here.constData(), 0);
            return false;
        }
        Adopt(std::move(fd), std::move(dir), name, st, bListed);
        return true;
    }
}

void CFileBeside::Adopt(ScopedFd fd, ScopedFd dir, const QByteArray& name, const struct stat& st, bool bListed)
{
    m_fd = std::move(fd);
    m_dir = std::move(dir);
    m_name = m_dir.valid() ? LastPart(name) : name;
    m_strPath = PathFromNative(name);
    m_nDev = st.st_dev;
    m_nIno = st.st_ino;
    m_bListed = bListed;
    m_bOnList = false;
    if (bListed) {
        ErrnoKeeper keep;
        // The file made, not whatever the name may hold by now.
        m_bOnList = RegisterTempFile(m_strPath, m_fd.get()) == 1;
    }
}

int CFileBeside::DirFd() const
{
    return m_dir.valid() ? m_dir.get() : AT_FDCWD;
}

QByteArray CFileBeside::NameHere(const QString& path) const
{
    return m_dir.valid() ? LastPart(PathToNative(path)) : PathToNative(path);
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
    return IsMade() && ::fstatat(DirFd(), m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
           && SameFile(st, m_nDev, m_nIno);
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
    m_nFlushError = 0;
    m_strOldName.clear();
    m_nOldNameError = 0;
    if (!IsOwnName()) {
        errno = ESTALE;
        return false;
    }
    const QByteArray to = NameHere(target);
    if (SaveFault(call) != 0)
        return false;
    const int dir = DirFd();
    int nUnlinkError = 0;
    if (bReplace ? ::renameat(dir, m_name.constData(), dir, to.constData()) != 0
                 : !RenameNoReplace(dir, m_name, to, &nUnlinkError))
        return false;
    // A folder that may not be opened for reading is flushed with its
    // file system, through the file (opened again where it was closed).
    const int dirFd = m_dir.valid() ? m_dir.get() : -1;
    bool bFlushed = SyncFolderOf(target, dirFd, m_fd.get());
    if (!bFlushed && errno == EACCES && !m_fd.valid()) {
        const ScopedFd opened = ReopenSameFile(dir, to, m_nDev, m_nIno);
        bFlushed = opened.valid() ? SyncFolderOf(target, dirFd, opened.get()) : (errno = EACCES, false);
    }
    if (!bFlushed)
        m_nFlushError = errno;
    if (nUnlinkError) {
        // The old name still holds the file: its entry stays, so that a
        // later start removes that name while it still holds this file,
        // but this process no longer holds it (a hold would keep the
        // file's own saves from their turn).
        m_strOldName = m_strPath;
        m_nOldNameError = nUnlinkError;
        ReleaseTempFile(m_strPath);
        m_strPath.clear();
        m_bListed = false;
    }
    // Renamed, the file is no longer temporary wherever it ends up.
    Leave();
    struct stat st;
    if (::fstatat(dir, to.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, m_nDev, m_nIno)) {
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
        ::unlinkat(DirFd(), m_name.constData(), 0);
    Leave();
}

bool CFileBeside::Remove()
{
    if (!IsOwnName()) {
        errno = ENOENT;
        return false;
    }
    if (::unlinkat(DirFd(), m_name.constData(), 0) != 0)
        return false;
    m_fd.reset();
    Leave();
    return true;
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

bool FolderWritable(const QString& path, int dirFd)
{
    // As the effective user: the one that creates the files.
    if (dirFd >= 0)
        return ::faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    return ::faccessat(AT_FDCWD, PathToNative(FolderOf(path)).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool SyncFd(int fd)
{
    return SaveFault(SaveCall::Fsync) == 0 && ::fsync(fd) == 0;
}

bool SyncFolderOf(const QString& path, int dirFd, int fileFd)
{
    // A folder may be flushed only through a descriptor opened for reading.
    ScopedFd dir(dirFd >= 0 ? ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : ::open(PathToNative(FolderOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        if (SaveFault(SaveCall::FolderSync) == 0 && ::fsync(dir.get()) == 0)
            return true;
        // The kernel's answer for a file system that gives its folders no
        // flush (VirtualBox shared folders): nothing more can be done there.
        // EROFS is not taken so, since a file system shut down after an
        // error answers it too.
        return errno == EINVAL;
    }
    // One its user may only write into: its whole file system, through a
    // descriptor that opens the file (syncfs refuses one opened with O_PATH).
    if (errno != EACCES || fileFd < 0)
        return false;
    ScopedFd opened;
    const int flags = ::fcntl(fileFd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH)) {
        opened = OpenThroughPath(fileFd);
        if (!opened.valid())
            return false;
    }
    return SaveFault(SaveCall::FolderSync) == 0 && ::syncfs(opened.valid() ? opened.get() : fileFd) == 0;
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

// Where the extended attributes of a file are read and set: through its
// descriptor, or for one opened with O_PATH (which the f*xattr calls
// refuse) through the descriptor's name under /proc, which leads to that
// very file without opening it (no read access needed, no lease broken).
// The kernel checks the same permissions either way.
class CAttributes {
public:
    explicit CAttributes(int fd) : m_fd(fd)
    {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_PATH))
            m_proc = "/proc/self/fd/" + QByteArray::number(fd);
    }
    // The names, or false with errno set.
    bool Names(std::vector<QByteArray>& names) const
    {
        names.clear();
        for (;;) {
            const ssize_t nSize = List(nullptr, 0);
            if (nSize < 0)
                return errno == ENOTSUP;  // a file system without any
            std::vector<char> buf(size_t(nSize) + 1);
            const ssize_t n = List(buf.data(), buf.size());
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
    // The value, or false with errno set (ENODATA: none by that name).
    bool Value(const QByteArray& name, QByteArray& value) const
    {
        for (;;) {
            const ssize_t nSize = Get(name.constData(), nullptr, 0);
            if (nSize < 0)
                return false;
            value.resize(qsizetype(nSize));
            const ssize_t n = Get(name.constData(), value.data(), size_t(value.size()));
            if (n < 0 && errno == ERANGE)
                continue;
            if (n < 0)
                return false;
            value.resize(qsizetype(n));
            return true;
        }
    }
    bool Has(const QByteArray& name) const { return Get(name.constData(), nullptr, 0) >= 0; }

private:
    ssize_t List(char* buf, size_t size) const
    {
        return m_proc.isEmpty() ? ::flistxattr(m_fd, buf, size) : ::listxattr(m_proc.constData(), buf, size);
    }
    ssize_t Get(const char* name, void* value, size_t size) const
    {
        return m_proc.isEmpty() ? ::fgetxattr(m_fd, name, value, size)
                                : ::getxattr(m_proc.constData(), name, value, size);
    }

    int m_fd;
    QByteArray m_proc;
};

// Whether an attribute decides who may read a file or what it holds:
// labels of the system's own and of the administrator's (which a user may
// never set) do not, and are told rather than waited for.
bool DecidesAccess(const QByteArray& name)
{
    return !name.startsWith("security.") && !name.startsWith("trusted.");
}

// Sets on outFd the extended attributes of src: the access list only with
// bList; with bMissingOnly only those outFd lacks (what a change of owner
// took). Names not set are added to lost (once); *pbHadList: src has an
// access list, *pbListLost: it was not set. False when an attribute that
// decides access was not set.
bool CopyAttributes(const CAttributes& src, int outFd, bool bList, bool bMissingOnly, QStringList& lost,
                    bool* pbHadList, bool* pbListLost)
{
    *pbHadList = false;
    *pbListLost = false;
    std::vector<QByteArray> names;
    if (!src.Names(names)) {
        // Whether it has a list is not known: taken as one that is lost.
        lost << QStringLiteral("*");
        *pbListLost = true;
        return false;
    }
    const CAttributes out(outFd);
    bool ok = true;
    for (const QByteArray& name : names) {
        const bool bListName = name == kAccessList;
        *pbHadList = *pbHadList || bListName;
        if (bMissingOnly && out.Has(name))
            continue;
        QByteArray value, now;
        bool bSet = false;
        if (!src.Value(name, value)) {
            if (errno == ENODATA)
                continue;  // gone meanwhile
            // One the process may not read (user.* of a file it may not
            // read) is not carried either.
        } else if (!bListName || bList) {
            // A label the system gives every new file (security.selinux)
            // may be the old one already, which the user could not set.
            bSet = (SaveFault(SaveCall::Attribute) == 0
                    && ::fsetxattr(outFd, name.constData(), value.constData(), size_t(value.size()), 0) == 0)
                   || (out.Value(name, now) && now == value);
        }
        if (bSet)
            continue;
        if (!lost.contains(QString::fromUtf8(name)))
            lost << QString::fromUtf8(name);
        *pbListLost = *pbListLost || bListName;
        if (DecidesAccess(name))
            ok = false;
    }
    return ok;
}

}  // namespace

QString AttributeNames(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << (name == QLatin1String("*") ? name : u'"' + name + u'"');
    return quoted.join(QStringLiteral(", "));
}

bool KeepLikeness(int srcFd, const struct stat& old, int outFd, Likeness& got)
{
    got = Likeness();
    struct stat now;
    if (::fstat(outFd, &now) != 0) {
        got.nModeError = errno;
        got.lost << QStringLiteral("*");
        return false;
    }
    // The group first: the access list and the group bits speak for it,
    // and where the process cannot give it they are not given.
    got.bGroup = now.st_gid == old.st_gid || ::fchown(outFd, static_cast<uid_t>(-1), old.st_gid) == 0;
    const CAttributes src(srcFd);
    bool bHadList = false, bListLost = false;
    got.bAttributes = CopyAttributes(src, outFd, got.bGroup, false, got.lost, &bHadList, &bListLost);
    // No list: what a default list of the folder gave the new file goes.
    // One that stays gives access the old file did not, as a lost one
    // takes away what it did.
    if (!bHadList
        && (SaveFault(SaveCall::RemoveList) != 0 || ::fremovexattr(outFd, kAccessList) != 0) && errno != ENODATA
        && errno != ENOTSUP) {
        if (!got.lost.contains(QLatin1String(kAccessList)))
            got.lost << QLatin1String(kAccessList);
        bListLost = true;
        got.bAttributes = false;
    }
    // Without the group, or without its list (whose entries may shut out a
    // user the other bits let in, and whose mask the group bits are), the
    // file is its owner's alone.
    mode_t mode = old.st_mode & 07777;
    if (!got.bGroup || bListLost) {
        mode &= 0700;
        got.bOwnerOnly = (old.st_mode & 077) != 0;
    }
    // The owner last: a process without CAP_FOWNER may set the mode and
    // the list only of its own files. Until then no set-user-id bit for
    // the process's own user.
    const bool bOwnerNow = now.st_uid == old.st_uid;
    if (::fchmod(outFd, bOwnerNow ? mode : mode & ~mode_t(S_ISUID)) != 0)
        got.nModeError = errno;
    got.bOwner = bOwnerNow || ::fchown(outFd, old.st_uid, static_cast<uid_t>(-1)) == 0;
    if (got.bOwner && !bOwnerNow) {
        // The change of owner cleared the set-id bits and the file's
        // capabilities, which go back where the process may.
        struct stat after;
        if (::fstat(outFd, &after) == 0 && (after.st_mode & 07777) != mode && ::fchmod(outFd, mode) != 0)
            got.nModeError = errno;
        bool bHad = false, bLost = false;
        if (!CopyAttributes(src, outFd, got.bGroup, true, got.lost, &bHad, &bLost))
            got.bAttributes = false;
    }
    struct stat end;
    got.bMode = got.nModeError == 0 && ::fstat(outFd, &end) == 0 && (end.st_mode & 07777) == (old.st_mode & 07777);
    return got.Whole();
}

namespace {

constexpr char kCapability[] = "security.capability";

}  // namespace

ClearedByWrite WhatAWriteClears(int srcFd, const struct stat& st)
{
    ClearedByWrite was;
    was.nMode = st.st_mode & 07777;
    was.bCapability = CAttributes(srcFd).Value(kCapability, was.capability);
    return was;
}

bool GiveBackWhatAWriteCleared(int fd, const ClearedByWrite& was, QStringList& lost)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return false;
    QByteArray value;
    if (was.bCapability && !(CAttributes(fd).Value(kCapability, value) && value == was.capability)
        && ::fsetxattr(fd, kCapability, was.capability.constData(), size_t(was.capability.size()), 0) != 0
        && !lost.contains(QLatin1String(kCapability)))
        lost << QLatin1String(kCapability);
    if ((now.st_mode & 07777) == was.nMode)
        return true;
    if (::fchmod(fd, was.nMode) != 0 || ::fstat(fd, &now) != 0)
        return false;
    // A set-group-id bit the process may not set is dropped without an
    // error.
    if ((now.st_mode & 07777) != was.nMode) {
        errno = EPERM;
        return false;
    }
    return true;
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
    if (::fstatvfs(fd, &fs) != 0 || fs.f_blocks == 0)
        return -1;
    return int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
}

bool KeepCopy(int srcFd, const struct stat& st, const QString& keepBeside, const QString& suffix, CFileBeside& kept,
              bool& bNoRoom, const CopyProgress& fnProgress, bool bListed, int dirFd, Likeness* pGot)
{
    bNoRoom = false;
    if (!kept.Create(keepBeside, suffix, bListed, 0600, dirFd))
        return false;
    // Its readers are the file's as far as the process may give them; a
    // copy is no worse for what it could not take, which only narrows it.
    Likeness got;
    KeepLikeness(srcFd, st, kept.Fd(), got);
    // What it took that filling it clears (set-id bits, capabilities) is
    // given back after.
    struct stat like;
    ClearedByWrite took;
    if (::fstat(kept.Fd(), &like) == 0)
        took = WhatAWriteClears(kept.Fd(), like);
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
    if (ok && (took.bCapability || (took.nMode & (S_ISUID | S_ISGID)))
        && !GiveBackWhatAWriteCleared(kept.Fd(), took, got.lost))
        got.bMode = false;
    if (pGot)
        *pGot = got;
    if (!ok || !SyncFd(kept.Fd()) || !kept.CloseAndReopen() || !SyncFolderOf(kept.Path(), dirFd, kept.Fd())) {
        kept.Discard();
        return false;
    }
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
    return LockForReplace(AT_FDCWD, PathToNative(path), path, fnGoOn);
}

ScopedFd LockForReplace(int dirFd, const QByteArray& name, const QString& path, const std::function<bool()>& fnGoOn)
{
    // A file this process holds as a temporary one (its own shared lock)
    // would wait for itself.
    if (IsTempFileHeld(path)) {
        errno = EDEADLK;
        return ScopedFd();
    }
    ScopedFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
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
