// The remote file browser on its own: the name box, paths, the directory
// history, sorting, navigation, save mode, layout and the context menu,
// against the FTP and SFTP test servers.

#include "remote/ui/ftp_file_list.h"

#include "core/app_settings.h"
#include "core/list_sort.h"
#include "core/stop_gate.h"
#include "platform/temp_file_list.h"
#include "core/ui/dlg_file_select.h"
#include "core/ui/dlg_ftp_transfer_status.h"
#include "core/ui/dlg_waiting_progress.h"
#include "core/xml_parser.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "remote/site_file.h"
#include "remote/remote_job.h"
#include "remote/remote_transfer.h"
#include "remote/ui/dlg_input_prompt.h"
#include "remote/ui/remote_job_prompts.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/thread_start_failure.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <memory>
#include <ostream>

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// ---- Rules ----

TEST(FtpFileListRules, TheNameBoxYieldsItsNames)
{
    struct Case {
        QString box;
        bool valid;
        QStringList names;
    };
    const Case cases[] = {
        {"\"a\" \"b\" ", true, {"a", "b"}},  // as written for two selected rows
        {"my file.txt", true, {"my file.txt"}},
        {"  blank first", true, {"  blank first"}},
        {"\"  x\"", true, {"x"}},
        {"\"x  \"", true, {"x  "}},
        {"\"a\"\"b\"", true, {"a", "b"}},
        {"\"..\" ", true, {".."}},
        {"", false, {}},
        {"\"", false, {}},
        {"\" \"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        QString names;
        ASSERT_EQ(CFTPFileList::PrepareNames(c.box, names), c.valid);
        if (!c.valid)
            continue;
        QStringList got;
        int pos = 0;
        QString name;
        while (CFTPFileList::NextFileName(names, pos, name))
            got << name;
        EXPECT_EQ(got, c.names);
    }
}

TEST(FtpFileListRules, PathsAndDocumentNames)
{
    struct Case {
        QString dir, name, path;
    };
    const Case cases[] = {
        {"/", "n", "/n"}, {"/d", "n", "/d/n"}, {"/d/", "n", "/d/n"}, {"", "n", "/n"}, {"/d", "/abs", "/abs"},
        {"/d", "a:b c", "/d/a:b c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFTPFileList::BuildRemotePath(c.dir, c.name), c.path) << c.dir.toStdString();
    EXPECT_EQ(CFTPFileList::RemoteDocumentName("site", "/d/n"), "FTP:\\\\site:/d/n");
}

TEST(FtpFileListRules, TheDirectoryHistory)
{
    const QString crlf = "\r\n";
    struct Case {
        const char* what;
        QString old, dir, history;
    };
    const QString big = QString(24990, u'x') + "\r\n" + QString(30, u'y') + "\r\n";
    const Case cases[] = {
        {"first", "", "/a", "\r\n/a\r\n"},
        {"goes first", "\r\n/a\r\n/b\r\n", "/c", "\r\n/c\r\n/a\r\n/b\r\n"},
        {"held once, at the top", "\r\n/a\r\n/b\r\n/c\r\n", "/b", "\r\n/b\r\n/a\r\n/c\r\n"},
        {"the last one again", "\r\n/a\r\n/b\r\n", "/b", "\r\n/b\r\n/a\r\n"},
        {"CR LF CR LF collapses", "\r\n\r\n/a\r\n\r\n\r\n/b\r\n", "/c", "\r\n/c\r\n/a\r\n/b\r\n"},
        {"cut at its last LF at or before 25,000", big, "/n", "\r\n/n\r\n" + QString(24990, u'x') + "\r\n"},
        {"no LF there: emptied", QString(25001, u'z'), "/n", "\r\n/n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFTPFileList::AddToHistory(c.old, c.dir), c.history) << c.what;
    // Each folder as it was listed: "/a " is not "/a".
    EXPECT_EQ(CFTPFileList::HistoryLines("\r\n/a \r\n\t/b c\t\r\n\r\n  \r\n/d\r\n/a\r\n"),
              QStringList({"/a ", "\t/b c\t", "/d", "/a"}));
}

// ---- The window against the servers ----

class FtpFileListTest : public RemoteTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override
    {
        m_browser.reset();
        RemoteTest::TearDown();
    }

    bool Sftp() const { return QString(GetParam()) == "SFTP"; }

    // What a server of StartServer is started with besides.
    SftpPeerOptions m_sftpOptions;
    FtpPeerOptions m_ftpOptions;

    // The server of the parameter with saved passwords; its folder on disk.
    // A refusing server refuses every change in "/d/ro" and fails every
    // upload at its end, its data taken.
    QString StartServer(int nSites = 1, bool bRefusing = false)
    {
        QList<SiteSpec> sites;
        QString root;
        if (Sftp()) {
            SftpPeerOptions options = m_sftpOptions;
            if (bRefusing) {
                options.refuseDirs = {"/d/ro"};
                options.failWriteClose = true;
            }
            SftpPeer& peer = RemoteTest::Sftp(options);
            root = peer.Root();
            for (int i = 0; i < nSites; ++i)
                sites << SftpSite(QString("site %1").arg(i + 1));
            for (SiteSpec& s : sites)
                s.password = peer.Password();
        } else {
            FtpPeerOptions options = m_ftpOptions;
            if (bRefusing) {
                options.readOnlyFolders = {"d/ro"};
                options.failStorAfterData = true;
                QDir().mkpath(m_tmp.path() + "/ftp/home/d/ro");  // the server wants it at its start
            }
            FtpPeer& peer = Ftp(options);
            root = peer.Home();
            for (int i = 0; i < nSites; ++i)
                sites << FtpSite(QString("site %1").arg(i + 1));
            for (SiteSpec& s : sites)
                s.password = peer.Password();
        }
        for (SiteSpec& s : sites)
            s.savePassword = "Y";
        UseSites(sites);
        QDir().mkpath(root + "/d/sub");
        QDir().mkpath(root + "/d/B");
        WriteFileBytes(root + "/d/b.txt", QByteArray(30, 'b'));
        WriteFileBytes(root + "/d/A.txt", QByteArray(5, 'a'));
        WriteFileBytes(root + "/d/empty", QByteArray());
        if (bRefusing)
            QDir().mkpath(root + "/d/ro");
        return root;
    }

    CFTPFileList& Browser()
    {
        if (!m_browser) {
            m_browser = std::make_unique<CFTPFileList>();
            m_browser->show();
        }
        return *m_browser;
    }

    void Browse(const QString& dir)
    {
        Browser().GetDirCombo()->setEditText(dir);
        QTest::mouseClick(Browser().GetButton(IDC_FTP_BROWSE), Qt::LeftButton);
    }

    QStringList Rows() const
    {
        QStringList rows;
        QTreeWidget* list = m_browser->GetListWindow();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0);
        return rows;
    }

    void Select(const QStringList& names)
    {
        QTreeWidget* list = m_browser->GetListWindow();
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (names.contains(list->topLevelItem(i)->text(0)))
                list->topLevelItem(i)->setSelected(true);
    }

    QString History(int nSite = 0) const
    {
        const struXMLElement* site = m_pSites->m_pFirstChild;
        for (int i = 0; i < nSite; ++i)
            site = site->m_pNextSibling;
        return CXMLParser::GetAttribute(site, u"Dir");
    }

    bool CommandsEnabled() const { return m_browser->GetButton(IDOK)->isEnabled(); }

    // SIGSTOP / SIGCONT: a server that stops answering.
    void PauseServer(bool bPause)
    {
        if (Sftp())
            bPause ? m_sftp->Pause() : m_sftp->Resume();
        else
            bPause ? m_ftp->Pause() : m_ftp->Resume();
    }

    std::unique_ptr<CFTPFileList> m_browser;
};

INSTANTIATE_TEST_SUITE_P(Protocols, FtpFileListTest, ::testing::Values("FTP", "SFTP"));

TEST_P(FtpFileListTest, SelectedRowsFillTheNameBoxAndDotDotListsTheParent)
{
    StartServer();
    Browse("/d/sub");
    EXPECT_EQ(Browser().GetCurrentDir(), "/d/sub");
    EXPECT_TRUE(CommandsEnabled());
    m_messages->Clear();  // the SFTP host key's question
    Browse("/d");
    EXPECT_EQ(Rows(), QStringList({"..", "B", "sub", "A.txt", "b.txt", "empty"}));
    Select({"A.txt", "b.txt"});
    EXPECT_EQ(Browser().GetNameBox()->text(), "\"A.txt\" \"b.txt\" ");
    Select({});
    EXPECT_EQ(Browser().GetNameBox()->text(), "");

    Browse("/d/sub");
    Select({".."});
    QTest::mouseClick(Browser().GetButton(IDOK), Qt::LeftButton);
    EXPECT_EQ(Browser().GetCurrentDir(), "/d") << "as the server reports it";
    EXPECT_EQ(Browser().GetDirCombo()->currentText(), "/d");
    EXPECT_TRUE(Browser().isVisible()) << "a directory entered keeps the browser";
    EXPECT_EQ(History(), "\r\n/d\r\n/d/sub\r\n");
    EXPECT_EQ(Rows().size(), 6);
    QStringList combo;
    for (int i = 0; i < Browser().GetDirCombo()->count(); ++i)
        combo << Browser().GetDirCombo()->itemText(i);
    EXPECT_EQ(combo, QStringList({"/d", "/d/sub"}));
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
}

TEST_P(FtpFileListTest, SortingByNameBothWaysAndBySize)
{
    StartServer();
    Browse("/d");
    struct Click {
        int column;
        QStringList rows;
    };
    // Rows that compare equal keep their order.
    const Click clicks[] = {
        {0, {"..", "empty", "b.txt", "A.txt", "sub", "B"}},  // the same header again: descending
        {0, {"..", "B", "sub", "A.txt", "b.txt", "empty"}},
        {2, {"..", "B", "sub", "empty", "A.txt", "b.txt"}},  // another column: ascending; a directory's size is 0
        {2, {"..", "b.txt", "A.txt", "B", "sub", "empty"}},
    };
    for (const Click& c : clicks) {
        QTest::mouseClick(Browser().GetListWindow()->header()->viewport(), Qt::LeftButton, {},
                          QPoint(Browser().GetListWindow()->header()->sectionViewportPosition(c.column) + 5, 5));
        EXPECT_EQ(Rows(), c.rows) << c.column;
    }
}

TEST_P(FtpFileListTest, ASiteChangeDisablesTheCommandsUntilTheNextListing)
{
    StartServer(2);
    Browse("/d");
    ASSERT_TRUE(CommandsEnabled());
    EXPECT_TRUE(Browser().GetButton(IDC_FTP_BROWSE)->isEnabled());
    QComboBox* sites = Browser().GetSiteCombo();
    sites->setCurrentIndex(1);
    emit sites->activated(1);
    EXPECT_FALSE(CommandsEnabled());
    EXPECT_TRUE(Browser().GetButton(IDC_FTP_BROWSE)->isEnabled());
    EXPECT_TRUE(Browser().GetButton(IDC_FTP_ACCOUNTS)->isEnabled());
    EXPECT_EQ(g_pCurrentSite, m_pSites->m_pFirstChild->m_pNextSibling);
    EXPECT_EQ(g_pFtpConnection, nullptr);
    EXPECT_FALSE(g_sftpSession.IsConnected());
    EXPECT_TRUE(Rows().isEmpty());
    Browse("/d/sub");
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_EQ(History(1), "\r\n/d/sub\r\n");
    EXPECT_EQ(History(0), "\r\n/d\r\n");

    // Choosing a directory of the history lists it.
    sites->setCurrentIndex(0);
    emit sites->activated(0);
    QComboBox* dirs = Browser().GetDirCombo();
    ASSERT_EQ(dirs->count(), 1);
    emit dirs->activated(0);
    EXPECT_EQ(Browser().GetCurrentDir(), "/d");
    EXPECT_TRUE(CommandsEnabled());
}

// A listing whose thread cannot be started never runs: the memory-failure
// message, the rows shown stay, and the next try lists.
TEST_P(FtpFileListTest, AListingWhoseThreadCannotStartShowsTheMessageAndKeepsTheRows)
{
    StartServer();
    Browse("/d");
    const QStringList rows = Rows();
    ASSERT_FALSE(rows.isEmpty());
    m_messages->Clear();
    {
        NoThreadStarts none;
        Browse("/d/sub");
    }
    EXPECT_EQ(m_messages->texts, QStringList{"Fail to allocate memory!"});
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Browse("/d/sub");
    EXPECT_EQ(Browser().GetCurrentDir(), "/d/sub");
    EXPECT_NE(Rows(), rows);
}

TEST_P(FtpFileListTest, NamesAboveTheLimitAreRefusedNotCut)
{
    StartServer();
    Browse("/d");
    const int prefix = int(QString("FTP:\\\\site 1:/d/").size());
    struct Case {
        int length;
        bool refused;
    };
    for (const Case c : {Case{1050, true}, Case{1049, false}}) {
        m_messages->Clear();
        Browser().show();
        Browser().GetNameBox()->setText(QString(c.length - prefix, u'n'));
        Browser().OnOK();
        EXPECT_EQ(!m_messages->texts.isEmpty(), c.refused) << c.length;
        if (c.refused) {
            EXPECT_EQ(m_messages->texts.value(0), "File name is empty or invalid!");
            EXPECT_TRUE(Browser().isVisible());
        } else {
            EXPECT_FALSE(Browser().isVisible()) << "an open-mode OK ends";
        }
    }
}

// The bytes the heap holds for the program (what a listing keeps), without
// the sanitizer's own overhead and quarantine.
int64_t HeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

// Watches the UI thread while an action runs: the longest gap between the
// ticks of a 20 ms timer, and the most the heap held. With
// cancelAfterMs, the waiting dialog is cancelled (the stop question is
// answered Yes) once it has been up that long.
struct UiWatch {
    qint64 cancelledAtMs = -1;
    qint64 endedAtMs = -1;
    int64_t peakBytes = 0;
    // Timer events the window handled while its waiting dialog was up.
    int ticksWhileWaiting = 0;

    // Runs the action; with cancelAfterTicks, presses Cancel in the waiting
    // dialog once the window has handled that many timer events behind it:
    // a window frozen by the wait never gets there.
    void Run(const std::function<void()>& action, int cancelAfterTicks = -1)
    {
        QElapsedTimer clock;
        clock.start();
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            peakBytes = std::max(peakBytes, HeapBytes());
            auto* dlg = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || cancelledAtMs >= 0)
                return;
            if (++ticksWhileWaiting < cancelAfterTicks || cancelAfterTicks < 0)
                return;
            cancelledAtMs = clock.elapsed();
            dlg->reject();
        });
        ticker.start();
        action();
        endedAtMs = clock.elapsed();
        peakBytes = std::max(peakBytes, HeapBytes());
    }
};

