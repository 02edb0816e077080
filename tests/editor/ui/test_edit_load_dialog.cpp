// Loading a large text, and other long jobs of a text window, behind the
// real waiting-progress dialog.

#include "../search_fixture.h"
#include "../editor_pool_environment.h"
#include "core/ui/dlg_waiting_progress.h"
#include "editor/edit_progress.h"
#include "editor/encoding_change.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/ui/edit_progress_runner.h"
#include "core/wait_progress.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/ui/gui_thread.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/late_stop_driver.h"
#include "tests/support/message_recorder.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/thread_start_failure.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>


using namespace textwindow;

namespace {

class LoadDialog : public TextWindowTest {};

// Numbered lines of a large text, at least nBytes of them.
std::string NumberedLines(size_t nBytes)
{
    std::string text;
    for (int i = 0; text.size() < nBytes; ++i)
        text += "line " + std::to_string(i) + " of a large text\n";
    return text;
}

class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(std::function<void(QWidget*)> fn) : m_fn(std::move(fn)) {}
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show && pObject->isWidgetType())
            m_fn(static_cast<QWidget*>(pObject));
        return false;
    }

private:
    std::function<void(QWidget*)> m_fn;
};

TEST_F(LoadDialog, LargeTextIsIndexedOnAWorkerWhileTheDialogShows)
{
    InstallEditProgressRunner();
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "a line of a large text\n";
    LoadBytes(text, ENCODING_ANSI, LINE_END_UNIX);
    w.m_strFilePath = QStringLiteral("/tmp/some/large.txt");

    // What the dialog shows when it comes up: caught at its show event, as
    // a fast worker may end before a timer would see the dialog.
    bool bSeen = false;
    QString strTitle;
    ShowWatcher watcher([&](QWidget* pWidget) {
        if (auto* pDialog = qobject_cast<CDlgWaitingProgress*>(pWidget)) {
            bSeen = true;
            strTitle = pDialog->windowTitle();
        }
    });
    qApp->installEventFilter(&watcher);
    EXPECT_EQ(w.LoadText(), 1);
    qApp->removeEventFilter(&watcher);

    EXPECT_TRUE(bSeen) << "the dialog came up";
    EXPECT_EQ(strTitle, QStringLiteral("Progress"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "and closed again";
    EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
    EXPECT_EQ(g_bWaitingProgressReady.load(), 0);
    EXPECT_FALSE(w.IsBusy());
    EXPECT_TRUE(w.m_nEditFlags & EF_LOADED);
    EXPECT_EQ(w.GetDocLineCount(), 20001);
    EXPECT_EQ(RowText(19999), u"a line of a large text");
    SetEditProgressRunner(nullptr);
}

// The first screen of a large text is drawn while the rest still loads:
// from the rows indexed so far, with the worker held meanwhile, and the rest
// of the text indexed after it as before.
TEST_F(LoadDialog, TheFirstRowsAreDrawnBeforeTheLoadEnds)
{
    InstallEditProgressRunner();
    // Split into many chunks, so that the first is in long before the last.
    SetParallelScanOptions(4, 16384);
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + " of a large text\n";
    LoadBytes(text, ENCODING_ANSI, LINE_END_UNIX);
    w.m_strFilePath = QStringLiteral("/tmp/some/large.txt");
    CEditHostWidget host(&w);
    host.resize(600, 200);
    host.show();
    QApplication::processEvents();

    struct Paint {
        int nEarly;
        bool bLoaded;
        int64_t nRows;
        std::u16string first, lastShown;
    };
    std::vector<Paint> paints;
    struct PaintWatcher : QObject {
        std::function<void()> fn;
        bool eventFilter(QObject*, QEvent* pEvent) override
        {
            if (pEvent->type() == QEvent::Paint)
                fn();
            return false;
        }
    } watcher;
    watcher.fn = [&] {
        Paint p{w.GetEarlyRows(), (w.m_nEditFlags & EF_LOADED) != 0, -1, {}, {}};
        // The index holds still only while the first rows are drawn.
        if (p.nEarly == CEditBase::EARLY_ROWS_DRAWING) {
            p.nRows = w.GetLineCount();
            p.first = RowText(0);
            p.lastShown = RowText(w.GetRowsPerPage() - 1);
        }
        paints.push_back(p);
    };
    host.installEventFilter(&watcher);
    EXPECT_EQ(w.LoadText(), 1);
    host.removeEventFilter(&watcher);
    SetParallelScanOptions(-1, -1);

    auto early = std::find_if(paints.begin(), paints.end(),
                              [](const Paint& p) { return p.nEarly == CEditBase::EARLY_ROWS_DRAWING; });
    ASSERT_NE(early, paints.end()) << "the first rows were drawn during the load";
    EXPECT_EQ(std::count_if(paints.begin(), paints.end(),
                            [](const Paint& p) { return p.nEarly == CEditBase::EARLY_ROWS_DRAWING; }),
              1);
    EXPECT_FALSE(early->bLoaded);
    EXPECT_GT(early->nRows, w.GetRowsPerPage());
    EXPECT_LT(early->nRows, 20000) << "drawn before the whole text was indexed";
    EXPECT_EQ(early->first, u"line 0 of a large text");
    EXPECT_EQ(early->lastShown, u"line " + QString::number(w.GetRowsPerPage() - 1).toStdU16String() +
                                    u" of a large text");

    EXPECT_EQ(w.GetEarlyRows(), CEditBase::EARLY_ROWS_SHOWN);
    EXPECT_TRUE(w.m_nEditFlags & EF_LOADED);
    EXPECT_FALSE(w.IsBusy());
    EXPECT_EQ(w.GetDocLineCount(), 20001);
    EXPECT_EQ(RowText(19999), u"line 19999 of a large text");
    EXPECT_EQ(w.m_nGutterWidth, GutterWidthForLines(20001, g_nDigitWidth));

    // A window not on screen draws nothing early and keeps showing its
    // background when it comes up during the load.
    host.hide();
    w.m_nEditFlags &= ~EF_LOADED;
    paints.clear();
    SetParallelScanOptions(4, 16384);
    host.installEventFilter(&watcher);
    EXPECT_EQ(w.LoadText(), 1);
    host.removeEventFilter(&watcher);
    SetParallelScanOptions(-1, -1);
    EXPECT_TRUE(paints.empty());
    EXPECT_EQ(w.GetEarlyRows(), CEditBase::EARLY_ROWS_NONE);
    EXPECT_EQ(w.GetDocLineCount(), 20001);
    EXPECT_EQ(RowText(19999), u"line 19999 of a large text");
    SetEditProgressRunner(nullptr);
}

class WorkerJob : public SearchWindowTest {};

TEST_F(WorkerJob, ReplaceAllOfALargeTextRunsOnAWorkerWhileTheUiThreadProcessesEvents)
{
    InstallEditProgressRunner();
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += i % 100 == 0 ? "a line with a MARK in it\n" : "a line of a large text\n";
    LoadBytes(text, ENCODING_ANSI, LINE_END_UNIX);
    Prepare(u"MARK");
    PrepareReplace(u"Mark!");

    // A timer of the UI thread; the job waits until it has fired while the
    // window was busy, so the job and the events overlap for certain.
    std::atomic<int> ticks{0};
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (w.IsBusy())
            ticks.fetch_add(1);
    });
    tick.start();
    const std::thread::id ui = std::this_thread::get_id();
    bool bOnWorker = false, bHostless = false;
    const int nWorker =
        RunEditJob({&w}, QStringLiteral("Replacing large.txt"), int64_t(text.size()), [&] {
            bOnWorker = std::this_thread::get_id() != ui;
            bHostless = w.GetHost() == nullptr;
            for (int i = 0; i < 1000 && ticks.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            w.ReplaceAll(nullptr, QStringLiteral("large.txt"), FR_REPLACE_ALL);
        });
    tick.stop();

    EXPECT_EQ(nWorker, 1);
    EXPECT_TRUE(bOnWorker);
    EXPECT_TRUE(bHostless);
    EXPECT_GT(ticks.load(), 0);
    EXPECT_FALSE(w.IsBusy());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
    EXPECT_EQ(w.GetDocLineCount(), 20001);
    EXPECT_EQ(RowText(0), u"a line with a Mark! in it");
    EXPECT_EQ(RowText(19900), u"a line with a Mark! in it");
    EXPECT_EQ(RowText(19999), u"a line of a large text");
    EXPECT_EQ(w.m_pBuffer->GetTotalLength(), int64_t(text.size()) + 200);
    SetEditProgressRunner(nullptr);
}


// Increase Indent over every row of a large text runs on a worker behind
// the dialog. Stop answered while the worker stands at its point of no
// return (every row indented) takes the whole run back: the text, the
// index and the history as they were, nothing to redo.
TEST_F(LoadDialog, AWholeTextIndentRunsBehindTheDialogAndStopTakesItBack)
{
    InstallEditProgressRunner();
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + " of a large text\n";
    text += "the last line";
    LoadBytes(text, ENCODING_ANSI, LINE_END_UNIX);
    buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
    auto selectAll = [this] {
        const int64_t nLast = w.GetLineCount() - 1;
        w.m_nAnchorLine = w.m_nAnchorByte = w.m_nAnchorColumn = 0;
        w.m_nCaretLine = nLast;
        w.m_nCaretByte = w.GetRowLength(nLast);
        w.m_nCaretColumn = w.CharToColumn(nLast, w.m_nCaretByte);
        w.m_nCaretOffset = w.PositionToOffset(nLast, w.m_nCaretByte);
    };
    const int nVersion = buffer.GetCurrentVersion();

    // Stopped, answered late.
    auto stop = std::make_unique<LateStopDriver>();
    stop->Start();
    selectAll();
    w.IncreaseIndent();
    stop->Stop();
    const QStringList questions = stop->questions;
    const bool bClicked = stop->Clicked();
    stop.reset();
    SetCancelRequested(0);
    EXPECT_TRUE(bClicked);
    EXPECT_EQ(questions, QStringList{QStringLiteral("Do you want to stop the operation?")});
    EXPECT_TRUE(Text() == text);
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
    EXPECT_EQ(buffer.GetHighestVersion(), nVersion) << "nothing to redo";
    EXPECT_EQ(w.GetDocLineCount(), 20001);
    EXPECT_EQ(RowText(20000), u"the last line");
    EXPECT_FALSE(w.IsBusy());

    // Not stopped: every row indented, one version, undone whole.
    bool bSeen = false;
    ShowWatcher watcher([&](QWidget* pWidget) { bSeen = bSeen || qobject_cast<CDlgWaitingProgress*>(pWidget); });
    qApp->installEventFilter(&watcher);
    selectAll();
    w.IncreaseIndent();
    qApp->removeEventFilter(&watcher);
    EXPECT_TRUE(bSeen) << "the dialog came up";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
    const std::u16string indent = RowText(0).substr(0, RowText(0).size() - std::u16string(u"line 0 of a large text").size());
    ASSERT_FALSE(indent.empty());
    EXPECT_EQ(RowText(12345), indent + u"line 12345 of a large text");
    EXPECT_EQ(RowText(20000), indent + u"the last line");
    EXPECT_EQ(buffer.GetTotalLength(), int64_t(text.size() + 20001 * indent.size()));
    w.OnUndo();
    EXPECT_TRUE(Text() == text);
    SetEditProgressRunner(nullptr);
}

// A change of encoding in memory converts on a worker behind the dialog.
// Stop answered while the worker stands where the new text would go in
// leaves the text, its format and its redo as they were; not stopped, the
// text is converted as one version.
TEST_F(LoadDialog, AChangeOfEncodingConvertsOnAWorkerAndStopLeavesTheTextAsItWas)
{
    InstallEditProgressRunner();
    const std::string text = NumberedLines(1200000);
    LoadBytes(text, ENCODING_UTF8, LINE_END_UNIX);
    w.m_strFilePath = QStringLiteral("/tmp/some/large.txt");
    const uint32_t nOldFormat = w.m_nEditFlags & EF_FORMAT_MASK;
    // An edit undone: a redo to keep.
    const int v = buffer.PushVersion(0, 0);
    buffer.InsertData(v, 0, "x", 1);
    buffer.Recount();
    uint32_t nIgnored = 0;
    ASSERT_EQ(buffer.Undo(nIgnored), 1);
    buffer.Recount();
    const int nVersion = buffer.GetCurrentVersion();
    g_nFileFormat = MakeFileFormat(ENCODING_UTF16LE, BOM_NONE, LINE_END_UNIX);
    g_bRelabelOnly = 0;

    auto stop = std::make_unique<LateStopDriver>();
    stop->Start();
    EXPECT_EQ(w.ChangeFileEncoding(), 0);
    stop->Stop();
    const QStringList questions = stop->questions;
    const bool bClicked = stop->Clicked();
    stop.reset();
    SetCancelRequested(0);
    EXPECT_TRUE(bClicked);
    EXPECT_EQ(questions, QStringList{QStringLiteral("Do you want to stop the operation?")});
    EXPECT_TRUE(Text() == text);
    EXPECT_EQ(w.m_nEditFlags & EF_FORMAT_MASK, nOldFormat);
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
    EXPECT_EQ(buffer.GetHighestVersion(), nVersion + 1) << "the redo is kept";
    EXPECT_FALSE(w.IsBusy());

    bool bSeen = false;
    ShowWatcher watcher([&](QWidget* pWidget) { bSeen = bSeen || qobject_cast<CDlgWaitingProgress*>(pWidget); });
    qApp->installEventFilter(&watcher);
    EXPECT_EQ(w.ChangeFileEncoding(), 1);
    qApp->removeEventFilter(&watcher);
    EXPECT_TRUE(bSeen) << "the dialog came up";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(w.IsBusy());
    EXPECT_TRUE(Text() == Encode(std::u16string(text.begin(), text.end()), ENCODING_UTF16LE, false));
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
    EXPECT_EQ(RowText(1), u"line 1 of a large text");
    SetEditProgressRunner(nullptr);
}

// To Upper Case and Remove Trailing Spaces of a large text run on a worker
// behind the dialog, the UI thread answering meanwhile. Stop answered while
// the worker stands where the new text would go in leaves the text, its
// index and its redo as they were; not stopped, each command is one
// version, the text what `tr a-z A-Z` and `sed 's/ *$//'` make of it.
TEST_F(LoadDialog, CaseAndWhiteSpaceOfALargeTextRunBehindTheDialogAndStopLeavesTheText)
{
    InstallEditProgressRunner();
    std::string text, upper, trimmed;
    for (int i = 0; text.size() < 1200000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of a Large text" + std::string(size_t(i % 4), ' ');
        text += line + "\n";
        std::string u = line;
        for (char& c : u)
            c = c >= 'a' && c <= 'z' ? char(c - 32) : c;
        upper += u + "\n";
        trimmed += "LINE " + std::to_string(i) + " OF A LARGE TEXT\n";
    }
    LoadBytes(text, ENCODING_UTF8, LINE_END_UNIX);
    buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
    const std::vector<uint32_t> loaded = Entries(*w.m_pLineTree);
    auto selectAll = [this] {
        const int64_t nLast = w.GetLineCount() - 1;
        w.m_nAnchorLine = w.m_nAnchorByte = w.m_nAnchorColumn = 0;
        w.m_nCaretLine = nLast;
        w.m_nCaretByte = w.GetRowLength(nLast);
        w.m_nCaretColumn = w.CharToColumn(nLast, w.m_nCaretByte);
        w.m_nCaretOffset = w.PositionToOffset(nLast, w.m_nCaretByte);
    };
    // An edit undone: a redo to keep.
    const int v = buffer.PushVersion(0, 0);
    buffer.InsertData(v, 0, "x", 1);
    buffer.Recount();
    uint32_t nIgnored = 0;
    ASSERT_EQ(buffer.Undo(nIgnored), 1);
    buffer.Recount();
    const int nVersion = buffer.GetCurrentVersion();

    for (void (CEditText::*command)() : {&CEditText::MakeUppercase, &CEditText::RemoveTrailingSpaces}) {
        auto stop = std::make_unique<LateStopDriver>();
        stop->Start();
        selectAll();
        (w.*command)();
        stop->Stop();
        const QStringList questions = stop->questions;
        const bool bClicked = stop->Clicked(), bWaited = stop->WorkerWaited();
        stop.reset();
        SetCancelRequested(0);
        EXPECT_TRUE(bClicked);
        EXPECT_TRUE(bWaited) << "the worker waited for the answer while the UI thread asked";
        EXPECT_EQ(questions, QStringList{QStringLiteral("Do you want to stop the operation?")});
        EXPECT_TRUE(Text() == text);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
        EXPECT_EQ(buffer.GetHighestVersion(), nVersion + 1) << "the redo is kept";
        EXPECT_TRUE(Entries(*w.m_pLineTree) == loaded);
        EXPECT_FALSE(w.IsBusy());
    }

    bool bSeen = false;
    ShowWatcher watcher([&](QWidget* pWidget) { bSeen = bSeen || qobject_cast<CDlgWaitingProgress*>(pWidget); });
    qApp->installEventFilter(&watcher);
    selectAll();
    w.MakeUppercase();
    EXPECT_TRUE(bSeen) << "the dialog came up";
    EXPECT_TRUE(Text() == upper);
    bSeen = false;
    selectAll();
    w.RemoveTrailingSpaces();
    qApp->removeEventFilter(&watcher);
    EXPECT_TRUE(bSeen) << "the dialog came up";
    EXPECT_TRUE(Text() == trimmed);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(w.IsBusy());
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 2);
    EXPECT_EQ(RowText(12345), u"LINE 12345 OF A LARGE TEXT");
    w.OnUndo();
    EXPECT_TRUE(Text() == upper);
    w.OnUndo();
    EXPECT_TRUE(Text() == text);
    SetEditProgressRunner(nullptr);
}

