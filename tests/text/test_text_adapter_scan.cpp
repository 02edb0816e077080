// The plain-text line scan: rows, breaks, widths, UTF-8 detection, the
// rebuild rule, progress and the gutter, and a randomised comparison of
// piecewise re-indexing with a full index.

#include "test_text_adapter_window.h"

#include "core/wait_progress.h"
#include "platform/code_page.h"
#include "text/scan_observer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <set>
#include <typeinfo>

using namespace adaptertest;

namespace {

// One index entry reduced to what the row tests compare: its length in bytes, line end included,
// and whether it starts a document line or continues one after a wrap or a forced cut.
struct Row {
    int nLength;
    bool bDocLine;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << "{" << r.nLength << (r.bDocLine ? ",doc}" : "}");
}

// Drops the remaining bits of each entry, scan state among them. Tests that care about those bits
// compare the raw entries instead.
std::vector<Row> Rows(CDynamicTree& tree)
{
    std::vector<Row> rows;
    for (uint32_t e : Entries(tree))
        rows.push_back({int(e & nLINE_LENGTH_MASK), (e & nIS_DOC_LINE_BEG) != 0});
    return rows;
}

// Runs a test body with the ANSI code page set through the environment.
class CodePageScope {
public:
    explicit CodePageScope(int nCodePage)
    {
        // The pointer from getenv may become invalid once setenv changes the variable, so the old
        // value is copied into m_strOld before that happens.
        const char* p = std::getenv("CORVANTIS_ANSI_CODEPAGE");
        m_bHad = p != nullptr;
        if (p)
            m_strOld = p;
        setenv("CORVANTIS_ANSI_CODEPAGE", std::to_string(nCodePage).c_str(), 1);
        // Must come after the variable has changed, here and in the destructor, so that the next
        // use of the code page reads the new value.
        ResetAnsiCodePageForTests();
    }
    // Also runs when a test leaves early through a skip or a failed ASSERT, so the setting does
    // not leak into later tests.
    ~CodePageScope()
    {
        if (m_bHad)
            setenv("CORVANTIS_ANSI_CODEPAGE", m_strOld.c_str(), 1);
        else
            unsetenv("CORVANTIS_ANSI_CODEPAGE");
        ResetAnsiCodePageForTests();
    }

private:
    // Tells a variable that was unset from one that was set to an empty string; only the first is
    // removed again at the end.
    bool m_bHad = false;
    std::string m_strOld;
};

// Splits each unit by shifting, so the result does not depend on the byte order of the machine:
// U+4E2D gives the bytes 2D 4E here and 4E 2D in Utf16Be.
std::string Utf16Le(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

std::string Utf16Be(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        out.push_back(char(c >> 8));
        out.push_back(char(c & 0xFF));
    }
    return out;
}

// ---------------------------------------------------------------------------

struct ScanCase {
    const char* pszName;
    std::string text;
    // The values used in these tests are 0 for ANSI, 1 for UTF-8, 2 for UTF-16 with the low byte
    // first and 3 with the high byte first.
    int nEncoding;
    int nLineEnd;          // 0 DOS, 1 UNIX, 2 MAC
    int nWrapWidth;        // 0: no wrap
    // Lengths are in bytes, so a UTF-16 row of three characters counts 6. A text that ends with a
    // line end has one more, empty row.
    std::vector<Row> rows;
};

class PlainScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(PlainScan, GivesTheRows)
{
    const ScanCase& c = GetParam();
    TestWindow w;
    // Every unit 1 pixel wide, so wrap widths count characters.
    std::fill(w.m_widths.begin(), w.m_widths.end(), 1);
    // Marks the encoding as chosen, which keeps UTF-8 detection from changing the one set on the
    // next line.
    w.m_bChosen = 1;
    w.SetFormat(c.nEncoding, c.nLineEnd);
    w.SetText(c.text);
    CTextAdapter adapter;
    w.m_pTree->Reset();
    // Calls the scan directly because the wrap width has to be passed as the last argument. The
    // range end may lie far past the text; INT64_MAX stands for a full index. The six zeros after
    // the wrap flag are the states the scan starts in.
    adapter.ScanLines(&w, 0, INT64_MAX, c.nWrapWidth > 0, 0, 0, 0, 0, 0, 0, 1, 0, c.nWrapWidth);
    EXPECT_EQ(Rows(*w.m_pTree), c.rows);
    // The rows must cover the text without gaps or overlaps, so their total equals its size.
    EXPECT_EQ(w.m_pTree->GetTotalBytes(), int64_t(c.text.size()));
    for (uint32_t e : Entries(*w.m_pTree))
        EXPECT_EQ(e & nLINE_SCAN_STATE_MASK, 0u) << "the plain scan writes no scan state";
}

const std::string k25000(25000, 'a');

// A row breaks when the next character arrives and the width already passes the limit, so it can
// be one character wider than the wrap width: twelve letters at width 4 give 5, 5 and 2. In "hello
// world foo" at width 8 the overflow comes inside "world"; the row goes back to the break after
// the blank, 6 bytes, and the other 9 move down. At width 1 "abcd\r\n" gives "ab" and then
// "cd\r\n", since the line end never starts a row of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainScan,
    ::testing::Values(
        ScanCase{"Empty", "", 0, 0, 0, {{0, true}}},
        ScanCase{"DosCrLf", "a\r\nb", 0, 0, 0, {{3, true}, {1, true}}},
        ScanCase{"UnixCrLf", "a\r\nb", 0, 1, 0, {{3, true}, {1, true}}},
        ScanCase{"MacCrLf", "a\r\nb", 0, 2, 0, {{2, true}, {2, true}}},
        ScanCase{"DosLoneLf", "a\nb", 0, 0, 0, {{2, true}, {1, true}}},
        ScanCase{"MacLoneLfIsText", "a\nb", 0, 2, 0, {{3, true}}},
        ScanCase{"EndsWithLineEnd", "ab\n", 0, 1, 0, {{3, true}, {0, true}}},
        ScanCase{"ForcedBreaks", k25000, 0, 1, 0, {{10000, true}, {10000, false}, {5000, false}}},
        ScanCase{"Utf16LeCrLf", Utf16Le(u"a\r\nb"), 2, 0, 0, {{6, true}, {2, true}}},
        ScanCase{"Utf16BeMac", Utf16Be(u"a\r\nb"), 3, 2, 0, {{4, true}, {4, true}}},
        // U+0A00 then U+0100: the bytes 0A 00 across the two units are no
        // line end.
        ScanCase{"Utf16LeLineEndOnUnitsOnly", Utf16Le(u"\u0A41\u0100x"), 2, 1, 0, {{6, true}}},
        // Wrap: the blank stays on the upper row; a long word breaks where it
        // overflows; no break before CR or LF.
        ScanCase{"WrapAfterBlank", "hello world foo", 0, 1, 8, {{6, true}, {9, false}}},
        ScanCase{"WrapLongWord", "abcdefghijkl", 0, 1, 4, {{5, true}, {5, false}, {2, false}}},
        ScanCase{"WrapNotBeforeLineEnd", "abcd\r\n", 0, 0, 1, {{2, true}, {4, false}, {0, true}}},
        ScanCase{"WrapUtf16OnUnits", Utf16Le(u"abcdefg"), 2, 1, 2, {{6, true}, {6, false}, {2, false}}},
        ScanCase{"WrapNotInsideUtf8", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 1, 1, 1,
                 {{4, true}, {4, false}, {2, false}}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.pszName); });

