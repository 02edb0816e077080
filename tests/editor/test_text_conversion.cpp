/*
 * Checks the conversion between UTF-16 text and a window's bytes in both directions, for the
 * encodings and line ends the text window handles and for those it refuses. A test first puts an
 * encoding and a line end into the window's flags; no document is loaded, so the flags alone steer
 * WideToBytes and BytesToWide. Two helpers run each conversion twice, once to measure and once to
 * fill a buffer of exactly that size, and both results must agree. Other tests call the
 * conversions directly to pin down buffer limits, terminators and the -1 of a failure. The last
 * one shows that the hex window goes by the ANSI code page instead of its format.
 */
#include "editor/edit_bin.h"
#include "editor/edit_text.h"
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include "editor_pool_environment.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class TextConversion : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Expected bytes such as 0x80 for the euro sign
    // hold only in code page 1252, so the machine's own setting must not matter.
    static void SetUpTestSuite()
    {
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
    }

    void SetFormat(int nEncoding, int nLineEnd)
    {
        w.m_nEditFlags = ApplyFileFormat(w.m_nEditFlags, MakeFileFormat(nEncoding, BOM_NONE, nLineEnd));
    }

    // The first call has no output buffer and returns the size needed; the second fills a buffer
    // of just that size. A nonzero bConvert also turns line breaks into the window's own.
    std::string ToBytes(const std::u16string& text, int bConvert)
    {
        const int nNeed = w.WideToBytes(0, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr, bConvert);
        EXPECT_GE(nNeed, 0);
        // A refused conversion returns -1. Without the clamp that would become an enormous size_t,
        // and the allocation would throw instead of the check above reporting the failure.
        std::string out(size_t(std::max(nNeed, 0)), '\0');
        const int n = w.WideToBytes(0, 0, text.data(), int(text.size()), out.data(), int(out.size()), nullptr,
                                    nullptr, bConvert);
        EXPECT_EQ(n, nNeed) << "measuring and converting must agree";
        return out;
    }

    // Measures, then converts, like ToBytes. This direction has no line break conversion, so it
    // shows the breaks that are really in the bytes.
    std::u16string ToWide(const std::string& bytes)
    {
        const int nNeed = w.BytesToWide(0, 0, bytes.data(), int(bytes.size()), nullptr, 0);
        EXPECT_GE(nNeed, 0);
        std::u16string out(size_t(std::max(nNeed, 0)), u'\0');
        const int n = w.BytesToWide(0, 0, bytes.data(), int(bytes.size()), out.data(), int(out.size()));
        EXPECT_EQ(n, nNeed);
        return out;
    }

    CEditText w;
};

TEST_F(TextConversion, EveryCp1252ByteRoundTrips)
{
    // The byte string starts with a zero byte, which must count as data; that works because the
    // helpers pass explicit lengths.
    SetFormat(ENCODING_ANSI, LINE_END_DOS);
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(char(b));
    const std::u16string text = ToWide(bytes);
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(text[0x80], u'\u20AC');
    // Code page 1252 assigns no character to 0x81 and 0x9D. They come out as the control
    // characters of the same number, which lets the way back restore the byte.
    EXPECT_EQ(text[0x81], u'\u0081');
    EXPECT_EQ(text[0x9D], u'\u009D');
    EXPECT_EQ(ToBytes(text, 0), bytes);
}

TEST_F(TextConversion, InvalidUtf8BecomesReplacementCharacter)
{
    SetFormat(ENCODING_UTF8, LINE_END_DOS);
    // 0xC3 announces a two-byte character, but "(" cannot continue it. Only the lead byte is
    // replaced and the "(" survives.
    EXPECT_EQ(ToWide("a\xC3(b"), u"a\uFFFD(b");
    EXPECT_EQ(ToWide("\xFF"), u"\uFFFD");
    EXPECT_EQ(ToWide("\xE2\x82\xAC"), u"\u20AC");
    // A lone surrogate is written as the encoded replacement character.
    const std::u16string lone(1, char16_t(0xD800));
    EXPECT_EQ(ToBytes(lone, 0), "\xEF\xBF\xBD");
}

struct Utf16Case {
    int encoding;
    std::string bytes;
    std::u16string text;
};

TEST_F(TextConversion, Utf16BothOrdersDropAnOddLastByte)
{
    // Lengths are explicit because the strings hold zero bytes. A three-byte input gives one unit,
    // and a single byte gives an empty text and no error.
    const std::vector<Utf16Case> cases = {
        {ENCODING_UTF16LE, std::string("a\0\x2D\x4E", 4), u"a\u4E2D"},
        {ENCODING_UTF16LE, std::string("a\0b", 3), u"a"},
        {ENCODING_UTF16BE, std::string("\0a\x4E\x2D", 4), u"a\u4E2D"},
        {ENCODING_UTF16BE, std::string("\0a\0", 3), u"a"},
        {ENCODING_UTF16LE, std::string("x", 1), u""},
    };
    for (const Utf16Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        SetFormat(c.encoding, LINE_END_DOS);
        EXPECT_EQ(ToWide(c.bytes), c.text);
        // Clearing the lowest bit rounds the length down to whole units: 3 becomes 2, 1 becomes 0
        // and 4 stays.
        EXPECT_EQ(ToBytes(c.text, 0), c.bytes.substr(0, c.bytes.size() & ~size_t(1)));
    }
}

