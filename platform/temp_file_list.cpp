#include "platform/temp_file_list.h"

#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_nRetries{TEMP_LIST_RETRIES};

// This process's shared locks on the temporary files it uses, by path. A
// lock lives as long as its descriptor.
std::mutex g_holdLock;
NoDestructor<std::map<QString, int>> g_mapHoldsStorage;
std::map<QString, int>& g_mapHolds = *g_mapHoldsStorage;

// Which file a listed name held. An inode number alone is not enough: a
// file system may give a deleted file's number to the next file made in
// the folder, so the birth time and the generation number, where the file
// system tells them, tell the two apart.
struct FileIdentity {
    uint64_t nDev = 0;
    uint64_t nIno = 0;
    bool bBirth = false;
    int64_t nBirthSec = 0;
    uint32_t nBirthNsec = 0;
    bool bGeneration = false;
    uint32_t nGeneration = 0;
    bool bRegular = false;  // not recorded: only how it is checked
};

void TakeStatx(const struct statx& sx, FileIdentity& id)
{
    id.nDev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.nIno = sx.stx_ino;
    id.bBirth = (sx.stx_mask & STATX_BTIME) != 0;
    if (id.bBirth) {
        id.nBirthSec = sx.stx_btime.tv_sec;
        id.nBirthNsec = sx.stx_btime.tv_nsec;
    }
    id.bRegular = S_ISREG(sx.stx_mode);
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_INO | STATX_BTIME;

// The identity of the file open at fd, with its generation where the file
// system has one.
bool IdentityOfFd(int fd, FileIdentity& id)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, kStatxMask, &sx) != 0)
        return false;
    TakeStatx(sx, id);
    // The kernel writes an int there; room for a long all the same.
    uint64_t buf = 0;
    id.bGeneration = id.bRegular && ::ioctl(fd, FS_IOC_GETVERSION, &buf) == 0;
    if (id.bGeneration)
        std::memcpy(&id.nGeneration, &buf, sizeof id.nGeneration);
    return true;
}

// What the name itself holds (a link is not followed); without the
// generation, which needs the file opened.
bool IdentityOfName(const QByteArray& name, FileIdentity& id)
{
    struct statx sx;
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0)
        return false;
    TakeStatx(sx, id);
    return true;
}

// Whether now is the file listed: the same device and inode, and the same
// birth time and generation where both sides tell them.
bool SameFile(const FileIdentity& now, const FileIdentity& listed)
{
    if (now.nDev != listed.nDev || now.nIno != listed.nIno)
        return false;
    if (now.bBirth && listed.bBirth && (now.nBirthSec != listed.nBirthSec || now.nBirthNsec != listed.nBirthNsec))
        return false;
    return !(now.bGeneration && listed.bGeneration && now.nGeneration != listed.nGeneration);
}

// Drops holds of files that were deleted meanwhile. Caller has g_holdLock.
void PruneHolds()
{
    for (auto it = g_mapHolds.begin(); it != g_mapHolds.end();) {
        struct stat st;
        if (::fstat(it->second, &st) != 0 || st.st_nlink == 0) {
            ::close(it->second);
            it = g_mapHolds.erase(it);
        } else {
            ++it;
        }
    }
}

// Opens a listed file to hold it (a shared lock) or to look for holds (an
// exclusive one). A lock needs no particular access: a regular file the
// user may only write (a save's new file that took the mode of such a
// file, a backup link of one) is opened for writing, never written.
int OpenForHold(const QByteArray& name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 || errno != EACCES)
        return fd;
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    return ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

// What a clean-up did with one entry.
enum class Fate {
    Gone,      // deleted, or missing already: the entry goes
    NotOurs,   // the name holds another file, which stays: the entry goes
    Stays,     // held by a running process, or the system refused (errno)
};

// An entry without the file's identity: the name is deleted unless another
// process holds it. A missing file counts as deleted.
Fate DeleteUnlessHeld(const QString& path)
{
    const QByteArray name = PathToNative(path);
    ScopedFd fd(OpenForHold(name));
    if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        errno = EBUSY;
        return Fate::Stays;
    }
    // A link, or a file that cannot be opened, is nobody's copy in use.
    if (::unlink(name.constData()) == 0 || errno == ENOENT)
        return Fate::Gone;
    return Fate::Stays;
}

