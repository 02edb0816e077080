// Find Next and Find Previous of the editor windows with the buffer's byte
// search, the character check of the text window, and the find panel's
// preset from the selection.

#include "search_fixture.h"

#include "core/search_flags.h"
#include "editor/edit_bin.h"
#include "editor_pool_environment.h"
#include "text/buffer_search.h"
#include "../support/message_recorder.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

using namespace textwindow;

namespace {

class Search : public SearchWindowTest {};

// ---- Step searches: (text, caret and selection, flags) to the selection,
// m_nCaretOffset and the boxes ----

TEST_F(Search, StepSearches)
{
    // Anchor and caret are directional: anchor 9 with caret 3 is a selection dragged backwards.
    // The selection is compared the same way, so a backward hit is also expected with its caret at
    // the end: 7, 9 and not 9, 7.
    struct Case {
        const char* name;
        const char16_t* find;
        bool previous;
        int64_t anchor, caret;
        uint32_t flags;
        int result;
        int64_t selFrom, selTo; // the selection afterwards (anchor, caret)
        int boxes;
    };
    // "ab ab\nxab": hits at 0, 3 and 7.
    const Case cases[] = {
        {"next from the caret", u"ab", false, 1, 1, kStep, 1, 3, 5, 0},
        {"next after the last hit wraps to the first", u"ab", false, 9, 9, kStep, 1, 0, 2, 0},
        {"next of the selected hit takes the following one", u"ab", false, 3, 5, kStep, 1, 7, 9, 0},
        {"previous with the first hit selected wraps to the last", u"ab", true, 0, 2, kStep, 1, 7, 9, 0},
        {"previous before the caret", u"ab", true, 6, 6, kStep, 1, 3, 5, 0},
        {"previous from the selection's start", u"ab", true, 9, 3, kStep, 1, 0, 2, 0},
        {"no step: from the top whatever the caret", u"ab", false, 6, 6, FR_REPORT_NOT_FOUND, 1, 0, 2, 0},
        {"no step: previous from the end", u"ab", true, 1, 1, FR_REPORT_NOT_FOUND, 1, 7, 9, 0},
        {"from the start with the caret kept", u"ab", false, 6, 6, FR_FROM_START | FR_FROM_CARET, 1, 0, 2, 0},
        {"from the caret without a step", u"ab", false, 6, 6, FR_FROM_CARET, 1, 7, 9, 0},
        {"no hit: one box after the wrap", u"zz", false, 3, 5, kStep, 0, 5, 5, 1},
        {"no hit backwards: one box", u"zz", true, 3, 5, kStep, 0, 5, 5, 1},
        {"no hit, no box without the flag", u"zz", false, 4, 4, FR_SINGLE_STEP, 0, 4, 4, 0},
    };
    // Plain ANSI, so a byte offset equals a character index here: the line feed sits at 5, the
    // third hit starts at 7 and the text ends at 9.
    Load(u"ab ab\nxab", ENCODING_ANSI, LINE_END_UNIX);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.find);
        // Next steps on from the selection's end and Previous from its start. With 3 to 5
        // selected, Next looks from 5 and takes 7. With anchor 9 and caret 3, Previous looks
        // before 3 and takes 0.
        Select(w, c.anchor, c.caret);
        // A fresh recorder for each case, so the box count starts at zero and a box from an
        // earlier case cannot satisfy a later one.
        MessageRecorder messages;
        // No pattern is passed in (null and an empty string), so the search runs with what Prepare
        // set up just before.
        const int r = c.previous ? w.FindPrevious(nullptr, QString(), c.flags) : w.FindNext(nullptr, QString(), c.flags);
        EXPECT_EQ(r, c.result);
        // After a failed search the selection collapses onto the caret: 3 to 5 is expected back as
        // 5, 5.
        EXPECT_EQ(Selection(w), std::make_pair(c.selFrom, c.selTo));
        EXPECT_EQ(w.m_nCaretOffset, c.selTo) << "the next step starts at the caret";
        // Must be an ASSERT: the lines below index the first recorded box, which does not exist if
        // the count is wrong.
        ASSERT_EQ(messages.texts.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(messages.texts[0], QStringLiteral("Search string not found."));
            EXPECT_EQ(messages.captions[0], QStringLiteral("Corvantis"));
            // Masked to the icon bits, so the test does not depend on which buttons the box has.
            EXPECT_EQ(messages.types[0] & MB_ICONMASK, MB_ICONINFORMATION);
        }
    }
}

