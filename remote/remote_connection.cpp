/*
 * Opens, checks and closes the program's one FTP connection and one SFTP session for the current
 * site. A site is an XML element whose attributes give host, user, port, protocol and password.
 * The Ensure functions reuse a connection that answers a probe; otherwise they clear the old one
 * and log in with the password from GetSitePassword. The connections, the current site and the
 * typed passwords are globals shared by these functions, and nothing here locks them. SetSiteList
 * has to run before FindSite can find a site.
 */
#include "remote/remote_connection.h"
#include "remote/remote_transfer.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/list_sort.h"
#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "core/xml_parser.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/ftp_connection.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <algorithm>
#include <climits>

// The session, its progress and the pools are never destroyed: a remote job's
// worker may still use them while exit() runs the destructors of static
// objects. A normal exit closes the connections first.
namespace {
NoDestructor<CkSFtp> g_sftpSessionStorage;
NoDestructor<CCVSFTPProgress> g_sftpProgressStorage;
NoDestructor<QHash<QString, QString>> g_mapSitePasswordsStorage;
NoDestructor<CMemoryPool> g_poolRemoteStorage;
NoDestructor<CMemoryPool> g_poolRemoteChilkatStorage;
}  // namespace
// The references are bound after the storage above them: within one source file, globals with
// dynamic initialization are set up in the order they are defined.
CkSFtp& g_sftpSession = *g_sftpSessionStorage;
CCVSFTPProgress& g_sftpProgress = *g_sftpProgressStorage;
QHash<QString, QString>& g_mapSitePasswords = *g_mapSitePasswordsStorage;
// Null while no FTP connection is open. The object is held by g_poolRemote, so it is released with
// DeleteObject of that pool and not with a plain delete.
CFtpConnection* g_pFtpConnection = nullptr;
struXMLElement* g_pCurrentSite = nullptr;
struXMLElement* g_pSiteList = nullptr;
CMemoryPool& g_poolRemote = *g_poolRemoteStorage;
CMemoryPool& g_poolRemoteChilkat = *g_poolRemoteChilkatStorage;

namespace {

NoDestructor<SitePasswordPrompt> g_passwordPromptStorage;
SitePasswordPrompt& g_passwordPrompt = *g_passwordPromptStorage;

constexpr int kDefaultSftpPort = 22;

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

QString Attribute(const struXMLElement* pSite, const char16_t* name)
{
    return CXMLParser::GetAttribute(pSite, name);
}

bool ValidPort(int64_t nPort)
{
    // Port 0 passes, since a site with no number in its Port attribute may give it;
    // GetLiveSftpSession reads it as 22.
    return nPort >= 0 && nPort <= 65535;
}

// The reason a login cannot be sent as it is, or "" when it can.
QString LoginTextProblem(const QByteArray& host, const QByteArray& user, const QByteArray& password,
                         int64_t nPort)
{
    // The sizes are UTF-8 bytes, not characters: a name of ten "é" counts as 20.
    if (host.size() > REMOTE_MAX_TEXT_BYTES || user.size() > REMOTE_MAX_TEXT_BYTES ||
        password.size() > REMOTE_MAX_TEXT_BYTES)
        return Tr("The text is too long!");
    if (!ValidPort(nPort))
        return Tr("Invalid port number!");
    return {};
}

}  // namespace

// The cancel flag alone is not enough: it counts only while RemoteWaitsEndOnCancel also holds.
bool IsRemoteWaitCancelled()
{
    return RemoteWaitsEndOnCancel() && IsCancelRequested();
}

// The two are given up differently: the FTP connection object is deleted and its pointer nulled,
// while the SFTP session object stays and is only disconnected, ready for the next Connect.
void GiveUpCancelledConnections()
{
    if (g_pFtpConnection && g_pFtpConnection->WasCancelled())
        CloseFtpConnection();
    if (g_sftpSession.WasCancelled())
        g_sftpSession.Disconnect();
}

void GiveReleasersToRemotePools()
{
    g_poolRemote.SetObjectReleaser(&g_releaserCObject);
    g_poolRemoteChilkat.SetObjectReleaser(&g_releaserCkObject);
}

void CleanUpRemoteSessions()
{
    // libssh's and libcurl's global state go last, after every session let
    // go of them.
    g_sftpSession.Disconnect();
    // The loop takes each password by reference so that the map's own string is wiped, not a copy.
    // It must come before clear, after which the strings can no longer be reached.
    for (QString& password : g_mapSitePasswords)
        CGlobalComponent::WipeText(password);
    g_mapSitePasswords.clear();
    CleanUpSftpLibrary();
    CleanUpFtpLibrary();
}