// Without a width argument the window's geometry gives the wrap width:
// client width less the gutter and two of the widest character. A window
// too narrow for that (a width below 0) never wraps.
TEST(PlainScanWrap, WidthFromTheWindowUnlessGiven)
{
    struct Case {
        int nClient, nWrapArgument;
        std::vector<Row> rows;
    };
    const std::string text(20, 'a');
    // With a client width of 30 the wrap width is 30 - 8 - 2 * 5 = 12, so the first row takes 13
    // letters and the second the other 7. With 10 it comes to -8 and the text stays in one row. An
    // argument of 4 overrides the geometry and gives four rows of 5.
    for (const Case& c : {Case{30, 0, {{13, true}, {7, false}}}, Case{10, 0, {{20, true}}},
                          Case{10, 4, {{5, true}, {5, false}, {5, false}, {5, false}}}}) {
        TestWindow w;
        std::fill(w.m_widths.begin(), w.m_widths.end(), 1);
        w.m_nClientWidth = c.nClient;
        w.m_nGutterWidth = 8;
        w.m_nMaxCharWidth = 5;
        w.SetFormat(0, 1);
        w.SetText(text);
        CTextAdapter adapter;
        w.m_pTree->Reset();
        adapter.ScanLines(&w, 0, INT64_MAX, 1, 0, 0, 0, 0, 0, 0, 1, 0, c.nWrapArgument);
        EXPECT_EQ(Rows(*w.m_pTree), c.rows) << c.nClient << " " << c.nWrapArgument;
    }
}

// Runs of CR or LF that are not the line end are cut so that no row
// outgrows the 16-bit length of its entry.
TEST(PlainScanLimits, RowsNeverExceedTheEntryLength)
{
    struct Case {
        std::string text;
        int nEncoding, nLineEnd;
    };
    // 40,000 units are 80,000 bytes, more than a 16-bit length can hold, so this run has to be cut
    // as well.
    std::u16string units(40000, u'\r');
    const Case cases[] = {
        {std::string(70000, '\r'), 0, 1},
        {std::string(70000, '\n'), 0, 2},
        {"x" + std::string(70000, '\r') + "y", 1, 1},
        {Utf16Le(units), 2, 1},
    };
    for (const Case& c : cases) {
        TestWindow w;
        w.m_bChosen = 1;
        w.SetFormat(c.nEncoding, c.nLineEnd);
        w.SetText(c.text);
        CTextAdapter adapter;
        w.Load(adapter);
        int64_t nSum = 0;
        for (const Row& r : Rows(*w.m_pTree)) {
            EXPECT_LE(r.nLength, nROW_LENGTH_LIMIT);
            // A cut at an odd byte would split a unit and shift the reading of the text after it,
            // so UTF-16 rows must keep an even length.
            if (c.nEncoding == 2) {
                EXPECT_EQ(r.nLength % 2, 0);
            }
            nSum += r.nLength;
        }
        EXPECT_EQ(nSum, int64_t(c.text.size()));
        // Guards the loop above: with a single row the text could not have been cut at all.
        EXPECT_GT(Rows(*w.m_pTree).size(), 1u);
    }
}

TEST(PlainScanWidths, TabCountsAsTabWidthBlanksAndTheScanSetsTheTabWidth)
{
    for (const char* text : {"\tx", "x\t", "xyz\tx"}) {
        TestWindow w;
        std::fill(w.m_widths.begin(), w.m_widths.end(), 1);
        // A blank of 3 pixels with a tab width of 4 makes a tab 12. Had the blank been 1 like the
        // others, a tab measured in characters would look the same as one measured in blanks.
        w.m_widths[' '] = 3;
        w.m_nTabWidth = 4;
        w.SetFormat(0, 1);
        w.SetText(text);
        CTextAdapter adapter;
        w.Load(adapter);
        EXPECT_EQ(w.m_nTabPixelWidth, 12);
        // The tab's width is also written into the width table, so that a scan looking up
        // character 9 finds the same value as m_nTabPixelWidth.
        EXPECT_EQ(w.m_widths[9], 12);
        // Each text has exactly one tab, and its other characters are 1 pixel wide: "xyz\tx" gives
        // 12 + 4 = 16. The tab counts the same at any column; it does not jump to a tab stop.
        EXPECT_EQ(w.m_nMaxRowWidth, 12 + int(std::string(text).size()) - 1) << text;
    }
}

// ANSI pairs are measured as the code page reads them.
TEST(PlainScanWidths, AnsiPairsUnderTheCodePage)
{
    CodePageScope cp(1252);
    TestWindow w;
    std::fill(w.m_widths.begin(), w.m_widths.end(), 1);
    w.m_widths[0x00E9] = 5;     // é
    w.m_widths[0x20AC] = 7;     // € (0x80 in CP1252)
    w.m_bChosen = 1;
    w.SetFormat(0, 1);
    w.SetText("\xE9\x80");
    CTextAdapter adapter;
    w.Load(adapter);
    // The width table is indexed by Unicode character, so the bytes must go through the code page
    // first: E9 gives 5 and 80 gives 7. Taking byte 80 as character 0x80 would give 5 + 1 instead.
    EXPECT_EQ(w.m_nMaxRowWidth, 12);
}

// Under a double-byte code page a lead and a trail byte are one character.
TEST(PlainScanWidths, DoubleBytePairsAreOneCharacter)
{
    CodePageScope cp(936);
    if (!IsCodePageSupported(936))
        GTEST_SKIP() << "code page 936 not available";
    TestWindow w;
    std::fill(w.m_widths.begin(), w.m_widths.end(), 1);
    w.m_widths[0x4F60] = 9;     // the pair C4 E3
    w.m_widths[0x00C4] = 100;   // what the bytes would give read one by one
    w.m_widths[0x00E3] = 100;
    w.m_bChosen = 1;
    w.SetFormat(0, 1);
    // The literal is split before b because b is a hex digit and would otherwise be read as part
    // of the escape \xE3.
    w.SetText("a\xC4\xE3\xC4\xE3" "b");
    CTextAdapter adapter;
    w.Load(adapter);
    // Two letters of 1 and two pairs of 9 give 20. Read byte by byte, each pair would add 200.
    EXPECT_EQ(w.m_nMaxRowWidth, 20);
}

// ---------------------------------------------------------------------------
// UTF-8 detection

struct DetectCase {
    const char* pszName;
    int nCodePage;
    std::string text;
    bool bChosen;
    // The document starts as ANSI, 0; detection either raises this to 1 for UTF-8 or leaves it.
    int nExpected;
};

