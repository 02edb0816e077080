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

// Three random tests drive the pattern engine. The first asks std::regex whether a line matches,
// the second has no reference and checks that arbitrary patterns give ordered matches inside the
// text, and the third compares match positions and segment texts with a Python process. The two
// pattern generators write every segment twice in one pass, in the dialect and in the reference
// syntax, so a change to one spelling needs the same change in the other. Patterns and texts come
// from one seeded random engine per generator, so an added, removed or reordered draw changes the
// cases after it.
struct RandomPattern {
    std::u16string strDialect;
    std::string strEre;
};

// Pattern() and Line() draw from the same m_rng, so the lines a pattern meets depend on the draws
// made before them. The second test uses this class for its Below() alone.
class PatternGenerator {
public:
    explicit PatternGenerator(uint32_t nSeed) : m_rng(nSeed) {}

    // The distribution includes both of its bounds, hence n - 1; n must be at least 1. How it maps
    // engine output to a number is left to the standard library, so one seed can give other cases
    // elsewhere.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // Both length limits are inclusive. The letters a, b and c need no escaping in either syntax,
    // which lets callers use one string for both.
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
        // True after a list or class that was written without a quantifier. It starts false
        // because a leading *, + or ? has nothing before it to quantify.
        bool bBareCloser = false;
        for (int i = 0; i < nSegments; ++i) {
            int nKind = Below(7);
            // A quantifier right after ")" or "]" would quantify that segment.
            if (nKind == 5 && bBareCloser)
                nKind = 0;
            // Kind 2 is left out because its class already carries + or *, so a further * opens an
            // any-character segment. After "(a|b)" a bare * would repeat the list in the dialect
            // while the ERE would gain ".*", two different patterns.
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
                // One draw in eight picks no letter. "[]" cannot be passed on, since in ERE a ]
                // right after [ is a member of the set and not its end.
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
                // Two or three alternatives. The retry loop ends because any two accepted words
                // leave a third one possible: after "a" and "b" there are still "c" and "cc".
                // Longer lists or fewer letters could break that.
                const int nCount = 2 + Below(2);
                while (int(alternatives.size()) < nCount) {
                    const std::string w = Word(1, 2);
                    bool bInside = false;
                    // Looking both ways also rejects duplicates, as a word contains itself.
                    for (const std::string& other : alternatives)
                        bInside |= other.find(w) != std::string::npos || w.find(other) != std::string::npos;
                    if (!bInside)
                        alternatives.push_back(w);
                }
                // The opening parenthesis makes the size 1, so the test for a size above 1 leaves
                // out the bar before the first word.
                std::string list = "(";
                for (const std::string& w : alternatives)
                    list += (list.size() > 1 ? "|" : "") + w;
                list += ")";
                Append(p, list, list);
                break;
            }
            case 5: {
                const int q = Below(3);
                // The dialect's bare * + ? each stand for a segment of arbitrary characters, so
                // the ERE needs a dot in front of the quantifier, and ? becomes a lone dot for
                // exactly one character.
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

    // No line end is generated, so ^ and $ can hold only at the two ends of the string and the
    // dot's treatment of line ends plays no part. Empty lines do occur.
    std::string Line() { return Word(0, 10); }

private:
    std::mt19937 m_rng;

    // Takes both spellings in one call so that the two strings stay in step, segment by segment.
    static void Append(RandomPattern& p, const std::string& dialect, const std::string& ere)
    {
        p.strDialect += QString::fromStdString(dialect).toStdU16String();
        p.strEre += ere;
    }
};

TEST(RegularRandom, AgreesWithExtendedRegexOnWhetherALineMatches)
{
    PatternGenerator gen(20240611);
    // One parser takes all the patterns in turn, so state left over from an earlier pattern can
    // show up as a mismatch too.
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
            // The increment runs on every mismatch, but only the first 20 are printed; the total
            // is checked after the loops.
            if (bOurs != bTheirs && ++nMismatches <= 20)
                ADD_FAILURE() << "pattern " << p.strEre << " line \"" << line << "\": ours " << bOurs
                              << ", ERE " << bTheirs;
        }
    }
    EXPECT_EQ(nMismatches, 0);
    // Both outcomes are well represented.
    EXPECT_GT(nMatching, nChecked / 5);
    // With 1000 patterns of 20 lines, nChecked is 20000, so the matching lines must number more
    // than 4000 and fewer than 16000. Otherwise an engine that gives one constant answer would be
    // hardly tested.
    EXPECT_LT(nMatching, nChecked * 4 / 5);
}

} // namespace

