// The editor windows' Find Next, Find Previous, Find All, Replace and Replace
// All with the pattern engine over a text window.

#include "search/regular_parser.h"

#include "core/global_component.h"
#include "editor/edit_bin.h"
#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/search_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_file.h"
#include "text/buffer_search.h"
#include "text/dynamic_tree_dummy_nodes.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace textwindow;

namespace {

class EditPattern : public ReplaceWindowTest {
protected:
    ~EditPattern() override { parser.Reset(); }

    // The pattern and replacement compiled and bound to the text window;
    // the find entry quoted by the reports.
    void Bind(const std::u16string& pattern, const std::u16string& replacement = u"")
    {
        parser.Reset();
        ASSERT_EQ(parser.ParseRegularExpression(QString::fromStdU16String(pattern)), 1);
        ASSERT_EQ(parser.ParseReplaceString(QString::fromStdU16String(replacement)), 1);
        parser.SetTextEditor(&w);
        Prepare(pattern);
        PrepareReplace(replacement);
    }

    CRegularParser parser;
};

constexpr uint32_t kPattern = FR_REGULAR_EXPRESSION;

TEST_F(EditPattern, StepSearches)
{
    struct Case {
        const char* name;
        const char16_t* pattern;
        bool previous;
        int64_t anchor, caret;
        uint32_t flags;
        int result;
        int64_t selFrom, selTo;
        int boxes;
    };
    // "ab ab\nxaab": matches of "ab" at 0, 3 and 8; "[a]*" at the end of a
    // pattern takes as little as it can, so every match is empty.
    const Case cases[] = {
        {"next from the caret", u"ab", false, 1, 1, kStep, 1, 3, 5, 0},
        {"next after the last match wraps to the first", u"ab", false, 10, 10, kStep, 1, 0, 2, 0},
        {"previous with the first match selected wraps to the last", u"ab", true, 0, 2, kStep, 1, 8, 10, 0},
        {"previous: the last match that ends before the selection's start", u"ab", true, 8, 10, kStep, 1, 3, 5, 0},
        {"previous from inside a match takes the one before it", u"ab", true, 4, 4, kStep, 1, 0, 2, 0},
        {"no match: one box after the wrap", u"zz", false, 3, 5, kStep, 0, 5, 5, 1},
        {"no match backwards: one box", u"zz", true, 3, 5, kStep, 0, 5, 5, 1},
        {"an empty match at the caret is passed over", u"[a]*", false, 6, 6, kStep, 1, 7, 7, 0},
        {"the next empty match, at the end of the line", u"[a]*", false, 9, 9, kStep, 1, 10, 10, 0},
    };
    Load(u"ab ab\nxaab", ENCODING_UTF16LE, LINE_END_UNIX, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bind(c.pattern);
        // Offsets in the test count units; the mark and the UTF-16 units are
        // two bytes each.
        const auto bytes = [](int64_t n) { return 2 + 2 * n; };
        Select(w, bytes(c.anchor), bytes(c.caret));
        MessageRecorder messages;
        const uint32_t nFlags = c.flags | kPattern;
        const int r = c.previous ? w.FindPrevious(nullptr, kPath, nFlags) : w.FindNext(nullptr, kPath, nFlags);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(Selection(w), std::make_pair(bytes(c.selFrom), bytes(c.selTo)));
        EXPECT_EQ(messages.texts.size(), c.boxes);
    }
}

// A pattern search with only the hex window bound finds nothing and never
// reads the text window.
TEST_F(EditPattern, OnlyTheHexWindowBoundFindsNothing)
{
    Load(u"ab ab", ENCODING_UTF8, LINE_END_UNIX);
    Bind(u"ab", u"x");
    CEditBin hex;
    hex.m_pBuffer = &buffer;
    parser.SetHexEditor(&hex);
    MessageRecorder messages;
    for (CEditBase* pEdit : {static_cast<CEditBase*>(&w), static_cast<CEditBase*>(&hex)}) {
        Select(*pEdit, 0, 0);
        EXPECT_EQ(pEdit->FindNext(nullptr, kPath, kStep | kPattern), 0);
        EXPECT_EQ(pEdit->FindPrevious(nullptr, kPath, kStep | kPattern), 0);
        pEdit->FindAll(nullptr, kPath, kPattern);
        pEdit->ReplaceAll(nullptr, kPath, FR_REPLACE_ALL | kPattern);
    }
    EXPECT_EQ(messages.texts.size(), 4);
    EXPECT_TRUE(TakeQueuedOutputLines().isEmpty());
    EXPECT_EQ(Text(), "ab ab");
    EXPECT_EQ(g_nTotalMatches, 0);
}

TEST_F(EditPattern, FindAllListsTheLineWhereAMatchBegins)
{
    Load(u"ab\ncd bc bc\nc", ENCODING_UTF8, LINE_END_UNIX);
    Bind(u"b[\\n]*c");
    w.FindAll(nullptr, kPath, kPattern);
    EXPECT_EQ(TakeQueuedOutputLines(),
              QStringList({u"doc.txt[1]: ab"_qs, u"doc.txt[2]: cd bc bc"_qs,
                           u"- - - - -  - - - - - doc.txt: Found 3 occurrences of \"b[\\n]*c\". - - - - -  - - - - -        "_qs,
                           QString()}));
    EXPECT_EQ(g_nTotalMatches, 3);

    // In a selection only matches that end inside it.
    g_bSearchInSelection = 1;
    Select(w, 4, 10);
    w.FindAll(nullptr, kPath, kPattern);
    EXPECT_EQ(TakeQueuedOutputLines().value(1),
              u"- - - - -  - - - - - doc.txt: Found 1 occurrences of \"b[\\n]*c\". - - - - -  - - - - -        "_qs);
    g_bSearchInSelection = 0;

    // A class that takes nothing at a line's end leaves the match on the
    // line of its first character.
    for (const char16_t* pattern : {u"*b", u"[a]*b", u"*bar"}) {
        SCOPED_TRACE(QString::fromUtf16(pattern).toStdString());
        Load(u"two\nfoo bar\n", ENCODING_UTF8, LINE_END_UNIX);
        Bind(pattern);
        w.FindAll(nullptr, kPath, kPattern);
        EXPECT_EQ(TakeQueuedOutputLines().value(0), u"doc.txt[2]: foo bar"_qs);
    }
}

TEST_F(EditPattern, ReplaceOnlyAnExactMatch)
{
    Load(u"x1 y2 z3", ENCODING_UTF8, LINE_END_UNIX);
    Bind(u"[0-9]+", u"<%01>");
    MessageRecorder messages;
    // A selection that is not the next match only selects it.
    Select(w, 0, 2);
    w.ReplaceNext(nullptr, kPath, nullptr, kStep | kPattern);
    EXPECT_EQ(Text(), "x1 y2 z3");
    EXPECT_EQ(Selection(w), std::make_pair(int64_t(1), int64_t(2)));
    // Exactly the match: replaced, and the following one is selected.
    const int nVersion = buffer.GetCurrentVersion();
    w.ReplaceNext(nullptr, kPath, nullptr, kStep | kPattern);
    EXPECT_EQ(Text(), "x<1> y2 z3");
    EXPECT_EQ(Selection(w), std::make_pair(int64_t(6), int64_t(7)));
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(EditPattern, ReplaceAllReports)
{
    struct Case {
        uint32_t flags;
        QString line;
    };
    const Case cases[] = {
        {0, u"doc.txt: 2 occurrences of \"[0-9]+\" have been replaced to \"<%01>\"."_qs},
        {FR_FROM_SCRIPT, u"doc.txt: 2 occurrences have been processed."_qs},
        {FR_BLANK_LINES, u"doc.txt: 2 blank lines have been removed."_qs},
        {FR_FROM_SCRIPT | FR_BLANK_LINES, u"doc.txt: 2 occurrences have been processed."_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        for (bool bToFile : {false, true}) {
            // Without a mark: the window keeps reading UTF-16.
            Load(u"x1\ny2 z", ENCODING_UTF16BE, LINE_END_UNIX);
            Bind(u"[0-9]+", u"<%01>");
            g_nTotalMatches = 0;
            const std::string expected = Encode(u"x<1>\ny<2> z", ENCODING_UTF16BE, false);
            if (bToFile) {
                const auto [r, bytes] = ToFile(FR_REPLACE_ALL | kPattern | c.flags);
                EXPECT_EQ(r, 1);
                EXPECT_EQ(bytes, expected);
            } else {
                const int nVersion = buffer.GetCurrentVersion();
                w.ReplaceAll(nullptr, kPath, FR_REPLACE_ALL | kPattern | c.flags);
                EXPECT_EQ(Text(), expected);
                EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1) << "one version for all";
                EXPECT_EQ(w.GetLineCount(), 2);
                EXPECT_FALSE(w.HasSelection());
            }
            EXPECT_EQ(TakeQueuedOutputLines(), QStringList({c.line}));
            EXPECT_EQ(g_nTotalMatches, 2);
        }
    }
}

// A pattern that is one fixed text with a fixed replacement is replaced to
// a file by a byte search: the file must be what the engine's way gives (the
// buffer form always takes it), in every encoding, and the panel's prepared
// plain search must be as it was afterwards.
TEST_F(EditPattern, FixedTextReplaceAllToAFileMatchesTheEngine)
{
    struct Case {
        const char* name;
        int encoding;
        const char16_t* text;
        const char16_t* pattern;
        const char16_t* replacement;
        const char16_t* expected;
        int count;
        bool fixed; // searched for as bytes where the encoding holds it
    };
    const Case cases[] = {
        {"literal", ENCODING_UTF8, u"INFO a\nb INFO INFOINFO\n", u"INFO", u"information",
         u"information a\nb information informationinformation\n", 4, true},
        {"escaped opener, shorter", ENCODING_UTF8, u"f(x) (x)\n(", u"\\(x", u"y", u"fy) y)\n(", 2, true},
        {"non-ASCII, UTF-8", ENCODING_UTF8, u"\u00e9t\u00e9 \u20ac\u00e9\n", u"\u00e9", u"e\u0301",
         u"e\u0301te\u0301 \u20ace\u0301\n", 3, true},
        {"UTF-16 LE", ENCODING_UTF16LE, u"\u0100a\u0101 aa\n", u"a", u"\u0102", u"\u0100\u0102\u0101 \u0102\u0102\n", 3, true},
        {"UTF-16 BE", ENCODING_UTF16BE, u"\u0161a a\u0161\n", u"a\u0161", u"", u"\u0161a \n", 1, true},
        {"the ANSI page lacks the text", ENCODING_ANSI, u"a?b\n", u"\u0436", u"x", u"a?b\n", 0, true},
        {"a line break is no fixed text", ENCODING_UTF8, u"a\nb a\n", u"a\\n", u"x", u"a\nb a\n", 0, false},
        {"anchored", ENCODING_UTF8, u"ab ab\nab", u"^ab", u"x", u"x ab\nx", 2, false},
        {"list", ENCODING_UTF8, u"ab ab", u"(ab)", u"<%01>", u"<ab> <ab>", 2, false},
        {"quantified", ENCODING_UTF8, u"aab b", u"a+b", u"x", u"x b", 1, false},
        {"a reference in the replacement", ENCODING_UTF8, u"ab ab", u"ab", u"%01!", u"ab! ab!", 2, false},
    };
    const std::string panelPattern = "panel";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text, c.encoding, LINE_END_UNIX);
        Bind(c.pattern, c.replacement);
        std::u16string find, with;
        EXPECT_EQ(parser.GetFixedReplacement(find, with) == 1, c.fixed);
        SetBufferSearchPattern(panelPattern.data(), int(panelPattern.size()), BUFFER_SEARCH_WHOLE_WORD, 0);
        g_nTotalMatches = 0;
        const auto [r, file] = ToFile(FR_REPLACE_ALL | kPattern | FR_FROM_SCRIPT);
        EXPECT_EQ(r, 1);
        // Without a match nothing is written (the view drops the file).
        EXPECT_EQ(file, c.count ? Encode(c.expected, c.encoding, false) : std::string());
        EXPECT_EQ(g_nTotalMatches, c.count);
        const struBufferSearchPattern kept = GetBufferSearchPattern();
        EXPECT_EQ(kept.bytes, panelPattern);
        EXPECT_EQ(kept.nOptions, BUFFER_SEARCH_WHOLE_WORD);
        const QStringList lines = TakeQueuedOutputLines();

        w.ReplaceAll(nullptr, kPath, FR_REPLACE_ALL | kPattern | FR_FROM_SCRIPT);
        EXPECT_EQ(Text(), Encode(c.expected, c.encoding, false)) << "the engine's way";
        EXPECT_EQ(TakeQueuedOutputLines(), c.count ? lines : QStringList{});
    }
}

