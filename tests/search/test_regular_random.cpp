// Random patterns of literal text, classes with + or *, ( ) lists, the
// any-character segments and the anchors, against std::regex (ERE) on random
// lines over a small alphabet: whether a line has a match must agree. Where
// the dialect differs by design (docs/search.md) the generator leaves the
// construct out.

#include "tests/search/regular_test_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

struct RandomPattern {
    std::u16string strDialect;
    std::string strEre;
};

class PatternGenerator {
public:
    explicit PatternGenerator(uint32_t nSeed) : m_rng(nSeed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    std::string Word(int nMin, int nMax)
    {
        std::string s;
        const int n = nMin + Below(nMax - nMin + 1);
        for (int i = 0; i < n; ++i)
            s += char('a' + Below(3));
        return s;
    }

    RandomPattern Pattern()
    {
        RandomPattern p;
        const bool bBegin = Below(4) == 0;
        const bool bEnd = Below(4) == 0;
        if (bBegin) {
            p.strDialect += u'^';
            p.strEre += '^';
        }
        const int nSegments = 1 + Below(4);
        bool bBareCloser = false;
        for (int i = 0; i < nSegments; ++i) {
            int nKind = Below(7);
            // A quantifier right after ")" or "]" would quantify that segment.
            if (nKind == 5 && bBareCloser)
                nKind = 0;
            bBareCloser = nKind == 3 || nKind == 4 || nKind == 6;
            switch (nKind) {
            case 0:
            case 1: {
                const std::string w = Word(1, 3);
                Append(p, w, w);
                break;
            }
            case 2: {
                std::string set;
                for (char ch : std::string("abc"))
                    if (Below(2))
                        set += ch;
                if (set.empty())
                    set = "b";
                const char* q = Below(2) ? "+" : "*";
                Append(p, "[" + set + "]" + q, "[" + set + "]" + q);
                break;
            }
            case 3:
            case 4: {
                // No alternative inside another: the list reports the
                // occurrence that ends first, so (b|ab) would report b.
                std::vector<std::string> alternatives;
                const int nCount = 2 + Below(2);
                while (int(alternatives.size()) < nCount) {
                    const std::string w = Word(1, 2);
                    bool bInside = false;
                    for (const std::string& other : alternatives)
                        bInside |= other.find(w) != std::string::npos || w.find(other) != std::string::npos;
                    if (!bInside)
                        alternatives.push_back(w);
                }
                std::string list = "(";
                for (const std::string& w : alternatives)
                    list += (list.size() > 1 ? "|" : "") + w;
                list += ")";
                Append(p, list, list);
                break;
            }
            case 5: {
                const int q = Below(3);
                Append(p, q == 0 ? "*" : q == 1 ? "+" : "?", q == 0 ? ".*" : q == 1 ? ".+" : ".");
                break;
            }
            default: {
                const std::string set(1, char('a' + Below(3)));
                Append(p, "[" + set + "]", "[" + set + "]");
                break;
            }
            }
        }
        if (bEnd) {
            p.strDialect += u'$';
            p.strEre += '$';
        }
        return p;
    }

    std::string Line() { return Word(0, 10); }

private:
    std::mt19937 m_rng;

    static void Append(RandomPattern& p, const std::string& dialect, const std::string& ere)
    {
        p.strDialect += QString::fromStdString(dialect).toStdU16String();
        p.strEre += ere;
    }
};

TEST(RegularRandom, AgreesWithExtendedRegexOnWhetherALineMatches)
{
    PatternGenerator gen(20240611);
    CRegularParser parser;
    int nMismatches = 0;
    int nMatching = 0;
    int nChecked = 0;
    for (int nPattern = 0; nPattern < 1000; ++nPattern) {
        const RandomPattern p = gen.Pattern();
        const std::regex re(p.strEre, std::regex::extended);
        Compile(parser, p.strDialect);
        for (int nLine = 0; nLine < 20; ++nLine) {
            const std::string line = gen.Line();
            CVectorLineSource source({QString::fromStdString(line).toStdU16String()});
            const bool bOurs = FindFrom(parser, source).has_value();
            const bool bTheirs = std::regex_search(line, re);
            ++nChecked;
            nMatching += bTheirs;
            if (bOurs != bTheirs && ++nMismatches <= 20)
                ADD_FAILURE() << "pattern " << p.strEre << " line \"" << line << "\": ours " << bOurs
                              << ", ERE " << bTheirs;
        }
    }
    EXPECT_EQ(nMismatches, 0);
    // Both outcomes are well represented.
    EXPECT_GT(nMatching, nChecked / 5);
    EXPECT_LT(nMatching, nChecked * 4 / 5);
}

} // namespace

namespace {

// Any piece of the dialect, quantifiers, anchors and line ends included.
std::u16string RandomPiece(PatternGenerator& gen)
{
    static const char16_t* const pieces[] = {
        u"a", u"b", u"ab", u"A", u"\\n", u"\\r", u"*", u"+", u"?", u"^", u"$", u"[a|b]", u"[|!a]",
        u"[\\r|\\n]", u"[]", u"[!a]", u"[a-c]+", u"[ |\\t]*", u"(a|ab)", u"(b|!a)+", u"{ab|B}*", u"(|a)",
        u"(a\\nb)", u"[a]$", u"(a|b)$", u"^[a]*", u"[", u"(", u"}", u"\\"};
    return pieces[gen.Below(int(sizeof(pieces) / sizeof(pieces[0])))];
}

TEST(RegularRandom, AnyPatternOverManyLinesEndsWithValidMatches)
{
    PatternGenerator gen(77);
    CRegularParser parser;
    for (int nRound = 0; nRound < 400; ++nRound) {
        std::u16string pattern;
        const int nPieces = 1 + gen.Below(6);
        for (int i = 0; i < nPieces; ++i)
            pattern += RandomPiece(gen);
        std::vector<std::u16string> lines;
        const int nLines = 1 + gen.Below(6);
        for (int i = 0; i < nLines; ++i) {
            std::u16string line;
            const int n = gen.Below(8);
            for (int k = 0; k < n; ++k)
                line += u"aAbB \t"[gen.Below(6)];
            if (i + 1 < nLines)
                line += gen.Below(2) ? u"\n" : u"\r\n";
            lines.push_back(line);
        }
        SCOPED_TRACE(QString::fromStdU16String(pattern).toStdString());
        CVectorLineSource source(lines);
        Compile(parser, pattern);
        int64_t nLine = 0, nColumn = 0;
        int nMatches = 0;
        while (auto m = FindFrom(parser, source, nLine, nColumn)) {
            const int64_t nFrom = source.Offset(nLine, nColumn);
            const int64_t b = source.Offset(m->nBeginLine, m->nBeginColumn);
            const int64_t e = source.Offset(m->nEndLine, m->nEndColumn);
            ASSERT_LE(nFrom, b);
            ASSERT_LE(b, e);
            ASSERT_LE(e, int64_t(source.Text().size()));
            ASSERT_LT(m->nBeginLine, source.GetDocLineCount());
            ASSERT_LT(++nMatches, 200);
            parser.ProcessMatch();
            if (!NextStart(source, *m, nLine, nColumn))
                break;
        }
    }
}

} // namespace
