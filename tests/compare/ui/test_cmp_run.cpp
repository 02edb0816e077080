// The compare run over real documents and views: the summary, the direct
// and the worker path, the block lists, re-comparing after changes, the slot
// arrays that cannot be had, and the selection dialog.

#include "tests/document/doc_test_support.h"
#include "tests/document/ui/view_fakes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/offscreen_test_main.h"
#include "compare/cmp_bars.h"
#include "compare/compare_alignment.h"
#include "compare/compare_engine.h"
#include "compare/ui/cmp_frame.h"
#include "compare/ui/dlg_cmp_detail_bar.h"
#include "compare/ui/dlg_cmp_selection.h"
#include "core/app_settings.h"
#include "core/main_frame_services.h"
#include "core/memory_pool.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/dlg_waiting_progress.h"
#include "core/wait_progress.h"
#include "editor/compare_alignment.h"
#include "editor/edit_flags.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/ui/editor_font.h"
#include "platform/app_services.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"
#include "text/file_type.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// Main frame services for the tests: GetOutputWindow hands out the one window held here for
// whatever index is asked, the font is null, and OpenFileAtLine and ShowOutputPane do nothing.
class MainServices : public CMainFrameServices {
public:
    int OpenFileAtLine(const QString&, int64_t) override { return 0; }
    CDlgOutputWindow* GetOutputWindow(int) override { return &output; }
    void ShowOutputPane(int) override {}
    QFont* GetEditorFont() override { return nullptr; }
    // Given out by address, so this object has to outlive its registration; TearDown unregisters
    // it before the fixture goes.
    CDlgOutputWindow output;
};

// Fixture for runs on real files. Open writes a file and builds a document and a view for it,
// Compare builds a window and runs it over two such views, and Summary and OutputLines read what
// the window shows. The fixture owns documents and views, but only watches the windows, which
// delete themselves some time after they close. A test that closes a window, or expects a run to
// close it, therefore has to call Flush before it looks for the window's end.
class CmpRunTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        InitFileTypeDefaults();
        // If this fails, SetUp returns here and googletest skips the test body but still runs
        // TearDown, which finds empty lists and only clears the registrations.
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        SetViewFrameServices(&m_services);
        SetMainFrameServices(&m_main);
        InstallCmpAlignmentReader();
        g_bEnableWordWrapByDefault = 0;
    }
    // Takes things down in order of dependence: windows first, then the views they compare, then
    // the documents, and the service objects only when nothing built on them is left.
    void TearDown() override
    {
        // Comes first because a test that left early could leave the hook installed, and it would
        // then fail allocations during the teardown and in later tests.
        CMemoryPool::SetSystemAllocFailureForTests(nullptr);
        // A window the test has already closed and flushed reads as null here and is skipped.
        for (const QPointer<CCmpFrame>& frame : m_frames)
            if (frame)
                frame->close();
        // Closing only schedules the deletion. The windows must really be gone before the views
        // they point to are destroyed.
        Flush();
        // Each view was built on a raw pointer to its document, so the views go before the
        // documents.
        m_views.clear();
        m_docs.clear();
        SetCmpAlignmentReader(nullptr);
        SetMainFrameServices(nullptr);
        SetViewFrameServices(nullptr);
        DocTest::TearDown();
    }
    // Makes a document and its view from bytes, by way of a real file in the test's directory. The
    // returned view belongs to m_views and lives until TearDown. The same name used twice in one
    // test overwrites the earlier file.
    CVorlindelView* Open(const QString& name, const QByteArray& bytes)
    {
        const QString path = Path(name);
        QFile f(path);
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // QFile buffers what is written, so the file has to be closed before OpenDocumentData
        // reads it from disk.
        f.close();
        EXPECT_EQ(OpenDocumentData(path), 1);
        m_docs.push_back(std::make_unique<CVorlindelDoc>());
        m_views.push_back(std::make_unique<CVorlindelView>(m_docs.back().get()));
        m_views.back()->resize(400, 300);
        m_docs.back()->SetTitle(path);
        m_docs.back()->OnNewDocument(0);
        return m_views.back().get();
    }
    // A window made as the compare command makes it; the run's result is
    // StartCompare's.
    CCmpFrame* Compare(CVorlindelView* left, CVorlindelView* right, int* pnResult = nullptr, int nFlags = 0)
    {
        // No owner: the window deletes itself after closing, so m_frames keeps a QPointer and not
        // a unique_ptr.
        auto* frame = new CCmpFrame;
        EXPECT_EQ(frame->LoadFrame(), 1);
        m_frames.push_back(frame);
        // Set before StartCompare so that the first run already compares with these flags.
        frame->SetCompareFlags(nFlags);
        const int nResult = frame->StartCompare(left, right);
        if (pnResult)
            *pnResult = nResult;
        // Reached after a failed run too. The deletion of a closed window is only pending at this
        // point, so a caller that expects failure flushes after this function and not before.
        frame->ShowCompareWindow();
        return frame;
    }
    // Carries out pending deletions. processEvents alone does not deliver DeferredDelete events
    // when no event loop is running, so they are sent explicitly; the second round catches
    // deletions that were scheduled while the other events were handled.
    static void Flush()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The cast is unchecked: IDC_SUMMARY has to stay a QLabel.
    static QString Summary(CCmpFrame* frame)
    {
        return static_cast<QLabel*>(frame->GetDetailBar()->Control(CDlgCmpDetailBar::IDC_SUMMARY))->text();
    }
    static QStringList OutputLines(CCmpFrame* frame)
    {
        QStringList lines;
        for (int i = 0; i < frame->GetOutputWindow()->GetLineCount(); ++i)
            lines << frame->GetOutputWindow()->GetLine(i);
        return lines;
    }
    // A text of n lines "line <i> of <tag>", each padded to width bytes.
    static QByteArray Lines(int n, const char* tag, int width = 0)
    {
        // Width leaves out the line end, so width 49 gives 50 bytes a line. Padding only
        // lengthens: a line already at or over the width stays whole. The text ends in a line end,
        // which the editor shows as one more, empty line.
        QByteArray text;
        for (int i = 0; i < n; ++i) {
            QByteArray line = QByteArray("line ") + QByteArray::number(i) + " of " + tag;
            if (line.size() < width)
                line.append(width - line.size(), '.');
            text += line + "\n";
        }
        return text;
    }

    FakeFrame m_services;
    MainServices m_main;
    // Declared before m_views, so that even without TearDown's clearing the views would be
    // destroyed first.
    std::vector<std::unique_ptr<CVorlindelDoc>> m_docs;
    std::vector<std::unique_ptr<CVorlindelView>> m_views;
    // In the order the windows were made, which lets tests fetch the window of a case by its
    // index. Entries are never removed; they turn null when the window is deleted.
    std::vector<QPointer<CCmpFrame>> m_frames;
};

