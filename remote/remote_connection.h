#pragma once

// The connection state of the remote files (the browser's FTP connection and
// SFTP session, the open site, the passwords typed in this run) and the
// operations that open, probe, reuse and close connections. The browser,
// the batch jobs and the remote documents share them.
//
// UI thread, or a job's worker while the UI thread waits for it: never two
// threads at once, so nothing here is locked. Nothing throws: a failure is
// the result, with its text where the caller reports it.

#include "platform/ck_sftp.h"
#include "remote/cvsftp_progress.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>

class CFtpConnection;
class CMemoryPool;
struct struXMLElement;

// The SFTP session of the browser and the jobs.
extern CkSFtp& g_sftpSession;
extern CCVSFTPProgress& g_sftpProgress;
// Site name (exact case) to the password typed for it in this run. Never
// written anywhere.
extern QHash<QString, QString>& g_mapSitePasswords;
// The FTP connection of the browser and the jobs, registered with
// g_poolRemote; null when closed.
extern CFtpConnection* g_pFtpConnection;
// The site the browser has open (a Node of g_pSiteList), null when none; and
// the site manager's saved tree.
extern struXMLElement* g_pCurrentSite;
extern struXMLElement* g_pSiteList;
// g_poolRemote owns the FTP connection and the unit's framework objects,
// g_poolRemoteChilkat the SFTP objects of listings and jobs.
extern CMemoryPool& g_poolRemote;
extern CMemoryPool& g_poolRemoteChilkat;

// Longest host name, user name or password handed to a server, in UTF-8
// bytes; a longer one fails the connection ("The text is too long!").
constexpr int REMOTE_MAX_TEXT_BYTES = 1049;

// Whether the user cancelled the remote operation this thread runs for
// (ScopedRemoteCancel and the cancel flag): nothing more is sent, and its
// failures are not reported.
bool IsRemoteWaitCancelled();
// After a cancel: the shared FTP connection and SFTP session whose wait was
// ended are given up (at once, as their sockets are shut), so the next
// operation connects again; a connection nobody waited on stays.
void GiveUpCancelledConnections();

// Start-up: the release strategies of the two pools.
void GiveReleasersToRemotePools();
// Exit: the SFTP session disconnected, the typed passwords wiped, then the
// SFTP library's global clean-up.
void CleanUpRemoteSessions();

// The site list changed (loaded, replaced by the site manager's OK, freed at
// exit): the old tree's elements are gone, so no site is open any more.
void SetSiteList(struXMLElement* pRoot);
// The first site of g_pSiteList named exactly so; null when none.
struXMLElement* FindSite(const QString& strName);

// The prompt that asks the user for a site's password: IDOK and the typed
// text, or IDCANCEL. The remote window code installs the password dialog;
// without one nobody is asked (Cancel). Called on the thread that needs the
// password; the prompt shows itself on the UI thread.
using SitePasswordPrompt = std::function<int(const QString& strSiteName, QString& strPassword)>;
void SetSitePasswordPrompt(SitePasswordPrompt prompt);

// The site's password: the saved one when SavePassword is "Y" (any case),
// else the one typed in this run, else the prompt's (remembered under the
// site's name). "" after Cancel, and nothing is remembered then.
QString GetSitePassword(const struXMLElement* pSite);
// Forgets the password typed for the site in this run.
void ForgetSitePassword(const QString& strSite);

// The site's port: the leading decimal number of Port, 0 when it has none.
int64_t GetSitePort(const struXMLElement* pSite);
// Whether the site speaks SFTP: Protocol "SFTP", in any case.
bool IsSiteSftp(const struXMLElement* pSite);

// Finds the site by its exact name in g_pSiteList and gives its login. 0
// when there is no such site or no password was given (port and flag are
// then left alone), else 1 with the port and bSftp (1 for SFTP).
int GetFtpSiteLogin(const QString& strSite, QString& strHost, QString& strUser, QString& strPassword,
                    int& nPort, int& bSftp);

// ---- FTP ----

// A new passive FTP connection from g_pInternetSession (not registered
// anywhere), or null with the reason in strError. A port outside 0-65535
// ("Invalid port number!") or a text longer than REMOTE_MAX_TEXT_BYTES
// ("The text is too long!") is refused before anything is sent. Port 0 is
// the protocol's default.
CFtpConnection* OpenFtpConnection(const QString& strHost, const QString& strUser, const QString& strPassword,
                                  int64_t nPort, QString& strError);
// The open site's connection: a new one (as OpenFtpConnection) registered
// with g_poolRemote as g_pFtpConnection. 0 with the reason on failure.
int OpenCurrentSiteFtp(const QString& strPassword, QString& strError);
// Probes the connection (PWD). A connection that does not answer is closed,
// deleted through g_poolRemote and set to null. 1 when it answered.
int IsFtpAlive(CFtpConnection** ppConnection);
// Closes g_pFtpConnection, deletes it through g_poolRemote, sets it to null.
void CloseFtpConnection();
// The FTP server's last reply on this thread; "" when there is none or it is
// longer than 1,049 characters.
QString GetFtpLastResponse();

// ---- SFTP ----

// "Failed to open FTP connection:", CR LF and the reason, translated: the
// message of every failed connection or listing.
QString FailedConnectionText(const QString& strReason);

// 1 when the session is connected and opens "."; a session that does not
// answer is disconnected (0).
int IsSftpAlive(CkSFtp* pSession);
// g_sftpSession when it is connected to the open site, which is named
// exactly strSite, at that site's host, port and user, and it answers; else
// null (a failed probe has disconnected it).
CkSFtp* GetLiveSftpSession(const QString& strSite);
bool IsCurrentSiteSftp();
// Sets both time-outs to SFTP_TIME_OUT x 1000 ms, connects (checking the
// host key), logs in and starts SFTP. On failure shows "Failed to open FTP
// connection:" with the reason (error icon) and gives 0.
int ConnectSftp(CkSFtp* pSession, const QString& strHost, const QString& strUser, const QString& strPassword,
                int64_t nPort);
// Connects g_sftpSession to the open site; a failure forgets the site's
// typed password, so the next attempt asks again. 0 also when no password
// was given.
int ConnectCurrentSiteSftp();

// Before each file of a job (a site is open): makes sure the site's
// connection answers, connecting again when it does not. 1 when it is
// ready. 0 when no password was given (strError empty), when the SFTP
// connection failed (its message was shown; strError empty), or when the
// FTP connection could not be opened (strError holds "Failed to open FTP
// connection:", CR LF and the reason, for the caller to report).
int EnsureSiteConnected(QString& strError);
// The same for the items of a batch job, which report in their rows: an
// SFTP failure shows no message either, strError holds "Failed to open FTP
// connection:", CR LF and the reason, and only a refused login forgets the
// typed password (a server gone away asks for nothing).
int EnsureSiteConnectedQuietly(QString& strError);
