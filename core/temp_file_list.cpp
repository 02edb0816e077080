#include "core/temp_file_list.h"

#include "platform/app_services.h"
#include "platform/file_io.h"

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
    const QByteArray name = QFile::encodeName(path);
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

// TEMP.DATA opened (created when missing, never truncated) and locked
// exclusively; while another writer or the cleaner holds it the lock is
// tried again, boundedly. Invalid when it cannot be had.
ScopedFd OpenLockedList()
{
    const QByteArray name = QFile::encodeName(TempListPath());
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

bool ReadWholeList(int fd, QByteArray& bytes)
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

// Calls visit(path, first byte, byte after its "|") for each entry in
// order until it returns false.
template <typename Visit>
void ForEachEntry(const QByteArray& bytes, Visit visit)
{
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
        if (!visit(path, 2 * start, 2 * (i + 1)))
            return;
        start = i + 1;
    }
}

}  // namespace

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
    const QByteArray name = QFile::encodeName(path);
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

    std::vector<char> entry;
    entry.reserve(static_cast<size_t>(path.size() + 1) * 2);
    auto put = [&entry](char16_t unit) {
        entry.push_back(static_cast<char>(unit & 0xFF));
        entry.push_back(static_cast<char>(unit >> 8));
    };
    for (QChar c : path)
        put(c.unicode());
    put(u'|');

    ScopedFd fd(OpenLockedList());
    if (!fd.valid())
        return 0;
    if (::lseek(fd.get(), 0, SEEK_END) < 0 || !WriteAll(fd.get(), entry.data(), entry.size()))
        return 0;
    return fd.close() ? 1 : 0;
}

void UnregisterTempFile(const QString& path)
{
    ReleaseTempFile(path);
    ScopedFd fd(OpenLockedList());
    QByteArray bytes;
    if (!fd.valid() || !ReadWholeList(fd.get(), bytes))
        return;
    QByteArray kept;
    kept.reserve(bytes.size());
    ForEachEntry(bytes, [&](const QString& entry, qsizetype from, qsizetype to) {
        if (entry != path)
            kept.append(bytes.constData() + from, to - from);
        return true;
    });
    if (kept.size() == bytes.size() || ::ftruncate(fd.get(), 0) != 0)
        return;
    if (::lseek(fd.get(), 0, SEEK_SET) == 0)
        WriteAll(fd.get(), kept.constData(), size_t(kept.size()));
}

void DeleteRegisteredTempFiles()
{
    {
        std::lock_guard<std::mutex> lock(g_holdLock);
        for (const auto& [path, fd] : g_mapHolds)
            ::close(fd);
        g_mapHolds.clear();
    }

    const QByteArray name = QFile::encodeName(TempListPath());
    ScopedFd fd(::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    QByteArray bytes;
    if (!ReadWholeList(fd.get(), bytes))
        return;  // unread: the list stays as it is
    if (::ftruncate(fd.get(), 0) != 0)
        return;
    ForEachEntry(bytes, [&](const QString& path, qsizetype from, qsizetype) {
        if (DeleteUnlessHeld(path))
            return true;
        // This entry and every one after it wait for the next clean-up.
        const QByteArray rest = bytes.mid(from);
        if (::lseek(fd.get(), 0, SEEK_SET) == 0)
            WriteAll(fd.get(), rest.constData(), size_t(rest.size()));
        return false;
    });
}
