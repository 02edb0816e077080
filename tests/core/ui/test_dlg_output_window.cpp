/*
 * Checks how the output window takes in text lines, shows them and follows the links in them, with
 * two recording fakes in place of the main frame and the compare frame. Text arrives by AddLine,
 * which either adds a row at once or, while the global queue flag is set, puts the line in a queue
 * that both windows share. A flush, called directly, by a timer or at the end of a job, moves
 * queued lines into a window. OpenLinkAtLine then reads the current row and calls a frame, and the
 * tests compare the recorded calls. The flag, queue, configuration and language maps are global,
 * so the fixture sets or resets what the next test depends on.
 */
#include "core/ui/dlg_output_window.h"

#include "core/global_component.h"
#include "core/main_frame_services.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFont>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The main frame as far as the output windows see it: two windows, and a
// record of what was opened and shown.
class TestMainFrame : public CMainFrameServices {
public:
    // Records the call instead of opening anything. The tests expect nLine to be zero-based: a
    // link ending in [12] arrives here as 11.
    int OpenFileAtLine(const QString& strPath, int64_t nLine) override
    {
        m_opened.push_back({strPath, nLine});
        return 1;
    }
    CDlgOutputWindow* GetOutputWindow(int nSearchFlags) override
    {
        // Only the FR_OUTPUT_WINDOW_2 bit decides, so flags without it lead to the first window.
        return (nSearchFlags & FR_OUTPUT_WINDOW_2) ? m_pWindow2 : m_pWindow1;
    }
    void ShowOutputPane(int nSearchFlags) override { m_shown.push_back(nSearchFlags); }
    QFont* GetEditorFont() override { return &m_font; }

    // The defaulted comparison lets a whole vector of opened links be checked in one EXPECT_EQ,
    // order included.
    struct Opened {
        QString path;
        int64_t line;
        bool operator==(const Opened&) const = default;
    };
    std::vector<Opened> m_opened;
    std::vector<int> m_shown;
    // Not owned: the fixture holds both windows and fills these in after it has built them.
    CDlgOutputWindow* m_pWindow1 = nullptr;
    CDlgOutputWindow* m_pWindow2 = nullptr;
    QFont m_font{QStringLiteral("DejaVu Sans Mono"), 10};
};

// Writes its calls as text into one list, so a test also sees the order between different kinds of
// call, such as "pair" before "show".
class TestCompareFrame : public CCompareFrameServices {
public:
    int GoToFileLine(const QString& strPath, int64_t nLine) override
    {
        m_calls.push_back(QStringLiteral("file %1 %2").arg(strPath).arg(nLine));
        return 1;
    }
    int GoToLinePair(int64_t nLeft, int64_t nRight, int bFollow) override
    {
        m_calls.push_back(QStringLiteral("pair %1 %2 %3").arg(nLeft).arg(nRight).arg(bFollow));
        return 1;
    }
    void ShowComparedLines() override { m_calls.push_back(QStringLiteral("show")); }
    QStringList m_calls;
};

// Lines are handed over in a writable buffer of 50,000 units.
int Add(CDlgOutputWindow& window, const QString& line)
{
    // Filling the buffer with zeros ends the text without a separate step, as the copy below never
    // reaches the last unit.
    std::vector<char16_t> buffer(OUTPUT_LINE_CAPACITY, 0);
    // Longer text is cut to one unit less than the capacity, which leaves room for the closing
    // zero.
    const qsizetype n = std::min<qsizetype>(line.size(), OUTPUT_LINE_CAPACITY - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(line.utf16()), n, buffer.begin());
    return window.AddLine(buffer.data());
}

// Copies the rows out, so that content, order and count can be compared at once.
QStringList Lines(const CDlgOutputWindow& window)
{
    QStringList lines;
    for (int i = 0; i < window.GetLineCount(); ++i)
        lines << window.GetLine(i);
    return lines;
}

// Makes the row current without a mouse event. OpenLinkAtLine takes no row, so this is how the
// tests tell it which line to follow.
void Select(CDlgOutputWindow& window, int row)
{
    QListView* view = window.GetListView();
    view->setCurrentIndex(view->model()->index(row, 0));
}

