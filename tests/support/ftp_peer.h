#pragma once

// A real FTP server for the remote tests: tests/support/ftp_peer.py
// (pyftpdlib) on 127.0.0.1, one user with a random password, serving a home
// folder in the test's temporary folder and logging every command it gets.
// docs/remote.md describes the options.

#include "tests/support/file_bytes.h"
#include "tests/support/python_peer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <sys/stat.h>

struct FtpPeerOptions {
    enum class Tls { None, Offered, Required };
    Tls tls = Tls::None;
    // A fresh certificate even when the peer has one already (by default a
    // restarted peer keeps its certificate).
    bool newCertificate = false;
    // 0: a free port; else this one (to restart on the same port).
    int port = 0;
    // Folders, relative to the home, where nothing may be written, created,
    // renamed or removed.
    QStringList readOnlyFolders;
    // The first n uploads (STOR) or downloads (RETR) are refused with 550.
    int refuseStor = 0;
    int refuseRetr = 0;
    // With refuseStor or refuseRetr: the refusal's reply, exactly these
    // bytes before the final line end.
    std::optional<QByteArray> refuseTransferReply;
    // Every upload is answered 451 after its data arrived.
    bool failStorAfterData = false;
    // Every upload stops taking data after this many bytes (0: never) and
    // logs "(upload stalled)".
    int stallStorAfter = 0;
    // RNFR is answered 550.
    bool refuseRename = false;
    // RNTO onto an existing name is answered 550.
    bool refuseRenameOver = false;
    // SITE CHMOD is answered 500.
    bool refuseChmod = false;
    // PWD answers ".".
    bool pwdDot = false;
    // Every LIST sends exactly these bytes.
    std::optional<QByteArray> listText;
    // With listText: a LIST sends only its first n bytes, then the server
    // dies before the transfer completes.
    int listDieAfter = 0;
    // Every LIST sends file lines without end.
    bool listEndless = false;
    // Every LIST is answered 550 (an account without the right to list).
    bool refuseList = false;
    // Folders (relative to the home) whose CWD, or whose LIST, is answered
    // "550 Permission denied." (the tests run as root, so file modes would
    // deny nothing).
    QStringList refuseEnterFolders;
    QStringList refuseListFolders;
    // A command whose argument is not UTF-8 gets pyftpdlib's own "501 can't
    // decode path" reply, as from a server that takes only UTF-8 names.
    bool strictNames = false;
    // A LIST argument with wildcards lists the first path they match.
    bool globList = false;
    // An RNTO whose path holds this text (with afterRenameExactly: is this
    // path) is carried out, then the server dies ("die") or never answers
    // it ("stall"); logs "(rename unanswered)".
    QString afterRenameTo;
    QString afterRename = QStringLiteral("die");
    bool afterRenameExactly = false;
    // The one user's name ("user@domain" logins too).
    QString user = QStringLiteral("cvtest");
    // MLST is not offered (FEAT leaves it out, the command is unknown).
    bool noMlst = false;
    // Folders (relative to the home) where no new name can be made, as in a
    // folder the user may not write: STOR and APPE of a missing name, MKD,
    // RNFR, RNTO and DELE are answered 550; an existing file there can
    // still be written.
    QStringList noCreateFolders;
    // A DELE of a path holding this text is answered 550.
    QString refuseDele;
    // With refuseDele: the refusal's reply, exactly these bytes (several
    // lines, control characters, any length) before the final line end.
    std::optional<QByteArray> refuseDeleReply;
    // Folders (relative to the home) where PWD is answered "550 The test
    // server does not tell this folder." (CWD into them works).
    QStringList refusePwdFolders;
};

class FtpPeer {
public:
    // The home is root + "/home" (created here); the log, the certificate
    // and its key live in root.
    explicit FtpPeer(const QString& root)
        : m_root(root), m_password(QString::number(QRandomGenerator::system()->generate64(), 36))
    {
        QDir().mkpath(Home());
    }

