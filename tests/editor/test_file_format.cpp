/*
 * These tests feed short byte sequences to the editor windows' format detection and check what
 * comes back. A call has several outputs: the returned format word, the mark length and encoding
 * stored in the window, and the break bytes left in the global g_LineBreakProbe table. Most tests
 * pass the bytes straight to DetectEncodingInBytes, while the last one goes through a document
 * buffer. The starting flags matter as much as the bytes, because detection falls back on the
 * window's own format where the text decides nothing.
 */
#include "editor/edit_bin.h"
#include "editor/edit_text.h"
#include "text/syntax_record.h"

#include <gtest/gtest.h>

#include "editor_pool_environment.h"

#include <string>
#include <vector>

namespace {

// Taking ints lets a table mix values such as 0xFF with characters such as 'a' without a narrowing
// error; each is cut to one byte here.
std::vector<unsigned char> Bytes(std::initializer_list<int> list)
{
    std::vector<unsigned char> v;
    for (int b : list)
        v.push_back(static_cast<unsigned char>(b));
    return v;
}

// Only the characters are copied, with no terminating zero. A literal with a zero byte inside
// would end there on its way into the string, so UTF-16 and UTF-32 samples use Bytes instead.
std::vector<unsigned char> Ascii(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

struct DetectCase {
    const char* name;
    std::vector<unsigned char> bytes;
    uint32_t initialFlags;   // format bits the window holds before the call
    int encoding;
    int bomLength;
    // Expected in the returned format only; the window keeps the line end of initialFlags.
    int lineEnd;
};

// The mark decides the encoding; the first CR, LF and CR LF decide the line
// end; the mark choice and every other bit stay the window's own.
TEST(DetectEncoding, MarksAndLineEnds)
{
    // Starting formats that differ from zero, so a row can tell a kept value from a detected one:
    // "abc" with kMac must still give MAC, while "a\nb" with kMac must give UNIX.
    const uint32_t kUtf8 = MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS);
    const uint32_t kMac = MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_MAC);
    const uint32_t kUtf16Unix = MakeFileFormat(ENCODING_UTF16LE, BOM_NONE, LINE_END_UNIX);
    // Several rows differ by a single byte to pin down precedence. FF FE 00 00 is taken as the
    // four-byte UTF-32 LE mark, but with one zero fewer only the two-byte UTF-16 LE mark fits. In
    // "a\rb\r\nc" the CR at offset 1 has no LF after it, so MAC wins over the later CR LF.
    const std::vector<DetectCase> cases = {
        {"empty", {}, 0, ENCODING_ANSI, 0, LINE_END_DOS},
        {"empty keeps MAC", {}, kMac, ENCODING_ANSI, 0, LINE_END_MAC},
        {"UTF-32 LE", Bytes({0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}), 0, ENCODING_UTF32LE, 4, LINE_END_DOS},
        {"FF FE 00 is UTF-16 LE", Bytes({0xFF, 0xFE, 0}), 0, ENCODING_UTF16LE, 2, LINE_END_DOS},
        {"UTF-16 BE", Bytes({0xFE, 0xFF, 0, 0, 0, 0x41}), 0, ENCODING_UTF16BE, 2, LINE_END_DOS},
        {"UTF-32 BE", Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}), 0, ENCODING_UTF32BE, 4, LINE_END_DOS},
        {"00 00 FE is no mark", Bytes({0, 0, 0xFE}), 0, ENCODING_ANSI, 0, LINE_END_DOS},
        {"UTF-8 mark", Bytes({0xEF, 0xBB, 0xBF, 'a', 'b'}), 0, ENCODING_UTF8, 3, LINE_END_DOS},
        {"EF BB alone is no mark", Bytes({0xEF, 0xBB}), 0, ENCODING_ANSI, 0, LINE_END_DOS},
        {"UTF-8 bytes, fresh window", Bytes({0xC3, 0xA9, 'x'}), 0, ENCODING_ANSI, 0, LINE_END_DOS},
        {"UTF-8 bytes, UTF-8 window", Bytes({0xC3, 0xA9, 'x'}), kUtf8, ENCODING_UTF8, 0, LINE_END_DOS},
        {"UTF-16 held without a mark falls to ANSI", Ascii("a\nb"), kUtf16Unix, ENCODING_ANSI, 0, LINE_END_UNIX},
        {"CR LF first", Ascii("a\r\nb\nc"), 0, ENCODING_ANSI, 0, LINE_END_DOS},
        {"LF before CR LF", Ascii("a\nb\r\nc"), 0, ENCODING_ANSI, 0, LINE_END_UNIX},
        {"lone CR then LF", Ascii("a\rb\nc"), 0, ENCODING_ANSI, 0, LINE_END_MAC},
        {"lone CR then CR LF", Ascii("a\rb\r\nc"), 0, ENCODING_ANSI, 0, LINE_END_MAC},
        {"LF then lone CR", Ascii("a\nb\rc"), kMac, ENCODING_ANSI, 0, LINE_END_UNIX},
        {"CR as the last byte", Ascii("ab\r"), 0, ENCODING_ANSI, 0, LINE_END_MAC},
        {"CR only", Ascii("a\rb"), 0, ENCODING_ANSI, 0, LINE_END_MAC},
        {"LF only", Ascii("a\nb"), kMac, ENCODING_ANSI, 0, LINE_END_UNIX},
        {"no break keeps MAC", Ascii("abc"), kMac, ENCODING_ANSI, 0, LINE_END_MAC},
        {"UTF-16 LE CR LF", Bytes({0xFF, 0xFE, 0x61, 0, 0x0D, 0, 0x0A, 0}), kMac, ENCODING_UTF16LE, 2, LINE_END_DOS},
        {"UTF-16 BE LF", Bytes({0xFE, 0xFF, 0, 0x61, 0, 0x0A}), 0, ENCODING_UTF16BE, 2, LINE_END_UNIX},
        {"UTF-32 breaks are not looked for", Bytes({0xFF, 0xFE, 0, 0, 0x0A, 0, 0, 0}), kMac, ENCODING_UTF32LE, 4,
         LINE_END_MAC},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each row, so no mark length or encoding carries over from the row
        // before.
        CEditText w;
        // Two bits outside the format mask are set so that the last check of the loop can show
        // that detection leaves them alone.
        w.m_nEditFlags = EF_WORD_WRAP | EF_ENCODING_CHOSEN | (c.initialFlags & EF_FORMAT_MASK);
        const uint32_t nFormat = w.DetectEncodingInBytes(c.bytes.data(), int(c.bytes.size()));
        EXPECT_EQ(GetFormatEncoding(nFormat), c.encoding);
        EXPECT_EQ(GetFormatLineEnd(nFormat), c.lineEnd);
        // Holds for rows with a mark too: finding one sets the mark length but does not change the
        // mark choice.
        EXPECT_EQ(GetFormatBom(nFormat), GetFormatBom(c.initialFlags));
        EXPECT_EQ(nFormat & ~EF_FORMAT_MASK, 0u);
        EXPECT_EQ(w.m_nBomLength, c.bomLength);
        // The window takes the encoding, but not the line end.
        EXPECT_EQ(w.GetEncoding(), c.encoding);
        // For "LF only" the call returns UNIX while the window still says MAC, so a caller that
        // wants the detected style must take it from the return value.
        EXPECT_EQ(w.GetLineEndStyle(), GetFormatLineEnd(c.initialFlags));
        EXPECT_EQ(w.m_nEditFlags & ~EF_FORMAT_MASK, EF_WORD_WRAP | EF_ENCODING_CHOSEN);
    }
}

