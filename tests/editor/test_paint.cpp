// The painting frame of the editor windows: which rows a repaint asks for,
// what a paint draws, the caret blink and the scroll state.

#include "editor/edit_base.h"
#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "editor/edit_host.h"
#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Rows are 10 pixels high and digits 7 wide, so a y value divided by 10 is a row on the page: y 30
// is the top of the fourth row.
constexpr int kRowHeight = 10;
constexpr int kDigit = 7;

void UseFixedWidths()
{
    // Static, so the pointer handed over stays valid after this function returns.
    static std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, kDigit);
    ApplyCharWidthTable(widths.data(), kRowHeight, 4);
}

struct Rect {
    int l, t, r, b;
    bool operator==(const Rect&) const = default;
};

// Keeps each invalidated rectangle in call order, so a test can look at the last request, their
// number or the whole list. A test sets focus itself to play a window that lost it.
class FakeHost : public CEditWindowHost {
public:
    std::vector<Rect> invalid;
    int focus = 1;
    void InvalidateRect(int l, int t, int r, int b) override { invalid.push_back({l, t, r, b}); }
    int HasFocus() override { return focus; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
};

// Only solid fills are kept, which is enough to see backgrounds, margins and the caret bar. Text,
// frames and lines are dropped.
class RecordingDC : public CEditDC {
public:
    struct Fill {
        Rect rect;
        uint32_t cr;
    };
    std::vector<Fill> fills;
    void FillSolidRect(int l, int t, int r, int b, uint32_t cr) override { fills.push_back({{l, t, r, b}, cr}); }
    void TextOut(int, int, int, int, int, int, const char16_t*, int, uint32_t, uint32_t) override {}
    void FrameRect(int, int, int, int, uint32_t) override {}
    void Line(int, int, int, int, int) override {}
};

// Rows of a given count; DrawRow records what the frame hands it.
class RowsWindow : public CEditBase {
public:
    struct Drawn {
        int64_t row;
        int y;
        uint32_t back;
        int flags;
        // True when the frame chose DrawRowSpan, false for DrawRow. This is the only trace of
        // which of the two was called.
        bool span;
    };
    int64_t rows = 100;
    std::vector<Drawn> drawn;

    int64_t GetLineCount() override { return rows; }
    int64_t GetRowLength(int64_t) override { return 10; }
    void DrawRow(CEditDC*, int, int y, const char*, int64_t, uint32_t back, int64_t, uint32_t, int64_t row,
                 int flags) override
    {
        drawn.push_back({row, y, back, flags, false});
    }
    void DrawRowSpan(CEditDC*, int, int y, const char*, int64_t, uint32_t back, int64_t, uint32_t, int64_t row,
                     int flags) override
    {
        drawn.push_back({row, y, back, flags, true});
    }
};

class Paint : public ::testing::Test {
protected:
    // Leaves a loaded window of ten whole rows with a 30 pixel gutter, the first row at the top.
    // Without EF_LOADED a paint would only clear the window and draw no row.
    void SetUp() override
    {
        UseFixedWidths();
        win.SetHost(&host);
        win.m_nEditFlags |= EF_LOADED;
        win.m_nGutterWidth = 30;
        win.SetClientSize(300, 10 * kRowHeight);
    }
    // One band over the whole client height, so no row is left out. Tests about band selection
    // call OnPaint themselves.
    void PaintAll()
    {
        const CEditBase::struPaintBand band{0, win.m_nClientHeight};
        win.OnPaint(&dc, &band, 1);
    }
    // Declared before win and therefore destroyed after it: win holds a pointer to this host.
    FakeHost host;
    RecordingDC dc;
    RowsWindow win;
};

TEST_F(Paint, PartialLastRowIsLeftToTheMargins)
{
    // 25 pixels hold two whole rows and half of a third. Only rows 7 and 8 may reach DrawRow; the
    // strip from y 20 to 25 has to be filled some other way.
    win.SetClientSize(300, kRowHeight * 5 / 2);
    win.m_nFirstVisibleLine = 7;
    win.m_nCaretLine = 8;
    PaintAll();

    ASSERT_EQ(win.drawn.size(), 2u);
    EXPECT_EQ(win.drawn[0].row, 7);
    EXPECT_EQ(win.drawn[0].y, 0);
    EXPECT_EQ(win.drawn[0].back, g_crColors[COLOR_EDITOR_BACKGROUND]);
    EXPECT_EQ(win.drawn[0].flags, 0);
    EXPECT_EQ(win.drawn[1].y, kRowHeight);
    EXPECT_EQ(win.drawn[1].back, g_crColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND]);
    EXPECT_EQ(win.drawn[1].flags, DR_CARET_ROW);