// A server that stops answering: the window goes on with its events, and
// Cancel ends the wait at once and leaves a connection made anew next time.
TEST_P(FtpFileListTest, AStoppedServerNeverFreezesTheWindowAndCancelEndsTheWait)
{
    StartServer();
    Browse("/d");
    ASSERT_TRUE(Rows().contains("A.txt"));
    struct Case {
        const char* what;
        bool bFirstConnection;  // no connection yet: the login waits
        std::function<void()> action;
    };
    const Case cases[] = {
        {"Browse", false, [this] { Browse("/d"); }},
        {"Browse connecting", true, [this] { Browse("/d"); }},
        {"double click", false, [this] {
             Select({"A.txt"});
             Browser().OnDoubleClick();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bFirstConnection) {
            CloseFtpConnection();
            g_sftpSession.Disconnect();
        }
        PauseServer(true);
        m_messages->Clear();
        UiWatch watch;
        watch.Run(c.action, 25);
        PauseServer(false);
        ASSERT_GE(watch.cancelledAtMs, 0) << "no waiting dialog came up, or the window stopped with the wait";
        // Far below the 60 s the wait would otherwise last.
        EXPECT_LT(watch.endedAtMs - watch.cancelledAtMs, 20000);
        // The stop question only: a cancel is no failure to report.
        EXPECT_EQ(m_messages->texts, QStringList({"Do you want to stop the operation on the server?"}));
        m_messages->Clear();
        Browse("/d");
        EXPECT_TRUE(Rows().contains("A.txt"));
        EXPECT_TRUE(CommandsEnabled());
        EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
    }
}

// Another site closes the connection: politely (QUIT) when the server
// answers, and without waiting long for one that does not.
TEST_P(FtpFileListTest, ClosingNeverWaitsLongForAStoppedServer)
{
    StartServer();
    Browse("/d");
    Browser().OnSiteSelChange();
    if (!Sftp()) {
        EXPECT_TRUE(m_ftp->Commands().contains("QUIT"));
    }
    Browse("/d");
    PauseServer(true);
    QElapsedTimer clock;
    clock.start();
    Browser().OnSiteSelChange();
    EXPECT_LT(clock.elapsed(), 5000);
    PauseServer(false);
    Browse("/d");
    EXPECT_TRUE(Rows().contains("A.txt"));
}

TEST_P(FtpFileListTest, SaveModeChoosesTheFirstFileOrEntersADirectory)
{
    StartServer(2);
    {
        CFTPFileList save;
        save.SetSaveMode("f");
        save.show();
        EXPECT_EQ(save.windowTitle(), "Save As FTP File");
        EXPECT_EQ(save.GetButton(IDOK)->text(), "&Save");
        EXPECT_EQ(save.GetNameBox()->text(), "f");
        save.GetSiteCombo()->setCurrentIndex(1);
        emit save.GetSiteCombo()->activated(1);
        save.GetDirCombo()->setEditText("/d");
        save.OnBrowse();
        EXPECT_EQ(save.GetNameBox()->text(), "f") << "a listing puts the save name back";

        save.GetNameBox()->setText("\"sub\" \"f\" \"g\"");
        save.OnOK();
        EXPECT_EQ(save.result(), int(IDOK));
        EXPECT_FALSE(save.isVisible());
        QString site, path;
        EXPECT_EQ(save.GetSaveTarget(site, path), 1);
        EXPECT_EQ(site, "site 2");
        EXPECT_EQ(path, "/d/f") << "only the first file counts; the directory is not entered";
    }
    {
        CFTPFileList save;
        save.SetSaveMode("f");
        save.show();
        EXPECT_EQ(save.GetSiteCombo()->currentText(), "site 2") << "the last save site";
        EXPECT_EQ(save.GetDirCombo()->currentText(), "/d");
        save.GetNameBox()->setText("sub");
        save.OnBrowse();
        save.GetNameBox()->setText("sub");
        save.OnOK();
        EXPECT_TRUE(save.isVisible());
        EXPECT_EQ(save.GetCurrentDir(), "/d/sub");
        EXPECT_EQ(g_strLastSaveDir, "/d/sub");
        EXPECT_EQ(g_strLastSaveSite, "site 2");
        save.OnCancel();
        EXPECT_FALSE(save.isVisible());
        EXPECT_EQ(save.result(), int(IDCANCEL));
    }
    g_strLastSaveSite.clear();
    g_strLastSaveDir.clear();
}

// Like the upload job, the save browser asks before it picks a listed file;
// No keeps it open.
TEST_P(FtpFileListTest, SaveModeAsksBeforeReplacingAListedFile)
{
    StartServer();
    CFTPFileList save;
    save.SetSaveMode("b.txt");
    save.show();
    save.GetDirCombo()->setEditText("/d");
    save.OnBrowse();
    for (int answer : {IDNO, IDYES}) {
        m_messages.reset();
        m_messages = std::make_unique<MessageRecorder>(answer);
        save.GetNameBox()->setText("b.txt");
        save.OnOK();
        EXPECT_EQ(m_messages->texts, QStringList{"FTP file \"/d/b.txt\" already exists. Do you want to overwrite it?"});
        EXPECT_EQ(save.isVisible(), answer == IDNO);
    }
    EXPECT_EQ(save.result(), int(IDOK));
    QString site, path;
    save.GetSaveTarget(site, path);
    EXPECT_EQ(path, "/d/b.txt");
}

// The question goes by what the server holds at the OK, not by the
// listing: a file another user made since the listing is asked about, and
// the browser tells the save that the user agreed to replace it.
TEST_P(FtpFileListTest, SaveModeAsksAboutAFileMadeSinceTheListing)
{
    const QString root = StartServer();
    CFTPFileList save;
    save.SetSaveMode("late.txt");
    save.show();
    save.GetDirCombo()->setEditText("/d");
    save.OnBrowse();
    // A folder made since the listing is no file to save over: named so,
    // never asked about as an FTP file.
    ASSERT_TRUE(QDir().mkpath(root + "/d/newdir"));
    m_messages->Clear();
    save.GetNameBox()->setText("newdir");
    save.OnOK();
    EXPECT_EQ(m_messages->texts,
              QStringList{"\"/d/newdir\" on the server is a folder, not a file; it was left as it is."});
    EXPECT_TRUE(save.isVisible());

    WriteFileBytes(root + "/d/late.txt", "another user's");
    for (int answer : {IDNO, IDYES}) {
        m_messages.reset();
        m_messages = std::make_unique<MessageRecorder>(answer);
        save.GetNameBox()->setText("late.txt");
        save.OnOK();
        EXPECT_EQ(m_messages->texts,
                  QStringList{"FTP file \"/d/late.txt\" already exists. Do you want to overwrite it?"});
        EXPECT_EQ(save.isVisible(), answer == IDNO);
    }
    EXPECT_TRUE(save.IsReplaceAgreed());
    EXPECT_EQ(ReadFileBytes(root + "/d/late.txt"), "another user's") << "the browser only chooses";

    CFTPFileList fresh;
    fresh.SetSaveMode("free.txt");
    fresh.show();
    fresh.GetDirCombo()->setEditText("/d");
    fresh.OnBrowse();
    m_messages->Clear();
    fresh.GetNameBox()->setText("free.txt");
    fresh.OnOK();
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
    EXPECT_FALSE(fresh.IsReplaceAgreed());
    EXPECT_FALSE(fresh.isVisible());
}

// A save into the shown site and folder lists it again; one elsewhere, or
// to another site, leaves the rows alone.
TEST_P(FtpFileListTest, ASaveIntoTheShownFolderListsItAgain)
{
    const QString root = StartServer(2);
    Browse("/d");
    const int nRows = int(Rows().size());
    WriteFileBytes(root + "/d/saved.txt", "s");
    Browser().RefreshAfterSave("site 2", "/d/saved.txt");
    Browser().RefreshAfterSave("site 1", "/saved.txt");
    EXPECT_EQ(Rows().size(), nRows);
    Browser().RefreshAfterSave("site 1", "/d/saved.txt");
    EXPECT_TRUE(Rows().contains("saved.txt"));
}

TEST_P(FtpFileListTest, TheContextMenuRunsTheButtonsHandlers)
{
    StartServer();
    QMenu* menu = Browser().CreateContextMenu();
    QStringList captions;
    QList<int> ids;
    for (QAction* a : menu->actions()) {
        captions << a->text();
        ids << a->data().toInt();
    }
    EXPECT_EQ(captions, QStringList({"B&rowse", "Create Direc&tory", "Create &File", "Re&name", "&Delete Files",
                                     "Down&load Files", "&Upload Files", "&Open", "&Close"}));
    EXPECT_EQ(ids, QList<int>({1024, 1057, 1025, 1060, 1036, 1061, 1037, 1, 2}));

    Browser().GetDirCombo()->setEditText("/d");
    menu->actions().at(0)->trigger();
    EXPECT_EQ(Rows().size(), 6);
    Browser().GetNameBox()->setText("");
    m_messages->Clear();
    menu->actions().at(7)->trigger();
    EXPECT_EQ(m_messages->texts.value(0), "File name is empty or invalid!");
    EXPECT_EQ(m_messages->captions.value(0), "Error");
    menu->actions().at(8)->trigger();
    EXPECT_FALSE(Browser().isVisible());

    Browser().SetSaveMode("f");
    EXPECT_EQ(Browser().CreateContextMenu()->actions().at(7)->text(), "&Save");
}

// ---- The batch jobs ----

// Plays the user of a remote job: answers its questions (the prompt's
// button to press for each), picks the upload selection, and closes the
// status dialog once the job has ended, keeping its rows.
class JobDriver {
public:
    JobDriver()
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start();
        // A long job's status window is open while the job runs.
        CloseModalWindowsOnTimeout(m_watchdog, "a job's window was left open", [](QWidget* w) {
            return qobject_cast<CDlgFTPTransferStatus*>(w) && !g_remoteJob.m_bFinished.load();
        });
        m_watchdog.start();
    }

    std::function<QString(const QString& question)> answer = [](const QString&) { return QString("yes"); };
    // Called on the question before it is answered.
    std::function<void(CDlgFTPTransferStatus* pStatus)> beforeAnswer;
    // The names to select in the upload selection dialog.
    QStringList uploadNames;
    bool closeWhenFinished = true;

    QStringList questions;
    QStringList rows;       // "Result|remote|comment" when the dialog was closed
    QStringList shown;      // the same as the dialog's list showed them
    bool closeEnabled = false;
    bool stopEnabled = true;

private:
    void Poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* pStatus = qobject_cast<CDlgFTPTransferStatus*>(w)) {
            auto* pClose = pStatus->findChild<QPushButton*>("2");
            if (!closeWhenFinished || !g_remoteJob.m_bFinished.load() || !pClose->isEnabled())
                return;
            closeEnabled = true;
            stopEnabled = pStatus->findChild<QPushButton*>("1027")->isEnabled();
            rows.clear();
            for (int i = 0; i < g_remoteJob.m_lstResults.GetCount(); ++i) {
                const PARAM_FTP_RESULT* r = g_remoteJob.m_lstResults.GetAt(i);
                rows << r->m_strResult + "|" + r->m_strRemoteFile + "|" + r->m_strComments;
            }
            shown.clear();
            auto* pList = pStatus->findChild<QTreeWidget*>("1092");
            for (int i = 0; pList && i < pList->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* pItem = pList->topLevelItem(i);
                shown << pItem->text(0) + "|" + pItem->text(2) + "|" + pItem->text(3);
            }
            pClose->click();
            return;
        }
        if (auto* pSelect = dynamic_cast<CDlgSelectUpload*>(w)) {
            QTreeWidget* list = pSelect->GetListWindow();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                list->topLevelItem(i)->setSelected(uploadNames.contains(list->topLevelItem(i)->text(0)));
            pSelect->OnOK();
            return;
        }
        if (auto* pMessage = w->findChild<QLabel*>("message"); pMessage && w->findChild<QPushButton*>("yesToAll")) {
            questions << pMessage->text();
            if (beforeAnswer) {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* pStatus = qobject_cast<CDlgFTPTransferStatus*>(top); pStatus && pStatus->isVisible())
                        beforeAnswer(pStatus);
            }
            w->findChild<QPushButton*>(answer(pMessage->text()))->click();
        }
    }

    QTimer m_poll;
    QTimer m_watchdog;
};

