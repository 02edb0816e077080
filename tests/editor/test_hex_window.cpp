// The hex window over a real buffer: rows, positions, the row drawing, the
// status texts, and bytes through the clipboard as blocks and hex text.

#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/memory_pool.h"
#include "editor/edit_bin.h"
#include "editor/edit_clipboard.h"
#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "editor/edit_host.h"
#include "editor/edit_text.h"
#include "editor_pool_environment.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The fixture gives each entry of the width table this same width, so horizontal places in the
// tests are plain multiples of it: a byte takes three digits, 24 pixels, in the hex area and one,
// 8 pixels, among the characters.
constexpr int kDigit = 8;
constexpr int kRow = 16;

// One drawn text: x is where its first character starts, l and r the horizontal limits it was
// drawn within. The two differ when a cell is clipped, so the tests look cells up by x and check
// the clipping by l and r.
struct TextCall {
    int x, l, r, y;
    std::u16string text;
    uint32_t crText, crBack;
};
struct FillCall {
    int l, t, r, b;
    uint32_t cr;
};

// Stands in for the screen: it stores texts and fills in the order they are drawn, and drops
// frames and lines, which the tests here do not look at.
class RecordingDC : public CEditDC {
public:
    std::vector<TextCall> texts;
    std::vector<FillCall> fills;
    void FillSolidRect(int l, int t, int r, int b, uint32_t cr) override { fills.push_back({l, t, r, b, cr}); }
    void TextOut(int x, int y, int l, int, int r, int, const char16_t* p, int n, uint32_t crText,
                 uint32_t crBack) override
    {
        // The characters are copied by count, so the record does not depend on a terminator or on
        // the caller's buffer living on.
        texts.push_back({x, l, r, y, std::u16string(p, size_t(n)), crText, crBack});
    }
    void FrameRect(int, int, int, int, uint32_t) override {}
    void Line(int, int, int, int, int) override {}
    // The text drawn with its left edge at x on the row at y.
    const TextCall* At(int x, int y) const
    {
        // The first match wins. The pointer goes into the vector, so it holds only until the next
        // text is recorded; the tests paint first and look up afterwards.
        for (const TextCall& t : texts)
            if (t.x == x && t.y == y)
                return &t;
        return nullptr;
    }
};

// The clipboard as a map of formats; taking a format that is announced but
// cannot be had is scripted with `broken`.
class FakeClipboard : public CEditClipboard {
public:
    std::map<uint32_t, QByteArray> data;
    bool broken = false;
    void SetData(uint32_t f, const char* p, int64_t n) override
    {
        // Each call leaves exactly one format behind, so a test can count the entries to see what
        // a copy has put there.
        data.clear();
        data[f] = QByteArray(p, qsizetype(n));
    }
    int IsFormatAvailable(uint32_t f) override { return data.count(f) ? 1 : 0; }
    bool GetData(uint32_t f, QByteArray* out) override
    {
        if (!data.count(f) || broken)
            return false;
        *out = data[f];
        return true;
    }
    void SetText(const std::u16string& s)
    {
        data.clear();
        // The size is in bytes and takes in the closing zero: "41 42" is 5 characters and makes 12
        // bytes.
        data[CF_UNICODETEXT] = QByteArray(reinterpret_cast<const char*>(s.c_str()), qsizetype(2 * s.size() + 2));
        // The ANSI form is only question marks, so code that took it although the Unicode form is
        // there would find no hex digits and fail its test.
        data[CF_TEXT] = QByteArray(s.size() + 1, '?');
    }
};

// Records every InsertText with its flags; the base then makes the edit.
class RecordingBin : public CEditBin {
public:
    struct Insert {
        std::string bytes;
        int flags;
    };
    std::vector<Insert> inserts;
    int InsertText(const char* p, int64_t n, int flags) override
    {
        // A paste without any bytes may come with a null pointer, from which a std::string must
        // not be built, hence the empty literal.
        inserts.push_back({std::string(p ? p : "", size_t(n)), flags});
        return CEditBin::InsertText(p, n, flags);
    }
};

