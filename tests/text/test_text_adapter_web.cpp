// The web page and XML line scan: the six states at every row start, and
// piecewise re-indexing against a full index.

#include "test_text_adapter_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace adaptertest;

namespace {

struct MarkupRecord {
    struSyntaxRecord m_record{};
    CMapStringToString m_keywords;

    // bServerCode: "<%" and "%>" with C-like comments and strings inside;
    // otherwise an XML type without code tags.
    explicit MarkupRecord(bool bServerCode, int nContinuationMode = nLINE_CONTINUATION_ANY,
                          const char* pszContinuation = "")
    {
        static const char16_t kWordChars[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        for (int i = 0; i < MARKER_COUNT; ++i)
            m_record.m_apszMarkers[i] = u"";
        m_record.m_bCaseSensitive = 1;
        m_record.m_pszKeywordChars = kWordChars;
        m_record.m_pKeywordMap = &m_keywords;
        Encode(ENC_MARKUP_DELIMITER1, "\"");
        Encode(ENC_MARKUP_DELIMITER2, "'");
        Encode(ENC_MARKUP_ESCAPE2, "\\\\");
        Encode(ENC_MARKUP_ESCAPE2 + 1, "\\'");
        if (bServerCode) {
            Encode(ENC_WEB_CODE_START, "<%");
            Encode(ENC_WEB_CODE_END, "%>");
            Encode(ENC_LINE_COMMENT, "//");
            Encode(ENC_BLOCK_COMMENT_START, "/*");
            Encode(ENC_BLOCK_COMMENT_END, "*/");
            Encode(ENC_TEXT_DELIMITER1, "\"");
            Encode(ENC_TEXT_DELIMITER1 + 1, "\\\"");
            Encode(ENC_TEXT_DELIMITER1 + 3, "'");
        }
        Encode(ENC_LINE_CONTINUATION, pszContinuation);
        m_record.m_nLineContinuationMode = nContinuationMode;
    }
    void Encode(int nIndex, const char* psz) { EncodeMarker(m_record, nIndex, psz); }
};

constexpr uint32_t B = nIS_IN_BLOCK_COMMENT;
constexpr uint32_t SV = nIS_IN_SERVER_CODE;
constexpr uint32_t S1 = nIS_IN_STRING1;
constexpr uint32_t S2 = nIS_IN_STRING2;
constexpr uint32_t T = nIS_IN_TAG;
constexpr uint32_t SC = nIS_IN_SCRIPT;

} // namespace

// Next to StateRow, where the test output looks for it.
namespace adaptertest {

std::ostream& operator<<(std::ostream& os, const StateRow& r)
{
    os << "{" << r.nLength;
    const std::pair<uint32_t, const char*> names[] = {{B, "B"}, {SV, "SV"}, {S1, "S1"},
                                                      {S2, "S2"}, {T, "T"},   {SC, "SC"}};
    for (const auto& [m, n] : names)
        if (r.nBits & m)
            os << "," << n;
    return os << "}";
}

} // namespace adaptertest

namespace {

struct StateCase {
    const char* pszName;
    std::string text;
    bool bServerCode;           // the web record, else the XML one
    std::vector<StateRow> rows;
};

class WebScanStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(WebScanStates, RowsCarryTheStateAtTheirStart)
{
    const StateCase& c = GetParam();
    MarkupRecord record(c.bServerCode);
    TestWindow w;
    w.m_bChosen = 1;
    w.SetFormat(0, 1);
    w.m_record = &record.m_record;
    w.SetText(c.text);
    CTextAdapterWebPage adapter;
    w.Load(adapter);
    EXPECT_EQ(StateRows(*w.m_pTree), c.rows);
    // XML indexes with the same scan.
    CTextAdapterXML xml;
    w.Load(xml);
    EXPECT_EQ(StateRows(*w.m_pTree), c.rows);
    // So do their print indexes.
    w.Print(xml);
    EXPECT_EQ(StateRows(w.m_printTree), c.rows) << "printed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebScanStates,
    ::testing::Values(
        StateCase{"HtmlCommentIsNoTag", "<!-- a > b\n-->c\nx", true, {{11, 0}, {5, B}, {1, 0}}},
        StateCase{"GreaterThanInACommentKeepsTheTag", "<a <!-- > -->\nb>\nc", true, {{14, 0}, {3, T}, {1, 0}}},
        StateCase{"AttributeStringRunsAcrossLines", "<a href=\"x\ny\">z\nw", true,
                  {{11, 0}, {5, T | S1}, {1, 0}}},
        StateCase{"QuoteOutsideATagOpensNothing", "a \"b\nc", true, {{5, 0}, {1, 0}}},
        StateCase{"EscapedApostropheInAValue", "<a b='x\\'y\nz'>\nq", true, {{11, 0}, {4, T | S2}, {1, 0}}},
        StateCase{"ServerCodeEndClosesItsStringAndRestoresTheValue", "<a b=\"x<%\"y%>z\nq\">\nr", true,
                  {{15, 0}, {4, S1 | T}, {1, 0}}},
        // The value open before the code is open again after it, even when
        // the code spans lines.
        StateCase{"ServerStringRunsAcrossLines", "<a b=\"x<%\"\n%>z\">\nq", true,
                  {{11, 0}, {6, SV | S1 | T}, {1, 0}}},
        StateCase{"ServerStringsOnlyInATag", "<%\"a\n%>b", true, {{5, 0}, {3, SV}}},
        StateCase{"ScriptInAnyCase", "<SCRIPT>\n<a\n</script>\nx", true, {{9, 0}, {3, SC}, {10, SC}, {1, 0}}},
        StateCase{"LineCommentOutsideServerCodeIsText", "// <a\nb", true, {{6, 0}, {1, T}}},
        StateCase{"ServerLineCommentEndsAtTheLineEnd", "<%// x\n%>", true, {{7, 0}, {2, SV}}},
        StateCase{"ServerBlockComment", "<%/*\n*/%>\nx", true, {{5, 0}, {5, SV | B}, {1, 0}}},
        StateCase{"HtmlCommentSavedAcrossServerCode", "<!--<%x%>\n-->y", true, {{10, 0}, {4, B}}},
        StateCase{"SavedStatesOutliveTheRow", "<!--<%\n%>\n-->x", true, {{7, 0}, {3, SV}, {4, B}}},
        StateCase{"DoctypeIsATagOnItsFourthCharacter", "<!DO\nx", true, {{5, 0}, {1, T}}},
        StateCase{"NoTagAcrossALineEnd", "<\na>\nb", true, {{2, 0}, {3, 0}, {1, 0}}},
        StateCase{"XmlHasNoServerCode", "<%a\n%>\n", false, {{4, 0}, {3, T}, {0, 0}}},
        StateCase{"XmlCommentInAValueIsText", "<a b=\"<!--\">\nc", false, {{13, 0}, {1, 0}}}),
    [](const ::testing::TestParamInfo<StateCase>& i) { return std::string(i.param.pszName); });

TEST(WebScanStates, UnicodeDocumentsCarryNoState)
{
    MarkupRecord record(true);
    TestWindow w;
    w.SetFormat(2, 1);
    w.m_record = &record.m_record;
    std::string bytes;
    for (const char16_t* p = u"<!--<a\n\"\n"; *p; ++p) {
        bytes.push_back(char(*p & 0xFF));
        bytes.push_back(char(*p >> 8));
    }
    w.SetText(bytes);
    CTextAdapterWebPage adapter;
    w.Load(adapter);
    EXPECT_EQ(StateRows(*w.m_pTree), (std::vector<StateRow>{{14, 0}, {4, 0}, {0, 0}}));
}

TEST(WebScanStates, WrapCarriesTheStatesOfTheBreak)
{
    MarkupRecord record(true);
    TestWindow w;
    w.SetFormat(0, 1);
    w.m_record = &record.m_record;
    w.SetText("<a b=\"ccc ddd eee\">");
    CTextAdapterWebPage adapter;
    w.m_pTree->Reset();
    adapter.ScanLines(&w, 0, INT64_MAX, 1, 0, 0, 0, 0, 0, 0, 1, 0, 90);
    EXPECT_EQ(StateRows(*w.m_pTree), (std::vector<StateRow>{{10, 0}, {9, T | S1}}));
}

// A row may start with a string bit but outside any tag (a wrap break keeps
// the strings of its break point and the tag of the break). No attribute
// value is open there, so the next "<" still starts a tag; only inside it
// does the string bit read as an open value.
TEST(WebScanStates, AStringBitOutsideATagOpensNoValue)
{
    MarkupRecord record(false);
    TestWindow w;
    w.m_bChosen = 1;
    w.SetFormat(0, 1);
    w.m_record = &record.m_record;
    // A long tail keeps the re-indexed range below a third of the document.
    w.SetText("x <a>\ny\nw\n" + std::string(100, 'z'));
    CTextAdapterWebPage adapter;
    w.Load(adapter);
    ASSERT_EQ(StateRows(*w.m_pTree), (std::vector<StateRow>{{6, 0}, {2, 0}, {2, 0}, {100, 0}}));
    int64_t nFrom = 0, nTo = 7;
    w.m_pTree->DeleteRange(110, nFrom, nTo);
    ASSERT_EQ(nTo, 8);
    adapter.ScanLines(&w, nFrom, nTo, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(StateRows(*w.m_pTree), (std::vector<StateRow>{{6, S1}, {2, S1 | T}, {2, 0}, {100, 0}}));
}

// ---------------------------------------------------------------------------

std::string RandomMarkup(std::mt19937& rng, int64_t n)
{
    static const std::vector<std::string> kPieces = {
        "<", ">", "a", "b c", "=", "<%", "%>", "<% x=\"1\" %>", "<!--", "-->", "\"", "'", "\\'", "\\", "/*", "*/", "//",
        "<script>", "</SCRIPT>", "<!DOCTYPE x>", "\n", "\r\n", " ", "\xC3\xA9", "<div class='x'>"};
    auto uni = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(rng); };
    std::string s;
    while (int64_t(s.size()) < n)
        s += kPieces[size_t(uni(0, int64_t(kPieces.size()) - 1))];
    return s;
}

struct RandomCase {
    bool bServerCode;
    int nMode;
    int nWrapWidth;
    uint32_t nSeed;
};

class WebScanRandom : public ::testing::TestWithParam<RandomCase> {};

// After each edit the touched document lines and everything after them are
// indexed again from the state of the first touched row; the result is the
// full index of the text.
TEST_P(WebScanRandom, RangeReindexMatchesFullReindex)
{
    const RandomCase p = GetParam();
    std::mt19937 rng(p.nSeed);
    auto uni = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(rng); };
    MarkupRecord record(p.bServerCode, p.nMode, p.nMode == nLINE_CONTINUATION_CHAR ? "\\" : "");
    const int bWrap = p.nWrapWidth > 0;

