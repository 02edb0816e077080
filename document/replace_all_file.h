#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// Replace All of a view goes through a file when REPLACE_ALL_IN_QUICK_MODE
// is on or the text is at least g_nReplaceAllInPlaceLimit bytes long.
bool ReplaceAllUsesFile(int64_t nTextLength);

// Runs a Replace All into a new file: a private temporary file listed in
// TEMP.DATA, written through the shared write buffer by fnReplaceToFile,
// which gets the open descriptor and returns the number of replacements it
// made, or -1 when a write failed (errno set). Every write, the flush and
// the close are checked; on a failure the file is deleted and the system's
// text shown. When something was replaced the result is 1 and strResult
// names the file, which the document then takes over as its content;
// otherwise the file is deleted and the result is 0.
int ReplaceAllThroughFile(const std::function<int64_t(int fd)>& fnReplaceToFile, QString& strResult);