// Joins one buffer, one hex window, a clipboard and a message list for a single test. The settings
// it touches are globals, so the constructor puts the ones the tests rely on back to known values
// each time.
class HexWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        // The variable is set first and the reset comes second, so that the code page is worked
        // out again from it. The typing tests depend on this: in 1252 an e acute is the single
        // byte E9.
        ResetAnsiCodePageForTests();
        g_bConfigLoaded = 1;
    }
    HexWindow()
    {
        // Static, so the pointer handed to the width table stays good after this fixture is gone.
        static std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, kDigit);
        ApplyCharWidthTable(widths.data(), kRow, 4);
        std::copy(std::begin(g_crDefaultColors), std::end(g_crDefaultColors), g_crColors);
        g_nHexBytesPerLine = 16;
        g_bShowLineNumbers = 1;
        w.m_pBuffer = &buffer;
        // Twenty whole rows fit, the page size that the position tag test counts with.
        w.SetClientSize(800, 20 * kRow);
        SetEditClipboard(&clipboard);
        // Boxes are answered with OK at once and kept as "caption: text", so a test neither waits
        // for a user nor misses a message.
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned) {
            messages.push_back(caption + QStringLiteral(": ") + text);
            return IDOK;
        });
        Load("");
    }
    ~HexWindow() override
    {
        // The clipboard and the handler both refer to this object, so they are taken out before
        // its members go; a later call through them would otherwise reach a dead fixture.
        SetEditClipboard(nullptr);
        SetMessageBoxHandler({});
        buffer.Release();
    }
    std::string Text()
    {
        std::string s(size_t(buffer.GetTotalLength()), '\0');
        if (!s.empty())
            buffer.ReadData(0, s.data(), int64_t(s.size()));
        return s;
    }
    // Replaces the whole document under a single new version and leaves the window in the hex
    // digits. A test that wants the character area, or compares version numbers, has to set the
    // flag or read the version after this call.
    void Load(const std::string& bytes, const char* numbersInHex = "N")
    {
        buffer.Recount();
        const int v = buffer.PushVersion(0, 0);
        if (buffer.GetTotalLength() > 0)
            buffer.DeleteRange(v, 0, buffer.GetTotalLength());
        if (!bytes.empty())
            buffer.InsertData(v, 0, bytes.data(), int64_t(bytes.size()));
        // The length is counted anew after the edit and before LoadText, since rows and gutter
        // follow from it.
        buffer.Recount();
        // The setting goes in before LoadText, so the window finds this document's choice and not
        // the one left by an earlier load.
        g_mapConfig.insert(QStringLiteral("EDIT_HEX_LINE_NUM_IN_HEX"), QLatin1String(numbersInHex));
        w.m_nEditFlags |= EF_HEX_AREA;
        w.LoadText();
    }
    // Each byte's value is its own offset, so a cell or a copied byte tells where it came from;
    // the tests stay below 256 bytes, where the values do not repeat.
    static std::string Bytes(int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(char(i));
        return s;
    }
    // Sets the two ends directly, without moving the view or working out the caret's offset. The
    // end is exclusive and the anchor may lie behind the caret: (1, 14) to (2, 2) covers offsets
    // 30 to 33.
    void Select(int64_t anchorRow, int64_t anchorPos, int64_t caretRow, int64_t caretPos)
    {
        w.m_nAnchorLine = anchorRow;
        w.m_nAnchorByte = anchorPos;
        w.m_nCaretLine = caretRow;
        w.m_nCaretByte = caretPos;
    }
    std::u16string ClipboardText()
    {
        // Indexing the map adds an empty entry when the format is absent, so count the formats
        // before calling this. The closing zero stays in the result, which is why expected texts
        // end in one.
        const QByteArray& b = clipboard.data[CF_UNICODETEXT];
        return std::u16string(reinterpret_cast<const char16_t*>(b.constData()), size_t(b.size() / 2));
    }
    // The left edge of the first byte's digits. The scroll value is negative once the view has
    // moved right, so this can lie inside the gutter or left of the window.
    int X0() const { return w.m_nScrollX + w.m_nGutterWidth; }

    // Declared before the window that points at it, so it is destroyed after the window.
    CDynamicBuffer buffer;
    RecordingBin w;
    FakeClipboard clipboard;
    std::vector<QString> messages;
};

