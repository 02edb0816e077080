// Hand-off files "O_P_<n>" in the editor's data folder: the paths a process
// hands to the running editor; n is the number of milliseconds since
// midnight UTC when the file was written (0 to 86,399,999). The file is
// kTag and a NUL, then each path's bytes, as the file system names them,
// followed by a NUL: a path holds any byte but NUL ("?", line breaks, bytes
// that are not UTF-8), so every path reads back exactly.
//
// Written by the editor and by the context-menu library (which links
// nothing of the editor), so plain C++ and POSIX only; both include it.
//
// A writer fills a private file and links it to a free "O_P_<n>": a reader
// never sees a half-written file and no writer appends to another's. A
// reader locks the file exclusively, so two running editors never take the
// same file.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace cv_hand_off {

inline constexpr char kPrefix[] = "O_P_";
// Files are written under this prefix before they get their name.
inline constexpr char kPrivatePrefix[] = ".hand-off-";
// A name taken by another writer, or a file another reader holds, is tried
// again after kRetryMs, at most kAttempts times in all.
inline constexpr int kAttempts = 50;
inline constexpr int kRetryMs = 100;
// A private file older than this was left by a writer that crashed.
inline constexpr time_t kStaleSeconds = 60;

// The first entry of every hand-off file names its form. Files of an
// earlier form (UTF-16 paths each ended by "?") do not begin with it and
// give no paths.
inline constexpr char kTag[] = "Corvantis hand-off 2";

// The file's contents for the paths, in their order (an empty path is an
// empty entry). False when a path holds a NUL, which no file name can.
inline bool EncodeEntries(const std::vector<std::string>& paths, std::string& contents)
{
    contents.assign(kTag, sizeof kTag);  // the NUL included
    for (const std::string& path : paths) {
        if (path.find('\0') != std::string::npos)
            return false;
        contents += path;
        contents.push_back('\0');
    }
    return true;
}

// The paths of a file's contents: none without the tag; bytes after the
// last NUL are no entry.
inline std::vector<std::string> DecodeEntries(const std::string& contents)
{
    std::vector<std::string> paths;
    if (contents.compare(0, sizeof kTag, kTag, sizeof kTag) != 0)
        return paths;
    size_t start = sizeof kTag;
    for (;;) {
        const size_t end = contents.find('\0', start);
        if (end == std::string::npos)
            return paths;
        paths.push_back(contents.substr(start, end - start));
        start = end + 1;
    }
}

// The folder this process was started in (its current folder), or empty
// when it has none (removed meanwhile).
inline std::string CurrentFolder()
{
    char* folder = ::getcwd(nullptr, 0);
    if (!folder)
        return {};
    std::string result = folder[0] == '/' ? folder : "";
    std::free(folder);
    return result;
}

// The path a hand-off carries for a name the user gave: the editor that
// opens it has a folder of its own, so a relative name is taken from
// folder, the one the user started in. Every name is a path here, "-x" as
// much as "x". The result is absolute and tidy: no empty or "." parts;
// ".." is resolved by the file system up to the last one (a folder that
// links elsewhere has its own parent), and only where that fails by
// dropping the part before it; a trailing "/" stays, since a file name
// followed by "/" names no file. Empty for an empty name, or a relative one
// without an absolute folder.
inline std::string AbsolutePath(const std::string& name, const std::string& folder)
{
    if (name.empty())
        return {};
    if (name[0] != '/' && (folder.empty() || folder[0] != '/'))
        return {};
    const std::string full = name[0] == '/' ? name : folder + "/" + name;
    std::vector<std::string> parts;
    bool bTrailingSlash = false;
    for (size_t start = 0; start <= full.size();) {
        size_t end = full.find('/', start);
        if (end == std::string::npos)
            end = full.size();
        const std::string part = full.substr(start, end - start);
        bTrailingSlash = part.empty() || part == ".";
        if (!bTrailingSlash)
            parts.push_back(part);
        start = end + 1;
    }
    std::string base = "/";
    size_t first = 0;
    size_t lastUp = parts.size();
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i] == "..")
            lastUp = i;
    if (lastUp < parts.size()) {
        std::string upTo;
        for (size_t i = 0; i <= lastUp; ++i)
            upTo += "/" + parts[i];
        if (char* resolved = ::realpath(upTo.c_str(), nullptr)) {
            base = resolved;
            std::free(resolved);
            first = lastUp + 1;
        }
    }
    std::vector<std::string> kept;
    for (size_t i = first; i < parts.size(); ++i) {
        if (parts[i] != "..")
            kept.push_back(parts[i]);
        else if (!kept.empty())
            kept.pop_back();
    }
    std::string result = base;
    for (const std::string& part : kept) {
        if (result.back() != '/')
            result += '/';
        result += part;
    }
    if (bTrailingSlash && result.back() != '/')
        result += '/';
    return result;
}

