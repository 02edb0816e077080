// Keys and the mouse through the widget host, with QTest.

#include "editor/edit_base.h"
#include "editor/ui/edit_host_widget.h"
#include "platform/window_messages.h"

#include "../../support/offscreen_test_main.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a text window through its widget host with synthetic key and mouse events, then reads the
// caret, anchor, scroll position and edit flags to see what the input did. A minimal window
// supplies its rows from a vector and measures with fixed 10-pixel cells, so expected positions
// are plain arithmetic instead of font metrics. The fixture shows the host and uses up the one
// mouse move that is ignored after sizing, so a test's first move counts. Tests fill the rows
// before sending input and aim the mouse by row and character position.
constexpr int kUnit = 10;

// Rows of UTF-16 text at kUnit pixels a unit, rows kUnit high.
class Rows : public CEditBase {
public:
    std::vector<std::u16string> rows;
    std::u16string typed;
    int64_t GetLineCount() override { return int64_t(rows.size()); }
    int64_t GetRowTextW(int64_t r, char16_t* out) override
    {
        // Terminated before the range check, so a row outside the text reads as an empty string of
        // length 0. For a valid row the buffer needs room for one unit more than the row's length.
        out[0] = 0;
        if (r < 0 || r >= GetLineCount())
            return 0;
        std::copy(rows[r].begin(), rows[r].end(), out);
        out[rows[r].size()] = 0;
        return int64_t(rows[r].size());
    }
    int64_t GetRowLength(int64_t r) override { return r >= 0 && r < GetLineCount() ? int64_t(rows[r].size()) : 0; }
    int64_t MeasureCaret(int64_t, int64_t p) override
    {
        // Caret x counts from the start of the text, without gutter or scroll: position 3 gives
        // 30.
        m_nCaretX = int(p * kUnit);
        return p;
    }
    void SetCaretFromPoint(int64_t r, int x) override
    {
        // The clamp needs at least one row; with none, its upper bound would be -1, below the
        // lower.
        r = std::clamp<int64_t>(r, 0, GetLineCount() - 1);
        m_nPrevCaretLine = m_nCaretLine;
        m_nCaretLine = r;
        // Adding half a cell rounds to the nearest boundary between characters: x 14 gives 1, x 15
        // gives 2. Points past the end land after the row's last character.
        m_nCaretByte = std::clamp<int64_t>((x + kUnit / 2) / kUnit, 0, GetRowLength(r));
        m_nCaretColumn = CharToColumn(r, m_nCaretByte);
    }
};

class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every UTF-16 unit gets the same width, matching the division by kUnit in
        // SetCaretFromPoint. Static, so the table is built once and outlives the single test.
        static std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, kUnit);
        ApplyCharWidthTable(widths.data(), kUnit, 4);
        win.m_nEditFlags |= EF_LOADED;
        host = std::make_unique<CEditHostWidget>(&win);
        host->resize(300, 10 * kUnit);
        win.m_nGutterWidth = 30;
        host->show();
        // Delivers the pending show and resize events first, so that the move below is the one
        // ignored.
        QApplication::processEvents();
        // The first move after the window got its size is ignored.
        Move(QPoint(1, 1), false);
    }
    // A move delivered at once, with the left button held or not.
    void Move(QPoint pt, bool bDragging)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(pt), QPointF(host->mapToGlobal(pt)), Qt::NoButton,
                          bDragging ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(host.get(), &event);
    }
    // Gives the left edge of a character at mid-height of its row: At(1, 3) is (60, 15) while
    // nothing is scrolled. It reads the current scroll position, so compute it again after
    // scrolling.
    QPoint At(int64_t row, int64_t pos) const
    {
        return QPoint(win.m_nGutterWidth + win.m_nScrollX + int(pos) * kUnit,
                      int(row - win.m_nFirstVisibleLine) * kUnit + kUnit / 2);
    }
    // Declared before the host, which holds a pointer to it: members are destroyed in reverse
    // order, so the host goes first.
    Rows win;
    std::unique_ptr<CEditHostWidget> host;
};