TEST_F(HexWindow, RowsFollowFromTheLength)
{
    // An empty document still has one row, of length 0. Seventeen bytes fill row 0 and leave one
    // byte in row 1; 32 bytes make exactly two rows and no empty third one.
    const struct {
        int bytes;
        int64_t rows;
        std::vector<int64_t> lengths; // rows -1 .. rows
    } cases[] = {
        {0, 1, {0, 0, 0}},
        {17, 2, {0, 16, 1, 0}},
        {32, 2, {0, 16, 16, 0}},
    };
    for (const auto& c : cases) {
        Load(Bytes(c.bytes));
        EXPECT_EQ(w.GetLineCount(), c.rows) << c.bytes;
        for (size_t i = 0; i < c.lengths.size(); ++i)
            EXPECT_EQ(w.GetRowLength(int64_t(i) - 1), c.lengths[i]) << c.bytes << " row " << int64_t(i) - 1;
        // Tested at rows + 1 and not at rows, because for 32 bytes the row just after the last is
        // still where the end of the text lies.
        EXPECT_EQ(w.GetRowBytes(c.rows + 1, g_szRowBytes), 0);
        EXPECT_EQ(w.RowToOffset(c.rows + 1), -1);
        EXPECT_EQ(w.PositionToOffset(c.rows + 5, 3), c.bytes);
        int64_t line = -1, row = -1, start = -1;
        // An offset past the end is held to the length first: with 17 bytes 117 gives row 1
        // starting at 16, with 32 bytes 132 gives row 2 starting at 32.
        w.GetRowByOffset(c.bytes + 100, &line, &row, &start);
        EXPECT_EQ(row, c.bytes / 16);
        EXPECT_EQ(start, c.bytes / 16 * 16);
    }
    Load(Bytes(17));
    EXPECT_EQ(w.GetRowBytes(1, g_szRowBytes), 1);
    EXPECT_EQ(g_szRowBytes[0], char(16));
}

TEST_F(HexWindow, PointsToPositions)
{
    Load(Bytes(40));
    // x counted from the first hex digit, with B = 16 and dw = 8.
    const struct {
        int x;
        int64_t count;
        int64_t pos;
        bool hexArea;
    } cases[] = {
        {-5, 16, 0, true}, {15, 16, 0, true},  {16, 16, 1, true},  {39, 16, 1, true}, {40, 16, 2, true},
        {384, 16, 16, true}, {384, 5, 5, true}, {388, 16, 0, false}, {392 + 3 * 8, 16, 3, false},
        {100000, 8, 8, false},
    };
    // A position changes after the two digits of a byte, not after its gap: x 15 is still 0, x 16
    // is 1, and 40, which is 24 + 16, is 2. The characters start at 392, and from 388, halfway
    // across the gap before them, the answer is in their area. A short row holds the answer to its
    // count, as 384 with 5 bytes gives 5.
    for (const auto& c : cases) {
        w.m_nEditFlags ^= EF_HEX_AREA; // the answer sets the area either way
        EXPECT_EQ(w.ByteAtX(nullptr, c.count, c.x), c.pos) << c.x;
        EXPECT_EQ((w.m_nEditFlags & EF_HEX_AREA) != 0, c.hexArea) << c.x;
    }
}

TEST_F(HexWindow, CaretPlacesAndOffsets)
{
    // A click below the last row, even in the digits, ends on the last row
    // in the characters.
    Load(Bytes(20));
    w.SetCaretFromPoint(7, 20);
    // Twenty bytes are 16 in row 0 and 4 in row 1, so the end of the text is position 4 of row 1.
    EXPECT_EQ(w.m_nCaretLine, 1);
    EXPECT_EQ(w.m_nCaretByte, 4);
    EXPECT_EQ(w.m_nCaretOffset, 20);
    EXPECT_FALSE(w.m_nEditFlags & EF_HEX_AREA);

    // The end of a document whose length is a multiple of B is position 0
    // of the row after the last, a row without a number; the caret's offset
    // stays the end of the text.
    Load(Bytes(32));
    w.m_nEditFlags |= EF_HEX_AREA;
    // With 1 as the second argument the anchor goes along with the caret; the call with 0 further
    // down moves the caret to row 1 and leaves the anchor in row 2.
    w.SetCaretByOffset(32, 1);
    EXPECT_EQ(w.m_nCaretLine, 2);
    EXPECT_EQ(w.m_nCaretByte, 0);
    EXPECT_EQ(w.m_nAnchorLine, 2);
    w.UpdateCaret(0);
    EXPECT_EQ(w.m_nCaretOffset, 32);
    uint32_t attr = 0;
    w.GetRowLineInfo(2, &attr);
    EXPECT_TRUE(attr & 0x400);

    w.SetCaretByOffset(19, 0);
    // Offset 19 is 16 + 3, and three bytes of three digits each put the caret at x 72.
    EXPECT_EQ(w.m_nCaretLine, 1);
    EXPECT_EQ(w.m_nCaretByte, 3);
    EXPECT_EQ(w.m_nCaretX, 3 * 3 * kDigit);
    EXPECT_EQ(w.m_nAnchorLine, 2);
    EXPECT_EQ(w.GetCaretRowWidth(1), 16 * 3 * kDigit);
}

