// The remote file browser in the running program: its three commands,
// opening remote files as documents (plain and encrypted), the re-open
// question, the busy flag, the site manager and cancelled downloads,
// against the FTP and SFTP test servers.

#include "remote/ui/ftp_file_list.h"

#include "app/main_menu.h"
#include "app/recent_file_list.h"
#include "app/startup_hooks.h"
#include "app/ui/app_remote_files.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "crypt/aes_encrypt.h"
#include "document/open_document.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "platform/app_services.h"
#include "platform/ftp_connection.h"
#include "platform/native_path.h"
#include "remote/remote_listing.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"
#include "text/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <memory>
#include <ostream>

// Runs the browser inside a full program instance, once per protocol, against a local FTP or SFTP
// server, and checks the documents, flags and widgets that result. A test calls Start, which fills
// the server folder, writes the site list and starts the program; it then sends menu commands to
// the main frame and works the browser's own widgets. Downloads come back through a replaceable
// remote-files object that logs the requested paths and can cancel one. Much of the state is
// global, so teardown order matters. The QString printer sits in the global namespace because
// gtest finds it there by argument-dependent lookup.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The documents' downloads over the real servers (the application's own
// transfers come with the remote transfer code). A download of the path
// named in cancelAt is cancelled as its progress dialog's Cancel would.
class CDownloadingRemoteFiles : public CAppRemoteFiles {
public:
    // Gathers the whole file in memory and writes it locally before judging the outcome, so a read
    // that fails midway returns 0 but still leaves the bytes received so far on disk.
    int GetFtpFile(CFtpConnection* pConnection, const QString& strRemotePath, const QString& strLocalPath,
                   QString& strReply, FtpException&) override
    {
        if (Cancelled(strRemotePath, strReply))
            return 0;
        std::unique_ptr<CInternetFile> file(pConnection->OpenFile(strRemotePath));
        if (!file) {
            strReply = pConnection->GetErrorText();
            return 0;
        }
        QByteArray bytes;
        char buffer[4096];
        int64_t n = 0;
        // The loop ends on 0 as well as on a negative count, and n afterwards tells the two apart:
        // reads of 5 then 0 return 1, reads of 5 then -1 return 0.
        while ((n = file->Read(buffer, sizeof buffer)) > 0)
            bytes.append(buffer, qsizetype(n));
        file->Close();
        WriteFileBytes(strLocalPath, bytes);
        return n == 0;
    }
    // A non-null pConnection selects FTP; otherwise pSession is used unchecked, so one of the two
    // has to be given. GetFtpFile does its own Cancelled call, which is why the one here comes
    // after the FTP branch: each request is logged once.
    int OpenRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession, const QString& strRemotePath,
                                   const QString& strLocalPath, QString& strReply) override
    {
        FtpException exception;
        if (pConnection)
            return GetFtpFile(pConnection, strRemotePath, strLocalPath, strReply, exception);
        if (Cancelled(strRemotePath, strReply))
            return 0;
        if (pSession->DownloadFileByName(RemotePathBytes(strRemotePath), strLocalPath))
            return 1;
        strReply = pSession->LastErrorText();
        return 0;
    }

    // Full remote paths in the order they were asked for, including a cancelled one and those
    // whose download then failed.
    QStringList requested;
    // Compared with the full remote path, so it takes "/d/A.txt" and not "A.txt".
    QString cancelAt;

private:
    // Logs the path before deciding, so a cancelled request still shows up in the list. The cancel
    // request it raises outlives the call, and the test that uses it has to reset it.
    bool Cancelled(const QString& strRemotePath, QString& strReply)
    {
        requested << strRemotePath;
        if (strRemotePath != cancelAt)
            return false;
        SetCancelRequested(1);
        strReply = "cancelled";
        return true;
    }
};