void SetSiteList(struXMLElement* pRoot)
{
    g_pSiteList = pRoot;
    // The current site is dropped with the old list, so it cannot point at an element of a tree
    // that is no longer in use.
    g_pCurrentSite = nullptr;
}

// Looks only at the direct children of the list and compares names case-sensitively. With
// duplicate names the first one wins.
struXMLElement* FindSite(const QString& strName)
{
    if (!g_pSiteList)
        return nullptr;
    for (struXMLElement* pSite = g_pSiteList->m_pFirstChild; pSite; pSite = pSite->m_pNextSibling) {
        if (Attribute(pSite, u"Name") == strName)
            return pSite;
    }
    return nullptr;
}

void SetSitePasswordPrompt(SitePasswordPrompt prompt)
{
    g_passwordPrompt = std::move(prompt);
}

// Tries the password stored in the site, then one typed earlier, then the prompt. An empty result
// means there is none, and callers stop there. A site with SavePassword "Y" is never prompted for,
// even when its stored password is empty.
QString GetSitePassword(const struXMLElement* pSite)
{
    if (!pSite)
        return {};
    if (Attribute(pSite, u"SavePassword").compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0)
        return Attribute(pSite, u"Password");
    const QString strName = Attribute(pSite, u"Name");
    const auto found = g_mapSitePasswords.constFind(strName);
    if (found != g_mapSitePasswords.constEnd())
        return *found;
    QString strTyped;
    if (!g_passwordPrompt || g_passwordPrompt(strName, strTyped) != IDOK || strTyped.isEmpty()) {
        CGlobalComponent::WipeText(strTyped);
        return {};
    }
    // The password is kept before any server has accepted it. Code that sees a login fail must
    // call ForgetSitePassword, or the same wrong text is used again without a prompt.
    g_mapSitePasswords.insert(strName, strTyped);
    return strTyped;
}

// Affects only passwords typed in this run; one stored in the site's own attributes stays as it
// is.
void ForgetSitePassword(const QString& strSite)
{
    auto found = g_mapSitePasswords.find(strSite);
    if (found == g_mapSitePasswords.end())
        return;
    CGlobalComponent::WipeText(*found);
    g_mapSitePasswords.erase(found);
}

// The 64-bit result lets ValidPort refuse a number such as 4294967318, which a cast to int would
// turn into 22.
int64_t GetSitePort(const struXMLElement* pSite)
{
    return pSite ? LeadingInt64(Attribute(pSite, u"Port")) : 0;
}

bool IsSiteSftp(const struXMLElement* pSite)
{
    // The site manager shows "sftp" as SFTP: such a site must not send its
    // password over plain FTP.
    return pSite && Attribute(pSite, u"Protocol").compare(QLatin1String("SFTP"), Qt::CaseInsensitive) == 0;
}

int GetFtpSiteLogin(const QString& strSite, QString& strHost, QString& strUser, QString& strPassword,
                    int& nPort, int& bSftp)
{
    const struXMLElement* pSite = FindSite(strSite);
    if (!pSite)
        return 0;
    // Host and user are already written when a missing password makes the call return 0; nPort and
    // bSftp are then left as they were.
    strHost = Attribute(pSite, u"IP");
    strUser = Attribute(pSite, u"User");
    strPassword = GetSitePassword(pSite);
    if (strPassword.isEmpty())
        return 0;
    // Out of range stays out of range: the connection refuses it.
    nPort = static_cast<int>(std::clamp<int64_t>(GetSitePort(pSite), INT_MIN, INT_MAX));
    bSftp = IsSiteSftp(pSite) ? 1 : 0;
    return 1;
}

// The checks that need no network come first. The returned connection is not in a pool yet;
// OpenCurrentSiteFtp adds it to g_poolRemote.
CFtpConnection* OpenFtpConnection(const QString& strHost, const QString& strUser, const QString& strPassword,
                                  int64_t nPort, QString& strError)
{
    strError = LoginTextProblem(WideToUtf8(strHost), WideToUtf8(strUser), WideToUtf8(strPassword), nPort);
    if (!strError.isEmpty())
        return nullptr;
    if (!g_pInternetSession) {
        strError = Tr("The internet session is not open.");
        return nullptr;
    }
    if (IsRemoteWaitCancelled()) {
        strError = Tr("Cancelled!");
        return nullptr;
    }
    // The cast to int loses nothing, because LoginTextProblem has limited the port to 0 to 65535.
    CFtpConnection* pConnection =
        g_pInternetSession->GetFtpConnection(strHost, strUser, strPassword, static_cast<int>(nPort), 1, strError);
    RestoreOldRemoteFiles(pConnection);
    return pConnection;
}

