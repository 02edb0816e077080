#include "platform/ck_sftp.h"

#include "platform/native_path.h"

#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/ftp_connection.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "platform/remote_list_limits.h"

#include <QFile>
#include <QRandomGenerator>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
struct CharFree {
    void operator()(char* text) const { ssh_string_free_char(text); }
};
struct AttributesFree {
    void operator()(sftp_attributes attributes) const { sftp_attributes_free(attributes); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyFree>;
using SshText = std::unique_ptr<char, CharFree>;
using AttributesPtr = std::unique_ptr<sftp_attributes_struct, AttributesFree>;

int64_t Saturated(uint64_t value)
{
    return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : static_cast<int64_t>(value);
}

QByteArray TypeText(uint8_t type)
{
    switch (type) {
    case SSH_FILEXFER_TYPE_REGULAR:
        return "file";
    case SSH_FILEXFER_TYPE_DIRECTORY:
        return "directory";
    case SSH_FILEXFER_TYPE_SYMLINK:
        return "symLink";
    case SSH_FILEXFER_TYPE_SPECIAL:
        return "special";
    default:
        return "unknown";
    }
}

// What an SFTP status code means, for servers that send no message.
QString SftpCodeText(int code)
{
    switch (code) {
    case SSH_FX_EOF:
        return QStringLiteral("End of file");
    case SSH_FX_NO_SUCH_FILE:
        return QStringLiteral("No such file");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("Permission denied");
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        return QStringLiteral("The connection was lost");
    case SSH_FX_OP_UNSUPPORTED:
        return QStringLiteral("The server does not support this operation");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("The file already exists");
    default:
        return QStringLiteral("The server reported a failure");
    }
}

// The server's name as the user knows it: the host, with the port when it
// is not the default.
QString ServerName(const QByteArray& host, int port)
{
    const QString name = QString::fromUtf8(host);
    if (port == 22)
        return name;
    return (name.contains(u':') ? u'[' + name + u']' : name) + u':' + QString::number(port);
}

// Appends one known-hosts line to the file, which is kept at mode 0600.
bool AppendKnownHost(const QString& path, QByteArray line, QString& error)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (!line.endsWith('\n'))
        line += '\n';
    ScopedFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    struct stat st;
    bool ok = fd.valid() && ::fchmod(fd.get(), 0600) == 0 && ::fstat(fd.get(), &st) == 0;
    if (ok && st.st_size > 0) {
        // A last line without its end would run into ours.
        char last = '\n';
        ok = ::pread(fd.get(), &last, 1, st.st_size - 1) == 1;
        if (last != '\n')
            line.prepend('\n');
    }
    ok = ok && WriteAll(fd.get(), line.constData(), line.size()) && fd.close();
    if (!ok)
        error = QString::fromLocal8Bit(std::strerror(errno));
    return ok;
}

// libssh bounds the handshake and the login by its time-out but waits for
// SFTP replies without limit. One thread watches every such wait and shuts
// the socket of one that outlasts the idle time-out down, so that libssh's
// wait ends with an error; a wait of a thread that ends on cancel is shut
// down as soon as the cancel flag is raised (looked at every 100 ms). The
// watch lives as long as the process: sessions may be freed by static
// destructors.
class IdleWatch {
public:
    static IdleWatch& Get()
    {
        static NoDestructor<IdleWatch> watch;
        return *watch;
    }

    // The watch shuts the wait down through its own copy of the descriptor:
    // libssh closes its own when the connection fails, at any moment of the
    // wait, and the number may then name another file. 0 when no copy can
    // be made (the wait is then unbounded).
    uint64_t Arm(int fd, int ms, std::atomic<bool>* timedOut, std::atomic<bool>* aborted, int graceMs = 0)
    {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            // No thread to be had: no watch, and the wait is unbounded.
            try {
                std::thread([this] { Run(); }).detach();
            } catch (const std::system_error&) {
                ::close(copy);
                return 0;
            }
            m_running = true;
        }
        const uint64_t id = ++m_next;
        const auto deadline = ms > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)
                                     : std::chrono::steady_clock::time_point::max();
        m_waits[id] = {deadline, copy, timedOut, aborted, std::chrono::milliseconds(graceMs),
                       std::chrono::steady_clock::time_point::max()};
        m_wake.notify_one();
        return id;
    }

    void Disarm(uint64_t id)
    {
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_waits.find(id);
            if (it != m_waits.end()) {
                fd = it->second.fd;
                m_waits.erase(it);
            }
        }
        if (fd >= 0)
            ::close(fd);
    }

private:
    struct Wait {
        std::chrono::steady_clock::time_point deadline;
        int fd;
        std::atomic<bool>* timedOut;
        std::atomic<bool>* aborted;  // null: the wait does not end on cancel
        std::chrono::milliseconds grace;  // how long the cancel flag stays raised before it ends the wait
        std::chrono::steady_clock::time_point cancelSeen;
    };

    IdleWatch() = default;
    friend class NoDestructor<IdleWatch>;

    [[noreturn]] void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            const bool bCancel = IsCancelRequested() != 0;
            for (auto it = m_waits.begin(); it != m_waits.end();) {
                Wait& w = it->second;
                if (!w.aborted || !bCancel)
                    w.cancelSeen = std::chrono::steady_clock::time_point::max();
                else if (w.cancelSeen == std::chrono::steady_clock::time_point::max())
                    w.cancelSeen = now;
                const bool bAbort = w.aborted && bCancel && now - w.cancelSeen >= w.grace;
                if (bAbort || it->second.deadline <= now) {
                    (bAbort ? it->second.aborted : it->second.timedOut)->store(true);
                    ::shutdown(it->second.fd, SHUT_RDWR);
                    ::close(it->second.fd);
                    it = m_waits.erase(it);
                } else {
                    next = std::min(next, it->second.deadline);
                    if (it->second.aborted)
                        next = std::min(next, now + std::chrono::milliseconds(100));
                    ++it;
                }
            }
            if (next == std::chrono::steady_clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<uint64_t, Wait> m_waits;
    uint64_t m_next = 0;
    bool m_running = false;
};

