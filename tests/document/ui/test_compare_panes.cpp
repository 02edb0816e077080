// Views as compare panes: real panes attached to real source views over real
// documents, held by a small compare window over a real alignment.

#include "../doc_test_support.h"
#include "../../support/offscreen_test_main.h"
#include "view_fakes.h"
#include "context_menu_checks.h"
#include "compare/compare_alignment.h"
#include "core/app_settings.h"
#include "core/main_frame_services.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "document/replace_all_file.h"
#include "document/view_commands.h"
#include "editor/compare_alignment.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/ui/editor_font.h"
#include "platform/window_messages.h"
#include "search/search_history.h"
#include "text/dynamic_tree.h"
#include "text/file_type.h"

#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Left "zero one tw<NUL>o three" (UTF-8 with a mark, C++), right "zero x1 x2
// one two three y" (plain text). Aligned, as the compare engine would:
//   row  left        right
//   0    zero    =   zero
//   1    -           x1
//   2    -           x2
//   3    one     =   one
//   4    tw<NUL>o    two
//   5    three   =   three
//   6    -           y
const QByteArray kLeft = QByteArray("\xEF\xBB\xBFzero\r\none\r\ntw") + '\0' + "o\r\nthree";
// Seven lines, the last without a line end. There is no mark here, while kLeft starts with three
// mark bytes, so a pane that took the other side's mark length would be noticed.
const QByteArray kRight = "zero\r\nx1\r\nx2\r\none\r\ntwo\r\nthree\r\ny";

// Holds two open documents with their views and the fakes they report to. m_docs and m_views run
// in parallel: entry i of one belongs to entry i of the other.
class ComparePaneTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        InitFileTypeDefaults();
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        SetViewFrameServices(&m_frame);
        SetMainFrameServices(&m_main);
        InstallCmpAlignmentReader();
        // Without word wrap a document line is one row, which the row numbers in these tests count
        // on.
        g_bEnableWordWrapByDefault = 0;
        g_bKeepFocusOnFindPanel = 0;
        m_left = Open("left.cpp", kLeft);
        m_right = Open("right.txt", kRight);
    }
    // Views go before documents, since each view was built on a raw pointer to its document. The
    // reader and the services are taken away once no view is left that could call them.
    void TearDown() override
    {
        m_views.clear();
        m_docs.clear();
        SetCmpAlignmentReader(nullptr);
        SetMainFrameServices(nullptr);
        SetViewFrameServices(nullptr);
        DocTest::TearDown();
    }
    // Writes the bytes to a file, loads it, and then builds the document and view over it. The
    // title is set before OnNewDocument runs. The returned pointer is borrowed: m_views owns the
    // view.
    CVorlindelView* Open(const QString& name, const QByteArray& bytes)
    {
        const QString path = Path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        EXPECT_EQ(OpenDocumentData(path), 1);
        m_docs.push_back(std::make_unique<CVorlindelDoc>());
        m_views.push_back(std::make_unique<CVorlindelView>(m_docs.back().get()));
        m_views.back()->resize(400, 300);
        m_docs.back()->SetTitle(path);
        m_docs.back()->OnNewDocument(0);
        return m_views.back().get();
    }
    // Closes a source document: its view first, as the child frame does.
    void Close(CVorlindelView* view)
    {
        // The entries are emptied, not erased, so the two vectors stay in step and TearDown can
        // still clear them. The pointer passed in, such as m_left, must not be used afterwards.
        for (size_t i = 0; i < m_views.size(); ++i) {
            if (m_views[i].get() == view) {
                m_views[i].reset();
                m_docs[i].reset();
            }
        }
    }
    // The alignment of kLeft and kRight.
    static void Align(FakeCompare& cmp)
    {
        // Matches are zero-based line pairs, left then right. (1, 3) puts "one" on row 3 and
        // leaves x1 and x2 facing gaps. Between (1, 3) and (3, 5) lies one unmatched line on each
        // side, which share row 4. The tail takes the line counts, 4 and 7, and so adds y as row
        // 6.
        ASSERT_EQ(cmp.index.Init(), 1);
        cmp.index.AddMatch(0, 0);
        cmp.index.AddMatch(1, 3);
        cmp.index.AddMatch(3, 5);
        cmp.index.FlushMatches();
        cmp.index.AppendTail(4, 7);
    }
    // Counts entries instead of testing for one, because a window with the same document on both
    // sides is listed twice.
    static long Listed(CVorlindelView* source, CViewCompareFrame* frame)
    {
        return std::count(source->m_listCmpFrames.begin(), source->m_listCmpFrames.end(), frame);
    }
    // Uses the returned length and not a terminator, so a NUL inside a row does not cut the text
    // short.
    static QString RowText(CEditText* text, int64_t row)
    {
        char16_t line[ROW_TEXT_SIZE];
        const int64_t n = text->GetRowTextW(row, line);
        return QString::fromUtf16(line, n);
    }

    FakeFrame m_frame;
    FakeMainFrame m_main;
    std::vector<std::unique_ptr<CVorlindelDoc>> m_docs;
    std::vector<std::unique_ptr<CVorlindelView>> m_views;
    CVorlindelView* m_left = nullptr;
    CVorlindelView* m_right = nullptr;
    std::vector<std::string> m_log;
};

