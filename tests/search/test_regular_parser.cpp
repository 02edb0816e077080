// The pattern language and engine: the worked examples as tables of
// (pattern, text, match) and (pattern, replacement, text, result), the
// class tables, the limits and the value map.

#include "tests/search/regular_test_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

constexpr int64_t NONE = -1;

struct FindCase {
    const char16_t* pattern;
    const char16_t* text;
    RegularMatch expected;  // nBeginLine NONE: no match
};

std::string Describe(const FindCase& c)
{
    return QString::fromUtf16(c.pattern).toStdString() + " on \"" +
           QString::fromUtf16(c.text).replace(u"\r"_qs, u"\\r"_qs).replace(u"\n"_qs, u"\\n"_qs).toStdString() + "\"";
}

// Compiles each pattern and checks its first match in its text.
void CheckFirstMatches(const std::vector<FindCase>& cases)
{
    CRegularParser parser;
    for (const FindCase& c : cases) {
        SCOPED_TRACE(Describe(c));
        CVectorLineSource source(CVectorLineSource::SplitLines(c.text));
        Compile(parser, c.pattern);
        const auto m = FindFrom(parser, source);
        if (c.expected.nBeginLine == NONE) {
            EXPECT_FALSE(m.has_value());
        } else {
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(*m, c.expected);
        }
    }
}

TEST(RegularParser, FindsTheWorkedExamples)
{
    const std::vector<FindCase> cases = {
        // The builder's example: three segments, the class never takes a line end.
        {u"A*C", u"xABDC", {0, 1, 0, 5}},
        {u"A*C", u"ACxC", {0, 0, 0, 2}},
        {u"A*C", u"AB\nC", {NONE}},
        // A class followed by nothing takes as little as it can.
        {u"a[0-9]+", u"a123", {0, 0, 0, 2}},
        {u"a[0-9]+;", u"a123;", {0, 0, 0, 5}},
        {u"[0-9]+$", u"id 42", {0, 3, 0, 5}},
        {u"a[0-9]b", u"a1b", {0, 0, 0, 3}},
        {u"a[0-9]b", u"a12b", {NONE}},
        // A class that must move to a later line to reach its successor.
        {u"a[0-9]b", u"a1\na5b", {1, 0, 1, 3}},
        // Alternatives: the occurrence that ends first.
        {u"(abcd|bc)", u"abcd", {0, 1, 0, 3}},
        {u"(cat|dog)s", u"hotdogs", {0, 3, 0, 7}},
        {u"{cat|dog}", u"Dog", {0, 0, 0, 3}},
        {u"{cat|dog}", u"xDOGx", {0, 1, 0, 4}},
        {u"(cat|dog)", u"Dog\nDOG", {NONE}},
        // Anchors.
        {u"^abc", u"xabc\nabc", {1, 0, 1, 3}},
        {u"^abc$", u"abcd\nabc", {1, 0, 1, 3}},
        {u"^$", u"a\n\nb", {1, 0, 1, 0}},
        // The view's blank-line pattern ends at the start of the next line.
        {u"^[ |\\t]*[\\r][\\n]", u"a\r\n \t\r\nb", {1, 0, 2, 0}},
        // [|!a] takes CR and LF; a match through a line end ends on the next line.
        {u"[|!a]", u"aa\r\n", {0, 2, 0, 3}},
        {u"[|!a]", u"a\nb", {0, 1, 1, 0}},
        {u"[!a]", u"abc", {NONE}},
        // Escaped quantifiers and anchors are literal.
        {u"a\\*b", u"aab a*b", {0, 4, 0, 7}},
        {u"ab\\$", u"ab\nab$", {1, 0, 1, 3}},
        // A final LF class fails on a last line without one.
        {u"c[\\n]", u"abc", {NONE}},
        {u"c[\\n]", u"abc\n", {0, 2, 1, 0}},
        // Literal text and lists never contain a line end.
        {u"b\\nc", u"ab\nc", {NONE}},
        {u"(b\\n|x)", u"ab\nc", {NONE}},
        // An empty pattern finds nothing.
        {u"", u"abc", {NONE}},
    };
    CheckFirstMatches(cases);
}

TEST(RegularParser, FailedFindLeavesThePositionsAlone)
{
    CRegularParser parser;
    CVectorLineSource source(CVectorLineSource::SplitLines(u"abc\ndef"));
    Compile(parser, u"xyz");
    parser.SetTextEditor(&source);
    int64_t bl = 1, bc = 1, el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
    EXPECT_EQ(parser.Find(bl, bc, el, ec), 0);
    EXPECT_EQ(RegularMatch({bl, bc, el, ec}), RegularMatch({1, 1, REGULAR_OPEN_END, REGULAR_OPEN_END}));
    // Without a text window there is nothing to search.
    Compile(parser, u"abc");
    parser.SetHexEditor(nullptr);
    bl = bc = 0;
    EXPECT_EQ(parser.Find(bl, bc, el, ec), 0);
}