// Where the name no longer leads to any file.
Fate Missing()
{
    return errno == ENOENT || errno == ENOTDIR ? Fate::Gone : Fate::Stays;
}

// An entry with the file's identity: the name is deleted only while it
// holds that file and no other process holds it. The last check comes
// right before the removal, as a file beside a target checks its own name.
Fate DeleteIfStillListedFile(const QString& path, const FileIdentity& listed)
{
    const QByteArray name = PathToNative(path);
    FileIdentity now;
    if (!IdentityOfName(name, now))
        return Missing();
    if (!SameFile(now, listed))
        return Fate::NotOurs;
    // Only a regular file is opened: opening a device may act on it.
    if (now.bRegular) {
        ScopedFd fd(OpenForHold(name));
        if (!fd.valid() && errno == ENOENT)
            return Fate::Gone;
        // Another program holds a lease on it (as a file server does): in
        // use, though no instance of this program could hold it.
        if (!fd.valid() && errno == EWOULDBLOCK) {
            errno = EBUSY;
            return Fate::Stays;
        }
        if (fd.valid()) {
            FileIdentity held;
            if (!IdentityOfFd(fd.get(), held) || !SameFile(held, listed))
                return Fate::NotOurs;
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                errno = EBUSY;
                return Fate::Stays;
            }
        }
        // A file this user may neither read nor write is nobody's copy in
        // use.
    }
    if (!IdentityOfName(name, now))
        return Missing();
    if (!SameFile(now, listed))
        return Fate::NotOurs;
    if (::unlink(name.constData()) == 0 || errno == ENOENT)
        return Fate::Gone;
    return Fate::Stays;
}

// Opens TEMP.DATA and takes its exclusive lock, waiting for other holders
// as RegisterTempFile does; an invalid descriptor when that fails.
ScopedFd LockTempList()
{
    const QByteArray name = PathToNative(TempListPath());
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ScopedFd fd(::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid())
            return fd;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK || attempt + 1 >= g_nRetries.load())
            return ScopedFd();
    }
}

bool ReadAllFrom(int fd, QByteArray& bytes)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(chunk, n);
    }
}

void PutUnit(QByteArray& out, char16_t unit)
{
    out.append(static_cast<char>(unit & 0xFF));
    out.append(static_cast<char>(unit >> 8));
}

QByteArray EntryOf(const QString& path)
{
    QByteArray entry;
    entry.reserve((path.size() + 1) * 2);
    for (QChar c : path)
        PutUnit(entry, c.unicode());
    PutUnit(entry, u'|');
    return entry;
}

// The entry after a listed name that records its file. The path is in hex
// since it may hold "|" (which splits it into several names for a reader
// that does not know the record).
QByteArray IdentityEntryOf(const QString& path, const FileIdentity& id)
{
    const QByteArray text =
        QByteArray::number(id.nDev) + ':' + QByteArray::number(id.nIno) + ':' +
        (id.bBirth ? QByteArray::number(id.nBirthSec) + '.' + QByteArray::number(id.nBirthNsec) : QByteArray("-")) +
        ':' + (id.bGeneration ? QByteArray::number(id.nGeneration) : QByteArray("-")) + ':' +
        PathToNative(path).toHex();
    QByteArray entry;
    entry.reserve((text.size() + 2) * 2);
    PutUnit(entry, 0);
    for (char c : text)
        PutUnit(entry, char16_t(static_cast<unsigned char>(c)));
    PutUnit(entry, u'|');
    return entry;
}

bool ParseHex(const QByteArray& text, QByteArray& bytes)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    bytes = QByteArray::fromHex(text);
    return true;
}

