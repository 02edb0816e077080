// Caret moves, keys and the caret-placing commands of the editor windows,
// on rows of fixed-width characters (10 pixels a unit, rows 10 high).

#include "editor/edit_base.h"
#include "editor/edit_host.h"
#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the caret code of CEditBase without a real window or document. Rows supplies the text,
// the measuring and the offsets from a vector, FakeView stands in for the host and records the
// update messages, and the Caret fixture joins the two. A test sets the caret and anchor fields,
// sends keys through Press or calls a command, then compares the caret, the anchor, the scroll
// state or the messages. The client area is 300 pixels wide with a gutter of 30 and ten rows high,
// so a page is ten rows.
constexpr int kUnit = 10;

class FakeView : public CEditWindowHost {
public:
    std::vector<uint64_t> updates; // wParam of every WM_VIEW_UPDATE
    int ctrl = 0;
    int posted = 0, frame = 0;
    void InvalidateRect(int, int, int, int) override {}
    int HasFocus() override { return 1; }
    int IsControlDown() override { return ctrl; }
    int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t) override
    {
        // Other view messages are answered with 0 and leave no trace, so the tests compare update
        // codes alone.
        if (nMessage == WM_VIEW_UPDATE)
            updates.push_back(wParam);
        return 0;
    }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override { ++posted; }
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return ++frame; }
    void UpdateCursor() override {}
};

// Rows of UTF-16 text measured at kUnit pixels a unit.
class Rows : public CEditBase {
public:
    std::vector<std::u16string> rows;
    int64_t GetLineCount() override { return int64_t(rows.size()); }
    // The terminator is written before the range check, so a row outside the text reads as an
    // empty string. The caller's buffer needs room for the row and one unit more.
    int64_t GetRowTextW(int64_t r, char16_t* out) override
    {
        out[0] = 0;
        if (r < 0 || r >= GetLineCount())
            return 0;
        std::copy(rows[r].begin(), rows[r].end(), out);
        out[rows[r].size()] = 0;
        return int64_t(rows[r].size());
    }
    int64_t GetRowLength(int64_t r) override { return r >= 0 && r < GetLineCount() ? int64_t(rows[r].size()) : 0; }
    // The x position grows with p even past the row end, while the returned position stops there:
    // position 20 on a row of 5 gives x 200 and returns 5.
    int64_t MeasureCaret(int64_t r, int64_t p) override
    {
        m_nCaretX = int(p * kUnit);
        return std::min(p, GetRowLength(r));
    }
    // Offsets are made up at 1000 a row, so 1005 means row 1, position 5, and SetCaretByOffset can
    // split them again by division. Rows must stay shorter than 1000 units for that to hold.
    int64_t RowToOffset(int64_t r) override { return r * 1000; }
    int64_t PositionToOffset(int64_t r, int64_t p) override { return r * 1000 + std::min(p, GetRowLength(r)); }
    // Rounds to the nearer character border: x 14 gives position 1, x 15 gives 2. There must be at
    // least one row, or the clamp would get an upper bound below its lower one.
    void SetCaretFromPoint(int64_t r, int x) override
    {
        r = std::clamp<int64_t>(r, 0, GetLineCount() - 1);
        // Saved before the next line overwrites the row the caret came from.
        m_nPrevCaretLine = m_nCaretLine;
        m_nCaretLine = r;
        m_nCaretByte = std::clamp<int64_t>((x + kUnit / 2) / kUnit, 0, GetRowLength(r));
        m_nCaretColumn = CharToColumn(r, m_nCaretByte);
    }
    // The reverse of PositionToOffset; the selection is dropped only if bMoveAnchor is set,
    // otherwise the anchor stays and the text between is selected.
    int64_t SetCaretByOffset(int64_t nOffset, int bMoveAnchor) override
    {
        m_nCaretLine = nOffset / 1000;
        m_nCaretByte = nOffset % 1000;
        if (bMoveAnchor)
            DropSelection();
        return m_nCaretLine;
    }
};

struct Key {
    int vk;
    bool shift = false;
    bool ctrl = false;
};