TEST(RegularParser, SuccessiveFindsGoOnFromTheMatchEnd)
{
    // The blank-line pattern over a document with several blank lines: each
    // match ends at the start of the next line, where the next search begins.
    CRegularParser parser;
    CVectorLineSource source(CVectorLineSource::SplitLines(u"a\r\n\r\n  \r\nb\r\n\t\r\n"));
    Compile(parser, u"^[ |\\t]*[\\r][\\n]");
    std::vector<RegularMatch> found;
    int64_t nLine = 0, nColumn = 0;
    while (auto m = FindFrom(parser, source, nLine, nColumn)) {
        found.push_back(*m);
        if (!NextStart(source, *m, nLine, nColumn))
            break;
    }
    const std::vector<RegularMatch> expected = {{1, 0, 2, 0}, {2, 0, 3, 0}, {4, 0, 5, 0}};
    EXPECT_EQ(found, expected);
}

TEST(RegularParser, ClassItemsBuildTheAllowTable)
{
    struct ClassCase {
        const char16_t* text;
        std::u16string allowed;
        std::u16string refused;
    };
    const std::vector<ClassCase> cases = {
        {u"[a-c|x]", u"abcx", u"dw`"},
        {u"[\\u41-\\u5A]", u"AMZ", u"@[a"},
        {u"[\\65]", u"A", u"65B"},
        {u"[^a]", u"^a", u"b"},
        {u"[a-bc]", u"", u"abc-"},
        {u"[|!a]", std::u16string(u"b\r\n\0", 4), u"a"},
        {u"[!a]", u"", u"abc"},
        {u"[]", u"a\r", u""},
        {u"[x|]", u"yz", u""},
        {u"[abc", u"", u"abc["},
        {u"[\\-|\\||\\]|\\!]", u"-|]!", u"\\"},
        {u"[\\r|\\N|\\t]", u"\r\n\t", u"rNt"},
        {u"[\\99999|\\uFFFFF]", u"\uFFFF", u"9"},
        {u"[z-a]", u"", u"za"},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        CRegularChar segment;
        const std::u16string text = c.text;
        segment.Parse(text.data(), text.data() + text.size());
        for (char16_t ch : c.allowed)
            EXPECT_TRUE(segment.IsAllowed(ch)) << int(ch);
        for (char16_t ch : c.refused)
            EXPECT_FALSE(segment.IsAllowed(ch)) << int(ch);
    }
    // A malformed range is reported and ignored; the rest of the class stands.
    CRegularChar segment;
    const std::u16string text = u"[a-bc|x]";
    EXPECT_EQ(segment.Parse(text.data(), text.data() + text.size()), 0);
    EXPECT_TRUE(segment.IsAllowed(u'x'));
}

TEST(RegularParser, CutsPatternsIntoSegments)
{
    struct CutCase {
        const char16_t* pattern;
        std::vector<uint32_t> flags;  // per segment, without the case bit
    };
    const std::vector<CutCase> cases = {
        {u"A*C", {RF_ONCE, RF_ZERO_OR_MORE, RF_ONCE}},
        {u"a[0-9]+$", {RF_ONCE, RF_ONE_OR_MORE | RF_LINE_END}},
        {u"^abc$", {RF_ONCE | RF_LINE_BEGIN | RF_LINE_END}},
        {u"^*$", {RF_ZERO_OR_MORE | RF_LINE_BEGIN | RF_LINE_END}},
        {u"ab?c", {RF_ONCE, RF_ONCE, RF_ONCE}},
        {u"(a|b)*x{c}+", {RF_ZERO_OR_MORE, RF_ONCE, RF_ONE_OR_MORE}},
        // An opener ends an open segment; a closer of another kind closes it.
        {u"[ab(cd)", {RF_ONCE, RF_ONCE}},
        {u"[abc)d", {RF_ONCE, RF_ONCE}},
        // Escaped specials stay in their segment.
        {u"a\\[b\\*c\\$", {RF_ONCE}},
        // Unclosed.
        {u"x(ab|c", {RF_ONCE, RF_ONCE}},
    };
    CRegularParser parser;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.pattern).toStdString());
        Compile(parser, c.pattern);
        ASSERT_EQ(parser.GetSegmentCount(), int(c.flags.size()));
        for (int i = 0; i < parser.GetSegmentCount(); ++i)
            EXPECT_EQ(parser.GetSegment(i)->GetFlags() & ~RF_CASE_SENSITIVE, c.flags[size_t(i)]) << i;
    }
    // The literal of "a\[b\*c\$" is unescaped.
    Compile(parser, u"a\\[b\\*c\\$\\t");
    EXPECT_EQ(static_cast<CRegularText*>(parser.GetSegment(0))->GetLiteral(), u"a[b*c$\t");
    // ( ) keeps case, { } does not.
    Compile(parser, u"(a){b}");
    EXPECT_TRUE(parser.GetSegment(0)->GetFlags() & RF_CASE_SENSITIVE);
    EXPECT_FALSE(parser.GetSegment(1)->GetFlags() & RF_CASE_SENSITIVE);
}