TEST_F(TextConversion, Utf16OutputLimits)
{
    SetFormat(ENCODING_UTF16LE, LINE_END_DOS);
    const char bytes[] = {'a', 0, 'b', 0, 0, 0};
    char16_t out[4] = {u'#', u'#', u'#', u'#'};
    // Four bytes are two units, so room for one is a failure and not a shortened text.
    EXPECT_EQ(w.BytesToWide(0, 0, bytes, 4, out, 1), -1);
    // Exactly the room for the units: no terminator is written past it.
    EXPECT_EQ(w.BytesToWide(0, 0, bytes, 4, out, 2), 2);
    EXPECT_EQ(out[2], u'#');
    // With a unit to spare a terminator is written, but the result still counts the two units
    // only.
    EXPECT_EQ(w.BytesToWide(0, 0, bytes, 4, out, 3), 2);
    EXPECT_EQ(out[2], 0);
    // -1: zero-terminated, the terminator counted and needing its room.
    EXPECT_EQ(w.BytesToWide(0, 0, bytes, -1, nullptr, 0), 3);
    EXPECT_EQ(w.BytesToWide(0, 0, bytes, -1, out, 2), -1);
    EXPECT_EQ(w.BytesToWide(0, 0, bytes, -1, out, 3), 3);

    char buf[6] = {'#', '#', '#', '#', '#', '#'};
    EXPECT_EQ(w.WideToBytes(0, 0, u"ab", 2, buf, 3, nullptr, nullptr, 0), -1);
    EXPECT_EQ(w.WideToBytes(0, 0, u"ab", 2, buf, 4, nullptr, nullptr, 0), 4);
    EXPECT_EQ(std::string(buf, 5), std::string("a\0b\0#", 5));
    // With -1 as the length the terminator is counted as one byte, even in UTF-16: two units of
    // two bytes and one zero byte make 5. Room for 4 would hold the text but is refused.
    EXPECT_EQ(w.WideToBytes(0, 0, u"ab", -1, nullptr, 0, nullptr, nullptr, 0), 5);
    EXPECT_EQ(w.WideToBytes(0, 0, u"ab", -1, buf, 4, nullptr, nullptr, 0), -1);
    EXPECT_EQ(w.WideToBytes(0, 0, u"ab", -1, buf, 5, nullptr, nullptr, 0), 5);
    EXPECT_EQ(buf[4], 0);
}

TEST_F(TextConversion, ThirtyTwoBitCodesAndUnknownCodesRefuse)
{
    char16_t out[8];
    char buf[8];
    // The refusal must already come when measuring, so that a caller learns of it before it
    // allocates anything.
    for (int nEncoding : {ENCODING_UTF32LE, ENCODING_UTF32BE, 6, 15}) {
        SCOPED_TRACE(nEncoding);
        SetFormat(nEncoding, LINE_END_DOS);
        EXPECT_EQ(w.BytesToWide(0, 0, "a\0\0\0", 4, out, 8), -1);
        EXPECT_EQ(w.BytesToWide(0, 0, "a\0\0\0", 4, nullptr, 0), -1);
        EXPECT_EQ(w.WideToBytes(0, 0, u"a", 1, buf, 8, nullptr, nullptr, 0), -1);
        EXPECT_EQ(w.WideToBytes(0, 0, u"a", 1, nullptr, 0, nullptr, nullptr, 1), -1);
    }
}

TEST_F(TextConversion, TooSmallOutputIsAFailureNotAnEmptyText)
{
    char buf[4];
    for (int nEncoding : {ENCODING_ANSI, ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE}) {
        SCOPED_TRACE(nEncoding);
        SetFormat(nEncoding, LINE_END_DOS);
        // Six characters need at least 6 bytes in each of these encodings, 12 in UTF-16, so 4
        // never suffice.
        EXPECT_EQ(w.WideToBytes(0, 0, u"abcdef", 6, buf, 4, nullptr, nullptr, 0), -1);
        // Here the room is short only because of the line break conversion: one line feed becomes
        // CR LF, which takes 2 bytes, or 4 in UTF-16.
        EXPECT_EQ(w.WideToBytes(0, 0, u"\n", 1, buf, 1, nullptr, nullptr, 1), -1);
        // Zero is the valid result for an empty text, which is why a failure has to be -1.
        EXPECT_EQ(w.WideToBytes(0, 0, u"", 0, buf, 4, nullptr, nullptr, 0), 0);
    }
}