// The identity entry's fields (its text after the NUL); false when it is
// none this version wrote.
bool ParseIdentity(QStringView text, FileIdentity& id, QByteArray& nativePath)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    const QList<QByteArray> fields = text.toLatin1().split(':');
    if (fields.size() != 5)
        return false;
    bool ok = false, okDev = false, okIno = false;
    id.nDev = fields[0].toULongLong(&okDev);
    id.nIno = fields[1].toULongLong(&okIno);
    if (!okDev || !okIno)
        return false;
    id.bBirth = fields[2] != "-";
    if (id.bBirth) {
        const QList<QByteArray> parts = fields[2].split('.');
        if (parts.size() != 2)
            return false;
        id.nBirthSec = parts[0].toLongLong(&ok);
        if (!ok)
            return false;
        id.nBirthNsec = parts[1].toUInt(&ok);
        if (!ok)
            return false;
    }
    id.bGeneration = fields[3] != "-";
    if (id.bGeneration) {
        id.nGeneration = fields[3].toUInt(&ok);
        if (!ok)
            return false;
    }
    return ParseHex(fields[4], nativePath);
}

// One item of the list, in bytes [nBegin, nEnd) with its separators.
struct ListItem {
    enum Kind {
        Name,    // a name without a record of its file (an earlier version's)
        Record,  // a name and the file it held
        Stray,   // a record whose name was taken off by an earlier version
        Kept,    // an in-place save's kept copy (path) of target
    } kind = Name;
    qsizetype nBegin = 0;
    qsizetype nEnd = 0;
    QString path;  // a stray's, when it could be read
    FileIdentity id;
    QString target;
};

const QStringView kKeptTag = u"kept:";

QByteArray KeptEntryOf(const QString& path, const FileIdentity& id, const QString& target)
{
    // The identity entry with the tag after its NUL and the file at its end.
    QByteArray entry = IdentityEntryOf(path, id);
    entry.chop(2);
    QByteArray text = ':' + PathToNative(target).toHex();
    QByteArray out;
    PutUnit(out, 0);
    for (QChar c : kKeptTag)
        PutUnit(out, c.unicode());
    out += entry.mid(2);
    for (char c : text)
        PutUnit(out, char16_t(static_cast<unsigned char>(c)));
    PutUnit(out, u'|');
    return out;
}

// A kept entry's fields (its text after the NUL and the tag).
bool ParseKept(QStringView text, ListItem& item)
{
    const qsizetype cut = text.lastIndexOf(u':');
    QByteArray native, target;
    if (cut < 0 || !ParseIdentity(text.left(cut), item.id, native) || !ParseHex(text.mid(cut + 1).toLatin1(), target))
        return false;
    item.kind = ListItem::Kept;
    item.path = PathFromNative(native);
    item.target = PathFromNative(target);
    return true;
}

// The list's items in order; *pnUsed: where the text after the last
// separator starts.
std::vector<ListItem> ParseList(const QByteArray& bytes, qsizetype* pnUsed)
{
    std::vector<ListItem> items;
    auto unit = [&bytes](qsizetype i) {
        return char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    };
    const qsizetype nUnits = bytes.size() / 2;
    qsizetype start = 0;
    for (qsizetype i = 0; i < nUnits; ++i) {
        if (unit(i) != u'|')
            continue;
        QString piece;
        piece.reserve(i - start);
        for (qsizetype k = start; k < i; ++k)
            piece.append(QChar(unit(k)));
        ListItem item;
        item.nBegin = 2 * start;
        item.nEnd = 2 * (i + 1);
        start = i + 1;
        QByteArray native;
        if (piece.isEmpty() || piece[0] != QChar(u'\0')) {
            item.path = piece;
            items.push_back(std::move(item));
            continue;
        }
        item.kind = ListItem::Stray;
        if (QStringView(piece).mid(1).startsWith(kKeptTag)) {
            ParseKept(QStringView(piece).mid(1 + kKeptTag.size()), item);
            items.push_back(std::move(item));
            continue;
        }
        if (!ParseIdentity(QStringView(piece).mid(1), item.id, native)) {
            items.push_back(std::move(item));
            continue;
        }
        item.path = PathFromNative(native);
        // The name it follows: as many pieces as "|" split it into.
        const size_t nPieces = size_t(native.count('|')) + 1;
        if (items.size() >= nPieces) {
            const size_t first = items.size() - nPieces;
            QString joined;
            bool bNames = true;
            for (size_t k = first; k < items.size() && bNames; ++k) {
                bNames = items[k].kind == ListItem::Name;
                if (k > first)
                    joined += u'|';
                joined += items[k].path;
            }
            if (bNames && PathToNative(joined) == native) {
                item.kind = ListItem::Record;
                item.nBegin = items[first].nBegin;
                item.path = joined;
                items.resize(first);
            }
        }
        items.push_back(std::move(item));
    }
    if (pnUsed)
        *pnUsed = 2 * start;
    return items;
}

