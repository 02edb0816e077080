// The pattern engine over a text window: lines, positions and segment texts
// come from the window's readers in each encoding.

#include "search/regular_parser.h"
#include "text/scan_observer.h"

#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/text_window_fixture.h"
#include "tests/support/vector_line_source.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace textwindow;

namespace {

class RegularTextWindow : public TextWindowTest {};

struct RegularHit {
    int64_t bl, bc, el, ec;
    bool operator==(const RegularHit&) const = default;
};

void PrintTo(const RegularHit& h, std::ostream* os) { *os << h.bl << ":" << h.bc << "-" << h.el << ":" << h.ec; }

TEST_F(RegularTextWindow, FindsAndFetchesTextsInEveryEncoding)
{
    struct Case {
        const char16_t* pattern;
        int64_t bl, bc, el, ec;
        std::vector<std::u16string> texts;  // "01", "02", ...
    };
    const std::vector<Case> cases = {
        {u"[0-9]+$", 2, 6, 2, 8, {u"42"}},
        {u"^[ |\\t]*[\\r][\\n]", 1, 0, 2, 0, {u" \t", u"\r", u"\n"}},
        {u"b{\u00C9}ta", 2, 0, 2, 4, {u"b", u"\u00E9", u"ta"}},
        {u"ha[|!x]*n", 0, 3, 3, 2, {u"ha", u"\r\n \t\r\nb\u00E9ta \u4E2D42\r\ne", u"n"}},
        {u"\u4E2D(4|2)", 2, 5, 2, 7, {u"\u4E2D", u"4"}},
    };
    const std::u16string text = u"alpha\r\n \t\r\nb\u00E9ta \u4E2D42\r\nend";
    for (int nEncoding : {ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE}) {
        Load(text, nEncoding, LINE_END_DOS);
        ASSERT_EQ(w.GetDocLineCount(), 4);
        for (const Case& c : cases) {
            SCOPED_TRACE(QString::fromUtf16(c.pattern).toStdString() + " in encoding " + std::to_string(nEncoding));
            CRegularParser parser;
            parser.ParseRegularExpression(QString::fromUtf16(c.pattern));
            parser.ParseReplaceString(QStringLiteral("<%01>"));
            parser.SetTextEditor(&w);
            int64_t bl = 0, bc = 0, el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
            ASSERT_EQ(parser.Find(bl, bc, el, ec), 1);
            EXPECT_EQ(bl, c.bl);
            EXPECT_EQ(bc, c.bc);
            EXPECT_EQ(el, c.el);
            EXPECT_EQ(ec, c.ec);
            parser.ProcessMatch();
            for (size_t i = 0; i < c.texts.size(); ++i)
                EXPECT_EQ(parser.GetValue(CRegularParser::SegmentName(int(i))).toStdU16String(), c.texts[i]) << i;
            char* pBytes = nullptr;
            const char16_t* pText = nullptr;
            const int64_t n = parser.GetReplaceString(&pBytes, &pText);
            EXPECT_EQ(std::u16string(pText, size_t(n)), u"<" + c.texts[0] + u">");
        }
    }
}

} // namespace

namespace {

TEST_F(RegularTextWindow, LinesKeepZeroUnitsAndTheKeptLineFollowsEdits)
{
    for (int nEncoding : {ENCODING_UTF8, ENCODING_UTF16LE}) {
        SCOPED_TRACE(nEncoding);
        Load(std::u16string(u"ab\0cd\nxcd", 9), nEncoding, LINE_END_UNIX);
        CRegularParser parser;
        parser.ParseRegularExpression(QStringLiteral("b[|!a]c"));
        parser.SetTextEditor(&w);
        int64_t bl = 0, bc = 0, el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
        ASSERT_EQ(parser.Find(bl, bc, el, ec), 1);
        EXPECT_EQ(RegularHit({bl, bc, el, ec}), RegularHit({0, 1, 0, 4}));
        parser.ProcessMatch();
        EXPECT_EQ(parser.GetValue(u"02"_qs), QString(QChar(0)));
        // Positions behind the zero unit become the right byte offsets.
        EXPECT_EQ(w.LinePositionToOffset(0, 4), nEncoding == ENCODING_UTF8 ? 4 : 8);

        // The window keeps the line converted between searches, and an edit
        // of the text is seen by the next one.
        parser.Reset();
        parser.ParseRegularExpression(QStringLiteral("cd"));
        parser.SetTextEditor(&w);
        bl = bc = 0;
        el = ec = REGULAR_OPEN_END;
        ASSERT_EQ(parser.Find(bl, bc, el, ec), 1);
        EXPECT_EQ(RegularHit({bl, bc, el, ec}), RegularHit({0, 3, 0, 5}));
        const int64_t nUnit = nEncoding == ENCODING_UTF8 ? 1 : 2;
        Edit(3 * nUnit, 4 * nUnit, Encode(u"x", nEncoding, false));
        bl = bc = 0;
        el = ec = REGULAR_OPEN_END;
        ASSERT_EQ(parser.Find(bl, bc, el, ec), 1);
        EXPECT_EQ(RegularHit({bl, bc, el, ec}), RegularHit({1, 1, 1, 3}));
    }
}

TEST_F(RegularTextWindow, PositionsInsideASurrogatePairBecomeThePairsStart)
{
    // "a", U+1F600, "b": the pair is units 1 and 2, bytes 1-4 in UTF-8.
    for (int nEncoding : {ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE}) {
        SCOPED_TRACE(nEncoding);
        Load(u"a\U0001F600b", nEncoding, LINE_END_UNIX);
        const int64_t nUnit = nEncoding == ENCODING_UTF8 ? 1 : 2;
        EXPECT_EQ(w.LinePositionToOffset(0, 1), 1 * nUnit);
        EXPECT_EQ(w.LinePositionToOffset(0, 2), 1 * nUnit) << "inside the pair";
        EXPECT_EQ(w.LinePositionToOffset(0, 3), nEncoding == ENCODING_UTF8 ? 5 : 6);
        char bytes[16] = {};
        char16_t text[16] = {};
        EXPECT_EQ(w.GetTextBetween(bytes, text, 16, 0, 2, 0, 4), 3);
        EXPECT_EQ(std::u16string(text), u"\U0001F600b");
    }
}

} // namespace

