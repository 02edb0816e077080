#pragma once

// A real SSH/SFTP server for the tests (tests/support/sftp_peer.py over
// python3-asyncssh) on 127.0.0.1, serving Root() of a test's temporary
// folder to one user with a random password. Its host key is made by
// ssh-keygen in that folder. See docs/remote.md.

#include "python_peer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>

#ifndef CV_TEST_SUPPORT_DIR
#error "CV_TEST_SUPPORT_DIR must name tests/support"
#endif

// One entry of a listing the peer sends in place of a folder's own.
struct SftpPeerEntry {
    QByteArray name;           // any bytes: "../x", "a/b", non-UTF-8
    QString type = "file";     // "file", "directory", "symlink" or "special"
    uint64_t size = 0;
    int64_t mtime = 0;         // seconds since 1970
};

struct SftpPeerOptions {
    int port = 0;                   // 0: a free port; Restart keeps the one it got
    QString home = "/";             // the login folder, as the client sees it
    QStringList refuseDirs;         // client paths where writes and removals are refused
    int refuseReads = 0;            // the first n opens for reading are refused
    int refuseWrites = 0;           // the first n opens for writing are refused
    QString refusalText;            // their message; empty: "Open refused by the test server"
    bool failWriteClose = false;    // closing a file opened for writing fails, its data written
    int64_t stallWritesAfter = 0;   // a write at or past this offset is never answered ("write stalled")
    bool refuseRename = false;      // every rename is refused
    bool noPosixRename = false;     // posix-rename is not offered: renames onto existing names fail
    int maxRead = 0;                // a read answers at most n bytes (0: what was asked)
    int readDelayMs = 0;            // each read is answered this late (and logged "read OFFSET SIZE")
    QMap<QString, QList<SftpPeerEntry>> listings;  // client folder -> what its listing says
    bool clientKey = false;         // also accept the key pair ClientKeyPath() (no password)
    QString keyType = "ed25519";    // host key type for ssh-keygen -t
    // Each listing reply carries at most this many names and comes after
    // readdirDelayMs (0: the server's own batches at once): a slow but
    // steady listing.
    int readdirBatch = 0;
    int readdirDelayMs = 0;
    QStringList refuseListDirs;     // client folders whose listing is refused (write-only folders)
    // A rename whose new path holds this text is carried out, then the
    // server dies ("die"), never answers it ("stall") or ends the SFTP
    // channel while the SSH connection stays ("close", as an sftp-server
    // that died); logs "rename unanswered".
    QString afterRenameTo;
    QString afterRename = "die";
    bool afterRenameExactly = false;  // the new path must be afterRenameTo itself
    // Client folders where no new name can be made, as a chroot's root:
    // opening a missing file for writing, mkdir, rename and remove there
    // are refused with "Permission denied"; an existing file can still be
    // written.
    QStringList noCreateDirs;
    // A path beginning with "//" is served from this folder (a server that
    // keeps a leading "//"); empty: "//x" is "/x".
    QString keepDoubleSlash;
    QString refuseRemove;           // a removal of a path holding this text is refused
    // The message of every "permission denied" (line breaks, control
    // characters and all); empty: "Permission denied by the test server".
    QString deniedText;
    // A stat or lstat of a missing path holding this text is answered "no
    // such file", then the file appears holding "another user's" (logs
    // "appeared P"): another user between a look-up and a create.
    QString appearAfterLookUp;
};

class SftpPeer {
public:
    // Works in dir (made when missing): root/ is served as "/", beside it
    // the keys, the log and the peer's stderr.
    explicit SftpPeer(const QString& dir)
        : m_dir(dir),
          m_password(QString::number(QRandomGenerator::system()->generate64(), 36) +
                     QString::number(QRandomGenerator::system()->generate64(), 36))
    {
        QDir().mkpath(Root());
    }