// ---- Summary ----

TEST_F(CmpRunTest, SummaryTellsIdenticalFromDifferentFiles)
{
    // The name also becomes part of the two file names, so it may hold only characters a file name
    // allows.
    struct Case {
        const char* name;
        QByteArray left, right;
        QString summary;
        int nFlags;
    } cases[] = {
        {"identical", "a\nb\nc", "a\nb\nc", "These two files are identical.", 0},
        {"one line changed", "a\nb\nc", "a\nx\nc",
         "These two files are different. Left File: 2 identical lines, 1 different lines. Right File: 2 identical "
         "lines, 1 different lines.",
         0},
        {"a right-only line", "a\nc", "a\nb\nc",
         "These two files are different. Left File: 2 identical lines, 0 different lines. Right File: 2 identical "
         "lines, 1 different lines.",
         0},
        // A final line end adds no identical empty line.
        {"an empty file against lines ending in a line end", "", "a\nb\n",
         "These two files are different. Left File: 0 identical lines, 0 different lines. Right File: 0 identical "
         "lines, 2 different lines.",
         0},
        {"both ending in a line end", "a\nb\n", "a\nx\n",
         "These two files are different. Left File: 1 identical lines, 1 different lines. Right File: 1 identical "
         "lines, 1 different lines.",
         0},
        {"both ending in a line end, identical", "a\n", "a\n", "These two files are identical.", 0},
        {"case ignored", "Cat\n  dog", "cat\ndog  ", "These two files are identical.",
         CMP_IGNORE_CASE | CMP_IGNORE_LEADING | CMP_IGNORE_TRAILING},
    };
    // One recorder for all cases: as the list at the end holds a single text, no compare run may
    // put up a box of its own.
    MessageRecorder boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVorlindelView* left = Open(QString("l_%1.txt").arg(c.name), c.left);
        CVorlindelView* right = Open(QString("r_%1.txt").arg(c.name), c.right);
        int nResult = 0;
        CCmpFrame* frame = Compare(left, right, &nResult, c.nFlags);
        EXPECT_EQ(nResult, 1);
        EXPECT_EQ(Summary(frame), c.summary);
        // The detail bar judges the first row as the summary does.
        frame->GetLeftPane()->GoToRow(0);
        frame->GetRightPane()->GoToRow(0);
        // Called after both panes have moved, so the caption read below speaks of row 0 on either
        // side.
        frame->ShowComparedLines();
        // Only the identical cases are checked. In files that differ the first row can still be
        // equal, as "a" is in a, b, c against a, x, c, so the overall result does not settle the
        // caption.
        if (c.summary == "These two files are identical.") {
            EXPECT_EQ(static_cast<QLabel*>(frame->GetDetailBar()->Control(CDlgCmpDetailBar::IDC_CAPTION))->text(),
                      "The selected two lines are identical:");
        }
        EXPECT_EQ(frame->GetLeftSourceView(), left);
        EXPECT_EQ(frame->GetRightSourceView(), right);
        // The flag is looked for in the pane's own editor, not in the source view the pane was
        // made from.
        EXPECT_TRUE(frame->GetLeftPane()->GetTextEdit()->m_nEditFlags & EF_COMPARE_MODE);
    }
    // Nothing to list in identical files.
    EXPECT_EQ(m_frames[0]->OnCommand(ID_CMP_ALL_DIFFERENT_BLOCKS), 1);
    // m_frames[0] is the window of the first case, "identical". The command counts as handled (it
    // returns 1) although all it does is tell the user and leave the list empty.
    EXPECT_EQ(boxes.texts, QStringList{"No different lines were found!"});
    EXPECT_EQ(boxes.captions, QStringList{"Error"});
    EXPECT_EQ(m_frames[0]->GetOutputWindow()->GetLineCount(), 0);
}

