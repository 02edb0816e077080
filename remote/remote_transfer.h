#pragma once

// One whole file between a local path and a remote path, over the caller's
// open FTP connection or connected SFTP session, in pieces of 131,072 bytes.
// Every operation returns 1 on success and 0 on failure with the reason in
// strError; a missing connection and a skipped download return 0 and leave
// strError alone. Progress goes to a ready g_pWaitingProgress (bytes done),
// else to g_pTransferStatus (percent); a raised cancel flag ends the
// transfer with "Cancelled!".
//
// A download writes a new private file beside the target and renames it
// over the target only when it is complete: after any failure an existing
// target is as it was and nothing is left behind. An upload writes the
// remote file in place and succeeds only when the server confirmed the
// file's close (onto an existing name the batch jobs use the save below).
//
// Runs on the caller's thread; the connection is used by that thread alone
// meanwhile.

#include <QString>

#include <functional>

class CFtpConnection;
class CkSFtp;
struct FtpListEntry;

// Longest local or remote path handed over, in UTF-8 bytes; a longer one
// fails with "The path is too long!".
constexpr int REMOTE_MAX_PATH_BYTES = 1049;
// The piece of every FTP read and write.
constexpr int REMOTE_TRANSFER_CHUNK = 131072;

int FtpUploadFile(CFtpConnection* pConnection, const QString& strLocalPath, const QString& strRemotePath,
                  QString& strError);
// The downloads write a private file beside the target and rename it over
// the target once complete: a failed download leaves the target as it was.
// bSkipExisting: when the local path exists, nothing is transferred (0).
// A link at the local path is followed and stays a link to the new file;
// with bReplaceLink the link itself is replaced (the batch jobs never write
// through a link).
int FtpDownloadFile(CFtpConnection* pConnection, const QString& strRemotePath, const QString& strLocalPath,
                    int bSkipExisting, QString& strError, int bReplaceLink = 0);
int SftpUploadFile(CkSFtp* pSession, const QString& strLocalPath, const QString& strRemotePath, QString& strError);
int SftpDownloadFile(CkSFtp* pSession, const QString& strRemotePath, const QString& strLocalPath,
                     int bSkipExisting, QString& strError, int bReplaceLink = 0);
// Uploads onto a name that is to be new: the server opens it exclusively,
// so a file another user made there meanwhile is never emptied; then the
// upload fails with bTaken set. bMade: the server made the file (a failed
// upload left it there, as its own).
int SftpUploadNewFile(CkSFtp* pSession, const QString& strLocalPath, const QString& strRemotePath,
                      QString& strError, bool& bTaken, bool* pMade = nullptr);
// Makes an empty file by appending nothing to the name (APPE): FTP has no
// exclusive create, and a file another user made there meanwhile keeps
// its bytes.
int FtpCreateEmptyFile(CFtpConnection* pConnection, const QString& strRemotePath, QString& strError);

