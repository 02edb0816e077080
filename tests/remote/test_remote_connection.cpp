// The shared connections, the site passwords and the SFTP progress, against
// the test servers (tests/support/ftp_peer.py, sftp_peer.py).

#include "remote_fixture.h"

#include "core/app_settings.h"
#include "core/batch_progress.h"
#include "core/wait_progress.h"
#include "platform/app_services.h"
#include "remote/cvsftp_progress.h"

#include <QDir>

#include <climits>

namespace {

// Opens the failure text of both protocols, whether it comes back in the error string (FTP) or in
// a message box (SFTP); the reason follows after the line break.
const QString kFailed = QStringLiteral("Failed to open FTP connection:\r\n");

// Adds only a suite name to the fixture. A test starts peers, puts a site first in the list so
// that it is the open one, connects through the global connection or session, and then reads peer
// logs, prompts and message boxes. The fixture's TearDown closes the connections and forgets the
// passwords, so no test inherits a login.
class RemoteConnection : public RemoteTest {};

TEST_F(RemoteConnection, SitePasswordIsSavedOrAskedOncePerRun)
{
    // In the last case the first call takes "" from the answers, which the prompt turns into
    // Cancel, so nothing is remembered. The second call asks again and gets "later", and the third
    // is answered from memory: two prompts for three calls.
    struct Case {
        const char* what;
        const char* savePassword;
        QStringList answers;       // of the prompt, "" is Cancel
        QStringList results;       // of three calls in a row
        int nPrompts;
    } cases[] = {
        {"saved, small letter", "y", {}, {"saved", "saved", "saved"}, 0},
        {"asked once per run", "N", {"typed"}, {"typed", "typed", "typed"}, 1},
        {"Cancel stores nothing", "N", {"", "later"}, {"", "later", "later"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the site name "Prod", so "typed" from the second case would otherwise
        // answer the third without a prompt.
        g_mapSitePasswords.clear();
        prompts.clear();
        answers = c.answers;
        SiteSpec site;
        site.name = "Prod";
        site.savePassword = c.savePassword;
        // Set in the "N" cases too, which shows that a stored password is ignored unless
        // SavePassword allows it.
        site.password = "saved";
        UseSites({site});
        QStringList results;
        for (int i = 0; i < 3; ++i)
            results << GetSitePassword(g_pCurrentSite);
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(prompts.size(), c.nPrompts);
        EXPECT_TRUE(prompts.isEmpty() || prompts.first() == "Prod");
    }
}

TEST_F(RemoteConnection, SiteLoginByExactName)
{
    SiteSpec ftp;
    ftp.name = "Prod";
    ftp.user = "u";
    // The port is read from its leading digits, so "2121x" gives 2121; the empty port of the next
    // site gives 0.
    ftp.port = "2121x";
    ftp.savePassword = "Y";
    ftp.password = "pw";
    SiteSpec sftp = ftp;
    sftp.name = "secure";
    sftp.protocol = "sftp";
    sftp.port = "";
    SiteSpec asking = ftp;
    asking.name = "asking";
    // The answers list is empty in this test, so the prompt for this site returns Cancel and the
    // login lookup fails.
    asking.savePassword = "N";
    UseSites({ftp, sftp, asking});

    struct Case {
        const char* site;
        int result, port, sftp;
    } cases[] = {
        {"Prod", 1, 2121, 0},
        {"secure", 1, 0, 1},     // "sftp" is SFTP too
        {"prod", 0, -7, -7},     // names are exact
        {"asking", 0, -7, -7},   // Cancel: port and flag untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        QString host, user, password;
        // -7 is neither a port nor a flag value, so any write to the outputs on a failed lookup
        // would show.
        int port = -7;
        int bSftp = -7;
        EXPECT_EQ(GetFtpSiteLogin(c.site, host, user, password, port, bSftp), c.result);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(bSftp, c.sftp);
        if (c.result) {
            EXPECT_EQ(host + "|" + user + "|" + password, "127.0.0.1|u|pw");
        }
    }
    UseSites({});
    QString host, user, password;
    int port = 0, bSftp = 0;
    EXPECT_EQ(GetFtpSiteLogin("Prod", host, user, password, port, bSftp), 0) << "no site list";
}

TEST_F(RemoteConnection, FtpConnectionIsProbedAndOpenedAgain)
{
    FtpPeer& peer = Ftp();
    // One answer only: a second prompt would be cancelled, so the login after the restart has to
    // use the remembered password.
    answers = {peer.Password()};
    UseSites({FtpSite()});
    QString error;
    ASSERT_EQ(EnsureSiteConnected(error), 1) << error.toStdString();
    CFtpConnection* first = g_pFtpConnection;
    ASSERT_TRUE(first);
    EXPECT_EQ(IsFtpAlive(&g_pFtpConnection), 1);
    EXPECT_EQ(EnsureSiteConnected(error), 1);
    EXPECT_EQ(g_pFtpConnection, first) << "a connection that answers is reused";
    // One USER command stands for one login, so a count of 1 after two calls means the second call
    // did not log in.
    EXPECT_EQ(peer.Commands().filter(QRegularExpression("^USER ")).size(), 1);

    // The server restarts: the probe drops the connection.
    peer.Kill();
    FtpPeerOptions again;
    // The site list still names the old port, so the restarted server has to listen there to be
    // found.
    again.port = peer.Port();
    ASSERT_TRUE(peer.Start(again)) << peer.Error().toStdString();
    // The pointer is still set here, but it belongs to a connection the killed server no longer
    // knows. The probe takes the pointer's address so that it can also clear it.
    EXPECT_EQ(IsFtpAlive(&g_pFtpConnection), 0);
    EXPECT_EQ(g_pFtpConnection, nullptr);
    EXPECT_EQ(EnsureSiteConnected(error), 1) << error.toStdString();
    EXPECT_TRUE(g_pFtpConnection);
    // The count covers the restarted server only; the login before Kill is not in it.
    EXPECT_EQ(peer.Commands().filter(QRegularExpression("^USER ")).size(), 1) << "logged in again";
    EXPECT_EQ(prompts.size(), 1) << "the password is asked once";

    // Stopped for good: the failure and its text, nothing thrown.
    peer.Stop();
    EXPECT_EQ(EnsureSiteConnected(error), 0);
    EXPECT_TRUE(error.startsWith(kFailed)) << error.toStdString();
    // A reason has to follow the fixed opening; the opening alone would pass the check above.
    EXPECT_GT(error.size(), kFailed.size());
    EXPECT_EQ(g_pFtpConnection, nullptr);
    CloseFtpConnection();
}

TEST_F(RemoteConnection, BadPortOrTooLongTextIsRefusedBeforeAnythingIsSent)
{
    FtpPeer& ftp = Ftp();
    SftpPeer& sftp = Sftp();
    const QString longText(1050, u'h');
    // Only 525 characters, but two UTF-8 bytes each, so this case concerns the length in bytes
    // rather than in QString units.
    const QString longUtf8(525, u'é');  // 1,050 bytes
    struct Case {
        const char* what;
        bool bSftp;
        QString port, host, user;
        const char* reason;
    } cases[] = {
        {"FTP port", false, "70000", "127.0.0.1", "cvtest", "Invalid port number!"},
        {"SFTP port", true, "70000", "127.0.0.1", "tester", "Invalid port number!"},
        {"FTP host", false, QString::number(ftp.Port()), longText, "cvtest", "The text is too long!"},
        {"SFTP user", true, QString::number(sftp.Port()), "127.0.0.1", longUtf8, "The text is too long!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The SFTP cases compare the whole list of boxes, so one left from an earlier case would
        // fail them.
        m_messages->Clear();
        SiteSpec site = c.bSftp ? SftpSite() : FtpSite();
        site.port = c.port;
        site.host = c.host;
        site.user = c.user;
        site.savePassword = "Y";
        site.password = "pw";
        UseSites({site});
        QString error;
        EXPECT_EQ(EnsureSiteConnected(error), 0);
        const QString expected = kFailed + c.reason;
        // SFTP reports its failure in a message box, while FTP hands it back in the error string
        // for the caller to show.
        if (c.bSftp) {
            EXPECT_EQ(m_messages->texts, QStringList{expected});
            EXPECT_EQ(m_messages->captions, QStringList{"Corvantis"});
            EXPECT_EQ(m_messages->types, std::vector<unsigned>{MB_OK | MB_ICONERROR});
        } else {
            EXPECT_EQ(error, expected);
        }
    }
    // Checked after all four cases: both peers were running, so a login attempt that got through
    // would have left a line in a log.
    EXPECT_TRUE(ftp.Commands().isEmpty()) << ftp.Commands().join("|").toStdString();
    EXPECT_TRUE(sftp.Log().isEmpty()) << sftp.Log().join("|").toStdString();
}

TEST_F(RemoteConnection, LastResponseIsTheServersReplyUpTo1049Characters)
{
    FtpPeer& peer = Ftp();
    // Directories whose PWD reply is just within and just beyond the limit.
    const QString a(200, u'a');
    // A single file name is usually limited to 255 bytes, so the length is built from nested
    // folders. The paths are 4 * 201 + 181 = 985 and 4 * 201 + 231 = 1,035 characters; the reply's
    // code, quotes and wording take the second past 1,049.
    const QString within = "/" + a + "/" + a + "/" + a + "/" + a + "/" + QString(180, u'b');
    const QString beyond = "/" + a + "/" + a + "/" + a + "/" + a + "/" + QString(230, u'c');
    ASSERT_TRUE(QDir().mkpath(peer.Home() + within));
    ASSERT_TRUE(QDir().mkpath(peer.Home() + beyond));

    QString error;
    std::unique_ptr<CFtpConnection> refused(
        m_session.GetFtpConnection(peer.Host(), peer.User(), "wrong", peer.Port(), 1, error));
    EXPECT_FALSE(refused);
    // The reply outlives the refused login, for which there is no connection object to ask.
    EXPECT_TRUE(GetFtpLastResponse().startsWith("530")) << GetFtpLastResponse().toStdString();

    std::unique_ptr<CFtpConnection> c(
        m_session.GetFtpConnection(peer.Host(), peer.User(), peer.Password(), peer.Port(), 1, error));
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_TRUE(c->SetCurrentDirectory(within));
    EXPECT_LE(InternetGetLastResponseInfo().size(), 1049);
    EXPECT_EQ(GetFtpLastResponse(), InternetGetLastResponseInfo());
    EXPECT_TRUE(GetFtpLastResponse().contains(within));
    ASSERT_TRUE(c->SetCurrentDirectory(beyond));
    // Proves the raw reply really is over the limit, so the empty result below means an overlong
    // reply is dropped whole, not cut.
    EXPECT_GT(InternetGetLastResponseInfo().size(), 1049);
    EXPECT_EQ(GetFtpLastResponse(), QString());
}

TEST_F(RemoteConnection, WrongSftpPasswordIsForgottenAndAskedAgain)
{
    SftpPeer& peer = Sftp();
    answers = {"wrong", peer.Password()};
    UseSites({SftpSite()});
    EXPECT_EQ(ConnectCurrentSiteSftp(), 0);
    // The recorder also holds any host key question, so the failure is looked for in the last box.
    ASSERT_FALSE(m_messages->texts.isEmpty());
    EXPECT_TRUE(m_messages->texts.last().startsWith(kFailed + "The server did not accept"))
        << m_messages->texts.last().toStdString();
    // Were the refused password kept, the next attempt would send "wrong" again without asking.
    EXPECT_TRUE(g_mapSitePasswords.isEmpty());

    EXPECT_EQ(ConnectCurrentSiteSftp(), 1);
    EXPECT_EQ(prompts.size(), 2);
    EXPECT_EQ(g_mapSitePasswords.value("sftp site"), peer.Password());
    EXPECT_EQ(g_sftpSession.GetConnectTimeoutMs(), 60000);
    EXPECT_EQ(g_sftpSession.GetIdleTimeoutMs(), 60000);
}

TEST_F(RemoteConnection, SftpTimeOutsFollowTheSetting)
{
    for (const int64_t seconds : {60, 5}) {
        g_nSftpTimeOut = seconds;
        CkSFtp session;
        // Port 70000 is refused before any connection, so no server is needed; the time-outs must
        // already be set by then.
        EXPECT_EQ(ConnectSftp(&session, "127.0.0.1", "u", "p", 70000), 0);
        EXPECT_EQ(session.GetConnectTimeoutMs(), seconds * 1000);
        EXPECT_EQ(session.GetIdleTimeoutMs(), seconds * 1000);
    }
    // The setting is global and the fixture does not restore it, so later tests would otherwise
    // run with 5 seconds.
    g_nSftpTimeOut = 60;
}

TEST_F(RemoteConnection, LiveSessionOnlyForTheOpenSiteAsItIsNow)
{
    SftpPeer& peer = Sftp();
    SiteSpec open = SftpSite("Prod");
    open.savePassword = "Y";
    open.password = peer.Password();
    // Same host, port and user as the open site; only the case of the name differs.
    SiteSpec other = SftpSite("prod");
    UseSites({open, other});
    ASSERT_EQ(ConnectCurrentSiteSftp(), 1);
    EXPECT_EQ(IsSftpAlive(&g_sftpSession), 1);

    EXPECT_EQ(GetLiveSftpSession("Prod"), &g_sftpSession);
    EXPECT_EQ(GetLiveSftpSession("prod"), nullptr) << "names are exact";
    EXPECT_EQ(GetLiveSftpSession("other"), nullptr);
    struXMLAttribute* ip = CXMLParser::FindAttribute(g_pCurrentSite, u"IP");
    // Edits the open site's node in place, so the session has to be compared with the site's
    // present values at each call. Both host texts are nine characters long, matching the last
    // argument.
    CXMLParser::SetAttributeValue(ip, u"localhost", 9);
    EXPECT_EQ(GetLiveSftpSession("Prod"), nullptr) << "the host was changed";
    CXMLParser::SetAttributeValue(ip, u"127.0.0.1", 9);
    EXPECT_EQ(GetLiveSftpSession("Prod"), &g_sftpSession);
    EXPECT_TRUE(g_sftpSession.IsConnected()) << "a mismatch does not disconnect";

    peer.Kill();
    // Unlike a mismatch, a session that no longer answers is disconnected by the lookup itself.
    EXPECT_EQ(GetLiveSftpSession("Prod"), nullptr);
    EXPECT_FALSE(g_sftpSession.IsConnected());
    EXPECT_EQ(IsSftpAlive(&g_sftpSession), 0);
}

TEST_F(RemoteConnection, SftpSessionIsProbedAndConnectedAgain)
{
    SftpPeer& peer = Sftp();
    answers = {peer.Password()};
    UseSites({SftpSite()});
    QString error;
    ASSERT_EQ(EnsureSiteConnected(error), 1);
    EXPECT_EQ(EnsureSiteConnected(error), 1);
    EXPECT_EQ(peer.AuthAttempts().size(), 1) << "a session that answers is reused";
    peer.Kill();
    EXPECT_EQ(IsSftpAlive(&g_sftpSession), 0);
    EXPECT_FALSE(g_sftpSession.IsConnected());
    // false keeps the host key, so the reconnection meets the key it already knows; the next test
    // passes true to change it.
    ASSERT_TRUE(peer.Restart(false)) << peer.ErrorText().toStdString();
    EXPECT_EQ(EnsureSiteConnected(error), 1);
    EXPECT_EQ(IsSftpAlive(&g_sftpSession), 1);
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(RemoteConnection, ChangedHostKeyFailsNamingTheKnownHostsFile)
{
    SftpPeer& peer = Sftp();
    CkSFtp session;
    // The recorder answers Yes to the host key question, so this first connection makes the key
    // known.
    ASSERT_EQ(ConnectSftp(&session, "127.0.0.1", peer.User(), peer.Password(), peer.Port()), 1);
    session.Disconnect();
    ASSERT_TRUE(peer.Restart(true)) << peer.ErrorText().toStdString();
    m_messages->Clear();
    EXPECT_EQ(ConnectSftp(&session, "127.0.0.1", peer.User(), peer.Password(), peer.Port()), 0);
    // The recorder would answer Yes to a question as well, so the count of one box is what shows
    // that the changed key was not offered for acceptance.
    ASSERT_EQ(m_messages->texts.size(), 1) << "no question about the changed key";
    EXPECT_TRUE(m_messages->texts[0].startsWith(kFailed));
    EXPECT_TRUE(m_messages->texts[0].contains("has changed"));
    EXPECT_TRUE(m_messages->texts[0].contains(SftpKnownHostsPath()));
}

// ---- Progress of SFTP transfers ----

class FakeWaiting : public CWaitingProgress {
public:
    void SetUnitBytes(int) override {}
    void SetTotal(int64_t n) override { total = n; }
    int64_t GetTotal() const override { return total; }
    void SetPhaseCount(int) override {}
    void SetCurrentPhase(int) override {}
    void SetTaskText(const QString&) override {}
    void SetProgress(int64_t n) override { done = n; }
    int64_t total = 0;
    // -1 means never called, since 0 could be real progress; the status fake's percent works the
    // same way.
    int64_t done = -1;
};

class FakeStatus : public CBatchProgress {
public:
    void SetStatusText(const QString&) override {}
    void SetProgressPercent(int p) override { percent = p; }
    void RefreshResultList() override {}
    void SetFinished() override {}
    int percent = -1;
};

TEST(SftpProgress, GoesToTheRegisteredTargetAndFollowsCancel)
{
    // A ready waiting dialog takes the progress alone, scaled to its total: 40 percent of 1000 is
    // 400, and the status dialog stays at -1. Otherwise the status dialog gets the plain percent.
    // With INT64_MAX as total, multiplying by 100 before dividing would overflow, yet 100 percent
    // must give the total exactly.
    struct Case {
        const char* what;
        bool bWaiting, bReady, bStatus, bCancel;
        int64_t total;
        int percent;
        int64_t waitingDone;
        int statusPercent;
    } cases[] = {
        {"ready waiting dialog", true, true, true, false, 1000, 40, 400, -1},
        {"a total near the limit", true, true, false, false, INT64_MAX, 100, INT64_MAX, -1},
        {"waiting dialog not ready", true, false, true, true, 1000, 40, -1, 40},
        {"status dialog only", false, false, true, true, 0, 40, -1, 40},
        {"nothing registered", false, true, false, false, 0, 40, -1, -1},
    };
    // One object serves all cases, so it has to look up the targets and the cancel flag at each
    // call.
    CCVSFTPProgress progress;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWaiting waiting;
        waiting.total = c.total;
        FakeStatus status;
        g_pWaitingProgress = c.bWaiting ? &waiting : nullptr;
        g_bWaitingProgressReady = c.bReady ? 1 : 0;
        g_pTransferStatus = c.bStatus ? &status : nullptr;
        SetCancelRequested(c.bCancel ? 1 : 0);
        bool abortDone = false;
        bool abortCheck = false;
        progress.PercentDone(c.percent, abortDone);
        progress.AbortCheck(abortCheck);
        EXPECT_EQ(waiting.done, c.waitingDone);
        EXPECT_EQ(status.percent, c.statusPercent);
        EXPECT_EQ(abortDone, c.bCancel);
        EXPECT_EQ(abortCheck, c.bCancel);
    }
    // The globals still point at fakes that died with the last loop pass, and this plain TEST has
    // no fixture to reset them.
    g_pWaitingProgress = nullptr;
    g_bWaitingProgressReady = 0;
    g_pTransferStatus = nullptr;
    SetCancelRequested(0);
}

}  // namespace