// ---- Direct and worker path ----

TEST_F(CmpRunTest, LargeDocumentsCompareOnAWorkerWhileTheirWindowsAreHidden)
{
    // 999,999 bytes run directly; one more byte takes the worker.
    for (const int64_t nBytes : {int64_t(999999), int64_t(1000000)}) {
        SCOPED_TRACE(nBytes);
        const bool bWorker = nBytes >= CMP_DIRECT_RUN_BYTES;
        // 20,000 lines of 50 bytes make exactly 1,000,000. The resize below cuts the last line
        // end, and for 999,999 one padding dot as well, before the line end is put back; both
        // sizes thus have 20,000 lines and the same expected summary.
        QByteArray big = Lines(20000, "both", 49);
        big.resize(nBytes - 1);
        big += "\n";
        CVorlindelView* left = Open(QString("big%1.txt").arg(nBytes), big);
        // 1,505 bytes. Added to the 999,999 of the left file they would pass the limit, so the
        // first round also shows that the two sizes are not summed.
        CVorlindelView* right = Open(QString("small%1.txt").arg(nBytes), Lines(30, "both", 49) + "tail\n");
        // An earlier window of the same documents hides for the run too.
        CCmpFrame* other = Compare(left, right);
        // Without this the later check that the window was hidden during the run would prove
        // nothing.
        ASSERT_TRUE(other->isVisible());

        // Built by hand and not through Compare, because the window has to be on screen before the
        // run starts for its hiding to be seen.
        auto* frame = new CCmpFrame;
        ASSERT_EQ(frame->LoadFrame(), 1);
        m_frames.push_back(frame);
        frame->ShowCompareWindow();
        int nTicks = 0, nResized = 0;
        // Both start true and are only ever and-ed, so one bad tick is remembered. With no tick at
        // all they stay true, which is why they are judged together with nTicks.
        bool bHidden = true, bBusy = true;
        QString strTask;
        QTimer tick;
        // Interval 0 fires on every pass of an event loop. The test itself runs none during
        // StartCompare, so ticks come only from a loop inside the run.
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            auto* dlg = dynamic_cast<CDlgWaitingProgress*>(g_pWaitingProgress.load());
            // Ticks without a progress dialog do not count; on the direct path this keeps nTicks
            // at 0.
            if (!dlg)
                return;
            ++nTicks;
            bHidden = bHidden && !frame->isVisible() && !other->isVisible();
            bBusy = bBusy && left->GetTextEdit()->IsBusy() && right->GetTextEdit()->IsBusy();
            for (QLabel* label : dlg->findChildren<QLabel*>())
                if (label->text() == "Comparing files.")
                    strTask = label->text();
            // The source views resized and laid out again while the worker
            // reads their text: it all waits for the run's end.
            if (!left->GetTextEdit()->IsBusy())
                return;
            // Alternates 310x240 and 450x320, both unlike the 400x300 from Open, so that every
            // round is a real change of size.
            const QSize size = ++nResized % 2 ? QSize(310, 240) : QSize(450, 320);
            for (CVorlindelView* view : {left, right}) {
                const QSize old = view->size();
                view->resize(size);
                // Qt holds back the resize event of a widget that is not visible until it is
                // shown. Sending it by hand makes the view handle the new size now, while the
                // worker is reading.
                QResizeEvent resized(size, old);
                QCoreApplication::sendEvent(view, &resized);
                view->NotifyMoved();
                view->UpdateScrollBars(VU_SCROLL_RANGES | VU_SCROLL_POSITIONS);
            }
        });
        tick.start();
        // Returns only when the run is over, on the worker path too, so the checks below need no
        // waiting.
        EXPECT_EQ(frame->StartCompare(left, right), 1);
        tick.stop();
        frame->ShowCompareWindow();

        // Checks both ways: the large size must show the progress dialog, the one a byte smaller
        // must never do so.
        EXPECT_EQ(nTicks > 0, bWorker);
        if (bWorker) {
            EXPECT_TRUE(bHidden);
            EXPECT_TRUE(bBusy);
            EXPECT_GT(nResized, 0);
        }
        // Lets layout work posted at the end of the run happen before the views are measured.
        QCoreApplication::processEvents();
        for (CVorlindelView* view : {left, right}) {
            // The resizes made during the run were put off, not dropped: the editor must now match
            // its host's latest height, and text area plus gutter its width.
            EXPECT_EQ(view->GetTextEdit()->GetClientHeight(), view->GetTextHost()->height()) << "laid out";
            EXPECT_EQ(view->GetTextEdit()->GetTextAreaWidth() + view->GetTextEdit()->m_nGutterWidth,
                      view->GetTextHost()->width());
        }
        EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(other->isVisible());
        EXPECT_FALSE(left->GetTextEdit()->IsBusy());
        EXPECT_FALSE(right->GetTextEdit()->IsBusy());
        EXPECT_EQ(Summary(frame).toStdString(),
                  "These two files are different. Left File: 30 identical lines, 19970 different lines. Right File: "
                  "30 identical lines, 1 different lines.");
        // The 30 lines and the empty last line pair (that line, after the
        // final line end, counts as no identical line); the panes show the
        // alignment with the right pane's gap rows.
        EXPECT_EQ(frame->GetRightPane()->CountCompareRows(nullptr, nullptr), 20001);
        frame->close();
        other->close();
        Flush();
    }
}