namespace {

// Any piece of the dialect, quantifiers, anchors and line ends included.
std::u16string RandomPiece(PatternGenerator& gen)
{
    // The pieces are joined without separators, so neighbours act on each other: a lone "[" or "("
    // runs into what follows, and a lone backslash precedes the next piece's first character.
    // Unfinished and odd constructs are wanted here.
    static const char16_t* const pieces[] = {
        u"a", u"b", u"ab", u"A", u"\\n", u"\\r", u"*", u"+", u"?", u"^", u"$", u"[a|b]", u"[|!a]",
        u"[\\r|\\n]", u"[]", u"[!a]", u"[a-c]+", u"[ |\\t]*", u"(a|ab)", u"(b|!a)+", u"{ab|B}*", u"(|a)",
        u"(a\\nb)", u"[a]$", u"(a|b)$", u"^[a]*", u"[", u"(", u"}", u"\\"};
    // The division counts the entries, so a new piece is picked up by itself, though it shifts the
    // later draws.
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
            // Every line but the last gets an end, LF or CR LF at random within one text. The last
            // line may be empty, which leaves a text that closes with a line end.
            if (i + 1 < nLines)
                line += gen.Below(2) ? u"\n" : u"\r\n";
            lines.push_back(line);
        }
        // Set before Compile, so that a failure in any later step of the round names its pattern.
        SCOPED_TRACE(QString::fromStdU16String(pattern).toStdString());
        CVectorLineSource source(lines);
        Compile(parser, pattern);
        int64_t nLine = 0, nColumn = 0;
        int nMatches = 0;
        while (auto m = FindFrom(parser, source, nLine, nColumn)) {
            // Offsets into the joined text make positions on different lines comparable. nFrom is
            // where this search started, and a match must not begin before it.
            const int64_t nFrom = source.Offset(nLine, nColumn);
            const int64_t b = source.Offset(m->nBeginLine, m->nBeginColumn);
            const int64_t e = source.Offset(m->nEndLine, m->nEndColumn);
            ASSERT_LE(nFrom, b);
            ASSERT_LE(b, e);
            ASSERT_LE(e, int64_t(source.Text().size()));
            ASSERT_LT(m->nBeginLine, source.GetDocLineCount());
            // Guards against a search that stops advancing. A text has at most 6 lines of 7 units
            // and 5 line ends of 2, 52 units in all, so a loop that moves on stays well below 200.
            ASSERT_LT(++nMatches, 200);
            // The result is not read here; the call checks that segment texts can be worked out
            // for any match, however odd the pattern.
            parser.ProcessMatch();
            // Moves nLine and nColumn to the next start, past an empty match as well; false means
            // the text is used up.
            if (!NextStart(source, *m, nLine, nColumn))
                break;
        }
    }
}

} // namespace

// ---- The engine against Python's re with lazy repetition ----
//
// On the common subset (literal text, classes with ranges and exclusions,
// ( ) and { } lists with + and *, the any-character segments, ^ and $) the
// dialect is re with lazy repetition: the match begins where its first
// segment can begin earliest and each repeated segment takes as little as the
// segments after it allow. Each segment becomes one group, so the segment
// texts are compared too. The texts run through a text window in UTF-8 and
// both UTF-16 forms, with LF and CR LF lines, empty lines and characters
// outside ASCII (one of them a surrogate pair); every match from the top to
// the end of the text is compared, each search going on as Find All does.