// A TCP connection made here rather than by libssh, so that the wait for it
// can end on the user's cancel (every 100 ms) and the handshake's waits can
// be cut through its descriptor. Blocking once connected. -1 on failure,
// with the reason.
int ConnectTcp(const QByteArray& host, int port, int timeoutMs, QString& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found);
    if (rc != 0) {
        error = QString::fromLocal8Bit(::gai_strerror(rc));
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    const bool bCancellable = RemoteWaitsEndOnCancel();
    error = QStringLiteral("No address");
    for (const addrinfo* a = found; a; a = a->ai_next) {
        ScopedFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd.valid()) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        int result = ::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        while (result == EINPROGRESS || result == EINTR) {
            if (bCancellable && IsCancelRequested()) {
                error = TranslateText(QStringLiteral("Cancelled!"));
                return -1;
            }
            int waitMs = 100;
            if (timeoutMs > 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) {
                    result = ETIMEDOUT;
                    break;
                }
                waitMs = static_cast<int>(std::min<int64_t>(waitMs, left));
            }
            pollfd p{fd.get(), POLLOUT, 0};
            const int n = ::poll(&p, 1, waitMs);
            if (n < 0 && errno != EINTR) {
                result = errno;
            } else if (n > 0) {
                socklen_t size = sizeof result;
                if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &result, &size) != 0)
                    result = errno;
            }
        }
        if (result != 0) {
            error = QString::fromLocal8Bit(std::strerror(result));
            continue;
        }
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        return fd.release();
    }
    return -1;
}

}  // namespace

// Bounds one wait on the server by the idle time-out.
class CkSFtp::WaitGuard {
public:
    // Only the user's cancel ends this wait on the socket (the handshake,
    // which libssh bounds itself).
    WaitGuard(CkSFtp& sftp, int fd)
    {
        if (RemoteWaitsEndOnCancel())
            m_id = IdleWatch::Get().Arm(fd, 0, &sftp.m_bTimedOut, &sftp.m_bAborted, RemoteCancelGraceMs());
    }
    explicit WaitGuard(CkSFtp& sftp)
    {
        const bool bCancel = RemoteWaitsEndOnCancel();
        const int fd = sftp.m_session ? ssh_get_fd(sftp.m_session) : -1;
        if (fd < 0 || (sftp.m_idleTimeoutMs <= 0 && !bCancel))
            return;
        if (sftp.m_socket.fd == fd && !sftp.m_socket.StillOpen())
            return;
        m_id = IdleWatch::Get().Arm(fd, sftp.m_idleTimeoutMs, &sftp.m_bTimedOut, bCancel ? &sftp.m_bAborted : nullptr,
                                    RemoteCancelGraceMs());
    }
    ~WaitGuard()
    {
        if (m_id)
            IdleWatch::Get().Disarm(m_id);
    }
    WaitGuard(const WaitGuard&) = delete;
    WaitGuard& operator=(const WaitGuard&) = delete;

private:
    uint64_t m_id = 0;
};

bool CkSFtp::Socket::StillOpen() const
{
    struct stat st{};
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

struct CkSFtp::CancelScope::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool bEnded = false;
    std::thread watch;
    int fd = -1;  // the watch's own copy of the session's socket
};

CkSFtp::CancelScope::CancelScope(CkSFtp& session) : m_pState(new State)
{
    const int fd = session.m_session ? ssh_get_fd(session.m_session) : -1;
    if (fd < 0)
        return;
    // The watch shuts the connection down through its own copy of the
    // descriptor: libssh closes its own when the connection fails, at any
    // moment of the wait, and the number may then name another file.
    if (session.m_socket.fd == fd && !session.m_socket.StillOpen())
        return;
    State* pState = m_pState;
    pState->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (pState->fd < 0)
        return;
    try {
        pState->watch = std::thread([pState] {
            std::unique_lock<std::mutex> lock(pState->mutex);
            auto since = std::chrono::steady_clock::time_point::max();
            while (!pState->bEnded) {
                pState->wake.wait_for(lock, std::chrono::milliseconds(50));
                if (pState->bEnded)
                    break;
                const auto now = std::chrono::steady_clock::now();
                if (!IsCancelRequested()) {
                    since = std::chrono::steady_clock::time_point::max();
                } else if (since == std::chrono::steady_clock::time_point::max()) {
                    since = now;
                } else if (now - since >= std::chrono::milliseconds(kCancelGraceMs)) {
                    ::shutdown(pState->fd, SHUT_RDWR);
                    break;
                }
            }
        });
    } catch (const std::system_error&) {
        // No watch: the idle time-out still bounds the wait.
    }
}

CkSFtp::CancelScope::~CancelScope()
{
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->bEnded = true;
    }
    m_pState->wake.notify_all();
    if (m_pState->watch.joinable())
        m_pState->watch.join();
    if (m_pState->fd >= 0)
        ::close(m_pState->fd);
    delete m_pState;
}

void CkSFtpProgress::PercentDone(int, bool&) {}
void CkSFtpProgress::AbortCheck(bool&) {}

CkSFtpFile* CkSFtpDir::GetFileObject(int index) const
{
    if (index < 0 || index >= GetNumFilesAndDirs())
        return nullptr;
    return new CkSFtpFile(m_files[index]);
}

QString SftpKnownHostsPath()
{
    if (g_szDataDir.isEmpty())
        return {};
    return g_szDataDir + QStringLiteral("/KNOWN_HOSTS");
}

void CleanUpSftpLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_finalize(); });
}

CkSFtp::~CkSFtp()
{
    Disconnect();
}

namespace {

// libssh writes its error texts, a server's status message among them,
// into a buffer of this many bytes, cut to fit.
constexpr size_t kSshErrorBufferBytes = 1024;

QString SshErrorText(ssh_session session)
{
    return session ? Utf8BufferText(ssh_get_error(session), kSshErrorBufferBytes) : QString();
}

}  // namespace

bool CkSFtp::Fail(const QString& text)
{
    m_lastError = text;
    return false;
}

QString CkSFtp::TimeOutText() const
{
    return QStringLiteral("The server did not answer within %1 ms").arg(m_idleTimeoutMs);
}

bool CkSFtp::FailSsh(const QString& what)
{
    if (m_bAborted)
        return Fail(what + QStringLiteral(": ") + TranslateText(QStringLiteral("Cancelled!")));
    if (m_bTimedOut)
        return Fail(what + QStringLiteral(": ") + TimeOutText() + u'.');
    const QString reason = SshErrorText(m_session);
    return Fail(!reason.isEmpty() ? what + QStringLiteral(": ") + reason : what + u'.');
}

bool CkSFtp::FailSftp(const QString& what, const QByteArray& path)
{
    if (m_bAborted)
        return Fail(QStringLiteral("%1 \"%2\": %3").arg(what, QString::fromUtf8(path),
                                                         TranslateText(QStringLiteral("Cancelled!"))));
    if (m_bTimedOut)
        return Fail(QStringLiteral("%1 \"%2\": %3.").arg(what, QString::fromUtf8(path), TimeOutText()));
    const QString detail = SshErrorText(m_session);
    QString reason;
    if (m_session && !ssh_is_connected(m_session))
        reason = QStringLiteral("The connection to the server was lost") +
                 (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')');
    else if (ChannelEnded())
        reason = QStringLiteral("The server ended the SFTP session");
    else if (!detail.isEmpty())
        reason = detail;  // the server's own message for the status, mostly
    else
        reason = SftpCodeText(m_sftp ? sftp_get_error(m_sftp) : SSH_FX_FAILURE);
    m_bNoSuchFile = m_sftp && IsConnected() && sftp_get_error(m_sftp) == SSH_FX_NO_SUCH_FILE;
    return Fail(QStringLiteral("%1 \"%2\": %3").arg(what, QString::fromUtf8(path), reason));
}

// Texts go to libssh as C strings: one holding NUL would be cut, a long one
// is refused rather than shortened.
bool CkSFtp::CheckText(const QByteArray& text, const char* what)
{
    if (text.contains('\0'))
        return Fail(QStringLiteral("The %1 holds a NUL character.").arg(QLatin1String(what)));
    if (text.size() > kMaxTextBytes)
        return Fail(QStringLiteral("The %1 is longer than %2 bytes.").arg(QLatin1String(what)).arg(kMaxTextBytes));
    return true;
}

bool CkSFtp::CheckSftp(const QByteArray& path)
{
    m_lastError.clear();
    m_bNoSuchFile = false;
    if (!m_sftp)
        return Fail(QStringLiteral("The SFTP session is not initialized."));
    if (m_bBroken)
        return Fail(QStringLiteral("The connection to the server was lost."));
    if (path.isEmpty())
        return Fail(QStringLiteral("No remote path was given."));
    return CheckText(path, "remote path");
}

void CkSFtp::SetTimeout(int ms)
{
    if (ms <= 0)
        return;
    long sec = ms / 1000;
    long usec = (ms % 1000) * 1000L;
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &sec);
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

bool CkSFtp::Connect(const QByteArray& host, int port)
{
    Disconnect();
    m_lastError.clear();
    m_bTimedOut = false;
    m_bAborted = false;
    m_bBroken = false;
    if (!CheckText(host, "host name"))
        return false;
    if (host.isEmpty())
        return Fail(QStringLiteral("No host name was given."));
    if (port < 0 || port > 65535)
        return Fail(TranslateText(QStringLiteral("Invalid port number!")));
    if (port == 0)
        port = 22;
    const QString knownHosts = SftpKnownHostsPath();
    if (knownHosts.isEmpty())
        return Fail(QStringLiteral("The host key cannot be checked: there is no data folder."));

    InitTlsLibrary();
    m_session = ssh_new();
    if (!m_session)
        return Fail(QStringLiteral("Out of memory."));
    // Only our own known-hosts file counts, and no OpenSSH configuration may
    // send the connection elsewhere.
    const QByteArray knownHostsName = QFile::encodeName(knownHosts);
    bool processConfig = false;
    unsigned int portNumber = static_cast<unsigned>(port);
    if (ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) < 0 ||
        ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData()) < 0 ||
        ssh_options_set(m_session, SSH_OPTIONS_PORT, &portNumber) < 0 ||
        ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, knownHostsName.constData()) < 0 ||
        ssh_options_set(m_session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHostsName.constData()) < 0) {
        FailSsh(QStringLiteral("Invalid connection settings"));
        Disconnect();
        return false;
    }
    SetTimeout(m_connectTimeoutMs);
    QString reason;
    int fd = ConnectTcp(host, port, m_connectTimeoutMs, reason);
    if (fd < 0) {
        // Cancelled before the server was reached: a wait ended by the user too.
        if (RemoteWaitsEndOnCancel() && IsCancelRequested())
            m_bAborted = true;
        Fail(QStringLiteral("Failed to connect to the SFTP server: ") + reason);
        Disconnect();
        return false;
    }
    // libssh uses the descriptor but never closes one it was given:
    // Disconnect does.
    if (ssh_options_set(m_session, SSH_OPTIONS_FD, &fd) < 0) {
        ::close(fd);
        FailSsh(QStringLiteral("Invalid connection settings"));
        Disconnect();
        return false;
    }
    RememberSocket(fd);
    int rc;
    {
        WaitGuard wait(*this, fd);
        rc = ssh_connect(m_session);
    }
    if (rc != SSH_OK) {
        FailSsh(QStringLiteral("Failed to connect to the SFTP server"));
        Disconnect();
        return false;
    }
    if (!CheckHostKey(host, port)) {
        Disconnect();
        return false;
    }
    SetTimeout(m_idleTimeoutMs);
    m_bKeyAccepted = true;
    m_connectedHost = host;
    m_connectedPort = port;
    return true;
}