    TestWindow w;
    w.m_bChosen = 1;
    w.SetFormat(0, 0);
    w.m_record = &record.m_record;
    std::string text = RandomMarkup(rng, 2000);
    w.SetText(text);
    CTextAdapterWebPage adapter;
    w.m_pTree->Reset();
    adapter.ScanLines(&w, 0, INT64_MAX, bWrap, 0, 0, 0, 0, 0, 0, 1, 0, p.nWrapWidth);

    for (int step = 0; step < 60; ++step) {
        const int64_t nOld = int64_t(text.size());
        const int64_t a = uni(0, nOld);
        const int64_t b = std::min<int64_t>(nOld, a + uni(0, 20));
        const std::string ins = RandomMarkup(rng, uni(0, 20));

        int64_t nDocLine = 0, nView = 0, nRowStart = 0;
        int nAttr = 0;
        ASSERT_EQ(w.m_pTree->GetAttrByOffset(std::max<int64_t>(0, std::min(a, nOld - 1)), nDocLine, nAttr, nView,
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
        adapter.ScanLines(&w, nFrom, nNew, bWrap, (s & B) != 0, (s & SV) != 0, (s & S1) != 0, (s & S2) != 0,
                          (s & T) != 0, (s & SC) != 0, 1, 1, p.nWrapWidth);

        CDynamicTree fresh;
        TestWindow full(&fresh);
        full.m_bChosen = 1;
        full.SetFormat(0, 0);
        full.m_record = &record.m_record;
        full.SetText(text);
        fresh.Reset();
        adapter.ScanLines(&full, 0, INT64_MAX, bWrap, 0, 0, 0, 0, 0, 0, 1, 0, p.nWrapWidth);
        const std::vector<StateRow> got = StateRows(*w.m_pTree), want = StateRows(fresh);
        size_t nFirst = 0;
        while (nFirst < got.size() && nFirst < want.size() && got[nFirst] == want[nFirst])
            ++nFirst;
        ASSERT_EQ(got, want) << "step " << step << ", first difference at row " << nFirst;
        ASSERT_EQ(w.m_pTree->GetTotalBytes(), nNew);
    }
}

// Without server code only: what server code interrupts comes back at its
// end from states saved within one scan, so a re-index that starts inside
// server code differs from a full index by design.
INSTANTIATE_TEST_SUITE_P(Seeds, WebScanRandom,
                         ::testing::Values(RandomCase{false, nLINE_CONTINUATION_ANY, 0, 4},
                                           RandomCase{false, nLINE_CONTINUATION_ANY, 70, 5}));

} // namespace

namespace {

// The lexer, seeded with a row's state and run over the row, leaves open
// what the scan recorded for the next row: documents of tags, attribute
// values, comments and script elements without escapes, in XML and in a
// web page. Server code stays out: after a code tag the lexer drops open
// strings for the rest of its row.
class MarkupScanLexer : public ::testing::TestWithParam<bool> {};

TEST_P(MarkupScanLexer, RowStatesSeedTheLexerConsistently)
{
    const bool bWeb = GetParam();
    MarkupRecord record(bWeb);
    record.m_record.m_apszMarkers[MARKER_MARKUP_DELIMITER1] = u"\"";
    record.m_record.m_apszMarkers[MARKER_MARKUP_DELIMITER2] = u"'";
    record.m_record.m_apszMarkers[MARKER_MARKUP_ESCAPE2] = u"\\\\";
    record.m_record.m_apszMarkers[MARKER_MARKUP_ESCAPE2 + 1] = u"\\'";
    record.m_record.m_apszMarkers[MARKER_BLOCK_COMMENT_START] = u"<!--";
    record.m_record.m_apszMarkers[MARKER_BLOCK_COMMENT_END] = u"-->";
    std::vector<std::string> kPieces = {"<a", ">", "a", "b c", "=", "\"", "'", "<!-- ", " -->",
                                        "\n", "<x y='1'>", "</x>"};
    if (bWeb)
        kPieces.insert(kPieces.end(), {"<script>", "</SCRIPT>"});
    std::mt19937 rng(11);
    CTextAdapterXML xml;
    CTextAdapterWebPage web;
    CTextAdapter& adapter = bWeb ? static_cast<CTextAdapter&>(web) : xml;
    std::vector<char16_t> token(nTOKEN_BUFFER_UNITS + 1);
    for (int nDoc = 0; nDoc < 30; ++nDoc) {
        std::string text;
        while (text.size() < 300)
            text += kPieces[std::uniform_int_distribution<size_t>(0, kPieces.size() - 1)(rng)];
        TestWindow w;
        w.m_bChosen = 1;
        w.SetFormat(0, 1);
        w.m_record = &record.m_record;
        w.SetText(text);
        w.Load(adapter);
        const std::vector<uint32_t> entries = Entries(*w.m_pTree);
        size_t nOffset = 0;
        for (size_t r = 0; r + 1 < entries.size(); ++r) {
            const int nLength = int(entries[r] & nLINE_LENGTH_MASK);
            std::u16string row;
            for (int i = 0; i < nLength; ++i)
                row.push_back(char16_t(static_cast<unsigned char>(text[nOffset + size_t(i)])));
            nOffset += size_t(nLength);
            if (!row.empty() && row.back() == u'\n')
                row.pop_back();
            uint32_t nState = LexStateFromEntry(entries[r]);
            int64_t nPos = 0;
            while (adapter.GetNextToken(&w, row.c_str(), int64_t(row.size()), &nPos, token.data(), &nState)) {
            }
            uint32_t nExpected = 0;
            const std::pair<uint32_t, uint32_t> map[] = {
                {LEX_BLOCK_COMMENT, B}, {LEX_STRING1, S1}, {LEX_STRING2, S2},
                {LEX_IN_TAG, T},        {LEX_SERVER_CODE, SV}, {LEX_IN_SCRIPT, SC}};
            for (const auto& [lex, bit] : map)
                if (nState & lex)
                    nExpected |= bit;
            ASSERT_EQ(StateRow({0, entries[r + 1] & uint32_t(nLINE_SCAN_STATE_MASK)}), StateRow({0, nExpected}))
                << "document " << nDoc << " row " << r << ": "
                << std::string(text, nOffset - size_t(nLength), size_t(nLength));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MarkupScanLexer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Web" : "Xml"; });

} // namespace