class FtpFileListJobTest : public FtpFileListTest {
protected:
    void SetUp() override
    {
        FtpFileListTest::SetUp();
        InstallRemoteJobPrompts();
        CDlgSelectUpload::SetFolderPicker([this](const QString& caption, const QString& text, QString& path) {
            picked << caption + "|" + text;
            path = m_tmp.path() + "/local";
            return QDir().mkpath(path) ? 1 : -1;
        });
    }
    void TearDown() override
    {
        CDlgSelectUpload::SetFolderPicker({});
        SetRemoteJobPrompts({});
        g_deletePrompt.ResetAnswer();
        FtpFileListTest::TearDown();
    }

    // The browser in /d of the server; its folder on disk.
    QString BrowseD()
    {
        const QString root = StartServer();
        Browse("/d");
        m_messages->Clear();
        return root + "/d";
    }
    void Run(int nButton, const QString& box)
    {
        Browser().GetNameBox()->setText(box);
        QTest::mouseClick(Browser().GetButton(nButton), Qt::LeftButton);
        EXPECT_EQ(g_pTransferStatus.load(), nullptr);
        EXPECT_EQ(g_remoteJob.m_pStatusDialog, nullptr);
        EXPECT_EQ(g_remoteJob.m_lstResults.GetCount(), 0) << "the rows go with the job";
    }
    static QString Question(const QString& path) { return "Are you sure to delete file \"" + path + "\"?"; }

    QStringList picked;
};

INSTANTIATE_TEST_SUITE_P(Protocols, FtpFileListJobTest, ::testing::Values("FTP", "SFTP"));

TEST_P(FtpFileListJobTest, DeleteAndUploadListTheDirectoryAgainDownloadDoesNot)
{
    const QString dir = BrowseD();
    JobDriver driver;
    WriteFileBytes(dir + "/new1", "n");
    Run(IDC_FTP_DELETE_FILES, "\"A.txt\" ");
    EXPECT_EQ(driver.questions, QStringList({Question("/d/A.txt")}));
    EXPECT_EQ(driver.rows, QStringList({"Success|/d/A.txt|Deleted!"}));
    EXPECT_FALSE(QFile::exists(dir + "/A.txt"));
    EXPECT_FALSE(Rows().contains("A.txt"));
    EXPECT_TRUE(Rows().contains("new1"));

    WriteFileBytes(dir + "/new2", "n");
    Run(IDC_FTP_DOWNLOAD_FILES, "\"b.txt\" ");
    EXPECT_EQ(picked, QStringList({"Select Directory|Please select a directory:"}));
    EXPECT_EQ(driver.rows.size(), 1) << "one row for the one item";
    EXPECT_FALSE(Rows().contains("new2"));

    const QString local = m_tmp.path() + "/upload";
    ASSERT_TRUE(QDir().mkpath(local));
    WriteFileBytes(local + "/u.txt", "u");
    g_strSelectDir = local;
    driver.uploadNames = {"u.txt"};
    Run(IDC_FTP_UPLOAD_FILES, "");
    EXPECT_EQ(driver.rows.size(), 1);
    EXPECT_TRUE(Rows().contains("new2"));
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
}

TEST_P(FtpFileListJobTest, AYesToAllLastsOneJob)
{
    const QString dir = BrowseD();
    JobDriver driver;
    driver.answer = [](const QString&) { return QString("yesToAll"); };
    Run(IDC_FTP_DELETE_FILES, "\"A.txt\" \"b.txt\" ");
    EXPECT_EQ(driver.questions, QStringList({Question("/d/A.txt")}));
    EXPECT_FALSE(QFile::exists(dir + "/b.txt"));

    driver.answer = [](const QString&) { return QString("no"); };
    Run(IDC_FTP_DELETE_FILES, "\"empty\" ");
    EXPECT_EQ(driver.questions.last(), Question("/d/empty"));
    EXPECT_EQ(driver.rows, QStringList({"Skipped|/d/empty|FTP file not deleted."}));
    EXPECT_TRUE(QFile::exists(dir + "/empty"));
}

TEST_P(FtpFileListJobTest, StopDuringADeleteEndsAfterTheCurrentFile)
{
    const QString dir = BrowseD();
    for (const char* f : {"/sub/f1", "/sub/f2", "/sub/f3"})
        WriteFileBytes(dir + f, "f");
    JobDriver driver;
    driver.beforeAnswer = [&driver](CDlgFTPTransferStatus* pStatus) {
        if (driver.questions.size() == 2)
            pStatus->findChild<QPushButton*>("1027")->click();  // the recorder answers Yes
    };
    Run(IDC_FTP_DELETE_FILES, "\"sub\" ");
    EXPECT_EQ(driver.questions.size(), 2);
    ASSERT_EQ(driver.rows.size(), 3);
    EXPECT_TRUE(driver.rows[0].startsWith("Success|/d/sub/f"));
    EXPECT_TRUE(driver.rows[1].startsWith("Success|/d/sub/f"));
    EXPECT_TRUE(driver.rows[2].startsWith("Failure|/d/sub|")) << "the directory keeps its third file";
    EXPECT_TRUE(driver.closeEnabled);
    EXPECT_FALSE(driver.stopEnabled);
    EXPECT_EQ(QDir(dir + "/sub").entryList(QDir::Files).size(), 1);
    EXPECT_EQ(m_messages->texts.size(), 1) << "the stop question";
}

