#include "platform/ftp_connection.h"

#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"

#include <QDir>
#include <QFile>

#include <cryptopp/sha.h>
#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

CV_THREAD_LOCAL(QString t_strLastResponse);

// What the TLS verification saw of the server's certificate.
struct PeerCertificate {
    QByteArray key;           // the public key (DER): what is pinned
    QString fingerprint;      // SHA-256 of the certificate, as openssl x509 -fingerprint prints it
    QString subject;
    QString issuer;
    QString notBefore;
    QString notAfter;
    QString reason;           // why the verification failed; empty when it did not
};
// Where the verification leaves it while a connection logs in on this
// thread; null otherwise.
thread_local PeerCertificate* t_pPeer = nullptr;

// A download's bytes wait here until Read takes them; above this the
// transfer pauses, so memory stays bounded whatever the file's size.
constexpr qsizetype RECEIVE_HIGH_WATER = 256 * 1024;
constexpr long CONNECT_TIMEOUT_S = 30;
constexpr long RESPONSE_TIMEOUT_S = 60;
constexpr long QUIT_TIMEOUT_S = 1;
// A transfer that moves nothing for this long fails (a paused download does
// not count), so a stalled server never blocks its caller for good.
constexpr long STALL_TIMEOUT_S = 120;
constexpr long CURL_BUFFER_BYTES = 128 * 1024;

std::once_flag g_curlInit;
std::mutex g_pinFileLock;

void InitCurlLibrary()
{
    std::call_once(g_curlInit, [] {
        InitTlsLibrary();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

QString Tr(const char* text)
{
    return TranslateText(QString::fromUtf8(text));
}

bool HasLineBreakOrNul(const QString& text)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return true;
    }
    return false;
}

// curl refuses a path with any control byte and drops the connection with
// it, so such a path must never reach curl.
bool HasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

QByteArray Sha256(const QByteArray& data)
{
    QByteArray digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
    CryptoPP::SHA256().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                                       reinterpret_cast<const CryptoPP::byte*>(data.constData()),
                                       static_cast<size_t>(data.size()));
    return digest;
}

// The form CURLOPT_PINNEDPUBLICKEY takes.
QByteArray KeyPin(const QByteArray& publicKeyDer)
{
    return "sha256//" + Sha256(publicKeyDer).toBase64();
}

QByteArray FindPin(const QString& strHostPort)
{
    std::lock_guard<std::mutex> lock(g_pinFileLock);
    QByteArray data;
    if (!ReadWholeFile(KnownFtpsHostsPath(), data))
        return {};
    const QByteArray key = strHostPort.toUtf8();
    for (const QByteArray& line : data.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 2 && fields[0] == key)
            return fields[1];
    }
    return {};
}

bool SavePin(const QString& strHostPort, const QByteArray& pin)
{
    std::lock_guard<std::mutex> lock(g_pinFileLock);
    const QString path = KnownFtpsHostsPath();
    QByteArray old;
    ReadWholeFile(path, old);
    const QByteArray key = strHostPort.toUtf8();
    QByteArray data;
    for (const QByteArray& line : old.split('\n')) {
        if (line.isEmpty() || line.simplified().split(' ').value(0) == key)
            continue;
        data += line + '\n';
    }
    data += key + ' ' + pin + '\n';
    if (!ReplaceFileAtomically(path, data, 0600))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

// The server's port of a socket curl is about to open.
int PortOf(const curl_sockaddr* address)
{
    if (address->family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port);
    if (address->family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port);
    return -1;
}

// The path of a 257 reply: `257 "/a ""b""" is the current directory.`
// Its bytes are the path's own, so a folder whose name is not UTF-8 is
// entered again under that name (platform/native_path.h).
QString PathOf257(const QByteArray& reply)
{
    const qsizetype open = reply.indexOf('"');
    if (open < 0)
        return {};
    QByteArray path;
    for (qsizetype i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            path += reply[i];
        } else if (i + 1 < reply.size() && reply[i + 1] == '"') {
            path += '"';
            ++i;
        } else {
            return PathFromNative(path);
        }
    }
    return {};
}

// One line, control bytes escaped, names in UTF-8 (as openssl -nameopt
// oneline,-esc_msb prints them).
QString NameText(const X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    X509_NAME_print_ex(bio, name, 0, (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    const QString text = QString::fromUtf8(data, static_cast<qsizetype>(len));
    BIO_free(bio);
    return text;
}

// "YYYY-MM-DD hh:mm:ss UTC".
QString TimeText(const ASN1_TIME* time)
{
    struct tm tm = {};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return QStringLiteral("?");
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                             tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int VerifyObserver(int bPreverified, X509_STORE_CTX* store)
{
    PeerCertificate* pPeer = t_pPeer;
    if (!pPeer)
        return bPreverified;
    if (!bPreverified && pPeer->reason.isEmpty())
        pPeer->reason = QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
    X509* cert = X509_STORE_CTX_get0_cert(store);
    if (!cert || !pPeer->key.isEmpty())
        return bPreverified;
    unsigned char* der = nullptr;
    const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (len > 0)
        pPeer->key.append(reinterpret_cast<const char*>(der), len);
    OPENSSL_free(der);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &nDigest) == 1)
        pPeer->fingerprint = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(nDigest)).toHex(':').toUpper());
    pPeer->subject = NameText(X509_get_subject_name(cert));
    pPeer->issuer = NameText(X509_get_issuer_name(cert));
    pPeer->notBefore = TimeText(X509_get0_notBefore(cert));
    pPeer->notAfter = TimeText(X509_get0_notAfter(cert));
    return bPreverified;
}

}  // namespace

