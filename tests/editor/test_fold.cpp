// Folding in the text window over real block trees: the level commands,
// Mark as Code Block, the tag selection, fold clicks, the selected word and
// the framed tags, and the selection status.

#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "editor/edit_flags.h"
#include "editor/edit_host.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"

#include "editor_pool_environment.h"
#include "text_window_fixture.h"

#include <set>

using namespace textwindow;

namespace {

// The view side: update messages, commands and repaint requests.
class FakeView : public CEditWindowHost {
public:
    std::vector<uint64_t> updates;
    std::vector<uint64_t> commands;
    std::set<int> rows; // rows asked to be repainted
    int cursor = 0;
    CEditText* win = nullptr;
    void InvalidateRect(int, int t, int, int b) override
    {
        for (int y = t; y < b; y += g_nRowHeight)
            rows.insert(y / g_nRowHeight);
    }
    int HasFocus() override { return 1; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t) override
    {
        if (nMessage == WM_VIEW_UPDATE)
            updates.push_back(wParam);
        if (nMessage == WM_COMMAND) {
            commands.push_back(wParam);
            // What the view does with word wrap.
            if (wParam == CMD_EDIT_WORD_WRAP && win) {
                win->m_nEditFlags ^= EF_WORD_WRAP;
                win->ReloadWordWrap((win->m_nEditFlags & EF_WORD_WRAP) ? 1 : 0, 0, win->GetLineCount());
            }
        }
        return 0;
    }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override { ++cursor; }
    void Clear()
    {
        updates.clear();
        commands.clear();
        rows.clear();
    }
};

// A text window that records what it asks InsertAroundSelection to wrap.
class MarkingText : public CEditText {
public:
    struct Wrap {
        int mode;
        QString before, after;
        int64_t anchorLine, anchorByte, caretLine, caretByte;
        uint32_t flags;
    };
    std::vector<Wrap> wraps;
    int InsertAroundSelection(int nMode, QString strBefore, QString strAfter) override
    {
        wraps.push_back({nMode, strBefore, strAfter, m_nAnchorLine, m_nAnchorByte, m_nCaretLine, m_nCaretByte,
                         m_nEditFlags});
        return 1;
    }
};

class Fold : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
        InitFileTypeDefaults();
    }
    void SetUp() override
    {
        UseTestWidths();
        m_pType = AddCodeFileType();
        ASSERT_TRUE(m_pType);
        w.m_pBuffer = &buffer;
        w.SetTreeBuffer(&buffer);
        view.win = &w;
        w.SetHost(&view);
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned) {
            messages.push_back(caption + QStringLiteral(": ") + text);
            return IDOK;
        });
        g_bShowLineNumbers = 1;
    }
    void TearDown() override
    {
        SetMessageBoxHandler({});
        w.SetHost(nullptr);
        w.ResetCodeBlocks();
        w.DeleteLineTrees();
        buffer.Release();
        RemoveFileType(m_pType);
        g_nMaxFileSizeForCodeCollapse = nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE;
    }
    // The bytes as the document, indexed in ANSI with CR LF.
    void Index(const std::string& bytes)
    {
        buffer.Recount();
        const int v = buffer.PushVersion(0, 0);
        if (buffer.GetTotalLength() > 0)
            buffer.DeleteRange(v, 0, buffer.GetTotalLength());
        if (!bytes.empty())
            buffer.InsertData(v, 0, bytes.data(), int64_t(bytes.size()));
        buffer.Recount();
        w.m_nEditFlags = ApplyFileFormat(w.m_nEditFlags, MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_DOS)) |
                         EF_ENCODING_CHOSEN;
        w.m_pLineBreak = &g_LineBreakTable[ENCODING_ANSI][LINE_END_DOS];
        w.UpdateBomLength();
        w.m_pLineTree->Reset();
        w.m_pActiveAdapter->ScanLines(&w, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    }
    // Lines joined by CR LF, indexed with the C-like file type.
    void Load(const std::vector<std::string>& lines, const char* path = "/tmp/a.tst")
    {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
        w.ApplyFileType(QString::fromLatin1(path));
        Index(text);
        w.m_nEditFlags |= EF_LOADED;
        w.SetClientSize(w.m_nGutterWidth + 600, 10 * g_nRowHeight);
        w.m_nFirstVisibleLine = 0;
        w.m_nEditFlags &= ~EF_SIZE_CHANGED;
        Place(0, 0, 0, 0);
        view.Clear();
    }
    void Place(int64_t ar, int64_t ap, int64_t cr, int64_t cp)
    {
        w.m_nAnchorLine = ar;
        w.m_nAnchorByte = ap;
        w.m_nCaretLine = cr;
        w.m_nCaretByte = cp;
        w.m_nAnchorColumn = w.CharToColumn(ar, ap);
        w.m_nCaretColumn = w.CharToColumn(cr, cp);
    }
    // The collapsed state of the blocks' start tags in text order.
    std::string Collapsed()
    {
        std::string s;
        for (struBlockTag* p = w.m_codeBlockTree.GetFirstTag(); p; p = p->m_pNext)
            if (p->IsStart() && p->m_pNextInTree && p->m_pNextInTree->m_nLine > p->m_nLine)
                s += p->IsCollapsed() ? 'C' : 'o';
        return s;
    }
    // The view lines the shown rows show.
    std::vector<int64_t> Shown()
    {
        std::vector<int64_t> v;
        for (int64_t r = 0; r < w.GetLineCount(); ++r)
            v.push_back(w.ShownRowToViewLine(r));
        return v;
    }
    QPoint GutterPoint(int64_t row) const { return QPoint(w.m_nGutterWidth - 6, int(row - w.m_nFirstVisibleLine) * g_nRowHeight + 2); }

    struFileType* m_pType = nullptr;
    CDynamicBuffer buffer;
    MarkingText w;
    FakeView view;
    std::vector<QString> messages;
};

