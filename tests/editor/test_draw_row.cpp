// One row of the text window drawn on a recording device context, with a
// fixed width table (8 pixels a unit, rows 16 high).

#include "editor_pool_environment.h"

#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "editor/edit_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {
// Draws single rows of a UTF-16 text window and checks the recorded drawing calls, the measured
// widths and the number of allocations. The global operator new is replaced by one that counts
// here, so a test can read the counter before and after drawing. RecordingDC keeps fills, texts,
// frames and lines in the order they come, and the fixture sets widths, colours and drawing
// switches anew for each test. The gutter is 40 pixels wide, so unscrolled text begins at x 40.
std::atomic<long> g_nNews{0};
} // namespace

// Replaces the operator for the whole test program; the default array form calls it too, so
// vectors and strings are counted alike. Size 0 asks for one byte because malloc(0) may return
// null, which would be taken for a failure.
void* operator new(std::size_t n)
{
    ++g_nNews;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from malloc has to go back through free, so both the plain and the sized form are
// replaced along with new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kUnit = 8;
constexpr int kRow = 16;

// Entries of kind 'T' and 'B' hold x, left, right and the number of units in a to d.
struct Call {
    char kind; // 'F' fill, 'T' text, 'R' frame, 'L' line
    int a, b, c, d;
    uint32_t cr;
};

class RecordingDC : public CEditDC {
public:
    // Reserved in advance so that recording does not allocate while AllocatesNothing counts;
    // clear() keeps this room.
    RecordingDC() { calls.reserve(4096); }
    std::vector<Call> calls;
    void FillSolidRect(int l, int t, int r, int b, uint32_t cr) override { calls.push_back({'F', l, t, r, b, cr}); }
    // One call leaves two entries, 'T' with the text colour and 'B' with the background, as an
    // entry holds a single colour.
    void TextOut(int x, int, int l, int, int r, int, const char16_t*, int n, uint32_t crText, uint32_t crBack) override
    {
        calls.push_back({'T', x, l, r, n, crText});
        calls.push_back({'B', x, l, r, n, crBack});
    }
    void FrameRect(int l, int t, int r, int b, uint32_t cr) override { calls.push_back({'R', l, t, r, b, cr}); }
    void Line(int x1, int y1, int x2, int y2, int) override { calls.push_back({'L', x1, y1, x2, y2, 0}); }
};

class Text : public CEditText {
public:
    Text() { m_nEditFlags = ApplyFileFormat(m_nEditFlags, MakeFileFormat(ENCODING_UTF16LE, 0, 0)) | EF_LOADED; }
    // The string's memory is passed on as UTF-16 LE bytes, hence two bytes for each unit in the
    // length.
    void Draw(CEditDC* dc, const std::u16string& s, int64_t row, int flags)
    {
        DrawRow(dc, m_nScrollX, 0, reinterpret_cast<const char*>(s.data()), int64_t(2 * s.size()), 0, row + 1,
                0xC0000000, row, flags);
    }
};

class DrawRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, kUnit);
        ApplyCharWidthTable(widths.data(), kRow, 4);
        // The tests expect entries of g_crDefaultColors, so the colours in use are reset to them.
        std::copy(std::begin(g_crDefaultColors), std::end(g_crDefaultColors), g_crColors);
        g_bShowLineNumbers = 1;
        g_bHighlightSelectedWords = 1;
        g_bDrawVerticalIndentLines = 1;
        g_bTextShowHiddenCharacters = 0;
        win.m_nGutterWidth = 40;
        win.SetClientSize(800, 10 * kRow);
    }
    Text win;
    RecordingDC dc;
};

