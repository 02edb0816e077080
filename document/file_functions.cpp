/*
 * Answers questions about a file's type, size and last-write time from stat or fstat. The path
 * functions share StatPath, and both time functions convert through TimespecToSystemTime. Results
 * are plain values, and no descriptor is opened or closed here.
 */
#include "document/file_functions.h"

#include "platform/app_services.h"
#include "platform/native_path.h"

#include <sys/stat.h>

#include <cerrno>

bool TimespecToSystemTime(const struct timespec& ts, SYSTEMTIME& out)
{
    struct tm tm {};
    const time_t secs = ts.tv_sec;
    if (!::gmtime_r(&secs, &tm))
        return false;
    // tm_year counts from 1900, so 124 gives 2024. The range is checked on a long because a cast
    // to 16 bits first would turn year 67560 into 2024.
    const long year = long(tm.tm_year) + 1900;
    if (year < 1601 || year > 30827)
        return false;
    out.wYear = static_cast<uint16_t>(year);
    out.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    out.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    out.wDay = static_cast<uint16_t>(tm.tm_mday);
    out.wHour = static_cast<uint16_t>(tm.tm_hour);
    out.wMinute = static_cast<uint16_t>(tm.tm_min);
    out.wSecond = static_cast<uint16_t>(tm.tm_sec);
    // Truncated, not rounded: 1999999 ns gives 1 ms.
    out.wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    return true;
}

namespace {

bool StatPath(const QString& path, struct stat& st)
{
    const QByteArray name = PathToNative(path);
    return !name.isEmpty() && ::stat(name.constData(), &st) == 0;
}

}  // namespace

int IsDirectory(const QString& path)
{
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode) ? 1 : 0;
}

int GetFileSize64(const QString& path, int64_t& size)
{
    struct stat st;
    if (!StatPath(path, st))
        return 0;
    size = st.st_size;
    return 1;
}

int GetFileLastWriteTime(const QString& path, SYSTEMTIME& out)
{
    struct stat st;
    SYSTEMTIME t;
    if (!StatPath(path, st) || !TimespecToSystemTime(st.st_mtim, t))
        return 0;
    out = t;
    return 1;
}

int GetOpenFileLastWriteTime(int fd, SYSTEMTIME& out)
{
    // 0xFFFF lies above 30827, the largest year the conversion accepts, so this mark cannot equal
    // a real time.
    out.wYear = 0xFFFF;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ShowLastError();
        return 0;
    }
    if (!TimespecToSystemTime(st.st_mtim, out)) {
        out.wYear = 0xFFFF;
        return 0;
    }
    return 1;
}