class Caret : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, so the table is built once and stays alive after SetUp returns.
        static std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, kUnit);
        // Sets a row height of 10 and a tab width of 4, on which the expected columns and pages
        // rest.
        ApplyCharWidthTable(widths.data(), kUnit, 4);
        win.SetHost(&view);
        // The rows are assigned directly and nothing is loaded, so the flag is set by hand.
        win.m_nEditFlags |= EF_LOADED;
        win.m_nGutterWidth = 30;
        win.SetClientSize(300, 10 * kUnit);
    }
    // Shift reaches the window as key messages, sent only when the wanted state differs from
    // EF_SHIFT_DOWN, while Ctrl is asked from the host. Three shifted presses thus send one
    // VK_SHIFT down, and it stays held until a press without shift releases it.
    void Press(const Key& k)
    {
        if (k.shift && !(win.m_nEditFlags & EF_SHIFT_DOWN))
            win.OnKeyDown(VK_SHIFT, 1, 0);
        if (!k.shift && (win.m_nEditFlags & EF_SHIFT_DOWN))
            win.OnKeyUp(VK_SHIFT);
        view.ctrl = k.ctrl;
        win.OnKeyDown(k.vk, 1, 0);
        view.ctrl = 0;
    }
    // Collapses the selection onto one position without scrolling or sending a message. The caret
    // offset is left as it was.
    void Place(int64_t row, int64_t pos)
    {
        win.m_nCaretLine = win.m_nAnchorLine = row;
        win.m_nCaretByte = win.m_nAnchorByte = pos;
        win.m_nCaretColumn = win.m_nAnchorColumn = win.CharToColumn(row, pos);
    }
    FakeView view;
    Rows win;
};

std::u16string Text(size_t n) { return std::u16string(n, u'x'); }

std::vector<std::u16string> Numbered(int n)
{
    std::vector<std::u16string> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(u"row");
    return rows;
}