#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/text_window_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <set>

namespace {

struct OracleCase {
    std::u16string pattern;
    QString python;
    // Also the number of groups in the Python pattern, and the count the parser must report before
    // any match is compared.
    int nSegments = 0;
    std::u16string text;
    int nEncoding = ENCODING_UTF8;
    int nLineEnd = LINE_END_UNIX;
};

// nBegin and nEnd are UTF-16 offsets into the whole text, line ends included. The defaulted
// comparison covers the segment texts, so equal spans with a different split between segments
// still count as a mismatch.
struct OracleMatch {
    int64_t nBegin = 0;
    int64_t nEnd = 0;
    QStringList texts;
    bool operator==(const OracleMatch&) const = default;
};

// Runs each case's pattern over its text with /usr/bin/python3 (Debian's:
// another python3 may come first on PATH); every match as Find All finds
// them, positions in UTF-16 units.
const char* const kOracleScript = R"PY(
import json, re, sys
cases = json.load(open(sys.argv[1], encoding='utf-8'))
out = []
for c in cases:
    rx = re.compile(c['p'], re.M)
    t = c['t']
    units = [0]
    for ch in t:
        units.append(units[-1] + (2 if ord(ch) > 0xFFFF else 1))
    found = []
    pos = 0
    while pos <= len(t) and len(found) < 60:
        m = rx.search(t, pos)
        if not m:
            break
        found.append([units[m.start()], units[m.end()], list(m.groups(''))])
        e = m.end()
        if e > m.start():
            pos = e
        elif e < len(t) and t[e] not in '\r\n':
            pos = e + 1
        else:
            k = t.find('\n', e)
            if k < 0:
                break
            pos = k + 1
    out.append(found)
json.dump(out, open(sys.argv[2], 'w', encoding='utf-8'))
)PY";