// ---- Attaching ----

TEST_F(ComparePaneTest, APaneSharesItsSourceAndIsListedOnceFromTheFirstAttachmentOn)
{
    FakeCompare cmp(&m_log, "A");
    Align(cmp);
    for (auto& pane : cmp.panes)
        pane = std::make_unique<CVorlindelView>(nullptr);
    // The panes were made by the test itself so that their own trees can be noted here. After Run,
    // m_pLineTree points at the source's tree and the old address could no longer be read.
    CDynamicTree* own[2] = {cmp.Left()->GetTextEdit()->m_pLineTree, cmp.Right()->GetTextEdit()->m_pLineTree};

    // The second pass attaches the same panes again after the sources changed. Values copied at
    // the first attachment would then be stale, and a second listing would show in the count.
    for (int attachment : {1, 2}) {
        SCOPED_TRACE(attachment);
        if (attachment == 1) {
            cmp.Run(m_left, m_right);
        } else {
            // What the sources hold changes between two comparisons.
            m_left->m_nSavedVersion = -1;
            m_left->GetTextEdit()->m_nTabWidth = 8;
            m_right->GetTextEdit()->m_nIndentWidth = 2;
            m_right->m_nSavedVersion = 5;
            cmp.Recompare(m_left);
            // Makes sure the comparison really ran again; without that the checks below would look
            // at the first attachment.
            ASSERT_EQ(cmp.runs, 2);
        }
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side);
            CVorlindelView* pane = cmp.panes[side].get();
            CVorlindelView* source = cmp.sources[side];
            const CEditText* t = pane->GetTextEdit();
            const CEditText* s = source->GetTextEdit();
            EXPECT_EQ(pane->GetBuffer(), source->GetBuffer());
            EXPECT_EQ(t->m_pBuffer, s->m_pBuffer);
            EXPECT_EQ(pane->GetHexEdit()->m_pBuffer, source->GetHexEdit()->m_pBuffer);
            EXPECT_EQ(t->m_pLineTree, s->m_pLineTree);
            EXPECT_EQ(t->m_pActiveAdapter, s->m_pActiveAdapter);
            // Compare mode is the one flag in which a pane may differ from its source, so it is
            // masked out before comparing.
            EXPECT_EQ(t->m_nEditFlags & ~EF_COMPARE_MODE, s->m_nEditFlags);
            EXPECT_EQ(t->m_nBomLength, s->m_nBomLength);
            EXPECT_EQ(t->m_nTabWidth, s->m_nTabWidth);
            EXPECT_EQ(t->m_nIndentWidth, s->m_nIndentWidth);
            EXPECT_EQ(t->m_nMaxRowWidth, s->m_nMaxRowWidth);
            EXPECT_EQ(t->m_pSyntaxRecord, s->m_pSyntaxRecord);
            EXPECT_EQ(t->m_pLineBreak, s->m_pLineBreak);
            EXPECT_EQ(t->m_strFilePath, source->GetDocument()->GetFilePath());
            EXPECT_EQ(t->m_pCmpSourceText, s);
            EXPECT_EQ(pane->m_nSavedVersion, source->m_nSavedVersion);
            EXPECT_TRUE(t->m_nEditFlags & EF_LOADED);
            EXPECT_TRUE(pane->GetHexEdit()->m_nEditFlags & EF_LOADED);
            EXPECT_EQ(pane->GetActiveEdit(), t);
            EXPECT_TRUE(pane->IsComparePaneView());
            EXPECT_EQ(pane->GetSourceView(), source);
            EXPECT_EQ(pane->GetCompareFrame(), &cmp);
            EXPECT_EQ(Listed(source, &cmp), 1);
            // The pane's own trees went at the first attachment, and only
            // they: the pool no longer holds them.
            EXPECT_EQ(g_poolEditor.DeleteObject(own[side]), 0);
            EXPECT_EQ(RowText(pane->GetTextEdit(), 3), "one");
        }
    }
    EXPECT_EQ(m_left->GetTextEdit()->m_nBomLength, 3) << "the sides differ";
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

