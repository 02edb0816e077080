// The programming-language line scan: the comment and string state at every
// row start, piecewise re-indexing against a full index, and agreement of
// the row states with the colouring lexer.

#include "test_text_adapter_window.h"

#include "core/global_component.h"
#include "text/dynamic_tree_dummy_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace adaptertest;

namespace {

// A C-like file type for ANSI and UTF-8 documents (markers are ASCII, so
// their encoded bytes are the same).
struct CodeRecord {
    struSyntaxRecord m_record{};
    CMapStringToString m_keywords;

    explicit CodeRecord(int nContinuationMode, const char* pszContinuation = "")
    {
        static const char16_t kWordChars[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        for (int i = 0; i < MARKER_COUNT; ++i)
            m_record.m_apszMarkers[i] = u"";
        m_record.m_apszMarkers[MARKER_LINE_COMMENT] = u"//";
        m_record.m_apszMarkers[MARKER_BLOCK_COMMENT_START] = u"/*";
        m_record.m_apszMarkers[MARKER_BLOCK_COMMENT_END] = u"*/";
        m_record.m_apszMarkers[MARKER_TEXT_DELIMITER1] = u"\"";
        m_record.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 1] = u"\\\"";
        m_record.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 2] = u"\\\\";
        m_record.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 3] = u"'";
        m_record.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 4] = u"\\'";
        m_record.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 5] = u"\\\\";
        m_record.m_bCaseSensitive = 1;
        m_record.m_pszKeywordChars = kWordChars;
        m_record.m_pKeywordMap = &m_keywords;
        Encode(ENC_LINE_COMMENT, "//");
        Encode(ENC_BLOCK_COMMENT_START, "/*");
        Encode(ENC_BLOCK_COMMENT_END, "*/");
        Encode(ENC_TEXT_DELIMITER1, "\"");
        Encode(ENC_TEXT_DELIMITER1 + 1, "\\\"");
        Encode(ENC_TEXT_DELIMITER1 + 2, "\\\\");
        Encode(ENC_TEXT_DELIMITER1 + 3, "'");
        Encode(ENC_TEXT_DELIMITER1 + 4, "\\'");
        Encode(ENC_TEXT_DELIMITER1 + 5, "\\\\");
        Encode(ENC_LINE_CONTINUATION, pszContinuation);
        m_record.m_nLineContinuationMode = nContinuationMode;
    }
    void Encode(int nIndex, const char* psz) { EncodeMarker(m_record, nIndex, psz); }
};

constexpr uint32_t B = nIS_IN_BLOCK_COMMENT;
constexpr uint32_t S1 = nIS_IN_STRING1;
constexpr uint32_t S2 = nIS_IN_STRING2;

} // namespace

// Next to StateRow, where the test output looks for it.
namespace adaptertest {

std::ostream& operator<<(std::ostream& os, const StateRow& r)
{
    os << "{" << r.nLength;
    if (r.nBits & B)
        os << ",B";
    if (r.nBits & S1)
        os << ",S1";
    if (r.nBits & S2)
        os << ",S2";
    if (r.nBits & ~uint32_t(B | S1 | S2))
        os << ",other";
    return os << "}";
}

} // namespace adaptertest

