#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct PARAM_FTP;

// Find (and replace) in files: the walk of the directory list, the filter,
// ZIP archives and the search of one file, run by the batch job's worker.
// Lines and summaries go to the output window through the queue
// (core/output_queue.h), which the starter turns on before the worker runs.

// A file this large shows its progress in the status dialog.
constexpr int64_t FIND_IN_FILES_PROGRESS_SIZE = int64_t(64) << 20;
// Archives inside archives are unpacked down to this depth; deeper ones are
// searched as bytes, so an archive that contains itself ends.
constexpr int FIND_IN_FILES_MAX_ZIP_DEPTH = 8;
// Appended to an archive's path: the folder it is unpacked into.
inline constexpr const char16_t* UNZIP_FOLDER_SUFFIX = u"$CV.UNZIP";
// Appended to a replaced file's path: the new content just before it takes
// the file's place ("<file>.<n>" before it when the name is taken).
inline constexpr const char16_t* REPLACE_FILE_SUFFIX = u"$CV.TMP";

// The directory list cut at every ";": each piece trimmed, one trailing "/"
// removed (not from "/" itself), empty pieces dropped. Returns 1.
int SplitPathList(const QString& strText, QStringList& arrPaths);
// The filter's file types: none when it holds ".*" (every file); else each
// ";"-piece trimmed, upper-cased, cut after its first "." when it has one.
void SplitFileTypeFilter(const QString& strFilter, QStringList& arrTypes);
// True when the list is empty or the path ends with "." and one of the
// types, compared without regard to case.
bool MatchesExtensionList(const QString& strPath, const QStringList& arrTypes);

// The set-up of the job record for one run (after PARAM_FTP::BeginJob):
// the items, the file types, the mode and the flags.
void SetUpFindReplaceJob(PARAM_FTP& job, const QString& strDirList, const QString& strFilter, int bFind,
                         uint32_t nFlags);

// The worker: every item of the job, then the summary and the finish.
// Returns 0.
int FindReplaceInFilesThread(PARAM_FTP* pJob);
// Walks a folder and everything below it (never through a symbolic link to
// a folder). 1 when it walked or was stopped, 0 when the folder cannot be
// read (a missing path).
int SearchReplaceInDirectory(const QString& strFolder, PARAM_FTP* pJob);
// One file (or archive): 1 on success, else 0 with the reason in strDetail.
// A replacement never writes the file in place: the new content goes to a
// private temporary file, then to "<file>$CV.TMP" (or "<file>.<n>$CV.TMP"
// when a file holds that name, which is never removed), which one rename
// puts in the file's place; the old file survives every failure. A ZIP
// archive (by name, first bytes or an end record libzip accepts) and a file
// whose encoding cannot hold the find or replace text fail untouched. While
// the job's stop question is on screen the work waits; after Yes the file
// in hand and the files the walk still meets are listed as not done. It writes only a
// regular file reached without a link, still the one it searched, and each
// file once a run: a link to a file with a hit, a file swapped during its
// search and a file met again fail with "Failed to write file". The new
// file takes the old one's owner, group, mode, access list and extended
// attributes; one that cannot take the owner and group or an attribute
// that decides who may read the file is not put in its place.
int SearchReplaceInFile(const QString& strPath, int nUnused, PARAM_FTP* pJob, QString& strDetail);

// Tests only: the fsync and renameat the replacement's file steps call (null
// restores the system's).
void SetReplaceFileCallsForTests(int (*pfnFsync)(int), int (*pfnRenameAt)(int, const char*, int, const char*));