CInternetSession* g_pInternetSession = nullptr;

QString InternetGetLastResponseInfo()
{
    return t_strLastResponse;
}

QString KnownFtpsHostsPath()
{
    if (g_szDataDir.isEmpty())
        InitAppFolders();
    return g_szDataDir + QStringLiteral("/KNOWN_FTPS_HOSTS");
}

void InitTlsLibrary()
{
    // The first initialisation decides whether OpenSSL registers its
    // handler; any later one (libcurl's, libssh's) leaves that as it is.
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

void CleanUpFtpLibrary()
{
    curl_global_cleanup();
}

struct CFtpConnection::Impl {
    struct Reply {
        int nCode;
        QString strText;
        // The reply's own bytes (lines joined by CR LF): paths in it keep
        // bytes that are not UTF-8.
        QByteArray raw;
    };

    ~Impl() { Shutdown(); }

    bool Open(const QString& strServer, const QString& strUser, const QString& strPassword, int nPort,
              QString& strError);
    bool LogIn(QString& strError);
    void UseTls(const QByteArray& pin);
    void Shutdown();

    bool PathFor(const QString& strName, QByteArray& path);
    static QByteArray UrlPath(const QByteArray& path, bool bDirectory);
    bool Send(const QByteArray& command, int nReplyClass);

    enum class Mode { Command, Download, Upload, Append };
    // bEnter: libcurl enters the URL's directory itself and sends the
    // command there without a path; else every path goes whole.
    bool Begin(const QByteArray& urlPath, curl_slist* pQuote, const char* pszCustom, Mode mode,
               bool bEnter = false);
    template <class Until>
    void Run(Until until);
    void CollectDone();
    void EndTransfer();
    bool CommandSucceeded(int nReplyClass) const;
    bool TransferSucceeded() const;
    QString FailureText() const;

    CInternetFile* OpenTransfer(const QByteArray& urlPath, const char* pszCustom, Mode mode, bool bEnter = false);
    int64_t ReadFile(CInternetFile* pFile, char* pOut, size_t nCount);
    int WriteFile(CInternetFile* pFile, const char* pIn, size_t nCount);
    int CloseFile(CInternetFile* pFile);
    void FailFile(CInternetFile* pFile, const QString& strText);
    void Detach(CInternetFile* pFile);

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnReceive(char* data, size_t size, size_t count, void* self);
    static size_t OnSend(char* buffer, size_t size, size_t count, void* self);
    static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int OnCloseSocket(void* self, curl_socket_t socket);
    // Called by curl about once a second also inside its own waits (the
    // reply after an upload's data), so a cancel ends those too.
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // Whether the user's cancel ends the wait in hand: the flag raised on a
    // thread whose waits end on it, for the thread's grace.
    bool CancelDue();
    std::chrono::steady_clock::time_point cancelSeen = std::chrono::steady_clock::time_point::max();
    void Abort();
    static CURLcode OnSslContext(CURL* easy, void* sslContext, void* self);

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    CURLU* url = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    int nPort = INTERNET_DEFAULT_FTP_PORT;
    QString strHostPort;
    QString strUser;
    bool bLastAnswered = false;
    // What FEAT said of MLST: -1 not asked yet, 0 not offered, 1 offered;
    // and whether the mode fact is offered but must be asked for.
    int nMlst = -1;
    bool bUnixModeToAsk = false;
    bool ProbeMlst();
    QString strCurrentDir = QStringLiteral("/");
    QString strError;
    bool bClosed = false;
    // The control connection may be (re)opened: while logging in, and after
    // a download was abandoned (curl drops the control connection then).
    // Otherwise a new one means the old one died: the operation fails
    // instead of logging in again behind the caller's back.
    bool bMayOpenControl = true;
    bool bRefusedControl = false;
    bool bRecordReplies = true;
    // The user cancelled a wait: the sockets were shut down and the
    // connection is given up.
    bool bAborted = false;
    std::vector<curl_socket_t> sockets;

    // The transfer in progress.
    bool bInMulti = false;
    bool bDone = false;
    bool bStarted = false;
    // A file's transfer (not a command's listing) ends when the user cancels.
    bool bStopOnCancel = false;
    bool Cancelled() const { return bStopOnCancel && IsCancelRequested(); }
    void AbandonFile(CInternetFile* pFile);
    CURLcode result = CURLE_OK;
    curl_slist* pQuote = nullptr;
    std::vector<Reply> replies;
    QByteArray multiLineReply;
    QByteArray multiLineCode;
    QByteArray received;
    qsizetype receivedPos = 0;
    bool bReceivePaused = false;
    QByteArray toSend;
    qsizetype toSendPos = 0;
    bool bSendPaused = false;
    bool bSendEnded = false;
    CInternetFile* pFile = nullptr;
};

bool CFtpConnection::Impl::Open(const QString& strServer, const QString& strUserName, const QString& strPassword,
                                int nServerPort, QString& strErrorOut)
{
    InitCurlLibrary();
    multi = curl_multi_init();
    easy = curl_easy_init();
    url = curl_url();
    if (!multi || !easy || !url) {
        strErrorOut = QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return false;
    }
    nPort = nServerPort;
    QByteArray host = strServer.toUtf8();
    if (host.contains(':') && !host.startsWith('['))
        host = '[' + host + ']';
    if (curl_url_set(url, CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK
        || curl_url_set(url, CURLUPART_HOST, host.constData(), 0) != CURLUE_OK
        || curl_url_set(url, CURLUPART_PORT, QByteArray::number(nPort).constData(), 0) != CURLUE_OK) {
        strErrorOut = Tr("The name of the FTP server is not valid.");
        return false;
    }
    strHostPort = QString::fromUtf8(host).toLower() + u':' + QString::number(nPort);
    strUser = strUserName;

    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    if (!strUser.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, strUser.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, strPassword.toUtf8().constData());
    }
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, RESPONSE_TIMEOUT_S);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, STALL_TIMEOUT_S);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, CURL_BUFFER_BYTES);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, CURL_BUFFER_BYTES);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnReceive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::OnSend);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::OnOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::OnCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Impl::OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    return LogIn(strErrorOut);
}