class Utf8Detection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Utf8Detection, DecidesTheEncoding)
{
    const DetectCase& c = GetParam();
    CodePageScope cp(c.nCodePage);
    if (!IsCodePageSupported(c.nCodePage))
        GTEST_SKIP() << "code page " << c.nCodePage << " not available";
    TestWindow w;
    w.m_bChosen = c.bChosen;
    w.SetFormat(0, 0);
    w.SetText(c.text);
    CTextAdapter adapter;
    w.Load(adapter);
    EXPECT_EQ(w.m_nEncoding, c.nExpected);
}

// Detection needs at least one complete multi-byte sequence and no malformed one. Plain ASCII
// proves nothing, a lone E9 spoils a text that also has valid sequences, and so does a sequence
// cut by a line end or by the end of the text. It also stays off when the encoding was chosen and
// under the double-byte code page.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Detection,
    ::testing::Values(DetectCase{"LatinInUtf8", 1252, "caf\xC3\xA9\r\nna\xC3\xAFve", false, 1},
                      DetectCase{"AlsoMalformed", 1252, "caf\xC3\xA9 \xE9t\xE9", false, 0},
                      DetectCase{"Chosen", 1252, "caf\xC3\xA9", true, 0},
                      DetectCase{"DoubleByteCodePage", 936, "caf\xC3\xA9", false, 0},
                      DetectCase{"PlainAscii", 1252, "plain", false, 0},
                      DetectCase{"CutByLineEnd", 1252, "caf\xC3\n\xA9", false, 0},
                      DetectCase{"UnfinishedAtEnd", 1252, "caf\xC3\xA9 \xE2\x82", false, 0}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.pszName); });