// A Stop belongs to the job it was answered for. Stopped once, behind the
// real dialog and with nobody clearing the flag afterwards, the same
// command given again runs and changes the text; so does another command.
TEST_F(LoadDialog, AStopAnsweredOnceEndsThatJobOnlyAndTheCommandRunsAgain)
{
    InstallEditProgressRunner();
    std::string text, upper;
    for (int i = 0; text.size() < 300000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of a Large text";
        text += line + "\n";
        std::string u = line;
        for (char& c : u)
            c = c >= 'a' && c <= 'z' ? char(c - 32) : c;
        upper += u + "\n";
    }
    text += "the end";
    upper += "THE END";
    LoadBytes(text, ENCODING_UTF8, LINE_END_UNIX);
    buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
    auto selectAll = [this] {
        const int64_t nLast = w.GetLineCount() - 1;
        w.m_nAnchorLine = w.m_nAnchorByte = w.m_nAnchorColumn = 0;
        w.m_nCaretLine = nLast;
        w.m_nCaretByte = w.GetRowLength(nLast);
        w.m_nCaretColumn = w.CharToColumn(nLast, w.m_nCaretByte);
        w.m_nCaretOffset = w.PositionToOffset(nLast, w.m_nCaretByte);
    };
    const int nVersion = buffer.GetCurrentVersion();

    const struct {
        const char* name;
        void (CEditText::*command)();
    } commands[] = {{"To Upper Case", &CEditText::MakeUppercase}, {"Increase Indent", &CEditText::IncreaseIndent}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const std::string before = Text();
        const int nBefore = buffer.GetCurrentVersion();
        {
            LateStopDriver stop;
            stop.Start();
            selectAll();
            (w.*c.command)();
            stop.Stop();
            EXPECT_TRUE(stop.Clicked());
        }
        ASSERT_TRUE(Text() == before) << "stopped";
        ASSERT_EQ(buffer.GetCurrentVersion(), nBefore);

        bool bSeen = false;
        ShowWatcher watcher([&](QWidget* pWidget) { bSeen = bSeen || qobject_cast<CDlgWaitingProgress*>(pWidget); });
        qApp->installEventFilter(&watcher);
        selectAll();
        (w.*c.command)();
        qApp->removeEventFilter(&watcher);
        EXPECT_TRUE(bSeen) << "the dialog came up again";
        EXPECT_FALSE(Text() == before) << "the command given again changed the text";
        EXPECT_EQ(buffer.GetCurrentVersion(), nBefore + 1);
        EXPECT_FALSE(w.IsBusy());
    }
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 2);
    const std::u16string row = RowText(1234);
    EXPECT_TRUE(row.size() > 25 && row.substr(row.size() - 25) == u"LINE 1234 OF A LARGE TEXT");
    w.OnUndo();
    EXPECT_TRUE(Text() == upper) << "one version each";
    SetCancelRequested(0);
    SetEditProgressRunner(nullptr);
}