namespace {

class StopAtFirstStep : public CScanObserver {
public:
    bool OnScanStep(int nPhase, int64_t, int64_t) override
    {
        ++nCalls;
        return nPhase != SCAN_PHASE_SEARCH;
    }
    int nCalls = 0;
};

TEST_F(RegularTextWindow, AStoppedSearchEndsInsideALongLine)
{
    // One line of 3 MB: its conversion asks the thread's observer between
    // pieces, so Stop takes effect inside it, and the search finds nothing.
    Load(std::u16string(3 << 20, u'x') + u"y", ENCODING_UTF8, LINE_END_UNIX);
    CRegularParser parser;
    parser.ParseRegularExpression(QStringLiteral("y"));
    parser.SetTextEditor(&w);
    StopAtFirstStep observer;
    CScanObserver* pOld = SetThreadScanObserver(&observer);
    int64_t bl = 0, bc = 0, el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
    EXPECT_EQ(parser.Find(bl, bc, el, ec), 0);
    EXPECT_TRUE(WasThreadScanStopped());
    EXPECT_GE(observer.nCalls, 1);
    SetThreadScanObserver(pOld);
    // Without the stop the line is read whole.
    EXPECT_EQ(parser.Find(bl, bc, el, ec), 1);
    EXPECT_EQ(bc, 3 << 20);

    // Over many lines without the text, the byte search that passes over
    // them asks the observer too.
    std::u16string lines;
    while (lines.size() < (3u << 20))
        lines += u"x 0123456789 abcdefghij 0123456789 klmnopqrstuvw\n";
    Load(lines + u"y", ENCODING_UTF8, LINE_END_UNIX);
    parser.SetTextEditor(&w);
    StopAtFirstStep observer2;
    pOld = SetThreadScanObserver(&observer2);
    bl = bc = 0;
    el = ec = REGULAR_OPEN_END;
    EXPECT_EQ(parser.Find(bl, bc, el, ec), 0);
    EXPECT_TRUE(WasThreadScanStopped());
    SetThreadScanObserver(pOld);
    EXPECT_EQ(parser.Find(bl, bc, el, ec), 1);
    EXPECT_EQ(bl, w.GetDocLineCount() - 1);
}

} // namespace

