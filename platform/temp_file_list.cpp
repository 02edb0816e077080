#include "platform/temp_file_list.h"

#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_nRetries{TEMP_LIST_RETRIES};

// This process's shared locks on the temporary files it uses, by path. A
// lock lives as long as its descriptor.
std::mutex g_holdLock;
std::map<QString, int> g_mapHolds;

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

int OpenForHold(const QByteArray& name)
{
    return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

// Deletes one listed file unless another process holds it. False (errno
// set) when it stays; a missing file counts as deleted.
bool DeleteUnlessHeld(const QString& path)
{
    const QByteArray name = PathToNative(path);
    ScopedFd fd(OpenForHold(name));
    if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        errno = EBUSY;
        return false;
    }
    // A link, or a file that cannot be opened, is nobody's copy in use.
    if (::unlink(name.constData()) == 0 || errno == ENOENT)
        return true;
    return false;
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

// The list's entries with their separators, in order.
std::vector<QByteArray> SplitEntries(const QByteArray& bytes)
{
    std::vector<QByteArray> entries;
    qsizetype start = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == '|' && bytes[i + 1] == 0) {
            entries.push_back(bytes.mid(start, i + 2 - start));
            start = i + 2;
        }
    }
    return entries;
}

QByteArray EntryOf(const QString& path)
{
    QByteArray entry;
    entry.reserve((path.size() + 1) * 2);
    auto put = [&entry](char16_t unit) {
        entry.append(static_cast<char>(unit & 0xFF));
        entry.append(static_cast<char>(unit >> 8));
    };
    for (QChar c : path)
        put(c.unicode());
    put(u'|');
    return entry;
}

// On the locked list: whether it lists path; with bRemove its entries are
// taken off (anything after the last separator is kept as it was).
bool FindInList(int fd, const QString& path, bool bRemove, bool* pWritten = nullptr)
{
    QByteArray bytes;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !ReadAllFrom(fd, bytes))
        return false;
    const QByteArray entry = EntryOf(path);
    QByteArray kept;
    bool bFound = false;
    qsizetype nUsed = 0;
    for (const QByteArray& e : SplitEntries(bytes)) {
        nUsed += e.size();
        if (e == entry)
            bFound = true;
        else
            kept += e;
    }
    kept += bytes.mid(nUsed);
    if (bRemove && bFound) {
        const bool ok = ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, kept.constData(), size_t(kept.size())) &&
                        ::ftruncate(fd, kept.size()) == 0;
        if (pWritten)
            *pWritten = ok;
    } else if (pWritten) {
        *pWritten = true;
    }
    return bFound;
}

}  // namespace

int UnregisterTempFile(const QString& path)
{
    ReleaseTempFile(path);
    ScopedFd list = LockTempList();
    if (!list.valid())
        return 0;
    bool bWritten = false;
    FindInList(list.get(), path, true, &bWritten);
    return bWritten ? 1 : 0;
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
    ScopedFd list = LockTempList();
    if (!list.valid() || !FindInList(list.get(), path, false) || !DeleteUnlessHeld(path))
        return 0;
    FindInList(list.get(), path, true);
    return 1;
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
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
        return 0;
    g_mapHolds[path] = fd.release();
    return 1;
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
    HoldTempFile(path);

    const QByteArray entry = EntryOf(path);
    // Never truncated on opening: other writers' entries stay. Another
    // writer or the cleaner holds it: wait for it, boundedly.
    ScopedFd fd = LockTempList();
    if (!fd.valid())
        return 0;
    if (::lseek(fd.get(), 0, SEEK_END) < 0 || !WriteAll(fd.get(), entry.constData(), size_t(entry.size())))
        return 0;
    return fd.close() ? 1 : 0;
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
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;  // unread: the list stays as it is
        if (n == 0)
            break;
        bytes.append(chunk, n);
    }
    if (::ftruncate(fd.get(), 0) != 0)
        return;

    const qsizetype nUnits = bytes.size() / 2;
    auto unit = [&bytes](qsizetype i) {
        return char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < nUnits; ++i) {
        if (unit(i) != u'|')
            continue;
        QString path;
        path.reserve(i - start);
        for (qsizetype k = start; k < i; ++k)
            path.append(QChar(unit(k)));
        if (!DeleteUnlessHeld(path)) {
            // This entry and every one after it wait for the next clean-up.
            const QByteArray rest = bytes.mid(2 * start);
            if (::lseek(fd.get(), 0, SEEK_SET) == 0)
                WriteAll(fd.get(), rest.constData(), size_t(rest.size()));
            break;
        }
        start = i + 1;
    }
}