    bool Start(const FtpPeerOptions& options = {})
    {
        Stop();
        const bool bTls = options.tls != FtpPeerOptions::Tls::None;
        if (bTls && (options.newCertificate || !QFile::exists(CertificatePath())) && !MakeCertificate())
            return Fail(QStringLiteral("openssl req failed"));
        QFile::remove(LogPath());
        m_user = options.user;
        QStringList args{QStringLiteral("--home"), Home(), QStringLiteral("--user"), User(),
                         QStringLiteral("--password"), m_password, QStringLiteral("--log"), LogPath(),
                         QStringLiteral("--port"), QString::number(options.port)};
        if (bTls) {
            args << QStringLiteral("--tls")
                 << (options.tls == FtpPeerOptions::Tls::Required ? QStringLiteral("require") : QStringLiteral("offer"))
                 << QStringLiteral("--cert") << CertificatePath() << QStringLiteral("--key") << m_root + "/key.pem";
        }
        for (const QString& folder : options.readOnlyFolders)
            args << QStringLiteral("--read-only") << folder;
        if (options.refuseStor)
            args << QStringLiteral("--refuse-stor") << QString::number(options.refuseStor);
        if (options.refuseRetr)
            args << QStringLiteral("--refuse-retr") << QString::number(options.refuseRetr);
        if (options.failStorAfterData)
            args << QStringLiteral("--fail-stor-after-data");
        if (options.stallStorAfter)
            args << QStringLiteral("--stall-stor-after") << QString::number(options.stallStorAfter);
        if (options.refuseRename)
            args << QStringLiteral("--refuse-rename");
        if (options.refuseRenameOver)
            args << QStringLiteral("--refuse-rename-over");
        if (options.refuseChmod)
            args << QStringLiteral("--refuse-chmod");
        if (options.pwdDot)
            args << QStringLiteral("--pwd-dot");
        if (options.listText) {
            QFile list(m_root + "/list.txt");
            if (!list.open(QIODevice::WriteOnly) || list.write(*options.listText) != options.listText->size())
                return Fail(QStringLiteral("cannot write the LIST text"));
            args << QStringLiteral("--list-text") << list.fileName();
            if (options.listDieAfter > 0)
                args << QStringLiteral("--list-die-after") << QString::number(options.listDieAfter);
        }
        if (options.listEndless)
            args << QStringLiteral("--list-endless");
        if (options.refuseList)
            args << QStringLiteral("--refuse-list");
        for (const QString& folder : options.refuseEnterFolders)
            args << QStringLiteral("--refuse-enter") << folder;
        for (const QString& folder : options.refuseListFolders)
            args << QStringLiteral("--refuse-list-in") << folder;
        if (options.strictNames)
            args << QStringLiteral("--strict-names");
        if (options.globList)
            args << QStringLiteral("--glob-list");
        if (!options.afterRenameTo.isEmpty())
            args << QStringLiteral("--after-rename-to") << options.afterRenameTo << options.afterRename;
        if (options.afterRenameExactly)
            args << QStringLiteral("--after-rename-exactly");
        if (options.noMlst)
            args << QStringLiteral("--no-mlst");
        for (const QString& folder : options.noCreateFolders)
            args << QStringLiteral("--no-create") << folder;
        if (!options.refuseDele.isEmpty())
            args << QStringLiteral("--refuse-dele") << options.refuseDele;
        // A reply given as bytes goes to the script in a file of its own.
        const auto passReply = [&](const std::optional<QByteArray>& bytes, const QString& option) {
            if (!bytes)
                return true;
            QFile reply(m_root + "/" + option + ".txt");
            if (!reply.open(QIODevice::WriteOnly) || reply.write(*bytes) != bytes->size())
                return false;
            args << "--" + option << reply.fileName();
            return true;
        };
        if (!passReply(options.refuseDeleReply, QStringLiteral("refuse-dele-reply"))
            || !passReply(options.refuseTransferReply, QStringLiteral("refuse-transfer-reply")))
            return Fail(QStringLiteral("cannot write a reply for the server"));
        for (const QString& folder : options.refusePwdFolders)
            args << QStringLiteral("--refuse-pwd-in") << folder;
        if (!m_process.Start(ScriptPath(), args, m_root + "/ftp_peer.err"))
            return Fail(m_process.Error());
        return true;
    }

    // Ends the server; Kill ends it at once, as a crash would.
    void Stop() { m_process.Stop(); }
    void Kill() { m_process.Kill(); }
    // SIGSTOP / SIGCONT: a server that stops answering, and comes back.
    void Pause() { ::kill(-m_process.Pid(), SIGSTOP); }
    void Resume() { ::kill(-m_process.Pid(), SIGCONT); }

