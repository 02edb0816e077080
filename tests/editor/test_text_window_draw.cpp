// The text window over an indexed buffer: hidden characters, compare rows,
// and caret moves over surrogate pairs in every encoding that has them.

#include "editor_pool_environment.h"
#include "text_window_fixture.h"

#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <vector>

using namespace textwindow;

namespace {

struct Call {
    char kind; // 'F' fill, 'T' text, 'R' frame, 'L' line
    int a, b, c, d;
    uint32_t cr;
    bool operator==(const Call&) const = default;
};

class RecordingDC : public CEditDC {
public:
    std::vector<Call> calls;
    void FillSolidRect(int l, int t, int r, int b, uint32_t cr) override { calls.push_back({'F', l, t, r, b, cr}); }
    void TextOut(int, int, int l, int t, int r, int b, const char16_t*, int, uint32_t, uint32_t crBack) override
    {
        calls.push_back({'T', l, t, r, b, crBack});
    }
    void FrameRect(int l, int t, int r, int b, uint32_t cr) override { calls.push_back({'R', l, t, r, b, cr}); }
    void Line(int x1, int y1, int x2, int y2, int) override { calls.push_back({'L', x1, y1, x2, y2, 0}); }
    std::vector<Call> Lines() const
    {
        std::vector<Call> v;
        for (const Call& c : calls)
            if (c.kind == 'L')
                v.push_back(c);
        return v;
    }
};

class Draw : public TextWindowTest {
protected:
    Draw()
    {
        std::copy(std::begin(g_crDefaultColors), std::end(g_crDefaultColors), g_crColors);
        g_bShowLineNumbers = 1;
        g_bDrawVerticalIndentLines = 0;
        g_bHighlightSelectedWords = 0;
        g_bTextShowHiddenCharacters = 0;
        w.m_nCaretLine = w.m_nAnchorLine = 50;
    }
    ~Draw() override
    {
        g_bTextShowHiddenCharacters = 0;
        SetCmpAlignmentReader(nullptr);
    }
    void DrawRowAt(int64_t nRow)
    {
        const int64_t n = w.GetRowBytes(nRow, g_szRowBytes);
        uint32_t nAttr = 0;
        const int64_t nLine = w.GetRowLineInfo(nRow, &nAttr) + 1;
        w.DrawRow(&dc, w.m_nScrollX, 0, g_szRowBytes, n, 0, nLine, nAttr, nRow, 0);
    }
    RecordingDC dc;
};

TEST_F(Draw, HiddenCharacters)
{
    g_bTextShowHiddenCharacters = 1;
    Load(u"a\tb\r\nc d", ENCODING_UTF8, LINE_END_DOS);
    const int x0 = w.m_nGutterWidth, rh = g_nRowHeight;
    DrawRowAt(0);
    const int t1 = x0 + 8, t2 = x0 + 32;   // the tab from 8 to the stop at 32
    const int cr = x0 + 40 + 2;            // after "b", CR and LF are 0 wide
    const int lf = cr + rh - 4;            // the LF arrow rh - 4 further right
    const std::vector<Call> want = {
        // double cup under the tab
        {'L', t1 + 2, rh - 5, t1 + 2, rh - 2, 0},
        {'L', t1 + 2, rh - 2, t2 - 2, rh - 2, 0},
        {'L', t2 - 2, rh - 2, t2 - 2, rh - 6, 0},
        {'L', t1 + 3, rh - 5, t1 + 3, rh - 3, 0},
        {'L', t1 + 3, rh - 3, t2 - 3, rh - 3, 0},
        {'L', t2 - 3, rh - 3, t2 - 3, rh - 6, 0},
        // thin CR arrow
        {'L', cr, rh - 2, cr + rh - 4, 2, 0},
        {'L', cr, rh - 2, cr, rh - 6, 0},
        {'L', cr, rh - 2, cr + 4, rh - 2, 0},
        // thick LF arrow
        {'L', lf, rh - 2, lf + rh - 4, 2, 0},
        {'L', lf, rh - 3, lf + rh - 4, 1, 0},
        {'L', lf + 1, rh - 2, lf + rh - 4 + 1, 2, 0},
        {'L', lf, rh - 2, lf, rh - 7, 0},
        {'L', lf, rh - 2, lf + 5, rh - 2, 0},
    };
    EXPECT_EQ(dc.Lines(), want);

    // A space: a single cup.
    dc.calls.clear();
    DrawRowAt(1);
    const int s1 = x0 + 8, s2 = x0 + 16;
    EXPECT_EQ(dc.Lines(), (std::vector<Call>{{'L', s1 + 2, rh - 5, s1 + 2, rh - 2, 0},
                                             {'L', s1 + 2, rh - 2, s2 - 2, rh - 2, 0},
                                             {'L', s2 - 2, rh - 2, s2 - 2, rh - 6, 0}}));
}

// Compare rows: identical rows on the editor background, gaps and
// different rows on the compare colour, the caret row yellow, rows past the
// alignment empty on the editor background.
TEST_F(Draw, CompareRows)
{
    Load(u"one\ntwo\nthree\n", ENCODING_UTF8, LINE_END_UNIX);
    FakeAlignment alignment;
    alignment.rows = {0 | CMP_ALIGNED_ROW_IDENTICAL, -1, 1, 2 | CMP_ALIGNED_ROW_IDENTICAL, 3, -1};
    SetCmpAlignmentReader(&alignment);
    w.m_pCmpIndex = alignment.Handle();
    w.m_nCmpRowCount = int64_t(alignment.rows.size());
    w.m_nEditFlags |= EF_COMPARE_MODE | EF_LOADED;
    w.m_nCaretLine = w.m_nAnchorLine = 3;
    w.m_nFirstVisibleLine = 0;

    const CEditBase::struPaintBand band{0, w.m_nClientHeight};
    w.OnPaint(&dc, &band, 1);
    const uint32_t white = g_crColors[COLOR_EDITOR_BACKGROUND], diff = g_crColors[COLOR_CMP_DIFFERENT_BACKGROUND],
                   yellow = g_crColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND];
    const std::vector<uint32_t> want = {white, diff, diff, yellow, diff, diff, white, white};
    const int rh = g_nRowHeight;
    for (size_t r = 0; r < want.size(); ++r) {
        // The row's last fill right of the gutter is the rest of its band.
        uint32_t seen = 0xFFFFFFFF;
        for (const Call& c : dc.calls)
            if (c.kind == 'F' && c.b == int(r) * rh && c.d == int(r + 1) * rh && c.a >= w.m_nGutterWidth)
                seen = c.cr;
        EXPECT_EQ(seen, want[r]) << r;
    }
}