// Cancel in the progress dialog (here Esc, then Yes) ends a run on the
// worker: no half-made alignment is shown, the window goes, and the
// documents and their windows are as they were.
TEST_F(CmpRunTest, CancelEndsALargeCompareAndClosesTheWindow)
{
    // Even the shortest line takes 15 bytes with its line end, so each text is over 6,000,000
    // bytes and goes to the worker. The tag differs, so no line has an equal on the other side.
    const QByteArray leftText = Lines(400000, "left", 12), rightText = Lines(400000, "right", 12);
    CVorlindelView* left = Open("big-left.txt", leftText);
    CVorlindelView* right = Open("big-right.txt", rightText);
    // Answers every question box with Yes, so it has to exist before Esc brings up the question.
    MessageRecorder yes(IDYES);
    auto* frame = new CCmpFrame;
    ASSERT_EQ(frame->LoadFrame(), 1);
    m_frames.push_back(frame);
    frame->ShowCompareWindow();
    // The plain pointer dangles once the window is deleted; this one turns null and can be asked.
    QPointer<CCmpFrame> alive(frame);
    bool bAsked = false;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<CDlgWaitingProgress*>(g_pWaitingProgress.load());
        // The dialog can be registered before it is on screen, so the key waits until it is
        // visible. bAsked makes sure that only one Esc is sent.
        if (bAsked || !dlg || !dlg->isVisible())
            return;
        // Set before the key goes out, so that a tick firing while the question is being answered
        // does not send another.
        bAsked = true;
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    tick.start();
    EXPECT_EQ(frame->StartCompare(left, right), 0);
    tick.stop();
    EXPECT_TRUE(bAsked);
    EXPECT_EQ(yes.texts, QStringList{"Do you want to stop the operation?"});
    EXPECT_FALSE(IsCancelRequested()) << "the next job starts afresh";
    Flush();
    EXPECT_TRUE(alive.isNull());
    // The closed window must also have taken itself off the lists of both source views, or a later
    // save would reach a deleted window.
    EXPECT_EQ(left->m_listCmpFrames.size(), 0u);
    EXPECT_EQ(right->m_listCmpFrames.size(), 0u);
    EXPECT_FALSE(left->GetTextEdit()->IsBusy());
    EXPECT_FALSE(right->GetTextEdit()->IsBusy());
    EXPECT_EQ(left->GetBuffer()->GetTotalLength(), leftText.size());
    EXPECT_EQ(right->GetBuffer()->GetTotalLength(), rightText.size());

    // The next run is not held up by the stopped one.
    EXPECT_EQ(Summary(Compare(Open("a.txt", Lines(5, "x")), Open("b.txt", Lines(5, "x")))),
              "These two files are identical.");
}