// Behind a byte that is no UTF-8 (read as one mark) a text still starts a
// character: the byte search of a fixed text finds it there, as the engine
// does, to a file and in a plain search alike.
TEST_F(EditPattern, FixedTextBehindBytesThatAreNoUtf8)
{
    // "ı" is C4 B1; before its hits stand a lone byte, a cut lead byte and a
    // cut three-byte character.
    const std::string text = "q\xFF\xC4\xB1 \xC3\xC4\xB1 x\xE2\x82\xC4\xB1\n\xC4\xB1\x80\n";
    const std::string expected = "q\xFFi \xC3i x\xE2\x82i\ni\x80\n";
    for (const char16_t* pattern : {u"\u0131", u"(\u0131)"}) {
        SCOPED_TRACE(QString::fromUtf16(pattern).toStdString());
        LoadBytes(text, ENCODING_UTF8, LINE_END_UNIX);
        Bind(pattern, u"i");
        const auto [r, file] = ToFile(FR_REPLACE_ALL | kPattern);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(file, expected);
        w.ReplaceAll(nullptr, kPath, FR_REPLACE_ALL | kPattern);
        EXPECT_EQ(Text(), expected);
        TakeQueuedOutputLines();
    }
    LoadBytes(text, ENCODING_UTF8, LINE_END_UNIX);
    Prepare(u"\u0131");
    g_nTotalMatches = 0;
    w.FindAll(nullptr, kPath, 0);
    EXPECT_EQ(g_nTotalMatches, 4) << "the plain search";
    TakeQueuedOutputLines();
}