TEST_F(Caret, KeySequences)
{
    // The first six numbers and the keys describe the start, the rest the end. Page examples: with
    // 15 rows the first visible row can be at most 5, so page down from row 8 stops at 14 with 5
    // on top. Ctrl+up from first row 10 shows rows 9 to 18, so a caret on row 19 has to come along
    // to 18, while one on row 15 stays.
    const struct {
        const char* name;
        std::vector<std::u16string> rows;
        bool column;
        int64_t row, pos, anchorRow, anchorPos, first;
        std::vector<Key> keys;
        int64_t caretRow, caretPos, wantAnchorRow, wantAnchorPos, caretColumn, wantFirst;
    } cases[] = {
        {"down through a short row keeps the position", {Text(30), Text(5), Text(30)}, false, 0, 20, 0, 20, 0,
         {{VK_DOWN}, {VK_DOWN}}, 2, 20, 2, 20, 20, 0},
        {"down onto a short row stays past its end", {Text(30), Text(5)}, false, 0, 20, 0, 20, 0, {{VK_DOWN}}, 1, 20,
         1, 20, 20, 0},
        {"shift+right three times selects three", {u"abcdef"}, false, 0, 0, 0, 0, 0,
         {{VK_RIGHT, true}, {VK_RIGHT, true}, {VK_RIGHT, true}}, 0, 3, 0, 0, 3, 0},
        {"right without shift drops the selection", {u"abcdef"}, false, 0, 3, 0, 0, 0, {{VK_RIGHT}}, 0, 4, 0, 4, 4, 0},
        {"right at a row end goes to the next row", {u"ab", u"cd"}, false, 0, 2, 0, 2, 0, {{VK_RIGHT}}, 1, 0, 1, 0, 0,
         0},
        {"left from past the end pulls back first", {Text(3), Text(30)}, false, 0, 20, 0, 20, 0, {{VK_LEFT}}, 0, 2, 0,
         2, 2, 0},
        {"column block widens past the row end", {u"abc", u"abc", u"a"}, true, 2, 1, 0, 1, 0,
         {{VK_RIGHT, true}, {VK_RIGHT, true}}, 2, 3, 0, 1, 3, 0},
        {"column block narrows from past the row end", {u"abc", u"a"}, true, 1, 3, 0, 1, 0, {{VK_LEFT, true}}, 1, 2, 0,
         1, 2, 0},
        {"ctrl+down mid-page only scrolls", Numbered(100), false, 15, 1, 15, 1, 10, {{VK_DOWN, false, true}}, 15, 1,
         15, 1, 1, 11},
        {"ctrl+down on the first visible row moves too", Numbered(100), false, 10, 1, 10, 1, 10,
         {{VK_DOWN, false, true}}, 11, 1, 11, 1, 1, 11},
        {"ctrl+up mid-page only scrolls", Numbered(100), false, 15, 1, 15, 1, 10, {{VK_UP, false, true}}, 15, 1, 15, 1,
         1, 9},
        {"ctrl+up on the last visible row moves too", Numbered(100), false, 19, 1, 19, 1, 10, {{VK_UP, false, true}},
         18, 1, 18, 1, 1, 9},
        {"end", {u"abcdef"}, false, 0, 2, 0, 2, 0, {{VK_END}}, 0, 6, 0, 6, 6, 0},
        {"shift+home", {u"abcdef"}, false, 0, 4, 0, 4, 0, {{VK_HOME, true}}, 0, 0, 0, 4, 0, 0},
        // The text moves a page with the caret, which keeps its place on the
        // screen; the last page stays a full one.
        {"page down from the top shows the next page", Numbered(100), false, 0, 0, 0, 0, 0, {{VK_NEXT}}, 10, 0, 10,
         0, 0, 10},
        {"page down twice", Numbered(100), false, 3, 0, 3, 0, 0, {{VK_NEXT}, {VK_NEXT}}, 23, 0, 23, 0, 0, 20},
        {"page down near the end stops on the last row", Numbered(15), false, 8, 0, 8, 0, 0, {{VK_NEXT}}, 14, 0, 14,
         0, 0, 5},
        {"page down on the last page moves the caret only", Numbered(25), false, 17, 0, 17, 0, 15, {{VK_NEXT}}, 24, 0,
         24, 0, 0, 15},
        {"page up", Numbered(100), false, 25, 0, 25, 0, 20, {{VK_PRIOR}}, 15, 0, 15, 0, 0, 10},
        {"page up near the top stops on row 0", Numbered(100), false, 7, 0, 7, 0, 4, {{VK_PRIOR}}, 0, 0, 0, 0, 0, 0},
        {"page down then up comes back", Numbered(100), false, 4, 0, 4, 0, 0, {{VK_NEXT}, {VK_PRIOR}}, 4, 0, 4, 0, 0,
         0},
        {"ctrl+page down only scrolls", Numbered(100), false, 15, 1, 15, 1, 0, {{VK_NEXT, false, true}}, 15, 1, 15, 1,
         1, 10},
        {"left at the start does nothing", {u"ab"}, false, 0, 0, 0, 0, 0, {{VK_LEFT}}, 0, 0, 0, 0, 0, 0},
        {"right at the end does nothing", {u"ab", u"cd"}, false, 1, 2, 1, 2, 0, {{VK_RIGHT}}, 1, 2, 1, 2, 2, 0},
        {"up on row 0 does nothing", {u"ab", u"cd"}, false, 0, 1, 0, 1, 0, {{VK_UP}, {VK_PRIOR}}, 0, 1, 0, 1, 1, 0},
        {"down on the last row does nothing", {u"ab", u"cd"}, false, 1, 1, 1, 1, 0, {{VK_DOWN}, {VK_NEXT}}, 1, 1, 1, 1,
         1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        win.rows = c.rows;
        // The shift state is cleared too, so a case that ended with shift held does not extend the
        // selection of the next. The mode has to be set before the columns are computed below,
        // because past a row end CharToColumn depends on it.
        win.m_nEditFlags = (win.m_nEditFlags & ~(EF_COLUMN_MODE | EF_SHIFT_DOWN)) | (c.column ? EF_COLUMN_MODE : 0);
        win.m_nFirstVisibleLine = c.first;
        // Both ends go to the anchor first; then the caret alone is moved, which leaves the case's
        // starting selection.
        Place(c.anchorRow, c.anchorPos);
        win.m_nCaretLine = c.row;
        win.m_nCaretByte = c.pos;
        win.m_nCaretColumn = win.CharToColumn(c.row, c.pos);
        for (const Key& k : c.keys)
            Press(k);
        EXPECT_EQ(win.m_nCaretLine, c.caretRow);
        EXPECT_EQ(win.m_nCaretByte, c.caretPos);
        EXPECT_EQ(win.m_nAnchorLine, c.wantAnchorRow);
        EXPECT_EQ(win.m_nAnchorByte, c.wantAnchorPos);
        EXPECT_EQ(win.m_nCaretColumn, c.caretColumn);
        EXPECT_EQ(win.m_nFirstVisibleLine, c.wantFirst);
    }
}

TEST_F(Caret, DisplayColumns)
{
    // With tabs of 4 the "x" of row 0 is at column 4, and column 2, inside the tab, maps to
    // position 1 behind it. In row 1 the tab fills columns 2 and 3, which puts "c" at column 4
    // too.
    win.rows = {u"\tx", u"ab\tc"};
    EXPECT_EQ(win.CharToColumn(0, 1), 4);
    EXPECT_EQ(win.ColumnToChar(0, 2), 1);
    EXPECT_EQ(win.ColumnToChar(0, 4), 1);
    EXPECT_EQ(win.ColumnToChar(0, 5), 2);
    EXPECT_EQ(win.CharToColumn(1, 3), 4);
    // Past the row end: outside column mode the end, in column mode one
    // column a position.
    EXPECT_EQ(win.CharToColumn(1, 6), 5);
    // The row ends at position 4, column 5; column 7 is two further, hence position 6.
    EXPECT_EQ(win.ColumnToChar(1, 7), 6);
    win.m_nEditFlags |= EF_COLUMN_MODE;
    EXPECT_EQ(win.CharToColumn(1, 6), 7);
}

TEST_F(Caret, ScrollFollowsTheCaret)
{
    win.rows = Numbered(100);
    win.rows[3] = Text(100);
    const int w = 300 - 30;
    Place(3, 27); // x 270 passes w - 10
    win.UpdateCaret(4);
    // The scroll value is negative when the text has moved left. Here it is 270 - 270 - 50 = -50,
    // which shows the caret at 220, 50 pixels from the right edge of the text area.
    EXPECT_EQ(win.m_nScrollX, w - 270 - 50);
    ASSERT_EQ(view.updates.size(), 1u);
    EXPECT_EQ(view.updates[0], 15u);

    Place(3, 10); // x 100 lies left of the window scrolled by 150
    win.m_nScrollX = -150;
    win.UpdateCaret(8);
    // The new scroll of -70 puts x 100 at 30 pixels from the left edge.
    EXPECT_EQ(win.m_nScrollX, 30 - 100);
    win.m_nScrollX = -40;
    Place(3, 2);
    win.UpdateCaret(0);
    // The same margin for x 20 would ask for a scroll of +10; it stops at 0, so no gap opens
    // before the text.
    EXPECT_EQ(win.m_nScrollX, 0);
    EXPECT_EQ(view.updates.back(), 11u);

    view.updates.clear();
    Place(50, 0);
    win.UpdateCaret(4);
    EXPECT_EQ(win.m_nFirstVisibleLine, 45); // centred
    Place(70, 0);
    win.UpdateCaretMinScroll(4);
    // Moves no further than needed: with ten rows showing, row 70 is the last one when 70 - 9 = 61
    // is the first.
    EXPECT_EQ(win.m_nFirstVisibleLine, 61); // on the last row
    Place(30, 0);
    win.UpdateCaretMinScroll(4);
    // Row 30 lies above the view, so it becomes the top row.
    EXPECT_EQ(win.m_nFirstVisibleLine, 30);
    Place(35, 0);
    win.UpdateCaret(4); // visible: nothing scrolls, nothing is sent
    EXPECT_EQ(win.m_nFirstVisibleLine, 30);
    // One message for each of the three calls that scrolled, none for the last.
    EXPECT_EQ(view.updates.size(), 3u);
}

TEST_F(Caret, SurrogatePairsAreNeverSplit)
{
    // U+1F600 between letters, and a row where Down would land inside it.
    win.rows = {u"a\U0001F600b", u"xy"};
    win.m_nCaretLine = 1;
    Place(0, 0);
    std::vector<int64_t> seen;
    for (int i = 0; i < 3; ++i) {
        Press({VK_RIGHT});
        seen.push_back(win.m_nCaretByte);
    }
    // The pair takes units 1 and 2, so the caret goes from 1 straight to 3 and is never seen at 2.
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 3, 4}));
    Press({VK_LEFT});
    Press({VK_LEFT});
    EXPECT_EQ(win.m_nCaretByte, 1);
    Press({VK_RIGHT, true});
    EXPECT_EQ(win.m_nCaretByte, 3);
    EXPECT_EQ(win.m_nAnchorByte, 1);

    Place(1, 2);
    Press({VK_UP});
    EXPECT_EQ(win.m_nCaretLine, 0);
    // Position 2 on row 0 would be between the two halves, so Up puts the caret before the pair.
    EXPECT_EQ(win.m_nCaretByte, 1);
}