// What a clean-up does with one item.
Fate CleanUp(const ListItem& item)
{
    switch (item.kind) {
    case ListItem::Name:
        return DeleteUnlessHeld(item.path);
    case ListItem::Record:
        return DeleteIfStillListedFile(item.path, item.id);
    case ListItem::Stray:
        break;
    case ListItem::Kept:
        // Only a start that tells the user takes it.
        errno = EBUSY;
        return Fate::Stays;
    }
    return Fate::NotOurs;
}

// Reads the locked list from its start.
bool ReadList(int fd, QByteArray& bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && ReadAllFrom(fd, bytes);
}

bool WriteList(int fd, const QByteArray& bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes.constData(), size_t(bytes.size())) &&
           ::ftruncate(fd, bytes.size()) == 0;
}

// Rewrites the locked list with each item's bytes as fnItem gives them
// (the text after the last separator stays as it was); nothing is written
// when no item changed. False when the write failed.
template <typename Fn>
bool RewriteList(int fd, const QByteArray& bytes, const std::vector<ListItem>& items, qsizetype nUsed, Fn fnItem)
{
    QByteArray out;
    out.reserve(bytes.size());
    bool bChanged = false;
    for (const ListItem& item : items) {
        const QByteArray old = bytes.mid(item.nBegin, item.nEnd - item.nBegin);
        const QByteArray now = fnItem(item, old);
        bChanged = bChanged || now != old;
        out += now;
    }
    if (!bChanged)
        return true;
    out += bytes.mid(nUsed);
    return WriteList(fd, out);
}

bool IsOf(const ListItem& item, const QString& path)
{
    return item.path == path;
}

// The list, locked, read and parsed; Open is false when it could not be.
struct LockedList {
    ScopedFd fd;
    QByteArray bytes;
    std::vector<ListItem> items;
    qsizetype nUsed = 0;

    bool Open()
    {
        fd = LockTempList();
        if (!fd.valid() || !ReadList(fd.get(), bytes))
            return false;
        items = ParseList(bytes, &nUsed);
        return true;
    }
    template <typename Fn>
    bool Rewrite(Fn fnItem)
    {
        return RewriteList(fd.get(), bytes, items, nUsed, fnItem);
    }
};

// Records in the list that the file now at path is the one listed for it.
void Relist(const QString& path, const FileIdentity& id)
{
    LockedList list;
    if (!list.Open())
        return;
    list.Rewrite([&](const ListItem& item, const QByteArray& old) {
        return item.kind == ListItem::Record && IsOf(item, path) ? EntryOf(path) + IdentityEntryOf(path, id) : old;
    });
}