// Gives each test two new windows and a main frame that knows them. The windows must live on the
// thread that runs the test, because Qt widgets belong to the GUI thread.
class OutputWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bConfigLoaded = 1;
        // Set again for each test, so the tab sizes of 200 and 128 that some tests put in do not
        // reach the next one.
        g_mapConfig.insert(QStringLiteral("TAB_SIZE"), QStringLiteral("4"));
        // The frame has to be in place before the windows are built: the first test expects the
        // list to have the frame's editor font without any further call.
        SetMainFrameServices(&m_frame);
        m_window1 = std::make_unique<CDlgOutputWindow>();
        m_window2 = std::make_unique<CDlgOutputWindow>();
        m_frame.m_pWindow1 = m_window1.get();
        m_frame.m_pWindow2 = m_window2.get();
        m_window1->resize(400, 200);
    }
    void TearDown() override
    {
        // The flag and the queue outlive the fixture. Without this, a line left behind, such as
        // "stray" below, could turn up in a later test.
        g_bQueueOutputLines.store(0);
        ClearQueuedOutputLines();
        SetMainFrameServices(nullptr);
    }

    // Declared before the windows and therefore destroyed after them, so the font and the window
    // pointers it holds are still there while the windows go.
    TestMainFrame m_frame;
    std::unique_ptr<CDlgOutputWindow> m_window1;
    std::unique_ptr<CDlgOutputWindow> m_window2;
};

TEST_F(OutputWindowTest, DirectLinesAppearInOrderWithTabsExpanded)
{
    EXPECT_EQ(m_window1->GetListView()->font(), m_frame.m_font);
    // Until a line has been measured the extent is a fixed 10000; the first line replaces it even
    // though it is narrower.
    EXPECT_EQ(m_window1->GetHorizontalExtent(), 10000);

    EXPECT_EQ(Add(*m_window1, QStringLiteral("one")), 0);
    const int narrow = m_window1->GetHorizontalExtent();
    EXPECT_LT(narrow, 10000); // the first measured line sets the width
    // AddLine returns the index of the new row, here 1 for the second line.
    EXPECT_EQ(Add(*m_window1, QStringLiteral("a\tb")), 1);
    EXPECT_EQ(Add(*m_window1, QString(300, u'w')), 2);
    EXPECT_GT(m_window1->GetHorizontalExtent(), narrow);
    const int wide = m_window1->GetHorizontalExtent();
    EXPECT_EQ(Add(*m_window1, QStringLiteral("x")), 3);
    EXPECT_EQ(m_window1->GetHorizontalExtent(), wide); // never narrows
    // A tab becomes TAB_SIZE blanks wherever it stands, not a jump to the next tab stop: "a\tb"
    // gets four blanks after the "a", where a stop at column 4 would give three.
    EXPECT_EQ(Lines(*m_window1),
              (QStringList{"one", "a    b", QString(300, u'w'), "x"}));

    // The size is read again for lines added later, and it is capped: 200 yields 128 blanks.
    g_mapConfig.insert(QStringLiteral("TAB_SIZE"), QStringLiteral("200"));
    Add(*m_window1, QStringLiteral("\t|"));
    EXPECT_EQ(m_window1->GetLine(4), QString(128, u' ') + u'|');

    EXPECT_EQ(m_window1->ClearLines(), 1);
    EXPECT_EQ(m_window1->GetLineCount(), 0);
}

TEST_F(OutputWindowTest, UpdateHorizontalExtentMeasuresEveryLine)
{
    QFont font(m_frame.m_font);
    // Without kerning the width of a run is the sum of its characters, so 500 letters measure
    // exactly 500 * m and the expected extents can be worked out.
    font.setKerning(false);
    const QFontMetrics metrics(font);
    const int m = metrics.horizontalAdvance(QChar(u'm'));
    Add(*m_window1, QStringLiteral("short"));
    Add(*m_window1, QString(500, u'm'));
    // Adding a line leaves a margin of 50 beyond the text.
    EXPECT_EQ(m_window1->GetHorizontalExtent(), 500 * m + 50);
    m_window1->UpdateHorizontalExtent();
    // The full measurement uses a larger margin than AddLine does: one average character plus 100
    // instead of 50.
    EXPECT_EQ(m_window1->GetHorizontalExtent(), 500 * m + metrics.averageCharWidth() + 100);
    // The widest line measured so far still decides when the next one widens.
    Add(*m_window1, QString(499, u'm'));
    // 499 letters are narrower than the 500 already measured, so the extent from the full
    // measurement stays as it was.
    EXPECT_EQ(m_window1->GetHorizontalExtent(), 500 * m + metrics.averageCharWidth() + 100);
}