// ---- Block lists ----

TEST_F(CmpRunTest, BlockListsNameEachBlocksFirstRowOnce)
{
    // The lengths sit around the limit of 100 characters: 99 is listed in full, while 100 already
    // gets the dots although nothing is cut, and 150 shows its first 100 and the dots.
    const QByteArray x99(99, 'x'), y100(100, 'y'), z150(150, 'z');
    struct Case {
        const char* name;
        QByteArray left, right;
        int nCommand;
        QStringList lines;
    } cases[] = {
        {"identical first row", "a\nb\nc", "a\nx\nc", ID_CMP_ALL_IDENTICAL_BLOCKS,
         {"[1]<-->[1]: a<-->a", "[3]<-->[3]: c<-->c"}},
        {"changed row", "a\nb\nc", "a\nx\nc", ID_CMP_ALL_DIFFERENT_BLOCKS, {"[2]<-->[2]: b<-->x"}},
        {"different first row", "q\na", "r\na", ID_CMP_ALL_DIFFERENT_BLOCKS, {"[1]<-->[1]: q<-->r"}},
        {"one side only", "a\nL\nb\nc", "a\nb\nR\nc", ID_CMP_ALL_DIFFERENT_BLOCKS,
         {"[2]<-->[]: L<-->", "[]<-->[3]: <-->R"}},
        {"long lines", "a\n" + x99 + "\nb\n" + y100 + "\nc\n" + z150 + "\nd", "a\nb\nc\nd", ID_CMP_ALL_DIFFERENT_BLOCKS,
         {"[2]<-->[]: " + x99 + "<-->", "[4]<-->[]: " + QByteArray(100, 'y') + "...<-->",
          "[6]<-->[]: " + QByteArray(100, 'z') + "...<-->"}},
    };
    MessageRecorder boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCmpFrame* frame = Compare(Open(QString("l_%1").arg(c.name), c.left), Open(QString("r_%1").arg(c.name), c.right));
        EXPECT_EQ(frame->OnCommand(c.nCommand), 1);
        EXPECT_EQ(OutputLines(frame), c.lines);
        // The command has to bring up the output pane itself; nothing here shows it.
        EXPECT_TRUE(frame->GetPane(ID_CMP_OUTPUT_PANE)->isVisible());
    }
    EXPECT_TRUE(boxes.texts.isEmpty());

    // A double click on a listed line brings both panes to its row.
    CCmpFrame* frame = m_frames[3];
    // The window is that of the case "one side only". Its rows, from 0, are a, L against a gap, b,
    // a gap against R, and c. The second listed line is the R, so both carets must land on row 3,
    // the left one on a gap.
    QListView* list = frame->GetOutputWindow()->GetListView();
    list->setCurrentIndex(list->model()->index(1, 0));
    frame->GetOutputWindow()->OpenLinkAtLine();
    EXPECT_EQ(frame->GetLeftPane()->GetTextEdit()->m_nCaretLine, 3);
    EXPECT_EQ(frame->GetRightPane()->GetTextEdit()->m_nCaretLine, 3);
}

