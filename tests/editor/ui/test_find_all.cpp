// Find All of the text window with the buffer search, read back from a real
// output window on the offscreen platform.

#include "../editor_pool_environment.h"
#include "../search_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include "core/main_frame_services.h"
#include "core/output_queue.h"
#include "core/ui/dlg_output_window.h"
#include "editor/edit_bin.h"
#include "platform/app_services.h"

#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

using namespace textwindow;

namespace {

const QString kPath = QStringLiteral("/tmp/doc.txt");

QString Summary(int nCount, const QString& strFind)
{
    return QStringLiteral("- - - - -  - - - - - /tmp/doc.txt: Found %1 occurrences of \"%2\". - - - - -  - - - - -        ")
        .arg(nCount)
        .arg(strFind);
}

class Frame : public CMainFrameServices {
public:
    int OpenFileAtLine(const QString& strPath, int64_t nLine) override
    {
        opened << QStringLiteral("%1:%2").arg(strPath).arg(nLine);
        return 1;
    }
    CDlgOutputWindow* GetOutputWindow(int) override { return pWindow; }
    void ShowOutputPane(int) override {}
    QFont* GetEditorFont() override { return nullptr; }
    CDlgOutputWindow* pWindow = nullptr;
    QStringList opened;
};

class FindAll : public SearchWindowTest {
protected:
    FindAll()
    {
        frame.pWindow = &output;
        SetMainFrameServices(&frame);
        g_bExportCountOnly = g_bExportDataOnly = g_bSearchInSelection = 0;
        g_nTotalMatches = 0;
    }
    ~FindAll() override
    {
        SetMainFrameServices(nullptr);
        g_bExportCountOnly = g_bExportDataOnly = g_bSearchInSelection = 0;
        SetCancelRequested(0);
    }

    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < output.GetLineCount(); ++i)
            lines << output.GetLine(i);
        return lines;
    }
    // Double-clicks line nIndex of the output window.
    void Follow(int nIndex)
    {
        output.GetListView()->setCurrentIndex(output.GetListView()->model()->index(nIndex, 0));
        output.OpenLinkAtLine();
    }

    Frame frame;
    CDlgOutputWindow output;
};

TEST_F(FindAll, ListsEachLineOnceWithTheSummary)
{
    Load(u"xaaa\nb\nk: a\uFFFFa", ENCODING_UTF8, LINE_END_UNIX);
    Prepare(u"a");
    g_nTotalMatches = 5;
    w.FindAll(&output, kPath, 0);
    EXPECT_EQ(Lines(), QStringList({QStringLiteral("/tmp/doc.txt[1]: xaaa"), QStringLiteral("/tmp/doc.txt[3]: k: a a"),
                                    Summary(5, QStringLiteral("a")), QString()}));
    EXPECT_EQ(g_nTotalMatches, 10);
    Follow(1);
    EXPECT_EQ(frame.opened, QStringList({QStringLiteral("/tmp/doc.txt:2")}));
}

// The hex window lists the row of each hit with its text, a line end
// inside the row read as a blank; a row is listed once.
TEST_F(FindAll, TheHexWindowListsTheTextOfEachHitsRow)
{
    Load(u"2024 [ERROR] db.pool\nnext ERROR ERROR;end\n", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"ERROR");
    const int nBytesPerRow = g_nHexBytesPerLine;
    g_nHexBytesPerLine = 16;
    CEditBin hex;
    hex.m_pBuffer = &buffer;
    hex.FindAll(&output, kPath, 0);
    g_nHexBytesPerLine = nBytesPerRow;
    EXPECT_EQ(Lines(), QStringList({QStringLiteral("/tmp/doc.txt[1]: 2024 [ERROR] db."),
                                    QStringLiteral("/tmp/doc.txt[2]: pool next ERROR "),
                                    QStringLiteral("/tmp/doc.txt[3]: ERROR;end "), Summary(3, QStringLiteral("ERROR")),
                                    QString()}));
}

