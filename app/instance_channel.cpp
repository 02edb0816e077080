/*
 * Lets processes that share a data folder find and question each other over local sockets. Listen
 * binds a socket named from InstanceSocketKey and the pid; ListInstanceSockets finds the others by
 * that same key, and AskInstance sends one of them a verb and compares the answer. On the
 * listening side OnNewConnection checks the peer's user, and OnReadyRead takes one line and hands
 * it to the handler with a callback that answers. The "cvVerb" property on a socket records that
 * its verb has been read; both the idle timer and OnReadyRead depend on it.
 */
#include "app/instance_channel.h"

#include "platform/file_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The folder is ours alone: created 0700, or an existing real folder of
// ours that we make 0700.
bool MakePrivateFolder(const QByteArray& dir)
{
    // An existing folder is accepted here and then has to pass the checks below.
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow a symbolic link, so a link in the folder's place fails S_ISDIR.
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        errno = EPERM;
        return false;
    }
    // Mode 0755 gives 0755 & 077 = 055, so chmod runs; 0700 gives 0 and is left as it is.
    return (st.st_mode & 077) == 0 || ::chmod(dir.constData(), 0700) == 0;
}

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Kept from going negative, because poll takes a negative timeout as waiting without end.
    return left > 0 ? int(left) : 0;
}

// The pid at the end of a socket's name, or 0.
pid_t PidOfSocket(const QString& strName)
{
    const qsizetype dot = strName.lastIndexOf(u'.');
    bool ok = false;
    const qlonglong pid = dot < 0 ? 0 : strName.mid(dot + 1).toLongLong(&ok);
    return ok && pid > 0 ? pid_t(pid) : 0;
}

bool ProcessIsGone(pid_t pid)
{
    // Signal 0 sends nothing and only tests for the process. EPERM means it exists under another
    // user, so only ESRCH counts as gone; 0 and negative pids would address process groups.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

QString InstanceSocketDir()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
            QByteArray dir = runtime;
            while (dir.size() > 1 && dir.endsWith('/'))
                dir.chop(1);
            dir += dir == "/" ? "Corvantis" : "/Corvantis";
            // Once the runtime folder is found there is no falling back: a failure here gives an
            // empty result, not the temporary folder.
            return MakePrivateFolder(dir) ? QFile::decodeName(dir) : QString();
        }
    }
    const QString temp = PrivateTempDir();
    if (temp.isEmpty())
        return {};
    const QByteArray dir = QFile::encodeName(temp) + "/sockets";
    return MakePrivateFolder(dir) ? QFile::decodeName(dir) : QString();
}

QString InstanceSocketKey(const QString& strDataDir)
{
    // cleanPath makes "/data/" and "/data" give the same key. Only 16 of the 64 hex digits are
    // used; the socket's whole path has to fit in sun_path.
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(strDataDir)), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex().left(16));
}

QStringList ListInstanceSockets(const QString& strDataDir, const QString& strOwnPath)
{
    QStringList sockets;
    const QString dir = InstanceSocketDir();
    if (dir.isEmpty())
        return sockets;
    const QString prefix = InstanceSocketKey(strDataDir) + u'.';
    const uid_t uid = ::getuid();
    // QDir::System is needed, as Qt counts sockets as system files.
    for (const QString& name : QDir(dir).entryList({prefix + u'*'}, QDir::System | QDir::Files | QDir::Hidden,
                                                   QDir::Name)) {
        const QString path = dir + u'/' + name;
        if (path == strOwnPath)
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != uid)
            continue;
        // A name without a readable pid gives 0, which is not taken as gone, so that socket stays
        // in the list.
        if (ProcessIsGone(PidOfSocket(name))) {
            ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        sockets << path;
    }
    return sockets;
}