// ---- Re-comparing ----

TEST_F(CmpRunTest, SavingUndoAndRedoCompareAgainWithTheSidesKept)
{
    // These are two files only where the file system tells upper from lower case.
    CVorlindelView* left = Open("File.txt", "a\nb\nc\n");
    CVorlindelView* right = Open("file.txt", "a\nb\nc\n");
    CCmpFrame* frame = Compare(left, right);
    EXPECT_EQ(Summary(frame), "These two files are identical.");
    // The panes' own column mode and overwrite survive every run.
    frame->GetLeftPane()->GetTextEdit()->m_nEditFlags |= EF_COLUMN_MODE;
    // Each side gets a different flag, so that flags lost, swapped or copied across by a run would
    // show in the checks below.
    frame->GetRightPane()->GetTextEdit()->m_nEditFlags |= EF_OVERWRITE;

    // Saving either document (paths that differ only in case) keeps both
    // sides where they are.
    for (auto [saved, typed] : {std::pair{right, "z"}, std::pair{left, "y"}}) {
        // The typed letters differ on purpose. With the same letter on both sides the second save
        // would make the files identical again and the summary check would fail.
        SCOPED_TRACE(typed);
        saved->GetTextEdit()->SetCaretByOffset(0, 1);
        QTest::keyClicks(saved->GetTextHost(), typed);
        // Saving is what starts the new comparison; the changed summary below shows that it has
        // run.
        saved->OnFileSave();
        EXPECT_EQ(frame->GetLeftSourceView(), left);
        EXPECT_EQ(frame->GetRightSourceView(), right);
        EXPECT_EQ(frame->GetLeftPane()->GetSourceView(), left);
        EXPECT_EQ(frame->GetRightPane()->GetSourceView(), right);
        EXPECT_NE(Summary(frame), "These two files are identical.");
        EXPECT_TRUE(frame->GetLeftPane()->GetTextEdit()->m_nEditFlags & EF_COLUMN_MODE);
        EXPECT_FALSE(frame->GetLeftPane()->GetTextEdit()->m_nEditFlags & EF_OVERWRITE);
        EXPECT_TRUE(frame->GetRightPane()->GetTextEdit()->m_nEditFlags & EF_OVERWRITE);
        EXPECT_FALSE(frame->GetRightPane()->GetTextEdit()->m_nEditFlags & EF_COLUMN_MODE);
    }

    // Undo and redo in a pane compare once, also where one document is on
    // both sides (the window is listed twice). One run's work in the
    // compare pool is the measure.
    CVorlindelView* same = Open("same.txt", "a\nb\nc\n");
    CCmpFrame* both = Compare(same, same);
    const uint64_t nBefore = g_poolCompare.GetRequestCount();
    // One comparison asked for directly. Its number of pool requests is the yardstick for undo and
    // redo.
    both->Recompare(same);
    const uint64_t nOneRun = g_poolCompare.GetRequestCount() - nBefore;
    // With a measure of 0 the comparisons below would hold even if nothing ran.
    ASSERT_GT(nOneRun, 0u);
    // Typing shows in the panes at once but compares nothing again.
    const uint64_t nTyped = g_poolCompare.GetRequestCount();
    same->GetTextEdit()->SetCaretByOffset(0, 1);
    // Also gives the undo below something to take back.
    QTest::keyClicks(same->GetTextHost(), "q");
    EXPECT_EQ(g_poolCompare.GetRequestCount(), nTyped);
    for (auto [name, fn] : {std::pair{"undo", &CVorlindelView::OnEditUndo}, std::pair{"redo", &CVorlindelView::OnEditRedo}}) {
        SCOPED_TRACE(name);
        const uint64_t n = g_poolCompare.GetRequestCount();
        (both->GetRightPane()->*fn)();
        // The call goes to a pane, not to the source view. A window served once for each of its
        // two list entries would show twice nOneRun here.
        EXPECT_EQ(g_poolCompare.GetRequestCount() - n, nOneRun);
    }
    EXPECT_EQ(same->GetDocument()->GetFilePath(), Path("same.txt"));
}

// ---- Slot arrays ----