TEST_F(Draw, SurrogatePairsInEveryEncoding)
{
    for (int nEncoding : {ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE}) {
        SCOPED_TRACE(nEncoding);
        Load(u"a\U0001F600b\r\nxy", nEncoding, LINE_END_DOS);
        w.m_nCaretLine = w.m_nAnchorLine = 0;
        w.m_nCaretByte = w.m_nAnchorByte = 0;
        std::vector<int64_t> seen;
        for (int key : {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_LEFT, VK_LEFT}) {
            w.OnKeyDown(key, 1, 0);
            seen.push_back(w.m_nCaretByte);
        }
        EXPECT_EQ(seen, (std::vector<int64_t>{1, 3, 4, 3, 1}));
        // Up from a place that would split the pair lands on its start.
        w.m_nCaretLine = w.m_nAnchorLine = 1;
        w.m_nCaretByte = w.m_nAnchorByte = 2;
        w.OnKeyDown(VK_UP, 1, 0);
        EXPECT_EQ(w.m_nCaretLine, 0);
        EXPECT_EQ(w.m_nCaretByte, 1);
        // Down carries it back past the end of the short row.
        w.m_nCaretByte = 2;
        w.OnKeyDown(VK_DOWN, 1, 0);
        EXPECT_EQ(w.m_nCaretByte, 2);
    }
}

} // namespace
