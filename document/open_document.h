#pragma once

#include "document/file_functions.h"
#include "document/remote_files.h"

#include <QString>

#include <cstdint>

class CDynamicBuffer;
class CFtpConnection;
class CkSFtp;

// The size rule of opening.
constexpr int64_t OPEN_WHOLE_ALWAYS_BELOW = 49990;     // read whole below this size
constexpr int64_t OPEN_WHOLE_LIMIT = 100000;           // and up to this when code collapse allows
constexpr int64_t OPEN_MAP_IN_PLACE_FROM = 10485760;   // mapped where it lies from this size
constexpr int64_t FTP_DIRECT_DOWNLOAD_LIMIT = 1000000; // FTP files fetched without progress

// What the open routines prepare for the document that the template creates
// next; its constructor takes it over and clears it. Handles are file
// descriptors (-1 none). The buffer reads the file with pread, so no mapping
// object exists: m_hMapping stays -1.
struct PendingOpen {
    CDynamicBuffer* m_pBuffer = nullptr;
    int m_bRemote = 0;
    int m_bMapped = 0;
    int m_bTempCopy = 0;
    QString m_strSite;
    QString m_strRemotePath;
    RemoteFileStamp m_remoteStamp;
    QString m_strMappedPath;
    int m_hFile = -1;
    int m_hMapping = -1;
    SYSTEMTIME m_stLastWrite;
    int64_t m_nFileSize = -1;
    // The file at the path when it was read (the save checks it), and for a
    // file read in place a sample of its bytes then.
    FileStamp m_stamp;
    FileSample m_sample;
    QString m_strPath;
    // The encrypted file did not decrypt to what the program writes: the
    // password was probably wrong.
    int m_bWrongPassword = 0;

    // The cleared state (the buffer and descriptor are not freed: clearing
    // follows their hand-over).
    void Clear() { *this = PendingOpen(); }
};
extern PendingOpen& g_PendingOpen;

// Set by the commands that open encrypted files around their files (and by
// the reload of an encrypted document); the password is g_strOpenPassword.
extern int g_bOpenEncrypted;

// Prepares g_PendingOpen for path: an untitled name gives an empty buffer,
// a remote name ("FTP:\\site:path") is downloaded, anything else is opened
// by the size rule. The connections are the remote browser's, or null.
// 1 when g_PendingOpen holds a buffer; 0 leaves it cleared but for its path.
int OpenDocumentData(const QString& path, CFtpConnection* pFtp = nullptr, CkSFtp* pSftp = nullptr);
// Opens a local file by the size rule into g_PendingOpen. Messages only with
// bShowErrors. An encrypted open decrypts with pPassword, else with
// g_strOpenPassword.
int OpenLocalFile(const QString& path, int bShowErrors, const QString* pPassword = nullptr);
// Downloads a remote document into a private copy and maps it.
int OpenRemoteFile(const QString& name, CFtpConnection* pFtp, CkSFtp* pSftp);

// Opens a finished file read-only and binds a new buffer to it (its first
// bytes read). The buffer, with the descriptor in fd; null with errno set
// and nothing shown (but a failed allocation) when it cannot be opened or
// read.
CDynamicBuffer* MapFileForReading(const QString& path, int& fd);
// The same for a file already open as hFile (left open): the buffer reads a
// descriptor of its own, handed out in fd.
CDynamicBuffer* MapOpenFileForReading(int hFile, int& fd);

// The translated "File" that begins every untitled name.
QString UntitledPrefix();
// Both tests are case-sensitive.
bool IsUntitledPath(const QString& path);
bool IsRemotePath(const QString& path);
// What Copy File Name takes of a path: the part after its last "/" (for a
// remote path also "\"); an untitled name whole.
QString FileNameOfPath(const QString& path);
// "FTP:\\site:path": the site runs up to the first colon after the prefix,
// the path is the rest (it may hold colons). False for other names.
bool SplitRemoteName(const QString& name, QString& site, QString& remotePath);

// Removes "<path>$CV.TMP" when it is what a crashed save left: listed in
// TEMP.DATA and held by no running instance. A sibling a failed save left for
// the user to move is not listed and stays.
void RemoveSaveLeftover(const QString& path);

// A new empty file in the private temporary folder (mode 0600), listed in
// TEMP.DATA at once. Its descriptor (read-write), or -1 after the system's
// text when bShowErrors.
int CreateRegisteredTempFile(QString& path, int bShowErrors);
// Copies the regular file src into the open descriptor dst, checking every
// write. False with errno set.
bool CopyFileInto(const QString& src, int dst);