TEST_F(FindAll, ExportOptions)
{
    Load(u"xaaa\nb\nk: a", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a");
    g_bExportCountOnly = 1;
    w.FindAll(&output, kPath, 0);
    EXPECT_EQ(Lines(), QStringList({Summary(4, QStringLiteral("a")), QString()}));

    output.ClearLines();
    g_bExportCountOnly = 0;
    g_bExportDataOnly = 1;
    w.FindAll(&output, kPath, 0);
    EXPECT_EQ(Lines(), QStringList({QStringLiteral("xaaa"), QStringLiteral("k: a"), Summary(4, QStringLiteral("a")),
                                    QString()}));
    EXPECT_EQ(g_nTotalMatches, 8);
    Follow(1);
    EXPECT_TRUE(frame.opened.isEmpty()) << "only lines that begin with a dash are links";
    Follow(2);
    EXPECT_EQ(frame.opened, QStringList({QStringLiteral("/tmp/doc.txt:0")}));
}

TEST_F(FindAll, NoHitWritesNothing)
{
    Load(u"abc", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"z");
    w.FindAll(&output, kPath, 0);
    EXPECT_EQ(output.GetLineCount(), 0);
    EXPECT_EQ(g_nTotalMatches, 0);
}

TEST_F(FindAll, LongLineIsCutAfter990Units)
{
    std::u16string line(2000, u'y');
    line[1500] = u'a';
    Load(line, ENCODING_UTF16LE, LINE_END_DOS, true);
    Prepare(u"a");
    w.FindAll(&output, kPath, 0);
    ASSERT_EQ(output.GetLineCount(), 3);
    EXPECT_EQ(output.GetLine(0), QStringLiteral("/tmp/doc.txt[1]: ") + QString(990, u'y'));
}

TEST_F(FindAll, InASelectionOnlyHitsThatEndInsideCount)
{
    Load(u"a a a a", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a");
    g_bSearchInSelection = 1;
    Select(w, 6, 1); // hits at 2 and 4 end inside; the one at 6 ends after it
    w.FindAll(&output, kPath, 0);
    ASSERT_EQ(output.GetLineCount(), 3);
    EXPECT_EQ(output.GetLine(1), Summary(2, QStringLiteral("a")));
}

TEST_F(FindAll, WholeWordHits)
{
    Load(u"a aa a\na", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a", FR_MATCH_CASE | FR_WHOLE_WORD);
    w.FindAll(&output, kPath, 0);
    EXPECT_EQ(Lines(), QStringList({QStringLiteral("/tmp/doc.txt[1]: a aa a"), QStringLiteral("/tmp/doc.txt[2]: a"),
                                    Summary(3, QStringLiteral("a")), QString()}));
}

TEST_F(FindAll, CancelStopsWithTheHitsSoFar)
{
    Load(u"a\na\na", ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"a");
    // The first listed line asks to stop.
    InstallOutputWindowCalls({[](CDlgOutputWindow* pWindow, char16_t* pszLine) {
                                  SetCancelRequested(1);
                                  return pWindow->AddLine(pszLine);
                              },
                              [](CDlgOutputWindow* pWindow, int b) { pWindow->SetDashLinksOnly(b); }});
    w.FindAll(&output, kPath, 0);
    CDlgOutputWindow restore; // a new window installs the plain calls again
    EXPECT_EQ(Lines(), QStringList({QStringLiteral("/tmp/doc.txt[1]: a"),
                                    QStringLiteral("The operation was stopped unfinished."),
                                    Summary(1, QStringLiteral("a")), QString()}));
    EXPECT_EQ(g_nTotalMatches, 1);
}

// Find All behind the progress dialog writes from its worker without queue
// mode: the lines reach the window in the order written, on the window's
// timer or before a line its own thread writes (the frame's summary),
// whichever comes first; a clear drops those still on their way.
TEST_F(FindAll, LinesOfAnotherThreadComeInOrder)
{
    Load(u"one a\ntwo\nthree a\n", ENCODING_UTF8, LINE_END_UNIX);
    Prepare(u"a");
    const QStringList found({QStringLiteral("/tmp/doc.txt[1]: one a"), QStringLiteral("/tmp/doc.txt[3]: three a"),
                             Summary(2, QStringLiteral("a")), QString()});
    std::thread worker([this] { w.FindAll(&output, kPath, 0); });
    worker.join();
    for (int i = 0; i < 500 && output.GetLineCount() < 4; ++i)
        QTest::qWait(10);
    EXPECT_EQ(Lines(), found);

    output.ClearLines();
    worker = std::thread([this] { w.FindAll(&output, kPath, 0); });
    worker.join();
    output.AddText(QStringLiteral("after"));
    EXPECT_EQ(Lines(), found + QStringList{QStringLiteral("after")});

    output.ClearLines();
    worker = std::thread([this] { w.FindAll(&output, kPath, 0); });
    worker.join();
    output.ClearLines();
    QTest::qWait(2 * OUTPUT_PENDING_MS);
    EXPECT_EQ(output.GetLineCount(), 0);
}

// Find in files runs Find All over hidden windows on its worker: the lines
// wait in the queue and reach the window in order at the next flush.
TEST_F(FindAll, WorkerLinesAreQueuedUntilTheFlush)
{
    Load(u"one a\ntwo\nthree a\n", ENCODING_UTF8, LINE_END_UNIX);
    Prepare(u"a");
    CDlgOutputWindow::BeginQueuedOutput(0);
    std::thread worker([this] {
        w.FindAll(&output, kPath, 0);
        w.FindAll(&output, QStringLiteral("/tmp/second.txt"), 0);
    });
    worker.join();
    EXPECT_EQ(output.GetLineCount(), 0) << "nothing reaches the window before the timer";
    CDlgOutputWindow::FlushQueueOnTimer();
    CDlgOutputWindow::EndQueuedOutput();
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("/tmp/doc.txt[1]: one a"));
    EXPECT_EQ(lines[1], QStringLiteral("/tmp/doc.txt[3]: three a"));
    EXPECT_EQ(lines[4], QStringLiteral("/tmp/second.txt[1]: one a"));
    EXPECT_EQ(g_nTotalMatches, 4);
}

// The worker reads the tab size for each line it writes while the window
// reads and sets settings, with no settings file all along (no data folder
// to make one in): the worker's lines all take the default tab size.
TEST_F(FindAll, WorkerReadsTheTabSizeWhileTheWindowSetsSettings)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString strDataDir = g_szDataDir;
    const QString strProgramDir = g_szProgramDir;
    UseSandboxSettings(tmp.path());
    g_szDataDir = tmp.path() + QStringLiteral("/absent");
    MessageRecorder messages;

    constexpr int nLines = 200;
    std::u16string text;
    for (int i = 0; i < nLines; ++i)
        text += u"\ta\n";
    Load(text, ENCODING_UTF8, LINE_END_UNIX);
    Prepare(u"a");
    std::atomic<bool> bDone{false};
    std::thread worker([&] {
        w.FindAll(&output, kPath, 0);
        bDone = true;
    });
    int n = 0;
    do {
        EXPECT_EQ(CGlobalComponent::GetConfigValue(QStringLiteral("TAB_SIZE")), QStringLiteral("4"));
        CGlobalComponent::SetConfigValue(QStringLiteral("INDENT_SIZE"), QString::number(2 + n++ % 2));
    } while (!bDone.load());
    worker.join();
    for (int i = 0; i < 500 && output.GetLineCount() < nLines + 2; ++i)
        QTest::qWait(10);

    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), nLines + 2);
    for (int i = 0; i < nLines; ++i)
        ASSERT_EQ(lines[i], QStringLiteral("/tmp/doc.txt[%1]:     a").arg(i + 1));
    EXPECT_FALSE(QFile::exists(g_szDataDir));
    EXPECT_EQ(messages.texts.size(), 1) << "the file that cannot be written is told once";
    g_szDataDir = strDataDir;
    g_szProgramDir = strProgramDir;
}

} // namespace