// A text of line feeds alone doubles under CR LF; sized exactly it converts
// whole instead of coming back empty.
TEST_F(TextConversion, LineFeedsOnlyTextConvertedToCrLfKeepsEveryBreak)
{
    SetFormat(ENCODING_ANSI, LINE_END_DOS);
    EXPECT_EQ(ToBytes(u"\n", 1), "\r\n");
    EXPECT_EQ(ToBytes(u"\n\n\n", 1), "\r\n\r\n\r\n");
    const char16_t text[] = u"\n";
    // Three bytes: CR, LF and the counted terminator.
    EXPECT_EQ(w.WideToBytes(0, 0, text, -1, nullptr, 0, nullptr, nullptr, 1), 3);
    char buf[3];
    EXPECT_EQ(w.WideToBytes(0, 0, text, -1, buf, 3, nullptr, nullptr, 1), 3);
    EXPECT_EQ(std::string(buf, 3), std::string("\r\n\0", 3));
    EXPECT_EQ(text[0], u'\n') << "the caller's text is not rewritten";
    SetFormat(ENCODING_UTF16BE, LINE_END_DOS);
    EXPECT_EQ(ToBytes(u"\n", 1), std::string("\0\r\0\n", 4));
}

TEST_F(TextConversion, LineEndConversionTable)
{
    struct Case {
        int lineEnd;
        std::u16string in;
        std::u16string out;
    };
    // A CR LF pair is one break, any other CR or LF is one by itself. So CR, CR LF, LF is three
    // breaks, while LF CR is two because that order does not pair.
    const std::vector<Case> cases = {
        {LINE_END_DOS, u"a\r\nb\nc\rd", u"a\r\nb\r\nc\r\nd"},
        {LINE_END_UNIX, u"a\r\nb\nc\rd", u"a\nb\nc\nd"},
        {LINE_END_MAC, u"a\r\nb\nc\rd", u"a\rb\rc\rd"},
        {LINE_END_DOS, u"\r\r\n\n", u"\r\n\r\n\r\n"},
        {LINE_END_UNIX, u"\n\r", u"\n\n"},
        {LINE_END_MAC, u"", u""},
        {LINE_END_UNIX, u"no break", u"no break"},
    };
    for (const Case& c : cases) {
        SetFormat(ENCODING_UTF16LE, c.lineEnd);
        EXPECT_EQ(CEditText::ConvertLineEnds(c.in.data(), c.in.size(), w.GetLineBreakText()), c.out);
        // The same table once more through the window. UTF-16 can hold all of the text, so a
        // difference can only come from the line breaks.
        EXPECT_EQ(ToWide(ToBytes(c.in, 1)), c.out);
    }
}

TEST_F(TextConversion, RoundTripThroughEveryEncodingAndLineEnd)
{
    // Only CP1252 characters for ANSI; the Unicode encodings get a CJK
    // character and a surrogate pair as well.
    const std::u16string ansiText = u"caf\u00E9 \u20AC\r\nline\ttwo\nthree\rend";
    const std::u16string fullText = ansiText + u" \u4E2D\U0001F600\n";
    for (int nEncoding : {ENCODING_ANSI, ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE}) {
        for (int nLineEnd : {LINE_END_DOS, LINE_END_UNIX, LINE_END_MAC}) {
            SCOPED_TRACE(::testing::Message() << "encoding " << nEncoding << " line end " << nLineEnd);
            SetFormat(nEncoding, nLineEnd);
            const std::u16string& text = nEncoding == ENCODING_ANSI ? ansiText : fullText;
            const std::u16string expected = CEditText::ConvertLineEnds(text.data(), text.size(), w.GetLineBreakText());
            const std::string bytes = ToBytes(text, 1);
            EXPECT_EQ(ToWide(bytes), expected);
            // Without the conversion the text comes back exactly.
            EXPECT_EQ(ToWide(ToBytes(text, 0)), text);
        }
    }
}

TEST_F(TextConversion, HexWindowConvertsThroughTheAnsiCodePage)
{
    CEditBin hex;
    // The hex window is given UTF-16 and DOS line ends on purpose. The accented letter still
    // becomes the single byte 0xE9 and the line feed stays alone, although conversion is asked
    // for.
    hex.m_nEditFlags = ApplyFileFormat(hex.m_nEditFlags, MakeFileFormat(ENCODING_UTF16LE, BOM_NONE, LINE_END_DOS));
    char buf[8];
    EXPECT_EQ(hex.WideToBytes(0, 0, u"\u00E9\n", 2, buf, 8, nullptr, nullptr, 1), 2);
    EXPECT_EQ(std::string(buf, 2), "\xE9\n");
    // Starts at 0 so that the 1 below proves the call set it: the CJK character has no code in
    // page 1252 and is written as "?".
    int bUsedDefault = 0;
    EXPECT_EQ(hex.WideToBytes(0, 0, u"\u4E2D", 1, buf, 8, nullptr, &bUsedDefault, 0), 1);
    EXPECT_EQ(buf[0], '?');
    EXPECT_EQ(bUsedDefault, 1);
    char16_t out[4];
    EXPECT_EQ(hex.BytesToWide(0, 0, "\x80", 1, out, 4), 1);
    EXPECT_EQ(out[0], u'\u20AC');
}

} // namespace