// The text is 30 lines of 5 bytes, so the third line covers bytes 10 to 15. Putting a two-byte
// character in place of the byte at 11 makes the text 151 bytes long, and only that line is
// scanned again.
TEST(Utf8DetectionRange, AReindexOfASmallRegionDetectsToo)
{
    CodePageScope cp(1252);
    TestWindow w;
    w.SetFormat(0, 1);
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "line\n";
    w.SetText(text);
    CTextAdapter adapter;
    w.Load(adapter);
    ASSERT_EQ(w.m_nEncoding, 0);
    // Line 3 becomes "l\xC3\xA9ne".
    w.Replace(11, 12, "\xC3\xA9");
    int64_t nFrom = 10, nTo = 12;
    // Takes the text length from before the edit and widens nFrom and nTo to the whole lines they
    // touch, still in old offsets.
    w.m_pTree->DeleteRange(150, nFrom, nTo);
    // The edit made the text one byte longer, so the end of the deleted range moves by one in the
    // new text.
    adapter.ScanLines(&w, nFrom, nTo + 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(w.m_nEncoding, 1);
    EXPECT_EQ(w.m_pTree->GetTotalBytes(), 151);
}

// ---------------------------------------------------------------------------
// Rebuild rule, progress, gutter

class CountingTree : public CDynamicTree {
public:
    int m_nAppends = 0;
    int m_nInserts = 0;
    // The overrides count and then pass on to the real tree, so the index is built as usual and
    // its rows can be compared too. Appends show a full rebuild, inserts a repair in place.
    int AppendEntries(int nLength, int nFlags) override
    {
        ++m_nAppends;
        return CDynamicTree::AppendEntries(nLength, nFlags);
    }
    int InsertEntries(int64_t nOffset, int nLength, int nFlags) override
    {
        ++m_nInserts;
        return CDynamicTree::InsertEntries(nOffset, nLength, nFlags);
    }
};

// 29 / 3 is 9 in whole numbers, so a first line of 8 bytes is inserted and one of 9 triggers the
// rebuild, unless bNeverRebuild is set. The rows must be the same by either route.
TEST(PlainScanRebuild, ARangeOfAThirdOrMoreRebuildsUnlessForbidden)
{
    // The first line (of nFirst bytes) is re-indexed; the rest holds 29
    // bytes, so a third of what the index holds is 9.
    struct Case {
        int nFirst;
        int bNeverRebuild;
        bool bRebuild;
    };
    for (const Case& c : {Case{8, 0, false}, Case{9, 0, true}, Case{9, 1, false}, Case{20, 0, true}}) {
        // Declared before the window that keeps a pointer to it, so it outlives the window.
        CountingTree tree;
        TestWindow w(&tree);
        w.SetFormat(0, 1);
        const std::string text = std::string(size_t(c.nFirst - 1), 'a') + "\nbbbb\ncccc\ndddd\neeee\nffff\ngggg";
        w.SetText(text);
        CTextAdapter adapter;
        w.Load(adapter);
        const auto full = Rows(tree);
        // An empty range at 0 is enough: DeleteRange widens it to the whole first line, which the
        // asserts below confirm.
        int64_t nFrom = 0, nTo = 0;
        tree.DeleteRange(int64_t(text.size()), nFrom, nTo);
        ASSERT_EQ(nFrom, 0);
        ASSERT_EQ(nTo, c.nFirst);
        ASSERT_EQ(tree.GetTotalBytes(), 29);
        // The first load has already appended entries, so the counters start again from zero for
        // the scan under test.
        tree.m_nAppends = tree.m_nInserts = 0;
        adapter.ScanLines(&w, 0, nTo, 0, 0, 0, 0, 0, 0, 0, 1, c.bNeverRebuild, 0);
        EXPECT_EQ(tree.m_nAppends > 0, c.bRebuild) << c.nFirst;
        EXPECT_EQ(tree.m_nInserts > 0, !c.bRebuild) << c.nFirst;
        EXPECT_EQ(Rows(tree), full) << c.nFirst;
    }
}

// Keeps the total and the reported positions and ignores the other calls, so a test can compare
// the exact list of reports.
class RecordingProgress : public CWaitingProgress {
public:
    void SetUnitBytes(int) override {}
    void SetTotal(int64_t n) override { m_nTotal = n; }
    int64_t GetTotal() const override { return m_nTotal; }
    void SetPhaseCount(int) override {}
    void SetCurrentPhase(int) override {}
    void SetTaskText(const QString&) override {}
    void SetProgress(int64_t nDone) override { m_reports.push_back(nDone); }

    int64_t m_nTotal = 0;
    std::vector<int64_t> m_reports;
};

TEST(PlainScanProgress, ReportsEveryMillionBytesWhileTheDialogIsUp)
{
    std::string text;
    while (text.size() < 2500000)
        text += "0123456789012345678901234567890123456789\n";
    // Goes through the four combinations of the two flags. Reports are expected in just one of
    // them, with the dialog ready and the tree not being filled in a block.
    for (int bReady : {1, 0}) {
        for (int bFilling : {0, 1}) {
            RecordingProgress progress;
            g_pWaitingProgress = &progress;
            g_bWaitingProgressReady = bReady;
            TestWindow w;
            w.SetFormat(0, 1);
            w.SetText(text);
            w.m_pTree->SetFillingInBlock(bFilling);
            CTextAdapter adapter;
            w.Load(adapter);
            // The global points at a local object, so it must be cleared before that object goes
            // out of scope at the end of this round.
            g_pWaitingProgress = nullptr;
            g_bWaitingProgressReady = 0;
            // The text is just over 2,500,000 bytes, which passes the million mark twice. The
            // reported values are the marks themselves, not the row ends near them.
            const std::vector<int64_t> expected =
                bReady && !bFilling ? std::vector<int64_t>{1000000, 2000000} : std::vector<int64_t>{};
            EXPECT_EQ(progress.m_reports, expected) << bReady << bFilling;
        }
    }
}

TEST(PlainScanGutter, DigitsOfTheDocumentLineCountPlusTen)
{
    struct Case {
        int nLines;
        int nGutter;
    };
    // The digits are 7 pixels wide and 10 pixels are added: 9 lines need one digit, 17, while 10
    // lines need two, 24, and 120 need three, 31. An empty text still gets one digit.
    for (const Case& c : {Case{0, 17}, Case{9, 17}, Case{10, 24}, Case{120, 31}}) {
        TestWindow w;
        w.m_nDigitWidth = 7;
        w.SetFormat(0, 1);
        std::string text;
        // Starts at 1 because the last line has no line end: n lines are n - 1 times "x\n" and a
        // final "x".
        for (int i = 1; i < c.nLines; ++i)
            text += "x\n";
        if (c.nLines > 0)
            text += "x";
        w.SetText(text);
        CTextAdapter adapter;
        w.Load(adapter);
        EXPECT_EQ(w.m_nGutterWidth, c.nGutter) << c.nLines;
    }
}

// ---------------------------------------------------------------------------
// Randomised: re-indexing the touched lines after each edit gives the rows
// of a full index of the same text.

struct RandomCase {
    int nEncoding;
    int nLineEnd;
    int nWrapWidth;
    uint32_t nSeed;
};

class PlainScanRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(PlainScanRandom, RangeReindexMatchesFullReindex)
{
    const RandomCase p = GetParam();
    // A fixed seed makes a failing step repeatable. The engine's sequence is fixed by the standard
    // but the distribution's is not, so another standard library may produce other edits.
    std::mt19937 rng(p.nSeed);
    auto uni = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(rng); };
    // UTF-16 documents are edited in whole units.
    const bool bUnits = p.nEncoding == 2;
    const int nUnit = bUnits ? 2 : 1;
    // CR, LF and CR LF are separate entries, so edits can join two of them into a line end or
    // split one. In the byte encodings an edit may also fall inside a multi-byte character and
    // leave malformed text behind.
    std::vector<std::string> alphabet;
    if (bUnits) {
        for (const char16_t* t : {u"a", u"b", u" ", u"\t", u"\r", u"\n", u"\r\n", u"\u4E2D", u"\u0A41\u0100", u"word "})
            alphabet.push_back(Utf16Le(t));
    } else {
        alphabet = {"a", "b", " ", "\t", "\r", "\n", "\r\n", "\xC3\xA9", "\xE4\xB8\xAD", ",", "word "};
    }
    // Returns at least n units and may overshoot, since it adds whole pieces; n = 0 gives an empty
    // string, which makes the edit a pure deletion. About one piece in 200 is a run close to
    // 10,000 bytes, so that the forced row cut falls just before, on or after its end.
    auto randomText = [&](int64_t n) {
        std::string s;
        while (int64_t(s.size()) < n * nUnit) {
            if (uni(0, 200) == 0)
                s += bUnits ? Utf16Le(std::u16string(size_t(uni(4990, 5010)), u'z'))
                            : std::string(size_t(uni(9990, 10010)), 'z');   // forced breaks
            else
                s += alphabet[size_t(uni(0, int64_t(alphabet.size()) - 1))];
        }
        return s;
    };

    TestWindow w;
    w.m_bChosen = 1;
    // Widths of 1 to 3 that depend on the character, so that an error in what is measured moves a
    // wrap point and shows in the rows.
    for (int c = 0; c < 65536; ++c)
        w.m_widths[size_t(c)] = 1 + c % 3;
    w.SetFormat(p.nEncoding, p.nLineEnd);
    std::string text = randomText(3000);
    w.SetText(text);
    CTextAdapter adapter;
    const int bWrap = p.nWrapWidth > 0;
    w.m_pTree->Reset();
    adapter.ScanLines(&w, 0, INT64_MAX, bWrap, 0, 0, 0, 0, 0, 0, 1, 0, p.nWrapWidth);

    for (int step = 0; step < 150; ++step) {
        const int64_t nOld = int64_t(text.size());
        const int64_t a = uni(0, nOld / nUnit) * nUnit;
        // Half of the edits remove at most 3 units and the others up to 200, cut off at the end of
        // the text. Both ends stay on unit boundaries.
        const int64_t b = std::min<int64_t>(nOld, a + nUnit * uni(0, uni(0, 1) ? 3 : 200));
        const std::string ins = randomText(uni(0, 1) ? uni(0, 3) : uni(0, 300));
        // The plain string follows the window's buffer through the same edit, so it can feed the
        // full index further down.
        text.replace(size_t(a), size_t(b - a), ins);
        w.Replace(a, b, ins);
        const int64_t nNew = int64_t(text.size());

        int64_t nFrom = a, nTo = b;
        // DeleteRange works in offsets before the edit and the scan in offsets after it. If 2
        // bytes become 5, a widened end of 20 has to be scanned as 23, hence the length difference
        // added to nTo in the next call.
        w.m_pTree->DeleteRange(nOld, nFrom, nTo);
        adapter.ScanLines(&w, nFrom, nTo + (nNew - nOld), bWrap, 0, 0, 0, 0, 0, 0, 1, 0, p.nWrapWidth);

        CDynamicTree fresh;
        TestWindow full(&fresh);
        full.m_widths = w.m_widths;
        full.m_bChosen = 1;
        full.SetFormat(p.nEncoding, p.nLineEnd);
        full.SetText(text);
        fresh.Reset();
        adapter.ScanLines(&full, 0, INT64_MAX, bWrap, 0, 0, 0, 0, 0, 0, 1, 0, p.nWrapWidth);
        // Stops at the first difference: each step builds on the index the last one left, so later
        // failures would only repeat the first.
        ASSERT_EQ(Rows(*w.m_pTree), Rows(fresh)) << "step " << step;
        ASSERT_EQ(w.m_pTree->GetTotalBytes(), nNew);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlainScanRandom,
                         ::testing::Values(RandomCase{0, 0, 0, 1}, RandomCase{0, 1, 40, 2}, RandomCase{1, 2, 0, 3},
                                           RandomCase{1, 0, 25, 4}, RandomCase{2, 0, 0, 5}, RandomCase{2, 2, 30, 6}),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                             const RandomCase& c = info.param;
                             // Builds names such as Utf16_LineEnd2_Wrap30 from the settings,
                             // without the seed; two cases that differ only in the seed would get
                             // the same name, which the test library rejects.
                             return std::string(c.nEncoding == 2 ? "Utf16" : c.nEncoding ? "Utf8" : "Ansi") + "_LineEnd" +
                                    std::to_string(c.nLineEnd) + "_Wrap" + std::to_string(c.nWrapWidth);
                         });

