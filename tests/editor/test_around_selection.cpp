// Inserting around the selection: the text, the selection afterwards and
// the undo versions, for stream selections and column blocks.

#include "text_window_fixture.h"

#include "editor_pool_environment.h"

#include <gtest/gtest.h>

using namespace textwindow;

namespace {

// Wraps or replaces a selection through InsertAroundSelection and checks the text, both ends of
// the selection, the version count and one Undo. Each case goes through Open, which loads the text
// with its encoding and line end, then Select, which writes the caret and anchor fields directly,
// then the call itself. Open has to come first: it clears column mode, which Select only ever
// sets, and Select needs the loaded rows to turn columns into positions. Doc reads the result back
// as UTF-16, so one table serves several encodings.
class AroundSelection : public TextWindowTest {
protected:
    void Open(const std::u16string& text, int nEncoding, int nLineEnd)
    {
        // A column case leaves this flag set in the window, and without the reset the next stream
        // case would run as a block.
        w.m_nEditFlags &= ~EF_COLUMN_MODE;
        Load(text, nEncoding, nLineEnd);
        buffer.SetVersionFormat(w.m_nEditFlags & EF_FORMAT_MASK);
    }
    std::u16string Doc()
    {
        const std::string bytes = Text();
        // The byte count is room enough, as no character of these texts takes more UTF-16 units
        // than bytes; the resize below cuts the string to what was written.
        std::u16string out(bytes.size() + 1, u'\0');
        const int n = bytes.empty() ? 0 : w.BytesToWide(0, 0, bytes.data(), int(bytes.size()), out.data(), int(out.size()));
        // A negative count from the conversion becomes an empty string instead of a huge size.
        out.resize(size_t(std::max(n, 0)));
        return out;
    }
    // Positions of a stream selection; display columns of a block.
    void Select(bool bColumn, int64_t nAnchorRow, int64_t nAnchorAt, int64_t nCaretRow, int64_t nCaretAt)
    {
        if (bColumn)
            w.m_nEditFlags |= EF_COLUMN_MODE;
        // Fills all three forms of one end. For a block the column is given and the position
        // derived from it, for a stream selection the other way round.
        auto place = [&](int64_t nRow, int64_t nAt, int64_t& line, int64_t& pos, int64_t& column) {
            line = nRow;
            pos = bColumn ? w.ColumnToChar(nRow, nAt) : nAt;
            column = bColumn ? nAt : w.CharToColumn(nRow, nAt);
        };
        place(nAnchorRow, nAnchorAt, w.m_nAnchorLine, w.m_nAnchorByte, w.m_nAnchorColumn);
        place(nCaretRow, nCaretAt, w.m_nCaretLine, w.m_nCaretByte, w.m_nCaretColumn);
        // The offset repeats the caret's row and position in a third form, so it has to be set
        // again whenever those are written by hand.
        w.m_nCaretOffset = w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte);
    }
};

// The start values anchorAt and caretAt are positions or, with column set, display columns; the
// expected ones are positions in both modes. The field result serves twice, as the return value
// and as the number of versions added.
struct AroundCase {
    const char* name;
    const char16_t* text;
    int encoding, lineEnd;
    bool column;
    int64_t anchorRow, anchorAt, caretRow, caretAt;
    int mode;
    const char16_t *first, *second;
    const char16_t* expect;
    int result;
    int64_t expectAnchorRow, expectAnchorPos, expectCaretRow, expectCaretPos;
};