TEST(DetectEncoding, OnlyTheFirst2000BytesAreSeen)
{
    // The LF lands at index 2000, the first byte past the limit, so the window's MAC has to
    // survive.
    std::vector<unsigned char> text(2000, 'x');
    text.push_back('\n');
    CEditText w;
    w.m_nEditFlags = MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_MAC);
    EXPECT_EQ(GetFormatLineEnd(w.DetectEncodingInBytes(text.data(), int(text.size()))), LINE_END_MAC);
    // Indexes 1998 and 1999 are the last two bytes inside the limit, so this pair is seen whole.
    text[1998] = '\r';
    text[1999] = '\n';
    EXPECT_EQ(GetFormatLineEnd(w.DetectEncodingInBytes(text.data(), int(text.size()))), LINE_END_DOS);
    // A CR at the window's end may begin a CR LF: the style stays undecided
    // and the window's own is kept.
    text[1998] = 'x';
    text[1999] = '\r';
    // The window changes from MAC to UNIX because a CR wrongly taken as a lone break would also
    // give MAC and hide the difference.
    w.m_nEditFlags = MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX);
    EXPECT_EQ(GetFormatLineEnd(w.DetectEncodingInBytes(text.data(), int(text.size()))), LINE_END_UNIX);
    // Fewer bytes are the whole text: a CR that ends it stands alone.
    text[1998] = '\r';
    EXPECT_EQ(GetFormatLineEnd(w.DetectEncodingInBytes(text.data(), 1999)), LINE_END_MAC);
}

