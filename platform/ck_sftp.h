#pragma once

// The SFTP client of the remote-file code, over libssh. Every text handed
// over or returned (host, user, password, remote paths, names, types) is
// UTF-8 bytes; names come back exactly as the server sent them, so the
// caller decides how to show bytes that are not UTF-8. Local paths are
// QStrings. A session is used by one thread at a time.

#include "platform/cobject.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

struct ssh_session_struct;
struct sftp_session_struct;
struct sftp_dir_struct;

// Progress of a transfer, called on the thread that runs it after every
// piece. Setting abort ends the transfer as a failure.
class CkSFtpProgress : public CkObject {
public:
    virtual void PercentDone(int percentDone, bool& abort);
    virtual void AbortCheck(bool& abort);
};

// One entry of a directory listing.
class CkSFtpFile : public CkObject {
public:
    // The name as the server sent it.
    QByteArray GetFilename() const { return m_name; }
    // "directory", "symLink", "file", "special" (a device, pipe or socket)
    // or "unknown" (the server gave no type).
    QByteArray GetFileType() const { return m_type; }
    // The entry's own size (a link's, not its target's); beyond the signed
    // 64-bit range the largest value; 0 when the server gave none.
    int64_t GetSize64() const { return m_size; }
    // Last modification in seconds since 1970 (UTC); 0 when the server gave none.
    int64_t GetLastModifiedTime() const { return m_mtime; }

private:
    friend class CkSFtp;
    QByteArray m_name;
    QByteArray m_type;
    int64_t m_size = 0;
    int64_t m_mtime = 0;
};

// A whole directory listing, "." and ".." included when the server sends them.
class CkSFtpDir : public CkObject {
public:
    int GetNumFilesAndDirs() const { return static_cast<int>(m_files.size()); }
    // A new copy of entry index for the caller to delete; null when out of range.
    CkSFtpFile* GetFileObject(int index) const;

private:
    friend class CkSFtp;
    std::vector<CkSFtpFile> m_files;
};

class CkSFtp : public CkObject {
public:
    CkSFtp() = default;
    ~CkSFtp() override;
    CkSFtp(const CkSFtp&) = delete;
    CkSFtp& operator=(const CkSFtp&) = delete;

    // Bounds, in milliseconds, for the connection and its handshake, and for
    // every later wait on the server; a server silent for longer is taken
    // for gone and the connection dropped. 0 or less: libssh's default for
    // the connection, no bound for the waits.
    void SetConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    int GetConnectTimeoutMs() const { return m_connectTimeoutMs; }
    void SetIdleTimeoutMs(int ms) { m_idleTimeoutMs = ms; }
    // A wait was ended by the user's cancel (ScopedRemoteCancel): the socket
    // was shut down, the session is dead until the next Connect.
    bool WasCancelled() const { return m_bAborted; }
    int GetIdleTimeoutMs() const { return m_idleTimeoutMs; }

    // The progress callback of transfers (not owned); null for none.
    void SetEventCallbackObject(CkSFtpProgress* progress) { m_pProgress = progress; }
    CkSFtpProgress* GetEventCallbackObject() const { return m_pProgress; }

    // Connects and checks the server's host key against KNOWN_HOSTS in the
    // data folder; an unknown key is shown to the user to accept, a changed
    // one refused. Port 0 is 22. Any earlier connection is closed first.
    bool Connect(const QByteArray& host, int port);
    // Only after a successful Connect, so no password goes to a server whose
    // key was not accepted.
    bool AuthenticatePw(const QByteArray& user, const QByteArray& password);
    bool InitializeSftp();
    // Whether the connection is up, as far as the last exchange showed; false
    // once a wait was cut (time-out, cancel) or an exchange was left half
    // read: such a session is never used again.
    bool IsConnected() const;
    // Where the session is connected and as whom: the host and port of the
    // last successful Connect (port 0 given as 22) and the user of the last
    // successful AuthenticatePw; empty and 0 after Disconnect.
    QByteArray ConnectedHost() const { return m_connectedHost; }
    int ConnectedPort() const { return m_connectedPort; }
    QByteArray AuthenticatedUser() const { return m_authenticatedUser; }
    // Closes every handle and the connection; the settings stay.
    void Disconnect();

    // A handle for ReadDir, or empty on failure.
    QByteArray OpenDir(const QByteArray& path);
    // The whole listing for the caller to delete, or null on failure.
    CkSFtpDir* ReadDir(const QByteArray& handle);
    bool CloseHandle(const QByteArray& handle);
    // The server's absolute form of path; empty on failure.
    QByteArray RealPath(const QByteArray& path);
    // The size of the path (of a link itself unless followLinks); -1 on failure.
    int64_t GetFileSize64(const QByteArray& path, bool followLinks);
    // The type of the path as a listing names it ("directory", "file",
    // "symLink", ...; a link's own unless followLinks); empty on failure.
    QByteArray GetFileType(const QByteArray& path, bool followLinks);

    // What the server says of a path (of a link itself unless followLinks).
    struct Attributes {
        QByteArray type;       // as CkSFtpFile::GetFileType
        int permissions = -1;  // the mode's low 12 bits; -1 when the server gave none
        int64_t size = -1;     // -1 when the server gave none
        int64_t mtime = 0;     // seconds since 1970 (UTC); 0 when the server gave none
        int64_t uid = -1;      // owner and group; -1 when the server gave none
        int64_t gid = -1;
    };
    // False (and the reason) when the path cannot be read.
    bool GetAttributes(const QByteArray& path, bool followLinks, Attributes& attributes);
    // The text of a symbolic link; empty on failure.
    QByteArray ReadLink(const QByteArray& path);