bool CkSFtp::CheckHostKey(const QByteArray& host, int port)
{
    const QString knownHosts = SftpKnownHostsPath();
    ssh_key rawKey = nullptr;
    if (ssh_get_server_publickey(m_session, &rawKey) != SSH_OK)
        return FailSsh(QStringLiteral("The server sent no host key"));
    KeyPtr key(rawKey);
    // "SHA256:..." as ssh-keygen -l prints it; empty when it cannot be read.
    const auto keyFingerprint = [&key]() -> QString {
        unsigned char* hash = nullptr;
        size_t hashLength = 0;
        if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) != 0)
            return {};
        SshText text(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength));
        ssh_clean_pubkey_hash(&hash);
        return text ? QString::fromLatin1(text.get()) : QString();
    };

    switch (ssh_session_is_known_server(m_session)) {
    case SSH_KNOWN_HOSTS_OK:
        return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        QString text = CvFormat(TranslateText(QStringLiteral(
                                    "The host key of the SFTP server \"%s\" has changed. The connection was refused. "
                                    "If the server's key was changed on purpose, remove its line from \"%s\".")),
                                {ServerName(host, port), knownHosts});
        // The user compares it with the key the server's owner announced.
        if (const QString fingerprint = keyFingerprint(); !fingerprint.isEmpty())
            text += QStringLiteral("\r\n") +
                    CvFormat(TranslateText(QStringLiteral("The new host key's fingerprint is %s.")), {fingerprint});
        return Fail(text);
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        break;
    default:
        return FailSsh(QStringLiteral("The known hosts could not be read from \"%1\"").arg(knownHosts));
    }

    const QString fingerprint = keyFingerprint();
    if (fingerprint.isEmpty())
        return FailSsh(QStringLiteral("The host key could not be read"));

    const QString question = CvFormat(
        TranslateText(QStringLiteral("The SFTP server \"%s\" is not known. Its host key fingerprint is %s. "
                                     "Do you want to trust it and connect?")),
        {ServerName(host, port), fingerprint});
    if (ShowMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return Fail(TranslateText(QStringLiteral("The host key of the SFTP server was not accepted.")));

    char* rawEntry = nullptr;
    if (ssh_session_export_known_hosts_entry(m_session, &rawEntry) != SSH_OK)
        return FailSsh(QStringLiteral("The host key could not be stored"));
    SshText entry(rawEntry);
    QString error;
    if (!AppendKnownHost(knownHosts, QByteArray(entry.get()), error))
        return Fail(QStringLiteral("The host key could not be stored in \"%1\": %2").arg(knownHosts, error));
    return true;
}

bool CkSFtp::AuthenticatePw(const QByteArray& user, const QByteArray& password)
{
    m_lastError.clear();
    if (!m_session || !m_bKeyAccepted || !ssh_is_connected(m_session))
        return Fail(QStringLiteral("Not connected to an SFTP server."));
    if (!CheckText(user, "user name") || !CheckText(password, "password"))
        return false;
    if (user.isEmpty())
        return Fail(QStringLiteral("No user name was given."));
    if (ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData()) < 0)
        return FailSsh(QStringLiteral("Invalid user name"));
    int rc;
    {
        WaitGuard wait(*this);
        rc = ssh_userauth_password(m_session, nullptr, password.constData());
    }
    switch (rc) {
    case SSH_AUTH_SUCCESS:
        m_authenticatedUser = user;
        return true;
    case SSH_AUTH_DENIED:
        return Fail(QStringLiteral("The server did not accept the user name or the password."));
    case SSH_AUTH_PARTIAL:
        return Fail(QStringLiteral("The server asks for a further authentication, which is not supported."));
    default:
        return FailSsh(QStringLiteral("Authentication failed"));
    }
}

bool CkSFtp::InitializeSftp()
{
    m_lastError.clear();
    if (!m_session || !m_bKeyAccepted || !ssh_is_connected(m_session))
        return Fail(QStringLiteral("Not connected to an SFTP server."));
    if (m_sftp)
        return true;
    WaitGuard wait(*this);
    m_sftp = sftp_new(m_session);
    if (!m_sftp)
        return FailSsh(QStringLiteral("The SFTP channel could not be opened"));
    if (sftp_init(m_sftp) != SSH_OK) {
        FailSsh(QStringLiteral("The SFTP session could not be started"));
        sftp_free(m_sftp);
        m_sftp = nullptr;
        return false;
    }
    return true;
}

bool CkSFtp::IsConnected() const
{
    return m_session && m_bKeyAccepted && !m_bBroken && !m_bTimedOut && !m_bAborted && ssh_is_connected(m_session)
        && !ChannelEnded();
}

// The server ended the SFTP channel (its sftp-server died) while the SSH
// connection itself may stay up.
bool CkSFtp::ChannelEnded() const
{
    return m_sftp && m_sftp->channel && (ssh_channel_is_closed(m_sftp->channel) || ssh_channel_is_eof(m_sftp->channel));
}