    const int below = 2 * kRowHeight, h = win.m_nClientHeight;
    // The fills in paint order: the gutter below the last row, the text area below it, then the
    // two pixels between gutter and text over the full height. The gutter colour ends at 28, the
    // text starts at 30.
    const std::vector<RecordingDC::Fill> margins = {
        {{0, below, 28, h}, g_crLineIndexBackground},
        {{28, below, 300, h}, g_crColors[COLOR_EDITOR_BACKGROUND]},
        {{28, 0, 30, h}, g_crColors[COLOR_EDITOR_BACKGROUND]},
    };
    ASSERT_EQ(dc.fills.size(), margins.size());
    for (size_t i = 0; i < margins.size(); ++i) {
        EXPECT_EQ(dc.fills[i].rect, margins[i].rect) << i;
        EXPECT_EQ(dc.fills[i].cr, margins[i].cr) << i;
    }
}

TEST_F(Paint, NothingWhileBusyOrBeforeTheText)
{
    // While busy, both sides are silent: requests invalidate nothing and a paint does not even
    // clear the background.
    win.BeginBusy();
    win.RedrawVisible();
    win.DrawRows(0, 5, 0);
    PaintAll();
    EXPECT_TRUE(host.invalid.empty());
    EXPECT_TRUE(dc.fills.empty());
    EXPECT_TRUE(win.drawn.empty());
    win.EndBusy();

    // Not loaded differs from busy: requests are still dropped, but a paint clears the window with
    // a single fill.
    win.m_nEditFlags &= ~EF_LOADED;
    win.RedrawVisible();
    EXPECT_TRUE(host.invalid.empty());
    PaintAll();
    EXPECT_TRUE(win.drawn.empty());
    ASSERT_EQ(dc.fills.size(), 1u);
    EXPECT_EQ(dc.fills[0].cr, g_crColors[COLOR_EDITOR_BACKGROUND]);
}

// A paint draws what the requests since the last paint asked for: single
// rows with their flags, drag spans as spans, every other row whole.
TEST_F(Paint, RequestsDecideHowRowsAreDrawn)
{
    win.m_nFirstVisibleLine = 10;
    win.m_nCaretLine = 12;
    // Rows 0 to 9 lie above the page, which starts at row 10. The range is cut to rows 10 and 11,
    // so y runs from 0 to 20.
    win.DrawRows(0, 11, 0);
    EXPECT_EQ(host.invalid.back(), (Rect{0, 0, 300, 2 * kRowHeight}));
    win.RedrawRow(12, 0, 0);
    EXPECT_EQ(host.invalid.back(), (Rect{0, 2 * kRowHeight, 300, 3 * kRowHeight}));
    win.DrawRowSpans(13, 13, DR_SINGLE_ROW);
    win.DrawRowSpans(14, 14, DR_SINGLE_ROW);
    win.DrawRows(14, 14, 0); // a whole-row request wins over the span
    win.DrawRows(500, 600, 0);
    EXPECT_EQ(host.invalid.size(), 5u); // rows off the page ask nothing

    // The band of 50 pixels covers rows 10 to 14, so drawn[2] is row 12, drawn[3] row 13 and
    // drawn[4] row 14.
    const CEditBase::struPaintBand band{0, 5 * kRowHeight};
    win.OnPaint(&dc, &band, 1);
    ASSERT_EQ(win.drawn.size(), 5u);
    EXPECT_EQ(win.drawn[2].flags, DR_CARET_ROW | DR_SINGLE_ROW);
    EXPECT_FALSE(win.drawn[2].span);
    EXPECT_TRUE(win.drawn[3].span);
    EXPECT_EQ(win.drawn[3].flags, DR_SINGLE_ROW);
    EXPECT_FALSE(win.drawn[4].span);
    EXPECT_EQ(win.drawn[4].flags, 0);

    // Served requests are gone; bands select the rows.
    win.drawn.clear();
    // A band one pixel high is enough to draw its row: y 20 gives row 12 and y 40 row 14, while
    // row 13 between them is skipped. Row 12 now comes without DR_SINGLE_ROW, since its request
    // was used up by the paint before.
    const CEditBase::struPaintBand bands[2] = {{2 * kRowHeight, 2 * kRowHeight + 1}, {40, 41}};
    win.OnPaint(&dc, bands, 2);
    ASSERT_EQ(win.drawn.size(), 2u);
    EXPECT_EQ(win.drawn[0].row, 12);
    EXPECT_EQ(win.drawn[0].flags, DR_CARET_ROW);
    EXPECT_EQ(win.drawn[1].row, 14);
}