class BrowserInProgram : public RemoteTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        RemoteTest::SetUp();
        UseSandboxSettings(m_tmp.path() + "/app");
        QDir().mkpath(m_tmp.path() + "/tmp");
        // The XDG specification wants the runtime directory open to its owner alone, hence mode
        // 0700 below.
        QDir().mkpath(m_tmp.path() + "/run");
        ::chmod(QFile::encodeName(m_tmp.path() + "/run").constData(), 0700);
        // Both variables are process-wide and have to be in place before Start builds the program;
        // the next test's SetUp overwrites them with its own folder.
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
    }
    // The program exits while the hooks from Start are still installed, so its shutdown runs the
    // replaced SFTP cleanup. Only then are the saved hooks put back, and the pointer to m_remote
    // is withdrawn before that member dies with the fixture.
    void TearDown() override
    {
        if (m_pApp)
            m_pApp->ExitInstance();
        m_pApp.reset();
        g_startupHooks = m_savedHooks;
        SetRemoteFiles(nullptr);
        RemoteTest::TearDown();
    }

    bool IsSftp() const { return QString(GetParam()) == "SFTP"; }

    // The server, the program with sites of it (passwords saved unless
    // bAsk) and a folder /d with sub/, A.txt and b.txt.
    void Start(int nSites = 1, bool bAsk = false)
    {
        QString password;
        SiteSpec site;
        if (IsSftp()) {
            password = Sftp().Password();
            m_root = m_sftp->Root();
            site = SftpSite();
        } else {
            password = Ftp().Password();
            m_root = m_ftp->Home();
            site = FtpSite();
        }
        m_password = password;
        QDir().mkpath(m_root + "/d/sub");
        WriteFileBytes(m_root + "/d/A.txt", "aaaaa");
        WriteFileBytes(m_root + "/d/b.txt", "bbb");

        g_pInternetSession = nullptr;  // the program opens its own
        // libssh's global state lives on for the next test; the program's
        // environment ends it.
        m_savedHooks = g_startupHooks;
        // Drops the session and the remembered passwords, so the next test neither reuses a
        // connection nor skips a password prompt.
        g_startupHooks.cleanUpSftp = [] {
            g_sftpSession.Disconnect();
            g_mapSitePasswords.clear();
        };
        SetRemoteFiles(&m_remote);
        m_pApp = std::make_unique<CVorlindelApp>(QStringList());
        QString xml = "<CV>";
        // Every site points at the same server and account and differs only in name: nSites = 2
        // gives "site 1" and "site 2". The second arg call fills %2 to %6 in a single pass, so a
        // percent sign in the password is not taken for a placeholder; escaping keeps quotes and
        // ampersands from breaking the attributes.
        for (int i = 0; i < nSites; ++i)
            xml += QString("<Node Name=\"site %1\" IP=\"127.0.0.1\" User=\"%2\" Password=\"%3\" Port=\"%4\" "
                           "Protocol=\"%5\" SavePassword=\"%6\" Dir=\"\"/>")
                       .arg(i + 1)
                       .arg(site.user.toHtmlEscaped(), bAsk ? QString() : password.toHtmlEscaped(), site.port,
                            site.protocol, bAsk ? "N" : "Y");
        // The list has to be on disk before InitInstance, since the tests expect the sites to be
        // there once start-up is done.
        WriteFileBytes(g_szDataDir + "/FTP_SERVER.XML", (xml + "</CV>").toUtf8());
        ASSERT_TRUE(m_pApp->InitInstance());
        m_pFrame = GetMainFrame();
        ASSERT_NE(m_pFrame, nullptr);
        ASSERT_NE(g_pFtpBrowser, nullptr);
        // The scripted prompt again: start-up installed the password dialog.
        SetSitePasswordPrompt([this](const QString& strSite, QString& strPassword) {
            prompts << strSite;
            // Answers are used up front to back. An exhausted list and an empty answer both count
            // as Cancel, so a test that queues nothing gets a cancelled prompt instead of a hang.
            if (answers.isEmpty())
                return IDCANCEL;
            strPassword = answers.takeFirst();
            return strPassword.isEmpty() ? IDCANCEL : IDOK;
        });
    }

    CFTPFileList& Browser() { return *g_pFtpBrowser; }

    // Callers use the rows straight after this returns, so the listing has to be finished within
    // the click.
    void Browse(const QString& dir)
    {
        Browser().GetDirCombo()->setEditText(dir);
        QTest::mouseClick(Browser().GetButton(IDC_FTP_BROWSE), Qt::LeftButton);
    }

    // Matches the text shown in the first column. A name without a row is skipped silently and
    // shows up only in the checks that follow.
    void Select(const QStringList& names)
    {
        QTreeWidget* list = Browser().GetListWindow();
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (names.contains(list->topLevelItem(i)->text(0)))
                list->topLevelItem(i)->setSelected(true);
    }

    // A disabled button ignores the click, so a directory must have been listed first.
    void ClickOK() { QTest::mouseClick(Browser().GetButton(IDOK), Qt::LeftButton); }

    // Name("/d/A.txt") gives FTP:\\site 1:/d/A.txt. The prefix is the same for SFTP, and the site
    // is fixed, so documents opened through another site are not found by it.
    static QString Name(const QString& path) { return "FTP:\\\\site 1:" + path; }

    CVorlindelDoc* Document(const QString& path) const { return m_pFrame->FindDocumentByPath(Name(path)); }

    // Reads at most the first 256 bytes, enough for the short test files; a negative read count
    // becomes an empty array.
    static QByteArray Text(CVorlindelDoc* pDoc)
    {
        char buffer[256];
        const int64_t n = pDoc->GetBuffer()->ReadData(0, buffer, sizeof buffer);
        return QByteArray(buffer, qsizetype(std::max<int64_t>(n, 0)));
    }

    CVorlindelDoc* ActiveDocument() const
    {
        CVorlindelView* pView = m_pFrame->GetActiveView();
        return pView ? pView->GetDocument() : nullptr;
    }

    CDownloadingRemoteFiles m_remote;
    CStartupHooks m_savedHooks;
    std::unique_ptr<CVorlindelApp> m_pApp;
    // Not owned: usable from Start until TearDown ends the program.
    CMainFrame* m_pFrame = nullptr;
    // Local folder that the server shows as its root, so m_root + "/d/A.txt" is the remote
    // /d/A.txt.
    QString m_root;
    QString m_password;
};

