#pragma once

// What the remote tests share: a sandboxed home, the internet session, a
// site list made from XML text, a scripted password prompt, recorded
// message boxes, and the connection state reset after each test.

#include "core/xml_parser.h"
#include "platform/ck_sftp.h"
#include "platform/ftp_connection.h"
#include "remote/remote_connection.h"

#include "tests/support/ftp_peer.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/sftp_peer.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// libssh's global state goes at the end of the program, as at the editor's
// exit; the leak check then sees what is left.
class RemoteLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { GiveReleasersToRemotePools(); }
    void TearDown() override { CleanUpSftpLibrary(); }
};
inline const auto* g_remoteEnvironment = ::testing::AddGlobalTestEnvironment(new RemoteLibraryEnvironment);

// One site of the list.
struct SiteSpec {
    QString name;
    QString host = QStringLiteral("127.0.0.1");
    QString user;
    QString port;
    QString protocol = QStringLiteral("FTP");
    QString savePassword = QStringLiteral("N");
    QString password;
};

class RemoteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path() + "/sandbox");
        // The private folder too: files the browser leaves there for the
        // application's clean-up go with the test's folder.
        m_oldTmpDir = qgetenv("TMPDIR");
        m_bHadTmpDir = qEnvironmentVariableIsSet("TMPDIR");
        QDir().mkpath(m_tmp.path() + "/tmp");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp"));
        g_pInternetSession = &m_session;
        SetSitePasswordPrompt([this](const QString& site, QString& password) {
            prompts << site;
            if (answers.isEmpty())
                return IDCANCEL;
            password = answers.takeFirst();
            return password.isEmpty() ? IDCANCEL : IDOK;
        });
        m_messages = std::make_unique<MessageRecorder>(IDYES);  // host keys are accepted
    }

    void TearDown() override
    {
        CloseFtpConnection();
        g_sftpSession.Disconnect();
        g_mapSitePasswords.clear();
        SetSitePasswordPrompt({});
        UseSites({});
        g_pInternetSession = nullptr;
        m_messages.reset();
        if (m_sftp)
            m_sftp->Stop();
        if (m_ftp)
            m_ftp->Stop();
        if (m_bHadTmpDir)
            qputenv("TMPDIR", m_oldTmpDir);
        else
            qunsetenv("TMPDIR");
    }

    // Replaces the site list; the first site is open.
    void UseSites(const QList<SiteSpec>& sites)
    {
        SetSiteList(nullptr);
        CXMLParser::DeleteElement(m_pSites);
        m_pSites = nullptr;
        if (sites.isEmpty())
            return;
        m_pSites = CXMLParser::CreateElement(QStringLiteral("CV"));
        for (const SiteSpec& s : sites) {
            struXMLElement* node = CXMLParser::CreateElement(QStringLiteral("Node"));
            const QStringList pairs{"Name", s.name, "IP", s.host, "User", s.user, "Password", s.password,
                                    "Port", s.port, "Protocol", s.protocol, "SavePassword", s.savePassword};
            for (qsizetype i = 0; i < pairs.size(); i += 2)
                CXMLParser::AppendAttribute(node, CXMLParser::CreateAttribute(pairs[i], pairs[i + 1]));
            CXMLParser::AppendChild(m_pSites, node);
        }
        SetSiteList(m_pSites);
        g_pCurrentSite = m_pSites->m_pFirstChild;
    }

    // The peers, started; their sites use their user and port.
    FtpPeer& Ftp(const FtpPeerOptions& options = {})
    {
        m_ftp = std::make_unique<FtpPeer>(m_tmp.path() + "/ftp");
        EXPECT_TRUE(m_ftp->Start(options)) << m_ftp->Error().toStdString();
        return *m_ftp;
    }
    SftpPeer& Sftp(const SftpPeerOptions& options = {})
    {
        m_sftp = std::make_unique<SftpPeer>(m_tmp.path() + "/sftp");
        EXPECT_TRUE(m_sftp->Start(options)) << m_sftp->ErrorText().toStdString();
        return *m_sftp;
    }
    SiteSpec FtpSite(const QString& name = QStringLiteral("ftp site")) const
    {
        SiteSpec s;
        s.name = name;
        s.user = m_ftp->User();
        s.port = QString::number(m_ftp->Port());
        return s;
    }
    SiteSpec SftpSite(const QString& name = QStringLiteral("sftp site")) const
    {
        SiteSpec s;
        s.name = name;
        s.user = m_sftp->User();
        s.port = QString::number(m_sftp->Port());
        s.protocol = QStringLiteral("SFTP");
        return s;
    }

    // The requests of the FTP (else SFTP) peer's log that change something
    // on the server: what a refused or declined write must not have sent.
    QStringList WritesSent(bool bFtp) const
    {
        static const QStringList ftpVerbs{"STOR ", "APPE ", "STOU", "RNFR ", "RNTO ", "DELE ", "MKD ", "RMD ",
                                          "SITE CHMOD "};
        static const QStringList sftpVerbs{"open write ", "mkdir ", "rmdir ", "remove ", "rename ", "posix-rename ",
                                           "setstat "};
        QStringList writes;
        for (const QString& line : bFtp ? m_ftp->Commands() : m_sftp->Log())
            for (const QString& verb : bFtp ? ftpVerbs : sftpVerbs)
                if (line.startsWith(verb, Qt::CaseInsensitive))
                    writes << line;
        return writes;
    }

    QTemporaryDir m_tmp;
    CInternetSession m_session;
    std::unique_ptr<FtpPeer> m_ftp;
    std::unique_ptr<SftpPeer> m_sftp;
    std::unique_ptr<MessageRecorder> m_messages;
    struXMLElement* m_pSites = nullptr;
    // The prompt's answers in order ("" is Cancel) and the sites it asked for.
    QStringList answers;
    QStringList prompts;

private:
    QByteArray m_oldTmpDir;
    bool m_bHadTmpDir = false;
};