TEST_F(OutputWindowTest, QueuedLinesWaitForAFlush)
{
    g_bQueueOutputLines.store(1);
    // -1 means the line was queued and has no row yet.
    EXPECT_EQ(Add(*m_window1, QStringLiteral("q1")), -1);
    EXPECT_EQ(Add(*m_window2, QStringLiteral("q2\tx")), -1);
    EXPECT_EQ(m_window1->GetLineCount(), 0);
    EXPECT_EQ(m_window2->GetLineCount(), 0);
    m_window1->FlushQueuedLines();
    // Queued lines do not remember the window they came through. Both land in the window that
    // flushes, in the order they were added, and with their tabs expanded.
    EXPECT_EQ(Lines(*m_window1), (QStringList{"q1", "q2    x"}));
    m_window1->FlushQueuedLines();
    EXPECT_EQ(m_window1->GetLineCount(), 2); // the queue was emptied
}

// A find in files: the starter turns queue mode on for the second window,
// a worker writes through whichever window it holds, the frame's timer
// moves the lines, and the end of the job moves the rest.
TEST_F(OutputWindowTest, WorkerLinesReachTheJobsWindowInOrder)
{
    Add(*m_window2, QStringLiteral("old result"));
    // Starting a job empties the chosen window and shows its pane; "old result" must be gone
    // before the first new line comes.
    CDlgOutputWindow::BeginQueuedOutput(FR_OUTPUT_WINDOW_2);
    EXPECT_EQ(m_window2->GetLineCount(), 0);
    EXPECT_EQ(m_frame.m_shown, std::vector<int>{FR_OUTPUT_WINDOW_2});

    constexpr int kLines = 3000;
    // Counted on the worker and compared after the join; done is also polled by the main thread
    // while the worker runs, so it has to be atomic.
    std::atomic<int> queued{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::vector<char16_t> buffer(OUTPUT_LINE_CAPACITY);
        for (int i = 0; i < kLines; ++i) {
            // For i = 0 this gives "/tmp/f.txt[1]: hit", a tab and "0". The running number lets
            // the loop further down notice a lost, doubled or swapped line.
            const std::u16string text = u"/tmp/f.txt[" + QString::number(i + 1).toStdU16String()
                                        + u"]: hit\t" + QString::number(i).toStdU16String();
            std::copy(text.begin(), text.end(), buffer.begin());
            // The buffer is reused for the next line, so each text needs its own closing zero.
            buffer[text.size()] = 0;
            // The worker deliberately writes through the first window although the job belongs to
            // the second: the flush decides the target.
            if (m_window1->AddLine(buffer.data()) == -1)
                ++queued;
        }
        done = true;
    });
    QTimer timer;
    // Plays the part of the frame's timer. The callback runs on the main thread, where the rows
    // may be touched.
    QObject::connect(&timer, &QTimer::timeout, [] { CDlgOutputWindow::FlushQueueOnTimer(); });
    timer.start(1);
    // The timer fires only while events are processed, so the main thread keeps its event loop
    // going instead of blocking in join.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Joining comes before EndQueuedOutput, so that the last flush finds all the lines in the
    // queue.
    worker.join();
    timer.stop();
    CDlgOutputWindow::EndQueuedOutput();

    EXPECT_EQ(queued, kLines);
    EXPECT_EQ(g_bQueueOutputLines.load(), 0);
    EXPECT_EQ(m_window1->GetLineCount(), 0);
    ASSERT_EQ(m_window2->GetLineCount(), kLines);
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(m_window2->GetLine(i), QStringLiteral("/tmp/f.txt[%1]: hit    %2").arg(i + 1).arg(i));
    // One entry is from the start of the job, the other was added by the time it ended; flushing
    // 3000 lines must not show the pane again and again.
    EXPECT_EQ(m_frame.m_shown, (std::vector<int>{FR_OUTPUT_WINDOW_2, FR_OUTPUT_WINDOW_2}));
    EXPECT_GT(m_window2->GetHorizontalExtent(), 0);

    // Without queue mode the timer moves nothing.
    g_bQueueOutputLines.store(0);
    // QueueOutputLine queues whatever the flag says. The timer flush leaves the line alone while
    // the flag is 0, and TearDown discards it.
    QueueOutputLine(QStringLiteral("stray"));
    CDlgOutputWindow::FlushQueueOnTimer();
    EXPECT_EQ(m_window2->GetLineCount(), kLines);
}

TEST_F(OutputWindowTest, WorkerLineOutsideQueueModeIsHandedToTheWindowsThread)
{
    Add(*m_window1, QStringLiteral("first"));
    // A plain int is enough here, as it is read only after the join.
    int result = 0;
    std::thread worker([&] {
        std::vector<char16_t> buffer(OUTPUT_LINE_CAPACITY, 0);
        buffer[0] = u'w';
        result = m_window1->AddLine(buffer.data());
    });
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(m_window1->GetLineCount(), 1); // no widget touched by the worker
    // The line waits as an event for the window's thread and becomes a row when that thread
    // processes events.
    QCoreApplication::processEvents();
    EXPECT_EQ(Lines(*m_window1), (QStringList{"first", "w"}));
}