void CFtpConnection::Impl::UseTls(const QByteArray& pin)
{
    if (pin.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, nullptr);
    } else {
        // The user trusted this key: the pin replaces the authorities' check.
        curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pin.constData());
    }
}

bool CFtpConnection::Impl::LogIn(QString& strErrorOut)
{
    QByteArray pin = FindPin(strHostPort);
    for (int attempt = 0; attempt < 2; ++attempt) {
        bMayOpenControl = true;
        UseTls(pin);
        PeerCertificate peer;
        t_pPeer = &peer;
        const bool bOk = Send({}, 0);
        t_pPeer = nullptr;
        if (bOk) {
            for (auto it = replies.rbegin(); it != replies.rend(); ++it) {
                if (it->nCode == 257) {
                    const QString dir = PathOf257(it->raw);
                    if (dir.startsWith(u'/'))
                        strCurrentDir = dir;
                    break;
                }
            }
            return true;
        }
        if (!pin.isEmpty() && result == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
            strErrorOut = CvFormat(Tr("The certificate of the FTP server \"%s\" has changed. The connection was "
                                      "refused. If the server's certificate was changed on purpose, remove its "
                                      "line from \"%s\"."),
                                   {strHostPort, KnownFtpsHostsPath()});
            if (!peer.fingerprint.isEmpty())
                strErrorOut += QStringLiteral("\r\n")
                               + CvFormat(Tr("The new certificate's SHA-256 fingerprint is %s."), {peer.fingerprint});
            return false;
        }
        if (pin.isEmpty() && result == CURLE_PEER_FAILED_VERIFICATION && !peer.key.isEmpty()) {
            const QString reason = peer.reason.isEmpty() ? Utf8BufferText(errorBuffer, sizeof errorBuffer) : peer.reason;
            const QString question =
                CvFormat(Tr("The certificate of the FTP server \"%s\" could not be verified: %s."), {strHostPort, reason})
                + QStringLiteral("\r\n\r\n")
                + CvFormat(Tr("SHA-256 fingerprint: %s\r\nSubject: %s\r\nIssuer: %s\r\nValid from %s to %s"),
                           {peer.fingerprint, peer.subject, peer.issuer, peer.notBefore, peer.notAfter})
                + QStringLiteral("\r\n\r\n") + Tr("Do you want to trust it and connect?");
            if (PlatformMessageBox(question, QStringLiteral("Corvantis"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
                != IDYES) {
                strErrorOut = Tr("The certificate of the FTP server was not accepted.");
                return false;
            }
            // The pin stays on the public key, so a renewed certificate of
            // the same key is still trusted.
            pin = KeyPin(peer.key);
            // Not saved means asked again next time; this connection still
            // checks the key it was shown.
            SavePin(strHostPort, pin);
            continue;
        }
        break;
    }
    strErrorOut = strError;
    return false;
}

void CFtpConnection::Impl::Shutdown()
{
    if (pFile) {
        FailFile(pFile, Tr("The FTP connection was closed."));
        Detach(pFile);
    }
    EndTransfer();
    // QUIT's reply is nobody's last response.
    bRecordReplies = false;
    // curl waits for QUIT's reply with the response time-out of the handle
    // added last (it copies it to the handle that closes connections when a
    // handle is added); a silent server must not hold the caller a minute.
    if (multi && easy && !bAborted) {
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, QUIT_TIMEOUT_S);
        if (curl_multi_add_handle(multi, easy) == CURLM_OK)
            curl_multi_remove_handle(multi, easy);
    }
    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi);
    if (url)
        curl_url_cleanup(url);
    easy = nullptr;
    multi = nullptr;
    url = nullptr;
    bClosed = true;
}