// The server stops answering in mid-job: the window goes on with its
// events, and Stop ends the job within a couple of seconds with the item
// saying so.
TEST_P(FtpFileListJobTest, StopEndsAJobOnAServerThatStoppedAnswering)
{
    const QString dir = BrowseD();
    JobDriver driver;
    QElapsedTimer clock;
    clock.start();
    qint64 nStoppedAt = -1;
    qint64 nFinishedAt = -1;
    QPointer<CDlgFTPTransferStatus> pStatusDialog;
    driver.beforeAnswer = [&](CDlgFTPTransferStatus* pStatus) {
        PauseServer(true);
        pStatusDialog = pStatus;
    };
    // The window's timer goes on while the worker waits: it counts its
    // events, presses Stop after some of them and sees the job end.
    int nTicksAnswered = 0;
    int nTicksStopped = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (pStatusDialog && nStoppedAt < 0) {
            // Once the question is answered, the worker waits on the
            // stopped server.
            if (QApplication::activeModalWidget() == pStatusDialog) {
                if (++nTicksAnswered >= 15) {
                    nStoppedAt = now;
                    pStatusDialog->findChild<QPushButton*>("1027")->click();  // the recorder answers Yes
                }
            }
        } else if (nStoppedAt >= 0 && nFinishedAt < 0) {
            ++nTicksStopped;
            if (g_remoteJob.m_bFinished.load()) {
                nFinishedAt = now;
                PauseServer(false);
            }
        }
    });
    ticker.start();
    Run(IDC_FTP_DELETE_FILES, "\"A.txt\" ");
    ticker.stop();
    PauseServer(false);
    ASSERT_GE(nStoppedAt, 0) << "the window stopped with the job's wait";
    ASSERT_GE(nFinishedAt, 0);
    // Far below the 60 s the wait would otherwise last.
    EXPECT_LT(nFinishedAt - nStoppedAt, 20000);
    EXPECT_GT(nTicksStopped, 0);
    ASSERT_EQ(driver.rows.size(), 1);
    EXPECT_TRUE(driver.rows[0].startsWith("Failure|/d/A.txt|") && driver.rows[0].endsWith("Cancelled!"))
        << driver.rows[0].toStdString();
    EXPECT_EQ(m_messages->texts.size(), 1) << "the stop question only: " << m_messages->texts.join("|").toStdString();
    // The server, once it answers again, may still carry out the command it
    // had received; the folder is listed again.
    EXPECT_TRUE(Rows().contains("b.txt"));
    EXPECT_EQ(Rows().contains("A.txt"), QFile::exists(dir + "/A.txt"));
}

// A selection whose names fill more than the name box holds (3,000 names,
// the box cut at 32,767 characters inside a name) is acted on exactly: every
// selected file goes, "keep.txt" (not selected) stays although
// "keep.txt.old" was selected. Typed text that is cut or has an unclosed
// quote is refused with a message and nothing is sent.
TEST_P(FtpFileListJobTest, ASelectionPastTheNameBoxLimitIsActedOnExactly)
{
    const QString root = StartServer();
    const QString dir = root + "/many";
    ASSERT_TRUE(QDir().mkpath(dir));
    for (int i = 0; i < 3000; ++i)
        WriteFileBytes(dir + QString("/a%1.txt").arg(i, 5, 10, QChar('0')), "a");
    WriteFileBytes(dir + "/keep.txt", "k");
    WriteFileBytes(dir + "/keep.txt.old", "o");
    Browse("/many");
    m_messages->Clear();
    QTreeWidget* list = Browser().GetListWindow();
    list->selectAll();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "keep.txt")
            list->topLevelItem(i)->setSelected(false);
    QLineEdit* box = Browser().GetNameBox();
    ASSERT_EQ(box->text().size(), box->maxLength()) << "the box shows the selection cut";

    const auto writes = [this] { return WritesSent(!Sftp()); };
    // Typed text: cut at the limit, or a quote left open.
    for (const QString& typed : {box->text().left(box->maxLength() - 1) + "x", QString("\"a00001.txt\" \"keep.txt")}) {
        for (const int nButton : {IDC_FTP_DELETE_FILES, IDC_FTP_DOWNLOAD_FILES, IDC_FTP_RENAME, IDOK}) {
            SCOPED_TRACE(nButton);
            m_messages->Clear();
            box->setText(typed);
            Browser().OnCommandId(nButton);
            EXPECT_EQ(m_messages->texts,
                      QStringList({"The name box holds a cut name or an unclosed quotation mark. Nothing was done."}));
            EXPECT_TRUE(writes().isEmpty()) << writes().join("|").toStdString();
        }
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 3002);

    // The selection again (the box shows it as it did).
    list->clearSelection();
    list->selectAll();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "keep.txt")
            list->topLevelItem(i)->setSelected(false);
    QStringList expected;
    for (int i = 0; i < 3000; ++i)
        expected << QString("/many/a%1.txt").arg(i, 5, 10, QChar('0'));
    expected << "/many/keep.txt.old";
    QStringList items;
    ASSERT_EQ(Browser().CollectSelectedRemotePaths(items), 1);
    EXPECT_EQ(items, expected);
    // The job itself over SFTP: the FTP job looks each item up through its
    // folder's listing, which makes 3,000 items take minutes; the names it
    // gets are the same.
    if (!Sftp())
        return;
    m_messages->Clear();
    JobDriver driver;
    driver.answer = [](const QString&) { return QString("yesToAll"); };
    QTest::mouseClick(Browser().GetButton(IDC_FTP_DELETE_FILES), Qt::LeftButton);
    EXPECT_EQ(driver.rows.size(), 3001);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"keep.txt"}));
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
}

// The stop question of a delete job stays open two seconds: the worker
// waits before its next file meanwhile, so nothing is deleted while the
// user is asked. No goes on with every file; Yes stops with the rest kept.
TEST_P(FtpFileListJobTest, ADeleteJobWaitsWhileItsStopQuestionIsOpen)
{
    const QString root = StartServer();
    const QString dir = root + "/hundred";
    for (const int nAnswer : {IDNO, IDYES}) {
        SCOPED_TRACE(nAnswer == IDNO ? "No" : "Yes");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (int i = 0; i < 100; ++i)
            WriteFileBytes(dir + QString("/f%1").arg(i, 3, 10, QChar('0')), "f");
        Browse("/hundred");
        Browser().GetListWindow()->selectAll();
        const auto left = [&dir] { return int(QDir(dir).entryList(QDir::Files).size()); };
        std::atomic<bool> bWorkerWaits{false};
        CStopGate::SetStopGateHookForTests([&bWorkerWaits](bool bWaiting) {
            if (bWaiting)
                bWorkerWaits = true;
        });
        int nWhenAsked = -1;
        int nWhenAnswered = -1;
        bool bWaited = false;
        m_messages.reset();
        SetMessageBoxHandler([&](const QString&, const QString&, unsigned type) {
            if (type != MB_YESNOCANCEL)
                return IDOK;
            // Once the worker waits at its check, two seconds of an open
            // question pass without a deletion.
            QElapsedTimer clock;
            clock.start();
            while (!bWorkerWaits && clock.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            bWaited = bWorkerWaits;
            nWhenAsked = left();
            std::this_thread::sleep_for(std::chrono::seconds(2));
            nWhenAnswered = left();
            return nAnswer;
        });
        QTimer ticker;
        ticker.setInterval(5);
        QPointer<QPushButton> pStop;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* pStatus = qobject_cast<CDlgFTPTransferStatus*>(top); pStatus && pStatus->isVisible())
                    pStop = pStatus->findChild<QPushButton*>("1027");
            if (pStop && nWhenAsked < 0 && left() <= 90) {
                ticker.stop();
                pStop->click();
            }
        });
        ticker.start();
        JobDriver driver;
        driver.answer = [](const QString&) { return QString("yesToAll"); };
        QTest::mouseClick(Browser().GetButton(IDC_FTP_DELETE_FILES), Qt::LeftButton);
        ticker.stop();
        CStopGate::SetStopGateHookForTests({});
        SetMessageBoxHandler({});
        m_messages = std::make_unique<MessageRecorder>(IDYES);
        EXPECT_TRUE(bWaited) << "the worker waited at its check";
        ASSERT_GT(nWhenAsked, 0);
        EXPECT_EQ(nWhenAnswered, nWhenAsked) << "nothing deleted while the question was open";
        if (nAnswer == IDNO) {
            EXPECT_EQ(left(), 0);
            EXPECT_EQ(driver.rows.size(), 100);
        } else {
            EXPECT_EQ(left(), nWhenAsked) << "nothing deleted after the Yes";
            EXPECT_TRUE(driver.rows.last().startsWith("Skipped|")) << driver.rows.last().toStdString();
        }
        Browse("/");
    }
}

TEST_P(FtpFileListJobTest, AFailedStartEndsTheJobOrStartsNone)
{
    const QString dir = BrowseD();
    JobDriver driver;
    driver.closeWhenFinished = false;  // the dialog closes itself
    if (Sftp()) {
        // A dropped session is connected again and the directory listed
        // before the job starts.
        g_sftpSession.Disconnect();
        WriteFileBytes(dir + "/new", "n");
        const int nLogged = int(m_sftp->Log().size());
        driver.closeWhenFinished = true;
        Run(IDC_FTP_DELETE_FILES, "\"A.txt\" ");
        const QStringList log = m_sftp->Log().mid(nLogged);
        const qsizetype nAuth = log.indexOf(QRegularExpression("auth password .* accepted"));
        const qsizetype nRemove = log.indexOf(QRegularExpression("remove .*"));
        ASSERT_GE(nAuth, 0) << log.join("\n").toStdString();
        EXPECT_GT(nRemove, nAuth);
        const QStringList before = log.mid(nAuth, nRemove - nAuth);
        EXPECT_EQ(before.filter(QRegularExpression("^opendir /d$")).size(), 1)
            << "the listing: " << log.join("\n").toStdString();
        EXPECT_TRUE(before.contains("lstat /d/A.txt")) << "the test of the item: " << log.join("\n").toStdString();
        EXPECT_FALSE(QFile::exists(dir + "/A.txt"));

        // Not connectable: no job.
        m_sftp->Stop();
        g_sftpSession.Disconnect();
        m_messages->Clear();
        driver.questions.clear();
        Run(IDC_FTP_DELETE_FILES, "\"b.txt\" ");
        EXPECT_TRUE(driver.questions.isEmpty());
        EXPECT_TRUE(m_messages->texts.value(0).startsWith("Failed to open FTP connection:"));
        EXPECT_TRUE(QFile::exists(dir + "/b.txt"));
        return;
    }
    m_ftp->Stop();
    Run(IDC_FTP_DELETE_FILES, "\"A.txt\" ");
    EXPECT_TRUE(driver.questions.isEmpty());
    EXPECT_TRUE(m_messages->texts.contains("Fail to connect to FTP server site 1."))
        << m_messages->texts.join("|").toStdString();
    EXPECT_TRUE(QFile::exists(dir + "/A.txt"));
}

