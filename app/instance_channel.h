#pragma once

// The channel between running instances of the program: every instance
// listens on a local socket "<key>.<pid>" in a per-user folder of mode 0700
// (key: from the data folder, so instances of other data folders never
// meet). A client connects, sends a verb as one UTF-8 line and waits a
// bounded time for the answer line; an instance that knows the verb answers
// with the verb itself.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The folder of the sockets: $XDG_RUNTIME_DIR/Corvantis when
// XDG_RUNTIME_DIR names an absolute folder, else "sockets" in the private
// temporary folder. Created with mode 0700; used only when it is the user's
// own real folder that nobody else can enter. Empty when none is safe.
QString InstanceSocketDir();

// The sockets' prefix for a data folder: 16 hex digits of its hash.
QString InstanceSocketKey(const QString& strDataDir);

// The sockets of other instances of the data folder (full paths), except
// strOwnPath. Sockets of processes that have ended are removed.
QStringList ListInstanceSockets(const QString& strDataDir, const QString& strOwnPath = QString());

// Sends the verb to one socket and waits for its answer: connecting takes
// at most nConnectMs, the answer at most nAnswerMs. True only when the
// answer is the verb itself; a stale, silent or other socket gives false.
bool AskInstance(const QString& strSocket, const QString& strVerb, int nConnectMs, int nAnswerMs);

// The listening side. Runs on the thread that made it, in its event loop.
class CInstanceServer : public QObject {
    Q_OBJECT
public:
    // The handler gets each verb a client sent and the call that answers
    // it; the answer may be given later (the client waits for it), or
    // never (the client gives up at its bound). It returns false for a
    // verb it does not know: the client is then cut off.
    using Handler = std::function<bool(const QString& strVerb, std::function<void()> answer)>;

    explicit CInstanceServer(QObject* pParent = nullptr);
    ~CInstanceServer() override;

    // Listens on this process's socket for the data folder; false when the
    // folder is unsafe or the socket cannot be made.
    bool Listen(const QString& strDataDir);
    void Close();
    bool IsListening() const;
    // The socket's full path; empty when not listening.
    QString SocketPath() const { return m_strPath; }
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    // A client that sends no whole line within this time is dropped.
    static constexpr int IDLE_CLIENT_MS = 5000;
    // The longest line a client may send.
    static constexpr int MAX_VERB_BYTES = 256;

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* pSocket);

    QLocalServer* m_pServer = nullptr;
    QString m_strPath;
    Handler m_handler;
};