bool CFtpConnection::Impl::PathFor(const QString& strName, QByteArray& path)
{
    bLastAnswered = true;
    // A path refused here gets no reply: an earlier command's must not
    // stand as its reason.
    t_strLastResponse.clear();
    if (HasControlCharacter(strName)) {
        strError = Tr("The FTP path holds a control character.");
        return false;
    }
    QString full = strName;
    if (!strName.startsWith(u'/'))
        full = strCurrentDir.endsWith(u'/') ? strCurrentDir + strName : strCurrentDir + u'/' + strName;
    // A name listed with bytes that are not UTF-8 goes back with them.
    path = PathToNative(full);
    if (path.size() > FTP_MAX_PATH_BYTES) {
        strError = Tr("The FTP path is too long.");
        return false;
    }
    return true;
}

// Every byte is escaped, "/" too: curl decodes the path back and, as it
// begins with "/", sends it whole without changing directory.
QByteArray CFtpConnection::Impl::UrlPath(const QByteArray& path, bool bDirectory)
{
    QByteArray raw = path;
    if (bDirectory && !raw.endsWith('/'))
        raw += '/';
    return '/' + raw.toPercentEncoding();
}

bool CFtpConnection::Impl::Begin(const QByteArray& urlPath, curl_slist* pQuoteList, const char* pszCustom,
                                 Mode mode, bool bEnter)
{
    t_strLastResponse.clear();
    if (bClosed || !easy || bAborted) {
        curl_slist_free_all(pQuoteList);
        strError = bAborted ? Tr("Cancelled!") : Tr("The FTP connection was closed.");
        return false;
    }
    if (bInMulti) {
        curl_slist_free_all(pQuoteList);
        strError = Tr("An FTP transfer is still open on this connection.");
        return false;
    }
    bDone = false;
    bStarted = false;
    result = CURLE_OK;
    bRefusedControl = false;
    errorBuffer[0] = '\0';
    replies.clear();
    multiLineReply.clear();
    multiLineCode.clear();
    received.clear();
    receivedPos = 0;
    bReceivePaused = false;
    toSend.clear();
    toSendPos = 0;
    bSendPaused = false;
    bSendEnded = false;
    pQuote = pQuoteList;

    char* pszUrl = nullptr;
    if (curl_url_set(url, CURLUPART_PATH, urlPath.constData(), 0) != CURLUE_OK
        || curl_url_get(url, CURLUPART_URL, &pszUrl, 0) != CURLUE_OK) {
        curl_free(pszUrl);
        curl_slist_free_all(pQuote);
        pQuote = nullptr;
        strError = Tr("The FTP path is not valid.");
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_URL, pszUrl);
    curl_free(pszUrl);
    curl_easy_setopt(easy, CURLOPT_NOBODY, mode == Mode::Command ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, mode == Mode::Upload || mode == Mode::Append ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_APPEND, mode == Mode::Append ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_QUOTE, pQuote);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, pszCustom);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD,
                     static_cast<long>(bEnter ? CURLFTPMETHOD_SINGLECWD : CURLFTPMETHOD_NOCWD));
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(pQuote);
        pQuote = nullptr;
        strError = QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return false;
    }
    bInMulti = true;
    return true;
}

template <class Until>
void CFtpConnection::Impl::Run(Until until)
{
    // curl sets no timer for some steps of its own (the passive data
    // connection is made on the next call), so a wait right after activity
    // is short and grows while nothing happens.
    int nIdle = 0;
    cancelSeen = std::chrono::steady_clock::time_point::max();
    while (bInMulti && !bDone && !until()) {
        if (CancelDue()) {
            Abort();
            break;
        }
        int running = 0;
        const CURLMcode code = curl_multi_perform(multi, &running);
        if (code != CURLM_OK) {
            bDone = true;
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        CollectDone();
        if (bDone || until())
            break;
        int nEvents = 0;
        curl_multi_poll(multi, nullptr, 0, std::min(100, 1 << std::min(nIdle, 7)), &nEvents);
        nIdle = nEvents ? 0 : nIdle + 1;
    }
}

void CFtpConnection::Impl::CollectDone()
{
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            bDone = true;
            result = msg->data.result;
        }
    }
}

void CFtpConnection::Impl::EndTransfer()
{
    if (bInMulti) {
        curl_multi_remove_handle(multi, easy);
        bInMulti = false;
        // Removed before its end, curl drops the control connection, and the
        // next operation may log in again; once one ran, the new control
        // connection must last like the first.
        bMayOpenControl = !bDone;
    }
    if (pQuote) {
        curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(pQuote);
        pQuote = nullptr;
    }
    toSend.clear();
    toSendPos = 0;
}

bool CFtpConnection::Impl::CommandSucceeded(int nReplyClass) const
{
    if (result != CURLE_OK || bRefusedControl)
        return false;
    return nReplyClass == 0 || (!replies.empty() && replies.back().nCode / 100 == nReplyClass);
}

bool CFtpConnection::Impl::TransferSucceeded() const
{
    return bDone && result == CURLE_OK && !bRefusedControl && !replies.empty()
        && (replies.back().nCode == 226 || replies.back().nCode == 250);
}