// Records where the word highlight's background is drawn.
class HighlightDC : public CEditDC {
public:
    std::vector<std::pair<int, int>> spans;
    void FillSolidRect(int, int, int, int, uint32_t) override {}
    void TextOut(int, int, int nLeft, int, int nRight, int, const char16_t*, int, uint32_t, uint32_t crBack) override
    {
        if (crBack == g_crColors[COLOR_HIGHLIGHTED_SELECTED_WORDS_BACKGROUND])
            spans.push_back({nLeft, nRight});
    }
    void FrameRect(int, int, int, int, uint32_t) override {}
    void Line(int, int, int, int, int) override {}
};

// 0 f {, 2 if {, 4 }, 5 }, 6 g {, 7 }
const std::vector<std::string> kSmall = {"int f() {", "  a;", "  if (x) {", "    b;", "  }", "}", "g {", "}"};

std::vector<std::string> Nested(int depth)
{
    std::vector<std::string> lines;
    for (int i = 0; i < depth; ++i)
        lines.push_back(std::string(size_t(i), ' ') + "{");
    for (int i = depth - 1; i >= 0; --i)
        lines.push_back(std::string(size_t(i), ' ') + "}");
    return lines;
}

TEST_F(Fold, CollapseAllKeepsLevelThirtyOpen)
{
    Load(Nested(31));
    ASSERT_TRUE(w.m_collapseIndex.IsInUse());
    w.CollapseAll();
    std::string want(29, 'C');
    want += "oo";
    EXPECT_EQ(Collapsed(), want);
    EXPECT_EQ(w.GetLineCount(), 1); // the outer block holds every other line
    EXPECT_TRUE(messages.empty());

    // The dialog's defaults do the same; an expand range upside down
    // expands nothing.
    w.ExpandAll();
    EXPECT_EQ(Collapsed(), std::string(31, 'o'));
    w.ExpandCollapse(30, 30, 1, 30, 0);
    EXPECT_EQ(Collapsed(), want);
    w.ExpandCollapse(29, 1, 31, 30, 0);
    EXPECT_EQ(Collapsed(), want);
    w.ExpandCollapse(1, 30, 30, 30, 0);
    EXPECT_EQ(Collapsed(), std::string(31, 'o'));
}

TEST_F(Fold, CaretInsideACollapsedBlockEndsOnItsFirstRow)
{
    Load(kSmall);
    Place(3, 4, 3, 4);
    w.CollapseAll();
    EXPECT_EQ(Collapsed(), "CCC");
    EXPECT_EQ(Shown(), (std::vector<int64_t>{0, 6}));
    EXPECT_EQ(w.m_nCaretLine, 0);
    EXPECT_EQ(w.m_nAnchorLine, 0);
    EXPECT_LE(w.m_nCaretByte, w.GetRowLength(0));
    ASSERT_FALSE(view.updates.empty());
    EXPECT_EQ(view.updates.back(), 11u);

    // A selection ending on the end tag of the block it folds: the caret
    // goes to the start of the next row.
    w.ExpandAll();
    Place(2, 0, 4, 3);
    w.CollapseAll();
    EXPECT_EQ(Collapsed(), "oCo");
    EXPECT_EQ(w.m_nAnchorLine, 2);
    EXPECT_EQ(w.m_nAnchorByte, 0);
    EXPECT_EQ(w.ShownRowToViewLine(w.m_nCaretLine), 5);
    EXPECT_EQ(w.m_nCaretByte, 0);
}