INSTANTIATE_TEST_SUITE_P(Protocols, BrowserInProgram, ::testing::Values("FTP", "SFTP"));

// One OK on a mixed selection opens the files and then enters the folder, leaving the browser up;
// a second OK on a file alone closes it.
TEST_P(BrowserInProgram, FilesOpenAsDocumentsThenTheDirectoryIsEntered)
{
    Start();
    EXPECT_FALSE(Browser().isVisible()) << "made hidden with the frame";
    ASSERT_EQ(m_pFrame->OnCommand(ID_OPEN_FROM_FTP), 1);
    ASSERT_TRUE(Browser().isVisible());
    EXPECT_EQ(Browser().IsEncryptedMode(), 0);
    EXPECT_FALSE(Browser().GetButton(IDOK)->isEnabled()) << "until the first listing";
    Browse("/d");
    Select({"sub", "A.txt", "b.txt"});
    ClickOK();
    ASSERT_NE(Document("/d/A.txt"), nullptr) << m_messages->texts.join("|").toStdString();
    ASSERT_NE(Document("/d/b.txt"), nullptr);
    EXPECT_EQ(Text(Document("/d/A.txt")), "aaaaa");
    EXPECT_EQ(Text(Document("/d/b.txt")), "bbb");
    EXPECT_EQ(ActiveDocument(), Document("/d/b.txt")) << "the last one is active";
    EXPECT_TRUE(Browser().isVisible());
    EXPECT_EQ(Browser().GetCurrentDir(), "/d/sub");

    // Open already: No to the re-open question activates the open one.
    CVorlindelDoc* pA = Document("/d/A.txt");
    // The first OK moved the browser into /d/sub, so the file's row has to be listed again.
    Browse("/d");
    Select({"A.txt"});
    // The question is modal and ClickOK does not return until it closes, so both the watchdog and
    // the answering handler must be set up before the click.
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the re-open question was left open");
    watchdog.start();
    int nAsked = 0;
    WhenShown(
        [&nAsked](QWidget* w) {
            ++nAsked;
            QTest::mouseClick(w->findChild<QPushButton*>("no"), Qt::LeftButton);
        },
        [](QWidget* w) { return w->findChild<QPushButton*>("no") != nullptr; });  // not the connection's wait
    ClickOK();
    watchdog.stop();
    EXPECT_EQ(nAsked, 1);
    EXPECT_EQ(Document("/d/A.txt"), pA) << "not opened again";
    EXPECT_EQ(ActiveDocument(), pA);
    EXPECT_FALSE(Browser().isVisible()) << "an OK that opened files ends";
    // TestAndSetBusy returns the previous value and takes the flag, so the check itself leaves it
    // held and has to be followed by a release.
    EXPECT_EQ(m_pFrame->TestAndSetBusy(), 0) << "OK released the busy flag";
    m_pFrame->SetBusy(0);
}