TEST_F(CmpRunTest, SlotsThatCannotBeHadStopTheRunAndCloseTheWindow)
{
    // 43,890 bytes of text, below the range of sizes that failSlots refuses.
    const QByteArray text = Lines(3000, "x");
    CVorlindelView* left = Open("left.txt", text);
    CVorlindelView* right = Open("right.txt", text);
    MessageRecorder boxes;
    // True makes the allocation fail. Two files of 3,000 lines at 8 bytes each ask for 48,000
    // bytes; the range runs up to 48,063 to take in a few extra entries, such as those for the
    // empty last lines, and stays narrow so that other requests still succeed.
    const auto failSlots = [](uint64_t nBytes) { return nBytes >= 6000 * 8 && nBytes < 6000 * 8 + 64; };
    for (const bool bRerun : {false, true}) {
        SCOPED_TRACE(bRerun ? "re-run" : "first run");
        boxes.Clear();
        // Slots kept from an earlier run would be used again without an allocation, and the
        // failure would never come.
        FreeCompareSlots();
        // Starts at a value other than the expected 0, so that 0 can only come from StartCompare.
        int nResult = -1;
        QPointer<CCmpFrame> frame;
        if (bRerun) {
            frame = Compare(left, right);
            ASSERT_EQ(Summary(frame), "These two files are identical.");
            // The good run just made has left its slots behind; they must go or the re-run would
            // not need to allocate.
            FreeCompareSlots();
            CMemoryPool::SetSystemAllocFailureForTests(failSlots);
            // The document is unchanged, yet saving it compares again, and this time the run meets
            // the failing allocation.
            left->OnFileSave();
        } else {
            CMemoryPool::SetSystemAllocFailureForTests(failSlots);
            frame = Compare(left, right, &nResult);
            EXPECT_EQ(nResult, 0);
        }
        // Removed before the checks, so that only the run itself works under the failure.
        CMemoryPool::SetSystemAllocFailureForTests(nullptr);
        EXPECT_EQ(boxes.texts, QStringList{"Fail to allocate memory!"});
        Flush();
        EXPECT_TRUE(frame.isNull());
        EXPECT_EQ(left->m_listCmpFrames.size(), 0u);
        EXPECT_EQ(right->m_listCmpFrames.size(), 0u);
        EXPECT_EQ(left->GetBuffer()->GetTotalLength(), text.size());
    }
    // The next run has its slots again.
    EXPECT_EQ(Summary(Compare(left, right)), "These two files are identical.");
    FreeCompareSlots();
    // -1 marks that no slots are held.
    EXPECT_EQ(g_nCmpSlotCount, -1);
}

// ---- Selection dialog ----