// The tree under root by the names' bytes: "name/" for a folder, then its
// entries; "name=content" for a file. Sorted; none without the folder.
QByteArrayList ByteTree(const QByteArray& root, const QByteArray& prefix = {})
{
    QByteArrayList out;
    DIR* pDir = ::opendir(root.constData());
    if (!pDir)
        return {};
    while (const dirent* e = ::readdir(pDir)) {
        const QByteArray name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::lstat((root + '/' + name).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out << prefix + name + '/';
            out << ByteTree(root + '/' + name, prefix + name + '/');
        } else {
            out << prefix + name + '=' + ReadNativeFile(root + '/' + name);
        }
    }
    ::closedir(pDir);
    std::sort(out.begin(), out.end());
    return out;
}

// The entries on one line, every byte that is not printable ASCII as %XX.
std::string Shown(QByteArrayList entries)
{
    std::sort(entries.begin(), entries.end());
    return entries.join(" | ").toPercentEncoding(" /=|.-_").toStdString();
}

// A name the server lists is acted on with its own bytes: a trailing blank
// is part of it (beside the name without it, a file or a folder), and so
// are bytes that are not UTF-8 (beside their UTF-8 look-alike), also inside
// a folder walk. Only the row selected is deleted or downloaded.
TEST_P(FtpFileListJobTest, JobsActOnTheNameTheServerListed)
{
    const QString root = StartServer();
    const QByteArray r = QFile::encodeName(root);
    const QString local = m_tmp.path() + "/local";
    ByteNamedTreeRemover cleanUp{root}, cleanUpLocal{local};
    const QByteArray lookAlike = "bad\xC3\xBF\xC3\xBE.txt";  // what the bytes read as in Latin-1, in UTF-8
    const QByteArrayList fixture{"t1/", "t1/trail.txt=plain", "t1/trail.txt =blank at its end",
                                 "t2/", "t2/trail.txt/", "t2/trail.txt/precious.dat=keep",
                                 "t2/trail.txt =blank at its end", "t3/", "t3/bad\xFF\xFE.txt=raw",
                                 "t3/" + lookAlike + "=look-alike", "t4/", "t4/w/", "t4/w/in\xE9.txt=raw",
                                 "t4/w/in\xC3\xA9.txt=look-alike"};
    const auto lay = [&] {
        for (const char* d : {"t1", "t2", "t3", "t4"})
            ASSERT_EQ(std::system(("rm -rf -- '" + root.toStdString() + "/" + d + "'").c_str()), 0);
        for (const QByteArray& entry : fixture) {
            if (entry.endsWith('/'))
                ASSERT_EQ(::mkdir((r + '/' + entry).constData(), 0755), 0);
            else
                WriteNativeFile(r + '/' + entry.left(entry.indexOf('=')), entry.mid(entry.indexOf('=') + 1));
        }
    };
    const auto without = [&](const QByteArrayList& gone) {
        QByteArrayList left;
        for (const QByteArray& entry : fixture)
            if (!gone.contains(entry))
                left << entry;
        return left;
    };
    const QString shownBad = QString::fromUtf8("bad\uFFFD\uFFFD.txt");
    const struct {
        const char* folder;
        QString row;  // as the list shows it
        bool bDelete;
        QByteArrayList serverGone;   // what the delete took
        QByteArrayList downloaded;   // what the download brought
    } cases[] = {
        {"/t1", "trail.txt ", true, {"t1/trail.txt =blank at its end"}, {}},
        {"/t1", "trail.txt ", false, {}, {"trail.txt =blank at its end"}},
        {"/t2", "trail.txt ", true, {"t2/trail.txt =blank at its end"}, {}},
        {"/t2", "trail.txt ", false, {}, {"trail.txt =blank at its end"}},
        {"/t3", shownBad, true, {"t3/bad\xFF\xFE.txt=raw"}, {}},
        {"/t3", shownBad, false, {}, {"bad\xFF\xFE.txt=raw"}},
        // The walk's look-alike is declined: only the file of its own bytes goes.
        {"/t4", "w", true, {"t4/w/in\xE9.txt=raw"}, {}},
        {"/t4", "w", false, {}, {"w/", "w/in\xC3\xA9.txt=look-alike", "w/in\xE9.txt=raw"}},
    };
    JobDriver driver;
    driver.answer = [](const QString& question) {
        return QString(question.contains(QString::fromUtf8("iné")) ? "no" : "yes");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 \"%2\" %3").arg(c.folder, c.row, c.bDelete ? "delete" : "download").toStdString());
        lay();
        ASSERT_EQ(std::system(("rm -rf -- '" + local.toStdString() + "'").c_str()), 0);
        Browse(c.folder);
        m_messages->Clear();  // the SFTP host key's question at the first
        Select({c.row});
        ASSERT_EQ(Browser().GetListWindow()->selectedItems().size(), 1);
        QTest::mouseClick(Browser().GetButton(c.bDelete ? IDC_FTP_DELETE_FILES : IDC_FTP_DOWNLOAD_FILES),
                          Qt::LeftButton);
        for (const QString& row : std::as_const(driver.rows))
            EXPECT_FALSE(row.startsWith("Failure") && !row.startsWith("Failure|/t4/w|")) << row.toStdString();
        QByteArrayList server = ByteTree(r);
        server.removeIf([](const QByteArray& e) { return !e.startsWith('t') || e.indexOf('/') != 2; });
        EXPECT_EQ(Shown(server), Shown(without(c.serverGone)));
        EXPECT_EQ(Shown(ByteTree(QFile::encodeName(local))), Shown(c.downloaded));
    }
    // The walk asked about each by what it shows.
    for (const char* shown : {"/t4/w/in\uFFFD.txt", "/t4/w/iné.txt"})
        EXPECT_TRUE(driver.questions.contains(Question(QString::fromUtf8(shown))))
            << driver.questions.join("|").toStdString();
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
}

// A folder whose name is not UTF-8, entered from its row, is the folder
// the server listed: its own rows show, an upload lands in it (not in its
// UTF-8 look-alike), and Browse with the folder box as shown lists it again.
TEST_P(FtpFileListJobTest, AFolderNotUtf8IsEnteredAndUploadedInto)
{
    const QString root = StartServer();
    const QByteArray r = QFile::encodeName(root);
    ByteNamedTreeRemover cleanUp{root};
    ASSERT_EQ(::mkdir((r + "/t5").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((r + "/t5/d\xE9").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((r + "/t5/d\xC3\xA9").constData(), 0755), 0);
    WriteNativeFile(r + "/t5/d\xE9/in-raw", "r");
    WriteNativeFile(r + "/t5/d\xC3\xA9/in-look-alike", "l");
    Browse("/t5");
    m_messages->Clear();
    Select({QString::fromUtf8("d\uFFFD")});
    QTest::mouseClick(Browser().GetButton(IDOK), Qt::LeftButton);
    EXPECT_EQ(Browser().GetCurrentDir(), PathFromNative("/t5/d\xE9"));
    EXPECT_EQ(Browser().GetDirCombo()->currentText(), QString::fromUtf8("/t5/d\uFFFD"));
    EXPECT_EQ(Rows(), QStringList({"..", "in-raw"}));

    JobDriver driver;
    const QString local = m_tmp.path() + "/upload";
    ASSERT_TRUE(QDir().mkpath(local));
    WriteFileBytes(local + "/u.txt", "u");
    g_strSelectDir = local;
    driver.uploadNames = {"u.txt"};
    Run(IDC_FTP_UPLOAD_FILES, "");
    EXPECT_EQ(driver.rows, QStringList({"Success|" + PathFromNative("/t5/d\xE9/u.txt") + "|"}));
    EXPECT_EQ(ReadNativeFile(r + "/t5/d\xE9/u.txt"), "u");
    EXPECT_EQ(Rows(), QStringList({"..", "in-raw", "u.txt"}));

    QTest::mouseClick(Browser().GetButton(IDC_FTP_BROWSE), Qt::LeftButton);
    EXPECT_EQ(Browser().GetCurrentDir(), PathFromNative("/t5/d\xE9"));
    EXPECT_EQ(Rows(), QStringList({"..", "in-raw", "u.txt"}));
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
}

// Names chosen in one folder are never acted on in another that holds the
// same names: leaving the folder (Browse, a double-click into a folder, up
// one level, another site) empties the name box, and Delete then asks
// about nothing and deletes nothing.
TEST_P(FtpFileListJobTest, NamesChosenInOneFolderAreNotActedOnInAnother)
{
    const QString root = StartServer(2);
    WriteFileBytes(root + "/d/sub/A.txt", "a");
    ASSERT_TRUE(QDir().mkpath(root + "/d/sub/sub"));
    const auto doubleClick = [this](const QString& row) {
        QTreeWidget* list = Browser().GetListWindow();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == row)
                emit list->itemDoubleClicked(list->topLevelItem(i), 0);
    };
    const auto otherSite = [this] {
        QComboBox* sites = Browser().GetSiteCombo();
        sites->setCurrentIndex(1 - sites->currentIndex());
        emit sites->activated(sites->currentIndex());
        Browse("/d");
    };
    const struct {
        const char* how;
        const char* from;
        QStringList chosen;
        std::function<void()> leave;
        const char* to;
    } cases[] = {
        {"Browse", "/d", {"A.txt"}, [this] { Browse("/d/sub"); }, "/d/sub"},
        {"double-click into a folder", "/d", {"sub"}, [&] { doubleClick("sub"); }, "/d/sub"},
        {"up one level", "/d/sub", {"..", "A.txt"},
         [this] { QTest::mouseClick(Browser().GetButton(IDOK), Qt::LeftButton); }, "/d"},
        {"another site", "/d", {"A.txt"}, otherSite, "/d"},
    };
    JobDriver driver;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Browse(c.from);
        m_messages->Clear();  // the SFTP host key's question at the first
        Select(c.chosen);
        ASSERT_FALSE(Browser().GetNameBox()->text().isEmpty());
        c.leave();
        ASSERT_EQ(Browser().GetCurrentDir(), c.to);
        ASSERT_TRUE(Rows().contains(c.chosen.last()));
        EXPECT_EQ(Browser().GetNameBox()->text(), "");
        QTest::mouseClick(Browser().GetButton(IDC_FTP_DELETE_FILES), Qt::LeftButton);
        EXPECT_EQ(m_messages->texts, QStringList({"Please select files and directories to delete!"}));
        EXPECT_TRUE(driver.questions.isEmpty()) << driver.questions.join("|").toStdString();
    }
    for (const char* path : {"/d/A.txt", "/d/sub/A.txt"})
        EXPECT_TRUE(QFile::exists(root + path)) << path;
    EXPECT_TRUE(QFileInfo(root + "/d/sub/sub").isDir());

    // Chosen again in the folder, the names are acted on there.
    Select({"A.txt"});
    QTest::mouseClick(Browser().GetButton(IDC_FTP_DELETE_FILES), Qt::LeftButton);
    EXPECT_EQ(driver.rows, QStringList({"Success|/d/A.txt|Deleted!"}));
    EXPECT_TRUE(QFile::exists(root + "/d/sub/A.txt"));
}