    // Makes the host key (and the client key when asked) unless present and
    // starts the peer. False with ErrorText() when it cannot start.
    bool Start(const SftpPeerOptions& options = {})
    {
        m_options = options;
        if (!QFile::exists(HostKeyPath()) && !MakeKey(HostKeyPath(), options.keyType))
            return false;
        if (options.clientKey && !QFile::exists(ClientKeyPath()) && !MakeKey(ClientKeyPath(), "ed25519"))
            return false;
        QStringList args{"--port", QString::number(options.port), "--root", Root(), "--home", options.home,
                         "--host-key", HostKeyPath(), "--user", User(), "--password", m_password,
                         "--log", LogPath(), "--refuse-reads", QString::number(options.refuseReads),
                         "--refuse-writes", QString::number(options.refuseWrites)};
        for (const QString& d : options.refuseDirs)
            args << "--refuse-dir" << d;
        if (options.failWriteClose)
            args << "--fail-write-close";
        if (options.readdirBatch > 0)
            args << "--readdir-batch" << QString::number(options.readdirBatch);
        if (options.readdirDelayMs > 0)
            args << "--readdir-delay-ms" << QString::number(options.readdirDelayMs);
        if (options.stallWritesAfter)
            args << "--stall-writes-after" << QString::number(options.stallWritesAfter);
        if (options.refuseRename)
            args << "--refuse-rename";
        if (options.noPosixRename)
            args << "--no-posix-rename";
        if (options.maxRead)
            args << "--max-read" << QString::number(options.maxRead);
        if (options.readDelayMs)
            args << "--read-delay-ms" << QString::number(options.readDelayMs);
        if (options.clientKey)
            args << "--client-key" << ClientKeyPath() + ".pub";
        for (const QString& d : options.refuseListDirs)
            args << "--refuse-list" << d;
        if (!options.afterRenameTo.isEmpty())
            args << "--after-rename-to" << options.afterRenameTo << options.afterRename;
        if (options.afterRenameExactly)
            args << "--after-rename-exactly";
        for (const QString& d : options.noCreateDirs)
            args << "--no-create-dir" << d;
        if (!options.refuseRemove.isEmpty())
            args << "--refuse-remove" << options.refuseRemove;
        if (!options.deniedText.isEmpty())
            args << "--denied-text" << options.deniedText;
        if (!options.refusalText.isEmpty())
            args << "--refusal-text" << options.refusalText;
        if (!options.appearAfterLookUp.isEmpty())
            args << "--appear-after-lookup" << options.appearAfterLookUp;
        if (!options.keepDoubleSlash.isEmpty())
            args << "--keep-double-slash" << options.keepDoubleSlash;
        int n = 0;
        for (auto it = options.listings.begin(); it != options.listings.end(); ++it) {
            const QString file = m_dir + QStringLiteral("/listing%1.json").arg(n++);
            if (!WriteListing(file, it.value()))
                return false;
            args << "--listing" << it.key() << file;
        }
        if (!m_process.Start(QStringLiteral(CV_TEST_SUPPORT_DIR "/sftp_peer.py"), args, m_dir + "/peer.err")) {
            m_error = m_process.Error();
            return false;
        }
        m_port = m_process.Port();
        return true;
    }

    // Starts again on the same port with the same options, after the old
    // process was killed; with a new host key when asked (of keyType, else
    // of the same type).
    bool Restart(bool newHostKey, const QString& keyType = {})
    {
        m_process.Kill();
        SftpPeerOptions options = m_options;
        options.port = m_port;
        if (!keyType.isEmpty())
            options.keyType = keyType;
        if (newHostKey) {
            QFile::remove(HostKeyPath());
            QFile::remove(HostKeyPath() + ".pub");
        }
        return Start(options);
    }

    void Stop() { m_process.Stop(); }
    // Kills the server at once, as a crash or a dropped line would.
    void Kill() { m_process.Kill(); }
    // Freezes the server (it holds its connections and answers nothing) and
    // thaws it again.
    void Pause() { kill(-m_process.Pid(), SIGSTOP); }
    void Resume() { kill(-m_process.Pid(), SIGCONT); }

    int Port() const { return m_port; }
    QString Root() const { return m_dir + "/root"; }
    QString Home() const { return m_options.home; }
    QString User() const { return QStringLiteral("tester"); }
    QString Password() const { return m_password; }
    QString HostKeyPath() const { return m_dir + "/host_key"; }
    QString ClientKeyPath() const { return m_dir + "/client_key"; }
    QString LogPath() const { return m_dir + "/peer.log"; }
    QString ErrorText() const { return m_error; }

    // The host key's SHA-256 fingerprint as `ssh-keygen -lf` prints it.
    QString HostKeyFingerprint() const
    {
        const QString out = m_dir + "/fingerprint.txt";
        if (RunProgram({"ssh-keygen", "-lf", HostKeyPath() + ".pub"}, out) != 0)
            return {};
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        const QList<QByteArray> fields = f.readAll().split(' ');
        return fields.size() > 1 ? QString::fromLatin1(fields[1]) : QString();
    }

    // Every line the peer logged: "auth password|publickey USER accepted|refused",
    // then one per request ("open read|write PATH", "mkdir PATH", "rename OLD NEW",
    // "opendir", "remove", "rmdir", "realpath", "stat", "lstat", "setstat",
    // "close failed", with readDelayMs "read OFFSET SIZE"), paths as the
    // client sent them.
    QStringList Log() const
    {
        QFile f(LogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList AuthAttempts() const { return Log().filter(QRegularExpression("^auth ")); }

private:
    bool MakeKey(const QString& path, const QString& type)
    {
        if (RunProgram({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "corvantis-test", "-f", path},
                       m_dir + "/keygen.txt") == 0)
            return true;
        m_error = QStringLiteral("ssh-keygen could not make ") + path;
        return false;
    }

    bool WriteListing(const QString& path, const QList<SftpPeerEntry>& entries)
    {
        QJsonArray list;
        for (const SftpPeerEntry& e : entries)
            list.append(QJsonObject{{"name_hex", QString::fromLatin1(e.name.toHex())},
                                    {"type", e.type},
                                    {"size", QString::number(e.size)},
                                    {"mtime", static_cast<double>(e.mtime)}});
        QFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(list).toJson()) > 0)
            return true;
        m_error = QStringLiteral("cannot write ") + path;
        return false;
    }

    QString m_dir;
    QString m_password;
    SftpPeerOptions m_options;
    PythonPeer m_process;
    int m_port = 0;
    QString m_error;
};