    QString Host() const { return QStringLiteral("127.0.0.1"); }
    int Port() const { return m_process.Port(); }
    QString User() const { return m_user; }
    QString Password() const { return m_password; }
    QString Home() const { return m_root + "/home"; }
    QString CertificatePath() const { return m_root + "/cert.pem"; }
    QString LogPath() const { return m_root + "/commands.log"; }
    QString Error() const { return m_error; }

    // Every command line the server received since it started, in order (a
    // password as "PASS ******").
    QStringList Commands() const
    {
        QFile log(LogPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // The certificate's SHA-256 fingerprint as `openssl x509 -fingerprint
    // -sha256` prints it ("AB:CD:..."); empty on failure.
    QString CertificateSha256() const
    {
        QByteArray out;
        if (!RunTool({"openssl", "x509", "-in", CertificatePath(), "-noout", "-fingerprint", "-sha256"}, &out))
            return {};
        return QString::fromLatin1(out.mid(out.indexOf('=') + 1).trimmed());
    }

    // The SHA-256 of the certificate's public key as openssl prints it
    // ("AB:CD:..."), in capitals; empty on failure.
    QString CertificateFingerprint() const
    {
        QByteArray pem;
        QByteArray digest;
        const QString pub = m_root + "/pub.pem";
        const QString der = m_root + "/pub.der";
        if (!RunTool({"openssl", "x509", "-in", CertificatePath(), "-noout", "-pubkey"}, &pem))
            return {};
        QFile f(pub);
        if (!f.open(QIODevice::WriteOnly) || f.write(pem) != pem.size())
            return {};
        f.close();
        if (!RunTool({"openssl", "pkey", "-pubin", "-in", pub, "-outform", "DER", "-out", der})
            || !RunTool({"openssl", "dgst", "-sha256", "-c", der}, &digest))
            return {};
        return QString::fromLatin1(digest.mid(digest.lastIndexOf(' ') + 1).trimmed()).toUpper();
    }

private:
    // __FILE__ may be relative to the build folder (ccache), so a program
    // run from elsewhere names the folder.
    static QString ScriptPath()
    {
#ifdef CV_TEST_SUPPORT_DIR
        return QStringLiteral(CV_TEST_SUPPORT_DIR "/ftp_peer.py");
#else
        return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/ftp_peer.py";
#endif
    }

    bool MakeCertificate() const
    {
        return RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", m_root + "/key.pem", "-out", CertificatePath(), "-days", "2", "-subj",
                        "/CN=localhost"});
    }

    bool Fail(const QString& text)
    {
        m_error = text;
        return false;
    }

    QString m_root;
    QString m_password;
    QString m_user = QStringLiteral("cvtest");
    QString m_error;
    PythonPeer m_process;
};

// Folders a peer set up by RefusingFolders refuses, by their names' bytes,
// each with the reply a job's Failure row for it gives: "shut" at CWD,
// "unlisted" at LIST, and a name that is not UTF-8, which a server taking
// only UTF-8 names cannot decode.
struct RefusedFolder {
    QByteArray name;
    QString reply;
};
inline const std::vector<RefusedFolder>& RefusedFolders()
{
    static const std::vector<RefusedFolder> s_folders = {
        {"shut", "550 Permission denied."},
        {"unlisted", "550 Permission denied."},
        {"caf\xE9", "501 can't decode path (server filesystem encoding is utf-8)"},
    };
    return s_folders;
}

// The options of a peer that refuses them under parent (relative to its
// home).
inline FtpPeerOptions RefusingFolders(const QString& parent)
{
    FtpPeerOptions options;
    options.refuseEnterFolders = {parent + "/shut"};
    options.refuseListFolders = {parent + "/unlisted"};
    options.strictNames = true;
    return options;
}

// Makes them, each holding a file "in" that holds "in", in the served
// folder serverParent (made where missing).
inline void MakeRefusedFolders(const QByteArray& serverParent)
{
    ASSERT_TRUE(::mkdir(serverParent.constData(), 0755) == 0 || errno == EEXIST);
    for (const RefusedFolder& folder : RefusedFolders()) {
        ASSERT_EQ(::mkdir((serverParent + '/' + folder.name).constData(), 0755), 0);
        WriteNativeFile(serverParent + '/' + folder.name + "/in", "in");
    }
}