// A folder reached through a link whose own path is longer than a name may
// be: its rows are acted on in that folder (or fail as too long), never in
// the root folder, whose file of the same name stays.
TEST_P(FtpFileListJobTest, AFolderWithALongPathIsNeverTakenForTheRoot)
{
    const QString root = StartServer();
    QString deep = "deep";
    for (int i = 0; i < 6; ++i)
        deep += "/" + QString(200, QChar(u'a' + i));
    ASSERT_TRUE(QDir().mkpath(root + "/" + deep));
    WriteFileBytes(root + "/" + deep + "/victim", "in the folder");
    WriteFileBytes(root + "/victim", "in the root");
    ASSERT_EQ(::symlink(QFile::encodeName(deep).constData(), QFile::encodeName(root + "/short").constData()), 0);
    Browse("/short");
    m_messages->Clear();
    ASSERT_EQ(Rows(), QStringList({"..", "victim"}));
    EXPECT_NE(Browser().GetCurrentDir(), "") << "the folder is known";
    JobDriver driver;
    Select({"victim"});
    QTest::mouseClick(Browser().GetButton(IDC_FTP_DELETE_FILES), Qt::LeftButton);
    ASSERT_EQ(driver.rows.size(), 1);
    EXPECT_FALSE(driver.rows[0].startsWith("Success|/victim|")) << driver.rows[0].toStdString();
    EXPECT_TRUE(driver.rows[0].startsWith("Success|/short/victim|")
                || driver.rows[0].endsWith("/victim|The path is too long!"))
        << driver.rows[0].toStdString();
    EXPECT_EQ(ReadFileBytes(root + "/victim"), "in the root");
}

// Every item a job could not do has its row saying why, and the window
// shows that row: a name the server does not hold, and a folder it refuses
// (over SFTP a write-only folder; over FTP one it will not let in, whose
// row is the server's reply).
TEST_P(FtpFileListJobTest, AnItemNotDoneHasAFailureRow)
{
    if (Sftp())
        m_sftpOptions.refuseListDirs = {"/d/locked"};
    else
        m_ftpOptions.refuseEnterFolders = {"d/locked"};
    const QString dir = BrowseD();
    ASSERT_TRUE(QDir().mkpath(dir + "/locked"));
    WriteFileBytes(dir + "/locked/inside", "i");
    JobDriver driver;
    const struct {
        int nButton;
        const char* box;
        QString rowStart;
    } cases[] = {
        {IDC_FTP_DELETE_FILES, "\"gone\" ", "Failure|/d/gone|"},
        {IDC_FTP_DOWNLOAD_FILES, "\"gone\" ", "Failure|/d/gone|"},
        {IDC_FTP_DELETE_FILES, "\"locked\" ", "Failure|/d/locked|"},
        {IDC_FTP_DOWNLOAD_FILES, "\"locked\" ", "Failure|/d/locked|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + (c.nButton == IDC_FTP_DELETE_FILES ? " delete" : " download"));
        driver.rows.clear();
        Run(c.nButton, c.box);
        ASSERT_EQ(driver.rows.size(), 1) << driver.rows.join("\n").toStdString();
        EXPECT_TRUE(driver.rows[0].startsWith(c.rowStart)) << driver.rows[0].toStdString();
        EXPECT_GT(driver.rows[0].size(), c.rowStart.size()) << "the row says why";
        EXPECT_EQ(driver.shown, driver.rows);
        if (QString(c.box).contains("locked")) {
            if (Sftp())
                EXPECT_TRUE(driver.rows[0].contains("Permission denied")) << driver.rows[0].toStdString();
            else
                EXPECT_EQ(driver.rows[0], "Failure|/d/locked|550 Permission denied.");
        }
    }
    EXPECT_EQ(ReadFileBytes(dir + "/locked/inside"), "i");
}

// ---- Create and rename ----

// Plays the user of the name prompt: notes what each prompt shows
// ("title|label|edit") and answers it with the next answer: a text put over
// the proposal, kKeep (OK as proposed) or kCancel.
class NamePromptDriver {
public:
    static inline const QString kKeep = "<keep>";
    static inline const QString kCancel = "<cancel>";

    explicit NamePromptDriver(QStringList answers = {}) : m_answers(std::move(answers))
    {
        m_poll.setInterval(2);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start();
        CloseModalWindowsOnTimeout(m_watchdog, "a name prompt was left open");
        m_watchdog.start();
    }

    void Answer(QStringList answers)
    {
        m_answers = std::move(answers);
        shown.clear();
    }

    QStringList shown;

private:
    void Poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w->objectName() != QString::number(IDD_INPUT_PROMPT) ||
            w->property("answered").toBool())
            return;
        w->setProperty("answered", true);
        auto* edit = w->findChild<QLineEdit*>(QString::number(IDC_INPUT_PROMPT_EDIT));
        shown << w->windowTitle() + "|" + w->findChild<QLabel*>(QString::number(IDC_INPUT_PROMPT_LABEL))->text() +
                     "|" + edit->text();
        const QString answer = m_answers.isEmpty() ? kCancel : m_answers.takeFirst();
        if (answer != kCancel && answer != kKeep)
            edit->setText(answer);
        w->findChild<QPushButton*>(answer == kCancel ? "2" : "1")->click();
    }

    QStringList m_answers;
    QTimer m_poll;
    QTimer m_watchdog;
};

class FtpFileListNameTest : public FtpFileListTest {
protected:
    // What the server logged: FTP commands or SFTP requests.
    QStringList Log() const { return Sftp() ? m_sftp->Log() : m_ftp->Commands(); }
    // The lines a rename, a new directory or an upload sends, as logged.
    QStringList RenameLines(const QString& from, const QString& to) const
    {
        return Sftp() ? QStringList{"rename " + from + " " + to} : QStringList{"RNFR " + from, "RNTO " + to};
    }
    QString MkdirLine(const QString& path) const { return (Sftp() ? "mkdir " : "MKD ") + path; }
    // Create File's: FTP appends nothing to the name, which keeps a file
    // another user made meanwhile.
    QString CreateFileLine(const QString& path) const { return (Sftp() ? "open write " : "APPE ") + path; }
    // Requests that change the server.
    QStringList Changes(const QStringList& log) const
    {
        return log.filter(QRegularExpression("^(MKD|STOR|APPE|RNFR|RNTO|mkdir|open write|rename) "));
    }
    QStringList Listings(const QStringList& log, const QString& dir) const
    {
        return log.filter(QRegularExpression(Sftp() ? "^opendir " + dir + "$" : "^LIST( |$)"));
    }
    void Press(int nButton, const QString& box = {})
    {
        Browser().GetNameBox()->setText(box);
        QTest::mouseClick(Browser().GetButton(nButton), Qt::LeftButton);
    }
    QString SizeOf(const QString& name) const
    {
        QTreeWidget* list = m_browser->GetListWindow();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name)
                return list->topLevelItem(i)->text(2);
        return "<not listed>";
    }
    // The paths TEMP.DATA lists.
    static QStringList ListedTempFiles() { return TempListNames(); }
};

INSTANTIATE_TEST_SUITE_P(Protocols, FtpFileListNameTest, ::testing::Values("FTP", "SFTP"));

