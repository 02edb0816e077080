#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// Replace All of a view goes through a file when REPLACE_ALL_IN_QUICK_MODE
// is on or the text is at least g_nReplaceAllInPlaceLimit bytes long.
bool ReplaceAllUsesFile(int64_t nTextLength);

// Runs a Replace All into a new file, written through the shared write
// buffer by fnReplaceToFile, which gets the open descriptor and returns the
// number of replacements it made, or -1 when a write failed (errno set).
// With phResult and the absolute path of the document's file, the file is
// an unnamed one in that file's folder (on its own file system, and gone by
// itself should the program die), where that file system has room for
// nRoom bytes (the text's length); else a private temporary file listed in
// TEMP.DATA. Every write, the flush and the close
// are checked; on a failure the file is deleted and the system's text
// shown. When something was replaced the result is 1 and the file is the
// document's content to take over: strResult names a private file, or is
// empty and *phResult holds the unnamed one open (the caller closes it);
// otherwise the file is deleted and the result is 0.
int ReplaceAllThroughFile(const std::function<int64_t(int fd)>& fnReplaceToFile, QString& strResult,
                          int* phResult = nullptr, const QString& strBeside = QString(), int64_t nRoom = 0);