TEST_F(Fold, ExpandAllWithNothingFoldedDoesNothing)
{
    Load(kSmall);
    w.ExpandAll();
    EXPECT_TRUE(view.updates.empty());
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(Collapsed(), "ooo");
}

TEST_F(Fold, ASelectionActsOnlyOnWholeBlocks)
{
    std::vector<std::string> lines(30, "x;");
    lines[12] = "a {";
    lines[15] = "}";
    lines[18] = "b {";
    lines[25] = "}";
    Load(lines);
    Place(10, 0, 20, 0);
    w.CollapseAll();
    EXPECT_EQ(Collapsed(), "Co");
    EXPECT_TRUE(messages.empty());
    // The selection stays on its text.
    EXPECT_EQ(w.ShownRowToViewLine(w.m_nAnchorLine), 10);
    EXPECT_EQ(w.ShownRowToViewLine(w.m_nCaretLine), 20);

    // Inside block b, holding no whole block: the message, nothing else.
    w.ExpandAll();
    Place(19, 0, 21, 1);
    view.Clear();
    for (int command = 0; command < 3; ++command) {
        messages.clear();
        if (command == 0)
            w.CollapseAll();
        else if (command == 1)
            w.ExpandCollapse(30, 30, 1, 30, 0);
        else {
            // Something folded elsewhere for Expand All to consider.
            w.m_codeBlockTree.ToggleBlockAtLine(12);
            w.m_codeBlockTree.BuildCollapseLineIndex(&w.m_collapseIndex, w.GetViewLineCount());
            Place(w.m_collapseIndex.ViewLineToCollapseShownLine(19), 0,
                  w.m_collapseIndex.ViewLineToCollapseShownLine(21), 1);
            w.ExpandAll();
        }
        ASSERT_EQ(messages.size(), 1u) << command;
        EXPECT_EQ(messages[0], QStringLiteral("Error: When you select some text, Corvantis will only try to exapnd or "
                                              "collapse blocks in selection. Please select blocks to expand or "
                                              "collapse!"));
        EXPECT_EQ(Collapsed(), command == 2 ? "Co" : "oo") << command;
        EXPECT_TRUE(view.updates.empty()) << command;
    }
}

TEST_F(Fold, ExpandAroundCaretDropsTheSelectionAndExpandsAll)
{
    Load(kSmall);
    w.CollapseAll();
    Place(0, 1, 1, 1);
    w.ExpandAroundCaret();
    EXPECT_EQ(Collapsed(), "ooo");
    EXPECT_FALSE(w.HasSelection());
    EXPECT_EQ(w.GetLineCount(), 8);
    // Nothing folded: nothing happens.
    view.Clear();
    w.ExpandAroundCaret();
    EXPECT_TRUE(view.updates.empty());
}