TEST_F(DrawRow, AllocatesNothing)
{
    win.m_strSelectedWord = QStringLiteral("FOO");
    const std::u16string row = u"\t\tfoo(bar, foo); // foo \U0001F600 food " + std::u16string(300, u'x');
    win.Draw(&dc, row, 0, 0); // first use of the shared buffers
    dc.calls.clear();
    win.m_nAnchorLine = win.m_nCaretLine = 0;
    // Selects "oo(bar", so the selection begins in the middle of a word.
    win.m_nAnchorByte = 3;
    win.m_nCaretByte = 9;
    // Read only after the first draw and the setup, so the difference covers just the two draws
    // below.
    const long before = g_nNews.load();
    win.Draw(&dc, row, 0, DR_CARET_ROW);
    win.m_nScrollX = -200;
    win.Draw(&dc, row, 0, DR_SINGLE_ROW);
    EXPECT_EQ(g_nNews.load() - before, 0);
    // Without this check a row that drew nothing would pass as well.
    EXPECT_FALSE(dc.calls.empty());
}

TEST_F(DrawRow, BackgroundsByFlags)
{
    const struct {
        int flags;
        uint32_t back;
    } cases[] = {
        {0, g_crDefaultColors[COLOR_EDITOR_BACKGROUND]},
        {DR_CARET_ROW, g_crDefaultColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND]},
        {DR_CMP_DIFFERENT, g_crDefaultColors[COLOR_CMP_DIFFERENT_BACKGROUND]},
        {DR_CMP_DIFFERENT | DR_CARET_ROW, g_crDefaultColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND]},
        {DR_CMP_DIFFERENT | DR_NO_LINE, g_crDefaultColors[COLOR_CMP_DIFFERENT_BACKGROUND]},
    };
    // The caret is kept off row 0, so a case gets the active line's colour through DR_CARET_ROW
    // alone.
    win.m_nCaretLine = win.m_nAnchorLine = 5;
    for (const auto& c : cases) {
        dc.calls.clear();
        win.Draw(&dc, u"abc", 0, c.flags);
        // The last fill is the rest of the row, after the text (or from x0
        // for a row that shows no line).
        ASSERT_FALSE(dc.calls.empty());
        const Call& rest = dc.calls.back();
        EXPECT_EQ(rest.kind, 'F');
        EXPECT_EQ(rest.cr, c.back) << c.flags;
        // Behind "abc" the rest begins at 40 + 3 * 8 = 64; with DR_NO_LINE it begins at 40.
        EXPECT_EQ(rest.a, 40 + ((c.flags & DR_NO_LINE) ? 0 : 3 * kUnit)) << c.flags;
    }
}

// With space width 8 and tab width 4 a tab ends on the next 32-pixel stop.
TEST_F(DrawRow, TabsAndIndentGuides)
{
    EXPECT_EQ(win.MeasureRowText(u"\tX", 1), 32);
    EXPECT_EQ(win.MeasureRowText(u"ab\tX", 3), 32);
    // Four letters end exactly on the stop at 32, and the tab still advances, to 64.
    EXPECT_EQ(win.MeasureRowText(u"abcd\tX", 5), 64);
    // A position past the end measures the whole row: 32 for the tab and 8 for "X".
    EXPECT_EQ(win.MeasureRowText(u"ab\tX", 99), 40);

    // Guides at the stops strictly inside the indentation: 9 columns of
    // blanks give stops 4 and 8.
    win.m_nCaretLine = win.m_nAnchorLine = 5;
    win.Draw(&dc, u"\t    xyz", 0, 0);
    std::vector<int> guides;
    for (const Call& c : dc.calls)
        if (c.kind == 'L')
            guides.push_back(c.a);
    // Here the blanks end at column 8, so that stop is not inside them and only the one at column
    // 4 gets a guide.
    EXPECT_EQ(guides, (std::vector<int>{40 + 32}));
    // The recorder adds to its list, so the first row's lines would be counted again.
    dc.calls.clear();
    win.Draw(&dc, u"\t\t x", 0, 0);
    guides.clear();
    for (const Call& c : dc.calls)
        if (c.kind == 'L')
            guides.push_back(c.a);
    EXPECT_EQ(guides, (std::vector<int>{40 + 32, 40 + 64}));
}

} // namespace
