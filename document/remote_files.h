#pragma once

#include <QString>

#include <cstdint>

// Connection objects of the remote-file code; the document only passes
// them on.
class CFtpConnection;
class CkSFtp;

// An error the FTP classes raised: its text (at most 240 characters are
// shown) goes into the document's message.
struct FtpException {
    bool m_bRaised = false;
    QString m_strText;
};

// The server's size and modification time of a remote document's file, as
// seen at its open or last save; a save first compares them with the
// server's, so another user's change is not overwritten unasked.
struct RemoteFileStamp {
    bool bKnown = false;
    int64_t nSize = -1;
    int64_t nTime = 0;  // seconds since 1970 (FTP: to the listing's minute)
    bool operator==(const RemoteFileStamp&) const = default;
};

// What a save asks the user, and how it ended besides success.
struct RemoteSaveRequest {
    // In: whatever the server holds under the name when the save starts is
    // replaced only after the user's Yes (Save As onto a name the user did
    // not agree to replace).
    bool bAskBeforeReplace = false;
    // Out: the user answered No to that question; nothing was sent.
    bool bDeclined = false;
    // Out: a step of the save got no answer: the server's file may hold
    // the new text (the reply says so and where the old file is).
    bool bMaybeSaved = false;
};

// What opening and saving a remote document need of the remote-file code.
// The application installs the real one; without one every remote open
// fails quietly. UI thread only.
class CRemoteFiles {
public:
    virtual ~CRemoteFiles() = default;

    // Looks the site up by name (exact case) and gives its login; the
    // password may be asked for. 1, or 0 (no message) when the site is
    // missing or no password was given.
    virtual int GetFtpSiteLogin(const QString& strSite, QString& strHost, QString& strUser,
                                QString& strPassword, int& nPort, int& bSftp) = 0;
    // The browser's SFTP session when it is connected to that site (name
    // compared exactly) at the site's host, port and user, and answers;
    // else null. Disconnecting it (DisconnectSftp) leaves it to the browser.
    virtual CkSFtp* GetLiveSftpSession(const QString& strSite) = 0;
    // A new connected session, or null after its own message ("Failed to
    // open FTP connection:" and the client's error text).
    virtual CkSFtp* ConnectSftp(const QString& strHost, const QString& strUser,
                                      const QString& strPassword, int nPort) = 0;
    // Disconnects a session; frees it when ConnectSftp made it.
    virtual void DisconnectSftp(CkSFtp* pSession) = 0;
    // Forgets the password remembered for the site in this run.
    virtual void ForgetSitePassword(const QString& strSite) = 0;

    // A passive FTP connection, or null with the error in exception.
    virtual CFtpConnection* OpenFtpConnection(const QString& strHost, const QString& strUser,
                                              const QString& strPassword, int nPort,
                                              FtpException& exception) = 0;
    virtual void CloseFtpConnection(CFtpConnection* pConnection) = 0;
    // 1 and the size when the remote file was found (folders skipped).
    virtual int GetFtpFileSize(CFtpConnection* pConnection, const QString& strRemotePath, int64_t& nSize,
                               FtpException& exception) = 0;
    // Fetches the file on the calling thread into the local file
    // (replacing it); 1 or 0. The server's last reply goes to strReply.
    virtual int GetFtpFile(CFtpConnection* pConnection, const QString& strRemotePath, const QString& strLocalPath,
                           QString& strReply, FtpException& exception) = 0;
    // Downloads on a worker thread behind the progress dialog "Opening %s";
    // 1 or 0, the reply or error text in strReply.
    virtual int OpenRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession,
                                           const QString& strRemotePath, const QString& strLocalPath,
                                           QString& strReply) = 0;

    // Uploads the local file on the calling thread to a hidden name beside
    // the remote file and renames it over that (FtpSaveFile); 1 or 0. The
    // server's last reply (or the client's error text) goes to strReply.
    // Where the server refuses the hidden file, the user is asked whether
    // to write the file in place.
    virtual int PutFtpFile(CFtpConnection* pConnection, const QString& strLocalPath, const QString& strRemotePath,
                           QString& strReply, FtpException& exception, RemoteSaveRequest& request) = 0;
    // Uploads on a worker thread behind the progress dialog "Saving %s",
    // over the FTP connection when there is one, else the SFTP session; 1
    // or 0, the reply or error text in strReply. Asks as PutFtpFile.
    virtual int SaveRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession,
                                           const QString& strLocalPath, const QString& strRemotePath,
                                           QString& strReply, RemoteSaveRequest& request) = 0;
    // A save to the site's path succeeded: a browser showing that folder
    // lists it again.
    virtual void RemoteFileSaved(const QString& /*strSite*/, const QString& /*strRemotePath*/) {}
    // The server's stamp of the file (a link followed) over the connection
    // or session; not known (the default) when the server does not tell.
    virtual RemoteFileStamp GetRemoteFileStamp(CFtpConnection* /*pConnection*/, CkSFtp* /*pSession*/,
                                               const QString& /*strRemotePath*/)
    {
        return {};
    }
    // The remote browser in save mode with the proposed name, run modally:
    // 1 with the chosen site and remote path after OK, 0 otherwise.
    // bReplaceAgreed: the server held a file there and the user agreed to
    // replace it.
    virtual int ChooseSaveTarget(const QString& strProposedName, QString& strSite, QString& strRemotePath,
                                 int& bReplaceAgreed) = 0;
};

// The installed remote-file code; null when none.
void SetRemoteFiles(CRemoteFiles* pRemote);
CRemoteFiles* GetRemoteFiles();

// Set while Save As FTP File uploads: no outside change is reported then.
extern int g_bSavingAsRemote;