TEST_F(HexWindow, RowNumbersAndGutter)
{
    // Numbers start at 1 and are padded to the width of the last one; the gutter is one digit
    // wider than that. The 255 rows need two digits in hex, ff, but three in decimal. Only a
    // capital Y chooses hex: "y" gives 255.
    const struct {
        int rows;
        const char* inHex;
        int64_t row;
        std::u16string number;
        int gutterDigits;
    } cases[] = {
        {0, "N", 0, u"1", 2},     {255, "Y", 0, u"01", 3},  {255, "Y", 254, u"ff", 3},
        {255, "N", 0, u"001", 4}, {255, "y", 254, u"255", 4}, {2, "N", 2, u"", 2}, // past the last row
    };
    for (const auto& c : cases) {
        Load(std::string(size_t(c.rows) * 16, 'x'), c.inHex);
        // The row under test is scrolled to the top, so its number is always the text at y 0.
        w.m_nFirstVisibleLine = c.row;
        RecordingDC dc;
        w.PaintVisible(&dc);
        EXPECT_EQ(w.m_nGutterWidth, c.gutterDigits * kDigit) << c.rows << c.inHex;
        const TextCall* t = dc.At(2, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->text, c.number) << c.rows << c.inHex << " row " << c.row;
        EXPECT_EQ(t->r, w.m_nGutterWidth - 2);
        EXPECT_EQ(t->crBack, g_crLineIndexBackground);
    }

    g_bShowLineNumbers = 0;
    Load(Bytes(3));
    RecordingDC dc;
    w.PaintVisible(&dc);
    // Without numbers a strip of 3 pixels remains, so the digits still do not start at the
    // window's edge.
    EXPECT_EQ(w.m_nGutterWidth, 3);
    EXPECT_EQ(dc.At(2, 0), nullptr);
}

TEST_F(HexWindow, CellsShowDigitsAndCharacters)
{
    // The characters are the bytes' own values whatever the encoding.
    w.m_nEditFlags = ApplyFileFormat(w.m_nEditFlags, MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS));
    // The length is given because the first byte is zero and would end the string at once.
    Load(std::string("\x00\x1F\x41\xE9", 4));
    RecordingDC dc;
    w.PaintVisible(&dc);
    const int x0 = X0();
    const std::u16string digits[] = {u"00  ", u"1F  ", u"41  ", u"E9  ", u"    "};
    const std::u16string chars[] = {u".", u".", u"A", u"\u00E9", u" "};
    // The fifth cell lies past the four bytes: it is still drawn, as blanks, so the background is
    // covered there too. A hex text has four characters but its cell is only three digits wide,
    // and the limits cut off the last blank.
    for (int i = 0; i < 5; ++i) {
        const TextCall* h = dc.At(x0 + 3 * i * kDigit, 0);
        ASSERT_NE(h, nullptr) << i;
        EXPECT_EQ(h->text, digits[i]);
        EXPECT_EQ(h->r - h->l, 3 * kDigit);
        const TextCall* c = dc.At(x0 + w.m_nCharAreaX + i * kDigit, 0);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->text, chars[i]);
    }
    // Row 0 holds the caret; row 1 shows no bytes on the plain colours.
    EXPECT_EQ(dc.At(x0, 0)->crBack, g_crColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND]);
    EXPECT_EQ(dc.At(x0, kRow)->crBack, g_crColors[COLOR_EDITOR_BACKGROUND]);
    EXPECT_EQ(dc.At(x0 + w.m_nCharAreaX, kRow)->crBack, g_crHexTextBackground);
    EXPECT_EQ(dc.At(x0 + w.m_nCharAreaX, kRow)->crText, g_crColors[COLOR_EDITOR_HEX_MODE_TEXT]);
}