namespace {

// Every match of a pattern from the start, the search going on after each
// (one unit further after an empty one); at most nLimit of them.
std::vector<RegularHit> AllMatches(CRegularParser& parser, CDocLineSource& source, int nLimit = 400)
{
    std::vector<RegularHit> hits;
    int64_t bl = 0, bc = 0;
    while (int(hits.size()) < nLimit) {
        int64_t el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
        if (!parser.Find(bl, bc, el, ec))
            break;
        hits.push_back({bl, bc, el, ec});
        const bool bEmpty = bl == el && bc == ec;
        bl = el;
        bc = ec;
        if (bEmpty && !source.StepDocPosition(bl, bc))
            break;
    }
    return hits;
}

// The text window passes over lines that cannot hold a segment's text by
// its own byte search; the matches must be those of the same lines read one
// by one. Random patterns of texts, lists, classes (line ends among them)
// and anchors over random lines, many without the texts.
TEST_F(RegularTextWindow, PassingOverLinesFindsWhatReadingEveryLineFinds)
{
    static const char16_t* const pieces[] = {
        u"ab", u"b", u"ba ", u"x", u"[a|b]+", u"[0-9]*", u"[ |\\t]+", u"*", u"+", u"^", u"$", u"(ab|x)",
        u"{AB|x}", u"(b|ab)+", u"[\\n]", u"[|!a]*", u"[!x|a-b\\r\\n]+", u"ab$", u"^x", u"{Ax}*"};
    std::mt19937 rng(133);
    const auto below = [&rng](int n) { return int(rng() % unsigned(n)); };
    CRegularParser parser;
    int nWithHits = 0;
    for (int nRound = 0; nRound < 300; ++nRound) {
        std::u16string pattern;
        for (int i = 1 + below(4); i > 0; --i)
            pattern += pieces[below(int(std::size(pieces)))];
        std::u16string text;
        for (int i = 4 + below(30); i > 0; --i) {
            // Mostly lines without the pieces' texts.
            for (int k = below(12); k > 0; --k)
                text += below(4) ? u"07 \t"[below(4)] : u"abxAB"[below(5)];
            text += below(3) ? u"\n" : u"\r\n";
        }
        SCOPED_TRACE(QString::fromStdU16String(pattern).toStdString() + " over \"" +
                     QString::fromStdU16String(text).toStdString() + "\"");
        parser.Reset();
        parser.ParseRegularExpression(QString::fromStdU16String(pattern));
        CVectorLineSource lines(CVectorLineSource::SplitLines(text));
        parser.SetTextEditor(&lines);
        const std::vector<RegularHit> expected = AllMatches(parser, lines);
        for (int nEncoding : {ENCODING_UTF8, ENCODING_UTF16LE}) {
            Load(text, nEncoding, LINE_END_UNIX);
            parser.SetTextEditor(&w);
            ASSERT_EQ(AllMatches(parser, w), expected) << "encoding " << nEncoding;
        }
        nWithHits += !expected.empty();
    }
    EXPECT_GT(nWithHits, 100);
}

// In an ANSI page the lines passed over are those whose bytes cannot hold a
// text: a page need not read ASCII bytes as ASCII (EBCDIC pages; 1133 reads
// 0xDF as "k" too), and in a double-byte page an ASCII byte may be the
// second byte of a character.
TEST_F(RegularTextWindow, PassingOverLinesInAnsiPagesFindsWhatReadingEveryLineFinds)
{
    struct Case {
        int codePage;
        std::string bytes;
        const char16_t* pattern;
        int hits;
    };
    const Case cases[] = {
        {500, "\xA9\xA9\n\x81\x82 \xC1\xC2\n\xA9\n", u"ab", 1},       // "zz", "ab AB", "z"
        {500, "\xA9\xA9\n\x81\x82 \xC1\xC2\n\xA9\n", u"{ab}", 2},
        {500, "\xA9\xA9\n\x81\x82 \xC1\xC2\n\xA9\n", u"(x|B)", 1},
        {1133, "xx\nx\xDF\nk\n", u"k", 2},
        {1133, "xx\nx\xDF\nK\n", u"{k}", 2},
        {1252, "xx\n\xE9t\xE9\nab AB\n", u"\u00e9", 2},
        {1252, "xx\n\xE9t\xE9\nab AB\n", u"{ab}", 2},
        {932, "xx\n\x83\x5C\n\\\n", u"\\\\", 1},  // U+30BD is 83 5C
    };
    CRegularParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.pattern).toStdString() + " in code page " + std::to_string(c.codePage));
        setenv("CORVANTIS_ANSI_CODEPAGE", std::to_string(c.codePage).c_str(), 1);
        ResetAnsiCodePageForTests();
        if (GetAnsiCodePage() != c.codePage) {
            ADD_FAILURE() << "code page " << c.codePage << " is not available";
            continue;
        }
        LoadBytes(c.bytes, ENCODING_ANSI, LINE_END_UNIX);
        std::vector<std::u16string> lines;
        for (int64_t i = 0; i < w.GetDocLineCount(); ++i)
            lines.push_back(DocLine(i, true));
        parser.Reset();
        parser.ParseRegularExpression(QString::fromUtf16(c.pattern));
        CVectorLineSource source(lines);
        parser.SetTextEditor(&source);
        const std::vector<RegularHit> expected = AllMatches(parser, source);
        EXPECT_EQ(int(expected.size()), c.hits);
        parser.SetTextEditor(&w);
        EXPECT_EQ(AllMatches(parser, w), expected);
    }
    setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
    ResetAnsiCodePageForTests();
}

} // namespace