// A job inside another runs where it is, with no dialog of its own, and
// leaves the outer job's Stop standing for the outer job to read.
TEST_F(LoadDialog, AJobInsideAnotherKeepsTheOuterJobsStop)
{
    InstallEditProgressRunner();
    LoadBytes(std::string(200000, 'a'), ENCODING_ANSI, LINE_END_UNIX);
    int nInner = -2, nSeenInside = -1, nSeenAfter = -1;
    bool bReady = false;
    const int nOuter = RunEditJob({&w}, QStringLiteral("outer"), 200000, [&] {
        for (int i = 0; i < 2000 && !g_bWaitingProgressReady.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bReady = g_bWaitingProgressReady.load() != 0;
        SetCancelRequested(1);
        nInner = RunEditJob({}, QStringLiteral("inner"), 200000, [&] { nSeenInside = IsCancelRequested(); });
        nSeenAfter = IsCancelRequested();
    });
    EXPECT_EQ(nOuter, 1);
    EXPECT_TRUE(bReady);
    EXPECT_EQ(nInner, 0) << "ran where it was";
    EXPECT_EQ(nSeenInside, 1);
    EXPECT_EQ(nSeenAfter, 1);
    EXPECT_EQ(IsCancelRequested(), 1) << "for the outer job's starter to read";
    SetCancelRequested(0);
    SetEditProgressRunner(nullptr);
}

// A job whose worker cannot be started (no memory or threads to spare)
// ends at once with the memory-failure message: no dialog stays up, nobody
// waits for the worker, and the text, its index and its history are as
// they were. A load the text window cannot index is refused, as when the
// index finds no memory (the hex window then takes the file).
TEST_F(LoadDialog, AJobWhoseThreadCannotStartEndsWithAMessageAndLeavesTheText)
{
    InstallEditProgressRunner();
    const std::string text = NumberedLines(300000);
    LoadBytes(text, ENCODING_UTF8, LINE_END_UNIX);
    buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
    w.m_strFilePath = QStringLiteral("/tmp/some/large.txt");
    const std::vector<uint32_t> loaded = Entries(*w.m_pLineTree);
    const int nVersion = buffer.GetCurrentVersion();
    auto selectAll = [this] {
        const int64_t nLast = w.GetLineCount() - 1;
        w.m_nAnchorLine = w.m_nAnchorByte = w.m_nAnchorColumn = 0;
        w.m_nCaretLine = nLast;
        w.m_nCaretByte = w.GetRowLength(nLast);
        w.m_nCaretColumn = w.CharToColumn(nLast, w.m_nCaretByte);
        w.m_nCaretOffset = w.PositionToOffset(nLast, w.m_nCaretByte);
    };

    HangWatchdog watchdog(std::chrono::seconds(20), std::chrono::seconds(60));
    const struct {
        const char* name;
        std::function<void()> command;
    } commands[] = {
        {"To Upper Case", [&] { selectAll(); w.MakeUppercase(); }},
        {"Remove Trailing Spaces", [&] { selectAll(); w.RemoveTrailingSpaces(); }},
        {"Increase Indent", [&] { selectAll(); w.IncreaseIndent(); }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        MessageRecorder messages;
        bool bDialog = false;
        ShowWatcher watcher([&](QWidget* pWidget) { bDialog = bDialog || qobject_cast<CDlgWaitingProgress*>(pWidget); });
        qApp->installEventFilter(&watcher);
        watchdog.Arm(c.name);
        {
            NoThreadStarts none;
            c.command();
        }
        watchdog.Disarm();
        qApp->removeEventFilter(&watcher);
        EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Fail to allocate memory!")});
        EXPECT_FALSE(bDialog);
        EXPECT_TRUE(Text() == text);
        EXPECT_TRUE(Entries(*w.m_pLineTree) == loaded);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
        EXPECT_EQ(buffer.GetHighestVersion(), nVersion);
        EXPECT_FALSE(w.IsBusy());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
    }

    // With threads to be had again, the same command runs.
    selectAll();
    w.MakeUppercase();
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
    EXPECT_EQ(RowText(1), u"LINE 1 OF A LARGE TEXT");

    {
        MessageRecorder messages;
        watchdog.Arm("load");
        int nLoaded = -1;
        {
            NoThreadStarts none;
            nLoaded = w.LoadText();
        }
        watchdog.Disarm();
        EXPECT_EQ(nLoaded, 0) << "the text window refuses the text";
        EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Fail to allocate memory!")});
        EXPECT_FALSE(w.IsBusy());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
    }
    EXPECT_EQ(w.LoadText(), 1) << "and takes it once a thread can be had";
    EXPECT_EQ(RowText(1), u"LINE 1 OF A LARGE TEXT");
    SetEditProgressRunner(nullptr);
}

// Qt converts and scales a large image in parts on its pool's threads and
// waits for them; a part whose thread cannot be started would be waited
// for forever. The pool's threads made at start-up are kept, so the work
// still ends when no thread can be made.
TEST(NoThreadToBeHad, ALargeImageIsStillConvertedAndScaled)
{
    KeepToolkitPoolThreads();
    QImage image(1600, 1200, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 200));
    HangWatchdog watchdog(std::chrono::seconds(20), std::chrono::seconds(60));
    watchdog.Arm("image conversion");
    QImage converted, scaled;
    {
        NoThreadStarts none;
        for (int i = 0; i < 4; ++i) {
            converted = image.convertToFormat(i % 2 ? QImage::Format_RGB888 : QImage::Format_RGBX64);
            scaled = image.scaled(1400, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    watchdog.Disarm();
    EXPECT_EQ(converted.pixelColor(800, 600).red(), QColor(10, 20, 30, 200).red());
    EXPECT_EQ(scaled.size(), QSize(1400, 1000));
}

} // namespace
