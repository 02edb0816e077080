#pragma once

#include "document/remote_files.h"

#include <set>

// The remote-file code as the document sees it, over the shared connection
// state of remote/remote_connection.h. Installed at start-up
// (InstallRemoteFiles). UI thread.
class CAppRemoteFiles : public CRemoteFiles {
public:
    ~CAppRemoteFiles() override;

    int GetFtpSiteLogin(const QString& strSite, QString& strHost, QString& strUser, QString& strPassword,
                        int& nPort, int& bSftp) override;
    CkSFtp* GetLiveSftpSession(const QString& strSite) override;
    // A session of its own; the message of a failure was shown.
    CkSFtp* ConnectSftp(const QString& strHost, const QString& strUser, const QString& strPassword,
                        int nPort) override;
    // Frees only the sessions ConnectSftp made; any other one (the
    // browser's, which GetLiveSftpSession lent) is only disconnected.
    void DisconnectSftp(CkSFtp* pSession) override;
    void ForgetSitePassword(const QString& strSite) override;

    CFtpConnection* OpenFtpConnection(const QString& strHost, const QString& strUser, const QString& strPassword,
                                      int nPort, FtpException& exception) override;
    void CloseFtpConnection(CFtpConnection* pConnection) override;
    int GetFtpFileSize(CFtpConnection* pConnection, const QString& strRemotePath, int64_t& nSize,
                       FtpException& exception) override;
    // The failure text of a transfer goes to strReply.
    int GetFtpFile(CFtpConnection* pConnection, const QString& strRemotePath, const QString& strLocalPath,
                   QString& strReply, FtpException& exception) override;
    int OpenRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession, const QString& strRemotePath,
                                   const QString& strLocalPath, QString& strReply) override;
    int PutFtpFile(CFtpConnection* pConnection, const QString& strLocalPath, const QString& strRemotePath,
                   QString& strReply, FtpException& exception, RemoteSaveRequest& request) override;
    int SaveRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession, const QString& strLocalPath,
                                   const QString& strRemotePath, QString& strReply,
                                   RemoteSaveRequest& request) override;
    // The modeless browser lists the folder again when it shows it.
    void RemoteFileSaved(const QString& strSite, const QString& strRemotePath) override;
    RemoteFileStamp GetRemoteFileStamp(CFtpConnection* pConnection, CkSFtp* pSession,
                                       const QString& strRemotePath) override;
    // The save browser over the active window.
    int ChooseSaveTarget(const QString& strProposedName, QString& strSite, QString& strRemotePath,
                         int& bReplaceAgreed) override;

private:
    std::set<CkSFtp*> m_ownSessions;
    // The last ConnectSftp was cancelled: the password the caller then
    // forgets was never refused.
    bool m_bConnectCancelled = false;
};

// Start-up: the application's remote-file code for the document (unless
// one is installed already), the site password prompt of the remote
// connections, the questions of the remote jobs, and the output window as
// the place where old files left on a server are reported.
void InstallRemoteFiles();