// Builds a case so that both sides must agree on it: combinations that the dialect would read as a
// different number of segments are replaced while the pattern is drawn.
class OracleGenerator {
public:
    explicit OracleGenerator(uint32_t nSeed) : m_rng(nSeed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    OracleCase Case()
    {
        OracleCase c;
        const int nSegments = 1 + Below(4);
        bool bAfterCloser = false;
        bool bAfterText = false;
        for (int i = 0; i < nSegments; ++i) {
            const bool bFirst = i == 0;
            const bool bLast = i + 1 == nSegments;
            // ^ opens the segment; mostly on the first one.
            const bool bBegin = Below(bFirst ? 4 : 16) == 0;
            // Drawn before the segment's body because Class() needs it. A $ in the middle can
            // still be matched, since a later class may read the line end and carry on.
            const bool bEnd = Below(bLast ? 4 : 16) == 0;
            int nKind = Below(8);
            // A quantifier right after a closer quantifies that segment, and
            // literal text right after literal text is one segment.
            if (nKind == 7 && bAfterCloser && !bBegin)
                nKind = 0;
            // This cannot undo the replacement above, because bAfterCloser and bAfterText are
            // never both true. With ^ in front neither replacement is needed, as the anchor opens
            // a new segment.
            if (nKind <= 1 && bAfterText && !bBegin)
                nKind = 2;
            std::u16string dialect = bBegin ? u"^" : u"";
            // The anchor ends up inside the group, which is harmless because it has no width and
            // adds nothing to the group's text.
            QString python = bBegin ? u"^"_qs : QString();
            switch (nKind) {
            case 0:
            case 1: {
                const std::u16string w = Word(u"abcA\u00E9", 1, 3);
                dialect += w;
                python += Escape(w);
                break;
            }
            case 2:
            case 3:
                Class(dialect, python, bEnd);
                break;
            case 4:
            case 5:
                List(dialect, python, true);
                break;
            case 6:
                List(dialect, python, false);
                break;
            default: {
                const int q = Below(3);
                dialect += q == 0 ? u"*" : q == 1 ? u"+" : u"?";
                // Python's dot leaves out only \n and would take the \r of a CR LF, so the set
                // names both. The trailing ? makes the repetition lazy.
                python += q == 0 ? u"[^\\r\\n]*?"_qs : q == 1 ? u"[^\\r\\n]+?"_qs : u"[^\\r\\n]"_qs;
                break;
            }
            }
            // Set for classes and lists even when they drew their own + or *, since Class() and
            // List() do not report that. Some valid combinations are lost, but none is misread.
            bAfterCloser = nKind >= 2 && nKind <= 6;
            bAfterText = nKind <= 1;
            c.pattern += dialect;
            c.python += u'(' + python + u')';
            if (bEnd) {
                c.pattern += u'$';
                // Stands outside the group as a lookahead. In "a\r\nb" it holds at offsets 1 and 4
                // but not at 2, between \r and \n, where Python's own multiline $ would hold.
                c.python += u"(?=\\r\\n|(?<!\\r)\\n|\\Z)"_qs;
                // Text after a $ starts a segment of its own.
                bAfterText = false;
            }
            ++c.nSegments;
        }
        c.nLineEnd = Below(2) ? LINE_END_UNIX : LINE_END_DOS;
        const std::u16string lineEnd = c.nLineEnd == LINE_END_UNIX ? u"\n" : u"\r\n";
        const int nLines = 1 + Below(4);
        for (int i = 0; i < nLines; ++i) {
            if (i > 0)
                c.text += lineEnd;
            std::u16string line = Word(u"aabbcA \u00C9\u00E9\u4E2D", 0, 8);
            // The line holds no surrogates yet, so the insertion cannot split a pair. Python sees
            // one character of two units, so a single ? or an excluding class must take both units
            // to agree.
            if (Below(12) == 0)
                line.insert(size_t(Below(int(line.size()) + 1)), u"\U0001F600");
            c.text += line;
        }
        // Leaves an empty last line, where ^, $ and empty matches meet the end of the text.
        if (Below(4) == 0)
            c.text += lineEnd;
        return c;
    }

private:
    std::mt19937 m_rng;

    // Picks single UTF-16 units, so the alphabet must not hold a surrogate pair. A letter listed
    // twice comes up twice as often.
    std::u16string Word(const std::u16string& alphabet, int nMin, int nMax)
    {
        std::u16string s;
        const int n = nMin + Below(nMax - nMin + 1);
        for (int i = 0; i < n; ++i)
            s += alphabet[size_t(Below(int(alphabet.size())))];
        return s;
    }

    static QString PyUnit(char16_t ch)
    {
        if (ch == u'\r')
            return u"\\r"_qs;
        if (ch == u'\n')
            return u"\\n"_qs;
        if (ch < 0x80 && QChar(ch).isLetterOrNumber())
            return QString(QChar(ch));
        return u"\\u"_qs + QString::number(ch, 16).rightJustified(4, u'0');
    }
    static QString Escape(const std::u16string& s)
    {
        QString out;
        for (char16_t ch : s)
            out += PyUnit(ch);
        return out;
    }

    // A class: included items (units, a range, line ends) or every unit but
    // some; with + or * or once. With $ the class reads no line end.
    void Class(std::u16string& dialect, QString& python, bool bEnd)
    {
        static const char16_t* const units = u"abcA\u00E9\u4E2D";
        static const char16_t* const ranges[] = {u"a-b", u"a-c", u"b-c", u"A-C"};
        // Collects the units that the items name, to be written out one by one for Python. For an
        // excluding class these are the units left out.
        std::set<char16_t> set;
        const bool bExclude = Below(3) == 0;
        std::u16string items;
        auto add = [&](const std::u16string& item) {
            items += items.empty() ? item : u"|" + item;
        };
        // Reads the ends of the range from r[0] and r[2], so every entry in ranges must be one
        // unit, a hyphen and one unit.
        auto applyRange = [&](const char16_t* r, bool bAllow) {
            for (char16_t ch = r[0]; ch <= r[2]; ++ch)
                bAllow ? (void)set.insert(ch) : (void)set.erase(ch);
        };
        if (bExclude) {
            // The empty item before the first bar admits every unit and the ! items take some
            // away. With 'a' and then the range b-c, items grows to "|!a" and "|!a|!b-c", and
            // Python gets [^abc].
            items = u"|";
            const int n = 1 + Below(2);
            for (int i = 0; i < n; ++i) {
                if (Below(3) == 0) {
                    const char16_t* r = ranges[Below(4)];
                    items += (i ? u"|!" : u"!") + std::u16string(r);
                    applyRange(r, true);
                } else {
                    const char16_t ch = units[Below(6)];
                    items += (i ? u"|!" : u"!") + std::u16string(1, ch);
                    set.insert(ch);
                }
            }
        } else {
            const int n = 1 + Below(3);
            for (int i = 0; i < n; ++i) {
                // For a class with $, a draw of 1 falls through to the last branch and adds a
                // plain unit in place of a line end.
                const int k = Below(8);
                if (k == 0) {
                    const char16_t* r = ranges[Below(4)];
                    add(r);
                    applyRange(r, true);
                } else if (k == 1 && !bEnd) {
                    const bool bLf = Below(2);
                    add(bLf ? u"\\n" : u"\\r");
                    set.insert(bLf ? u'\n' : u'\r');
                } else if (k == 2) {
                    // One item of two units sets both.
                    const std::u16string w = Word(units, 2, 2);
                    add(w);
                    set.insert(w.begin(), w.end());
                } else {
                    const char16_t ch = units[Below(6)];
                    add(std::u16string(1, ch));
                    set.insert(ch);
                }
            }
        }
        const int q = Below(3);
        dialect += u"[" + items + u"]" + (q == 0 ? u"+" : q == 1 ? u"*" : u"");
        // Both branches insert at least one unit, so Python is not handed an empty set, which it
        // would reject or misread.
        QString members;
        for (char16_t ch : set)
            members += PyUnit(ch);
        // Without $ an excluding class may run over line ends on both sides. With $ the dialect's
        // class stops at them, so Python's set has to exclude them by name.
        if (bExclude)
            python += u"[^"_qs + members + (bEnd ? u"\\r\\n"_qs : QString()) + u']';
        else
            python += u'[' + members + u']';
        python += q == 0 ? u"+?"_qs : q == 1 ? u"*?"_qs : QString();
    }

    // A list of alternatives none of which lies inside another (so the one
    // that ends first is also the one that starts first), with + or * or
    // once. A repeated list repeats one alternative at a time.
    void List(std::u16string& dialect, QString& python, bool bCase)
    {
        std::vector<std::u16string> alternatives;
        const int nCount = 1 + Below(3);
        // The first word is always accepted, so the list has at least one alternative. The limit
        // of 20 tries bounds the loop at the price of sometimes fewer than nCount.
        for (int nTries = 0; int(alternatives.size()) < nCount && nTries < 20; ++nTries) {
            const std::u16string w = Word(bCase ? u"abc\u00E9" : u"abAB\u00E9\u00C9", 1, 3);
            // Compared in lower case because { } ignores case: there "a" and "A" would be the same
            // alternative.
            const QString fold = QString::fromStdU16String(w).toLower();
            bool bInside = false;
            for (const std::u16string& other : alternatives) {
                const QString otherFold = QString::fromStdU16String(other).toLower();
                bInside |= otherFold.contains(fold) || fold.contains(otherFold);
            }
            if (!bInside)
                alternatives.push_back(w);
        }
        const int q = Below(3);
        std::u16string list = bCase ? u"(" : u"{";
        QString alternation;
        for (size_t i = 0; i < alternatives.size(); ++i) {
            list += (i ? u"|" : u"") + alternatives[i];
            // The repetition sits on each alternative and not on the whole group, because a
            // repeated list stays with the alternative it began with.
            alternation += (i ? u"|(?:"_qs : u"(?:"_qs) + Escape(alternatives[i]) + (q == 2 ? u")"_qs : u")+?"_qs);
        }
        list += bCase ? u")" : u"}";
        dialect += list + (q == 0 ? u"+" : q == 1 ? u"*" : u"");
        python += (bCase ? u"(?:"_qs : u"(?i:"_qs) + alternation + u')' + (q == 1 ? u"??"_qs : QString());
    }
};

class RegularOracle : public textwindow::TextWindowTest {
protected:
    // The engine's matches over the loaded text, as Find All finds them.
    std::vector<OracleMatch> EngineMatches(CRegularParser& parser, const std::u16string& text)
    {
        // A line starts after each \n, so the \r of a CR LF counts as part of the line before it,
        // and a closing line end yields one more, empty line.
        std::vector<int64_t> lineStart{0};
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == u'\n')
                lineStart.push_back(int64_t(i) + 1);
        const auto offset = [&](int64_t nLine, int64_t nColumn) {
            // A line beyond the last gives -1, which Python cannot report, so a bad position shows
            // as a mismatch and not as a read outside the vector.
            return nLine < int64_t(lineStart.size()) ? lineStart[size_t(nLine)] + nColumn : -1;
        };
        std::vector<OracleMatch> found;
        parser.SetTextEditor(&w);
        int64_t nLine = 0, nColumn = 0;
        // Must equal the limit of 60 in the Python script, or long match lists would differ in
        // length.
        while (found.size() < 60) {
            // bl and bc go in as the start of the search and come back as the start of the match;
            // el and ec come back as its end.
            int64_t bl = nLine, bc = nColumn, el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
            if (!parser.Find(bl, bc, el, ec))
                break;
            // Has to come after a successful Find and before the GetValue calls, which fetch this
            // match's segment texts.
            parser.ProcessMatch();
            OracleMatch m{offset(bl, bc), offset(el, ec), {}};
            for (int i = 0; i < parser.GetSegmentCount(); ++i)
                m.texts << parser.GetValue(CRegularParser::SegmentName(i));
            found.push_back(m);
            const bool bEmpty = bl == el && bc == ec;
            nLine = el;
            nColumn = ec;
            // An empty match would be found again at the same place, so the position is stepped
            // on, as the script does with pos. A match with text goes on from its end.
            if (bEmpty && !w.StepDocPosition(nLine, nColumn))
                break;
        }
        return found;
    }
};