TEST_F(HexWindow, SelectionColoursAndClipping)
{
    Load(Bytes(40));
    Select(1, 14, 2, 2); // bytes 30 .. 33
    w.m_nCaretLine = 2;
    // The last cell starts at 15 * 24 = 360 and keeps 12 of its 24 pixels; the characters,
    // starting at 392, fall wholly outside.
    w.SetClientSize(X0() + 15 * 3 * kDigit + 12, 20 * kRow); // cut inside the last byte's digits
    RecordingDC dc;
    w.PaintVisible(&dc);
    const int x0 = X0();
    const TextCall* sel = dc.At(x0 + 14 * 3 * kDigit, kRow);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->crBack, g_crColors[COLOR_EDITOR_SELECTED_TEXT_BACKGROUND]);
    EXPECT_EQ(sel->crText, g_crColors[COLOR_EDITOR_SELECTED_TEXT]);
    EXPECT_EQ(dc.At(x0 + 13 * 3 * kDigit, kRow)->crBack, g_crColors[COLOR_EDITOR_BACKGROUND]);
    EXPECT_EQ(dc.At(x0 + 1 * 3 * kDigit, 2 * kRow)->crBack, g_crColors[COLOR_EDITOR_SELECTED_TEXT_BACKGROUND]);
    // The first cell after the selection shows that the end is exclusive; it has the active line's
    // colour because the caret is in this row.
    EXPECT_EQ(dc.At(x0 + 2 * 3 * kDigit, 2 * kRow)->crBack, g_crColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND]);
    // Nothing is drawn right of the client area, and no cell reaches past it.
    for (const TextCall& t : dc.texts) {
        EXPECT_LT(t.l, w.m_nClientWidth);
        EXPECT_LE(t.r, w.m_nClientWidth);
    }
    EXPECT_EQ(dc.At(x0 + 15 * 3 * kDigit, 0)->r, w.m_nClientWidth);
    EXPECT_EQ(dc.At(x0 + w.m_nCharAreaX, 0), nullptr);

    // Scrolled right, cells in the gutter are skipped and the rest clipped.
    w.SetClientSize(800, 20 * kRow);
    // With a gutter of 16 the first byte's cell runs from -16 to 8 and is skipped; the second runs
    // from 8 to 32 and is drawn from 16 on.
    w.m_nScrollX = -4 * kDigit;
    RecordingDC dc2;
    w.PaintVisible(&dc2);
    for (const TextCall& t : dc2.texts) {
        // Row numbers are drawn at x 2 and belong in the gutter, so they are left out of this
        // check.
        if (t.x != 2) {
            EXPECT_GE(t.l, w.m_nGutterWidth);
        }
    }
    const TextCall* cut = dc2.At(X0() + 3 * kDigit, 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->l, w.m_nGutterWidth);
}

TEST_F(HexWindow, CharacterColumnRunsToTheBottom)
{
    Load(Bytes(3));
    // Five whole rows end at 80 and 7 pixels are left over; the fill from 80 to 87 must carry the
    // characters' background down to the edge.
    w.SetClientSize(800, 5 * kRow + 7);
    RecordingDC dc;
    w.PaintVisible(&dc);
    const int l = X0() + w.m_nCharAreaX;
    bool found = false;
    for (const FillCall& f : dc.fills)
        found |= f.l == l && f.r == l + 16 * kDigit && f.t == 5 * kRow && f.b == 5 * kRow + 7 &&
                 f.cr == g_crHexTextBackground;
    EXPECT_TRUE(found);
}

TEST_F(HexWindow, StatusAndPositionTag)
{
    Load(Bytes(100));
    EXPECT_EQ(w.GetSelectionStatus(), QString());
    Select(0, 14, 1, 2);
    // Rows and positions are shown counted from 1. The square bracket marks a start that is
    // included and the round one an end that is not: offsets 14 to 17 are 4 bytes. Swapping anchor
    // and caret gives the same text.
    EXPECT_EQ(w.GetSelectionStatus(), QStringLiteral("From [1, 15] to (2, 3), 4 bytes."));
    Select(1, 2, 0, 14);
    EXPECT_EQ(w.GetSelectionStatus(), QStringLiteral("From [1, 15] to (2, 3), 4 bytes."));

    // 20 rows a page: the caret's row while it is on screen, else the middle.
    w.m_nFirstVisibleLine = 2;
    Select(5, 0, 5, 0);
    EXPECT_EQ(w.GetPositionTag(), QStringLiteral("<HEX_MODE:6>"));
    // Rows 2 to 21 are on screen, so row 40 is not; the middle is 2 + 10 = 12, shown as 13.
    w.m_nCaretLine = 40;
    EXPECT_EQ(w.GetPositionTag(), QStringLiteral("<HEX_MODE:13>"));
}

// ---- Clipboard ----

TEST_F(HexWindow, CopyPutsOneCountedBlock)
{
    Load("xABCy");
    // Anchor behind the caret: a copy has to put the two ends in order before it counts.
    Select(0, 4, 0, 1);
    ASSERT_EQ(w.CopyToClipboard(COPY_SELECTION), 1);
    ASSERT_EQ(clipboard.data.size(), 1u);
    // The block is a count of four bytes, lowest first, then the data. The literal is in two parts
    // because A, B and C are hex digits and would be read into the last escape.
    EXPECT_EQ(clipboard.data[CF_BINARY_CLIPBOARD], QByteArray("\x03\x00\x00\x00" "ABC", 7));
    EXPECT_TRUE(messages.empty());
}