TEST(RegularParser, ListAlternativesAndEscapes)
{
    const std::vector<FindCase> cases = {
        // Decimal escapes keep their low 16 bits; there is no \u in a list.
        {u"(\\65\\66)", u"xAB", {0, 1, 0, 3}},
        {u"(\\65601)", u"A", {0, 0, 0, 1}},
        {u"(\\u41)", u"u41", {0, 0, 0, 3}},
        // An empty alternative never matches; a list without any matches empty.
        {u"(|b)", u"ab", {0, 1, 0, 2}},
        {u"(ab", u"xab", {0, 0, 0, 0}},
        // The fall-back after a unit that does not fit.
        {u"(aab)", u"aaab", {0, 1, 0, 4}},
        {u"{aab}", u"AaAB", {0, 1, 0, 4}},
        // A list moves on when its successor does not attach.
        {u"(ab|a)c", u"abc", {0, 0, 0, 3}},
        {u"(cat|dog)s", u"dog cats", {0, 4, 0, 8}},
        // Anchored lists.
        {u"^(ab|c)", u"xab\nab", {1, 0, 1, 2}},
        {u"(ab|c)$", u"abx\nxc", {1, 1, 1, 2}},
        // Asked to end at its successor, a list finds an occurrence that
        // overlaps the one before.
        {u"(aa)b", u"aaab", {0, 1, 0, 4}},
        {u"(aba|x)c", u"ababac", {0, 2, 0, 6}},
        // Of alternatives ending on the same unit the first listed wins, so
        // a line-begin anchor can miss the longer one.
        {u"^(b|ab)", u"ab", {NONE}},
        {u"^(ab|b)", u"ab", {0, 0, 0, 2}},
        {u"a(bcd|c)", u"abcd", {NONE}},
        // A repetition goes on with one alternative only.
        {u"(ab|c)+x", u"abcx", {0, 2, 0, 4}},
        {u"(ab)+x", u"ababx", {0, 0, 0, 5}},
    };
    CheckFirstMatches(cases);
}

TEST(RegularParser, MatchesBeginAtTheirFirstCharacterAndRepeatedListsFitTheirNeighbours)
{
    const std::vector<FindCase> cases = {
        // A class empty at a line's end leaves the begin on the next line.
        {u"*b", u"x\nb\n", {1, 0, 1, 1}},
        {u"[a]*b", u"x\nb\n", {1, 0, 1, 1}},
        {u"*bar", u"two\nfoo bar", {1, 0, 1, 7}},
        // A * list may be empty wherever its neighbours need it.
        {u"(x)*a", u"ba", {0, 1, 0, 2}},
        {u"(b)*$", u"c", {0, 1, 0, 1}},
        {u"[\\r](a)*[\\n]", u"x\r\ny", {0, 1, 1, 0}},
        // A repeated list is retried one unit on: runs are found backwards
        // from where they must end.
        {u"(aa)+b", u"aaab", {0, 1, 0, 4}},
        {u"{aa}+b", u"xaAAb", {0, 2, 0, 5}},
        {u"(aba)+c", u"ababac", {0, 2, 0, 6}},
        {u"(aa)+b", u"aaaaab", {0, 1, 0, 6}},
        // The match that begins first: a run may reach past where the next
        // segment occurs first, or the list stays empty there.
        {u"(ca)*a", u"caa", {0, 0, 0, 3}},
        {u"(ca)*{a|\u00E9}", u"bca\u00C9", {0, 1, 0, 4}},
        {u"x(ab)*b", u"xabb", {0, 0, 0, 4}},
        {u"(c|\u00E9ba)*a", u"\u00E9\u00E9ba", {0, 3, 0, 4}},
        {u"(bc|ab)*(ca)$", u"bca", {0, 1, 0, 3}},
        // A class with $ reads no line end, so it never reaches a later line.
        {u"[a]+$^[b]*", u"a\n\nb", {NONE}},
        // A class never takes half of a surrogate pair; any character
        // takes the pair whole.
        {u"[\\uDE00]b", u"a\U0001F600b", {NONE}},
        {u"[\\uD83D]", u"\U0001F600", {NONE}},
        {u"[|!a]b", u"a\U0001F600b", {0, 1, 0, 4}},
        {u"a?b", u"a\U0001F600b", {0, 0, 0, 4}},
        {u"a+$", u"a\U0001F600\U0001F600", {0, 0, 0, 5}},
    };
    CheckFirstMatches(cases);
}