// Nothing more goes to the server and every wait on it ends at once. The
// session itself stays allocated: ssh_disconnect would free the channels
// under the SFTP session, which sftp_free then frees again.
void CkSFtp::Break()
{
    m_bBroken = true;
    ShutDownSocket();
}

void CkSFtp::ShutDownSocket()
{
    if (m_socket.StillOpen())
        ::shutdown(m_socket.fd, SHUT_RDWR);
}

void CkSFtp::RememberSocket(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) == 0)
        m_socket = {fd, st.st_dev, st.st_ino};
}

void CkSFtp::Disconnect()
{
    // A session that is gone, cut or stopped is let go without a goodbye:
    // closing handles and the channel would wait on a server that may never
    // answer.
    if (m_session && !IsConnected())
        ShutDownSocket();
    for (auto& [handle, dir] : m_dirs) {
        WaitGuard wait(*this);
        sftp_closedir(dir);
    }
    m_dirs.clear();
    if (m_sftp) {
        WaitGuard wait(*this);
        sftp_free(m_sftp);
        m_sftp = nullptr;
    }
    if (m_session) {
        if (ssh_is_connected(m_session))
            ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    // Closed only while the number still names our socket, so a libssh
    // that closes it itself never makes this close another file.
    if (m_socket.StillOpen())
        ::close(m_socket.fd);
    m_socket = {};
    m_bKeyAccepted = false;
    m_bBroken = false;
    m_connectedHost.clear();
    m_connectedPort = 0;
    m_authenticatedUser.clear();
}

QByteArray CkSFtp::OpenDir(const QByteArray& path)
{
    if (!CheckSftp(path))
        return {};
    WaitGuard wait(*this);
    sftp_dir dir = sftp_opendir(m_sftp, path.constData());
    if (!dir) {
        FailSftp(QStringLiteral("Cannot open the directory"), path);
        return {};
    }
    const QByteArray handle = "dir-" + QByteArray::number(++m_nextHandle);
    m_dirs[handle] = dir;
    return handle;
}

CkSFtpDir* CkSFtp::ReadDir(const QByteArray& handle)
{
    m_lastError.clear();
    const auto it = m_dirs.find(handle);
    if (it == m_dirs.end() || !m_sftp) {
        Fail(QStringLiteral("Invalid directory handle."));
        return nullptr;
    }
    auto listing = std::make_unique<CkSFtpDir>();
    int64_t nBytes = 0;
    // Each reply is bounded by the idle time-out, never the whole listing:
    // a server sending its names slowly but steadily is not idle.
    for (;;) {
        AttributesPtr attributes;
        {
            WaitGuard wait(*this);
            attributes.reset(sftp_readdir(m_sftp, it->second));
        }
        if (!attributes)
            break;
        CkSFtpFile file;
        file.m_name = attributes->name ? QByteArray(attributes->name) : QByteArray();
        file.m_type = TypeText(attributes->type);
        if (attributes->flags & SSH_FILEXFER_ATTR_SIZE)
            file.m_size = Saturated(attributes->size);
        if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME)
            file.m_mtime = attributes->mtime;
        else if (attributes->flags & SSH_FILEXFER_ATTR_MODIFYTIME)
            file.m_mtime = Saturated(attributes->mtime64);
        nBytes += file.m_name.size();
        if (static_cast<int64_t>(listing->m_files.size()) >= REMOTE_LIST_MAX_ENTRIES) {
            Fail(RemoteListTooManyEntriesText());
            return nullptr;
        }
        if (nBytes > REMOTE_LIST_MAX_BYTES) {
            Fail(RemoteListTooLongText());
            return nullptr;
        }
        listing->m_files.push_back(std::move(file));
    }
    if (!sftp_dir_eof(it->second)) {
        FailSftp(QStringLiteral("Cannot read the directory"), it->second->name ? QByteArray(it->second->name) : QByteArray());
        return nullptr;
    }
    return listing.release();
}

bool CkSFtp::CloseHandle(const QByteArray& handle)
{
    m_lastError.clear();
    const auto it = m_dirs.find(handle);
    if (it == m_dirs.end())
        return Fail(QStringLiteral("Invalid directory handle."));
    const QByteArray path = it->second->name ? QByteArray(it->second->name) : QByteArray();
    WaitGuard wait(*this);
    const int rc = sftp_closedir(it->second);
    m_dirs.erase(it);
    return rc == SSH_NO_ERROR || FailSftp(QStringLiteral("Cannot close the directory"), path);
}

QByteArray CkSFtp::RealPath(const QByteArray& path)
{
    if (!CheckSftp(path))
        return {};
    WaitGuard wait(*this);
    SshText real(sftp_canonicalize_path(m_sftp, path.constData()));
    if (!real) {
        FailSftp(QStringLiteral("Cannot resolve the path"), path);
        return {};
    }
    return QByteArray(real.get());
}

int64_t CkSFtp::GetFileSize64(const QByteArray& path, bool followLinks)
{
    if (!CheckSftp(path))
        return -1;
    WaitGuard wait(*this);
    AttributesPtr attributes(followLinks ? sftp_stat(m_sftp, path.constData()) : sftp_lstat(m_sftp, path.constData()));
    if (!attributes) {
        FailSftp(QStringLiteral("Cannot read the size of"), path);
        return -1;
    }
    if (!(attributes->flags & SSH_FILEXFER_ATTR_SIZE)) {
        Fail(QStringLiteral("The server gave no size for \"%1\".").arg(QString::fromUtf8(path)));
        return -1;
    }
    return Saturated(attributes->size);
}