TEST_F(Search, HitsOnOtherRowsAndInTheLastRow)
{
    // Row 2 starts at offset 8. Its accented letters take two bytes each, so "two" starts at byte
    // 6 but at unit 4 of the row. The hit therefore ends at unit 7 and at file offset 8 + 9 = 17.
    Load(u"one\ntwo\n\u00E9t\u00E9 two", ENCODING_UTF8, LINE_END_UNIX);
    Prepare(u"two");
    Select(w, 0, 0);
    ASSERT_EQ(w.FindNext(nullptr, QString(), kStep), 1);
    EXPECT_EQ(w.m_nAnchorLine, 1);
    EXPECT_EQ(w.m_nCaretLine, 1);
    EXPECT_EQ(w.m_nCaretByte, 3);
    ASSERT_EQ(w.FindNext(nullptr, QString(), kStep), 1);
    EXPECT_EQ(w.m_nCaretLine, 2);
    EXPECT_EQ(w.m_nAnchorByte, 4) << "positions count UTF-16 units, not bytes";
    EXPECT_EQ(w.m_nCaretByte, 7);
    EXPECT_EQ(w.m_nCaretOffset, 8 + 9);
}

// Bytes 00 61 00 00 after the mark: U+6100 U+0000. The 8-bit byte search
// finds "a" (61 00) one byte into the text; the text window rejects it, the
// hex window (bytes given as such) takes it.
TEST_F(Search, AHitInsideAUnitIsRejectedByTheTextWindowOnly)
{
    // The length 6 is given explicitly because the data holds zero bytes. The mark fills offsets 0
    // and 1, and the two units start at 2 and 4, so a match at 3 lies across both.
    LoadBytes(std::string("\xFF\xFE\x00\x61\x00\x00", 6), ENCODING_UTF16LE, LINE_END_DOS);
    ASSERT_EQ(w.m_nBomLength, 2);
    Prepare(u"a", FR_MATCH_CASE, true);
    ASSERT_EQ(m_bytes, std::string("a\0", 2));
    ASSERT_EQ(buffer.FindNext(0), 3) << "the byte search does match there";
    MessageRecorder messages;
    Select(w, 2, 2);
    EXPECT_EQ(w.FindNext(nullptr, QString(), kStep), 0);
    EXPECT_EQ(messages.texts.size(), 1);
    // The check has to hold backwards too: from the end of the text the plain search also meets
    // the match at 3 and must report no hit instead of an offset.
    EXPECT_EQ(w.FindPreviousPlain(6), -1);

    CEditBin hex;
    hex.m_pBuffer = &buffer;
    // Sets the same two bytes again, now with the hex bit. The pattern is shared state and not a
    // property of the window, so it stays in force for the text window's last search below.
    SetBufferSearchPattern("a\0", 2, FR_HEX_MODE | FR_MATCH_CASE, w.m_nBomLength);
    // Row position and byte offset are separate fields and both are set, since the step starts
    // from the offset.
    hex.SetCaretByOffset(0, 1);
    hex.m_nCaretOffset = 0;
    ASSERT_EQ(hex.FindNext(nullptr, QString(), kStep), 1);
    EXPECT_EQ(Selection(hex), std::make_pair(int64_t(3), int64_t(5)));
    EXPECT_EQ(hex.m_nCaretOffset, 5);
    // Still the single box from the text window's failed search; the successful hex search must
    // not add one.
    EXPECT_EQ(messages.texts.size(), 1);
    // The hex bit also lifts the check in the text window.
    Select(w, 2, 2);
    EXPECT_EQ(w.FindNext(nullptr, QString(), kStep), 1);
    // Offset 5 is in the middle of the second unit (4 to 6). With the hex bit set, the text window
    // accepts a caret there.
    EXPECT_EQ(w.m_nCaretOffset, 5);
}