TEST_F(Fold, MarkAsCodeBlockWrapsWholeRows)
{
    const std::vector<std::string> lines = {"x;", "  ab;", "  cd;", "  ef"};
    struct Case {
        int64_t ar, ap, cr, cp;
        uint32_t mode;
        const char16_t* before;
        const char16_t* after;
        int64_t caretLine, caretByte;
    } cases[] = {
        // Caret mid-row: the end tag on its own row before the next row.
        {1, 3, 2, 2, 0, u"  //{{\r\n", u"  //}}\r\n", 3, 0},
        // Backwards selections are ordered first.
        {2, 2, 1, 3, 0, u"  //{{\r\n", u"  //}}\r\n", 3, 0},
        // On the last row: a line break, then the end tag.
        {3, 1, 3, 3, 0, u"  //{{\r\n", u"\r\n  //}}", 3, 4},
        // Word wrap is left and taken up again.
        {1, 0, 1, 1, EF_WORD_WRAP, u"  //{{\r\n", u"  //}}\r\n", 2, 0},
    };
    for (const Case& c : cases) {
        Load(lines);
        w.wraps.clear();
        if (c.mode) {
            w.m_nEditFlags |= c.mode;
            w.ReloadWordWrap(1, 0, w.GetLineCount());
        }
        Place(c.ar, c.ap, c.cr, c.cp);
        w.MarkAsCodeBlock();
        ASSERT_EQ(w.wraps.size(), 1u);
        const MarkingText::Wrap& r = w.wraps[0];
        EXPECT_EQ(r.mode, 0);
        EXPECT_EQ(r.before, QString::fromUtf16(c.before)) << c.ar;
        EXPECT_EQ(r.after, QString::fromUtf16(c.after)) << c.ar;
        EXPECT_EQ(r.anchorLine, std::min(c.ar, c.cr));
        EXPECT_EQ(r.anchorByte, 0);
        EXPECT_EQ(r.caretLine, c.caretLine);
        EXPECT_EQ(r.caretByte, c.caretByte);
        if (c.mode) {
            EXPECT_FALSE(r.flags & EF_WORD_WRAP);
            EXPECT_EQ(view.commands, (std::vector<uint64_t>{CMD_EDIT_WORD_WRAP, CMD_EDIT_WORD_WRAP}));
            EXPECT_TRUE(w.m_nEditFlags & EF_WORD_WRAP);
            w.m_nEditFlags &= ~EF_WORD_WRAP;
            w.ReloadWordWrap(0, 0, 0);
        } else {
            EXPECT_TRUE(view.commands.empty());
            ASSERT_FALSE(view.updates.empty());
            EXPECT_EQ(view.updates.back(), 11u);
        }
    }
}

TEST_F(Fold, SelectBetweenTagsFromTheRowShowingTheStartTag)
{
    Load(kSmall);
    Place(3, 2, 3, 2);
    w.HighlightCurrentWord(); // finds the block of rows 2 to 4
    w.m_codeBlockTree.ToggleBlockAtLine(2);
    w.m_codeBlockTree.BuildCollapseLineIndex(&w.m_collapseIndex, w.GetViewLineCount());
    w.SelectBetweenTags();
    EXPECT_EQ(w.m_nAnchorLine, 2);
    EXPECT_EQ(w.m_nAnchorByte, 9); // the "{"
    EXPECT_EQ(w.m_nCaretLine, 2);  // the end tag's row is folded into row 2
    EXPECT_EQ(w.m_nCaretByte, 3);  // after the "}" of "  }"
    ASSERT_FALSE(view.updates.empty());
    EXPECT_EQ(view.updates.back(), 13u);

    // Folded inside the outer block too: both ends on the row that shows it.
    w.m_codeBlockTree.ToggleBlockAtLine(0);
    w.m_codeBlockTree.BuildCollapseLineIndex(&w.m_collapseIndex, w.GetViewLineCount());
    w.SelectBetweenTags();
    EXPECT_EQ(w.m_nAnchorLine, 0);
    EXPECT_EQ(w.m_nCaretLine, 0);
}

// ---- Fold clicks ----

TEST_F(Fold, ClicksOnMarksFoldAndTheHandShowsOverThem)
{
    Load(kSmall);
    Place(1, 1, 1, 1); // above the block
    w.OnLButtonDown(GutterPoint(2));
    EXPECT_EQ(Collapsed(), "oCo");
    EXPECT_EQ(w.GetLineCount(), 6);
    EXPECT_EQ(w.m_nCaretLine, 1); // the caret stays where it was
    EXPECT_EQ(w.m_nCaretByte, 1);
    EXPECT_FALSE(w.m_nEditFlags & EF_DRAGGING); // no selection starts
    EXPECT_EQ(view.updates.front(), 3u);
    w.OnLButtonDown(GutterPoint(2));
    EXPECT_EQ(Collapsed(), "ooo");

    // A row without a mark, and the text area, select as usual.
    w.OnLButtonUp(QPoint());
    w.OnLButtonDown(GutterPoint(1));
    EXPECT_EQ(Collapsed(), "ooo");
    EXPECT_EQ(w.m_nCaretLine, 1);
    w.OnLButtonUp(QPoint());

    // The pointer: the hand over a start or an end mark only.
    struct {
        QPoint pt;
        int ibeam;
    } moves[] = {{GutterPoint(0), 0}, {GutterPoint(1), 1}, {GutterPoint(4), 0},
                 {GutterPoint(4) + QPoint(4, 0), 1}, {GutterPoint(6), 0}, {QPoint(w.m_nGutterWidth + 5, 0), 1}};
    for (const auto& m : moves) {
        const int before = view.cursor;
        const int was = w.m_bIBeamCursor;
        w.OnMouseMove(m.pt);
        EXPECT_EQ(w.m_bIBeamCursor, m.ibeam) << m.pt.x() << "," << m.pt.y();
        EXPECT_EQ(view.cursor - before, was != m.ibeam ? 1 : 0);
    }
}