// ASCII text measured in bulk (one width for every printable character),
// with and without wrap, against a byte-by-byte model of the rows and the
// widest row.
TEST(PlainScanRandomAscii, BulkMeasureMatchesByteModel)
{
    std::mt19937 rng(7);
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    for (int round = 0; round < 20; ++round) {
        std::string text;
        const int nSize = uni(0, 60000);
        while (int(text.size()) < nSize) {
            // Mostly printable characters, with a few line ends, CRs, tabs and control bytes to
            // interrupt the bulk measuring. Now and then a long run of one character passes the
            // 10,000-byte cut.
            const int k = uni(0, 99);
            if (k < 2)
                text += '\n';
            else if (k < 3)
                text += '\r';
            else if (k < 4)
                text += '\t';
            else if (k < 5)
                text += char(uni(1, 31));
            else if (k == 5 && uni(0, 20) == 0)
                text += std::string(size_t(uni(10000, 25000)), char(uni(32, 126)));
            else
                text += char(uni(32, 126));
        }
        for (int nWrap : {0, 300}) {
            TestWindow w;
            std::fill(w.m_widths.begin(), w.m_widths.end(), 7);
            // CR and the byte 1 get widths of their own, so a scan that took them along in bulk at
            // 7 pixels each would get the row width wrong.
            w.m_widths['\r'] = 0;
            w.m_widths[0x01] = 3;
            w.m_bChosen = 1;
            w.SetFormat(0, 1);
            w.SetText(text);
            CTextAdapter adapter;
            w.m_pTree->Reset();
            adapter.ScanLines(&w, 0, INT64_MAX, nWrap > 0, 0, 0, 0, 0, 0, 0, 1, 0, nWrap);

            // The rules, one byte at a time.
            std::vector<Row> rows;
            // nLength and nWidth describe the row so far. nBreakLength and nBreakWidth are the
            // same measures at its last possible wrap point, and a length of 0 means there is none
            // yet.
            int nLength = 0, nWidth = 0, nMaxWidth = 0, nBreakLength = 0, nBreakWidth = 0;
            // bPending is set after a character that is no word character. The wrap point is
            // placed only when the next word starts, so blanks and punctuation stay on the upper
            // row.
            bool bPending = false, bDoc = true;
            // Only rows ended by a line end, a forced cut or the end of the text raise the widest
            // row; a row ended by a wrap passes bRaise as false.
            auto endRow = [&](int nLen, bool bNextDoc, bool bRaise) {
                rows.push_back({nLen, bDoc});
                if (bRaise)
                    nMaxWidth = std::max(nMaxWidth, nWidth);
                bDoc = bNextDoc;
            };
            for (unsigned char b : text) {
                // The line end counts in the row's length but not in its width, and the row after
                // it starts a document line.
                if (b == '\n') {
                    endRow(nLength + 1, true, true);
                    nLength = nWidth = nBreakLength = nBreakWidth = 0;
                    bPending = false;
                    continue;
                }
                // Tested before b is added, so the row already holds the character that passed the
                // limit: at 7 pixels and a wrap width of 300, 43 characters make 301 and the next
                // one breaks the row. CR does not trigger a wrap.
                if (nWrap > 0 && b != '\r' && nWidth > nWrap) {
                    if (bPending) {
                        nBreakLength = nLength;
                        nBreakWidth = nWidth;
                    }
                    if (nBreakLength > 0) {
                        // What lies behind the wrap point moves to the next row with its width. A
                        // row of 43 characters with its wrap point at 40 ends at 40 and hands over
                        // 3 bytes and 21 pixels.
                        endRow(nBreakLength, false, false);
                        nLength -= nBreakLength;
                        nWidth -= nBreakWidth;
                    } else {
                        endRow(nLength, false, false);
                        nLength = nWidth = 0;
                    }
                    nBreakLength = nBreakWidth = 0;
                    bPending = false;
                }
                // Ordinary bytes are cut at 10,000. A run of CRs may go on past that, but it has
                // to stop before the length outgrows its 16 bits.
                if ((b != '\r' && nLength >= 10000) || nLength >= 65534) {
                    endRow(nLength, false, true);
                    nLength = nWidth = nBreakLength = nBreakWidth = 0;
                    bPending = false;
                }
                // b is unsigned, as isalnum requires: a negative char value would be undefined
                // there.
                if (std::isalnum(b) || b == '_') {
                    if (bPending) {
                        nBreakLength = nLength;
                        nBreakWidth = nWidth;
                        bPending = false;
                    }
                } else {
                    bPending = true;
                }
                // A tab is four blanks of 7 pixels. Other bytes use the width table.
                nWidth += b == '\t' ? 28 : w.m_widths[b];
                ++nLength;
            }
            // The last row is written even when it is empty, as after a final line end or for an
            // empty text.
            endRow(nLength, false, true);
            EXPECT_EQ(Rows(*w.m_pTree), rows) << round << " wrap " << nWrap;
            EXPECT_EQ(w.m_nMaxRowWidth, nMaxWidth) << round << " wrap " << nWrap;
        }
    }
}