// Shut down, the sockets fail every later wait at once, so curl cannot hold
// the caller (not even with its QUIT) while the server does not answer.
bool CFtpConnection::Impl::CancelDue()
{
    if (!RemoteWaitsEndOnCancel() || !IsCancelRequested())
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (cancelSeen == std::chrono::steady_clock::time_point::max())
        cancelSeen = now;
    return now - cancelSeen >= std::chrono::milliseconds(RemoteCancelGraceMs());
}

int CFtpConnection::Impl::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* impl = static_cast<Impl*>(self);
    if (impl->bAborted || !impl->CancelDue())
        return 0;
    impl->Abort();
    return 1;
}

void CFtpConnection::Impl::Abort()
{
    for (const curl_socket_t socket : sockets)
        ::shutdown(socket, SHUT_RDWR);
    bAborted = true;
    bMayOpenControl = false;
    bDone = true;
    result = CURLE_ABORTED_BY_CALLBACK;
}

QString CFtpConnection::Impl::FailureText() const
{
    if (bAborted)
        return Tr("Cancelled!");
    if (bRefusedControl)
        return Tr("The connection to the FTP server was lost.");
    if (!replies.empty() && replies.back().nCode >= 400)
        return replies.back().strText;
    if (result != CURLE_OK)
        return errorBuffer[0] ? Utf8BufferText(errorBuffer, sizeof errorBuffer)
                              : QString::fromUtf8(curl_easy_strerror(result));
    if (!replies.empty())
        return replies.back().strText;
    return Tr("The FTP server did not answer.");
}

// One command (none: only log in), whose reply must be of the given class
// (2 for 2xx; 0 takes any). The "*" lets curl go on after a refusal, which keeps the
// connection; the reply is judged here.
bool CFtpConnection::Impl::Send(const QByteArray& command, int nReplyClass)
{
    // Nothing sent yet: a failure before the command went out did nothing.
    bLastAnswered = true;
    curl_slist* list = nullptr;
    if (!command.isEmpty()) {
        list = curl_slist_append(nullptr, ('*' + command).constData());
        if (!list) {
            strError = QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
            return false;
        }
    }
    if (!Begin("/%2F", list, nullptr, Mode::Command))
        return false;
    Run([] { return false; });
    bLastAnswered = result == CURLE_OK && !bRefusedControl && !replies.empty();
    const bool bOk = CommandSucceeded(nReplyClass);
    if (!bOk)
        strError = FailureText();
    EndTransfer();
    return bOk;
}

CInternetFile* CFtpConnection::Impl::OpenTransfer(const QByteArray& urlPath, const char* pszCustom, Mode mode,
                                                  bool bEnter)
{
    const bool bUpload = mode == Mode::Upload || mode == Mode::Append;
    if (!Begin(urlPath, nullptr, pszCustom, mode, bEnter))
        return nullptr;
    bStopOnCancel = pszCustom == nullptr;
    // Accepted once the server announces the data (1xx) or data flows.
    Run([this] { return bStarted || Cancelled(); });
    if (!bStarted && !bDone) {
        strError = Tr("Cancelled!");
        EndTransfer();
        return nullptr;
    }
    if (bDone && !TransferSucceeded()) {
        strError = FailureText();
        EndTransfer();
        return nullptr;
    }
    pFile = new CInternetFile(this, bUpload);
    return pFile;
}

void CFtpConnection::Impl::FailFile(CInternetFile* pTarget, const QString& strText)
{
    if (!pTarget->m_bFailed) {
        pTarget->m_bFailed = true;
        pTarget->m_strError = strText;
    }
}

// The file's transfer is over (or abandoned): it no longer reaches the
// connection, which is free for the next operation.
void CFtpConnection::Impl::Detach(CInternetFile* pTarget)
{
    if (pFile == pTarget)
        pFile = nullptr;
    pTarget->m_pConnection = nullptr;
}

int64_t CFtpConnection::Impl::ReadFile(CInternetFile* pTarget, char* pOut, size_t nCount)
{
    size_t nGot = 0;
    for (;;) {
        const size_t nTake = std::min(nCount - nGot, static_cast<size_t>(received.size() - receivedPos));
        if (nTake) {
            std::memcpy(pOut + nGot, received.constData() + receivedPos, nTake);
            nGot += nTake;
            receivedPos += static_cast<qsizetype>(nTake);
        }
        if (receivedPos == received.size()) {
            received.clear();
            receivedPos = 0;
        } else if (receivedPos >= RECEIVE_HIGH_WATER) {
            received.remove(0, receivedPos);
            receivedPos = 0;
        }
        if (nGot == nCount)
            return static_cast<int64_t>(nGot);
        if (bDone) {
            // Short only at a confirmed end; anything else fails the read.
            const bool bOk = TransferSucceeded();
            if (bOk)
                pTarget->m_bEnded = true;
            else
                FailFile(pTarget, FailureText());
            EndTransfer();
            Detach(pTarget);
            return bOk ? static_cast<int64_t>(nGot) : -1;
        }
        if (bReceivePaused) {
            bReceivePaused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
            continue;
        }
        Run([this] { return received.size() > receivedPos || bReceivePaused || Cancelled(); });
        if (!bDone && received.size() == receivedPos && !bReceivePaused && Cancelled()) {
            AbandonFile(pTarget);
            return -1;
        }
    }
}