TEST_F(HexWindow, PasteTakesTheBlockOrRefusesText)
{
    Load("0123456789");
    Select(0, 2, 0, 5);
    // A count beyond the block takes only the bytes present.
    clipboard.data = {{CF_BINARY_CLIPBOARD, QByteArray("\x09\x00\x00\x00" "AB", 6)}};
    w.Paste();
    ASSERT_EQ(w.inserts.size(), 1u);
    EXPECT_EQ(w.inserts[0].bytes, "AB");
    EXPECT_EQ(w.inserts[0].flags, INSERT_TEXT | INSERT_AS_GIVEN);

    // A block too short for its count is no block; without text nothing
    // happens, with text the paste is refused.
    w.inserts.clear();
    clipboard.data = {{CF_BINARY_CLIPBOARD, QByteArray("\x01\x00\x00", 3)}};
    w.Paste();
    EXPECT_TRUE(w.inserts.empty());
    EXPECT_TRUE(messages.empty());
    // SetText clears the map first, so only text is on the clipboard here and no block is left to
    // take.
    clipboard.SetText(u"41 42");
    w.Paste();
    EXPECT_TRUE(w.inserts.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("Error: Only data copied from HEX mode can be pasted into HEX mode!"));

    // A block announced but not obtainable counts as absent.
    messages.clear();
    clipboard.data = {{CF_BINARY_CLIPBOARD, QByteArray("\x01\x00\x00\x00" "A", 5)}};
    clipboard.broken = true;
    w.Paste();
    EXPECT_TRUE(w.inserts.empty());
}

TEST_F(HexWindow, CopyHexEncodingCountsRowsFromTheSelection)
{
    // Builds the expected text: two capital digits and a space for each byte, a line end after
    // each sixteenth, and a closing zero. Lines are counted from the selection's start, so for 5
    // to 40 they break after bytes 20 and 36 and not at the window's rows.
    auto groups = [](int from, int n) {
        std::u16string s;
        const char16_t* hex = u"0123456789ABCDEF";
        for (int i = 1; i <= n; ++i) {
            const int b = from + i - 1;
            s += hex[b >> 4];
            s += hex[b & 15];
            s += u' ';
            if (i % 16 == 0)
                s += u"\n";
        }
        return s + u'\0';
    };
    Load(Bytes(64));
    const struct {
        int from, to;
    } cases[] = {{0, 17}, {0, 32}, {5, 40}};
    for (const auto& c : cases) {
        Select(0, c.from, 0, c.to); // positions past the row are offsets
        w.CopyHexEncoding();
        EXPECT_EQ(ClipboardText(), groups(c.from, c.to - c.from)) << c.from << ".." << c.to;
    }
    // Sixteen bytes take 48 characters, so 47 is the last byte's space and 48 the line end: the
    // space is kept before the break.
    EXPECT_EQ(ClipboardText().substr(47, 2), u" \n");

    // Without a selection the clipboard keeps what it holds.
    clipboard.SetText(u"keep");
    Select(1, 3, 1, 3);
    w.CopyHexEncoding();
    EXPECT_EQ(ClipboardText(), std::u16string(u"keep") + u'\0');
}

TEST_F(HexWindow, PasteHexEncodingReadsPairs)
{
    // Anything that is not a hex digit ends the byte being read, and a digit left alone becomes a
    // byte of its own: "4 1" gives 04 01, "ABC" gives AB 0C, and in "0x41" the x closes the 0.
    // Text without digits still makes one insert, of no bytes.
    Load("0123456789");
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"41 42 43", "ABC"}, {u"414243", "ABC"},      {u"41-42,43", "ABC"}, {u"4 1", "\x04\x01"},
        {u"ABC", "\xAB\x0C"}, {u"0x41", std::string("\x00\x41", 2)}, {u"G1", "\x01"}, {u"xyz; -?", ""},
    };
    for (const auto& c : cases) {
        w.inserts.clear();
        clipboard.SetText(c.text);
        Select(0, 1, 0, 3);
        w.PasteHexEncoding();
        ASSERT_EQ(w.inserts.size(), 1u);
        EXPECT_EQ(w.inserts[0].bytes, c.bytes);
        EXPECT_EQ(w.inserts[0].flags, INSERT_TEXT | INSERT_AS_GIVEN);
    }
    // ANSI text alone, and the private block before any text.
    w.inserts.clear();
    // The byte A0 is not a digit and so parts the two pairs. The size 6 takes in the closing zero.
    clipboard.data = {{CF_TEXT, QByteArray("7e\xA0" "7F", 6)}};
    w.PasteHexEncoding();
    clipboard.data = {{CF_BINARY_CLIPBOARD, QByteArray("\x01\x00\x00\x00" "Z", 5)}, {CF_UNICODETEXT, QByteArray(4, 0)}};
    w.PasteHexEncoding();
    ASSERT_EQ(w.inserts.size(), 2u);
    EXPECT_EQ(w.inserts[0].bytes, "\x7E\x7F");
    EXPECT_EQ(w.inserts[1].bytes, "Z");
    EXPECT_TRUE(messages.empty());
}

