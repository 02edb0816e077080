#pragma once

#include "platform/file_stamp.h"

#include <QString>

#include <cstdint>
#include <ctime>

struct stat;

// A point in time split into fields, UTC, with milliseconds: how the
// document records a file's last-write time (compared field by field).
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;

    bool operator==(const SYSTEMTIME&) const = default;
};

// A file time as UTC fields; false when it is outside what the fields hold
// (before 1601 or after 30827).
bool TimespecToSystemTime(const struct timespec& ts, SYSTEMTIME& out);

// 1 when path names a folder (symbolic links followed).
int IsDirectory(const QString& path);
// 1 and the size of the file at path; 0 with size untouched (errno set).
int GetFileSize64(const QString& path, int64_t& size);
// 1 and the last-write time of the file at path; 0 with out untouched.
int GetFileLastWriteTime(const QString& path, SYSTEMTIME& out);
// The same for an open descriptor: wYear is 0xFFFF until it succeeds; a
// failing fstat shows the system's text and gives 0.
int GetOpenFileLastWriteTime(int fd, SYSTEMTIME& out);