TEST_F(Fold, ToggleAboveTheCaretMovesItToTheClickedRow)
{
    Load(kSmall);
    Place(3, 2, 3, 2);
    w.OnLButtonDown(GutterPoint(2));
    EXPECT_EQ(w.m_nCaretLine, 2);
    EXPECT_EQ(w.m_nCaretByte, 0);
    EXPECT_FALSE(w.HasSelection());
    // Expanding it with the caret further down (row 5 shows line 7) moves
    // the caret too.
    Place(5, 1, 5, 1);
    w.OnLButtonDown(GutterPoint(2));
    EXPECT_EQ(Collapsed(), "ooo");
    EXPECT_EQ(w.m_nCaretLine, 2);
    EXPECT_EQ(w.m_nCaretByte, 0);
}

TEST_F(Fold, AClickOnAnEndMarkScrollsTheBlockStartToTheMiddle)
{
    std::vector<std::string> lines(100, "x;");
    lines[5] = "f {";
    lines[60] = "}";
    Load(lines);
    w.m_nFirstVisibleLine = 55;
    Place(58, 0, 58, 0);
    w.OnLButtonDown(GutterPoint(60));
    EXPECT_EQ(Collapsed(), "C");
    EXPECT_EQ(w.m_nFirstVisibleLine, 0); // 5 - 10 / 2
    lines[5] = "x;";
    lines[20] = "f {";
    Load(lines);
    w.m_nFirstVisibleLine = 55;
    w.OnLButtonDown(GutterPoint(60));
    EXPECT_EQ(w.m_nFirstVisibleLine, 15);
}

TEST_F(Fold, WithoutLineNumbersTheGutterNeverFolds)
{
    g_bShowLineNumbers = 0;
    Load(kSmall);
    HighlightDC dc; // a drawn row narrows the gutter
    w.DrawRow(&dc, 0, 0, "x", 1, 0, 1, 0, 0, 0);
    ASSERT_EQ(w.m_nGutterWidth, 3);
    for (int x : {0, 1, 2}) {
        Place(5, 0, 5, 0);
        w.OnLButtonDown(QPoint(x, 2 * g_nRowHeight + 1));
        w.OnLButtonUp(QPoint());
        EXPECT_EQ(Collapsed(), "ooo") << x;
        EXPECT_EQ(w.m_nCaretLine, 2) << x;
    }
}

// ---- Selected word, tag frames and the selection status ----

TEST_F(Fold, SelectedWord)
{
    Load({"foo FOO Foo food a_foo x.y", "foo"});
    struct {
        int64_t ar, ap, cr, cp;
        const char* word;
    } cases[] = {
        {0, 0, 0, 3, "FOO"},  {0, 3, 0, 0, "FOO"}, {0, 12, 0, 15, ""}, // inside food
        {0, 19, 0, 22, ""},   // the end of a_foo
        {0, 0, 0, 7, ""},     // a blank inside
        {0, 23, 0, 26, ""},   // punctuation inside
        {0, 23, 0, 24, "X"},  {0, 0, 1, 3, ""}, // two rows
        {0, 2, 0, 2, ""},
    };
    for (const auto& c : cases) {
        Place(c.ar, c.ap, c.cr, c.cp);
        EXPECT_EQ(w.GetSelectedWord(), QString::fromLatin1(c.word)) << c.ap << "-" << c.cp;
    }
}

TEST_F(Fold, OtherOccurrencesOfTheSelectedWordAreHighlighted)
{
    std::copy(std::begin(g_crDefaultColors), std::end(g_crDefaultColors), g_crColors);
    g_bHighlightSelectedWords = 1;
    Load({"x", "foo FOO Foo food a_foo"});
    Place(0, 0, 0, 1);
    w.HighlightCurrentWord();
    EXPECT_EQ(w.m_strSelectedWord, QStringLiteral("X"));
    Place(1, 0, 1, 3);
    view.Clear();
    w.HighlightCurrentWord();
    EXPECT_EQ(w.m_strSelectedWord, QStringLiteral("FOO"));
    EXPECT_FALSE(view.rows.empty()); // the visible rows repainted once
    Place(0, 0, 0, 0);
    HighlightDC dc;
    const int64_t n = w.GetRowBytes(1, g_szRowBytes);
    w.DrawRow(&dc, 0, 0, g_szRowBytes, n, 0, 2, 0, 1, 0);
    const int x0 = w.m_nGutterWidth;
    // FOO and Foo (units 4 and 8); the selected one, food and a_foo are not.
    std::set<int> starts;
    for (auto [l, r] : dc.spans)
        starts.insert((l - x0) / 8);
    EXPECT_EQ(starts, (std::set<int>{0, 4, 8}));
}