// The hex window looks for the breaks through the ANSI code page whatever
// the encoding, so UTF-16 breaks are found only as their single bytes.
TEST(DetectEncoding, HexWindowProbesWithAnsiBreaks)
{
    // The same bytes as the "UTF-16 LE CR LF" row above, which a text window reads as DOS.
    const auto bytes = Bytes({0xFF, 0xFE, 0x61, 0, 0x0D, 0, 0x0A, 0});
    CEditBin w;
    const uint32_t nFormat = w.DetectEncodingInBytes(bytes.data(), int(bytes.size()));
    EXPECT_EQ(GetFormatEncoding(nFormat), ENCODING_UTF16LE);
    EXPECT_EQ(GetFormatLineEnd(nFormat), LINE_END_MAC) << "0D 00 0A: the CR stands alone in bytes";
    EXPECT_TRUE(w.m_nEditFlags & EF_HEX_WINDOW);
}

// Detection leaves the breaks it looked for, encoded, in the probe row.
TEST(DetectEncoding, FillsTheProbeRow)
{
    // The text holds no break at all; the probe row is filled all the same.
    const auto bytes = Bytes({0xFE, 0xFF, 0, 'a'});
    CEditText w;
    w.DetectEncodingInBytes(bytes.data(), int(bytes.size()));
    EXPECT_EQ(g_LineBreakProbe[LINE_END_DOS].m_nTerminatorLength, 4);
    // The explicit lengths are needed because these breaks start with a zero byte, which would
    // otherwise end the string at once.
    EXPECT_EQ(std::string(g_LineBreakProbe[LINE_END_DOS].m_szTerminator, 4), std::string("\0\r\0\n", 4));
    EXPECT_EQ(std::string(g_LineBreakProbe[LINE_END_UNIX].m_szTerminator, 2), std::string("\0\n", 2));
    EXPECT_EQ(std::string(g_LineBreakProbe[LINE_END_MAC].m_szTerminator, 2), std::string("\0\r", 2));

    // The same window and table are used again, so the lengths from the UTF-16 call must be reset
    // to 0, not merely left unset.
    const auto utf32 = Bytes({0xFF, 0xFE, 0, 0});
    w.DetectEncodingInBytes(utf32.data(), int(utf32.size()));
    for (const struLineBreak& probe : g_LineBreakProbe)
        EXPECT_EQ(probe.m_nTerminatorLength, 0) << "no 32-bit conversion, nothing to look for";
}

TEST(UpdateBomLength, KnowsOnlyTheShortMarks)
{
    struct Case {
        std::vector<unsigned char> bytes;
        int length;
    };
    // The first row gives 2 where detection gives 4, since only the leading FF FE is matched; the
    // UTF-32 BE mark gives 0.
    const std::vector<Case> cases = {
        {Bytes({0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}), 2},
        {Bytes({0, 0, 0xFE, 0xFF}), 0},
        {Bytes({0xFE, 0xFF, 0, 0x41}), 2},
        {Bytes({0xEF, 0xBB, 0xBF}), 3},
        {Bytes({0xEF, 0xBB}), 0},
        {Bytes({0xFF}), 0},
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CEditBase::BomLengthOfBytes(c.bytes.data(), int(c.bytes.size())), c.length);
}

} // namespace

#include "text/dynamic_buffer.h"

namespace {

// Through the document's buffer: detection reads its first bytes, and after
// an undo the mark length is read again.
TEST(DetectEncoding, ReadsTheWindowsBuffer)
{
    // The length 8 keeps the zero bytes: a UTF-32 LE mark followed by one 'a'.
    const std::string text = std::string("\xFF\xFE\0\0a\0\0\0", 8);
    CDynamicBuffer buffer;
    ASSERT_EQ(buffer.InsertData(buffer.GetCurrentVersion(), 0, text.data(), int64_t(text.size())), 1);
    buffer.Recount();
    CEditText w;
    // The window holds a plain pointer. The buffer is declared first and so is destroyed after the
    // window.
    w.m_pBuffer = &buffer;
    const uint32_t nFormat = w.DetectEncoding();
    EXPECT_EQ(GetFormatEncoding(nFormat), ENCODING_UTF32LE);
    EXPECT_EQ(w.m_nBomLength, 4);
    w.UpdateBomLength();
    EXPECT_EQ(w.m_nBomLength, 2) << "the undo path knows only the short marks";

    // m_pBuffer is left unset here. The result 0 is the format that reads as ANSI with DOS line
    // ends, as in the "empty" row.
    CEditText empty;
    EXPECT_EQ(empty.DetectEncoding(), 0u) << "no buffer reads as an empty text";
    EXPECT_EQ(empty.m_nBomLength, 0);
}

} // namespace