namespace {

struct StateCase {
    const char* pszName;
    std::string text;
    int nMode;                  // continuation mode
    const char* pszContinuation;
    int nWrapWidth;             // 0: no wrap; widths are 10 per character
    std::vector<StateRow> rows;
};

class CodeScanStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(CodeScanStates, RowsCarryTheStateAtTheirStart)
{
    const StateCase& c = GetParam();
    CodeRecord record(c.nMode, c.pszContinuation);
    TestWindow w;
    w.m_bChosen = 1;
    w.SetFormat(0, 1);
    w.m_record = &record.m_record;
    w.SetText(c.text);
    CTextAdapterSimple adapter;
    w.m_pTree->Reset();
    adapter.ScanLines(&w, 0, INT64_MAX, c.nWrapWidth > 0, 0, 0, 0, 0, 0, 0, 1, 0, c.nWrapWidth);
    EXPECT_EQ(StateRows(*w.m_pTree), c.rows);
    // The print index of the same widths: every printed row carries the
    // state at its first byte, so comment rows print in the comment colour.
    std::fill(w.m_printWidths.begin(), w.m_printWidths.end(), 10);
    w.m_nPrintWidth = c.nWrapWidth > 0 ? c.nWrapWidth : 1 << 20;
    w.Print(adapter);
    EXPECT_EQ(StateRows(w.m_printTree), c.rows) << "printed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeScanStates,
    ::testing::Values(
        StateCase{"BlockCommentAcrossLines", "a/*b\nc\n*/d\ne", 1, "", 0, {{5, 0}, {2, B}, {4, B}, {1, 0}}},
        StateCase{"StartTagsLastByteDoesNotClose", "/*/\nx", 1, "", 0, {{4, 0}, {1, B}}},
        StateCase{"SlashStarStarSlashCloses", "/**/\nx", 1, "", 0, {{5, 0}, {1, 0}}},
        StateCase{"LineCommentEndsAtTheLineEnd", "a//\"b\nc", 1, "", 0, {{6, 0}, {1, 0}}},
        StateCase{"EscapedQuoteStaysInTheString", "\"\\\"\"\nx", 1, "", 0, {{5, 0}, {1, 0}}},
        StateCase{"EscapedBackslashEndsBeforeTheQuote", "\"\\\\\"\nx", 1, "", 0, {{5, 0}, {1, 0}}},
        StateCase{"EscapedQuoteLeavesTheStringOpen", "\"\\\"\nx", 1, "", 0, {{4, 0}, {1, S1}}},
        StateCase{"SecondStringKind", "'a\nb'\nc", 1, "", 0, {{3, 0}, {3, S2}, {1, 0}}},
        StateCase{"QuoteInsideTheOtherString", "'\"\n'\nx", 1, "", 0, {{3, 0}, {2, S2}, {1, 0}}},
        StateCase{"CommentStartInAStringChangesNothing", "\"/*\"\nx", 1, "", 0, {{5, 0}, {1, 0}}},
        StateCase{"QuoteInABlockCommentChangesNothing", "/*\"\n*/\nx", 1, "", 0, {{4, 0}, {3, B}, {1, 0}}},
        StateCase{"QuoteInALineCommentChangesNothing", "//\"\nx", 1, "", 0, {{4, 0}, {1, 0}}},
        StateCase{"ModeAnyRunsOn", "\"a\nb\nc\"\nd", 1, "", 0, {{3, 0}, {2, S1}, {3, S1}, {1, 0}}},
        StateCase{"ModeNoneEndsAtTheLineEnd", "\"a\nb\n", 0, "NONE", 0, {{3, 0}, {2, 0}, {0, 0}}},
        StateCase{"ContinuationCharacterLast", "\"a\\\nb\nc", 2, "\\", 0, {{4, 0}, {2, S1}, {1, 0}}},
        StateCase{"ContinuationCharacterNotLast", "\"a\\b\nc", 2, "\\", 0, {{5, 0}, {1, 0}}},
        StateCase{"ContinuationBeforeCrLf", "\"a\\\r\nb", 2, "\\", 0, {{5, 0}, {1, S1}}},
        StateCase{"HighByteBreaksACommentTag", "/\xC3\xA9*\nx", 1, "", 0, {{5, 0}, {1, 0}}},
        // The escape's match runs across the character: backslash, e acute,
        // quote still escapes the quote.
        StateCase{"HighByteKeepsAStringTagsMatch", "\"\\\xC3\xA9\"\nx", 1, "", 0, {{6, 0}, {1, S1}}},
        // Wrap at 50 pixels: a line comment continued on the next row reads
        // as a comment there.
        StateCase{"WrappedLineComment", "// aaa bbb ccc\nx", 1, "", 50,
                  {{3, 0}, {4, B}, {4, B}, {4, B}, {1, 0}}},
        StateCase{"WrappedString", "\"aaa bbb ccc\nx", 1, "", 50, {{5, 0}, {4, S1}, {4, S1}, {1, S1}}},
        StateCase{"ForcedBreakInsideAComment", "/*" + std::string(10000, 'a') + "*/\nx", 1, "", 0,
                  {{10000, 0}, {5, B}, {1, 0}}}),
    [](const ::testing::TestParamInfo<StateCase>& i) { return std::string(i.param.pszName); });

TEST(CodeScanStates, UnicodeDocumentsCarryNoState)
{
    CodeRecord record(1);
    TestWindow w;
    w.SetFormat(2, 1);
    w.m_record = &record.m_record;
    const char16_t text[] = u"/*\n\"\n";
    std::string bytes;
    for (const char16_t* p = text; *p; ++p) {
        bytes.push_back(char(*p & 0xFF));
        bytes.push_back(char(*p >> 8));
    }
    w.SetText(bytes);
    CTextAdapterSimple adapter;
    w.Load(adapter);
    EXPECT_EQ(StateRows(*w.m_pTree), (std::vector<StateRow>{{6, 0}, {4, 0}, {0, 0}}));
}

TEST(CodeScanStates, ARangeStartsFromTheStateItIsGiven)
{
    CodeRecord record(1);
    TestWindow w;
    w.m_bChosen = 1;
    w.SetFormat(0, 1);
    w.m_record = &record.m_record;
    // A long tail keeps the re-indexed range below a third of the document.
    w.SetText("a*/b\nc\n" + std::string(100, 'z'));
    CTextAdapterSimple adapter;
    w.Load(adapter);
    ASSERT_EQ(StateRows(*w.m_pTree), (std::vector<StateRow>{{5, 0}, {2, 0}, {100, 0}}));
    int64_t nFrom = 0, nTo = 1;
    w.m_pTree->DeleteRange(107, nFrom, nTo);
    adapter.ScanLines(&w, nFrom, nTo, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(StateRows(*w.m_pTree), (std::vector<StateRow>{{5, B}, {2, 0}, {100, 0}}));
}

TEST(CodeScanGutter, DigitsPlusTwelveWithoutBlocks)
{
    CodeRecord record(1);
    TestWindow w;
    w.SetFormat(0, 1);
    w.m_record = &record.m_record;
    w.SetText(std::string(12, '\n'));
    CTextAdapterSimple adapter;
    w.Load(adapter);
    EXPECT_EQ(w.m_nGutterWidth, 2 * w.m_nDigitWidth + 12);
}

// A quick-mode block fill runs inside a query of the line index: no block
// tags, no gutter.
TEST(CodeScanQuickMode, ABlockFillLeavesTheGutterAlone)
{
    auto setQuickMode = [](const char* psz) {
        g_bConfigLoaded = 1;
        g_mapConfig.insert(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QString::fromLatin1(psz));
        LoadDynamicTreeSettings();
    };
    CodeRecord record(1);
    TestWindow w;
    w.SetFormat(0, 1);
    w.m_record = &record.m_record;
    w.SetText("a\nb\n");
    CTextAdapterSimple adapter;
    setQuickMode("Yes");
    w.m_nGutterWidth = 999;
    w.m_pTree->Reset();
    w.m_pTree->SetFillingInBlock(1);
    adapter.ScanLines(&w, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0);
    w.m_pTree->SetFillingInBlock(0);
    EXPECT_EQ(w.m_nGutterWidth, 999);
    setQuickMode("No");
    w.Load(adapter);
    EXPECT_EQ(w.m_nGutterWidth, w.m_nDigitWidth + 12);
}

// ---------------------------------------------------------------------------
// Randomised documents of comment and string tags.

std::string RandomCode(std::mt19937& rng, int64_t n, bool bHighBytes)
{
    static const std::vector<std::string> kPieces = {"/*", "*/", "//", "\"", "'", "\\", "\\\"", "\n", "\r\n",
                                                     "a", "bb ", " ", "/", "*", "x = 1;", "\xC3\xA9"};
    auto uni = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(rng); };
    std::string s;
    while (int64_t(s.size()) < n) {
        const std::string& p = kPieces[size_t(uni(0, int64_t(kPieces.size()) - (bHighBytes ? 1 : 2)))];
        s += p;
    }
    return s;
}

struct RandomCase {
    int nMode;
    int nWrapWidth;
    uint32_t nSeed;
};

class CodeScanRandom : public ::testing::TestWithParam<RandomCase> {};

// After each edit the touched document lines and everything after them are
// indexed again from the state of the first touched row, rows inserted one
// by one; the result is the full index of the text.
TEST_P(CodeScanRandom, RangeReindexMatchesFullReindex)
{
    const RandomCase p = GetParam();
    std::mt19937 rng(p.nSeed);
    auto uni = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(rng); };
    CodeRecord record(p.nMode, p.nMode == 2 ? "\\" : "");
    const int bWrap = p.nWrapWidth > 0;