class CmpSelectionTest : public CmpRunTest {
protected:
    // Unchecked cast: nID must be one of the two path boxes.
    static QComboBox* Box(CDlgCmpSelection& dlg, int nID) { return static_cast<QComboBox*>(dlg.Control(nID)); }
    static QStringList Items(QComboBox* box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
};

TEST_F(CmpSelectionTest, OffersTheOpenDocumentsOrTheGivenListInOrder)
{
    // Without a list SetFileList is not called and the dialog takes the open paths of the frame
    // services. The boxes start on entries 0 and 1, both on 0 when there is a single path, and on
    // -1 when there is none.
    struct Case {
        const char* name;
        QStringList open;
        std::optional<QStringList> list;
        QStringList items;
        int nFirst, nSecond;
    } cases[] = {
        {"two open documents", {"/d/a", "/d/b"}, {}, {"/d/a", "/d/b"}, 0, 1},
        {"one path", {"/d/a"}, {}, {"/d/a"}, 0, 0},
        {"a list replaces them", {"/d/a", "/d/b"}, QStringList{"/l/z", "/l/y", "/l/x"}, {"/l/z", "/l/y", "/l/x"}, 0, 1},
        {"nothing", {}, {}, {}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.openPaths = c.open;
        CDlgCmpSelection dlg;
        // The dialog gets a pointer into the case table, which outlives it.
        if (c.list)
            dlg.SetFileList(&*c.list);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "Select two files to compare and merge");
        for (int nID : {CDlgCmpSelection::IDC_FIRST_FILE, CDlgCmpSelection::IDC_SECOND_FILE})
            EXPECT_EQ(Items(Box(dlg, nID)), c.items);
        EXPECT_EQ(Box(dlg, CDlgCmpSelection::IDC_FIRST_FILE)->currentIndex(), c.nFirst);
        EXPECT_EQ(Box(dlg, CDlgCmpSelection::IDC_SECOND_FILE)->currentIndex(), c.nSecond);
        dlg.accept();
        QString first, second;
        dlg.GetFirstFile(first);
        dlg.GetSecondFile(second);
        // An index of -1 must give an empty path, and must not be used on the empty list.
        EXPECT_EQ(first, c.nFirst < 0 ? QString() : c.items[c.nFirst]);
        EXPECT_EQ(second, c.nSecond < 0 ? QString() : c.items[c.nSecond]);
        EXPECT_EQ(dlg.GetCompareFlags(), 0);
    }
}

TEST_F(CmpSelectionTest, OptionsGiveTheirBitsAndEnterConfirmsAsCompareDoes)
{
    // Three paths, so that the first box can be set to an entry that neither box starts on.
    m_services.openPaths = {"/d/a", "/d/b", "/d/c"};
    // The order matters: box i must give bit 1 << i, that is 1 for leading, 2 for trailing, 4 for
    // case and 8 for encoding.
    const int ids[] = {CDlgCmpSelection::IDC_IGNORE_LEADING, CDlgCmpSelection::IDC_IGNORE_TRAILING,
                       CDlgCmpSelection::IDC_IGNORE_CASE, CDlgCmpSelection::IDC_IGNORE_ENCODING};
    for (const bool bEnter : {false, true}) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(QString("%1 box %2").arg(bEnter ? "Enter" : "Compare").arg(i).toStdString());
            // A new dialog for each box, so that exactly one bit is expected each time.
            CDlgCmpSelection dlg;
            dlg.show();
            // Every box starts clear at every open.
            for (int nID : ids)
                EXPECT_FALSE(static_cast<QCheckBox*>(dlg.Control(nID))->isChecked());
            Box(dlg, CDlgCmpSelection::IDC_FIRST_FILE)->setCurrentIndex(2);
            static_cast<QCheckBox*>(dlg.Control(ids[i]))->setChecked(true);
            // The key goes to the dialog and not to the button, which tests Enter as the default
            // action.
            if (bEnter)
                QTest::keyClick(&dlg, Qt::Key_Return);
            else
                QTest::mouseClick(static_cast<QPushButton*>(dlg.Control(CDlgCmpSelection::IDC_COMPARE)), Qt::LeftButton);
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.GetCompareFlags(), 1 << i);
            QString first, second;
            dlg.GetFirstFile(first);
            dlg.GetSecondFile(second);
            EXPECT_EQ(first, "/d/c");
            // The second box was not touched and keeps its starting entry 1, although the first
            // has moved to entry 2.
            EXPECT_EQ(second, "/d/b");
        }
    }
    CDlgCmpSelection dlg;
    dlg.show();
    QTest::mouseClick(static_cast<QPushButton*>(dlg.Control(CDlgCmpSelection::IDC_CANCEL)), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(CmpSelectionTest, WideningMovesOnlyThePathBoxesRightEdges)
{
    CDlgCmpSelection dlg;
    dlg.show();
    // The starting geometry of each control, keyed by the number in its object name.
    QMap<int, QRect> before;
    for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        before[w->objectName().toInt()] = w->geometry();
    // Both widths are worked out from the starting width before the loop begins. The second is
    // smaller than the first, so the dialog grows and then shrinks, and an error that adds up from
    // one resize to the next would show.
    for (const int nWidth : {dlg.width() + 120, dlg.width() + 40}) {
        SCOPED_TRACE(nWidth);
        dlg.resize(nWidth, dlg.height());
        for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const int nID = w->objectName().toInt();
            // Widgets without a name, or not there at the start, have no geometry to compare with.
            if (w->objectName().isEmpty() || !before.contains(nID))
                continue;
            // Always taken from the starting geometry, not from the previous round.
            QRect expected = before[nID];
            if (nID == CDlgCmpSelection::IDC_FIRST_FILE || nID == CDlgCmpSelection::IDC_SECOND_FILE)
                expected.setRight(nWidth - CDlgCmpSelection::PATH_RIGHT_MARGIN - 1);
            EXPECT_EQ(w->geometry(), expected) << nID;
        }
    }
}

} // namespace