QByteArray CkSFtp::GetFileType(const QByteArray& path, bool followLinks)
{
    if (!CheckSftp(path))
        return {};
    WaitGuard wait(*this);
    AttributesPtr attributes(followLinks ? sftp_stat(m_sftp, path.constData()) : sftp_lstat(m_sftp, path.constData()));
    if (!attributes) {
        FailSftp(QStringLiteral("Cannot read the attributes of"), path);
        return {};
    }
    m_lastError.clear();
    return TypeText(attributes->type);
}

bool CkSFtp::SetOwner(const QByteArray& path, int64_t uid, int64_t gid, int mode)
{
    if (!CheckSftp(path))
        return false;
    if (uid < 0 || gid < 0 || uid > std::numeric_limits<uint32_t>::max() || gid > std::numeric_limits<uint32_t>::max())
        return Fail(QStringLiteral("No owner was given."));
    WaitGuard wait(*this);
    if (sftp_chown(m_sftp, path.constData(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
        return FailSftp(QStringLiteral("Cannot change the owner of"), path);
    // A new owner clears the set-id bits on most systems.
    return mode < 0 || sftp_chmod(m_sftp, path.constData(), static_cast<mode_t>(mode & 07777)) == 0 ||
           FailSftp(QStringLiteral("Cannot change the permissions of"), path);
}

bool CkSFtp::RemoveFile(const QByteArray& path)
{
    if (!CheckSftp(path))
        return false;
    WaitGuard wait(*this);
    return sftp_unlink(m_sftp, path.constData()) == 0 || FailSftp(QStringLiteral("Cannot remove the file"), path);
}

bool CkSFtp::RemoveDir(const QByteArray& path)
{
    if (!CheckSftp(path))
        return false;
    WaitGuard wait(*this);
    return sftp_rmdir(m_sftp, path.constData()) == 0 || FailSftp(QStringLiteral("Cannot remove the directory"), path);
}

bool CkSFtp::CreateDir(const QByteArray& path)
{
    if (!CheckSftp(path))
        return false;
    WaitGuard wait(*this);
    return sftp_mkdir(m_sftp, path.constData(), 0755) == 0 ||
           FailSftp(QStringLiteral("Cannot create the directory"), path);
}

bool CkSFtp::RenameFileOrDir(const QByteArray& oldPath, const QByteArray& newPath)
{
    if (!CheckSftp(oldPath) || !CheckSftp(newPath))
        return false;
    WaitGuard wait(*this);
    return sftp_rename(m_sftp, oldPath.constData(), newPath.constData()) == 0 ||
           FailSftp(QStringLiteral("Cannot rename \"%1\" to").arg(QString::fromUtf8(oldPath)), newPath);
}

bool CkSFtp::HasAtomicReplace() const
{
    return m_sftp && sftp_extension_supported(m_sftp, "posix-rename@openssh.com", "1") == 1;
}

namespace {

void PutUint32(QByteArray& out, uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

void PutString(QByteArray& out, const QByteArray& text)
{
    PutUint32(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

uint32_t GetUint32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}

// Reads exactly size bytes of the channel; false when it ends or fails.
bool ReadChannel(ssh_channel channel, char* buf, uint32_t size)
{
    while (size > 0) {
        const int n = ssh_channel_read(channel, buf, size, 0);
        if (n <= 0)
            return false;
        buf += n;
        size -= static_cast<uint32_t>(n);
    }
    return true;
}

}  // namespace

// The extended request, its reply read straight off the channel: libssh
// has nothing of its own waiting at this point (every call before this one
// took its reply), so the reply is this request's.
bool CkSFtp::PosixRename(const QByteArray& from, const QByteArray& to)
{
    const QString what = QStringLiteral("Cannot rename \"%1\" to").arg(QString::fromUtf8(from));
    const uint32_t id = ++m_sftp->id_counter;
    QByteArray body;
    body.append(static_cast<char>(SSH_FXP_EXTENDED));
    PutUint32(body, id);
    PutString(body, "posix-rename@openssh.com");
    PutString(body, from);
    PutString(body, to);
    QByteArray packet;
    PutUint32(packet, static_cast<uint32_t>(body.size()));
    packet.append(body);
    // A request sent in part, or a reply read in part, leaves the channel
    // where no later call can find its own reply: the session is given up.
    if (ssh_channel_write(m_sftp->channel, packet.constData(), static_cast<uint32_t>(packet.size()))
        != packet.size()) {
        FailSftp(what, to);
        Break();
        return false;
    }
    char head[5];
    if (!ReadChannel(m_sftp->channel, head, sizeof head)) {
        FailSftp(what, to);
        Break();
        return false;
    }
    const uint32_t length = GetUint32(head);
    // A status is small; anything else here is a broken exchange.
    if (length < 9 || length > 65536 || static_cast<uint8_t>(head[4]) != SSH_FXP_STATUS) {
        Break();
        return Fail(QStringLiteral("%1 \"%2\": %3").arg(what, QString::fromUtf8(to),
                                                        QStringLiteral("The server sent an unexpected reply")));
    }
    QByteArray reply(static_cast<qsizetype>(length - 1), '\0');
    if (!ReadChannel(m_sftp->channel, reply.data(), length - 1)) {
        FailSftp(what, to);
        Break();
        return false;
    }
    const uint32_t code = GetUint32(reply.constData() + 4);
    if (GetUint32(reply.constData()) != id) {
        Break();
        return Fail(QStringLiteral("%1 \"%2\": %3").arg(what, QString::fromUtf8(to),
                                                        QStringLiteral("The server sent an unexpected reply")));
    }
    if (code == SSH_FX_OK)
        return true;
    QString reason = SftpCodeText(static_cast<int>(code));
    if (reply.size() >= 12) {
        const uint32_t textLength = GetUint32(reply.constData() + 8);
        if (textLength > 0 && textLength <= static_cast<uint32_t>(reply.size() - 12))
            reason = QString::fromUtf8(reply.constData() + 12, static_cast<qsizetype>(textLength));
    }
    return Fail(QStringLiteral("%1 \"%2\": %3").arg(what, QString::fromUtf8(to), reason));
}

bool CkSFtp::ReplaceFile(const QByteArray& from, const QByteArray& to)
{
    if (!CheckSftp(from) || !CheckSftp(to))
        return false;
    WaitGuard wait(*this);
    if (HasAtomicReplace())
        return PosixRename(from, to) && (m_lastError.clear(), true);
    return sftp_rename(m_sftp, from.constData(), to.constData()) == 0 ||
           FailSftp(QStringLiteral("Cannot rename \"%1\" to").arg(QString::fromUtf8(from)), to);
}

bool CkSFtp::GetAttributes(const QByteArray& path, bool followLinks, Attributes& out)
{
    if (!CheckSftp(path))
        return false;
    WaitGuard wait(*this);
    AttributesPtr a(followLinks ? sftp_stat(m_sftp, path.constData()) : sftp_lstat(m_sftp, path.constData()));
    if (!a)
        return FailSftp(QStringLiteral("Cannot read the attributes of"), path);
    out = Attributes();
    out.type = TypeText(a->type);
    if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS)
        out.permissions = static_cast<int>(a->permissions & 07777);
    if (a->flags & SSH_FILEXFER_ATTR_SIZE)
        out.size = Saturated(a->size);
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME)
        out.mtime = Saturated(a->mtime64 ? a->mtime64 : a->mtime);
    if (a->flags & SSH_FILEXFER_ATTR_UIDGID) {
        out.uid = a->uid;
        out.gid = a->gid;
    }
    m_lastError.clear();
    return true;
}

QByteArray CkSFtp::ReadLink(const QByteArray& path)
{
    if (!CheckSftp(path))
        return {};
    WaitGuard wait(*this);
    SshText text(sftp_readlink(m_sftp, path.constData()));
    if (!text) {
        FailSftp(QStringLiteral("Cannot read the link"), path);
        return {};
    }
    return QByteArray(text.get());
}

// Reports a piece; false when the callback asks to abort. A total below 0
// is unknown and shows 0 until the end.
bool CkSFtp::Report(int64_t done, int64_t total, bool end)
{
    if (!m_pProgress)
        return true;
    int percent = 100;
    if (!end && total < 0)
        percent = 0;
    else if (!end && done < total)
        percent = static_cast<int>(done * 100 / total);
    bool abort = false;
    m_pProgress->PercentDone(percent, abort);
    m_pProgress->AbortCheck(abort);
    return !abort;
}

namespace {

// Reads a remote file front to back with several requests in flight, as
// one request at a time waits a round trip per piece. A short answer (the
// server may give less than asked) drops the requests after it and asks
// again from there, for no more than that server gave.
// Reads a remote file through a window of requests in flight. Nothing is
// asked past the size the server gave (when it gave one): reaching it is the
// end. Every wait for one reply is bounded on its own (wait() makes the
// bound), never a series of replies under one bound.
template <class MakeWait>
class CReadAhead {
public:
    CReadAhead(sftp_file file, int64_t total, MakeWait wait)
        : m_file(file), m_total(total), m_wait(std::move(wait)), m_data(kRequest)
    {
    }
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // Fills buf: less than its size only at the end; -1 on failure.
    ssize_t Read(char* buf, size_t size)
    {
        size_t got = 0;
        while (got < size) {
            if (m_pos < m_have) {
                const size_t n = std::min(size - got, m_have - m_pos);
                std::memcpy(buf + got, m_data.data() + m_pos, n);
                got += n;
                m_pos += n;
                continue;
            }
            if (m_bEnd)
                break;
            {
                auto wait = m_wait();
                while (m_pending.size() < kInFlight) {
                    uint32_t ask = m_request;
                    if (m_total >= 0) {
                        if (m_next >= static_cast<uint64_t>(m_total))
                            break;
                        ask = static_cast<uint32_t>(std::min<uint64_t>(ask, static_cast<uint64_t>(m_total) - m_next));
                    }
                    const int id = sftp_async_read_begin(m_file, ask);
                    if (id < 0)
                        break;
                    m_pending.push_back({id, ask});
                    m_next += ask;
                }
            }
            if (m_pending.empty()) {
                if (m_total >= 0 && m_offset >= static_cast<uint64_t>(m_total)) {
                    m_bEnd = true;
                    break;
                }
                return -1;
            }
            const Request request = m_pending.front();
            m_pending.pop_front();
            // The size asked for: libssh moves the file's offset back by
            // what a reply lacks of it.
            int n;
            {
                auto wait = m_wait();
                n = sftp_async_read(m_file, m_data.data(), request.size, request.id);
            }
            if (n < 0) {
                Drain();
                return -1;
            }
            m_have = static_cast<size_t>(n);
            m_pos = 0;
            m_offset += static_cast<uint64_t>(n);
            if (n == 0) {
                m_bEnd = true;
                Drain();
            } else if (static_cast<uint32_t>(n) < request.size) {
                Drain();
                sftp_seek64(m_file, m_offset);
                m_next = m_offset;
                m_request = static_cast<uint32_t>(n);
            }
        }
        return static_cast<ssize_t>(got);
    }

    // Takes the answers still due, so none is left queued in the session.
    void Drain()
    {
        std::vector<char> scrap(kRequest);
        for (const Request& request : m_pending) {
            // libssh answers 0 at once after an end of file it saw.
            m_file->eof = 0;
            auto wait = m_wait();
            sftp_async_read(m_file, scrap.data(), request.size, request.id);
        }
        m_pending.clear();
    }

private:
    static constexpr uint32_t kRequest = 32768;
    static constexpr size_t kInFlight = 64;
    struct Request {
        int id;
        uint32_t size;
    };

    sftp_file m_file;
    int64_t m_total;
    MakeWait m_wait;
    std::vector<char> m_data;
    uint32_t m_request = kRequest;
    std::deque<Request> m_pending;
    size_t m_have = 0;
    size_t m_pos = 0;
    uint64_t m_offset = 0;  // of the next byte to hand out
    uint64_t m_next = 0;    // of the next byte to ask for
    bool m_bEnd = false;
};

bool WriteRemote(sftp_file file, const char* buf, size_t size)
{
    while (size > 0) {
        const ssize_t n = sftp_write(file, buf, size);
        if (n <= 0)
            return false;
        buf += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

bool CkSFtp::UploadFileByName(const QByteArray& remotePath, const QString& localPath, int createMode,
                              bool exclusive)
{
    m_bUploadOpened = false;
    if (!CheckSftp(remotePath))
        return false;
    const QByteArray local = PathToNative(localPath);
    if (local.isEmpty() || local.contains('\0'))
        return Fail(QStringLiteral("Invalid local path."));
    // Non-blocking, so that a FIFO cannot hold the open; only files are sent.
    ScopedFd fd(::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return Fail(QStringLiteral("Cannot open the local file \"%1\": %2").arg(localPath, ErrnoText()));
    if (!S_ISREG(st.st_mode))
        return Fail(QStringLiteral("The local file \"%1\" is not a regular file.").arg(localPath));

    sftp_file file;
    {
        WaitGuard wait(*this);
        file = sftp_open(m_sftp, remotePath.constData(), O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC),
                         static_cast<mode_t>(createMode < 0 ? 0644 : createMode & 07777));
    }
    if (!file)
        return FailSftp(QStringLiteral("Cannot create the remote file"), remotePath);
    m_bUploadOpened = true;
    // The server's umask may narrow the mode asked for: it is set exactly,
    // before the data arrives.
    if (createMode >= 0) {
        WaitGuard wait(*this);
        sftp_chmod(m_sftp, remotePath.constData(), static_cast<mode_t>(createMode & 07777));
    }
    std::vector<char> buf(kChunkSize);
    int64_t done = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ReadAt(fd.get(), buf.data(), buf.size(), done);
        if (n < 0) {
            ok = Fail(QStringLiteral("Cannot read the local file \"%1\": %2").arg(localPath, ErrnoText()));
            break;
        }
        bool written;
        {
            WaitGuard wait(*this);
            written = n == 0 || WriteRemote(file, buf.data(), n);
        }
        if (!written) {
            ok = FailSftp(QStringLiteral("Cannot write the remote file"), remotePath);
            break;
        }
        done += n;
        if ((n > 0 || done == 0) && !Report(done, st.st_size, n < kChunkSize)) {
            ok = Fail(QStringLiteral("The transfer was aborted."));
            break;
        }
        if (n < kChunkSize)
            break;
    }
    // The server may refuse the file only at its close (a full disk, a quota).
    int closed;
    {
        WaitGuard wait(*this);
        closed = sftp_close(file);
    }
    if (closed != SSH_NO_ERROR && ok)
        ok = FailSftp(QStringLiteral("Cannot close the remote file"), remotePath);
    return ok;
}

bool CkSFtp::DownloadFileByName(const QByteArray& remotePath, const QString& localPath)
{
    if (!CheckSftp(remotePath))
        return false;
    const QByteArray local = PathToNative(localPath);
    if (local.isEmpty() || local.contains('\0'))
        return Fail(QStringLiteral("Invalid local path."));

    // The remote file is opened first, so a refusal leaves the local file as it was.
    sftp_file file;
    int64_t total = -1;
    {
        WaitGuard wait(*this);
        file = sftp_open(m_sftp, remotePath.constData(), O_RDONLY, 0);
        if (!file)
            return FailSftp(QStringLiteral("Cannot open the remote file"), remotePath);
        if (AttributesPtr attributes{sftp_fstat(file)}; attributes && (attributes->flags & SSH_FILEXFER_ATTR_SIZE))
            total = Saturated(attributes->size);
    }

    ScopedFd fd(::open(local.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666));
    struct stat st;
    bool ok = true;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        ok = Fail(QStringLiteral("Cannot create the local file \"%1\": %2").arg(localPath, ErrnoText()));
    else if (!S_ISREG(st.st_mode))
        ok = Fail(QStringLiteral("The local file \"%1\" is not a regular file.").arg(localPath));
    std::vector<char> buf(ok ? kChunkSize : 0);
    int64_t done = 0;
    CReadAhead ahead(file, total, [this] { return std::make_unique<WaitGuard>(*this); });
    while (ok) {
        const ssize_t n = ahead.Read(buf.data(), buf.size());
        if (n < 0) {
            ok = FailSftp(QStringLiteral("Cannot read the remote file"), remotePath);
            break;
        }
        if (n > 0 && !WriteAll(fd.get(), buf.data(), n)) {
            ok = Fail(QStringLiteral("Cannot write the local file \"%1\": %2").arg(localPath, ErrnoText()));
            break;
        }
        done += n;
        // The piece that reaches the end shows 100 even when the size was
        // unknown; after a last full piece that is the empty one.
        const bool end = n < kChunkSize;
        if ((n > 0 || (end && (done == 0 || done != total))) && !Report(done, total, end)) {
            ok = Fail(QStringLiteral("The transfer was aborted."));
            break;
        }
        if (n < kChunkSize)
            break;
    }
    if (ok && !fd.close())
        ok = Fail(QStringLiteral("Cannot write the local file \"%1\": %2").arg(localPath, ErrnoText()));
    ahead.Drain();
    WaitGuard wait(*this);
    sftp_close(file);
    return ok;
}