TEST_P(FtpFileListNameTest, CreateMakesANewEntryAndNeverOverwritesAListedOne)
{
    const QString dir = StartServer() + "/d";
    Browse("/d");
    m_messages->Clear();
    NamePromptDriver names;
    struct Case {
        int button;
        QString typed;
        QString sent;   // the change logged; empty: none, and the message
        QString prompt;
    };
    const Case cases[] = {
        {IDC_FTP_CREATE_DIRECTORY, " new dir ", MkdirLine("/d/new dir"), "New Directory Name|New Directory Name:|"},
        {IDC_FTP_CREATE_FILE, "new.txt", CreateFileLine("/d/new.txt"), "New file name|New file name:|"},
        {IDC_FTP_CREATE_DIRECTORY, "A.txt", {}, "New Directory Name|New Directory Name:|"},
        {IDC_FTP_CREATE_FILE, "b.txt", {}, "New file name|New file name:|"},
        {IDC_FTP_CREATE_FILE, "sub", {}, "New file name|New file name:|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        m_messages->Clear();
        names.Answer({c.typed});
        const int nLogged = int(Log().size());
        SetCancelRequested(1);  // left raised by an earlier transfer
        Press(c.button);
        EXPECT_EQ(names.shown, QStringList({c.prompt}));
        const QStringList changes = Changes(Log().mid(nLogged));
        if (c.sent.isEmpty()) {
            EXPECT_EQ(m_messages->texts, QStringList({"File or directory already exists!"}));
            EXPECT_EQ(m_messages->captions, QStringList({"Error"}));
            EXPECT_EQ(m_messages->types, std::vector<unsigned>({MB_OK | MB_ICONERROR}));
            EXPECT_TRUE(changes.isEmpty()) << changes.join("|").toStdString();
        } else {
            EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
            EXPECT_EQ(changes, QStringList({c.sent}));
        }
    }
    EXPECT_TRUE(QFileInfo(dir + "/new dir").isDir());
    EXPECT_EQ(SizeOf("new dir"), "");
    EXPECT_EQ(SizeOf("new.txt"), "0");
    EXPECT_EQ(QFileInfo(dir + "/new.txt").size(), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/b.txt"), QByteArray(30, 'b'));

    // Another browser listed another directory last: this one's names count.
    {
        CFTPFileList other;
        other.show();
        other.GetDirCombo()->setEditText("/d/sub");
        other.OnBrowse();
        m_messages->Clear();
        names.Answer({"b.txt"});
        Press(IDC_FTP_CREATE_FILE);
        EXPECT_EQ(m_messages->texts, QStringList({"File or directory already exists!"}));
        EXPECT_EQ(ReadFileBytes(dir + "/b.txt"), QByteArray(30, 'b'));
    }

    // The uploaded empty file is a registered temporary file of our own.
    const QStringList temps = ListedTempFiles();
    ASSERT_EQ(temps.size(), 1) << temps.join("|").toStdString();
    EXPECT_TRUE(temps[0].startsWith(PrivateTempDir() + "/CV")) << temps[0].toStdString();
    EXPECT_TRUE(QFile::exists(temps[0]));
    EXPECT_EQ(QFileInfo(temps[0]).size(), 0);
    EXPECT_TRUE(IsTempFileHeld(temps[0]));
}

// Another user makes the name after the listing: Create File and Create
// Directory ask the server, never empty or replace that file, say the name
// exists and list the folder again.
TEST_P(FtpFileListNameTest, CreateNeverReplacesANameMadeSinceTheListing)
{
    const QString dir = StartServer() + "/d";
    Browse("/d");
    WriteFileBytes(dir + "/race.txt", "another user's");
    QDir().mkpath(dir + "/race dir");
    NamePromptDriver names;
    for (const int button : {IDC_FTP_CREATE_FILE, IDC_FTP_CREATE_DIRECTORY}) {
        m_messages->Clear();
        names.Answer({button == IDC_FTP_CREATE_FILE ? "race.txt" : "race dir"});
        const int nLogged = int(Log().size());
        Press(button);
        EXPECT_EQ(m_messages->texts, QStringList({"File or directory already exists!"}))
            << Log().mid(nLogged).join("|").toStdString();
        const QStringList changes = Changes(Log().mid(nLogged));
        if (button == IDC_FTP_CREATE_FILE) {
            // SFTP's exclusive open is refused; FTP sends nothing after its look-up.
            EXPECT_EQ(changes, Sftp() ? QStringList{CreateFileLine("/d/race.txt")} : QStringList())
                << changes.join("|").toStdString();
        }
        EXPECT_EQ(ReadFileBytes(dir + "/race.txt"), "another user's");
    }
    EXPECT_TRUE(Rows().contains("race.txt"));
    EXPECT_TRUE(Rows().contains("race dir"));
    EXPECT_TRUE(QDir(dir + "/race dir").isEmpty());
}

TEST_P(FtpFileListNameTest, RenameOffersEachNameAndListsOnceAtTheEnd)
{
    const QString dir = StartServer() + "/d";
    Browse("/d");
    m_messages->Clear();
    NamePromptDriver names;
    Press(IDC_FTP_RENAME, "");
    EXPECT_EQ(m_messages->texts, QStringList({"Please select a file to rename!"}));
    EXPECT_EQ(m_messages->captions, QStringList({"Error"}));
    EXPECT_TRUE(names.shown.isEmpty());

    auto label = [](const QString& name) {
        return "Rename FTP File|Please input new name for \"" + name + "\":|" + name;
    };
    struct Case {
        QString box;
        QStringList answers;
        QStringList shown;
        QStringList renames;
        QStringList messages;
    };
    const Case cases[] = {
        // The second prompt cancelled: only that entry stays.
        {"\"A.txt\" \"b.txt\" \"empty\" ",
         {"A2.txt", NamePromptDriver::kCancel, " empty 2 "},
         {label("A.txt"), label("b.txt"), label("empty")},
         RenameLines("/d/A.txt", "/d/A2.txt") + RenameLines("/d/empty", "/d/empty 2"),
         {}},
        // ".." is never offered; a name kept as it was sends nothing.
        {"\"..\" \"b.txt\" ", {NamePromptDriver::kKeep}, {label("b.txt")}, {}, {}},
        // A refused rename does not stop the next one.
        {"\"missing\" \"b.txt\" ",
         {"m2", "b2.txt"},
         {label("missing"), label("b.txt")},
         // FTP: the server refuses RNFR, so no RNTO follows.
         (Sftp() ? RenameLines("/d/missing", "/d/m2") : QStringList{"RNFR /d/missing"}) +
             RenameLines("/d/b.txt", "/d/b2.txt"),
         {"Fail to rename file!"}},
    };
    // A refusal says the server's reason after the message.
    auto shownMessages = [this] {
        QStringList texts;
        for (const QString& t : m_messages->texts) {
            const QStringList lines = t.split("\r\n");
            EXPECT_TRUE(lines.size() == 1 || (lines.size() == 2 && !lines[1].trimmed().isEmpty())) << t.toStdString();
            if (lines.size() == 2) {
                EXPECT_TRUE(lines[1].contains(Sftp() ? "/d/missing" : "550")) << t.toStdString();
            }
            texts << lines[0];
        }
        return texts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        m_messages->Clear();
        names.Answer(c.answers);
        const int nLogged = int(Log().size());
        Press(IDC_FTP_RENAME, c.box);
        const QStringList log = Log().mid(nLogged);
        EXPECT_EQ(names.shown, c.shown);
        EXPECT_EQ(Changes(log), c.renames);
        EXPECT_EQ(shownMessages(), c.messages);
        // One listing after the last change (FTP looks for an unlisted
        // target name in a listing before it renames).
        const qsizetype nLastChange =
            log.lastIndexOf(QRegularExpression(Sftp() ? "^rename .*$" : "^(RNFR|RNTO) .*"));
        EXPECT_EQ(Listings(log.mid(nLastChange + 1), "/d").size(), 1) << log.join("\n").toStdString();
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name), QStringList({"A2.txt", "b2.txt", "empty 2"}));
    EXPECT_EQ(Rows(), QStringList({"..", "B", "sub", "A2.txt", "b2.txt", "empty 2"}));
}

// A name already there is replaced only after a Yes to the overwrite
// question; No changes nothing on the server.
TEST_P(FtpFileListNameTest, RenameOntoAnExistingNameAsksFirst)
{
    const QString dir = StartServer() + "/d";
    WriteFileBytes(dir + "/late.txt", "late");
    Browse("/d");
    WriteFileBytes(dir + "/unlisted.txt", "unlisted");  // on the server, not yet in the listing
    NamePromptDriver names;
    struct Case {
        QString from;
        QString to;
        int answer;
        bool renamed;
    };
    const Case cases[] = {
        {"A.txt", "unlisted.txt", IDNO, false},
        {"A.txt", "b.txt", IDNO, false},
        {"A.txt", "b.txt", IDYES, true},
        {"empty", "unlisted.txt", IDYES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.from + " -> " + c.to + (c.answer == IDYES ? " yes" : " no")).toStdString());
        const QByteArray fromBytes = ReadFileBytes(dir + "/" + c.from);
        const QByteArray toBytes = ReadFileBytes(dir + "/" + c.to);
        m_messages.reset();
        m_messages = std::make_unique<MessageRecorder>(c.answer);
        names.Answer({c.to});
        const int nLogged = int(Log().size());
        Press(IDC_FTP_RENAME, "\"" + c.from + "\" ");
        EXPECT_EQ(m_messages->texts,
                  QStringList({"FTP file \"/d/" + c.to + "\" already exists. Do you want to overwrite it?"}));
        EXPECT_EQ(m_messages->types, std::vector<unsigned>({MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2}));
        const QStringList changes = Changes(Log().mid(nLogged));
        if (c.renamed) {
            EXPECT_FALSE(QFile::exists(dir + "/" + c.from));
            EXPECT_EQ(ReadFileBytes(dir + "/" + c.to), fromBytes);
        } else {
            EXPECT_TRUE(changes.isEmpty()) << changes.join("|").toStdString();
            EXPECT_EQ(ReadFileBytes(dir + "/" + c.from), fromBytes);
            EXPECT_EQ(ReadFileBytes(dir + "/" + c.to), toBytes);
        }
    }
    // A folder is never removed to make room: the server's reason is shown.
    m_messages.reset();
    m_messages = std::make_unique<MessageRecorder>(IDYES);
    names.Answer({"sub"});
    Press(IDC_FTP_RENAME, "\"late.txt\" ");
    ASSERT_EQ(m_messages->texts.size(), 2) << m_messages->texts.join("|").toStdString();
    EXPECT_TRUE(m_messages->texts[1].startsWith("Fail to rename file!\r\n")) << m_messages->texts[1].toStdString();
    EXPECT_GT(m_messages->texts[1].size(), QString("Fail to rename file!\r\n").size());
    EXPECT_TRUE(QFileInfo(dir + "/sub").isDir());
    EXPECT_EQ(ReadFileBytes(dir + "/late.txt"), "late");
}

// On a server that renames onto free names only, Yes to the overwrite
// question moves the file there aside, gives its name to the renamed one
// and removes it; a source gone since the listing changes nothing.
TEST_P(FtpFileListNameTest, RenameOntoATakenNameWhereOnlyFreeNamesAreTaken)
{
    m_sftpOptions.noPosixRename = true;
    m_ftpOptions.refuseRenameOver = true;
    const QString dir = StartServer() + "/d";
    WriteFileBytes(dir + "/gone.txt", "gone");
    Browse("/d");
    QFile::remove(dir + "/gone.txt");
    NamePromptDriver names;
    struct Case {
        QString from;
        QByteArray target;  // what b.txt then holds
    };
    const Case cases[] = {{"A.txt", QByteArray(5, 'a')}, {"gone.txt", QByteArray(5, 'a')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toStdString());
        m_messages.reset();
        m_messages = std::make_unique<MessageRecorder>(IDYES);
        names.Answer({"b.txt"});
        Press(IDC_FTP_RENAME, "\"" + c.from + "\" ");
        EXPECT_EQ(ReadFileBytes(dir + "/b.txt"), c.target);
        EXPECT_FALSE(QFile::exists(dir + "/" + c.from));
        EXPECT_EQ(m_messages->texts.size(), c.from == "A.txt" ? 1 : 2) << m_messages->texts.join("|").toStdString();
        EXPECT_TRUE(QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(".old-").isEmpty());
        EXPECT_FALSE(QFile::exists(RemoteOldFilesPath()));
    }
    EXPECT_TRUE(m_messages->texts.last().startsWith("Fail to rename file!\r\n"))
        << m_messages->texts.last().toStdString();
}

TEST_P(FtpFileListNameTest, AFolderTheServerRefusesKeepsItsList)
{
    const QString dir = StartServer(1, true) + "/d/ro";
    Browse("/d/ro");
    m_messages->Clear();
    NamePromptDriver names;
    struct Case {
        int button;
        QString message;
    };
    for (const Case& c : {Case{IDC_FTP_CREATE_DIRECTORY, "Fail to create the directory!"},
                          Case{IDC_FTP_CREATE_FILE, "Fail to create new file!"}}) {
        m_messages->Clear();
        names.Answer({"x"});
        const int nLogged = int(Log().size());
        Press(c.button);
        EXPECT_EQ(m_messages->texts, QStringList({c.message}));
        EXPECT_EQ(m_messages->captions, QStringList({"Error"}));
        EXPECT_EQ(Rows(), QStringList({".."}));
        // FTP looks the name up in the folder's listing; the rows are not
        // listed again.
        EXPECT_EQ(Listings(Log().mid(nLogged), "/d/ro").size(), Sftp() ? 0 : 1);
    }
    EXPECT_TRUE(QDir(dir).isEmpty());

    // An upload the server did not confirm made no file.
    Browse("/d");
    m_messages->Clear();
    names.Answer({"cut"});
    Press(IDC_FTP_CREATE_FILE);
    EXPECT_EQ(m_messages->texts, QStringList({"Fail to create new file!"}));
    EXPECT_FALSE(Rows().contains("cut"));
}