// Takes the hold; *pReplaced: the name holds another file than the one
// held so far (or none was), whose identity is in *pId.
int TakeHold(const QString& path, bool* pReplaced, FileIdentity* pId)
{
    *pReplaced = false;
    const QByteArray name = PathToNative(path);
    ScopedFd fd(OpenForHold(name));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return 0;
    std::lock_guard<std::mutex> lock(g_holdLock);
    PruneHolds();
    if (auto it = g_mapHolds.find(path); it != g_mapHolds.end()) {
        struct stat held;
        if (::fstat(it->second, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino)
            return 1;
        ::close(it->second);
        g_mapHolds.erase(it);
    }
    *pReplaced = IdentityOfFd(fd.get(), *pId);
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
        return 0;
    g_mapHolds[path] = fd.release();
    return 1;
}

// Takes the hold on the file open at fd under path.
bool HoldFile(const QString& path, int fd)
{
    ScopedFd held(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!held.valid() || ::flock(held.get(), LOCK_SH | LOCK_NB) != 0)
        return false;
    std::lock_guard<std::mutex> lock(g_holdLock);
    PruneHolds();
    if (auto it = g_mapHolds.find(path); it != g_mapHolds.end()) {
        ::close(it->second);
        g_mapHolds.erase(it);
    }
    g_mapHolds[path] = held.release();
    return true;
}

int AppendToList(const QString& path, const FileIdentity& id)
{
    const QByteArray entry = EntryOf(path) + IdentityEntryOf(path, id);
    // Never truncated on opening: other writers' entries stay. Another
    // writer or the cleaner holds it: wait for it, boundedly.
    ScopedFd fd = LockTempList();
    if (!fd.valid())
        return 0;
    if (::lseek(fd.get(), 0, SEEK_END) < 0 || !WriteAll(fd.get(), entry.constData(), size_t(entry.size())))
        return 0;
    return fd.close() ? 1 : 0;
}

}  // namespace

int UnregisterTempFile(const QString& path)
{
    ReleaseTempFile(path);
    LockedList list;
    if (!list.Open())
        return 0;
    const bool ok = list.Rewrite([&](const ListItem& item, const QByteArray& old) {
        return IsOf(item, path) ? QByteArray() : old;
    });
    return ok ? 1 : 0;
}

void RemoveTempFile(const QString& path)
{
    const int saved = errno;
    ::unlink(PathToNative(path).constData());
    UnregisterTempFile(path);
    errno = saved;
}

int RemoveLeftoverTempFile(const QString& path)
{
    LockedList list;
    if (!list.Open())
        return 0;
    bool bListed = false, bDeleted = false;
    for (const ListItem& item : list.items) {
        if (item.kind == ListItem::Stray || item.kind == ListItem::Kept || !IsOf(item, path))
            continue;
        bListed = true;
        const Fate fate = CleanUp(item);
        if (fate == Fate::Stays)
            return 0;
        bDeleted = bDeleted || fate == Fate::Gone;
    }
    if (!bListed)
        return 0;
    list.Rewrite([&](const ListItem& item, const QByteArray& old) { return IsOf(item, path) ? QByteArray() : old; });
    return bDeleted ? 1 : 0;
}

void SetTempListRetriesForTests(int nTries)
{
    g_nRetries.store(nTries > 0 ? nTries : TEMP_LIST_RETRIES);
}

QString TempListPath()
{
    return g_szDataDir + QStringLiteral("/TEMP.DATA");
}

int HoldTempFile(const QString& path)
{
    bool bReplaced = false;
    FileIdentity id;
    const int held = TakeHold(path, &bReplaced, &id);
    if (bReplaced)
        Relist(path, id);
    return held;
}

int IsTempFileHeld(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_holdLock);
    return g_mapHolds.count(path) ? 1 : 0;
}

void ReleaseTempFile(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_holdLock);
    if (auto it = g_mapHolds.find(path); it != g_mapHolds.end()) {
        ::close(it->second);
        g_mapHolds.erase(it);
    }
}

int HeldTempFileCount()
{
    std::lock_guard<std::mutex> lock(g_holdLock);
    PruneHolds();
    return static_cast<int>(g_mapHolds.size());
}

int RegisterTempFile(const QString& path)
{
    // Held before it is listed, so no cleaner ever sees it unheld.
    bool bReplaced = false;
    FileIdentity id;
    TakeHold(path, &bReplaced, &id);
    // A new hold tells the file; else (held already, or not to be opened)
    // the name is read, and the generation through an open where allowed.
    const QByteArray name = PathToNative(path);
    if (!bReplaced) {
        if (!IdentityOfName(name, id))
            return 0;
        if (id.bRegular) {
            ScopedFd fd(OpenForHold(name));
            FileIdentity opened;
            if (fd.valid() && IdentityOfFd(fd.get(), opened) && SameFile(opened, id))
                id = opened;
        }
    }
    return AppendToList(path, id);
}

int RegisterTempFile(const QString& path, int fd)
{
    bool bReplaced = false;
    FileIdentity id;
    TakeHold(path, &bReplaced, &id);
    if (!IdentityOfFd(fd, id))
        return 0;
    return AppendToList(path, id);
}