TEST_F(ComparePaneTest, OneDocumentOnBothSidesIsListedTwiceAndWordWrapClosesTheWindowOnce)
{
    FakeCompare cmp(&m_log, "A");
    ASSERT_EQ(cmp.index.Init(), 1);
    // One document on both sides gives the same line count, 4, twice. No matches are needed, since
    // the test never looks at the rows.
    cmp.index.AppendTail(4, 4);
    cmp.Run(m_left, m_left);
    EXPECT_EQ(Listed(m_left, &cmp), 2);

    m_left->OnWordWrap();
    EXPECT_EQ(m_messages.texts,
              QStringList{"Since you have changed or closed this file, the compare window will also be closed."});
    // The application's boxes carry its name whatever caption is passed.
    EXPECT_EQ(m_messages.captions, QStringList{"Corvantis"});
    // The window is listed twice, yet there is one notice and one close: closing it takes both
    // entries out of the list.
    EXPECT_EQ(m_log, std::vector<std::string>{"close A"});
    EXPECT_FALSE(m_left->HasCompareFrames());
    EXPECT_EQ(cmp.Left(), nullptr) << "the panes went with the window";
    // The command goes on after the notice, so word wrap is on once the compare window has gone.
    EXPECT_TRUE(m_left->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP);
}

// ---- Real panes through the pane rules ----

