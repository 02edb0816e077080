#pragma once

#include <QString>

// TEMP.DATA in the data folder lists the temporary files the program deletes
// at its next start and at exit: each full path as UTF-16 little-endian
// units followed by "|" (7C 00), no byte-order mark. Writers take an
// exclusive lock on it for the time of their access.

// Appends path to TEMP.DATA. While another process holds the list it waits
// 100 ms and tries again, at most TEMP_LIST_RETRIES times; then, or when the
// list cannot be opened or written, the path is not listed and 0 is returned
// (errno set). 1 when listed.
int RegisterTempFile(const QString& path);

constexpr int TEMP_LIST_RETRIES = 50;
// Tests only: another bound on the tries (0 restores TEMP_LIST_RETRIES).
void SetTempListRetriesForTests(int nTries);

// The full path of TEMP.DATA.
QString TempListPath();