    // Transfers in pieces of 131,072 bytes, reporting after each piece. An
    // upload creates or truncates the remote file and succeeds only when
    // every write and the closing of the remote file succeeded; only a
    // regular local file is sent. With createMode (0 or more) the remote
    // file gets exactly that mode before any data is written, so it is
    // never readable by more users than that; else the server's default.
    // With exclusive the remote file must not exist yet (the server refuses
    // the open otherwise), so nothing there is ever emptied. A download creates or
    // truncates the local file once the remote one is open, and succeeds
    // only when the end of the remote file was reached and the local file
    // was written and closed.
    bool UploadFileByName(const QByteArray& remotePath, const QString& localPath, int createMode = -1,
                          bool exclusive = false);
    // Whether the last upload got the remote file open (and so may have
    // changed it).
    bool LastUploadOpened() const { return m_bUploadOpened; }
    bool DownloadFileByName(const QByteArray& remotePath, const QString& localPath);

    // Gives the path this owner and group (setstat), then the mode again,
    // which a change of owner may narrow; false where the server refuses.
    bool SetOwner(const QByteArray& path, int64_t uid, int64_t gid, int mode);

    bool RemoveFile(const QByteArray& path);
    bool RemoveDir(const QByteArray& path);
    bool CreateDir(const QByteArray& path);
    bool RenameFileOrDir(const QByteArray& oldPath, const QByteArray& newPath);
    // Puts the file from in the place of the file to in one step: OpenSSH's
    // posix-rename where the server offers it (libssh 0.10 has no call for
    // it, so the request is sent here), else the protocol's rename, which
    // most servers refuse over an existing name. Never moves anything aside.
    bool ReplaceFile(const QByteArray& from, const QByteArray& to);
    // Whether the server offers posix-rename@openssh.com.
    bool HasAtomicReplace() const;

    // While one lives, a transfer the user stopped does not wait for a
    // server that does not answer: once the cancel flag has been raised for
    // kCancelGraceMs (a server that answers stops the transfer sooner, at
    // its next piece) the connection is shut down, so the waiting call ends
    // at once and the session is lost. Made and ended on the thread that
    // uses the session.
    class CancelScope {
    public:
        explicit CancelScope(CkSFtp& session);
        ~CancelScope();
        CancelScope(const CancelScope&) = delete;
        CancelScope& operator=(const CancelScope&) = delete;

    private:
        struct State;
        State* m_pState;
    };
    static constexpr int kCancelGraceMs = 1000;

    // Why the last call failed; empty after a call that succeeded.
    QString LastErrorText() const { return m_lastError; }
    // The last call failed because the server answered that the path does
    // not exist (never for a failure without the server's answer).
    bool LastFailedAsNoSuchFile() const { return m_bNoSuchFile; }

    // Pieces of a transfer.
    static constexpr int64_t kChunkSize = 131072;
    // Longest host, user name, password or remote path accepted, in bytes.
    static constexpr int kMaxTextBytes = 1049;

private:
    class WaitGuard;
    bool Fail(const QString& text);
    QString TimeOutText() const;
    bool FailSsh(const QString& what);
    bool FailSftp(const QString& what, const QByteArray& path);
    bool CheckText(const QByteArray& text, const char* what);
    bool CheckSftp(const QByteArray& path);
    bool CheckHostKey(const QByteArray& host, int port);
    bool Report(int64_t done, int64_t total, bool end);
    bool PosixRename(const QByteArray& from, const QByteArray& to);
    void SetTimeout(int ms);
    void RememberSocket(int fd);
    // Gives the session up after an exchange cut part-way.
    void Break();
    void ShutDownSocket();
    bool ChannelEnded() const;

    ssh_session_struct* m_session = nullptr;
    // The socket handed to libssh, which does not close it.
    struct Socket {
        int fd = -1;
        uint64_t dev = 0;
        uint64_t ino = 0;
        // Whether the number still names that socket: libssh may have
        // closed it, and the number may name another file by now.
        bool StillOpen() const;
    } m_socket;
    sftp_session_struct* m_sftp = nullptr;
    bool m_bKeyAccepted = false;
    std::atomic<bool> m_bTimedOut{false};
    // A wait ended by the user's cancel (ScopedRemoteCancel): the socket
    // was shut down.
    std::atomic<bool> m_bAborted{false};
    std::map<QByteArray, sftp_dir_struct*> m_dirs;
    unsigned m_nextHandle = 0;
    int m_connectTimeoutMs = 0;
    int m_idleTimeoutMs = 0;
    CkSFtpProgress* m_pProgress = nullptr;
    bool m_bUploadOpened = false;
    // An exchange was cut part-way: what comes next on the channel may
    // belong to it.
    bool m_bBroken = false;
    bool m_bNoSuchFile = false;
    QString m_lastError;
    QByteArray m_connectedHost;
    int m_connectedPort = 0;
    QByteArray m_authenticatedUser;
};

// The known-hosts file of the SFTP client: "KNOWN_HOSTS" in the data folder.
QString SftpKnownHostsPath();

// Frees libssh's global state; once, at exit, after every session is gone.
void CleanUpSftpLibrary();