// The view's blank-line patterns. Remove Redundant Blank Lines searches on
// from each replacement's start in the buffer, so a run of blank lines
// shrinks to one; through a file the search goes on after each match, so
// each two neighbouring blank lines become one (n lines leave n/2, rounded
// up). Remove Blank Lines removes every blank line either way.
TEST_F(EditPattern, BlankLinePatternsInTheBufferAndToAFile)
{
    struct Case {
        const char* name;
        int lineEnd;
        const char16_t* pattern;
        const char16_t* replacement;
        uint32_t flags;
        const char16_t* text;
        const char16_t* buffer;
        const char16_t* file;
        int count, fileCount;
    };
    const char16_t* const kRedundant = u"^[ \\t]*[\\n][ \\t]*$";
    const char16_t* const kRedundantDos = u"^[ \\t]*[\\r][\\n][ \\t]*$";
    const uint32_t kRedundantFlags = FR_BLANK_LINES | FR_REPLACE_ALL | kPattern | FR_KEEP_CARET;
    const uint32_t kBlankFlags = FR_BLANK_LINES | FR_REPLACE_ALL | kPattern;
    const Case cases[] = {
        {"three empty lines", LINE_END_UNIX, kRedundant, u"%01", kRedundantFlags, u"a\n\n\n\nb\n", u"a\n\nb\n",
         u"a\n\n\nb\n", 2, 1},
        {"three empty lines, CR LF", LINE_END_DOS, kRedundantDos, u"%01", kRedundantFlags,
         u"a\r\n\r\n\r\n\r\nb\r\n", u"a\r\n\r\nb\r\n", u"a\r\n\r\n\r\nb\r\n", 2, 1},
        {"four empty lines", LINE_END_UNIX, kRedundant, u"%01", kRedundantFlags, u"a\n\n\n\n\nb\n", u"a\n\nb\n",
         u"a\n\n\nb\n", 3, 2},
        {"three blank lines of blanks", LINE_END_UNIX, kRedundant, u"%01", kRedundantFlags,
         u"a\n \n  \n\t\nb\n", u"a\n \nb\n", u"a\n \n\t\nb\n", 2, 1},
        {"spaces, then an empty line", LINE_END_UNIX, kRedundant, u"%01", kRedundantFlags, u"a\n  \n\nb",
         u"a\n  \nb", u"a\n  \nb", 1, 1},
        {"remove blank lines", LINE_END_UNIX, u"^[ \\t]*[\\n]", u"", kBlankFlags, u"a\n\n \n\nb\n\n",
         u"a\nb\n", u"a\nb\n", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text, ENCODING_UTF8, c.lineEnd);
        Bind(c.pattern, c.replacement);
        g_nTotalMatches = 0;
        const auto [r, file] = ToFile(c.flags);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(file, Encode(c.file, ENCODING_UTF8, false));
        // The file forms do not read FR_KEEP_CARET.
        EXPECT_EQ(ToFile(c.flags ^ FR_KEEP_CARET).second, file);
        EXPECT_EQ(g_nTotalMatches, 2 * c.fileCount);
        TakeQueuedOutputLines();

        w.ReplaceAll(nullptr, kPath, c.flags);
        EXPECT_EQ(Text(), Encode(c.buffer, ENCODING_UTF8, false));
        EXPECT_EQ(TakeQueuedOutputLines(),
                  QStringList({u"doc.txt: %1 blank lines have been removed."_qs.arg(c.count)}));
    }
}