TEST_F(ComparePaneTest, SourceEditsShowInThePanesAndUndoInAPaneUndoesInTheSourceForEveryWindow)
{
    // The left document in two compare windows, once on each side.
    FakeCompare a(&m_log, "A"), b(&m_log, "B");
    Align(a);
    Align(b);
    a.Run(m_left, m_right);
    b.Run(m_right, m_left);
    CEditHostWidget* host = m_left->GetTextHost();
    QTest::keyClicks(host, "+");
    EXPECT_EQ(a.Left()->GetCaretRowText(), "+zero");
    EXPECT_EQ(RowText(b.Right()->GetTextEdit(), 0), "+zero");
    // Typing compares nothing again; save, undo, redo and reload do.
    EXPECT_TRUE(m_log.empty());

    // Typed in a pane, the text goes into the shared document and index.
    m_log.clear();
    a.Left()->GoToRow(5);
    QTest::keyClicks(a.Left()->GetTextHost(), "-");
    EXPECT_EQ(RowText(m_left->GetTextEdit(), 3), "-three");
    EXPECT_EQ(a.Left()->GetCaretRowText(), "-three");
    EXPECT_TRUE(m_log.empty());

    m_log.clear();
    const int version = m_left->GetBuffer()->GetCurrentVersion();
    // The undo is given in a different window from the one typed in. It works on the shared
    // buffer, so it takes back the "-" typed in A's pane.
    b.Right()->OnCommand(ID_EDIT_UNDO);
    // One step back: the "-" is undone, while the "+" typed earlier stays.
    EXPECT_EQ(m_left->GetBuffer()->GetCurrentVersion(), version - 1);
    EXPECT_EQ(RowText(m_left->GetTextEdit(), 3), "three");
    EXPECT_EQ(a.Left()->GetCaretRowText(), "three");
    // Every window of the document compares again, once.
    EXPECT_EQ(m_log, (std::vector<std::string>{"recompare A", "recompare B"}));
    EXPECT_EQ(m_right->GetBuffer()->GetCurrentVersion(), 0) << "the other document is untouched";
}

TEST_F(ComparePaneTest, TheBlinkTickReachesTheFocusedPaneAndPaneScrollsReachSyncScroll)
{
    FakeCompare cmp(&m_log, "A");
    Align(cmp);
    cmp.Run(m_left, m_right);
    CVorlindelView* pane = cmp.Right();
    pane->show();
    pane->activateWindow();
    // A widget has keyboard focus only while its window is active, so the focus is set after this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane));
    pane->GetTextHost()->setFocus();
    ASSERT_TRUE(pane->GetTextHost()->hasFocus());
    CEditBase* edit = pane->GetActiveEdit();
    // While this flag is set a tick may pass without a change, so it is cleared to let the next
    // tick that arrives toggle the caret.
    edit->m_nEditFlags &= ~EF_SKIP_BLINK;
    const auto shown = [&] { return (edit->m_nEditFlags & EF_CARET_SHOWN) != 0; };
    // Without an active compare window the tick stays with the source.
    bool before = shown();
    m_left->OnTimer();
    EXPECT_EQ(shown(), before);
    // The tick comes from the left source but the focused pane belongs to the right document, so
    // it can reach the pane only through the frame's active compare window.
    m_frame.activeCompare = &cmp;
    cmp.active = pane;
    m_left->OnTimer();
    EXPECT_NE(shown(), before);
    // The fake is a local object, so the frame must not keep its address past this test.
    m_frame.activeCompare = nullptr;

    pane->OnVScroll(SB_LINEDOWN, 0);
    pane->OnHScroll(SB_LINERIGHT, 0);
    // Each scroll reports one pair of values and leaves the pair of the other direction at -1.
    EXPECT_EQ(cmp.scrolls, (std::vector<FakeCompare::Scroll>{{pane, -1, -1, 1, 1}, {pane, 1, 1, -1, -1}}));
}

TEST_F(ComparePaneTest, ALeftPressInEitherEditorWindowOfAPaneMakesItTheFocusedPane)
{
    FakeCompare cmp(&m_log, "A");
    Align(cmp);
    cmp.Run(m_left, m_right);
    // The point lies 2 pixels into row 3: with a row height of 16, y is 50, and 50 / 16 gives 3.
    // The caret check at the end relies on it.
    QTest::mouseClick(cmp.Left()->GetTextHost(), Qt::LeftButton, {}, QPoint(40, 3 * g_nRowHeight + 2));
    QTest::mouseClick(cmp.Right()->GetHexHost(), Qt::LeftButton, {}, QPoint(40, 5));
    QTest::mouseClick(cmp.Right()->GetTextHost(), Qt::RightButton, {}, QPoint(40, 5));
    QTest::mouseClick(m_left->GetTextHost(), Qt::LeftButton, {}, QPoint(40, 5));
    // Four presses, two activations: a right press in a pane and a left press in the plain source
    // view do not count.
    EXPECT_EQ(cmp.activations, (std::vector<CVorlindelView*>{cmp.Left(), cmp.Right()}));
    // The press then reached the editor: the caret went to the pressed row.
    EXPECT_EQ(cmp.Left()->GetTextEdit()->m_nCaretLine, 3);
}