TEST_F(Fold, TagFramesRepaintAtMostFourRowsAndGoAfterAnEdit)
{
    Load(kSmall);
    Place(3, 1, 3, 1);
    w.HighlightCurrentWord();
    int64_t line = -1;
    int col = -1, after = -1;
    w.m_pActiveAdapter->GetBlockStartTag(&line, &col, &after);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(view.rows, (std::set<int>{2, 4}));
    // Into the outer block: the old and the new rows, no others.
    view.Clear();
    Place(1, 1, 1, 1);
    w.HighlightCurrentWord();
    EXPECT_EQ(view.rows, (std::set<int>{0, 2, 4, 5}));
    // The same block again repaints nothing.
    view.Clear();
    Place(1, 2, 1, 2);
    w.HighlightCurrentWord();
    EXPECT_TRUE(view.rows.empty());
    // After an edit the frames are forgotten and their rows repainted.
    w.RefreshHighlights();
    w.m_pActiveAdapter->GetBlockStartTag(&line, &col, &after);
    EXPECT_EQ(line, -1);
    EXPECT_EQ(view.rows, (std::set<int>{0, 5}));
}

TEST_F(Fold, LargeDocumentsFrameNoTags)
{
    g_nMaxFileSizeForCodeCollapse = 40;
    std::vector<std::string> lines = kSmall;
    Load(lines); // under the limit when indexed
    lines.push_back(std::string(60, 'x'));
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + "\r\n";
    Index(text);
    Place(3, 1, 3, 2);
    view.Clear();
    w.HighlightCurrentWord();
    int64_t line = -1;
    int col = -1, after = -1;
    w.m_pActiveAdapter->GetBlockStartTag(&line, &col, &after);
    EXPECT_EQ(line, -1);
    EXPECT_TRUE(w.m_strSelectedWord.isEmpty());
    EXPECT_TRUE(view.rows.empty());
}

TEST_F(Fold, SelectionStatus)
{
    const QString kFormat = QStringLiteral("From [%1, %2] to (%3, %4), %5 characters.");
    Load({"abc", "def", "ab", "", "x"});
    struct {
        int64_t ar, ap, cr, cp;
        uint32_t column;
        const char* want; // five numbers, or "" for no text
    } cases[] = {
        {0, 1, 1, 2, 0, "1 2 2 3 6"},
        {1, 2, 0, 1, 0, "1 2 2 3 6"},
        {0, 0, 0, 0, 0, ""},
        {0, 1, 2, 3, EF_COLUMN_MODE, "1 2 3 4 9"}, // 2 + 2 + 2 + 2 + 1
    };
    for (const auto& c : cases) {
        w.m_nEditFlags = (w.m_nEditFlags & ~EF_COLUMN_MODE) | c.column;
        Place(c.ar, c.ap, c.cr, c.cp);
        QString want;
        if (*c.want) {
            const QStringList n = QString::fromLatin1(c.want).split(u' ');
            want = kFormat.arg(n[0], n[1], n[2], n[3], n[4]);
        }
        EXPECT_EQ(w.GetSelectionStatus(), want) << c.want;
    }
    w.m_nEditFlags &= ~EF_COLUMN_MODE;

    // A column block over rows of 5, 2 and 0 units between positions 1 and 3.
    Load({"abcde", "ab", ""});
    w.m_nEditFlags |= EF_COLUMN_MODE;
    Place(0, 1, 2, 3);
    EXPECT_EQ(w.GetSelectionStatus(), kFormat.arg(1).arg(2).arg(3).arg(4).arg(7));
    w.m_nEditFlags &= ~EF_COLUMN_MODE;

    // 101 lines or more: no text.
    Load(std::vector<std::string>(150, "a"));
    Place(0, 0, 100, 0);
    EXPECT_FALSE(w.GetSelectionStatus().isEmpty());
    Place(0, 0, 101, 0);
    EXPECT_TRUE(w.GetSelectionStatus().isEmpty());
}

} // namespace