// ---- Typing ----

TEST_F(HexWindow, TwoDigitsMakeOneByte)
{
    Load("abc");
    char16_t out[8] = {};
    // Without a frame the first digit waits in the window's buffer.
    w.m_nEditFlags |= EF_HEX_AREA;
    // -1 means there is nothing to insert yet; otherwise the result is the number of characters
    // put in out.
    EXPECT_EQ(w.TranslateTypedChar(u'4', out), -1);
    EXPECT_TRUE(IsHexInputBarVisible());
    EXPECT_EQ(w.TranslateTypedChar(u'g', out), -1);
    EXPECT_EQ(w.TranslateTypedChar(13, out), -1);
    // The g and the Enter were ignored without losing the waiting 4, so f completes the pair. Both
    // digits come back as typed, not yet as a byte.
    ASSERT_EQ(w.TranslateTypedChar(u'f', out), 2);
    EXPECT_EQ(std::u16string(out), u"4f");
    EXPECT_FALSE(IsHexInputBarVisible());

    // Escape gives the digit up; the characters take any character.
    w.TranslateTypedChar(u'4', out);
    w.OnKeyDownExtra(VK_ESCAPE, 1, 0);
    // Had Escape left the 4 waiting, this digit would complete a pair and the answer would be 2.
    EXPECT_EQ(w.TranslateTypedChar(u'1', out), -1);
    w.m_nEditFlags &= ~EF_HEX_AREA;
    ASSERT_EQ(w.TranslateTypedChar(u'\u00E9', out), 1);
    EXPECT_EQ(out[0], u'\u00E9');
    EXPECT_EQ(w.TranslateTypedChar(13, out), -1);
    // The 1 typed above never got its second digit; the bar is put away so that it does not stay
    // up for the next test.
    ShowHexInputBar(0, QString());
}

// Keys through OnChar into the buffer: two digits make one byte, a
// character is encoded in the code page or, when asked, in the document's
// encoding; a paste is one version.
TEST_F(HexWindow, TypedKeysAndPastesChangeTheBytes)
{
    struct Case {
        const char* name;
        bool overwrite, digits, adjust;
        std::u16string keys;
        std::string expect;
    } cases[] = {
        {"4 then f inserts 0x4F", false, true, false, u"4f", "a\x4F" "bc"},
        {"overwrite replaces the byte at the caret", true, true, false, u"4F", "a\x4F" "c"},
        {"a non-digit and Enter type nothing", false, true, false, u"4g\r", "abc"},
        {"e acute in the code page", false, false, false, u"\u00E9", "a\xE9" "bc"},
        {"e acute in the UTF-8 document", false, false, true, u"\u00E9", "a\xC3\xA9" "bc"},
        {"overwrite by two bytes takes two", true, false, true, u"\u00E9", "a\xC3\xA9"},
    };
    CEditText twin; // the document's encoding
    twin.m_nEditFlags = ApplyFileFormat(twin.m_nEditFlags, MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS));
    w.SetTextTwin(&twin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load("abc");
        g_bAdjustInputEncodingInHexMode = c.adjust ? 1 : 0;
        // Load has just switched the hex area on, so both flags are cleared here before the case
        // sets its own.
        w.m_nEditFlags &= ~(EF_OVERWRITE | EF_HEX_AREA);
        w.m_nEditFlags |= (c.overwrite ? EF_OVERWRITE : 0) | (c.digits ? EF_HEX_AREA : 0);
        w.SetCaretByOffset(1, 1);
        // Read after Load, which makes a version itself, so the difference counts only what the
        // keys did.
        const int nVersion = buffer.GetCurrentVersion();
        for (char16_t k : c.keys)
            w.OnChar(k, 1, 0);
        ShowHexInputBar(0, QString());
        EXPECT_EQ(Text(), c.expect);
        // "abc" is the text unchanged, where no version may appear; in the other cases the two
        // digits, or the two bytes of one character, must make one version together.
        EXPECT_EQ(buffer.GetCurrentVersion() - nVersion, c.expect == "abc" ? 0 : 1);
    }
    // The constructor does not reset this global, so it is put back here for the tests that
    // follow.
    g_bAdjustInputEncodingInHexMode = 0;
    // The twin is a local and the window belongs to the fixture, which outlives it, so the link is
    // cut first.
    w.SetTextTwin(nullptr);
    twin.DeleteLineTrees();

    // A paste replaces the selection, even in overwrite mode, as one
    // version; one Undo brings the old bytes back.
    Load("0123456789");
    w.m_nEditFlags |= EF_OVERWRITE;
    Select(0, 2, 0, 5);
    clipboard.data = {{CF_BINARY_CLIPBOARD, QByteArray("\x02\x00\x00\x00" "AB", 6)}};
    const int nVersion = buffer.GetCurrentVersion();
    w.Paste();
    // The three selected bytes 2, 3 and 4 give way to two, so the text gets one byte shorter.
    EXPECT_EQ(Text(), "01AB56789");
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
    w.OnUndo();
    EXPECT_EQ(Text(), "0123456789");
    w.m_nEditFlags &= ~EF_OVERWRITE;
}