std::u16string Repeat(const std::u16string& s, int n)
{
    std::u16string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Replace All in the buffer over lines longer than a row (rows of a long
// line are 10,000 bytes): every match is searched for in the text as the
// replacements before it left it, so ^ takes what the earlier ones made a
// line's start; the hits of one line are edited in the window's copy of
// the line, and a match or replacement with a line end leaves it.
TEST_F(EditPattern, ReplaceAllAlongALongLine)
{
    const int n = 6000;
    const std::u16string ab = Repeat(u"ab", n);
    struct Case {
        const char* name;
        int encoding;
        bool bom;
        int lineEnd;
        std::u16string text;
        const char16_t* pattern;
        const char16_t* replacement;
        std::u16string expected;
        int count;
    };
    const Case cases[] = {
        {"same length", ENCODING_UTF8, false, LINE_END_UNIX, ab + u"\nab\n", u"a", u"x",
         Repeat(u"xb", n) + u"\nxb\n", n + 1},
        {"longer", ENCODING_UTF8, false, LINE_END_UNIX, ab + u"\nab", u"a", u"xyz", Repeat(u"xyzb", n) + u"\nxyzb",
         n + 1},
        {"shorter, to nothing", ENCODING_UTF8, false, LINE_END_UNIX, ab + u"\nab\n", u"ab", u"", u"\n\n", n + 1},
        {"segments", ENCODING_UTF8, false, LINE_END_UNIX, ab + u"\n", u"(a)(b)", u"%02%01",
         Repeat(u"ba", n) + u"\n", n},
        {"^ again after each", ENCODING_UTF8, false, LINE_END_UNIX, Repeat(u"a", 2 * n) + u"b\naab\n", u"^a", u"",
         u"b\nb\n", 2 * n + 2},
        {"$", ENCODING_UTF8, false, LINE_END_UNIX, ab + u"\nc\n", u"$", u"!", ab + u"\nc\n!", 1},
        {"$, CR LF", ENCODING_UTF8, false, LINE_END_DOS, ab + u"\r\nc\r\n", u"$", u"!", ab + u"\r\nc\r\n!", 1},
        {"empty matches", ENCODING_UTF8, false, LINE_END_UNIX, Repeat(u"ab", 6000) + u"\n", u"[x]*", u"-",
         u"-" + Repeat(u"a-b-", 6000) + u"\n-", 12002},
        {"CR LF", ENCODING_UTF8, false, LINE_END_DOS, ab + u"\r\nab\r\n", u"b", u"", Repeat(u"a", n) + u"\r\na\r\n",
         n + 1},
        {"line ends matched", ENCODING_UTF8, false, LINE_END_UNIX, ab + u"\nab\nab", u"[a\\n]", u"",
         Repeat(u"b", n + 2), n + 4},
        {"line ends replaced in", ENCODING_UTF8, false, LINE_END_UNIX, Repeat(u"ab", 600) + u"c\n", u"b", u"\\n",
         Repeat(u"a\n", 600) + u"c\n", 600},
        {"UTF-8, wider characters", ENCODING_UTF8, false, LINE_END_UNIX, Repeat(u"\u00e9\U0001F600a", 3000) + u"\n",
         u"a", u"\u00fc\u00fc", Repeat(u"\u00e9\U0001F600\u00fc\u00fc", 3000) + u"\n", 3000},
        {"UTF-8, a pair replaced", ENCODING_UTF8, false, LINE_END_UNIX, Repeat(u"\u00e9\U0001F600a", 3000) + u"\n",
         u"\U0001F600", u"o", Repeat(u"\u00e9oa", 3000) + u"\n", 3000},
        {"UTF-16 LE with a mark", ENCODING_UTF16LE, true, LINE_END_UNIX, Repeat(u"\U0001F600a", 3000) + u"\nab",
         u"a", u"xy", Repeat(u"\U0001F600xy", 3000) + u"\nxyb", 3001},
        {"UTF-16 BE, CR LF", ENCODING_UTF16BE, false, LINE_END_DOS, ab + u"\r\nab\r\n", u"^a", u"",
         u"b" + Repeat(u"ab", n - 1) + u"\r\nb\r\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text, c.encoding, c.lineEnd, c.bom);
        Bind(c.pattern, c.replacement);
        g_nTotalMatches = 0;
        const std::string before = Text();
        w.ReplaceAll(nullptr, kPath, FR_REPLACE_ALL | kPattern);
        TakeQueuedOutputLines();
        EXPECT_EQ(g_nTotalMatches, c.count);
        const std::string text = Text(), expected = Encode(c.expected, c.encoding, c.bom);
        // Long texts: where they part and a little of each from there.
        const size_t nSame =
            size_t(std::mismatch(text.begin(), text.begin() + std::min(text.size(), expected.size()), expected.begin())
                       .first -
                   text.begin());
        EXPECT_EQ(nSame, expected.size()) << "parting at " << nSame << ": " << text.substr(nSame, 20) << " for "
                                          << expected.substr(nSame, 20);
        EXPECT_EQ(text.size(), expected.size());
        // The index follows the text: every line reads back as a fresh
        // index of the same text gives it.
        const int64_t nLines = w.GetDocLineCount();
        std::vector<std::u16string> lines;
        for (int64_t i = 0; i < nLines; ++i)
            lines.push_back(DocLine(i, true));
        const int64_t nRows = w.GetLineCount();
        Index();
        EXPECT_EQ(w.GetDocLineCount(), nLines);
        EXPECT_EQ(w.GetLineCount(), nRows);
        for (int64_t i = 0; i < nLines; ++i)
            EXPECT_EQ(DocLine(i, true), lines[size_t(i)]) << "line " << i;
        uint32_t nFormat = 0;
        ASSERT_EQ(buffer.Undo(nFormat), 1);
        buffer.Recount();
        EXPECT_EQ(Text(), before) << "one undo restores the text";
    }
}


// Pattern Replace All with the quick-mode index, which fills its blocks from
// the buffer and is made again each time the edits leave a line: no line
// behind the edited one is read at the old text's offsets (a hit there was
// missed), and a match found in the lines as they were read before is
// found again in the lines as the index now has them, so no replacement
// lands on the place of a renumbered line. The line end the text is read
// with may change on the way (a CR first, then CR LF once the text between
// them is gone).
TEST_F(EditPattern, ReplaceAllWithTheQuickModeIndex)
{
    struct Case {
        const char* name;
        int lineEnd;
        std::u16string text;
        const char16_t* pattern;
        const char16_t* replacement;
        uint32_t flags;
        std::u16string expected;
        int count;
    };
    const uint32_t kAll = FR_REPLACE_ALL | kPattern;
    // 150 lines, every fifth from the third without a hit.
    const auto lines = [](const std::u16string& hit) {
        return Repeat(Repeat(hit, 2) + u"zz\r\n" + Repeat(hit, 2), 30);
    };
    const Case cases[] = {
        {"hits on many lines", LINE_END_DOS, lines(u"ab K\r\n"), u"K", u"<%01>", kAll, lines(u"ab <K>\r\n"), 120},
        {"a hit far behind the last", LINE_END_UNIX, u"\n\nabab\n" + Repeat(u"\n", 200) + u"abab\n", u"abab",
         u"<%01>", kAll, u"\n\n<abab>\n" + Repeat(u"\n", 200) + u"<abab>\n", 2},
        {"to nothing", LINE_END_MAC, u"ab\r\n\\\nbb\r", u"+", u"", kAll, u"\r\n\n\r", 5},
        {"shorter", LINE_END_MAC, u"ab\r\nc\nbb\r", u"(ab|bb)", u"y", kAll, u"y\r\nc\ny\r", 2},
        {"longer", LINE_END_MAC, u"ab\r\nc\nbb\r", u"(ab|c)", u"xy", kAll, u"xy\r\nxy\nbb\r", 2},
        {"the caret kept", LINE_END_MAC, u"ab\r\nc\nbb\r", u"(ab|bb)", u"", kAll | FR_KEEP_CARET, u"\r\nc\n\r",
         2},
        {"a line end joined", LINE_END_MAC, u"x\rab\ny\r\nzz\r\nq", u"(ab|zz)", u"", kAll, u"x\r\ny\r\n\r\nq",
         2},
    };
    for (const bool bQuick : {false, true}) {
        // Small blocks, so the text fills several.
        g_bConfigLoaded = 1;
        g_mapConfig.insert(u"DYNAMIC_TREE_IN_QUICK_MODE"_qs, bQuick ? u"Y"_qs : u"N"_qs);
        g_mapConfig.insert(u"DYNAMIC_TREE_BOOK_MARK_SIZE"_qs, u"96"_qs);
        LoadDynamicTreeSettings();
        w.DeleteLineTrees();
        w.CreateLineTree();
        g_mapConfig.insert(u"DYNAMIC_TREE_IN_QUICK_MODE"_qs, u"N"_qs);
        LoadDynamicTreeSettings();
        ASSERT_EQ(w.m_pLineTree->IsQuickMode(), bQuick ? 1 : 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bQuick ? ", quick-mode index" : ""));
            Load(c.text, ENCODING_UTF8, c.lineEnd);
            Bind(c.pattern, c.replacement);
            g_nTotalMatches = 0;
            w.ReplaceAll(nullptr, kPath, c.flags);
            TakeQueuedOutputLines();
            EXPECT_EQ(Text(), Encode(c.expected, ENCODING_UTF8, false));
            EXPECT_EQ(g_nTotalMatches, c.count);
        }
    }
    g_mapConfig.remove(u"DYNAMIC_TREE_BOOK_MARK_SIZE"_qs);
}

// Find Previous scans windows that grow backwards from the caret and takes
// the last match of the first window that has one: the same match as the
// scan from the top, matches across a window's start (and several lines)
// included. The window shrunk to a byte puts a window edge on every line.
TEST_F(EditPattern, FindPreviousInGrowingWindowsAsFromTheTop)
{
    const char16_t* const patterns[] = {
        u"ab", u"[a]*b", u"^a", u"b$", u"b[\\n]x", u"[\\n]+", u"a[^x]*b", u"[a]*", u"(ab)+", u"[b\\n]+a",
    };
    const std::u16string text = u"ab ab\nxaab\nab\n\naab ab\nb\nxab";
    const int64_t nDefaultWindow = GetFindPreviousWindow();
    for (int nEncoding : {ENCODING_UTF8, ENCODING_UTF16LE}) {
        Load(text, nEncoding, LINE_END_UNIX);
        const int nUnit = nEncoding == ENCODING_UTF8 ? 1 : 2;
        for (const char16_t* pattern : patterns) {
            SCOPED_TRACE(QString::fromStdU16String(pattern).toStdString());
            Bind(pattern);
            for (int64_t nCaret = 0; nCaret <= int64_t(text.size()); ++nCaret) {
                SCOPED_TRACE(nCaret);
                std::pair<int64_t, int64_t> found[2];
                int results[2] = {};
                for (int k = 0; k < 2; ++k) {
                    SetFindPreviousWindow(k == 0 ? int64_t(1) << 40 : 1);
                    Select(w, nUnit * nCaret, nUnit * nCaret);
                    MessageRecorder messages;
                    results[k] = w.FindPrevious(nullptr, kPath, kStep | kPattern);
                    found[k] = Selection(w);
                }
                EXPECT_EQ(results[1], results[0]);
                EXPECT_EQ(found[1], found[0]);
            }
        }
    }
    SetFindPreviousWindow(nDefaultWindow);
}

} // namespace