// Makes line ends visible in failure messages; the compared data keep the real characters.
QString Shown(const std::u16string& s)
{
    return QString::fromStdU16String(s).replace(u"\r"_qs, u"\\r"_qs).replace(u"\n"_qs, u"\\n"_qs);
}

std::string Describe(const std::vector<OracleMatch>& matches)
{
    QString s;
    for (const OracleMatch& m : matches)
        s += u"[%1,%2)"_qs.arg(m.nBegin).arg(m.nEnd) + u'{' + m.texts.join(u'|').replace(u"\r"_qs, u"\\r"_qs).replace(u"\n"_qs, u"\\n"_qs) + u"} "_qs;
    return s.toStdString();
}

TEST_F(RegularOracle, AgreesWithPythonLazyRegularExpressions)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    // A missing interpreter fails the test instead of skipping it, so the comparison cannot drop
    // out unnoticed.
    ASSERT_TRUE(QFileInfo::exists(python)) << "the oracle needs Debian's python3";
    // CV_ORACLE_SEED and CV_ORACLE_CASES run other and more cases by hand.
    OracleGenerator gen(uint32_t(qEnvironmentVariableIntValue("CV_ORACLE_SEED")) + 20260115);
    // A value that is not a number reads as 0. The test then fails at the bounds below, since 0
    // matches are not more than 0.
    const int nCases = qEnvironmentVariableIsSet("CV_ORACLE_CASES") ? qEnvironmentVariableIntValue("CV_ORACLE_CASES") : 3000;
    std::vector<OracleCase> cases;
    const int encodings[] = {ENCODING_UTF8, ENCODING_UTF16LE, ENCODING_UTF16BE};
    for (int i = 0; i < nCases; ++i) {
        OracleCase c = gen.Case();
        // Chosen by index and not by a draw, so the encodings share the cases evenly and do not
        // disturb the generated patterns.
        c.nEncoding = encodings[i % 3];
        cases.push_back(c);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QJsonArray input;
    // All the cases go into one array, so Python is started once. Results are matched to cases by
    // index, which makes the order here binding.
    for (const OracleCase& c : cases)
        input.append(QJsonObject{{"p", c.python}, {"t", QString::fromStdU16String(c.text)}});
    {
        // The enclosing block closes both files before Python starts; without it, buffered data
        // might not have reached the disk.
        QFile f(dir.filePath("in.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
        QFile script(dir.filePath("oracle.py"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kOracleScript);
    }
    QProcess process;
    process.start(python, {dir.filePath("oracle.py"), dir.filePath("in.json"), dir.filePath("out.json")});
    // Two minutes for the whole batch. The wait also returns false if the process could not be
    // started.
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile outFile(dir.filePath("out.json"));
    ASSERT_TRUE(outFile.open(QIODevice::ReadOnly));
    const QJsonArray output = QJsonDocument::fromJson(outFile.readAll()).array();
    ASSERT_EQ(output.size(), qsizetype(cases.size()));

    CRegularParser parser;
    int nMismatches = 0, nWithMatches = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const OracleCase& c = cases[i];
        std::vector<OracleMatch> theirs;
        for (const QJsonValue& v : output[qsizetype(i)].toArray()) {
            const QJsonArray a = v.toArray();
            // The script writes each match as begin, end and the list of group texts, with an
            // empty string for a group that took no part.
            OracleMatch m{a[0].toInteger(), a[1].toInteger(), {}};
            for (const QJsonValue& t : a[2].toArray())
                m.texts << t.toString();
            theirs.push_back(m);
        }
        // EngineMatches reads the window, so the text must be loaded first, in this case's
        // encoding and with its line ends.
        Load(c.text, c.nEncoding, c.nLineEnd);
        parser.Reset();
        parser.ParseRegularExpression(QString::fromStdU16String(c.pattern));
        // Segment texts are compared by position, so a different count makes the comparison
        // meaningless. It ends the test at once, unlike a mismatch.
        ASSERT_EQ(parser.GetSegmentCount(), c.nSegments) << Shown(c.pattern).toStdString();
        const std::vector<OracleMatch> ours = EngineMatches(parser, c.text);
        nWithMatches += !theirs.empty();
        if (ours != theirs && ++nMismatches <= 25)
            ADD_FAILURE() << "pattern " << Shown(c.pattern).toStdString() << "  (re " << c.python.toStdString()
                          << ")\n  text \"" << Shown(c.text).toStdString() << "\" encoding " << c.nEncoding
                          << "\n  ours   " << Describe(ours) << "\n  theirs " << Describe(theirs);
    }
    EXPECT_EQ(nMismatches, 0);
    // Both outcomes are well represented.
    EXPECT_GT(nWithMatches, int(cases.size()) / 5);
    // Counted by Python's results: of 3000 cases more than 600 and fewer than 2400 must have a
    // match.
    EXPECT_LT(nWithMatches, int(cases.size()) * 4 / 5);
}

} // namespace