TEST_P(FtpFileListNameTest, PathsAreTheDirectorySlashAndTheName)
{
    // On a server that keeps a leading "//" (the SFTP peer here), "//r1"
    // would be outside the user's folder.
    const QString outside = m_tmp.path() + "/outside";
    QDir().mkpath(outside);
    m_sftpOptions.keepDoubleSlash = outside;
    const QString root = StartServer();
    Browse("/");
    m_messages->Clear();
    NamePromptDriver names({"r1", "r2", "r4"});
    const int nLogged = int(Log().size());
    Press(IDC_FTP_CREATE_DIRECTORY);
    Press(IDC_FTP_RENAME, "\"r1\" ");
    Press(IDC_FTP_CREATE_FILE);
    // With no current directory the paths begin with one slash too.
    Browser().m_strCurrentDir.clear();
    names.Answer({"r3"});
    Press(IDC_FTP_CREATE_FILE);
    EXPECT_EQ(Changes(Log().mid(nLogged)), QStringList({MkdirLine("/r1")}) + RenameLines("/r1", "/r2")
                                               + QStringList({CreateFileLine("/r4"), CreateFileLine("/r3")}));
    EXPECT_TRUE(QFileInfo(root + "/r2").isDir());
    EXPECT_TRUE(QFileInfo(root + "/r3").isFile());
    EXPECT_TRUE(QFileInfo(root + "/r4").isFile());
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
}

TEST_P(FtpFileListNameTest, NoPasswordDoesNothingAndADroppedConnectionIsMadeAgain)
{
    const QString dir = StartServer() + "/d";
    Browse("/d");
    m_messages->Clear();
    NamePromptDriver names;

    // The saved password is gone and the prompt is cancelled.
    CSiteFile::SetExactValue(CXMLParser::FindAttribute(g_pCurrentSite, u"SavePassword"), "N");
    const int nLogged = int(Log().size());
    for (int button : {IDC_FTP_CREATE_DIRECTORY, IDC_FTP_CREATE_FILE, IDC_FTP_RENAME}) {
        names.Answer({"x"});
        Press(button, "\"A.txt\" ");
        EXPECT_TRUE(names.shown.isEmpty()) << button;
    }
    EXPECT_EQ(prompts, QStringList({"site 1", "site 1", "site 1"}));
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
    EXPECT_EQ(Log().mid(nLogged), QStringList());

    // A connection the server dropped is made again and the directory
    // listed before the command.
    CSiteFile::SetExactValue(CXMLParser::FindAttribute(g_pCurrentSite, u"SavePassword"), "Y");
    if (Sftp())
        g_sftpSession.Disconnect();
    else
        CloseFtpConnection();
    WriteFileBytes(dir + "/new1", "n");
    names.Answer({"nd"});
    const int nBefore = int(Log().size());
    Press(IDC_FTP_CREATE_DIRECTORY);
    const QStringList log = Log().mid(nBefore);
    const qsizetype nLogin = log.indexOf(QRegularExpression(Sftp() ? "^auth password .* accepted$" : "^USER .*"));
    const qsizetype nListing = log.indexOf(Listings(log, "/d").value(0));
    const qsizetype nMkdir = log.indexOf(MkdirLine("/d/nd"));
    ASSERT_GE(nLogin, 0) << log.join("\n").toStdString();
    EXPECT_GT(nListing, nLogin);
    EXPECT_GT(nMkdir, nListing) << log.join("\n").toStdString();
    EXPECT_TRUE(Rows().contains("new1"));
    EXPECT_TRUE(Rows().contains("nd"));
}

// No site is needed for these.
class FtpFileListWindowTest : public RemoteTest {
protected:
    void TearDown() override
    {
        g_nSftpTimeOut = m_nOldTimeOut;
        RemoteTest::TearDown();
    }

    // The browser on the first site, listing dir.
    void Browse(CFTPFileList& browser, const QString& dir)
    {
        browser.show();
        browser.GetDirCombo()->setEditText(dir);
        QTest::mouseClick(browser.GetButton(IDC_FTP_BROWSE), Qt::LeftButton);
    }

    int64_t m_nOldTimeOut = g_nSftpTimeOut;
};

// A LIST that never ends stops at the listing's bounds with its message;
// memory stays bounded, the rows read so far stay.
TEST_F(FtpFileListWindowTest, AnEndlessListStopsWithItsMessage)
{
    FtpPeerOptions options;
    options.listEndless = true;
    Ftp(options);
    SiteSpec site = FtpSite();
    site.password = m_ftp->Password();
    site.savePassword = "Y";
    UseSites({site});
    CFTPFileList browser;
    const int64_t nBefore = HeapBytes();
    UiWatch watch;
    watch.Run([&] { Browse(browser, "/"); });
    EXPECT_LT(watch.peakBytes - nBefore, 64LL * 1024 * 1024);
    EXPECT_EQ(m_messages->texts,
              QStringList({"The listing was stopped: the server sent more than 100000 entries."}));
    EXPECT_EQ(browser.GetListWindow()->topLevelItemCount(), 100001);
    EXPECT_FALSE(browser.GetButton(IDOK)->isEnabled());
}

// The idle time-out bounds each reply of a listing, never the whole: 800
// names, 100 a second, with 4 s allowed.
TEST_F(FtpFileListWindowTest, ASlowButSteadySftpListingCompletes)
{
    SftpPeerOptions options;
    options.readdirBatch = 100;
    options.readdirDelayMs = 1000;
    Sftp(options);
    QDir().mkpath(m_sftp->Root() + "/many");
    for (int i = 0; i < 800; ++i)
        WriteFileBytes(m_sftp->Root() + QString("/many/f%1").arg(i), "");
    SiteSpec site = SftpSite();
    site.password = m_sftp->Password();
    site.savePassword = "Y";
    UseSites({site});
    g_nSftpTimeOut = 4;
    CFTPFileList browser;
    Browse(browser, "/many");
    EXPECT_EQ(browser.GetListWindow()->topLevelItemCount(), 801);
    EXPECT_TRUE(browser.GetButton(IDOK)->isEnabled());
    // The host key's question only.
    EXPECT_EQ(m_messages->texts.size(), 1) << m_messages->texts.join("|").toStdString();
}

TEST_F(FtpFileListWindowTest, NothingToDeleteOrDownloadOrNoFolderChosenStartsNothing)
{
    CFTPFileList browser;
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    struct Case {
        int button;
        QString box;
        QString message;
    } cases[] = {
        {IDC_FTP_DELETE_FILES, "", "Please select files and directories to delete!"},
        {IDC_FTP_DELETE_FILES, "\"..\" \".\" ", "Please select files and directories to delete!"},
        {IDC_FTP_DOWNLOAD_FILES, "", "Please select files and directories to download!"},
    };
    for (const Case& c : cases) {
        m_messages->Clear();
        browser.GetDirCombo()->setFocus();
        browser.GetNameBox()->setText(c.box);
        browser.OnCommandId(c.button);
        EXPECT_EQ(m_messages->texts, QStringList({c.message}));
        EXPECT_EQ(m_messages->captions, QStringList({"Error"}));
        EXPECT_EQ(m_messages->types, std::vector<unsigned>({MB_OK | MB_ICONERROR}));
        EXPECT_TRUE(browser.GetNameBox()->hasFocus());
    }

    int nAsked = 0;
    CDlgSelectUpload::SetFolderPicker([&nAsked](const QString&, const QString&, QString&) {
        ++nAsked;
        return -1;
    });
    m_messages->Clear();
    SetCancelRequested(1);
    browser.GetNameBox()->setText("\"a\" ");
    browser.OnDownloadFiles();
    CDlgSelectUpload::SetFolderPicker({});
    EXPECT_EQ(nAsked, 1);
    EXPECT_EQ(IsCancelRequested(), 0) << "a download starts with the cancel flag cleared";
    EXPECT_TRUE(m_messages->texts.isEmpty());
    EXPECT_EQ(g_pTransferStatus.load(), nullptr);
    EXPECT_EQ(g_remoteJob.m_pStatusDialog, nullptr);
    EXPECT_FALSE(g_remoteJob.m_bFinished.load()) << "no worker ran";
}

TEST_F(FtpFileListWindowTest, AnEmptyNameBoxIsRefusedAndTakesTheFocus)
{
    CFTPFileList browser;
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    for (const QString& box : {QString(), QString("\"")}) {
        m_messages->Clear();
        browser.GetDirCombo()->setFocus();
        browser.GetNameBox()->setText(box);
        browser.OnOK();
        EXPECT_EQ(m_messages->texts, QStringList({"File name is empty or invalid!"}));
        EXPECT_EQ(m_messages->captions, QStringList({"Error"}));
        EXPECT_EQ(m_messages->types, std::vector<unsigned>({MB_OK | MB_ICONERROR}));
        EXPECT_TRUE(browser.GetNameBox()->hasFocus());
        EXPECT_TRUE(browser.isVisible());
    }
}

// Typed text in the folder box stays as typed: a history entry it begins
// ("/x/names2" for "/x/names") is never put in its place, so Browse lists
// the folder typed. The history is still offered in the drop-down.
TEST_F(FtpFileListWindowTest, TheFolderBoxNeverCompletesTypedText)
{
    CFTPFileList browser;
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    QComboBox* combo = browser.GetDirCombo();
    combo->addItems({"/x/names2", "/x/other"});
    combo->setEditText(QString());
    combo->lineEdit()->setFocus();
    QTest::keyClicks(combo->lineEdit(), "/x/names");
    EXPECT_EQ(combo->currentText(), "/x/names");
    EXPECT_EQ(combo->lineEdit()->selectedText(), "");
    EXPECT_EQ(combo->count(), 2);
}

TEST_F(FtpFileListWindowTest, TheLayoutFollowsTheSize)
{
    CFTPFileList browser;
    browser.show();
    browser.resize(700, 500);
    QApplication::processEvents();
    const QRect accounts = browser.GetButton(IDC_FTP_ACCOUNTS)->geometry();
    const QRect close = browser.GetButton(IDCANCEL)->geometry();
    const QRect ok = browser.GetButton(IDOK)->geometry();
    const QRect name = browser.GetNameBox()->geometry();
    const QRect dir = browser.GetDirCombo()->geometry();
    const QRect list = browser.GetListWindow()->geometry();
    EXPECT_EQ(accounts.right() + 1, 700 - 5);
    EXPECT_EQ(close.right() + 1, 700 - 5);
    EXPECT_EQ(close.bottom() + 1, 500 - 10);
    EXPECT_EQ(ok.bottom() + 1, close.top() - 5);
    EXPECT_EQ(browser.GetButton(IDC_FTP_BROWSE)->geometry().top(), accounts.bottom() + 1 + 5);
    EXPECT_EQ(name.bottom() + 1, 500 - 10);
    EXPECT_EQ(name.height(), accounts.height());
    EXPECT_EQ(list.top(), dir.bottom() + 1 + 5);
    EXPECT_EQ(list.bottom() + 1, name.top() - 5);
    EXPECT_EQ(list.right(), dir.right());
    EXPECT_EQ(dir.right() + 1, accounts.left() - 5);
}

} // namespace
