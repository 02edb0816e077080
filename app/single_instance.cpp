/*
 * Lets processes that share a data folder find and ask each other, using a file lock and a socket
 * server. The lock and the server are globals of the process, each held until released or stopped.
 * The probe and the count send a verb to the sockets listed for the folder; the handler installed
 * by StartInstanceServer is the receiving side of the same two verbs. The probe does not check the
 * lock itself, so a caller that wants probes one at a time takes it first.
 */
#include "app/single_instance.h"

#include "platform/app_services.h"
#include "platform/file_io.h"
#include "app/instance_channel.h"
#include "platform/no_destructor.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

int g_nOtherInstanceCount = 0;

namespace {

const NoDestructor<QString> kOpenFileVerbStorage(QStringLiteral("Corvantis Open File"));
const QString& kOpenFileVerb = *kOpenFileVerbStorage;
const NoDestructor<QString> kValidationVerbStorage(QStringLiteral("Corvantis Validation"));
const QString& kValidationVerb = *kValidationVerbStorage;

// Held while its descriptor is open.
NoDestructor<ScopedFd> g_fileOpenLockStorage;
ScopedFd& g_fileOpenLock = *g_fileOpenLockStorage;
NoDestructor<std::unique_ptr<CInstanceServer>> g_pServerStorage;
std::unique_ptr<CInstanceServer>& g_pServer = *g_pServerStorage;

int g_nLockTries = OPEN_LOCK_TRIES;
int g_nConnectMs = INSTANCE_CONNECT_MS;
int g_nOpenFileMs = OPEN_FILE_ANSWER_MS;
int g_nValidationMs = VALIDATION_ANSWER_MS;

// Empty while no server is stored.
QString OwnSocket()
{
    return g_pServer ? g_pServer->SocketPath() : QString();
}

}  // namespace

void SetInstanceBoundsForTests(int nLockTries, int nConnectMs, int nOpenFileMs, int nValidationMs)
{
    if (!nLockTries && !nConnectMs && !nOpenFileMs && !nValidationMs) {
        g_nLockTries = OPEN_LOCK_TRIES;
        g_nConnectMs = INSTANCE_CONNECT_MS;
        g_nOpenFileMs = OPEN_FILE_ANSWER_MS;
        g_nValidationMs = VALIDATION_ANSWER_MS;
        return;
    }
    if (nLockTries)
        g_nLockTries = nLockTries;
    if (nConnectMs)
        g_nConnectMs = nConnectMs;
    if (nOpenFileMs)
        g_nOpenFileMs = nOpenFileMs;
    if (nValidationMs)
        g_nValidationMs = nValidationMs;
}

int AcquireOpenLock()
{
    // Opening the file again would fail here: flock ties the lock to the open file, so a second
    // descriptor conflicts even within the same process.
    if (g_fileOpenLock.valid())
        return 1;
    const QByteArray name = QFile::encodeName(g_szDataDir + QStringLiteral("/OPEN_LOCK.DATA"));
    // Only the lock is wanted, never the bytes: opened read-only and not
    // truncated, as the hand-off reader opens its files, so a file linked
    // to the name keeps its contents (and a FIFO there does not block).
    ScopedFd fd(
        ::open(name.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    // LOCK_NB makes a lock held elsewhere fail at once; the waiting is left to WaitForOpenLock.
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return 0;
    g_fileOpenLock = std::move(fd);
    return 1;
}

int ReleaseOpenLock()
{
    g_fileOpenLock.reset();
    return 1;
}

bool IsOpenLockHeld()
{
    return g_fileOpenLock.valid();
}

int WaitForOpenLock()
{
    for (int nTry = 0; nTry < g_nLockTries; ++nTry) {
        // The first try comes without a pause, so 100 tries sleep 99 times, about 9.9 seconds in
        // total.
        if (nTry > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(OPEN_LOCK_RETRY_MS));
        if (AcquireOpenLock())
            return 1;
    }
    return 0;
}

int ProbeRunningInstance()
{
    // Instances are asked one after another until one answers. With the default bounds a silent
    // one can cost up to 1 + 20 seconds.
    for (const QString& socket : ListInstanceSockets(g_szDataDir, OwnSocket())) {
        if (AskInstance(socket, kOpenFileVerb, g_nConnectMs, g_nOpenFileMs))
            return 1;
    }
    return 0;
}

int CountRunningInstances()
{
    // This instance cannot answer itself while it waits: it counts itself.
    g_nOtherInstanceCount = IsInstanceServerListening() ? 1 : 0;
    for (const QString& socket : ListInstanceSockets(g_szDataDir, OwnSocket())) {
        if (AskInstance(socket, kValidationVerb, g_nConnectMs, g_nValidationMs))
            ++g_nOtherInstanceCount;
    }
    return g_nOtherInstanceCount;
}

bool StartInstanceServer(OpenFileRequestHandler handler)
{
    // The old server goes first, so when Listen fails below, no server is left running.
    StopInstanceServer();
    auto pServer = std::make_unique<CInstanceServer>();
    pServer->SetHandler([handler = std::move(handler)](const QString& verb, std::function<void()> answer) {
        if (verb == kValidationVerb) {
            answer();
            return true;
        }
        // The answer is handed on, not called here: the sender hears back once the handler calls
        // it, after its work.
        if (verb == kOpenFileVerb) {
            if (handler)
                handler(std::move(answer));
            return true;
        }
        return false;
    });
    if (!pServer->Listen(g_szDataDir))
        return false;
    // Stored only after Listen succeeded, so a failed start leaves g_pServer empty.
    g_pServer = std::move(pServer);
    return true;
}

void StopInstanceServer()
{
    g_pServer.reset();
}

bool IsInstanceServerListening()
{
    return g_pServer && g_pServer->IsListening();
}