struct ReplaceCase {
    const char16_t* pattern;
    const char16_t* replace;
    const char16_t* text;
    const char16_t* expected;
};

TEST(RegularParser, BuildsReplacements)
{
    const std::vector<ReplaceCase> cases = {
        {u"(cat|dog)s", u"%01-%02", u"hotdogs", u"hotdog-s"},
        {u"(cat|dog)s", u"[%{01}]", u"hotdogs", u"hot[dog]"},
        // %1 names "1", which nothing set.
        {u"(cat|dog)s", u"%1", u"hotdogs", u"hot"},
        {u"(cat|dog)s", u"\\%01", u"hotdogs", u"hot%01"},
        {u"(cat|dog)s", u"\\R\\\\", u"hotdogs", u"hotR\\"},
        {u"(cat|dog)s", u"\\r\\n\\t", u"hotdogs", u"hot\r\n\t"},
        {u"(cat|dog)s", u"", u"hotdogs", u"hot"},
        {u"o", u"0", u"foo boo", u"f00 b00"},
        // A % at the very end names nothing; an unclosed %{ takes the rest.
        {u"b", u"x%", u"abc", u"axc"},
        {u"b", u"x%{01", u"abc", u"axbc"},
        // Twelve segments: %11 and %12 are the last two, %13 is empty.
        {u"a(b|x)c(d|x)e(f|x)g(h|x)i(j|x)k(l|x)", u"%11%12%13", u"abcdefghijkl", u"kl"},
        {u"(foo|bar)(baz|qux)", u"%02%01", u"foobaz barqux", u"bazfoo quxbar"},
        // A replacement per match, across lines, the empty class match too.
        {u"^[x]*", u"-", u"xx\nab\n", u"-xx\n-ab\n-"},
        {u"^[x]*$", u"-", u"xx\nab\n", u"-\nab\n-"},
    };
    CRegularParser parser;
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.pattern).toStdString() + " / " +
                     QString::fromUtf16(c.replace).toStdString());
        CVectorLineSource source(CVectorLineSource::SplitLines(c.text));
        const std::u16string replace = c.replace;
        ASSERT_EQ(Compile(parser, c.pattern, &replace), 1);
        EXPECT_EQ(ReplaceAll(parser, source), std::u16string(c.expected));
    }
}

TEST(RegularParser, ReplacementBuffersAreSizedFromTheText)
{
    CRegularParser parser;
    CVectorLineSource source(CVectorLineSource::SplitLines(u"hotdogs"));
    const std::u16string replace = u"<%01>";
    Compile(parser, u"(cat|dog)s", &replace);
    ASSERT_TRUE(FindFrom(parser, source));
    parser.ProcessMatch();
    char* pBytes = nullptr;
    const char16_t* pText = nullptr;
    ASSERT_EQ(parser.GetReplaceString(&pBytes, &pText), 5);
    EXPECT_EQ(std::u16string(pText), u"<dog>");
    // The caller converts into the byte buffer: (length + 100) x 8 bytes.
    std::fill(pBytes, pBytes + (5 + 100) * 8, 'x');
    EXPECT_EQ(parser.GetValue(u"01"_qs), u"dog"_qs);
    EXPECT_EQ(parser.GetValue(u"02"_qs), u"s"_qs);
}