TEST_F(Paint, SelectionChangeAsksOnlyForTheTouchedRows)
{
    // A linear selection whose caret goes from 6 to 7 changes rows 6 and 7 only, y 60 to 80. In
    // column mode the same move repaints the block from the anchor, rows 2 to 7. When caret and
    // anchor both jump from 4 to 8, the two rows are asked for separately and those between are
    // left alone.
    const struct {
        int64_t prevCaret, prevAnchor, caret, anchor;
        bool column;
        std::vector<Rect> rects;
    } cases[] = {
        {3, 3, 5, 3, false, {{0, 30, 300, 60}}},
        {3, 3, 5, 3, true, {{0, 30, 300, 60}}},
        {6, 2, 7, 2, true, {{0, 20, 300, 80}}},
        {6, 2, 7, 2, false, {{0, 60, 300, 80}}},
        {4, 4, 8, 8, false, {{0, 40, 300, 50}, {0, 80, 300, 90}}},
    };
    for (const auto& c : cases) {
        host.invalid.clear();
        win.m_nPrevCaretLine = c.prevCaret;
        win.m_nPrevAnchorLine = c.prevAnchor;
        win.m_nCaretLine = c.caret;
        win.m_nAnchorLine = c.anchor;
        win.m_nEditFlags = (win.m_nEditFlags & ~EF_COLUMN_MODE) | (c.column ? EF_COLUMN_MODE : 0);
        win.RedrawSelectionChange();
        EXPECT_EQ(host.invalid, c.rects) << c.prevCaret << " " << c.caret;
    }
}

TEST_F(Paint, CaretBar)
{
    uint32_t cr;
    int l, t, r, b;
    // The bar starts at gutter plus caret x, 30 + 14 = 44, and is two pixels wide in insert mode.
    // Row 2 puts it at y 20 to 30.
    win.m_nCaretX = 14;
    win.m_nCaretLine = 2;
    ASSERT_TRUE(win.GetCaretBar(&l, &t, &r, &b, &cr));
    EXPECT_EQ((Rect{l, t, r, b}), (Rect{44, 20, 46, 30}));
    EXPECT_EQ(cr, g_crColors[COLOR_CURSOR_INSERT_MODE]);

    win.m_nEditFlags |= EF_OVERWRITE;
    ASSERT_TRUE(win.GetCaretBar(&l, &t, &r, &b, &cr));
    EXPECT_EQ(r - l, kDigit);
    EXPECT_EQ(cr, g_crColors[COLOR_CURSOR_OVERWRITE_MODE]);
    // In the hex area the overwrite bar covers two digits, 14 pixels instead of 7.
    win.m_nEditFlags |= EF_HEX_WINDOW | EF_HEX_AREA;
    ASSERT_TRUE(win.GetCaretBar(&l, &t, &r, &b, &cr));
    EXPECT_EQ(r - l, 2 * kDigit);
    win.m_nEditFlags &= ~(EF_OVERWRITE | EF_HEX_WINDOW | EF_HEX_AREA);

    // Before the anchor the bar stands on selected text.
    win.m_nAnchorLine = 3;
    ASSERT_TRUE(win.GetCaretBar(&l, &t, &r, &b, &cr));
    EXPECT_EQ(cr, g_crColors[COLOR_EDITOR_BACKGROUND]);

    // Scrolled into the gutter: no bar, and the tick changes nothing.
    win.m_nScrollX = -20;
    EXPECT_FALSE(win.GetCaretBar(&l, &t, &r, &b, &cr));
    win.m_nEditFlags |= EF_CARET_SHOWN;
    win.DrawCaret(2);
    EXPECT_EQ(win.m_nEditFlags & EF_CARET_SHOWN, EF_CARET_SHOWN);
    EXPECT_FALSE(win.IsCaretBarDrawn());
    EXPECT_TRUE(host.invalid.empty());
}