TEST_F(ComparePaneTest, SearchesInAPaneWriteToTheCompareWindowsOutputWithThePanesPath)
{
    struct Case {
        const char* name;
        uint32_t msg;
        int throughFile;
        const char* line;  // the first line of the output after the path
        const char* row3;  // the source's row 3 afterwards
    };
    const char* const replaced = ": 1 occurrences of \"one\" have been replaced to \"ONE\".";
    const Case cases[] = {
        {"Find All", WM_FIND_ALL, 0, "[4]: one", "one"},
        {"Replace All", WM_REPLACE_ALL, 0, replaced, "ONE"},
        {"Replace All through a file", WM_REPLACE_ALL, 1, replaced, "ONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCompare cmp(&m_log, "A");
        Align(cmp);
        CDlgOutputWindow output;
        cmp.output = &output;
        cmp.Run(m_left, m_right);
        CVorlindelView* pane = cmp.Right();
        // Chooses between replacing in the open text and replacing through a file. Both routes
        // must give the same output line and the same row.
        g_bReplaceAllInQuickMode = c.throughFile;
        RecordSearchHistory(pane->GetTextEdit(), 0, "one", "ONE", QString(), QString());
        g_nSearchFlags = FR_MATCH_CASE | FR_FROM_START;
        pane->WindowProc(c.msg, FR_MATCH_CASE | FR_FROM_START, 0);
        // The search flags, the quick-mode switch and the histories are global, so they are put
        // back before the next case or test.
        g_nSearchFlags = 0;
        g_bReplaceAllInQuickMode = 0;
        FreeSearchHistories();

        ASSERT_GE(output.GetLineCount(), 1);
        // Output lines count from 1, so row 3 of the right document appears as [4]. The path is
        // the source's, as the pane has no file of its own.
        EXPECT_EQ(output.GetLine(0), Path("right.txt") + c.line);
        // The main window's output stays empty: a pane's results go to the compare window alone.
        EXPECT_EQ(m_main.output.GetLineCount(), 0);
        EXPECT_EQ(RowText(m_right->GetTextEdit(), 3), c.row3);
        EXPECT_EQ(RowText(cmp.Right()->GetTextEdit(), 3), c.row3);
        EXPECT_TRUE(m_messages.texts.isEmpty());
        // Back to the original text for the next case.
        if (c.msg == WM_REPLACE_ALL)
            m_right->OnCommand(ID_EDIT_UNDO);
        m_log.clear();
    }
}

TEST_F(ComparePaneTest, APaneGetsTheShortMenuWhoseSaveFollowsTheSourcesSavedVersion)
{
    FakeCompare cmp(&m_log, "A");
    Align(cmp);
    cmp.Run(m_left, m_right);
    m_frame.groups = {"G1"};
    // Right-clicks the right pane and returns the states of its menu as one string. The menu's
    // lines are collected only when a list is passed.
    const auto menu = [&cmp](QStringList* lines) {
        QStringList states;
        EXPECT_TRUE(RightClickMenu(cmp.Right()->GetTextHost(), QPoint(40, 5), [&](QMenu* m) {
            if (lines)
                *lines = ContextMenuLines(m);
            states = ContextMenuStates(m);
        }));
        return states.join(' ').toStdString();
    };
    QStringList lines;
    // The pane's .txt file has no tags to select between.
    EXPECT_EQ(menu(&lines), "32981 57643 57644 57603") << "unchanged";
    EXPECT_EQ(lines.join('\n').toStdString(), ExpectedContextMenuLines(true, {}).join('\n').toStdString());
    // Typed into the source, not the pane. Two entries leave the state string in the next check,
    // so the pane's menu follows the source's saved version as it is now.
    QTest::keyClicks(m_right->GetTextHost(), "+");
    EXPECT_EQ(menu(nullptr), "32981 57644") << "edited in the source";
}

TEST_F(ComparePaneTest, BlankLinesInAPaneReportToTheCompareWindowsOutputWhichShows)
{
    // Five lines: "zero", two blank ones, "one", and the empty line after the last line end. Hence
    // four matches and a tail of 5 and 5 below.
    CVorlindelView* blank = Open("blank.txt", "zero\r\n\r\n\r\none\r\n");
    FakeCompare cmp(&m_log, "A");
    ASSERT_EQ(cmp.index.Init(), 1);
    for (int64_t line = 0; line < 4; ++line)
        cmp.index.AddMatch(line, line);
    cmp.index.FlushMatches();
    cmp.index.AppendTail(5, 5);
    CDlgOutputWindow output;
    // Old output that the command has to clear: a single line is left afterwards.
    output.AddText("an older search");
    cmp.output = &output;
    cmp.Run(blank, blank);
    // Drops what the comparison itself logged, so the first entry checked below comes from the
    // command.
    m_log.clear();
    cmp.Right()->OnCommand(ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES);
    ASSERT_EQ(output.GetLineCount(), 1);
    // Of the two blank lines in a row one is kept, so one removal is reported and "one" moves from
    // row 3 to row 2.
    EXPECT_EQ(output.GetLine(0), Path("blank.txt") + ": 1 blank lines have been removed.");
    EXPECT_EQ(m_main.output.GetLineCount(), 0);
    EXPECT_EQ(RowText(blank->GetTextEdit(), 2), "one");
    ASSERT_FALSE(m_log.empty());
    EXPECT_EQ(m_log.front(), "show output A");
}

TEST_F(ComparePaneTest, DestroyingThePanesThenClosingTheSourcesFreesEverythingOnce)
{
    // On the heap so that the test decides when the window dies: panes first, then the window,
    // then the sources.
    auto cmp = std::make_unique<FakeCompare>(&m_log, "A");
    Align(*cmp);
    cmp->Run(m_left, m_right);
    cmp->DestroyPanes();
    // The pane shared this line index, so destroying the pane must not free it.
    EXPECT_EQ(m_left->GetTextEdit()->GetDocLineCount(), 4) << "the source keeps its index";
    cmp->CloseFrame();
    cmp.reset();
    Close(m_left);
    Close(m_right);
    // The window left both lists when it closed, so closing the sources gives no notice.
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

// ---- Row access ----

TEST_F(ComparePaneTest, RowAccessReadsTheCaretRowThroughTheAlignment)
{
    FakeCompare cmp(&m_log, "A");
    Align(cmp);
    cmp.Run(m_left, m_right);
    // What each side gives at one row. leftBytes is a QByteArray because the row "tw<NUL>o" holds
    // a NUL, at which a plain C string would end. In the text that NUL reads as a space.
    struct Row {
        int64_t row;
        const char* leftText;
        QByteArray leftBytes;
        const char* rightText;
        const char* rightBytes;
    };
    // A gap, such as rows 1, 2 and 6 on the left, gives an empty text and no bytes, not even a
    // line end. Lines that end their document, "three" on the left and "y" on the right, have no
    // line end either.
    const Row rows[] = {
        {0, "zero", "zero\r\n", "zero", "zero\r\n"},
        {1, "", "", "x1", "x1\r\n"},
        {2, "", "", "x2", "x2\r\n"},
        {3, "one", "one\r\n", "one", "one\r\n"},
        {4, "tw o", QByteArray("tw\0o\r\n", 6), "two", "two\r\n"},
        {5, "three", "three", "three", "three\r\n"},
        {6, "", "", "y", "y"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        for (CVorlindelView* pane : {cmp.Left(), cmp.Right()}) {
            pane->GoToRow(r.row);
            const CEditText* t = pane->GetTextEdit();
            EXPECT_EQ(t->m_nCaretLine, r.row);
            EXPECT_EQ(t->m_nAnchorLine, r.row);
            EXPECT_EQ(t->m_nCaretByte, 0);
            EXPECT_EQ(t->m_nAnchorByte, 0);
            // The row is placed half a page down, but the view never starts above row 0. With 6
            // rows to a page, row 5 gives 5 - 3 = 2, and row 1 gives 0.
            EXPECT_EQ(t->m_nFirstVisibleLine, std::max<int64_t>(0, r.row - pane->GetTextEdit()->GetRowsPerPage() / 2));
        }
        EXPECT_EQ(cmp.Left()->GetCaretRowText(), r.leftText);
        EXPECT_EQ(cmp.Left()->GetCaretViewLine(), r.leftBytes);
        EXPECT_EQ(cmp.Right()->GetCaretRowText(), r.rightText);
        EXPECT_EQ(cmp.Right()->GetCaretViewLine(), QByteArray(r.rightBytes));
    }
    int64_t identical = -1, different = -1;
    // Rows 0, 3 and 5 are identical. On the left only row 4 counts as different, because gaps are
    // left out.
    EXPECT_EQ(cmp.Left()->CountCompareRows(&identical, &different), 7);
    EXPECT_EQ(std::make_pair(identical, different), std::make_pair(int64_t(3), int64_t(1)));
    EXPECT_EQ(cmp.Right()->CountCompareRows(&identical, &different), 7);
    // The right side has text in x1, x2, "two" and y, so rows 1, 2, 4 and 6 make four differences
    // against the same 3 identical rows.
    EXPECT_EQ(std::make_pair(identical, different), std::make_pair(int64_t(3), int64_t(4)));
}

// ---- The source views' lists ----

TEST_F(ComparePaneTest, SourceViewsLeaveTheirModesAndKeepTheirListsAsWindowsComeAndGo)
{
    // A compare run takes the source out of word wrap and hex mode.
    m_left->OnWordWrap();
    m_left->OnHexMode();
    FakeCompare a(&m_log, "A"), b(&m_log, "B");
    Align(a);
    Align(b);
    a.Run(m_left, m_right);
    // Hex mode and word wrap were both on before the run, so this and the next check show that the
    // run ended each of them.
    EXPECT_EQ(m_left->GetActiveEdit(), m_left->GetTextEdit());
    EXPECT_FALSE(m_left->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP);
    b.Run(m_left, m_right);

    m_left->HideCompareFrames();
    m_left->ShowCompareFrames();
    // The windows are called in the order in which they were attached.
    EXPECT_EQ(m_log, (std::vector<std::string>{"hide A", "hide B", "show A", "show B"}));

    // The user closes A: it leaves both lists; removing it again changes
    // nothing.
    m_log.clear();
    a.CloseFrame();
    EXPECT_EQ(Listed(m_left, &a) + Listed(m_right, &a), 0);
    // Returns 0 for a window that is no longer listed and leaves the list alone.
    EXPECT_EQ(m_left->RemoveCompareFrame(&a), 0);
    EXPECT_EQ(m_left->m_listCmpFrames, std::list<CViewCompareFrame*>{&b});
    // Closing the other document closes B after the notice.
    Close(m_right);
    EXPECT_EQ(m_messages.texts.size(), 1);
    // A was closed by the user, so it brought no notice; the one message belongs to B.
    EXPECT_EQ(m_log, (std::vector<std::string>{"close A", "close B"}));
    // Closing the right document also took B off the left one's list, so closing the left below is
    // silent.
    EXPECT_FALSE(m_left->HasCompareFrames());
    m_messages.Clear();
    Close(m_left);
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

} // namespace