// Every way of taking printable ASCII in bulk (a word at a time, SSE2, AVX2)
// gives the rows, state bits and widest row of the byte-by-byte scan: line
// ends on both sides of the 16- and 32-byte vector widths, the 10,000- and
// 65,535-byte row cuts, a CR LF or a UTF-16 unit split between two pieces of
// the buffer, lone CRs, in every encoding, wrap off and on.
TEST(PlainScanVector, EveryLevelGivesTheRowsOfTheByteScan)
{
    // ANSI keeps just the low byte of a unit. The UTF-8 branch covers one to three bytes and no
    // surrogate pairs, which is enough for these texts: U+4E2D becomes E4 B8 AD. The last encoding
    // writes each unit as four bytes, low byte first.
    auto encode = [](const std::u16string& t, int nEncoding) {
        std::string out;
        for (char16_t c : t) {
            switch (nEncoding) {
            case 0: out.push_back(char(c)); break;
            case 1:
                if (c < 0x80) {
                    out.push_back(char(c));
                } else if (c < 0x800) {
                    out.push_back(char(0xC0 | (c >> 6)));
                    out.push_back(char(0x80 | (c & 0x3F)));
                } else {
                    out.push_back(char(0xE0 | (c >> 12)));
                    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                    out.push_back(char(0x80 | (c & 0x3F)));
                }
                break;
            case 2: out += Utf16Le(std::u16string(1, c)); break;
            case 3: out += Utf16Be(std::u16string(1, c)); break;
            default: out += Utf16Le(std::u16string(1, c)) + std::string(2, '\0'); break;
            }
        }
        return out;
    };
    auto repeat = [](const std::u16string& t, int n) {
        std::u16string out;
        for (int i = 0; i < n; ++i)
            out += t;
        return out;
    };
    std::u16string straddle;
    // Lengths just below, on and above multiples of 16, so the line end falls last in one vector
    // or first in the next. Odd lengths get LF and even ones CR LF.
    for (int n : {14, 15, 16, 17, 30, 31, 32, 33, 47, 48, 63, 64, 65})
        straddle += std::u16string(size_t(n), u'x') + (n % 2 ? u"\n" : u"\r\n");
    // Each inner list is one document, and its strings become separate pieces of the buffer. The
    // fourth and fifth put CR at the end of one piece and LF at the start of the next, so the scan
    // must remember the CR across the gap.
    const std::vector<std::vector<std::u16string>> texts = {
        {straddle, straddle, straddle},
        {std::u16string(9999, u'a') + u"\n" + std::u16string(10000, u'b') + u"\n",
         std::u16string(10001, u'c') + u"\r\n" + std::u16string(20005, u'd')},
        {std::u16string(66000, u'\r') + u"\n"},
        {u"ab\r", u"cd\r", u"\r\n", u"ef\r", u"\ngh\r"},
        {u"abc\r", u"\ndef\r", u"\n"},
        {repeat(u"word word\tword \u00E9 \u4E2D\u6587 \x01 ~\x7F the_end!\n", 40),
         repeat(u"0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ {}[]\r", 30)},
    };
    CTextAdapter adapter;
    // Loads the pieces into a new window, scans at the given level and returns the widest row,
    // with the raw entries in the last parameter. Equal widths for all characters allow bulk
    // measuring; the mixed table does not.
    auto scan = [&](const std::vector<std::string>& pieces, int nEncoding, int nLineEnd, bool bUniform, int nWrap,
                    int nLevel, std::vector<uint32_t>& entries) {
        TestWindow w;
        for (int c = 0; c < 65536; ++c)
            w.m_widths[size_t(c)] = bUniform ? 7 : 1 + c % 3;
        w.m_nMaxCharWidth = 7;
        w.m_bChosen = 1;
        w.SetFormat(nEncoding, nLineEnd);
        // Inserted from the last piece to the first, so each stays a piece.
        w.SetText(pieces.back());
        for (size_t i = pieces.size() - 1; i-- > 0;)
            w.Replace(0, 0, pieces[i]);
        SetPlainScanVectorLevel(nLevel);
        w.m_pTree->Reset();
        adapter.ScanLines(&w, 0, INT64_MAX, nWrap > 0, 0, 0, 0, 0, 0, 0, 1, 0, nWrap);
        // The level is a setting outside this window, so it is put back at once and does not
        // affect other tests.
        SetPlainScanVectorLevel(-1);
        entries = Entries(*w.m_pTree);
        return w.m_nMaxRowWidth;
    };
    for (size_t t = 0; t < texts.size(); ++t) {
        for (int nEncoding = 0; nEncoding <= 4; ++nEncoding) {
            for (int nShift : {0, 1}) {
                // In ANSI and UTF-8 these cuts would split no unit, so the shifted round is left
                // to the wider encodings.
                if (nShift && nEncoding < 2)
                    continue;
                // The pieces, with each cut moved by nShift bytes (into a unit).
                std::string whole;
                std::vector<size_t> cuts;
                for (const std::u16string& piece : texts[t]) {
                    whole += encode(piece, nEncoding);
                    cuts.push_back(whole.size() + size_t(nShift));
                }
                std::vector<std::string> pieces;
                size_t nFrom = 0;
                for (size_t i = 0; i < cuts.size(); ++i) {
                    // The last piece takes whatever is left, and the others end at their shifted
                    // cut. "ab\r" in UTF-16 is 6 bytes, so with a shift of 1 it ends at 7, and the
                    // first unit of the next piece is divided between the two.
                    const size_t nTo = i + 1 == cuts.size() ? whole.size() : std::min(cuts[i], whole.size());
                    pieces.push_back(whole.substr(nFrom, nTo - nFrom));
                    nFrom = nTo;
                }
                for (int nLineEnd : {0, 2}) {
                    for (bool bUniform : {true, false}) {
                        for (int nWrap : {0, 100}) {
                            SCOPED_TRACE(testing::Message() << "text " << t << " encoding " << nEncoding << " shift "
                                                            << nShift << " line end " << nLineEnd << " uniform "
                                                            << bUniform << " wrap " << nWrap);
                            std::vector<uint32_t> reference, entries;
                            // Level 0 is the byte-by-byte scan and serves as the reference for
                            // levels 1 to 3, with the same pieces and settings.
                            const int nRefWidth = scan(pieces, nEncoding, nLineEnd, bUniform, nWrap, 0, reference);
                            for (int nLevel = 1; nLevel <= 3; ++nLevel) {
                                const int nWidth = scan(pieces, nEncoding, nLineEnd, bUniform, nWrap, nLevel, entries);
                                ASSERT_EQ(entries, reference) << "level " << nLevel;
                                ASSERT_EQ(nWidth, nRefWidth) << "level " << nLevel;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Words wrapped in bulk: random lines of words and separators, some longer
// than the wrap width or than the 10,000-byte cut, with tabs, CRs, control
// bytes and UTF-8 in places, split into buffer pieces at random; every level
// gives the rows and widest row of the byte-by-byte scan at wrap widths from
// two characters to past the cut.
TEST(PlainScanVector, WrappedWordsGiveTheRowsOfTheByteScan)
{
    std::mt19937 rng(11);
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    // The first two entries are both a blank. Three times in four the pick below is limited to
    // them, so blanks dominate and the rarer separators still turn up.
    const char* const kSeparators[] = {" ", " ", "  ", ",", ".", "-", "(", "\t", "\r", "\x01", "\xC3\xA9", "\n"};
    CTextAdapter adapter;
    for (int round = 0; round < 12; ++round) {
        std::string text;
        const int nSize = uni(0, 40000);
        while (int(text.size()) < nSize) {
            // About one word in 31 is long, up to 12,000 letters, which passes both the narrower
            // wrap widths and the 10,000-byte cut.
            const int nWord = uni(0, 30) == 0 ? uni(100, 12000) : uni(1, 12);
            for (int i = 0; i < nWord; ++i)
                text += "abcxyzQ_09"[uni(0, 9)];
            text += uni(0, 3) ? kSeparators[uni(0, 1)] : kSeparators[uni(0, int(std::size(kSeparators)) - 1)];
        }
        std::vector<size_t> cuts;
        // Cuts may coincide and then give an empty piece, and they may fall inside a two-byte
        // character. The text has at least nSize bytes, so a cut never lies past its end.
        for (int i = uni(0, 5); i > 0; --i)
            cuts.push_back(size_t(uni(0, nSize)));
        std::sort(cuts.begin(), cuts.end());
        for (int nEncoding : {0, 1}) {
            // At 7 pixels a character, 14 is two characters, and the last two widths put the wrap
            // right beside the 10,000-byte cut, where the order of the two rules matters.
            for (int nWrap : {0, 14, 100, 700, 7 * 9999, 7 * 10000}) {
                std::vector<uint32_t> reference;
                int nRefWidth = 0;
                for (int nLevel = 0; nLevel <= 3; ++nLevel) {
                    TestWindow w;
                    std::fill(w.m_widths.begin(), w.m_widths.end(), 7);
                    w.m_widths['\r'] = 0;
                    w.m_widths[0x01] = 3;
                    w.m_nMaxCharWidth = 7;
                    w.m_bChosen = 1;
                    w.SetFormat(nEncoding, 1);
                    // Inserted from the last piece to the first, so each stays a piece.
                    size_t nTo = text.size();
                    w.SetText(text.substr(cuts.empty() ? 0 : cuts.back()));
                    for (size_t i = cuts.size(); i-- > 0;) {
                        nTo = cuts[i];
                        w.Replace(0, 0, text.substr(i ? cuts[i - 1] : 0, nTo - (i ? cuts[i - 1] : 0)));
                    }
                    // Confirms that the pieces joined up to the whole text, so that a later
                    // difference comes from the scan and not from the setup.
                    ASSERT_EQ(w.m_buffer.GetTotalLength(), int64_t(text.size()));
                    SetPlainScanVectorLevel(nLevel);
                    w.m_pTree->Reset();
                    adapter.ScanLines(&w, 0, INT64_MAX, nWrap > 0, 0, 0, 0, 0, 0, 0, 1, 0, nWrap);
                    SetPlainScanVectorLevel(-1);
                    if (nLevel == 0) {
                        reference = Entries(*w.m_pTree);
                        nRefWidth = w.m_nMaxRowWidth;
                        continue;
                    }
                    SCOPED_TRACE(testing::Message() << "round " << round << " encoding " << nEncoding << " wrap "
                                                    << nWrap << " level " << nLevel);
                    ASSERT_EQ(Entries(*w.m_pTree), reference);
                    ASSERT_EQ(w.m_nMaxRowWidth, nRefWidth);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The print line index

struct PrintCase {
    const char* pszName;
    std::string text;
    int nEncoding;
    int nLineEnd;   // 0 DOS, 1 UNIX, 2 MAC
    int nWrap;      // W in printer characters (2 pixels each); may be 0 or below
    std::vector<Row> rows;
};

class PrintScan : public ::testing::TestWithParam<PrintCase> {};

// The page's width less the line-number column and two of the widest
// characters gives W; rows break when their width passes it, also when W
// is 0 or below. The window's own index, gutter, widest row and screen tab
// stay as they were.
TEST_P(PrintScan, WrapsToThePage)
{
    const PrintCase& c = GetParam();
    TestWindow w;
    w.m_bChosen = 1;
    w.SetFormat(c.nEncoding, c.nLineEnd);
    w.SetText(c.text);
    w.m_nPrintMaxCharWidth = 3;
    w.m_nPrintGutterWidth = 30;
    // The scan's formula solved for the page width: W = 2 * nWrap once the gutter of 30 and two
    // characters of 3 are taken off. For nWrap = -1 the page is 34 pixels wide and W is -2.
    w.m_nPrintWidth = 2 * c.nWrap + 30 + 2 * 3;
    // These three get values of their own, so that a print scan that wrote to the window's fields
    // would be noticed below.
    w.m_nGutterWidth = 17;
    w.m_nMaxRowWidth = 5;
    w.m_nTabPixelWidth = 11;
    CTextAdapter adapter;
    w.Print(adapter);
    EXPECT_EQ(Rows(w.m_printTree), c.rows);
    EXPECT_EQ(w.m_printTree.GetTotalBytes(), int64_t(c.text.size()));
    EXPECT_EQ(w.m_pTree->GetViewLineCount(), 0);
    EXPECT_EQ(w.m_nGutterWidth, 17);
    EXPECT_EQ(w.m_nMaxRowWidth, 5);
    EXPECT_EQ(w.m_nTabPixelWidth, 11);
}

// In "alpha beta gamma" the row overflows at g, after 11 characters. No wrap point is placed
// there, so the row goes back to the one before beta: 6 bytes, then 10. UTF-16 text breaks at the
// overflow itself, "ab c" and "def". With W below 0 the width 0 is already too much, so an empty
// row comes first and then one character per row; the line end stays with the last of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintScan,
    ::testing::Values(
        PrintCase{"Empty", "", 0, 1, 10, {{0, true}}},
        PrintCase{"FinalLineEnd", "ab\n", 0, 1, 10, {{3, true}, {0, true}}},
        PrintCase{"LongLine", "abcdefghij\nx", 0, 1, 3, {{4, true}, {4, false}, {3, false}, {1, true}}},
        // The print scan places no break point where the row overflows: beta
        // goes down with the next word.
        PrintCase{"AlphaBetaGamma", "alpha beta gamma", 0, 1, 10, {{6, true}, {10, false}}},
        PrintCase{"Utf16BreaksInsideWords", Utf16Le(u"ab cdef"), 2, 1, 3, {{8, true}, {6, false}}},
        PrintCase{"BelowZero", "abc\n", 0, 1, -1, {{0, true}, {1, false}, {1, false}, {2, false}, {0, true}}},
        PrintCase{"BelowZeroUtf16", Utf16Le(u"ab\n"), 2, 1, -1, {{0, true}, {2, false}, {4, false}, {0, true}}},
        PrintCase{"Zero", "abc\n", 0, 1, 0, {{1, true}, {1, false}, {2, false}, {0, true}}},
        PrintCase{"ZeroUtf8", "\xC3\xA9\xC3\xA9", 1, 1, 0, {{2, true}, {2, false}}}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.pszName); });

// The window's tab width (a file type's 8 over TAB_SIZE's 4) makes a tab
// eight printer blanks, for the scan and for the printed rows.
TEST(PrintScanWidths, TabCountsAsTheWindowsTabWidthInPrinterBlanks)
{
    TestWindow w;
    w.m_nTabWidth = 8;
    w.m_printWidths[' '] = 3;
    w.SetFormat(0, 1);
    w.SetText("x\tyz");
    // 2 for x and y and 24 for the tab: yz goes down only when W is below 28.
    for (const auto& [nWidth, rows] : {std::pair{28, std::vector<Row>{{4, true}}},
                                       std::pair{27, std::vector<Row>{{2, true}, {2, false}}}}) {
        // At 28 the row is exactly full when z arrives, and only a width above the limit breaks
        // it. At 27 the same 28 pixels are too many, and the row goes back to the wrap point after
        // the tab.
        w.m_nPrintWidth = nWidth;
        CTextAdapter adapter;
        w.Print(adapter);
        EXPECT_EQ(Rows(w.m_printTree), rows) << nWidth;
        EXPECT_EQ(w.m_nPrintTabWidth, 24);
        EXPECT_EQ(w.m_printWidths[9], 24);
        EXPECT_EQ(w.m_widths[9], 10) << "the screen's table is not the printer's";
    }
}

// A run of LF bytes in a CR document has no line end and no wrap point, and
// still never makes a row longer than a line entry holds.
TEST(PrintScanLimits, RowsNeverExceedTheEntryLength)
{
    TestWindow w;
    w.m_bChosen = 1;
    w.SetFormat(0, 2);
    w.SetText(std::string(70000, '\n'));
    CTextAdapter adapter;
    w.Print(adapter);
    const std::vector<Row> rows = Rows(w.m_printTree);
    // 70,000 bytes do not fit one entry, so fewer than two rows would mean that the limit was not
    // applied.
    ASSERT_GT(rows.size(), 1u);
    for (const Row& r : rows)
        EXPECT_LE(r.nLength, nROW_LENGTH_LIMIT);
    EXPECT_EQ(w.m_printTree.GetTotalBytes(), 70000);
}

// Every bulk level gives the rows of the byte-by-byte print scan: random
// words and separators at wrap widths from below 0 to past the 10,000-byte
// cut, in ANSI, UTF-8 and UTF-16.
TEST(PrintScanVector, EveryLevelGivesTheRowsOfTheByteScan)
{
    std::mt19937 rng(5);
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const char* const kSeparators[] = {" ", "  ", ",", "-", "\t", "\r", "\xC3\xA9", "\n"};
    CTextAdapter adapter;
    for (int round = 0; round < 6; ++round) {
        std::string text;
        const int nSize = uni(0, 30000);
        while (int(text.size()) < nSize) {
            const int nWord = uni(0, 40) == 0 ? uni(100, 12000) : uni(1, 12);
            for (int i = 0; i < nWord; ++i)
                text += "abcxyzQ_09"[uni(0, 9)];
            text += uni(0, 2) ? " " : kSeparators[uni(0, int(std::size(kSeparators)) - 1)];
        }
        for (int nEncoding : {0, 1, 2}) {
            // As UTF-16 the same bytes are read in pairs, so an odd length is filled up with a
            // blank. This is the last encoding of the round, so the change does not reach the
            // others.
            if (nEncoding == 2 && text.size() % 2)
                text += ' ';
            for (int nWrap : {-3, 0, 7, 100, 9999, 10000}) {
                std::vector<uint32_t> reference;
                for (int nLevel = 0; nLevel <= 3; ++nLevel) {
                    TestWindow w;
                    w.m_bChosen = 1;
                    w.SetFormat(nEncoding, 1);
                    w.SetText(text);
                    w.m_nPrintWidth = 2 * nWrap;
                    SetPlainScanVectorLevel(nLevel);
                    w.Print(adapter);
                    SetPlainScanVectorLevel(-1);
                    // Level 0 runs first in each group and supplies the entries the other three
                    // are compared with.
                    if (nLevel == 0) {
                        reference = Entries(w.m_printTree);
                        continue;
                    }
                    ASSERT_EQ(Entries(w.m_printTree), reference)
                        << "round " << round << " encoding " << nEncoding << " wrap " << nWrap << " level " << nLevel;
                }
            }
        }
    }
}

// A print scan moves the progress dialog's bar and asks the thread's
// observer, as the print phase, as the window scan does; an observer that
// answers no stops it there: the rows so far, and the encoding left as it
// was although the bytes read proved UTF-8.
TEST(PrintScanStop, ReportsAndStopsWhenTheObserverSaysSo)
{
    // The two-byte character at the very start proves UTF-8 long before the stop, so the second
    // round can show that a stopped scan does not store that result.
    std::string text = "\xC3\xA9\n";
    while (text.size() < 2500000)
        text += "0123456789012345678901234567890123456789\n";
    struct Observer : CScanObserver {
        bool OnScanStep(int nPhase, int64_t nDone, int64_t) override
        {
            phases.insert(nPhase);
            // True lets the scan go on. With nStopAt at 1,000,000 the step that reports exactly
            // this position is answered with false; with INT64_MAX the scan runs to the end.
            return nDone < nStopAt;
        }
        std::set<int> phases;
        int64_t nStopAt = INT64_MAX;
    };
    for (const int64_t nStopAt : {INT64_MAX, int64_t(1000000)}) {
        RecordingProgress progress;
        g_pWaitingProgress = &progress;
        g_bWaitingProgressReady = 1;
        Observer observer;
        observer.nStopAt = nStopAt;
        // Returns the observer that was set before, which is put back after the scan because this
        // one is local to the loop.
        CScanObserver* pOld = SetThreadScanObserver(&observer);
        TestWindow w;
        w.SetFormat(0, 1);
        w.SetText(text);
        CTextAdapter adapter;
        w.Print(adapter);
        // Read straight after the scan, while its observer is still set, and kept for the checks
        // below.
        const bool bStopped = WasThreadScanStopped();
        SetThreadScanObserver(pOld);
        g_pWaitingProgress = nullptr;
        g_bWaitingProgressReady = 0;
        EXPECT_EQ(observer.phases, std::set<int>{SCAN_PHASE_PRINT});
        if (nStopAt == INT64_MAX) {
            EXPECT_FALSE(bStopped);
            EXPECT_EQ(progress.m_reports, (std::vector<int64_t>{1000000, 2000000}));
            EXPECT_EQ(w.m_printTree.GetTotalBytes(), int64_t(text.size()));
            EXPECT_EQ(w.m_nEncoding, 1) << "proved UTF-8";
        } else {
            EXPECT_TRUE(bStopped);
            EXPECT_GT(w.m_printTree.GetTotalBytes(), 0);
            // A stopped scan keeps the rows completed so far, so the index holds something but no
            // more than the bytes read up to the stop.
            EXPECT_LE(w.m_printTree.GetTotalBytes(), 1000000);
            EXPECT_EQ(w.m_nEncoding, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Adapter choice

TEST(AdapterChoice, TheKindPicksTheAdapter)
{
    CTextAdapterSet set;
    CTextAdapter* pCurrent = set.ForKind(100, nullptr);
    // typeid on the dereferenced pointer gives the type of the object itself, so a derived adapter
    // cannot pass for the base one here.
    EXPECT_EQ(typeid(*pCurrent), typeid(CTextAdapter));
    EXPECT_EQ(typeid(*set.ForKind(0, pCurrent)), typeid(CTextAdapterSimple));
    EXPECT_EQ(typeid(*set.ForKind(1, pCurrent)), typeid(CTextAdapterWebPage));
    EXPECT_EQ(typeid(*set.ForKind(2, pCurrent)), typeid(CTextAdapterXML));
    // Another kind keeps what the window had.
    CTextAdapter* pXml = set.ForKind(2, pCurrent);
    // An unknown kind returns the adapter passed in; without one it falls back to the set's plain
    // adapter, as the next check shows.
    EXPECT_EQ(set.ForKind(7, pXml), pXml);
    EXPECT_EQ(set.ForKind(-1, nullptr), &set.m_adapter);
}

// Without a file type every adapter indexes a text as plain rows and writes
// no scan state, whatever state it is started with.
TEST(AdapterChoice, EveryAdapterIndexesPlainText)
{
    CTextAdapterSet set;
    for (int nKind : {100, 0, 1, 2}) {
        TestWindow w;
        w.SetFormat(0, 1);
        w.SetText("one\ntwo\n");
        w.m_pTree->Reset();
        // The six start states are all set to 1, so an adapter that carried them into the entries
        // without a file type would fail the mask check below.
        set.ForKind(nKind, nullptr)->ScanLines(&w, 0, INT64_MAX, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0);
        EXPECT_EQ(Rows(*w.m_pTree), (std::vector<Row>{{4, true}, {4, true}, {0, true}})) << nKind;
        for (uint32_t e : Entries(*w.m_pTree))
            EXPECT_EQ(e & nLINE_SCAN_STATE_MASK, 0u);
    }
}

} // namespace
