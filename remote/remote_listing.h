#pragma once

// The listing of one remote directory into the browser: the rows, the
// directory the server reports, the names and kinds of the last listing, and
// the sizes of single FTP files (read again from the raw LIST reply when a
// file is reported above 4,000,000,000 bytes). UI thread, or a worker while
// the UI thread waits for it (the browser lists so); the window parts are
// then called on the worker and the browser defers them.

#include "core/list_sort.h"
#include "platform/ftp_file_find.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

class CFtpConnection;

// Images of the rows (the application's shared image list).
constexpr int REMOTE_IMAGE_FILE = 2;
constexpr int REMOTE_IMAGE_DIRECTORY = 4;
constexpr int REMOTE_IMAGE_LINK = 10;
// Kinds in g_mapRemoteItems.
constexpr int REMOTE_KIND_FILE = 1;
constexpr int REMOTE_KIND_DIRECTORY = 4;

// A size the FTP server may have reported wrongly; such files are looked up
// again in the raw LIST reply.
constexpr int64_t FTP_LARGE_FILE_SIZE = 4000000000LL;

// Every name of the last listing, "." and ".." included, to its kind: a
// directory as REMOTE_KIND_DIRECTORY, anything else (files, links) as
// REMOTE_KIND_FILE.
extern QHash<QString, int>& g_mapRemoteItems;
// The site and directory of the last successful listing in save mode.
extern QString& g_strLastSaveSite;
extern QString& g_strLastSaveDir;

// What a listing fills: the remote file browser implements the window parts
// and keeps the rows and its state here.
//
// A row: column 0 the name, 1 the date ("YYYY-MM-DD hh:mm:ss", local time;
// empty when the server gave none), 2 the size in bytes (empty for a
// directory); the image tells the kind (REMOTE_IMAGE_*; a link is a file).
// Row 0 is always "..".
class CRemoteListing {
public:
    virtual ~CRemoteListing() = default;

    // The directory combo's text.
    virtual void SetDirectoryText(const QString& strDir) = 0;
    // The name box's text (save mode puts the save name back).
    virtual void SetNameBoxText(const QString& strNames) = 0;
    // Enables or disables the file commands together.
    virtual void EnableCommands(int bEnable) = 0;

    // Lists the path on the open site (g_pCurrentSite) through
    // g_pFtpConnection, which is opened when it does not answer. A directory
    // that cannot be entered lists the connection's previous one. 1 when the
    // listing ran, also when the server failed while the entries were read
    // (its text is shown, the rows read so far stay, the commands are
    // disabled); 0 when no listing was possible (shown, except a password
    // not given).
    int ListFtpDirectory(const QString& strPath);
    // The same through g_sftpSession. A directory that cannot be opened falls
    // back to the login directory without a message.
    int ListSftpDirectory(const QString& strPath);

    // The rows' order; data are row indexes and param the CListSort.
    // CompareFileRows over g_mapRemoteItems.
    static int CompareRows(intptr_t data1, intptr_t data2, intptr_t param);
    // Sorts the list by its sort state with CompareRows.
    static void SortRows(CListSort& list);

    CListSort m_listFiles;
    // The directory shown, as the server reported it.
    QString m_strCurrentDir;
    int m_bSaveMode = 0;
    QString m_strSaveName;
    // The SFTP directory handle of the listing in progress.
    QByteArray m_strDirHandle;

private:
    void StartRows();
    void FinishRows();
    void AddRow(const QString& strName, int nImage, const QString& strDate, const QString& strSize);
};

// A name or path the server sent, as the program carries it: valid UTF-8
// decodes as usual, and every byte that is not part of valid UTF-8 is kept
// as an escape (platform/native_path.h), so RemotePathBytes gives the
// server's bytes back and a job acts on the very entry that was listed.
// What is shown goes through DisplayPath (a replacement mark for each such
// byte). "" when it is longer than 2,999 bytes or 1,049 units.
QString DecodeRemoteName(const QByteArray& name);
// The bytes a remote path is sent as: the listed bytes of its names, else
// UTF-8. Every path handed to the SFTP client or the FTP layer goes so.
QByteArray RemotePathBytes(QStringView strPath);

// The remote path split into directory and name at its last "/" ("/" when
// that is the first character). A path without "/" is a name in the
// connection's current directory: false, the directory empty.
bool SplitRemotePath(const QString& strPath, QString& strDir, QString& strName);

// 1 and the size when the path names a file (found through a pattern with
// "?" for blanks and tabs, then matched exactly), else 0: not found, a
// directory, or a failure (its text in pError when given). Leaves the
// connection in the file's directory.
int GetFtpFileSize(CFtpConnection* pConnection, const QString& strPath, int64_t& nSize,
                   QString* pError = nullptr);
// Reads the file's size from the raw LIST reply of its directory, in
// constant memory: 1 and the size when one above 4,000,000,000 was found,
// else 0 and size 0 (also on any failure, which is not shown).
// The listed entry of the path (a link's own line); 1 when listed, else 0
// (a failure's text in pError).
int GetFtpListEntry(CFtpConnection* pConnection, const QString& strPath, FtpListEntry& entry,
                    QString* pError = nullptr);
int GetFtpFileSizeByList(CFtpConnection* pConnection, const QString& strPath, int64_t& nSize);
// Whether the path exists as the server says now: its folder's listing
// (a link's own line), else, where the folder cannot be entered or listed,
// the path's own facts where the server offers MLST (which follow a link;
// a refusal counts as "not there" only when the folder's own facts say it
// is a folder), else whether the connection can enter it (a folder; an
// absolute path only, and the connection goes back). 1 with the entry, 0
// when the server says nothing is there, -1 when it does not say (the
// listing's failure in pError when given).
int LookUpFtpPath(CFtpConnection* pConnection, const QString& strPath, FtpListEntry& entry,
                  QString* pError = nullptr);