int OpenCurrentSiteFtp(const QString& strPassword, QString& strError)
{
    if (!g_pCurrentSite) {
        strError = Tr("No server account available!");
        return 0;
    }
    // The old connection goes first, so after a failed open g_pFtpConnection is null and not a
    // connection to an earlier site.
    CloseFtpConnection();
    CFtpConnection* pConnection = OpenFtpConnection(Attribute(g_pCurrentSite, u"IP"),
                                                    Attribute(g_pCurrentSite, u"User"), strPassword,
                                                    GetSitePort(g_pCurrentSite), strError);
    if (!pConnection)
        return 0;
    g_pFtpConnection = g_poolRemote.AddObject(pConnection);
    return 1;
}

// Probes the connection by asking for its current directory. One that fails is closed, deleted and
// nulled through the caller's pointer, which is why a pointer to the pointer is passed. The
// connection must be in g_poolRemote.
int IsFtpAlive(CFtpConnection** ppConnection)
{
    if (!ppConnection || !*ppConnection)
        return 0;
    QString strDir;
    if ((*ppConnection)->GetCurrentDirectory(strDir))
        return 1;
    (*ppConnection)->Close();
    g_poolRemote.DeleteObject(*ppConnection);
    *ppConnection = nullptr;
    return 0;
}

void CloseFtpConnection()
{
    if (!g_pFtpConnection)
        return;
    // Close needs the object, so it comes before DeleteObject; the pointer is nulled last so that
    // a second call does nothing.
    g_pFtpConnection->Close();
    g_poolRemote.DeleteObject(g_pFtpConnection);
    g_pFtpConnection = nullptr;
}

QString GetFtpLastResponse()
{
    const QString strReply = InternetGetLastResponseInfo();
    // A long reply is dropped whole, not cut: 1049 characters are returned, 1050 give an empty
    // string.
    return strReply.size() > 1049 ? QString() : strReply;
}

QString FailedConnectionText(const QString& strReason)
{
    return Tr("Failed to open FTP connection:") + QStringLiteral("\r\n") + strReason;
}

int IsSftpAlive(CkSFtp* pSession)
{
    if (!pSession || !pSession->IsConnected())
        return 0;
    const QByteArray handle = pSession->OpenDir(".");
    if (!handle.isEmpty()) {
        // The handle served only as a probe; closing it keeps repeated checks from piling up open
        // handles on the server.
        pSession->CloseHandle(handle);
        return 1;
    }
    pSession->Disconnect();
    return 0;
}

CkSFtp* GetLiveSftpSession(const QString& strSite)
{
    // Site names are case-sensitive keys, and the session must be the one
    // made for the site as it is now: a document of "prod" is never saved
    // through the session of "Prod", nor through one left from an old host.
    if (!g_pCurrentSite || Attribute(g_pCurrentSite, u"Name") != strSite)
        return nullptr;
    int64_t nPort = GetSitePort(g_pCurrentSite);
    // A site whose port reads as 0 thus matches a session connected to port 22.
    if (nPort == 0)
        nPort = kDefaultSftpPort;
    if (g_sftpSession.ConnectedHost() != WideToUtf8(Attribute(g_pCurrentSite, u"IP")) ||
        g_sftpSession.ConnectedPort() != nPort ||
        g_sftpSession.AuthenticatedUser() != WideToUtf8(Attribute(g_pCurrentSite, u"User")))
        return nullptr;
    // The probe comes last, so a session that belongs to another site is left connected and costs
    // no round trip.
    return IsSftpAlive(&g_sftpSession) ? &g_sftpSession : nullptr;
}

bool IsCurrentSiteSftp()
{
    return IsSiteSftp(g_pCurrentSite);
}

namespace {

// ConnectSftp without its message: 1, or 0 with the reason; bLoginRefused
// when the server answered and refused the login.
int ConnectSftpQuietly(CkSFtp* pSession, const QString& strHost, const QString& strUser,
                       const QString& strPassword, int64_t nPort, QString& strReason, bool& bLoginRefused)
{
    bLoginRefused = false;
    // Seconds become milliseconds. The limit of 2147483 seconds gives 2147483000, which still fits
    // an int, and a negative setting becomes 0.
    const int64_t nMs = std::clamp<int64_t>(g_nSftpTimeOut, 0, INT_MAX / 1000) * 1000;
    pSession->SetConnectTimeoutMs(static_cast<int>(nMs));
    pSession->SetIdleTimeoutMs(static_cast<int>(nMs));
    const QByteArray host = WideToUtf8(strHost);
    const QByteArray user = WideToUtf8(strUser);
    QByteArray password = WideToUtf8(strPassword);
    strReason = LoginTextProblem(host, user, password, nPort);
    if (strReason.isEmpty()) {
        // Connect, login and SFTP start run in this order, and the first that fails supplies the
        // reason and ends the chain.
        if (!pSession->Connect(host, static_cast<int>(nPort))) {
            strReason = pSession->LastErrorText();
        } else if (!pSession->AuthenticatePw(user, password)) {
            strReason = pSession->LastErrorText();
            // A session still connected after a failed login means the server said no. If the line
            // dropped instead, the flag stays false and the typed password is kept.
            bLoginRefused = pSession->IsConnected();
        } else if (!pSession->InitializeSftp()) {
            strReason = pSession->LastErrorText();
        } else {
            RestoreOldRemoteFiles(pSession);
        }
    }
    // Reached on success and failure alike, so the UTF-8 copy is overwritten each time.
    // strPassword itself is left to the caller.
    password.fill('\0');
    return strReason.isEmpty() ? 1 : 0;
}

} // namespace

