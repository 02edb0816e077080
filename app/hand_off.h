#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Hand-off files "O_P_<n>" in the data folder (platform/hand_off_file.h,
// shared with the context-menu library): a tag, then each path's bytes
// (PathToNative) followed by a NUL. A process started with a file writes
// its path into one; the running instance opens the paths of every such
// file and deletes it.

// Writes the paths, in their order, into one new hand-off file in the data
// folder; a taken name is tried again after 100 ms with a name of the new
// time (at most 50 tries). 1 when written (the file's full path in
// *pstrFile when given), else 0 (errno set; EINVAL for a path holding
// U+0000, which no file name can).
int PassFilesToRunningInstance(const QStringList& paths, QString* pstrFile = nullptr);
// The same for one path.
int PassFileToRunningInstance(const QString& strPath);

// The hand-off files in the data folder (full paths), oldest first (by the
// time each was written, then by its name's moment).
QStringList ListHandOffFiles();

// The paths in a hand-off file's bytes, each exactly as written (a name
// that is not UTF-8 comes back as PathFromNative gives it): none without
// the tag, bytes after the last NUL are ignored, an empty entry is an
// empty path.
QStringList ParseHandOffEntries(const QByteArray& bytes);

// Reads the paths of one hand-off file and deletes it. While another
// reader holds the file the open is retried every 100 ms, at most 50
// times; a file that stays held, or cannot be read, is left for the next
// call and ok is false. A file another reader took meanwhile gives no
// paths.
QStringList TakeHandOffFile(const QString& strFile, bool* pbOk = nullptr);