inline unsigned MillisecondsOfDayUtc()
{
    struct timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const long long ms = static_cast<long long>(ts.tv_sec % 86400) * 1000 + ts.tv_nsec / 1000000;
    return static_cast<unsigned>(ms);
}

inline std::string FileName(unsigned nMs)
{
    return kPrefix + std::to_string(nMs);
}

// "O_P_" and the decimal number of a moment of the day.
inline bool IsHandOffName(const char* name)
{
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return false;
    const char* p = name + sizeof kPrefix - 1;
    const size_t n = std::strlen(p);
    if (n == 0 || n > 8 || (n > 1 && p[0] == '0'))
        return false;
    unsigned long v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + unsigned(p[i] - '0');
    }
    return v < 86400000ul;
}

inline bool WriteAllBytes(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Private files that a writer left behind when it crashed before linking
// them to their name: gone after a minute, a live writer takes less.
inline void RemoveStalePrivateFiles(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    const time_t now = ::time(nullptr);
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, kPrivatePrefix, sizeof kPrivatePrefix - 1) != 0)
            continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            now - st.st_mtime > kStaleSeconds)
            ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(d);
}

// Writes contents (EncodeEntries) into a new hand-off file in dir (mode
// 0600). True with the file's path in outPath; false with errno set.
inline bool Write(const std::string& dir, const std::string& contents, std::string& outPath)
{
    outPath.clear();
    RemoveStalePrivateFiles(dir);
    std::string tmpl = dir + "/" + kPrivatePrefix + "XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAllBytes(fd, contents);
    ok = (::close(fd) == 0) && ok;
    int err = ok ? 0 : errno;
    if (ok) {
        ok = false;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0)
                ::usleep(kRetryMs * 1000);
            const std::string name = dir + "/" + FileName(MillisecondsOfDayUtc());
            if (::link(tmpl.c_str(), name.c_str()) == 0) {
                outPath = name;
                ok = true;
                break;
            }
            err = errno;
            if (err != EEXIST)
                break;
        }
    }
    ::unlink(tmpl.c_str());
    if (!ok)
        errno = err;
    return ok;
}

// The hand-off files in dir, in the order the folder lists them (names
// only; links and folders are left out).
inline std::vector<std::string> List(const std::string& dir)
{
    std::vector<std::string> names;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return names;
    }
    while (dirent* e = ::readdir(d)) {
        struct stat st;
        if (IsHandOffName(e->d_name) && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            names.push_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

enum class TakeResult { Taken, Gone, Busy };

// Reads one hand-off file into bytes and removes its name; nothing is ever
// written to it (the name may be a link of a file elsewhere). Gone when it
// no longer exists (another reader took it); Busy when another reader held
// it for all attempts or it could not be read: it is left for a later call.
inline TakeResult Take(const std::string& path, std::string& bytes, int nAttempts = kAttempts)
{
    bytes.clear();
    int fd = -1;
    for (int attempt = 0; attempt < nAttempts; ++attempt) {
        if (attempt > 0)
            ::usleep(kRetryMs * 1000);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return errno == ENOENT ? TakeResult::Gone : TakeResult::Busy;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
        return TakeResult::Busy;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return TakeResult::Busy;
    }
    // The reader before this one removed the name while this one waited for
    // the lock: the file has no name left, or the name is another file's.
    struct stat named;
    if (st.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino) {
        ::close(fd);
        return TakeResult::Gone;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            bytes.clear();
            return TakeResult::Busy;
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    // Removed while still locked: a reader that gets the lock next finds
    // the name gone.
    ::unlink(path.c_str());
    ::close(fd);
    return TakeResult::Taken;
}

}  // namespace cv_hand_off