TEST_F(Input, KeysMoveAndShiftSelects)
{
    win.rows = {u"abcdef", u"gh"};
    QTest::keyClick(host.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(host.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(win.m_nCaretByte, 2);
    EXPECT_EQ(win.m_nAnchorByte, 0);
    QTest::keyClick(host.get(), Qt::Key_Down);
    EXPECT_EQ(win.m_nCaretLine, 1);
    EXPECT_FALSE(win.HasSelection());
    QTest::keyClick(host.get(), Qt::Key_Insert);
    EXPECT_TRUE(win.m_nEditFlags & EF_OVERWRITE);
    // Command keys are not the window's.
    QTest::keyClick(host.get(), Qt::Key_Home, Qt::ControlModifier);
    // Ctrl+Home would have shown as a caret on row 0.
    EXPECT_EQ(win.m_nCaretLine, 1);
}

TEST_F(Input, DoubleClickSelectsAWordWithoutTheParenthesis)
{
    win.rows = {u"call foo_bar1(x)"};
    // A double click comes after the press and release of its first click.
    QTest::mouseClick(host.get(), Qt::LeftButton, Qt::NoModifier, At(0, 7));
    QTest::mouseDClick(host.get(), Qt::LeftButton, Qt::NoModifier, At(0, 7));
    // The word foo_bar1 covers positions 5 to 12, so the caret ends at 13, in front of the
    // parenthesis.
    EXPECT_EQ(win.m_nAnchorByte, 5);
    EXPECT_EQ(win.m_nCaretByte, 13);
    EXPECT_FALSE(win.m_nEditFlags & EF_DRAGGING);
}

TEST_F(Input, RightClickKeepsTheSelection)
{
    win.rows = {u"abcdef", u"ghijkl"};
    QTest::mouseClick(host.get(), Qt::LeftButton, Qt::NoModifier, At(0, 1));
    QTest::mouseClick(host.get(), Qt::LeftButton, Qt::ShiftModifier, At(1, 3));
    ASSERT_TRUE(win.HasSelection());
    // Position 4 of row 0 lies inside the selection, which runs from (0, 1) to (1, 3).
    QTest::mouseClick(host.get(), Qt::RightButton, Qt::NoModifier, At(0, 4));
    EXPECT_EQ(win.m_nAnchorLine, 0);
    EXPECT_EQ(win.m_nAnchorByte, 1);
    EXPECT_EQ(win.m_nCaretLine, 1);
    EXPECT_EQ(win.m_nCaretByte, 3);
    // Without a selection the right button moves the caret.
    win.DropSelection();
    QTest::mouseClick(host.get(), Qt::RightButton, Qt::NoModifier, At(0, 4));
    EXPECT_EQ(win.m_nCaretLine, 0);
    EXPECT_EQ(win.m_nCaretByte, 4);
}

TEST_F(Input, DragBelowTheWindowScrolls)
{
    for (int i = 0; i < 50; ++i)
        win.rows.push_back(u"row text");
    QTest::mousePress(host.get(), Qt::LeftButton, Qt::NoModifier, At(2, 1));
    Move(QPoint(100, host->height() + 15), true);
    // Read after the move, as the caret is checked relative to wherever the window scrolled, not
    // against a fixed row.
    const int page = win.GetRowsPerPage();
    EXPECT_GT(win.m_nFirstVisibleLine, 0);
    EXPECT_EQ(win.m_nCaretLine, win.m_nFirstVisibleLine + page - 2);
    EXPECT_EQ(win.m_nAnchorLine, 2);
    QTest::mouseRelease(host.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, host->height() + 15));
    EXPECT_FALSE(win.m_nEditFlags & EF_DRAGGING);
}

TEST_F(Input, MoveRightAfterAResizeIsIgnored)
{
    win.rows = {u"abcdef", u"ghijkl"};
    QTest::mousePress(host.get(), Qt::LeftButton, Qt::NoModifier, At(0, 1));
    host->resize(310, 10 * kUnit);
    QApplication::processEvents();
    Move(At(1, 4), true);
    EXPECT_EQ(win.m_nCaretLine, 0);
    EXPECT_EQ(win.m_nCaretByte, 1);
    // Aims one character further than the ignored move, so a caret at 5 can only come from this
    // one.
    Move(At(1, 5), true);
    EXPECT_EQ(win.m_nCaretLine, 1);
    EXPECT_EQ(win.m_nCaretByte, 5);
    QTest::mouseRelease(host.get(), Qt::LeftButton, Qt::NoModifier, At(1, 5));
}

} // namespace
