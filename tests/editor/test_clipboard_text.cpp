// The clipboard's text written in one pass from runs of a document's bytes:
// the result is the same wherever the runs end, and never passes its room.

#include "editor/clipboard_text.h"
#include "text/file_format.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds encoded bytes to CClipboardTextWriter in runs of varying length and compares the UTF-16 it
// writes. Cases pairs the bytes with the expected text; Write cuts them at the given borders,
// calls Add for each run and then Finish, and reports whether everything fitted. One test moves
// the cuts with ample room, the other keeps to the exact room and then takes one unit away.
struct Case {
    const char* name;
    int encoding;
    std::string bytes;
    std::u16string expect;
};

std::string Ascii(int n, char first = 'a')
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char(first + i % 26);
    return s;
}

// Widens byte by byte, which is a correct conversion for ASCII only.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Puts the two bytes of a unit out by shifting, so the order does not depend on the machine:
// U+00E9 gives E9 00 or 00 E9.
std::string Utf16(const std::u16string& text, bool bLittle)
{
    std::string out;
    for (char16_t u : text) {
        out.push_back(char(bLittle ? u & 0xFF : u >> 8));
        out.push_back(char(bLittle ? u >> 8 : u & 0xFF));
    }
    return out;
}

std::vector<Case> Cases()
{
    // The NUL is added as a counted string, since one inside the literal would end it there.
    const std::u16string units = u"ab\r\ncd" + std::u16string(1, u'\0') + u"e\rf\n\u00E9\U0001F600" + Wide(Ascii(20));
    const std::u16string unitsExpect = u"ab\ncd e\nf\n\u00E9\U0001F600" + Wide(Ascii(20));
    // Some literals are split because a following "A" or "e" would be read as another hex digit of
    // the escape. In the ill-formed case E0 A0 is a valid beginning and gives one U+FFFD, while
    // the seven bytes after the "A" give one each.
    return {
        {"ASCII runs broken by two-, three- and four-byte characters", ENCODING_UTF8,
         Ascii(26) + "\xC3\xA9" + Ascii(20, 'A') + "\xE2\x82\xAC" + Ascii(17) + "\xF0\x9F\x98\x80" + "end",
         Wide(Ascii(26)) + u"\u00E9" + Wide(Ascii(20, 'A')) + u"\u20AC" + Wide(Ascii(17)) + u"\U0001F600end"},
        {"every line end becomes LF, a lone CR at the end too", ENCODING_UTF8,
         "line one\r\nline two\nthree\rfour\r\r\n" + Ascii(15) + "\r\n" + Ascii(30) + "\r",
         u"line one\nline two\nthree\nfour\n\n" + Wide(Ascii(15)) + u"\n" + Wide(Ascii(30)) + u"\n"},
        {"NUL becomes a blank", ENCODING_UTF8, std::string("a\0b", 3) + Ascii(10) + std::string(1, '\0') + Ascii(20),
         u"a b" + Wide(Ascii(10)) + u" " + Wide(Ascii(20))},
        {"ill-formed bytes give one U+FFFD per maximal subpart", ENCODING_UTF8,
         Ascii(18) + "\xE0\xA0" + "A\xED\xA0\x80\xC0\xAF\xF4\x90" + Ascii(3) + "\xF0\x90\x80",
         Wide(Ascii(18)) + u"\uFFFDA\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD" + Wide(Ascii(3)) + u"\uFFFD"},
        {"a character cut by the end of the text", ENCODING_UTF8, "x\xE2\x82", u"x\uFFFD"},
        {"UTF-16 LE", ENCODING_UTF16LE, Utf16(units, true), unitsExpect},
        {"UTF-16 BE with an odd last byte", ENCODING_UTF16BE, Utf16(units, false) + "\x41", unitsExpect},
    };
}

// Writes the bytes cut into runs at the given borders; empty when the
// writer refused.
std::u16string Write(const Case& c, const std::vector<size_t>& borders, int64_t nCapacity, bool* pbFits)
{
    // Exactly the room given, so a write past it is caught.
    auto room = std::make_unique<char16_t[]>(size_t(std::max<int64_t>(nCapacity, 1)));
    CClipboardTextWriter writer(c.encoding, room.get(), nCapacity);
    bool bFits = true;
    size_t from = 0;
    // The borders must ascend and stay within the bytes, or a run would get a negative length.
    for (size_t to : borders) {
        // Add stands before the && so that later runs are still handed over after a refusal, while
        // the result stays false.
        bFits = writer.Add(c.bytes.data() + from, int64_t(to - from)) && bFits;
        from = to;
    }
    bFits = writer.Add(c.bytes.data() + from, int64_t(c.bytes.size() - from)) && bFits;
    bFits = writer.Finish() && bFits;
    *pbFits = bFits;
    return std::u16string(room.get(), size_t(writer.Length()));
}

} // namespace

TEST(ClipboardTextWriter, SameTextWhereverTheRunsEnd)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Room computed from the byte count alone, before anything is converted.
        const int64_t nCapacity = CClipboardTextWriter::MaxUnits(c.encoding, int64_t(c.bytes.size()));
        bool bFits = false;
        EXPECT_EQ(Write(c, {}, nCapacity, &bFits), c.expect);
        EXPECT_TRUE(bFits);
        // Two runs cut at every byte, then one byte a run.
        std::vector<size_t> everyByte;
        // Cuts at 0 and at the full size are included on purpose: they make an empty first or last
        // run.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            ASSERT_EQ(Write(c, {cut}, nCapacity, &bFits), c.expect);
            EXPECT_TRUE(bFits);
            // Inner borders only, so that each run of the last check holds exactly one byte.
            if (cut > 0 && cut < c.bytes.size())
                everyByte.push_back(cut);
        }
        EXPECT_EQ(Write(c, everyByte, nCapacity, &bFits), c.expect);
        EXPECT_TRUE(bFits);
    }
}

TEST(ClipboardTextWriter, ExactRoomIsEnoughAndOneUnitLessIsRefused)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Counted in UTF-16 units, so a character beyond U+FFFF needs two.
        const auto nExact = int64_t(c.expect.size());
        bool bFits = false;
        EXPECT_EQ(Write(c, {}, nExact, &bFits), c.expect);
        EXPECT_TRUE(bFits);
        Write(c, {}, nExact - 1, &bFits);
        EXPECT_FALSE(bFits);
        // The same shortage with the bytes in two runs: a refusal in either, or in Finish, must
        // show in the result.
        Write(c, {c.bytes.size() / 2}, nExact - 1, &bFits);
        EXPECT_FALSE(bFits);
    }
}