TEST_F(AroundSelection, TextSelectionAndOneVersion)
{
    // In the first case the selection 4 to 9 moves by the one unit of "(" to 5 and 10. Blocks
    // differ: with "<" and ">" around columns 1 to 3 the caret ends behind the closing text, at 1
    // + 1 + 2 + 1 = 5.
    const AroundCase cases[] = {
        {"a word wrapped in parentheses stays selected", u"say hello now", ENCODING_UTF8, LINE_END_UNIX, false, 0,
         4, 0, 9, 0, u"(", u")", u"say (hello) now", 1, 0, 5, 0, 10},
        {"a selection made backwards stays as it was", u"say hello now", ENCODING_UTF16BE, LINE_END_DOS, false, 0,
         9, 0, 4, 0, u"<b>", u"</b>", u"say <b>hello</b> now", 1, 0, 7, 0, 12},
        {"nothing selected: the caret between the texts", u"say hello", ENCODING_ANSI, LINE_END_DOS, false, 0, 4,
         0, 4, 0, u"<b>", u"</b>", u"say <b></b>hello", 1, 0, 7, 0, 7},
        {"CR LF of a text goes in as LF, the old selection kept", u"ab\ncd", ENCODING_UTF8, LINE_END_UNIX, false,
         0, 1, 1, 1, 0, u"X\r\nY", u"Z\rW", u"aX\nYb\ncZ\nWd", 1, 1, 1, 2, 1},
        {"lone line feeds of the texts become CR LF", u"ab", ENCODING_UTF16LE, LINE_END_DOS, false, 0, 0, 0, 2, 0,
         u"{\n", u"\n}", u"{\r\nab\r\n}", 1, 1, 0, 1, 2},
        {"a date replaces the selection, the caret after it", u"on DATE here", ENCODING_UTF8, LINE_END_UNIX, false,
         0, 3, 0, 7, 1, u"2026-12-14", u"ignored", u"on 2026-12-14 here", 1, 0, 13, 0, 13},
        {"a date at the caret", u"ab", ENCODING_UTF8, LINE_END_DOS, false, 0, 1, 0, 1, 1, u"12:00", u"", u"a12:00b",
         1, 0, 6, 0, 6},
        {"an empty text in mode 1 changes nothing", u"ab", ENCODING_UTF8, LINE_END_UNIX, false, 0, 0, 0, 1, 1, u"",
         u"x", u"ab", 0, 0, 0, 0, 1},
        {"column: a one-line text before the block part of three rows", u"abcd\nefgh\nijkl", ENCODING_UTF8,
         LINE_END_UNIX, true, 0, 1, 2, 3, 0, u"[", u"", u"a[bcd\ne[fgh\ni[jkl", 1, 2, 4, 2, 4},
        {"column: both texts around each row's part, short rows unpadded", u"abcd\r\ne\r\nijkl", ENCODING_UTF16LE,
         LINE_END_DOS, true, 0, 1, 2, 3, 0, u"<", u">", u"a<bc>d\r\ne<>\r\ni<jk>l", 1, 2, 5, 2, 5},
        {"column: five lines around a block of two rows", u"abcd\nefgh", ENCODING_UTF8, LINE_END_UNIX, true, 0, 0,
         1, 2, 0, u"1\r\n2\r\n3\r\n4\r\n5", u"", u"1abcd\n2efgh\n3\n4\n5", 1, 1, 3, 1, 3},
    };
    for (const AroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.text, c.encoding, c.lineEnd);
        Select(c.column, c.anchorRow, c.anchorAt, c.caretRow, c.caretAt);
        const int nVersion = buffer.GetCurrentVersion();
        EXPECT_EQ(w.InsertAroundSelection(c.mode, QString::fromUtf16(c.first), QString::fromUtf16(c.second)),
                  c.result);
        EXPECT_EQ(Doc(), std::u16string(c.expect));
        // Two insertions still make a single version, and a call that changes nothing makes none.
        EXPECT_EQ(buffer.GetCurrentVersion() - nVersion, c.result);
        if (!c.column) {
            EXPECT_EQ(w.m_nAnchorLine, c.expectAnchorRow);
            EXPECT_EQ(w.m_nAnchorByte, c.expectAnchorPos);
        }
        EXPECT_EQ(w.m_nCaretLine, c.expectCaretRow);
        EXPECT_EQ(w.m_nCaretByte, c.expectCaretPos);
        // One Undo takes both texts out again.
        if (c.result) {
            w.OnUndo();
            EXPECT_EQ(Doc(), std::u16string(c.text));
            EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
        }
    }
}

// The selection goes back as the bytes it was, not through a conversion:
// bytes that are no UTF-8 and NUL bytes survive the wrap.
TEST_F(AroundSelection, SelectedBytesSurviveAsTheyWere)
{
    // The length is given because the NUL inside would otherwise end the string after two bytes.
    const std::string bytes("x\xFF\x00y\r\nz", 7);
    LoadBytes(bytes, ENCODING_UTF8, LINE_END_UNIX);
    // CR LF ends row 0, so position 1 of row 1 is behind "z" and all seven bytes are selected.
    Select(false, 0, 0, 1, 1);
    ASSERT_EQ(w.InsertAroundSelection(0, QStringLiteral("<"), QStringLiteral(">")), 1);
    // Compared as raw bytes, since a conversion to UTF-16 could hide a changed byte.
    EXPECT_EQ(Text(), "<" + bytes + ">");
    EXPECT_EQ(w.PositionToOffset(w.m_nAnchorLine, w.m_nAnchorByte), 1);
    EXPECT_EQ(w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte), 1 + int64_t(bytes.size()));
}

} // namespace