// Go To past either end of a sparse file of 2 GiB: the row times the row's
// bytes is held to the text before it could overflow (the sanitizers report
// any overflow).
TEST_F(HexWindow, GoToPastEitherEndOfTwoGigabytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int fd = open(QFile::encodeName(dir.filePath("big.bin")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift: 2 << 30 does not fit in an int.
    const int64_t total = int64_t(2) << 30;
    // Sets the length without writing data, so the file is large in size but needs hardly any disk
    // space.
    ASSERT_EQ(ftruncate(fd, total), 0);
    CDynamicBuffer big;
    ASSERT_TRUE(big.AttachFile(fd));
    big.Recount();
    CEditBin bin;
    bin.m_pBuffer = &big;
    bin.SetClientSize(800, 20 * kRow);
    bin.m_nEditFlags |= EF_HEX_AREA;
    bin.LoadText();
    ASSERT_EQ(bin.GetLineCount(), total / 16);
    // 999999999999999998 rows of 16 bytes exceed 64 bits, and so would row 5 plus the largest
    // position. Row total / 16 - 1 at position 3 is total - 16 + 3 = total - 13. A row below 0
    // gives offset 0, whatever the position.
    const struct {
        int64_t line, position, offset;
    } cases[] = {
        {INT64_MAX, 0, total},
        {INT64_MAX - 1, 0, total},  // what the dialog makes of 18446744073709551617
        {999999999999999998, 0, total},
        {total / 16, 0, total},
        {total / 16 - 1, 3, total - 13},
        {5, INT64_MAX, total},
        {-1, 0, 0},
        {INT64_MIN, 7, 0},
    };
    for (const auto& c : cases) {
        // Moves the caret to a known row in between first, so a case cannot pass on the place the
        // one before it left.
        bin.GoToLine(1000, 0, 0);
        bin.GoToLine(c.line, c.position, 0);
        EXPECT_EQ(bin.m_nCaretOffset, c.offset) << c.line << " " << c.position;
        EXPECT_LE(bin.m_nFirstVisibleLine, bin.GetLineCount()) << c.line;
        EXPECT_EQ(bin.PositionToOffset(c.line, c.position), std::clamp<int64_t>(c.offset, 0, total)) << c.line;
    }
    // The buffer lets go of the file before the descriptor it was given is closed.
    big.Release();
    close(fd);
}

TEST_F(HexWindow, SelectionsOfFourGigabytesAreNotCopied)
{
    // Only the selection's size is looked at before anything is read.
    Load(Bytes(16));
    CMemoryPool pool;
    char* data = nullptr;
    int64_t size = 0;
    uint32_t format = 0;
    class Huge : public CEditBin {
    public:
        // Leaves out the limit to the text's length, so a 16-byte buffer can seem to hold a huge
        // selection.
        int64_t PositionToOffset(int64_t row, int64_t pos) override { return row * 16 + pos; }
    } huge;
    huge.m_pBuffer = &buffer;
    // Row 2^28 times 16 is offset 2^32, one more than the block's count of four bytes can express.
    huge.m_nCaretLine = (int64_t(1) << 32) / 16;
    EXPECT_EQ(huge.GetClipboardData(&pool, &data, &size, &format, COPY_SELECTION), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("Error: Fail to allocate memory!"));
    clipboard.SetText(u"keep");
    // A copy that fails must leave the clipboard as it was, not cleared.
    EXPECT_EQ(huge.CopyToClipboard(COPY_SELECTION), 0);
    EXPECT_EQ(ClipboardText(), std::u16string(u"keep") + u'\0');
}

} // namespace
