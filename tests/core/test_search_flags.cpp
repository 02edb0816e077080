// The search flag word's bits, the hexadecimal text reader and the summary
// line of a relayed Find All or Replace All.

#include "core/search_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SearchFlags, EveryBitHasItsValue)
{
    struct Bit {
        const char* name;
        int value;
        int expected;
    };
    // FR_REPLACE_ALL is no bit of its own: 0x220 is FR_FROM_START (0x20) with FR_FROM_CARET
    // (0x200). Code that looks for it must compare both bits, as a nonzero test would also match
    // either one alone.
    const std::vector<Bit> bits = {
        {"FR_MATCH_CASE", FR_MATCH_CASE, 0x1},
        {"FR_WHOLE_WORD", FR_WHOLE_WORD, 0x2},
        {"FR_ALL_OPEN_FILES", FR_ALL_OPEN_FILES, 0x4},
        {"FR_REGULAR_EXPRESSION", FR_REGULAR_EXPRESSION, 0x8},
        {"FR_HEX_MODE", FR_HEX_MODE, 0x10},
        {"FR_FROM_START", FR_FROM_START, 0x20},
        {"FR_REPORT_NOT_FOUND", FR_REPORT_NOT_FOUND, 0x40},
        {"FR_SHOW_CARET", FR_SHOW_CARET, 0x100},
        {"FR_FROM_CARET", FR_FROM_CARET, 0x200},
        {"FR_REPLACE_ALL", FR_REPLACE_ALL, 0x220},
        {"FR_OUTPUT_WINDOW_2", FR_OUTPUT_WINDOW_2, 0x400},
        {"FR_FROM_SCRIPT", FR_FROM_SCRIPT, 0x800},
        {"FR_SINGLE_STEP", FR_SINGLE_STEP, 0x1000},
        {"FR_BLANK_LINES", FR_BLANK_LINES, 0x2000},
        {"FR_KEEP_CARET", FR_KEEP_CARET, 0x4000},
        {"FR_UTF16", FR_UTF16, 0x8000},
        {"FR_UTF16_LE", FR_UTF16_LE, 0x10000},
        {"FR_UTF16_BE", FR_UTF16_BE, 0x20000},
        {"FR_EXCLUDE_FILE_TYPES", FR_EXCLUDE_FILE_TYPES, 0x40000},
        {"FR_IN_SELECTION", FR_IN_SELECTION, 0x80000},
    };
    for (const Bit& b : bits)
        EXPECT_EQ(b.value, b.expected) << b.name;
    // 0x1 and 0x10 give 0x11. The word is global, so it goes back to 0 afterwards.
    g_nSearchFlags = FR_MATCH_CASE | FR_HEX_MODE;
    EXPECT_EQ(GetSearchFlags(), 0x11);
    g_nSearchFlags = 0;
}

TEST(SearchFlags, HexDigits)
{
    for (char16_t ch : std::u16string(u"0123456789ABCDEFabcdef"))
        EXPECT_TRUE(IsHexDigit(ch)) << char(ch);
    // These are the neighbours of the accepted ranges, such as '/' and ':' around the decimal
    // digits, and the full-width zero U+FF10, which is a digit in Unicode but not here.
    for (char16_t ch : std::u16string(u"/:@G`g x\uFF10"))
        EXPECT_FALSE(IsHexDigit(ch)) << int(ch);
}

TEST(SearchFlags, ParseHexTextReadsPairsAndSkipsTheRest)
{
    struct Case {
        const char16_t* text;
        // A std::string with an explicit length can hold a 00 byte, at which a plain literal would
        // be cut.
        std::string bytes;
    };
    // Two adjacent digits make a byte, and a digit without a digit after it makes one alone. "414"
    // gives 41 04, "0x41" gives 00 41 because the x parts the digits, and "no hex" gives 0E from
    // its only hex digit.
    const std::vector<Case> cases = {
        {u"41 42 4a", "\x41\x42\x4A"},
        {u"4142", "\x41\x42"},
        {u"4 1", std::string("\x04\x01", 2)},
        {u"414", std::string("\x41\x04", 2)},
        {u"0x41", std::string("\x00\x41", 2)},
        {u"zz4Gff", std::string("\x04\xFF", 2)},
        {u"", ""},
        {u"no hex", std::string("\x0E", 1)},
        {u"xyz!", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes.size(), '.'));
        // The filler proves that the 0 at out[n] was written by the call. That terminator is not
        // counted in n, so the buffer needs room for one more byte.
        std::vector<char> out(64, 'x');
        const int n = ParseHexText(c.text, out.data());
        EXPECT_EQ(std::string(out.data(), size_t(n)), c.bytes);
        EXPECT_EQ(out[size_t(n)], 0);
    }
}

TEST(SearchFlags, FanOutSummaryNamesTotalTextsAndFiles)
{
    char16_t find[] = u"x";
    char16_t replace[] = u"yy";
    struFRData findEntry{};
    findEntry.m_nCharCount = 1;
    findEntry.m_pszText = find;
    struFRData replaceEntry{};
    replaceEntry.m_nCharCount = 2;
    replaceEntry.m_pszText = replace;
    g_pCurFindData = &findEntry;
    g_pCurReplaceData = &replaceEntry;
    EXPECT_EQ(FormatFanOutSummary(true, 0, 12, 3), "Find 12 occurrences of \"x\" in 3 files.");
    EXPECT_EQ(FormatFanOutSummary(false, 0, 12, 3), "12 occurrences of \"x\" have been replaced to \"yy\" in 3 files.");
    // A search from a script names neither text, although both entries are set.
    EXPECT_EQ(FormatFanOutSummary(false, FR_FROM_SCRIPT, 5, 2), "5 occurrences have been processed in 2 files.");
    // The entries are locals, so the global pointers must not outlive them. Null pointers also set
    // up the next check.
    g_pCurFindData = g_pCurReplaceData = nullptr;
    // No document: the line still comes, with nothing found.
    EXPECT_EQ(FormatFanOutSummary(true, 0, 0, 0), "Find 0 occurrences of \"\" in 0 files.");
}

// A hex text with a NUL shows its bytes in hex, as the line would end at the
// NUL; other texts show as they are.
TEST(SearchFlags, ReportTextOfAHexEntryWithANulIsHex)
{
    char bytes[] = {'A', '\0', '\xFF'};
    char16_t text[] = {u'A', u'\0', u'\u00FF'};
    const struFRData withNul{3, bytes, 3, text};
    // Shares the arrays with the entry above, but its count of 1 ends before the NUL.
    const struFRData plain{1, bytes, 1, text};
    const int nOld = g_nSearchFlags;
    struct Case {
        int nFlags;
        const struFRData* pEntry;
        QString expected;
    };
    // The hex form needs both the flag and a NUL in the entry. Either one alone leaves the text as
    // it is, and a null entry gives an empty text.
    const Case cases[] = {
        {FR_HEX_MODE, &withNul, "41 00 FF"},
        {FR_HEX_MODE, &plain, "A"},
        {0, &withNul, QString::fromUtf16(text, 3)},
        {FR_HEX_MODE, nullptr, ""},
    };
    for (const Case& c : cases) {
        g_nSearchFlags = c.nFlags;
        // An ASSERT would return from here on failure and leave the changed flag word to later
        // tests.
        EXPECT_EQ(ReportEntryText(c.pEntry), c.expected) << c.nFlags;
    }
    g_nSearchFlags = nOld;
}

} // namespace