TEST_P(BrowserInProgram, EncryptedModeDecryptsAndForgetsThePassword)
{
    Start();
    WriteFileBytes(m_root + "/d/secret.txt", "the plain text");
    QString error;
    ASSERT_EQ(CAESEncrypt::EncryptFile(m_root + "/d/secret.txt", "secret.txt", "pass word", error, 0, 0), 1);
    // Guards the later check: had the file stayed plain on the server, reading "the plain text"
    // would prove nothing about decryption.
    ASSERT_NE(ReadFileBytes(m_root + "/d/secret.txt"), "the plain text");

    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the password dialog was left open");
    watchdog.start();
    WhenShown([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    m_pFrame->OnCommand(ID_OPEN_ENCRYPTED_FROM_FTP);
    EXPECT_FALSE(Browser().isVisible()) << "Cancel at the password does nothing";

    WhenShown([](QWidget* w) {
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            e->setText("pass word");
        static_cast<QDialog*>(w)->accept();
    });
    m_pFrame->OnCommand(ID_OPEN_ENCRYPTED_FROM_FTP);
    watchdog.stop();
    ASSERT_TRUE(Browser().isVisible());
    EXPECT_EQ(Browser().IsEncryptedMode(), 1);
    Browse("/d");
    Browser().GetNameBox()->setText("secret.txt");
    ClickOK();
    CVorlindelDoc* pDoc = Document("/d/secret.txt");
    ASSERT_NE(pDoc, nullptr) << m_messages->texts.join("|").toStdString();
    EXPECT_EQ(Text(pDoc), "the plain text");
    EXPECT_TRUE(pDoc->IsEncrypted());
    // Mode and password are globals; left set, they would carry over to the next file opened.
    EXPECT_EQ(g_bOpenEncrypted, 0);
    EXPECT_TRUE(g_strOpenPassword.isEmpty());

    m_pFrame->OnCommand(ID_OPEN_FROM_FTP);
    EXPECT_EQ(Browser().IsEncryptedMode(), 0) << "plain open mode again";
}

TEST_P(BrowserInProgram, OkWaitsABoundedTimeForTheBusyFlag)
{
    Start();
    m_pFrame->OnCommand(ID_OPEN_FROM_FTP);
    Browse("/d");
    Browser().GetNameBox()->setText("A.txt");
    // A result of 0 means the flag was free and now belongs to the test, so OK finds it taken.
    ASSERT_EQ(m_pFrame->TestAndSetBusy(), 0);  // held elsewhere
    ClickOK();
    // Three tries 200 ms apart take about 600 ms; the rest is margin.
    QTest::qWait(800);  // three tries 200 ms apart
    EXPECT_EQ(Document("/d/A.txt"), nullptr) << "gave up";
    // Had OK cleared a flag it did not own, this would return 0.
    EXPECT_EQ(m_pFrame->TestAndSetBusy(), 1) << "the flag is left to its holder";
    m_pFrame->SetBusy(0);

    // A failing OK releases the flag it took.
    m_messages->Clear();
    // A lone quote holds no file name, so OK fails after taking the flag.
    Browser().GetNameBox()->setText("\"");
    ClickOK();
    EXPECT_EQ(m_messages->texts.value(0), "File name is empty or invalid!");
    EXPECT_EQ(m_pFrame->TestAndSetBusy(), 0);
    m_pFrame->SetBusy(0);
}

TEST_P(BrowserInProgram, CancellingOneDownloadSkipsTheRemainingNames)
{
    Start();
    m_pFrame->OnCommand(ID_OPEN_FROM_FTP);
    Browse("/d");
    m_remote.cancelAt = "/d/A.txt";
    Browser().GetNameBox()->setText("\"A.txt\" \"b.txt\"");
    ClickOK();
    // b.txt was not even requested, so the loop over the names stopped and did not merely fail on
    // the second.
    EXPECT_EQ(m_remote.requested, QStringList({"/d/A.txt"}));
    EXPECT_EQ(Document("/d/b.txt"), nullptr);
    // The cancel request is global and would otherwise reach later downloads.
    SetCancelRequested(0);
}

TEST_P(BrowserInProgram, DoubleClickAsksForAMissingPassword)
{
    // The site is stored without a password, so the browse below uses up the one queued answer.
    Start(1, true);
    m_pFrame->OnCommand(ID_OPEN_FROM_FTP);
    answers = QStringList({m_password});
    Browse("/d");
    ASSERT_TRUE(Browser().GetButton(IDOK)->isEnabled()) << m_messages->texts.join("|").toStdString();
    // Browsing left the password remembered; without this the double click would open the file
    // without asking.
    ForgetSitePassword("site 1");
    Select({"A.txt"});
    prompts.clear();
    QTreeWidget* list = Browser().GetListWindow();
    QTreeWidgetItem* item = list->findItems("A.txt", Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    // No answer is left in the queue, so this prompt is cancelled.
    emit list->itemDoubleClicked(item, 0);
    EXPECT_EQ(prompts, QStringList({"site 1"}));
    EXPECT_EQ(Document("/d/A.txt"), nullptr) << "Cancel does nothing";
    EXPECT_TRUE(Browser().isVisible());

    answers = QStringList({m_password});
    // Reuses the same row, which relies on the cancelled attempt not having rebuilt the list.
    emit list->itemDoubleClicked(item, 0);
    EXPECT_NE(Document("/d/A.txt"), nullptr) << m_messages->texts.join("|").toStdString();
}

// A remote file whose name is not UTF-8, opened from its row, is kept in
// the recent files by its bytes: after the list went through the profile
// (as at a restart), its item opens that very file again, not the file
// named by the replacement mark nor the Latin-1 look-alike; what is shown
// carries replacement marks.
TEST_P(BrowserInProgram, ARemoteNameNotUtf8OpensAgainFromTheRecentFiles)
{
    Start();
    const QByteArray d = QFile::encodeName(m_root) + "/d/";
    ByteNamedTreeRemover cleanUp{m_root + "/d"};
    // The byte FF never occurs in valid UTF-8. The look-alike's C3 BF is the UTF-8 form of U+00FF,
    // the character FF stands for in Latin-1, so a conversion through Latin-1 would open the wrong
    // file.
    WriteNativeFile(d + "bad\xFF.txt", "raw");
    WriteNativeFile(d + "bad\xC3\xBF.txt", "look-alike");
    m_pFrame->OnCommand(ID_OPEN_FROM_FTP);
    Browse("/d");
    // Just one row shows this text at this point. The file truly named with U+FFFD is written
    // later, as Select would otherwise mark both.
    Select({QString::fromUtf8("bad\uFFFD.txt")});
    ClickOK();
    // The document is found by a form that keeps the original byte, while titles and menu show the
    // lossy one; the two strings must not be swapped.
    const QString name = Name(PathFromNative("/d/bad\xFF.txt"));
    const QString shown = Name(QString::fromUtf8("/d/bad\uFFFD.txt"));
    ASSERT_NE(m_pFrame->FindDocumentByPath(name), nullptr) << m_messages->texts.join("|").toStdString();
    EXPECT_EQ(Text(m_pFrame->FindDocumentByPath(name)), "raw");
    // With the document still open, the recent item could activate it without fetching the file by
    // its stored name.
    ASSERT_EQ(m_pFrame->CloseDocumentByPath(name, 0), 1);
    // What a name stored as text would come back as.
    WriteNativeFile(d + "bad\xEF\xBF\xBD.txt", "replacement");

    CVLRecentFileList* pRecent = m_pApp->GetRecentFileList();
    ASSERT_NE(pRecent, nullptr);
    // Writing and reading back forces the entry through its stored form, where the odd byte could
    // get lost.
    pRecent->WriteList();
    pRecent->ReadList();
    ASSERT_FALSE(pRecent->MenuItems().empty());
    EXPECT_EQ(pRecent->MenuItems()[0].strText, "&1 " + shown);
    m_pApp->OnOpenRecentFile(CVLRecentFileList::FIRST_COMMAND_ID);
    CVorlindelDoc* pDoc = m_pFrame->FindDocumentByPath(name);
    ASSERT_NE(pDoc, nullptr) << m_messages->texts.join("|").toStdString();
    EXPECT_EQ(Text(pDoc), "raw");
    EXPECT_EQ(m_pFrame->windowTitle(), "Corvantis - " + shown);
    QMdiSubWindow* pChild = m_pFrame->GetMdiArea()->activeSubWindow();
    ASSERT_NE(pChild, nullptr);
    EXPECT_EQ(pChild->windowTitle(), shown);
    EXPECT_EQ(ReadNativeFile(d + "bad\xEF\xBF\xBD.txt"), "replacement");
}

TEST_P(BrowserInProgram, TheSiteManagersOkReadsTheSitesAgain)
{
    Start(2);
    m_pFrame->OnCommand(ID_OPEN_FROM_FTP);
    QComboBox* sites = Browser().GetSiteCombo();
    sites->setCurrentIndex(1);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so it is emitted by
    // hand to make the browser switch sites.
    emit sites->activated(1);
    Browse("/d");
    ASSERT_TRUE(Browser().GetButton(IDOK)->isEnabled());

    // Deletes the named sites in the manager and saves.
    auto deleteSites = [this](const QStringList& names) {
        QTimer watchdog;
        CloseModalWindowsOnTimeout(watchdog, "the site manager was left open");
        watchdog.start();
        // The handler runs inside the manager's modal loop, so it is registered before the command
        // that opens the dialog. Rows are selected before the two clicks, which act on that
        // selection.
        WhenShown([names](QWidget* w) {
            auto* list = w->findChild<QTreeWidget*>("1459");
            list->clearSelection();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                list->topLevelItem(i)->setSelected(names.contains(list->topLevelItem(i)->text(0)));
            QTest::mouseClick(w->findChild<QPushButton*>("1458"), Qt::LeftButton);
            QTest::mouseClick(w->findChild<QPushButton*>("1"), Qt::LeftButton);
        });
        m_pFrame->OnCommand(ID_FTP_ACCOUNT);
        watchdog.stop();
    };

    deleteSites({"site 2"});
    EXPECT_EQ(sites->count(), 1);
    EXPECT_EQ(sites->currentText(), "site 1") << "the open site went: the first opens";
    ASSERT_NE(g_pCurrentSite, nullptr);
    // Comparing with a fresh lookup shows that the current site points into the list as it was
    // read again, not at an entry from before.
    EXPECT_EQ(g_pCurrentSite, FindSite("site 1"));
    // Nothing has been listed for the newly opened site, so OK is off until the next browse.
    EXPECT_FALSE(Browser().GetButton(IDOK)->isEnabled());

    // Removing the last site leaves nothing to fall back on: the current site becomes null and the
    // directory box is emptied too.
    deleteSites({"site 1"});
    EXPECT_EQ(sites->count(), 0);
    EXPECT_EQ(g_pCurrentSite, nullptr);
    EXPECT_EQ(Browser().GetDirCombo()->count(), 0);
    EXPECT_EQ(Browser().GetDirCombo()->currentText(), "");
    EXPECT_FALSE(Browser().GetButton(IDOK)->isEnabled());
}

} // namespace