// The saves of a remote document, and the batch uploads onto an existing
// name. A link as target is followed: the file it names gets the content
// and the link stays. The file goes to a free hidden name in the target's
// folder (REMOTE_SAVE_PREFIX and random hex), created with the target's
// permission bits (FTP: from the listing, else the file's MLST facts,
// through SITE CHMOD; SFTP also its owner and group where allowed), and is put
// over the target once the server confirmed it: in one step where the
// server can (SFTP's posix-rename, FTP's RNFR/RNTO), else the old file is
// first renamed to "<name>.old-" and random hex, recorded (below), and
// removed once the new one has the name; a save cut between the two
// renames leaves it there, named in the failure text, and the next save
// or connection to the site puts it back while the name is empty and the
// new file never took it (below). So
// a save that fails or is cut off leaves the server's old file as it was
// (the hidden file is removed when the server still answers). Where the
// server renames nothing, or the mode cannot be given over FTP, the file is
// written in place, which keeps its mode; a failure then adds
// "The server's file may be incomplete." on a line of its own.
//
// A step the server did not answer (the connection cut, a time-out, a
// stop) counts as possibly done: the record of the old file stays until a
// connection sees where it is, and no text says the file was not changed.
// Records are dropped only when the old file is seen gone or put back. A
// target the server says nothing of (a stat or listing that failed) is
// taken as existing: never written in place. A name that holds no file (a
// folder, a link that could not be followed, a device, pipe or socket) is
// refused before anything is sent or asked. A save that put the new file
// in place but could not remove the old one succeeds with
// "The server's old file is at \"%s\"." in strError; that old file is
// only ever removed by later connections, never put back.
//
// Questions (empty members ask nothing; asked on the saving thread, which
// waits for the answer): replace, before whatever the server holds under
// the name at that moment is replaced; writeInPlace, when the server
// refuses the hidden file beside an existing file (a folder the user may
// not write), whether to write the file in place instead. A save whose
// last rename got no answer ends as MaybeSaved: the server's file may hold
// the new content (the text says so and where the old file is).
struct RemoteSaveQuestions {
    std::function<bool(const QString& strQuestion)> replace;
    std::function<bool(const QString& strQuestion)> writeInPlace;
};
// InPlaceDeclined: the write-in-place question was answered No (nothing
// of the server's file changed); NotAFile: the name holds a folder, a link
// that could not be followed or another kind of entry, and nothing was
// sent (NotARemoteFileText in strError).
enum class RemoteSaveOutcome { Failed, Saved, MaybeSaved, Declined, InPlaceDeclined, NotAFile };
int FtpSaveFile(CFtpConnection* pConnection, const QString& strLocalPath, const QString& strRemotePath,
                QString& strError, const RemoteSaveQuestions& questions = {}, RemoteSaveOutcome* pOutcome = nullptr);
int SftpSaveFile(CkSFtp* pSession, const QString& strLocalPath, const QString& strRemotePath, QString& strError,
                 const RemoteSaveQuestions& questions = {}, RemoteSaveOutcome* pOutcome = nullptr);
inline constexpr const char* REMOTE_SAVE_PREFIX = ".CVsave";
// What an existing remote name holds, as far as a write onto it goes: a
// file (also one the server gives no type of), a folder, a link that could
// not be followed, or anything else (a device, pipe or socket).
enum class RemoteKind { File, Folder, Link, Other };
RemoteKind SftpRemoteKind(const QByteArray& type);  // the SFTP client's type text; a link counts as a file
RemoteKind FtpRemoteKind(const FtpListEntry& entry);  // a listed link counts as a file
// Why nothing is written onto the path, which holds that kind (not File).
QString NotARemoteFileText(const QString& strRemotePath, RemoteKind kind);
// The size and modification time (seconds since 1970; FTP: the listing's,
// to the minute) of the remote file, a link followed, over the FTP
// connection or else the SFTP session; false when the server does not give
// both.
bool GetRemoteFileStamp(CFtpConnection* pConnection, CkSFtp* pSession, const QString& strRemotePath,
                        int64_t& nSize, int64_t& nTime);
// The browser's rename onto a name that exists (after the user's Yes),
// through the replace step of the saves: in one step where the server can,
// else the file or link there is moved aside with a record, the source
// takes the name, and the old one is removed, or put back when the source
// cannot take the name. Nothing is removed before the new name is in
// place; a folder there is never replaced. 1, or 0 with the reason.
int FtpRenameOver(CFtpConnection* pConnection, const QString& strFrom, const QString& strTo, QString& strError);
int SftpRenameOver(CkSFtp* pSession, const QString& strFrom, const QString& strTo, QString& strError);
// The records of old files moved aside, in the data folder: written whole
// (a temporary file renamed over it) under a lock, by any thread.
QString RemoteOldFilesPath();
// Where an old file left alone is reported: one line for the output
// window, from any thread. The window code installs it; without one the
// line goes to standard error.
void SetRemoteOldFileReport(std::function<void(const QString&)> report);
// Moves the records earlier versions kept in the settings into their own
// file; called at start-up, before any remote work, on the window's thread.
void ImportEarlierOldFileRecords();
// Settles the old files a save of this connection's account (user, host
// and port) left aside (a fresh connection calls it): one goes back to its
// name only while the name is empty because of the move aside (the file
// that was to take it is still there); once the new content is under the
// name the old file is removed; a name deleted or changed since is left
// alone and the old file reported. Stale ones are removed.
void RestoreOldRemoteFiles(CFtpConnection* pConnection);
void RestoreOldRemoteFiles(CkSFtp* pSession);