TEST_F(Search, HexWindowSelectsAcrossRows)
{
    // Forty bytes of filler put the only hit at 40 to 46. In rows of 16 bytes that is row 2, from
    // 40 - 32 = 8 to 46 - 32 = 14. The search starts at 45, inside the hit.
    Load(std::u16string(40, u'x') + u"needle", ENCODING_ANSI, LINE_END_DOS);
    CEditBin hex;
    hex.m_pBuffer = &buffer;
    SetBufferSearchPattern("needle", 6, FR_HEX_MODE | FR_MATCH_CASE, 0);
    hex.SetCaretByOffset(45, 1);
    hex.m_nCaretOffset = 45;
    ASSERT_EQ(hex.FindPrevious(nullptr, QString(), kStep), 1);
    EXPECT_EQ(hex.m_nAnchorLine, 2);
    EXPECT_EQ(hex.m_nAnchorByte, 8);
    EXPECT_EQ(hex.m_nCaretLine, 2);
    EXPECT_EQ(hex.m_nCaretByte, 14);
    EXPECT_EQ(hex.m_nCaretOffset, 46);
}

// ---- The preset ----

TEST_F(Search, SelectionPresetTakesUpTo9999Bytes)
{
    // 5000 two-byte characters and the z make 10001 bytes. The selection from 2 to 10001 skips the
    // first character and holds 4999 of them (9998 bytes) and one more byte, which gives 9999
    // bytes and 5000 units.
    Load(std::u16string(5000, u'\u00E9') + u"z", ENCODING_UTF8, LINE_END_DOS);
    w.m_nEditFlags |= EF_WORD_WRAP;
    const uint32_t nFlags = w.m_nEditFlags;
    // Stale counts are planted so that the results below can only come from the call itself.
    g_nFindPresetBytes = g_nFindPresetChars = 7;
    Select(w, 2, 2 + 9999);
    EXPECT_EQ(w.GetSelectionForSearch(), nFlags);
    EXPECT_EQ(g_nFindPresetBytes, 9999);
    EXPECT_EQ(g_nFindPresetChars, 4999 + 1) << "4999 characters and the lone first byte of the next";
    EXPECT_EQ(std::string(g_szRowBytes, 4), "\xC3\xA9\xC3\xA9");
    // The preset is zero-terminated in both forms: behind the 9999 bytes here and behind the units
    // below.
    EXPECT_EQ(g_szRowBytes[9999], 0);
    EXPECT_EQ(g_szRowText[0], u'\u00E9');
    EXPECT_EQ(g_szRowText[g_nFindPresetChars], 0);

    // One byte over the limit. The preset is emptied, not cut to 9999 bytes, and the return value
    // is still the window's flags.
    Select(w, 0, 10000);
    EXPECT_EQ(w.GetSelectionForSearch(), nFlags);
    EXPECT_EQ(g_nFindPresetBytes, 0);
    EXPECT_EQ(g_nFindPresetChars, 0);
    EXPECT_EQ(g_szRowText[0], 0);
    Select(w, 10, 10);
    w.GetSelectionForSearch();
    EXPECT_EQ(g_nFindPresetBytes, 0) << "no selection, no preset";
}

// ---- Every hit starts a character, in every encoding ----

// Units whose bytes pair up across characters: U+0061 is 61 00, U+6100 is 00 61.
const std::vector<std::u16string> kWide = {u"a", u"\u6100", u"b", u"\u6200", u"\u00E9", u"\U0001F600"};

struct RandomCase {
    const char* name;
    int encoding;
    // Zero leaves the code page alone and loads the text through the fixture's encoder. Any other
    // value switches the process to that page and loads bytes converted with it.
    int codePage; // of ENCODING_ANSI
    std::vector<std::u16string> alphabet; // characters
    bool eightBit; // the 8-bit byte search over UTF-16
};

// GoogleTest finds this overload by its name and prints the case's name instead of a raw byte dump
// of the struct.
void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class RandomSearch : public Search, public ::testing::WithParamInterface<RandomCase> {
protected:
    void TearDown() override
    {
        // The environment and the code page belong to the whole process, so they are put back for
        // later tests. TearDown also runs when the body was skipped.
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
    }
};