    TestWindow w;
    w.m_bChosen = 1;
    w.SetFormat(0, 0);
    w.m_record = &record.m_record;
    std::string text = RandomCode(rng, 2000, true);
    w.SetText(text);
    CTextAdapterSimple adapter;
    w.m_pTree->Reset();
    adapter.ScanLines(&w, 0, INT64_MAX, bWrap, 0, 0, 0, 0, 0, 0, 1, 0, p.nWrapWidth);

    for (int step = 0; step < 60; ++step) {
        const int64_t nOld = int64_t(text.size());
        const int64_t a = uni(0, nOld);
        const int64_t b = std::min<int64_t>(nOld, a + uni(0, 20));
        const std::string ins = RandomCode(rng, uni(0, 20), true);

        // The first touched row and its state, before the edit.
        int64_t nDocLine = 0, nView = 0, nRowStart = 0;
        int nAttr = 0;
        ASSERT_EQ(w.m_pTree->GetAttrByOffset(std::min(a, nOld - 1 < 0 ? 0 : nOld - 1), nDocLine, nAttr, nView,
                                             nRowStart),
                  1);
        const int64_t nLineStart = w.m_pTree->GetAttrByLineIndex(nDocLine, nSELECT_DOC_LINES, nDocLine, nAttr);

        text.replace(size_t(a), size_t(b - a), ins);
        w.Replace(a, b, ins);
        const int64_t nNew = int64_t(text.size());

        int64_t nFrom = nLineStart, nTo = nOld;
        w.m_pTree->DeleteRange(nOld, nFrom, nTo);
        ASSERT_EQ(nFrom, nLineStart);
        const uint32_t s = uint32_t(nAttr);
        adapter.ScanLines(&w, nFrom, nNew, bWrap, (s & B) != 0, 0, (s & S1) != 0, (s & S2) != 0, 0, 0, 1, 1,
                          p.nWrapWidth);

        CDynamicTree fresh;
        TestWindow full(&fresh);
        full.m_bChosen = 1;
        full.SetFormat(0, 0);
        full.m_record = &record.m_record;
        full.SetText(text);
        fresh.Reset();
        adapter.ScanLines(&full, 0, INT64_MAX, bWrap, 0, 0, 0, 0, 0, 0, 1, 0, p.nWrapWidth);
        ASSERT_EQ(StateRows(*w.m_pTree), StateRows(fresh)) << "step " << step;
        ASSERT_EQ(w.m_pTree->GetTotalBytes(), nNew);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CodeScanRandom,
                         ::testing::Values(RandomCase{1, 0, 1}, RandomCase{0, 0, 2}, RandomCase{2, 0, 3},
                                           RandomCase{1, 60, 4}, RandomCase{2, 45, 5}));

// The lexer, seeded with a row's state and run over the row, leaves open
// what the scan recorded for the next row. Documents without escapes
// outside strings and without wrapping, where both read the same way.
TEST(CodeScanLexer, RowStatesSeedTheLexerConsistently)
{
    CodeRecord record(1);
    std::mt19937 rng(7);
    for (int nDoc = 0; nDoc < 20; ++nDoc) {
        TestWindow w;
        w.m_bChosen = 1;
        w.SetFormat(0, 1);
        w.m_record = &record.m_record;
        std::string text = RandomCode(rng, 400, false);
        // Backslashes only inside strings would be needed for the two to
        // agree on escapes: drop them.
        std::erase(text, '\\');
        std::erase(text, '\r');
        w.SetText(text);
        CTextAdapterSimple adapter;
        w.Load(adapter);
        const std::vector<uint32_t> entries = Entries(*w.m_pTree);

        std::vector<char16_t> token(nTOKEN_BUFFER_UNITS + 1);
        size_t nOffset = 0;
        for (size_t r = 0; r + 1 < entries.size(); ++r) {
            const int nLength = int(entries[r] & nLINE_LENGTH_MASK);
            std::u16string row;
            for (int i = 0; i < nLength; ++i)
                row.push_back(char16_t(static_cast<unsigned char>(text[nOffset + size_t(i)])));
            nOffset += size_t(nLength);
            // The row without its line end, as the window hands it over.
            if (!row.empty() && row.back() == u'\n')
                row.pop_back();
            uint32_t nState = LexStateFromEntry(entries[r]);
            int64_t nPos = 0;
            while (adapter.GetNextToken(&w, row.c_str(), int64_t(row.size()), &nPos, token.data(), &nState)) {
            }
            uint32_t nExpected = 0;
            if (nState & LEX_BLOCK_COMMENT)
                nExpected |= B;
            if (nState & LEX_STRING1)
                nExpected |= S1;
            if (nState & LEX_STRING2)
                nExpected |= S2;
            ASSERT_EQ(entries[r + 1] & uint32_t(nLINE_SCAN_STATE_MASK), nExpected)
                << "document " << nDoc << " row " << r;
        }
    }
}

} // namespace