TEST_F(Caret, MessagesOfEachAction)
{
    win.rows = Numbered(100);
    // The expected codes are the whole list in order, so an extra message fails a case as much as
    // a missing one. An empty list means the action must send nothing.
    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<uint64_t> codes;
    } cases[] = {
        {"page down scrolls", [&] { Press({VK_NEXT}); }, {15}},
        {"ctrl+down scroll", [&] { Press({VK_DOWN, false, true}); }, {15}},
        {"ctrl+down on the top row", [&] {
             // Place has just put the caret on row 5; on the top row Ctrl+Down has to scroll and
             // move the caret, and still only one update is expected.
             win.m_nCaretLine = win.m_nFirstVisibleLine;
             Press({VK_DOWN, false, true});
         },
         {15}},
        {"select all", [&] { win.SelectAll(); }, {13}},
        {"select line", [&] { win.OnSelectLine(); }, {15}},
        {"document end", [&] { win.GoToDocumentEnd(); }, {11}},
        {"caret position", [&] { win.SetCaretPosition(40, 1); }, {15}},
        {"click in view", [&] { win.OnLButtonDown(QPoint(50, 15)); }, {}},
        {"double click", [&] { win.OnLButtonDblClk(QPoint(50, 15)); }, {15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        win.m_nFirstVisibleLine = 0;
        Place(5, 1);
        // Emptied right before the action, so the list holds nothing of the case before.
        view.updates.clear();
        c.act();
        EXPECT_EQ(view.updates, c.codes);
    }
}

TEST_F(Caret, CommandsPlaceTheCaret)
{
    win.rows = {u"abc", u"defgh", u"ij"};
    Place(1, 2);
    win.OnSelectLine();
    EXPECT_EQ(win.m_nAnchorByte, 0);
    EXPECT_EQ(win.m_nCaretByte, 5);
    // Row 1 at 1000 plus its 5 units: the line is selected without its line end.
    EXPECT_EQ(win.m_nCaretOffset, 1005);

    win.SelectToDocumentEnd();
    EXPECT_EQ(win.m_nCaretLine, 2);
    EXPECT_EQ(win.m_nCaretByte, 2);
    // The anchor stays where OnSelectLine put it, so the selection now runs from the start of row
    // 1 to the end of the text.
    EXPECT_EQ(win.m_nAnchorLine, 1);
    win.GoToDocumentStart();
    EXPECT_FALSE(win.HasSelection());
    EXPECT_EQ(win.m_nCaretLine, 0);

    // Column mode keeps columns; leaving it turns them back to positions.
    win.rows = {u"\tab", u"x"};
    Place(0, 2);
    win.ToggleColumnMode();
    // The tab takes columns 0 to 3 and "a" column 4, so position 2 is column 5.
    EXPECT_EQ(win.m_nCaretColumn, 5);
    // Only the column is changed here. Leaving the mode must derive the position from it: column 4
    // is position 1, while a stale position would still be 2.
    win.m_nCaretColumn = 4;
    win.ToggleColumnMode();
    EXPECT_EQ(win.m_nCaretByte, 1);
}

} // namespace