// The user stopped the transfer: it is dropped at once, whatever the server
// does (the next operation logs in again).
void CFtpConnection::Impl::AbandonFile(CInternetFile* pTarget)
{
    FailFile(pTarget, Tr("Cancelled!"));
    EndTransfer();
    Detach(pTarget);
}

int CFtpConnection::Impl::WriteFile(CInternetFile* pTarget, const char* pIn, size_t nCount)
{
    if (!bDone) {
        toSend.append(pIn, static_cast<qsizetype>(nCount));
        if (bSendPaused) {
            bSendPaused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        Run([this] { return toSendPos >= toSend.size() || Cancelled(); });
        if (!bDone && toSendPos < toSend.size()) {
            AbandonFile(pTarget);
            return 0;
        }
    }
    if (bDone) {
        // The upload ended before the caller ended it: never a success.
        FailFile(pTarget, TransferSucceeded() ? Tr("The FTP server ended the upload early.") : FailureText());
        EndTransfer();
        Detach(pTarget);
        return 0;
    }
    toSend.clear();
    toSendPos = 0;
    return 1;
}

int CFtpConnection::Impl::CloseFile(CInternetFile* pTarget)
{
    if (pTarget->m_bWrite) {
        bSendEnded = true;
        if (bSendPaused) {
            bSendPaused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        Run([this] { return Cancelled(); });
        if (!bDone) {
            AbandonFile(pTarget);
            return 0;
        }
        if (!TransferSucceeded())
            FailFile(pTarget, FailureText());
    } else if (bDone && !TransferSucceeded()) {
        FailFile(pTarget, FailureText());
    }
    // A download not read to its end is abandoned here.
    EndTransfer();
    Detach(pTarget);
    return pTarget->m_bFailed ? 0 : 1;
}

size_t CFtpConnection::Impl::OnHeader(char* data, size_t size, size_t count, void* self)
{
    auto* m = static_cast<Impl*>(self);
    const size_t n = size * count;
    QByteArray line(data, static_cast<qsizetype>(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    const auto isCode = [](const QByteArray& l) {
        return l.size() >= 3 && std::isdigit(static_cast<unsigned char>(l[0]))
            && std::isdigit(static_cast<unsigned char>(l[1])) && std::isdigit(static_cast<unsigned char>(l[2]));
    };
    QByteArray complete;
    if (!m->multiLineCode.isEmpty()) {
        // A reply of several lines ends with its code and a blank.
        m->multiLineReply += "\r\n" + line;
        if (line.startsWith(m->multiLineCode) && (line.size() == 3 || line[3] == ' ')) {
            complete = m->multiLineReply;
            m->multiLineReply.clear();
            m->multiLineCode.clear();
        }
    } else if (isCode(line)) {
        if (line.size() > 3 && line[3] == '-') {
            m->multiLineCode = line.left(3);
            m->multiLineReply = line;
        } else {
            complete = line;
        }
    }
    if (!complete.isEmpty()) {
        const int nCode = complete.left(3).toInt();
        const QString text = Utf8ToWide(complete.constData(), complete.size());
        m->replies.push_back({nCode, text, complete});
        if (nCode / 100 == 1)
            m->bStarted = true;
        if (m->bRecordReplies)
            t_strLastResponse = text;
    }
    return n;
}

size_t CFtpConnection::Impl::OnReceive(char* data, size_t size, size_t count, void* self)
{
    auto* m = static_cast<Impl*>(self);
    const size_t n = size * count;
    m->bStarted = true;
    if (m->received.size() - m->receivedPos >= RECEIVE_HIGH_WATER) {
        m->bReceivePaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    m->received.append(data, static_cast<qsizetype>(n));
    return n;
}

size_t CFtpConnection::Impl::OnSend(char* buffer, size_t size, size_t count, void* self)
{
    auto* m = static_cast<Impl*>(self);
    m->bStarted = true;
    const size_t nAvailable = static_cast<size_t>(m->toSend.size() - m->toSendPos);
    if (nAvailable == 0) {
        if (m->bSendEnded)
            return 0;
        m->bSendPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    const size_t n = std::min(nAvailable, size * count);
    std::memcpy(buffer, m->toSend.constData() + m->toSendPos, n);
    m->toSendPos += static_cast<qsizetype>(n);
    return n;
}

curl_socket_t CFtpConnection::Impl::OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address)
{
    auto* m = static_cast<Impl*>(self);
    // Data connections go to other ports of the server (passive mode).
    if (purpose == CURLSOCKTYPE_IPCXN && !m->bMayOpenControl && PortOf(address) == m->nPort) {
        m->bRefusedControl = true;
        return CURL_SOCKET_BAD;
    }
    // Not inherited by programs started later (a peer holding our socket
    // would keep a closed connection open).
    const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD)
        m->sockets.push_back(socket);
    return socket;
}

int CFtpConnection::Impl::OnCloseSocket(void* self, curl_socket_t socket)
{
    auto* m = static_cast<Impl*>(self);
    std::erase(m->sockets, socket);
    return ::close(socket);
}

CURLcode CFtpConnection::Impl::OnSslContext(CURL*, void* sslContext, void*)
{
    // Only observes: the leaf's key is what the question shows and the pin
    // holds; curl still decides.
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &VerifyObserver);
    return CURLE_OK;
}

CInternetSession::CInternetSession(const QString& strAgent) : m_strAgent(strAgent)
{
    InitCurlLibrary();
}

CInternetSession::~CInternetSession() = default;

CFtpConnection* CInternetSession::GetFtpConnection(const QString& strServer, const QString& strUserName,
                                                   const QString& strPassword, int nPort, int bPassive,
                                                   QString& strError)
{
    (void)bPassive;  // always passive
    strError.clear();
    t_strLastResponse.clear();
    if (HasLineBreakOrNul(strServer) || HasLineBreakOrNul(strUserName) || HasLineBreakOrNul(strPassword)) {
        strError = Tr("The text holds a line break or a NUL character.");
        return nullptr;
    }
    if (nPort < 0 || nPort > 65535) {
        strError = Tr("Invalid port number!");
        return nullptr;
    }
    std::unique_ptr<CFtpConnection> connection(new CFtpConnection);
    if (!connection->m->Open(strServer, strUserName, strPassword, nPort ? nPort : INTERNET_DEFAULT_FTP_PORT,
                             strError))
        return nullptr;
    return connection.release();
}

CFtpConnection::CFtpConnection() : m(std::make_unique<Impl>()) {}

CFtpConnection::~CFtpConnection() = default;

int CFtpConnection::SetCurrentDirectory(const QString& strDirName)
{
    QByteArray path;
    if (!m->PathFor(strDirName, path) || !m->Send("CWD " + path, 2))
        return 0;
    const QString requested = QDir::cleanPath(PathFromNative(path));
    // CWD decides: a PWD that fails leaves the directory changed with only
    // its name unknown, and a caller that took it as a refusal would give
    // PWD's reply for CWD's and skip a folder it is in.
    const bool bNamed = m->Send("PWD", 2);
    const QString reported = bNamed && !m->replies.empty() ? PathOf257(m->replies.back().raw) : QString();
    m->strCurrentDir = reported.startsWith(u'/') ? reported : requested;
    return 1;
}

int CFtpConnection::GetCurrentDirectory(QString& strDirName)
{
    if (!m->Send("PWD", 2))
        return 0;
    strDirName = m->strCurrentDir;
    return 1;
}

int CFtpConnection::CreateDirectory(const QString& strDirName)
{
    QByteArray path;
    return m->PathFor(strDirName, path) && m->Send("MKD " + path, 2) ? 1 : 0;
}

int CFtpConnection::RemoveDirectory(const QString& strDirName)
{
    QByteArray path;
    return m->PathFor(strDirName, path) && m->Send("RMD " + path, 2) ? 1 : 0;
}

int CFtpConnection::Remove(const QString& strFileName)
{
    QByteArray path;
    return m->PathFor(strFileName, path) && m->Send("DELE " + path, 2) ? 1 : 0;
}

int CFtpConnection::Rename(const QString& strExisting, const QString& strNew)
{
    QByteArray from;
    QByteArray to;
    if (!m->PathFor(strExisting, from) || !m->PathFor(strNew, to))
        return 0;
    return m->Send("RNFR " + from, 3) && m->Send("RNTO " + to, 2) ? 1 : 0;
}

// FEAT, once per connection: whether MLST is there, and whether the mode
// fact has to be switched on (OPTS MLST). False when FEAT got no answer.
bool CFtpConnection::Impl::ProbeMlst()
{
    if (nMlst >= 0)
        return true;
    // A failure before anything went out leaves no reply to go by.
    replies.clear();
    if (!Send("FEAT", 2)) {
        if (!bLastAnswered || replies.empty())
            return false;
        nMlst = 0;
        return true;
    }
    nMlst = 0;
    const QString reply = replies.empty() ? QString() : replies.back().strText;
    for (const QString& line : reply.split(QStringLiteral("\r\n"))) {
        const QString feature = line.trimmed();
        if (feature.compare(QLatin1String("MLST"), Qt::CaseInsensitive) == 0
            || feature.startsWith(QLatin1String("MLST "), Qt::CaseInsensitive)) {
            nMlst = 1;
            for (const QString& fact : feature.mid(5).split(u';', Qt::SkipEmptyParts))
                if (fact.compare(QLatin1String("unix.mode"), Qt::CaseInsensitive) == 0)
                    bUnixModeToAsk = true;
        }
    }
    return true;
}

int CFtpConnection::GetPathFacts(const QString& strPath, QString& strFacts)
{
    QByteArray path;
    if (!m->PathFor(strPath, path))
        return -1;
    if (!m->ProbeMlst())
        return -1;
    if (m->nMlst == 0) {
        m->strError = Tr("The FTP server does not describe single files (MLST).");
        return -1;
    }
    for (int attempt = 0;; ++attempt) {
        m->replies.clear();
        if (!m->Send("MLST " + path, 2)) {
            const int nCode = m->replies.empty() ? 0 : m->replies.back().nCode;
            if (!m->bLastAnswered || nCode < 500)
                return -1;
            if (nCode == 500 || nCode == 502) {
                m->nMlst = 0;
                return -1;
            }
            return 0;
        }
        // The path in the facts keeps its bytes.
        const QStringList lines = PathFromNative(m->replies.back().raw).split(QStringLiteral("\r\n"));
        QString facts;
        for (const QString& line : lines) {
            if (line.startsWith(u' ')) {
                facts = line.mid(1);
                break;
            }
        }
        if (facts.isEmpty()) {
            m->strError = Tr("The FTP server's MLST reply holds no facts.");
            return -1;
        }
        // The mode is a fact servers give only when asked for; each new
        // control connection forgets it, so it is asked for when missing.
        if (attempt == 0 && m->bUnixModeToAsk && !facts.contains(QLatin1String("unix.mode="), Qt::CaseInsensitive)) {
            m->Send("OPTS MLST type;size;modify;unix.mode;", 2);
            if (!m->bLastAnswered)
                return -1;
            continue;
        }
        strFacts = facts;
        return 1;
    }
}

int CFtpConnection::SetPermissions(const QString& strFileName, int nMode)
{
    QByteArray path;
    if (nMode < 0 || !m->PathFor(strFileName, path))
        return 0;
    return m->Send("SITE CHMOD " + QByteArray::number(nMode & 07777, 8) + ' ' + path, 2) ? 1 : 0;
}

CInternetFile* CFtpConnection::OpenFile(const QString& strFileName, unsigned dwAccess, unsigned dwFlags, uintptr_t)
{
    const bool bRead = dwAccess == GENERIC_READ;
    if ((!bRead && dwAccess != GENERIC_WRITE) || dwFlags != FTP_TRANSFER_TYPE_BINARY) {
        m->strError = Tr("Only binary reading or writing of an FTP file is supported.");
        return nullptr;
    }
    QByteArray path;
    if (!m->PathFor(strFileName, path))
        return nullptr;
    return m->OpenTransfer(Impl::UrlPath(path, false), nullptr, bRead ? Impl::Mode::Download : Impl::Mode::Upload);
}

CInternetFile* CFtpConnection::AppendFile(const QString& strFileName)
{
    QByteArray path;
    if (!m->PathFor(strFileName, path))
        return nullptr;
    return m->OpenTransfer(Impl::UrlPath(path, false), nullptr, Impl::Mode::Append);
}

CInternetFile* CFtpConnection::Command(const QString& strCommand)
{
    QByteArray dir;
    if (HasControlCharacter(strCommand)) {
        m->strError = Tr("The FTP command holds a control character.");
        return nullptr;
    }
    if (strCommand.trimmed().isEmpty()) {
        m->strError = Tr("The FTP command is empty.");
        return nullptr;
    }
    // The command runs in the directory with no path of its own: many
    // servers expand wildcards in LIST's argument, so a folder named "[ab]"
    // would list "a". The directory is entered first on its own (a refused
    // CWD there keeps the connection); libcurl then enters it again, or
    // knows it is there, and sends the command alone.
    if (!m->PathFor(m->strCurrentDir, dir) || !m->Send("CWD " + dir, 2))
        return nullptr;
    return m->OpenTransfer(Impl::UrlPath(dir, true), strCommand.toUtf8().constData(), Impl::Mode::Download, true);
}

void CFtpConnection::Close()
{
    m->Shutdown();
}

QString CFtpConnection::GetHostAndPort() const
{
    return m->strHostPort;
}

QString CFtpConnection::GetUser() const
{
    return m->strUser;
}

bool CFtpConnection::LastCommandAnswered() const
{
    return m->bLastAnswered;
}

QString CFtpConnection::GetErrorText() const
{
    return m->strError;
}

bool CFtpConnection::WasCancelled() const
{
    return m->bAborted;
}

CInternetFile::CInternetFile(CFtpConnection::Impl* pConnection, bool bWrite)
    : m_pConnection(pConnection), m_bWrite(bWrite)
{
}

CInternetFile::~CInternetFile()
{
    Close();
}

int64_t CInternetFile::Read(void* pBuffer, size_t nCount)
{
    if (m_bFailed)
        return -1;
    if (m_bWrite || m_bClosed) {
        m_strError = TranslateText(QStringLiteral("The FTP file is not open for reading."));
        return -1;
    }
    if (m_bEnded || nCount == 0)
        return 0;
    return m_pConnection->ReadFile(this, static_cast<char*>(pBuffer), nCount);
}

int CInternetFile::Write(const void* pBuffer, size_t nCount)
{
    if (m_bFailed)
        return 0;
    if (!m_bWrite || m_bClosed) {
        m_strError = TranslateText(QStringLiteral("The FTP file is not open for writing."));
        return 0;
    }
    if (nCount == 0)
        return 1;
    return m_pConnection->WriteFile(this, static_cast<const char*>(pBuffer), nCount);
}

int CInternetFile::Close()
{
    if (!m_bClosed) {
        m_bClosed = true;
        if (m_pConnection)
            m_pConnection->CloseFile(this);
    }
    return m_bFailed ? 0 : 1;
}