// An FTP site goes to EnsureSiteConnected, which already reports through strError. For SFTP the
// reason goes to strError and not to a message box. A 0 with strError empty means that no password
// was given.
int EnsureSiteConnectedQuietly(QString& strError)
{
    if (!IsCurrentSiteSftp())
        return EnsureSiteConnected(strError);
    strError.clear();
    if (!g_pCurrentSite)
        return 0;
    if (IsSftpAlive(&g_sftpSession))
        return 1;
    g_sftpSession.Disconnect();
    QString strPassword = GetSitePassword(g_pCurrentSite);
    if (strPassword.isEmpty())
        return 0;
    QString strReason;
    bool bLoginRefused = false;
    const int bConnected =
        ConnectSftpQuietly(&g_sftpSession, Attribute(g_pCurrentSite, u"IP"), Attribute(g_pCurrentSite, u"User"),
                           strPassword, GetSitePort(g_pCurrentSite), strReason, bLoginRefused);
    CGlobalComponent::WipeText(strPassword);
    if (bConnected)
        return 1;
    // Only a refused login drops the typed password; after a timeout the next try uses it again
    // without a prompt.
    if (bLoginRefused)
        ForgetSitePassword(Attribute(g_pCurrentSite, u"Name"));
    strError = FailedConnectionText(strReason);
    return 0;
}

int ConnectSftp(CkSFtp* pSession, const QString& strHost, const QString& strUser, const QString& strPassword,
                int64_t nPort)
{
    if (!pSession || IsRemoteWaitCancelled())
        return 0;
    // The session speaks UTF-8; nothing is cut, a text too long is refused.
    QString strReason;
    bool bLoginRefused = false;
    if (ConnectSftpQuietly(pSession, strHost, strUser, strPassword, nPort, strReason, bLoginRefused))
        return 1;
    // A wait the user cancelled ends without a message box.
    if (IsRemoteWaitCancelled())
        return 0;
    ShowMessageBox(FailedConnectionText(strReason), MB_OK | MB_ICONERROR);
    return 0;
}

int ConnectCurrentSiteSftp()
{
    if (!g_pCurrentSite)
        return 0;
    QString strPassword = GetSitePassword(g_pCurrentSite);
    if (strPassword.isEmpty())
        return 0;
    const int bConnected = ConnectSftp(&g_sftpSession, Attribute(g_pCurrentSite, u"IP"),
                                       Attribute(g_pCurrentSite, u"User"), strPassword,
                                       GetSitePort(g_pCurrentSite));
    CGlobalComponent::WipeText(strPassword);
    // ConnectSftp returns no cause, so any failure except a cancelled wait forgets the typed
    // password, and the next try prompts again.
    if (!bConnected && !IsRemoteWaitCancelled())
        ForgetSitePassword(Attribute(g_pCurrentSite, u"Name"));
    return bConnected;
}

// strError is filled only for FTP. A failed SFTP connection has been reported by the message box
// of ConnectSftp, so strError stays empty.
int EnsureSiteConnected(QString& strError)
{
    strError.clear();
    if (!g_pCurrentSite)
        return 0;
    QString strPassword = GetSitePassword(g_pCurrentSite);
    if (strPassword.isEmpty())
        return 0;
    int bReady = 0;
    if (IsCurrentSiteSftp()) {
        if (IsSftpAlive(&g_sftpSession)) {
            bReady = 1;
        } else {
            // IsSftpAlive returns early, without disconnecting, for a session that is not
            // connected; this call resets the session in that case too.
            g_sftpSession.Disconnect();
            bReady = ConnectCurrentSiteSftp();
        }
    } else if (IsFtpAlive(&g_pFtpConnection)) {
        bReady = 1;
    } else {
        QString strReason;
        // IsFtpAlive has already removed a connection that failed its probe, so this starts from
        // none.
        bReady = OpenCurrentSiteFtp(strPassword, strReason);
        if (!bReady)
            strError = FailedConnectionText(strReason);
    }
    CGlobalComponent::WipeText(strPassword);
    return bReady;
}
