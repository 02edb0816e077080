#pragma once

#include <QString>

// TEMP.DATA in the data folder lists the temporary files the program deletes
// at its next start and at exit: each full path as UTF-16 little-endian
// units followed by "|" (7C 00), no byte-order mark. Writers and the cleaner
// take an exclusive lock on it for the time of their access.
//
// Other instances of the program may be running: every process holds a
// shared lock on each temporary file it registered while it uses it, and
// the cleaner deletes only files it can lock exclusively.

// Holds the file (shared lock) and appends its path to TEMP.DATA. While
// another process holds the list it waits 100 ms and tries again, at most
// TEMP_LIST_RETRIES times; then, or when the list cannot be opened or
// written, the path is not listed and 0 is returned (errno set); the file
// stays held. 1 when listed.
int RegisterTempFile(const QString& path);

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
// deleted; 0 when it is not listed, is held or the list is busy.
int RemoveLeftoverTempFile(const QString& path);

// Takes the shared hold on the file now at path (again, after it was
// replaced under the same name); a hold on a file no longer there is
// dropped. 1 when held.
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
// the rest stay listed. A missing file counts as deleted. When the list is
// busy or cannot be opened nothing happens. Meant for start-up and exit,
// when this process uses no temporary file: its own holds are dropped
// first.
void DeleteRegisteredTempFiles();

constexpr int TEMP_LIST_RETRIES = 50;
// Tests only: another bound on the tries (0 restores TEMP_LIST_RETRIES).
void SetTempListRetriesForTests(int nTries);

// The full path of TEMP.DATA.
QString TempListPath();