// Occurrences of the pattern in the UTF-16 text, each search starting at the
// end of the previous one; (line, column) pairs of begin and end.
std::vector<std::array<int64_t, 4>> BruteForce(const std::u16string& text, const std::u16string& pattern)
{
    // Serves as the reference for FindNext: it works on the UTF-16 text alone and never sees the
    // encoded bytes. The pattern must not be empty, because the search would then find the same
    // index again without end.
    std::vector<std::array<int64_t, 4>> hits;
    auto where = [&](size_t i) {
        int64_t line = 0, col = 0;
        for (size_t k = 0; k < i; ++k) {
            if (text[k] == u'\n') {
                ++line;
                col = 0;
            } else {
                ++col;
            }
        }
        return std::make_pair(line, col);
    };
    // Continuing behind the hit keeps hits from overlapping: "aa" in "aaa" counts once, as it does
    // for a search that starts at the previous hit's end.
    for (size_t i = text.find(pattern); i != std::u16string::npos; i = text.find(pattern, i + pattern.size())) {
        const auto b = where(i), e = where(i + pattern.size());
        hits.push_back({b.first, b.second, e.first, e.second});
    }
    return hits;
}

TEST_P(RandomSearch, FindNextStepsThroughTheHitsOfTheText)
{
    const RandomCase& c = GetParam();
    if (c.codePage) {
        setenv("CORVANTIS_ANSI_CODEPAGE", std::to_string(c.codePage).c_str(), 1);
        ResetAnsiCodePageForTests();
        if (GetAnsiCodePage() != c.codePage)
            GTEST_SKIP() << "code page " << c.codePage << " is not available";
    }
    // A fixed seed gives the same texts on every run, so a reported round number can be
    // reproduced.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 60; ++round) {
        std::u16string text;
        const int n = 1 + int(rng() % 60);
        for (int i = 0; i < n; ++i)
            text += rng() % 8 == 0 ? u"\n" : c.alphabet[rng() % c.alphabet.size()];
        std::u16string pattern;
        for (int i = 1 + int(rng() % 2); i > 0; --i)
            pattern += c.alphabet[rng() % c.alphabet.size()];
        if (c.codePage) {
            const QByteArray bytes = WideToAnsi(QStringView(text.data(), qsizetype(text.size())), c.codePage);
            LoadBytes(std::string(bytes.constData(), size_t(bytes.size())), ENCODING_ANSI, LINE_END_UNIX);
        } else {
            // Whatever the random last argument is, the expected hits stay the same, since they
            // are lines and columns and not byte offsets.
            Load(text, c.encoding, LINE_END_UNIX, rng() % 2 == 0);
        }
        Prepare(pattern, FR_MATCH_CASE, c.eightBit);
        const auto expected = BruteForce(text, pattern);
        std::vector<std::array<int64_t, 4>> found;
        Select(w, 0, 0);
        // Without the step flag the search does not wrap, so it ends after the last hit. The size
        // limit lets at most one surplus hit in: enough to fail the comparison, while a search
        // that never ends cannot hang the test.
        while (found.size() <= expected.size() && w.FindNext(nullptr, QString(), FR_FROM_CARET) == 1)
            found.push_back({w.m_nAnchorLine, w.m_nAnchorByte, w.m_nCaretLine, w.m_nCaretByte});
        ASSERT_EQ(found, expected) << "round " << round;
    }
}

// The lambda names each instance after its case. GoogleTest requires these names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Encodings, RandomSearch,
    ::testing::Values(RandomCase{"ansi1252", ENCODING_ANSI, 0, {u"a", u"b", u"\u00E9", u"\u20AC"}, false},
                      // 0x4E04 and 0x4E05 are 81 41 and 81 42: "A" and "B" as second bytes.
                      RandomCase{"ansi936", ENCODING_ANSI, 936, {u"A", u"B", u"\u4E04", u"\u4E05", u"\u4E2D"}, false},
                      RandomCase{"utf8", ENCODING_UTF8, 0, {u"a", u"\u00E9", u"\u4E2D", u"\U0001F600"}, false},
                      RandomCase{"utf16le", ENCODING_UTF16LE, 0, kWide, false},
                      RandomCase{"utf16le8bit", ENCODING_UTF16LE, 0, kWide, true},
                      RandomCase{"utf16be8bit", ENCODING_UTF16BE, 0, kWide, true}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.name); });

} // namespace
