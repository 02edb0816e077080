#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

// Hand-off files "O_P_<n>" in the data folder (n: milliseconds since
// midnight UTC when the writer opened it): each path as UTF-16 LE code units
// followed by "?" (3F 00), no byte-order mark. A process started with a file
// writes its path into one; the running instance opens the paths of every
// such file and deletes it. Writers and the reader exclude each other with
// an exclusive lock on the file.

// The file name for a moment of the day (UTC).
QString HandOffFileName(const QTime& utc);

// Appends the path to a new hand-off file in the data folder; a file that
// another process holds is given up after 100 ms for a name of the new
// time (at most 50 tries). 1 when written, else 0.
int PassFileToRunningInstance(const QString& strPath);

// The hand-off files in the data folder, in the order the folder lists them.
QStringList ListHandOffFiles();

// Reads the paths of one hand-off file (text after the last "?" is
// ignored; an empty piece is an empty path), empties and deletes it. The
// open is retried every 100 ms while another process holds the file, at
// most 50 times; a file that stays held is left for the next call. ok tells
// whether the file was read.
QStringList TakeHandOffFile(const QString& strFile, bool* pbOk = nullptr);
