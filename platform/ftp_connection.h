#pragma once

// FTP over libcurl, shaped like the framework's internet classes the remote
// code calls: an internet session hands out connections; a connection keeps
// its own current directory and sends absolute paths; files are read and
// written in pieces. Passive mode only, binary transfers only. Explicit TLS
// (AUTH TLS) whenever the server offers it; a certificate the system does not
// trust is shown to the user once and then pinned (KNOWN_FTPS_HOSTS).
//
// Nothing throws: every operation returns its result, and a failure leaves
// its text in GetErrorText() of the object that failed. A connection is used
// by one thread at a time.

#include "platform/cobject.h"

#include <QString>

#include <cstdint>
#include <memory>

class CFtpConnection;
class CInternetFile;

constexpr unsigned GENERIC_READ = 0x80000000u;
constexpr unsigned GENERIC_WRITE = 0x40000000u;
constexpr unsigned FTP_TRANSFER_TYPE_BINARY = 0x2u;
constexpr unsigned INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr int INTERNET_DEFAULT_FTP_PORT = 21;

// A path whose absolute form is longer than this many UTF-8 bytes is
// refused, never cut.
constexpr int FTP_MAX_PATH_BYTES = 1049;

// The last reply of an FTP server on the calling thread: all its lines
// joined by CR LF, without the final line end. Empty before any reply, and
// after an operation that got none (a refused connection).
QString InternetGetLastResponseInfo();

// The file of pinned FTPS certificates: "KNOWN_FTPS_HOSTS" in the data folder.
QString KnownFtpsHostsPath();

// Sets OpenSSL (under FTPS here and under libssh's SFTP) up without the exit
// handler it would install otherwise: that handler frees its locks when the
// process ends through exit(), under a job's worker still inside TLS or SSH.
// Only the first call counts. The program calls it before anything else;
// the FTP session and the SFTP client call it before they use a library.
void InitTlsLibrary();
// Frees libcurl's global state; once, at exit, after every connection is gone.
void CleanUpFtpLibrary();

class CInternetSession : public CObject {
public:
    explicit CInternetSession(const QString& strAgent = QStringLiteral("Corvantis"));
    ~CInternetSession() override;

    // Connects and logs in. Port 0 means 21; a port outside 0 to 65535 is
    // refused. Always passive (bPassive is kept for the callers' sake).
    // Returns a new connection the caller deletes, or null with the reason
    // in strError (the server's reply when it gave one).
    CFtpConnection* GetFtpConnection(const QString& strServer, const QString& strUserName,
                                     const QString& strPassword, int nPort, int bPassive,
                                     QString& strError);

    const QString& GetAgent() const { return m_strAgent; }

private:
    QString m_strAgent;
};

// The application's one session, made at start-up and deleted at exit; null
// outside that time.
extern CInternetSession* g_pInternetSession;

class CFtpConnection : public CObject {
public:
    ~CFtpConnection() override;
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    // Relative names are taken from the current directory. The server
    // checks the directory (CWD): 1 when it accepted it. Its answer to PWD
    // becomes the current directory, or the requested path when it is not
    // absolute or PWD failed. When CWD fails the current directory stays.
    int SetCurrentDirectory(const QString& strDirName);
    // Asks the server (PWD), so a dropped connection fails here; gives the
    // connection's current directory, always absolute.
    int GetCurrentDirectory(QString& strDirName);
    int CreateDirectory(const QString& strDirName);
    int RemoveDirectory(const QString& strDirName);
    int Remove(const QString& strFileName);
    int Rename(const QString& strExisting, const QString& strNew);
    // SITE CHMOD with the mode in octal; 0 where the server refuses it or
    // does not know it.
    int SetPermissions(const QString& strFileName, int nMode);
    // What the server says of one path (MLST, which follows links): 1 with
    // its fact line ("type=file;size=3;unix.mode=0600; /dir/name", the mode
    // asked for where the server offers it), 0 when the server answered
    // that it cannot (no such path, refused), -1 when it offers no MLST or
    // gave no answer (LastCommandAnswered).
    int GetPathFacts(const QString& strPath, QString& strFacts);

    // Opens a remote file for reading (GENERIC_READ) or writing
    // (GENERIC_WRITE); only FTP_TRANSFER_TYPE_BINARY. The server has
    // accepted the transfer when this returns. Null on failure. One file
    // (or search) at a time per connection; the caller deletes the file.
    CInternetFile* OpenFile(const QString& strFileName, unsigned dwAccess = GENERIC_READ,
                            unsigned dwFlags = FTP_TRANSFER_TYPE_BINARY, uintptr_t dwContext = 1);
    // Opens a remote file for appending (APPE, binary): a missing file is
    // made, an existing one keeps its bytes. Null on failure.
    CInternetFile* AppendFile(const QString& strFileName);
    // A command with a data reply ("LIST"), read through the file returned.
    // The layer keeps the directory, so the command is sent with the
    // current directory as its argument ("LIST /dir").
    CInternetFile* Command(const QString& strCommand);

    // Ends an open transfer and closes the control connection (QUIT).
    // Every later operation fails.
    void Close();

    // "host:port" as the messages and the pinned certificates name it.
    QString GetHostAndPort() const;
    // The user name the connection logged in with.
    QString GetUser() const;
    // False only when the last command of Remove, Rename, CreateDirectory
    // or the like went out and its answer never came (the connection
    // failed or was given up), so it may have been carried out; true after
    // an answer (a refusal too) or a failure before anything was sent.
    bool LastCommandAnswered() const;
    // The reason of this connection's last failure.
    QString GetErrorText() const;
    // A wait was ended by the user's cancel (ScopedRemoteCancel): the
    // connection was given up, every later operation fails at once.
    bool WasCancelled() const;

    struct Impl;

private:
    friend class CInternetSession;
    friend class CInternetFile;
    CFtpConnection();
    std::unique_ptr<Impl> m;
};

// A remote file opened by CFtpConnection::OpenFile or Command.
class CInternetFile : public CObject {
public:
    // Closes the file as Close() does; the result is lost.
    ~CInternetFile() override;
    CInternetFile(const CInternetFile&) = delete;
    CInternetFile& operator=(const CInternetFile&) = delete;

    // Fills the buffer unless the transfer ends first: fewer bytes than
    // asked (0 at the end) mean the server finished the transfer and
    // confirmed it. -1 when the transfer failed (a dropped connection, a
    // short file); never an early end.
    int64_t Read(void* pBuffer, size_t nCount);
    // Hands the bytes on to the server; 0 when the transfer failed.
    int Write(const void* pBuffer, size_t nCount);
    // A file opened for writing ends its upload and waits for the server's
    // final reply: 1 only for 226 or 250. Closing a file being read before
    // its end abandons the transfer (the connection logs in again on its
    // next operation). Closing twice gives the first result.
    int Close();

    QString GetErrorText() const { return m_strError; }

private:
    friend struct CFtpConnection::Impl;
    CInternetFile(CFtpConnection::Impl* pConnection, bool bWrite);

    // Null once the transfer is over: it ended (m_bEnded), failed or was
    // closed, or the connection went away.
    CFtpConnection::Impl* m_pConnection;
    bool m_bWrite;
    bool m_bClosed = false;
    bool m_bEnded = false;
    bool m_bFailed = false;
    QString m_strError;
};