TEST_F(OutputWindowTest, DoubleClickOpensThePathAtItsLine)
{
    // The rows cover a link with a number, one without, a path that itself holds brackets, a count
    // with no path, a dashed closing line, and a link in the last row.
    const QStringList lines{
        "/home/u/a.txt[12]: int x = 0;",
        "/home/u/a.txt: no number",
        "/tmp/x[2]/b.c[40]: v[3]: w",
        "Found 3 occurrences of \"x\".",
        "- - - - -  - - - - - /home/u/a.txt: Found 3 occurrences of \"x\". - - - - -  - - - - -        ",
        "/home/u/last.txt[5]: the last line is never a link",
    };
    for (const QString& line : lines)
        Add(*m_window1, line);

    // Nothing selected: nothing happens.
    m_window1->OpenLinkAtLine();
    EXPECT_TRUE(m_frame.m_opened.empty());

    for (int row = 0; row < lines.size(); ++row) {
        Select(*m_window1, row);
        m_window1->OpenLinkAtLine();
    }
    using O = TestMainFrame::Opened;
    // Six rows give four calls. In the third, the [2] inside the path and the [3] in the text are
    // passed over and [40] becomes 39. A link without a number opens at 0. The count row and the
    // last row open nothing.
    EXPECT_EQ(m_frame.m_opened, (std::vector<O>{{"/home/u/a.txt", 11},
                                                {"/home/u/a.txt", 0},
                                                {"/tmp/x[2]/b.c", 39},
                                                {"/home/u/a.txt", 0}}));

    // With dash links only, just the closing line of the run is followed.
    m_frame.m_opened.clear();
    m_window1->SetDashLinksOnly(1);
    for (int row = 0; row < lines.size(); ++row) {
        Select(*m_window1, row);
        m_window1->OpenLinkAtLine();
    }
    EXPECT_EQ(m_frame.m_opened, (std::vector<O>{{"/home/u/a.txt", 0}}));
    m_window1->SetDashLinksOnly(0);

    // A real double click on the list.
    m_frame.m_opened.clear();
    m_window1->show();
    QListView* view = m_window1->GetListView();
    // The row has a usable rectangle for the mouse only once the window is laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window1.get()));
    const QRect rect = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    // Exactly one entry: the single click before the double click must not open the file as well.
    EXPECT_EQ(m_frame.m_opened, (std::vector<O>{{"/home/u/a.txt", 11}}));
}

TEST_F(OutputWindowTest, CompareWindowMovesThePanes)
{
    TestCompareFrame frame;
    // From here on links go to the compare frame, and the main frame must not be asked, which the
    // last check confirms.
    m_window1->SetCompareFrame(&frame);
    for (const char* line : {"[12]<-->[15]: a<-->b", "[]<-->[7]: <-->b", "[9]<-->[]: a<-->",
                             "/l/a.txt[3]: x", "[1]<-->[1]: last"})
        Add(*m_window1, QString::fromUtf8(line));
    for (int row = 0; row < m_window1->GetLineCount(); ++row) {
        Select(*m_window1, row);
        m_window1->OpenLinkAtLine();
    }
    // Numbers arrive zero-based, so [12] and [15] become 11 and 14, and an empty bracket arrives
    // as -2. Each pair is followed by "show", but the file link is not. Unlike in the main frame
    // case, the last row is followed too.
    EXPECT_EQ(frame.m_calls, (QStringList{"pair 11 14 1", "show", "pair -2 6 1", "show",
                                          "pair 8 -2 1", "show", "file /l/a.txt 2",
                                          "pair 0 0 1", "show"}));
    EXPECT_TRUE(m_frame.m_opened.empty());
}