TEST(RegularParser, ResetKeepsScriptVariables)
{
    CRegularParser parser;
    CVectorLineSource source(CVectorLineSource::SplitLines(u"hotdogs"));
    const std::u16string replace = u"%{counter}:%01";
    Compile(parser, u"(cat|dog)s", &replace);
    parser.SetValue(u"counter"_qs, u"7"_qs);
    parser.SetValue(u"1000"_qs, u"x"_qs);
    parser.SetValue(u"1001"_qs, u"y"_qs);
    EXPECT_EQ(ReplaceAll(parser, source), u"hot7:dog");
    EXPECT_TRUE(parser.HasValue(u"02"_qs));
    EXPECT_EQ(parser.Reset(), 1);
    EXPECT_EQ(parser.GetSegmentCount(), 0);
    EXPECT_EQ(parser.GetReplaceItemCount(), 0);
    EXPECT_FALSE(parser.HasValue(u"01"_qs));
    EXPECT_FALSE(parser.HasValue(u"02"_qs));
    EXPECT_FALSE(parser.HasValue(u"1000"_qs));
    EXPECT_TRUE(parser.HasValue(u"1001"_qs));
    EXPECT_EQ(parser.GetValue(u"counter"_qs), u"7"_qs);
    // %1 reaches a variable named 1.
    parser.SetValue(u"1"_qs, u"one"_qs);
    const std::u16string one = u"%1";
    Compile(parser, u"dog", &one);
    EXPECT_EQ(ReplaceAll(parser, source), u"hotones");
}

TEST(RegularParser, LongNamesAreCut)
{
    CRegularParser parser;
    const QString strLong(2000, u'n');
    ASSERT_EQ(parser.ParseReplaceString(u"%{"_qs + strLong + u"}x"_qs), 1);
    ASSERT_EQ(parser.GetReplaceItemCount(), 2);
    EXPECT_EQ(parser.GetReplaceItem(0).strName, strLong.left(REGULAR_MAX_NAME_LENGTH));
}

TEST(RegularParser, AtMost999SegmentsAndItems)
{
    CRegularParser parser;
    auto repeat = [](const char16_t* piece, int n) {
        std::u16string s;
        for (int i = 0; i < n; ++i)
            s += piece;
        return s;
    };
    EXPECT_EQ(Compile(parser, repeat(u"[a]", 999)), 1);
    EXPECT_EQ(parser.GetSegmentCount(), 999);
    EXPECT_EQ(Compile(parser, repeat(u"[a]", 1000)), 0);
    EXPECT_EQ(parser.GetSegmentCount(), 999);
    // A step that would add two segments past the limit fails too.
    EXPECT_EQ(Compile(parser, repeat(u"[a]", 998) + u"x*"), 0);
    EXPECT_EQ(parser.GetSegmentCount(), 999);
    EXPECT_EQ(Compile(parser, repeat(u"[a]", 998) + u"xy"), 1);

    // The compiled 999 segments still match.
    Compile(parser, repeat(u"[a]", 999));
    CVectorLineSource source({std::u16string(1000, u'a')});
    const auto m = FindFrom(parser, source);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, RegularMatch({0, 0, 0, 999}));

    EXPECT_EQ(parser.ParseReplaceString(Q(repeat(u"%01", 999))), 1);
    EXPECT_EQ(parser.GetReplaceItemCount(), 999);
    EXPECT_EQ(parser.ParseReplaceString(Q(repeat(u"%01", 1000))), 0);
    EXPECT_EQ(parser.GetReplaceItemCount(), 999);
    EXPECT_EQ(parser.ParseReplaceString(Q(repeat(u"%01", 998) + u"x%01")), 0);
    EXPECT_EQ(parser.GetReplaceItemCount(), 999);
}

TEST(RegularParser, LinesAreReadOncePerSearchStep)
{
    // Going back to a line already read does not convert it again.
    CRegularParser parser;
    std::vector<std::u16string> lines(200, u"a1a1a1a1a1a1a1a1a1a1\n");
    lines.push_back(u"xa1b");
    CVectorLineSource source(lines);
    Compile(parser, u"a[0-9]b");
    const auto m = FindFrom(parser, source);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, RegularMatch({200, 1, 200, 4}));
    EXPECT_LT(source.ReadCount(), 3 * 201);
}

TEST(RegularParser, GlobalEngineAndHexMode)
{
    // In hex mode literal text compiles to segments that read nothing; the
    // engine then searches nothing.
    CVectorLineSource source(CVectorLineSource::SplitLines(u"abc"));
    g_regularParser.SetHexMode(1);
    Compile(g_regularParser, u"b");
    EXPECT_EQ(typeid(*g_regularParser.GetSegment(0)), typeid(CRegularBase));
    EXPECT_FALSE(FindFrom(g_regularParser, source));
    g_regularParser.SetHexMode(0);
    Compile(g_regularParser, u"b");
    EXPECT_EQ(FindFrom(g_regularParser, source), RegularMatch({0, 1, 0, 2}));
    g_regularParser.Reset();
}

} // namespace
