#pragma once

// Bounds of one remote directory listing, FTP and SFTP alike: a server that
// never ends its listing, or sends absurd lines, cannot exhaust memory.

#include <QString>

#include <cstdint>

constexpr int64_t REMOTE_LIST_MAX_ENTRIES = 100000;
constexpr int64_t REMOTE_LIST_MAX_LINE_BYTES = 16 * 1024;
constexpr int64_t REMOTE_LIST_MAX_BYTES = 16 * 1024 * 1024;

// The messages of a listing stopped at a bound (translated).
QString RemoteListTooManyEntriesText();
QString RemoteListLineTooLongText();
QString RemoteListTooLongText();