TEST_F(OutputWindowTest, ContextMenuCopiesEveryLineWithCrLf)
{
    g_mapLanguage.insert(QStringLiteral("&Copy to Clipboard"), QStringLiteral("&Kopieren"));
    std::unique_ptr<QMenu> menu(m_window1->CreateContextMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* copy = menu->actions().first();
    EXPECT_EQ(copy->text(), QStringLiteral("&Kopieren"));
    EXPECT_EQ(copy->data().toInt(), ID_OUTPUT_COPY_TO_CLIPBOARD);
    // The menu took its text when it was created, so the map can be emptied now and does not
    // affect later tests.
    g_mapLanguage.clear();

    QApplication::clipboard()->setText(QStringLiteral("before"));
    copy->trigger();
    // The old text has to be replaced even when there is nothing to copy.
    EXPECT_EQ(QApplication::clipboard()->text(), QString()); // empty pane: empty text

    Add(*m_window1, QStringLiteral("one"));
    Add(*m_window1, QString());
    Add(*m_window1, QStringLiteral("three"));
    copy->trigger();
    // The same action is triggered again after the rows were added, so it must read them at that
    // moment. The blank row keeps its own line end: three rows, three line ends.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\n\nthree\n"));

    // The right button anywhere on the pane pops the menu up.
    m_window1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window1.get()));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), m_window1->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(m_window1->GetListView()->viewport(), &event);
    QMenu* popup = nullptr;
    // The menu created above was never shown, so being visible is what marks the popup.
    for (QMenu* candidate : m_window1->findChildren<QMenu*>())
        if (candidate->isVisible())
            popup = candidate;
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions().first()->data().toInt(), ID_OUTPUT_COPY_TO_CLIPBOARD);
    popup->close();
}

TEST_F(OutputWindowTest, EnterAndEscapeKeepThePaneAndColoursApply)
{
    m_window1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window1.get()));
    // Escape would close a plain QDialog, but the pane has to stay.
    QTest::keyClick(m_window1.get(), Qt::Key_Escape);
    QTest::keyClick(m_window1.get(), Qt::Key_Return);
    EXPECT_TRUE(m_window1->isVisible());

    m_window1->SetColors(0x0000FF, 0x00FF00); // COLORREF: red background, green text
    const QPalette palette = m_window1->GetListView()->palette();
    EXPECT_EQ(palette.color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(palette.color(QPalette::Text), QColor(0, 255, 0));
    // The getter gives back the COLORREF value as it was set, with red in the low byte, not a
    // QColor value.
    EXPECT_EQ(m_window1->GetBackgroundColor(), 0x0000FFu);
}

// Very long lines and a big batch must neither crash nor stall the pane.
TEST_F(OutputWindowTest, HugeLinesAndBatchesStayUsable)
{
    g_mapConfig.insert(QStringLiteral("TAB_SIZE"), QStringLiteral("128"));
    std::vector<char16_t> buffer(OUTPUT_LINE_CAPACITY, u'\t');
    // 49,999 tabs at 128 blanks each would make about 6.4 million units, so expansion has to stop
    // at the line capacity less one.
    buffer[OUTPUT_LINE_CAPACITY - 1] = 0;
    EXPECT_EQ(m_window1->AddLine(buffer.data()), 0);
    EXPECT_EQ(m_window1->GetLine(0).size(), OUTPUT_LINE_CAPACITY - 1);
    // The caller's buffer keeps its closing zero after the call.
    EXPECT_EQ(buffer[OUTPUT_LINE_CAPACITY - 1], 0);

    // A link far beyond the first 11,000 units is still followed.
    const QString path = QStringLiteral("/tmp/") + QString(20000, u'p');
    Add(*m_window1, path + QStringLiteral("[8]: x"));
    // The last row is not followed as a link, so an empty line goes behind the one under test.
    Add(*m_window1, QString());
    Select(*m_window1, 1);
    m_window1->OpenLinkAtLine();
    ASSERT_EQ(m_frame.m_opened.size(), 1u);
    EXPECT_EQ(m_frame.m_opened[0].path, path);
    EXPECT_EQ(m_frame.m_opened[0].line, 7);

    g_bQueueOutputLines.store(1);
    for (int i = 0; i < 100000; ++i)
        QueueOutputLine(QStringLiteral("line %1").arg(i));
    // A direct flush works with the flag off, unlike the timer flush.
    g_bQueueOutputLines.store(0);
    m_window1->FlushQueuedLines();
    // Three rows were there before the batch of 100,000, so the last index is 100002.
    EXPECT_EQ(m_window1->GetLineCount(), 100003);
    EXPECT_EQ(m_window1->GetLine(100002), QStringLiteral("line 99999"));

    // Painting the long rows scrolled far right, and at the end of the list.
    m_window1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window1.get()));
    m_window1->UpdateHorizontalExtent();
    QListView* view = m_window1->GetListView();
    view->scrollToTop();
    QCoreApplication::processEvents();
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
    // Grabbing makes the viewport paint at once, so drawing really runs at this scroll position.
    EXPECT_FALSE(view->viewport()->grab().isNull());
    view->scrollToBottom();
    EXPECT_FALSE(view->viewport()->grab().isNull());
}

} // namespace

int main(int argc, char** argv)
{
    // Lives until main returns, so the sandbox directory is there for the whole run and is deleted
    // afterwards.
    QTemporaryDir home;
    UseSandboxHome(home.path());
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