bool AskInstance(const QString& strSocket, const QString& strVerb, int nConnectMs, int nAnswerMs)
{
    const QByteArray name = QFile::encodeName(strSocket);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal length is refused too, to leave room for the closing NUL.
    if (size_t(name.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));

    ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return false;
    // A full backlog answers EAGAIN at once: try again until the bound.
    const Clock::time_point connectEnd = Clock::now() + std::chrono::milliseconds(nConnectMs);
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || MsLeft(connectEnd) == 0)
            return false;  // no listener (stale) or none in time
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // One deadline covers sending and receiving, so each poll gets only what is left of nAnswerMs.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(nAnswerMs);
    const QByteArray line = strVerb.toUtf8() + '\n';
    qsizetype sent = 0;
    while (sent < line.size()) {
        // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE, which by default ends
        // the process.
        const ssize_t n = ::send(fd.get(), line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd p{fd.get(), POLLOUT, 0};
        if (::poll(&p, 1, MsLeft(end)) <= 0)
            return false;
    }

    QByteArray answer;
    while (!answer.contains('\n')) {
        pollfd p{fd.get(), POLLIN, 0};
        const int r = ::poll(&p, 1, MsLeft(end));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;  // silent
        char buf[256];
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;  // closed without an answer
        answer.append(buf, n);
        if (answer.size() > CInstanceServer::MAX_VERB_BYTES + 1)
            return false;
    }
    return answer.left(answer.indexOf('\n')) == strVerb.toUtf8();
}

CInstanceServer::CInstanceServer(QObject* pParent) : QObject(pParent) {}

CInstanceServer::~CInstanceServer()
{
    Close();
}

bool CInstanceServer::Listen(const QString& strDataDir)
{
    Close();
    const QString dir = InstanceSocketDir();
    if (dir.isEmpty())
        return false;
    const QString path = dir + u'/' + InstanceSocketKey(strDataDir) + u'.' + QString::number(::getpid());
    // The same limit as in AskInstance, so a path too long for a client to connect to is not
    // listened on.
    if (size_t(QFile::encodeName(path).size()) >= sizeof(sockaddr_un::sun_path))
        return false;
    // A socket under this name is left from an ended process with our pid.
    QLocalServer::removeServer(path);
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(path)) {
        delete m_pServer;
        m_pServer = nullptr;
        return false;
    }
    m_strPath = path;
    connect(m_pServer, &QLocalServer::newConnection, this, &CInstanceServer::OnNewConnection);
    return true;
}

void CInstanceServer::Close()
{
    if (m_pServer) {
        m_pServer->close();  // removes the socket file
        delete m_pServer;
        m_pServer = nullptr;
    }
    m_strPath.clear();
}

bool CInstanceServer::IsListening() const
{
    return m_pServer && m_pServer->isListening();
}

void CInstanceServer::OnNewConnection()
{
    // One signal may stand for several waiting connections.
    while (QLocalSocket* pSocket = m_pServer->nextPendingConnection()) {
        connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
        // Only this user's processes are heard (the folder already keeps
        // others out; root is refused too).
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(int(pSocket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ::getuid()) {
            pSocket->abort();
            pSocket->deleteLater();
            continue;
        }
        QPointer<QLocalSocket> guard(pSocket);
        // Drops only clients that sent no verb; one waiting for a late answer stays. With pSocket
        // as context, the timer's call is dropped once the socket is deleted.
        QTimer::singleShot(IDLE_CLIENT_MS, pSocket, [guard] {
            if (guard && !guard->property("cvVerb").isValid())
                guard->abort();
        });
        connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket] { OnReadyRead(pSocket); });
        // Bytes that came before the connect above raise no further readyRead by themselves.
        if (pSocket->bytesAvailable() > 0)
            OnReadyRead(pSocket);
    }
}

void CInstanceServer::OnReadyRead(QLocalSocket* pSocket)
{
    if (pSocket->property("cvVerb").isValid())
        return;  // one verb per connection
    if (!pSocket->canReadLine()) {
        if (pSocket->bytesAvailable() > MAX_VERB_BYTES)
            pSocket->abort();
        return;
    }
    QByteArray line = pSocket->readLine(MAX_VERB_BYTES + 2);
    line.chop(1);
    const QString verb = QString::fromUtf8(line);
    // Set before the handler runs, so further lines are ignored even while the answer is pending.
    pSocket->setProperty("cvVerb", verb);
    QPointer<QLocalSocket> guard(pSocket);
    // May be called long after this method returns; the QPointer is null once the socket is
    // deleted, and the call then does nothing.
    auto answer = [guard, verb] {
        if (!guard || guard->state() != QLocalSocket::ConnectedState)
            return;
        guard->write(verb.toUtf8() + '\n');
        guard->flush();
        guard->disconnectFromServer();
    };
    if (!m_handler || !m_handler(verb, answer))
        pSocket->abort();
}