namespace {

// The standard output of a shell command.
std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[1 << 16];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A log of short LF lines with ids, levels, requests and timings.
std::string LogLine(std::mt19937& rng)
{
    const auto r = [&rng](int n) { return int(rng() % unsigned(n)); };
    static const char* const levels[] = {"INFO", "DEBUG", "WARN", "ERROR", "error", "Warn"};
    static const char* const words[] = {"served", "queued", "ab", "ababab", "aaaaa", "eRRoR", "x77", "ok"};
    char id[16];
    if (r(3))
        std::snprintf(id, sizeof id, "%d%s", r(100000), r(3) ? "" : "77");
    else
        std::snprintf(id, sizeof id, "%08x", unsigned(rng()));
    std::string line = "2024-06-0" + std::to_string(1 + r(5)) + " 12:0" + std::to_string(r(10)) + ":3" +
                       std::to_string(r(10)) + " [" + levels[r(6)] + "] " + words[r(8)] + " id=" + id;
    switch (r(6)) {
    case 0:
        line += " GET /api/v" + std::to_string(1 + r(3)) + "/items/" + std::to_string(r(1000)) + " took " +
                std::to_string(r(5000)) + "ms";
        break;
    case 1:
        line += " PUT /api/v" + std::to_string(1 + r(3)) + "/x " + words[r(8)] + " took " + std::to_string(r(99)) +
                "ms done";
        break;
    case 2:
        line += std::string(" Level=") + (r(2) ? "warn" : "ok") + "; LEVEL=x1; ababab aaaaa";
        break;
    case 3:
        line += " 77 77 GET /api/vx/ ERRORS " + std::to_string(r(50)) + "ms";
        break;
    default:
        break;
    }
    return line;
}

// The log, made once: 1.1 MiB of lines without hits and a few rich ones,
// with hits at its first and last bytes, across the 1 MiB edge of the
// windows a file is read in, and behind bytes that are no UTF-8.
const std::string& PatternLog()
{
    static const std::string text = [] {
        std::mt19937 rng(133);
        std::string t = "took 77ms ab id=77 start ms\n2024-06-01 12:00:00 [WARN] first\n";
        const size_t kWindow = 1 << 20;
        bool bCrossed = false, bBadBytes = false;
        while (t.size() < kWindow + 60000) {
            if (!bCrossed && t.size() + 400 > kWindow) {
                // "77 " has the edge in its middle.
                const std::string payload = "x id=12377 took 5077ms ERROR";
                t += std::string(kWindow - 9 - t.size() - 1, '.') + "\n" + payload + "\n";
                bCrossed = true;
            } else if (!bBadBytes && t.size() > 300000) {
                // Bytes that are no UTF-8 (the lines of the other encodings
                // end before them).
                t += "q\xFF took 12ms id=3377 ERROR ab\n\xC3 x took 7ms\n";
                bBadBytes = true;
            } else if (rng() % 10 == 0) {
                t += LogLine(rng) + "\n";
            } else {
                t += "q " + std::to_string(rng() % 100000) + " served ok\n";
            }
        }
        return t + "last id=177 ab took 3ms";
    }();
    return text;
}

// A file read in place and indexed, as a document is opened.
struct MappedText {
    CDynamicBuffer buffer;
    CEditText w;
    MappedText(int fd, int nEncoding)
    {
        w.m_pBuffer = &buffer;
        w.SetTreeBuffer(&buffer);
        w.m_nClientWidth = 800;
        w.m_nClientHeight = 320;
        EXPECT_EQ(buffer.AttachFile(fd), 1);
        buffer.Recount();
        w.m_nEditFlags =
            ApplyFileFormat(w.m_nEditFlags, MakeFileFormat(nEncoding, BOM_NONE, LINE_END_UNIX)) | EF_ENCODING_CHOSEN;
        w.m_pLineBreak = &g_LineBreakTable[nEncoding][LINE_END_UNIX];
        w.UpdateBomLength();
        Index();
    }
    ~MappedText()
    {
        w.DeleteLineTrees();
        buffer.Release();
    }
    void Index()
    {
        w.m_pLineTree->Reset();
        w.m_pActiveAdapter->ScanLines(&w, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    }
    std::string Bytes()
    {
        std::string s(size_t(buffer.GetTotalLength()), '\0');
        buffer.ReadData(0, s.data(), int64_t(s.size()));
        return s;
    }
};

// Pattern Find All and Replace All (in the buffer and to a file) give what
// grep -E and sed -E give for the same patterns, on a log read in place:
// the text a match must hold first, last, inside or nowhere, alternatives,
// parts without case, hits side by side, across a window's edge, at the
// first and last bytes, behind a byte that is no character, and across a
// line end (grep -z, sed -z). In UTF-8, in ANSI and in UTF-16 (compared as
// UTF-8).
TEST_F(EditPattern, PatternJobsEqualGrepAndSed)
{
    struct Case {
        const char16_t* pattern;
        const char* ere;
        const char16_t* replacement;
        const char* sed;
        bool z;  // the whole text as one record; grep then takes "." for the line end
    };
    const Case cases[] = {
        {u"id=[0-9]*77 ", "id=([0-9]*)77 ", u"<%02>", "<\\1>", false},
        {u"took [0-9]+ms", "took ([0-9]+)ms", u"%02 ms", "\\1 ms", false},
        {u"[0-9]+ms", "([0-9]+)ms", u"(%01)", "(\\1)", false},
        {u"[a-z]+ took [0-9]+ms", "([a-z]+) took ([0-9]+)ms", u"%03/%01", "\\2/\\1", false},
        {u"(GET|PUT) /api/v[0-9]/", "(GET|PUT) /api/v([0-9])/", u"%03:%01", "\\2:\\1", false},
        {u"{error|warn}", "[Ee][Rr][Rr][Oo][Rr]|[Ww][Aa][Rr][Nn]", u"[%01]", "[&]", false},
        {u"{level=}[a-z]+;", "([Ll][Ee][Vv][Ee][Ll]=)([a-z]+);", u"%02%01", "\\2\\1", false},
        {u"^2024-06-0[1-3] ", "^2024-06-0([1-3]) ", u"day %02 ", "day \\1 ", false},
        {u"ms$", "ms$", u"!", "!", false},
        {u"ab", "ab", u"-", "-", false},
        {u"aa", "aa", u"b", "b", false},
        {u"[A-Z][A-Z][A-Z][A-Z][A-Z]", "[A-Z][A-Z][A-Z][A-Z][A-Z]", u"#", "#", false},
        {u"ms[\\n]2024", "ms\\n2024", u"|", "|", true},
    };
    const std::string& log = PatternLog();
    TempFile utf8(log);
    // The other encodings over the first lines (and the last).
    const std::string head = log.substr(0, log.find('\n', 100000) + 1) + log.substr(log.rfind('\n') + 1);
    TempFile ansi(head);
    const QString wide = QString::fromUtf8(head.data(), qsizetype(head.size()));
    TempFile utf16(Encode(wide.toStdU16String(), ENCODING_UTF16LE, false));
    for (int nEncoding : {ENCODING_UTF8, ENCODING_ANSI, ENCODING_UTF16LE}) {
        const TempFile& source = nEncoding == ENCODING_UTF8 ? utf8 : ansi;
        MappedText text(nEncoding == ENCODING_UTF16LE ? utf16.m_fd : source.m_fd, nEncoding);
        // The document's bytes as UTF-8.
        const auto asUtf8 = [nEncoding](const std::string& bytes) {
            if (nEncoding != ENCODING_UTF16LE)
                return bytes;
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), qsizetype(bytes.size() / 2))
                .toUtf8()
                .toStdString();
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(QString::fromStdU16String(c.pattern).toStdString() + " in encoding " +
                         std::to_string(nEncoding));
            const std::string z = c.z ? "z" : "";
            const std::string file = Quoted(source.m_path);
            const std::string ere = Quoted(c.z ? QString::fromUtf8(c.ere).replace(u"\\n"_qs, u"."_qs).toStdString() : c.ere);
            parser.Reset();
            ASSERT_EQ(parser.ParseRegularExpression(QString::fromStdU16String(c.pattern)), 1);
            ASSERT_EQ(parser.ParseReplaceString(QString::fromStdU16String(c.replacement)), 1);
            parser.SetTextEditor(&text.w);
            Prepare(c.pattern);
            PrepareReplace(c.replacement);

            // Find All: the lines grep lists, and as many hits as grep -o.
            g_nTotalMatches = 0;
            text.w.FindAll(nullptr, kPath, kPattern);
            QStringList listed = TakeQueuedOutputLines();
            const long long nHits = std::atoll(
                Shell("LC_ALL=C grep -" + z + "oE " + ere + " " + file + " | tr -cd " + (c.z ? "'\\0'" : "'\\n'") +
                      " | wc -c")
                    .c_str());
            ASSERT_GT(nHits, 0);
            EXPECT_EQ(g_nTotalMatches, nHits);
            if (!c.z) {
                QStringList expected;
                for (const QString& line : QString::fromUtf8(Shell("LC_ALL=C grep -nE " + ere + " " + file))
                                               .split(u'\n', Qt::SkipEmptyParts)) {
                    const qsizetype nColon = line.indexOf(u':');
                    expected << kPath + u"["_qs + line.left(nColon) + u"]: "_qs + line.mid(nColon + 1);
                }
                ASSERT_GE(listed.size(), 2);
                listed.resize(listed.size() - 2);  // the summary and a blank line
                EXPECT_EQ(listed, expected);
            }

            // Replace All: sed's bytes, in the buffer and to a file.
            const std::string sed = Shell("LC_ALL=C sed -" + z + "E " +
                                          Quoted(std::string("s,") + c.ere + "," + c.sed + ",g") + " " + file);
            const auto [r, written] = ToFileOf(text.w, FR_REPLACE_ALL | kPattern);
            EXPECT_EQ(r, 1);
            EXPECT_TRUE(asUtf8(written) == sed) << "to a file";
            text.w.ReplaceAll(nullptr, kPath, FR_REPLACE_ALL | kPattern);
            EXPECT_TRUE(asUtf8(text.Bytes()) == sed) << "in the buffer";
            TakeQueuedOutputLines();
            uint32_t nFormat = 0;
            ASSERT_EQ(text.buffer.Undo(nFormat), 1);
            text.buffer.Recount();
            text.Index();
        }
    }
}

} // namespace
