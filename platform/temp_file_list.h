#pragma once

#include <QString>
#include <QList>
#include <QStringList>

// TEMP.DATA in the data folder lists the temporary files the program deletes
// at its next start and at exit: each full path as UTF-16 little-endian
// units followed by "|" (7C 00), no byte-order mark. Writers and the cleaner
// take an exclusive lock on it for the time of their access.
//
// Each name the program lists is followed by an entry that records the file
// the name held when it was listed: U+0000, then in ASCII
// "<device>:<inode>:<birth>:<generation>:<path>" and "|", where birth is
// "<seconds>.<nanoseconds>" and generation the inode's generation number,
// each "-" where the file system does not tell it, and path is the path's
// bytes in lowercase hex. A clean-up removes such a name only while it
// still holds that file; a name listed without one (by an earlier version)
// is removed as it is. An earlier version reads the record as the name
// and then a name that starts with a NUL, which no file has: it deletes
// the name as it always did and drops the record as a missing file.
//
// The old content an in-place save keeps of a file while it writes the
// file has an entry of its own: U+0000, then in ASCII
// "kept:<device>:<inode>:<birth>:<generation>:<path>:<file>" and "|", the
// fields as above for the kept copy, file the path (hex) of the file being
// written. It stands for a save not yet ended: no clean-up removes the
// copy, and a start that finds the entry, the copy there and held by no
// running save, tells the user. An earlier version drops the entry as a
// stray record and leaves the copy.
//
// Other instances of the program may be running: every process holds a
// shared lock on each temporary file it registered while it uses it, and
// the cleaner deletes only files it can lock exclusively. Both open a file
// for reading, else (a file the user may only write) for writing, which a
// lock does not mind; a file another program holds a lease on is in use.

// Holds the file (shared lock) and appends its path to TEMP.DATA with the
// file the name holds now (a link is not followed). While another process
// holds the list it waits 100 ms and tries again, at most
// TEMP_LIST_RETRIES times; then, or when the list cannot be opened or
// written, or the name holds no file, the path is not listed and 0 is
// returned (errno set); an existing file stays held. 1 when listed.
int RegisterTempFile(const QString& path);
// The same for the file open at fd, which the caller made under path.
int RegisterTempFile(const QString& path, int fd);

// Takes the path off TEMP.DATA (every entry of it) and drops this process's
// hold: the file is no longer temporary (a save renamed it into place) or is
// gone. Waits for the list as RegisterTempFile does; 0 when the list could
// not be rewritten.
int UnregisterTempFile(const QString& path);

// Deletes a temporary file of this process's and takes it off TEMP.DATA:
// the name, the hold and the entry go together (a hold left on a deleted
// file would keep its blocks until the program ends). errno is kept.
void RemoveTempFile(const QString& path);

// Deletes the file at path when TEMP.DATA lists it and no running process
// holds it (what a crash left), and takes it off the list. 1 when it was
// deleted; 0 when it is not listed, is held or the list is busy, and when
// the name holds another file than the one listed (that entry goes, the
// file stays).
int RemoveLeftoverTempFile(const QString& path);

// Takes the shared hold on the file now at path (again, after it was
// replaced under the same name); a hold on a file no longer there is
// dropped. A file that replaced the held one under the name is what
// TEMP.DATA records for the name from then on. 1 when held.
int HoldTempFile(const QString& path);
// Whether this process holds a file by that name (a download that
// replaces it renews the hold).
int IsTempFileHeld(const QString& path);
// Drops this process's hold of the file.
void ReleaseTempFile(const QString& path);
// Number of files this process holds (holds of deleted files are dropped).
int HeldTempFileCount();

// Deletes the listed files in order, stopping at the first that cannot be
// deleted (another process holds it, or the system refuses); that entry and
// the rest stay listed. A missing file counts as deleted; a name that holds
// another file than the one listed is left as it is and its entry dropped.
// When the list is busy or cannot be opened nothing happens. Meant for
// start-up and exit, when this process uses no temporary file: its own
// holds are dropped first.
void DeleteRegisteredTempFiles();

// Lists path as the kept old content of target, whose in-place save is
// about to write it (any entry of path goes, in the same write; the file is
// held). fd: the copy, open (else the file path holds is listed). The
// entry goes with UnregisterTempFile(path) when the save ends. 1 when
// listed; 0 with errno set when the list was busy or could not be written,
// and any entry of path stays as it was, and so does this process's hold
// of it (none, when it had none).
int ListKeptCopy(const QString& path, const QString& target, int fd = -1);

// An in-place save that never ended (the program was killed): the file it
// wrote and where its old content is.
struct UnfinishedSave {
    QString target;
    QString kept;
};
// The saves TEMP.DATA lists whose kept copy is still there and held by no
// running process; their entries go, the copies stay. Entries whose copy
// is gone (the save ended but for its entry) go unsaid.
QList<UnfinishedSave> TakeUnfinishedSaves();

// The names TEMP.DATA lists, in order.
QStringList TempListNames();

constexpr int TEMP_LIST_RETRIES = 50;
// Tests only: another bound on the tries (0 restores TEMP_LIST_RETRIES).
void SetTempListRetriesForTests(int nTries);

// The full path of TEMP.DATA.
QString TempListPath();