void DeleteRegisteredTempFiles()
{
    {
        std::lock_guard<std::mutex> lock(g_holdLock);
        for (const auto& [path, fd] : g_mapHolds)
            ::close(fd);
        g_mapHolds.clear();
    }

    const QByteArray name = PathToNative(TempListPath());
    ScopedFd fd(::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    QByteArray bytes;
    if (!ReadAllFrom(fd.get(), bytes))
        return;  // unread: the list stays as it is
    if (::ftruncate(fd.get(), 0) != 0)
        return;

    // Unfinished saves stay for the start that tells of them.
    QByteArray rest;
    for (const ListItem& item : ParseList(bytes, nullptr)) {
        if (item.kind == ListItem::Kept) {
            rest += bytes.mid(item.nBegin, item.nEnd - item.nBegin);
            continue;
        }
        if (CleanUp(item) == Fate::Stays) {
            // This entry and every one after it wait for the next clean-up.
            rest += bytes.mid(item.nBegin);
            break;
        }
    }
    if (!rest.isEmpty() && ::lseek(fd.get(), 0, SEEK_SET) == 0)
        WriteAll(fd.get(), rest.constData(), size_t(rest.size()));
}

int ListKeptCopy(const QString& path, const QString& target, int fd)
{
    // A hold taken here goes again when the copy is not listed: only one
    // this process had before stays.
    struct HoldTaken {
        const QString& path;
        const bool bHadOne;
        bool bKeep = false;
        ~HoldTaken()
        {
            if (!bKeep && !bHadOne) {
                const int saved = errno;
                ReleaseTempFile(path);
                errno = saved;
            }
        }
    } hold{path, IsTempFileHeld(path) != 0};
    // Held first: a start meanwhile sees a save under way.
    FileIdentity id;
    if (fd >= 0) {
        if (!IdentityOfFd(fd, id) || !HoldFile(path, fd))
            return 0;
    } else {
        bool bReplaced = false;
        TakeHold(path, &bReplaced, &id);
        if (!bReplaced) {
            ScopedFd named(OpenForHold(PathToNative(path)));
            if (!named.valid() || !IdentityOfFd(named.get(), id))
                return 0;
        }
    }
    LockedList list;
    if (!list.Open()) {
        if (!errno)
            errno = EIO;
        return 0;
    }
    // In one write with the copy's entry as a temporary file, which it
    // replaces: a kill leaves one or the other.
    QByteArray out;
    for (const ListItem& item : list.items)
        if (!IsOf(item, path))
            out += list.bytes.mid(item.nBegin, item.nEnd - item.nBegin);
    out += KeptEntryOf(path, id, target);
    out += list.bytes.mid(list.nUsed);
    hold.bKeep = WriteList(list.fd.get(), out) && list.fd.close();
    return hold.bKeep ? 1 : 0;
}

QList<UnfinishedSave> TakeUnfinishedSaves()
{
    QList<UnfinishedSave> saves;
    LockedList list;
    if (!list.Open())
        return saves;
    std::vector<bool> drop(list.items.size(), false);
    for (size_t i = 0; i < list.items.size(); ++i) {
        const ListItem& item = list.items[i];
        if (item.kind != ListItem::Kept)
            continue;
        const QByteArray name = PathToNative(item.path);
        FileIdentity now;
        drop[i] = true;
        if (!IdentityOfName(name, now) || !SameFile(now, item.id))
            continue;
        ScopedFd fd(OpenForHold(name));
        if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            // A running instance is still saving.
            drop[i] = false;
            continue;
        }
        saves.push_back({item.target, item.path});
    }
    size_t i = 0;
    list.Rewrite([&](const ListItem&, const QByteArray& old) { return drop[i++] ? QByteArray() : old; });
    return saves;
}

QStringList TempListNames()
{
    LockedList list;
    QStringList names;
    if (!list.Open())
        return names;
    for (const ListItem& item : list.items)
        if (item.kind != ListItem::Stray)
            names << item.path;
    return names;
}