TEST_F(Paint, TicksShowThenEraseAndAKeyKeepsTheCaret)
{
    win.m_nCaretLine = 1;
    win.BlinkTick(); // the first tick erases (nothing to erase)
    EXPECT_FALSE(win.IsCaretBarDrawn());
    win.BlinkTick();
    EXPECT_TRUE(win.IsCaretBarDrawn());
    win.BlinkTick();
    EXPECT_FALSE(win.IsCaretBarDrawn());
    // Erasing asks for the whole row of the caret, not just for the bar.
    EXPECT_EQ(host.invalid.back(), (Rect{0, kRowHeight, 300, 2 * kRowHeight}));

    // A key restarts the blink: shown at once, kept through the next tick.
    win.RestartCaretBlink();
    EXPECT_TRUE(win.IsCaretBarDrawn());
    win.BlinkTick();
    EXPECT_TRUE(win.IsCaretBarDrawn());
    win.BlinkTick();
    EXPECT_FALSE(win.IsCaretBarDrawn());

    // No focus, busy, or a drag since the last tick: the tick does nothing.
    win.RestartCaretBlink();
    // Uses up the tick that a restart lets pass. The next one would erase the bar, so finding it
    // still drawn proves that the tick without focus did nothing.
    win.BlinkTick();
    host.focus = 0;
    win.BlinkTick();
    EXPECT_TRUE(win.IsCaretBarDrawn());
    host.focus = 1;
    // The tick that finds this flag clears it and leaves the bar alone, so a drag holds off the
    // blink for one tick only.
    win.m_nEditFlags |= EF_DRAG_MOVED;
    win.BlinkTick();
    EXPECT_TRUE(win.IsCaretBarDrawn());
    EXPECT_FALSE(win.m_nEditFlags & EF_DRAG_MOVED);

    // The paint draws the bar last.
    PaintAll();
    ASSERT_FALSE(dc.fills.empty());
    EXPECT_EQ(dc.fills.back().rect, (Rect{30, kRowHeight, 32, 2 * kRowHeight}));
}

TEST_F(Paint, ScrollPositionAndRange)
{
    win.SetClientSize(300, 20 * kRowHeight + 5);
    // The horizontal scroll is kept as a negative pixel offset: -21 is column 3. Passing -1 to
    // SetScrollPosition leaves that axis as it is.
    win.m_nScrollX = -3 * kDigit;
    win.SetScrollPosition(-1, 10);
    int64_t col = 0, row = 0;
    win.GetScrollPosition(&col, &row);
    EXPECT_EQ(col, 3);
    EXPECT_EQ(row, 10);
    win.SetScrollPosition(5, -1);
    EXPECT_EQ(win.m_nScrollX, -5 * kDigit);
    EXPECT_EQ(win.m_nFirstVisibleLine, 10);

    win.m_nMaxRowWidth = 700;
    win.GetScrollRange(&col, &row);
    // 100 rows plus the 20 whole rows of the page, less one: the last row can be scrolled up to
    // the top.
    EXPECT_EQ(row, 119);
    // Widest row plus one window width, in whole digits: 1000 / 7 = 142.
    EXPECT_EQ(col, (700 + 300) / kDigit);
    // Wrapped, the rows fit the window: one page, and the width stays.
    win.m_nEditFlags |= EF_WORD_WRAP;
    win.GetScrollRange(&col, &row);
    EXPECT_EQ(col, 300 / kDigit);
    EXPECT_EQ(win.m_nMaxRowWidth, 700);
}

} // namespace
