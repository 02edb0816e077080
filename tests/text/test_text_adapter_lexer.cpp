// The colouring lexer: a table of (form, file type, row, seed state) to the
// tokens with their colour classes, the colour precedence, and a check that
// lexing allocates nothing.

#include "test_text_adapter_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand instead of through a sanitizer header. The symbol comes from the
// AddressSanitizer runtime, so the declaration and its use below both sit under the macro that the
// compiler sets for such a build.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

// Counts heap allocations while g_bCountNews is set: operator new here, and
// every malloc (Qt allocates with it) through the sanitizer's hook when the
// tests run under it, as they do in CI.
namespace {
// Atomic because the replaced operator new serves the whole program, other threads included.
// Relaxed order is enough: the test sets the flag, calls the lexer and reads the count on one
// thread.
std::atomic<bool> g_bCountNews{false};
// Under the sanitizer one operator new counts twice, once in the operator and once in the hook on
// the malloc it calls. The count is therefore only good for a comparison with zero.
std::atomic<int> g_nNews{0};

#if defined(__SANITIZE_ADDRESS__)
// Runs inside the allocator, so it must not allocate itself; an atomic load and add do not.
void MallocHook(const volatile void*, std::size_t)
{
    if (g_bCountNews.load(std::memory_order_relaxed))
        g_nNews.fetch_add(1, std::memory_order_relaxed);
}
void FreeHook(const volatile void*) {}
// The initialiser is there for its side effect: it installs the hooks during static
// initialisation, before main starts the tests.
const int g_nHooks = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
#endif
} // namespace

// Replaces the global operator for the whole test program. The library's array and nothrow forms
// call this one by default, so they are counted too.
void* operator new(std::size_t n)
{
    if (g_bCountNews.load(std::memory_order_relaxed))
        g_nNews.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, while operator new must give a non-null pointer even for size 0,
    // so a zero request becomes one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced as well, so that blocks from malloc above go back through free
// whichever form the compiler picks.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace adaptertest;

namespace {

// A file type's record as the lexer reads it.
struct Record {
    struSyntaxRecord m_record{};
    // m_record holds a pointer to this map, so a copied Record would still point into the one it
    // came from. The functions below avoid this by keeping each Record static and returning a
    // reference.
    CMapStringToString m_keywords;

    // Fills the markers in three layers, later ones winning: empty strings in every slot so that
    // none is null, then the markup quotes and escapes shared by the records here, then the
    // caller's pairs. A slot the caller leaves out therefore stays empty unless it is one of the
    // four markup slots.
    Record(std::initializer_list<std::pair<int, const char16_t*>> markers, bool bCaseSensitive,
           const char16_t* pszKeywordChars, std::initializer_list<const char*> keywords)
    {
        for (int i = 0; i < MARKER_COUNT; ++i)
            m_record.m_apszMarkers[i] = u"";
        m_record.m_apszMarkers[MARKER_MARKUP_DELIMITER1] = u"\"";
        m_record.m_apszMarkers[MARKER_MARKUP_DELIMITER2] = u"'";
        m_record.m_apszMarkers[MARKER_MARKUP_ESCAPE2] = u"\\\\";
        m_record.m_apszMarkers[MARKER_MARKUP_ESCAPE2 + 1] = u"\\'";
        for (const auto& [nIndex, psz] : markers)
            m_record.m_apszMarkers[nIndex] = psz;
        m_record.m_bCaseSensitive = bCaseSensitive;
        m_record.m_pszKeywordChars = pszKeywordChars;
        // Key and value are the same word. fromLatin1 copies the characters, so the C strings need
        // to live only as long as this constructor runs.
        for (const char* k : keywords)
            m_keywords.insert(QString::fromLatin1(k), QString::fromLatin1(k));
        m_record.m_pKeywordMap = &m_keywords;
    }
};

const char16_t kWordChars[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

// One word on each side of the length limit. Both go into the keyword map of CRecord, so when the
// longer one comes out as plain text its length is the reason, not a missing entry.
const std::string k99(99, 'k');
const std::string k100(100, 'k');

// Each text delimiter is followed by two slots for its escapes: slot 0 is the double quote, 1 and
// 2 its escapes, and slots 3 to 5 repeat this for the apostrophe. With them the row "a\"b" stays
// one string, since the inner quote is taken with its backslash.
Record& CRecord()
{
    static Record r({{MARKER_LINE_COMMENT, u"//"},
                     {MARKER_BLOCK_COMMENT_START, u"/*"},
                     {MARKER_BLOCK_COMMENT_END, u"*/"},
                     {MARKER_TEXT_DELIMITER1, u"\""},
                     {MARKER_TEXT_DELIMITER1 + 1, u"\\\""},
                     {MARKER_TEXT_DELIMITER1 + 2, u"\\\\"},
                     {MARKER_TEXT_DELIMITER1 + 3, u"'"},
                     {MARKER_TEXT_DELIMITER1 + 4, u"\\'"},
                     {MARKER_TEXT_DELIMITER1 + 5, u"\\\\"}},
                    true, kWordChars, {"int", "return", "if", k99.c_str(), k100.c_str()});
    return r;
}

// The two keywords differ in case on purpose. In this record without case sensitivity "print"
// finds PRINT, while "dim" does not find the lower-case entry and stays text.
Record& BasicRecord()
{
    static Record r({{MARKER_LINE_COMMENT, u"REM"}, {MARKER_TEXT_DELIMITER1, u"\""}}, false, kWordChars,
                    {"PRINT", "dim"});
    return r;
}

Record& WebRecord()
{
    static Record r({{MARKER_LINE_COMMENT, u"//"},
                     {MARKER_BLOCK_COMMENT_START, u"/*"},
                     {MARKER_BLOCK_COMMENT_END, u"*/"},
                     {MARKER_TEXT_DELIMITER1, u"\""},
                     {MARKER_TEXT_DELIMITER1 + 1, u"\\\""},
                     {MARKER_TEXT_DELIMITER1 + 3, u"'"},
                     {MARKER_WEB_CODE_START, u"<%"},
                     {MARKER_WEB_CODE_END, u"%>"}},
                    true, kWordChars, {"if"});
    return r;
}

// The keyword list is empty, so the K tokens expected in the XML cases, such as a and b in <a
// b=...>, come from the tag syntax and not from the map.
Record& XmlRecord()
{
    static Record r({{MARKER_BLOCK_COMMENT_START, u"<!--"}, {MARKER_BLOCK_COMMENT_END, u"-->"}}, true, kWordChars,
                    {});
    return r;
}

enum Form { BASE, WEB, XML };

struct Tok {
    std::u16string text;
    char cls;   // C comment, S string, K keyword, V server, T text
    bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t)
{
    return os << t.cls << "\"" << QString::fromStdU16String(t.text).toStdString() << "\"";
}

char ClassLetter(uint32_t nState)
{
    switch (GetTokenClass(nState)) {
    case TokenClass::Comment:
        return 'C';
    case TokenClass::String:
        return 'S';
    case TokenClass::Keyword:
        return 'K';
    case TokenClass::Server:
        return 'V';
    default:
        return 'T';
    }
}

// Shared by the tests and overwritten by the next call, so a token must be copied out before the
// lexer is called again.
char16_t g_token[nTOKEN_BUFFER_UNITS];

// Calls the lexer until it returns 0, passing the same nPos and nState back in each time, since
// the lexer advances the one and carries open comments, strings and tags in the other. For "int x"
// it collects K"int" and then T" x".
std::vector<Tok> LexRow(CTextAdapter& adapter, TestWindow& w, const std::u16string& row, uint32_t nSeed,
                        uint32_t* pnFinal = nullptr)
{
    std::vector<Tok> out;
    uint32_t nState = nSeed;
    int64_t nPos = 0;
    // The bound ends the loop even if a lexer call reports a token without moving on; the test
    // then fails on the token list instead of hanging.
    for (int guard = 0; guard < 1000; ++guard) {
        if (!adapter.GetNextToken(&w, row.c_str(), int64_t(row.size()), &nPos, g_token, &nState))
            break;
        out.push_back({std::u16string(g_token), ClassLetter(nState)});
    }
    if (pnFinal)
        *pnFinal = nState;
    return out;
}

struct LexCase {
    // Becomes the test's name in the suite, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* pszName;
    Form form;
    // A function, not a reference to a record: the table is set up during static initialisation,
    // and the record is built only when a test calls this, after k99 and k100 exist.
    Record& (*record)();
    std::u16string row;
    uint32_t nSeed;
    std::vector<Tok> tokens;
    uint32_t nFinalBits = 0;   // open bits expected after the last token
};

class Lexer : public ::testing::TestWithParam<LexCase> {};

TEST_P(Lexer, GivesTheTokens)
{
    const LexCase& c = GetParam();
    TestWindow w;
    w.m_record = &c.record().m_record;
    CTextAdapterSet set;
    CTextAdapter& adapter = *set.ForKind(c.form == BASE ? 0 : c.form == WEB ? 1 : 2, nullptr);
    uint32_t nFinal = 0;
    EXPECT_EQ(LexRow(adapter, w, c.row, c.nSeed, &nFinal), c.tokens);
    // The state also carries the class bits of the last token. The mask leaves only the bits for
    // what is still open, which is what nFinalBits lists.
    const uint32_t nOpen = LEX_BLOCK_COMMENT | LEX_STRING1 | LEX_STRING2 | LEX_LINE_COMMENT | LEX_IN_TAG |
                           LEX_IN_SCRIPT | LEX_SERVER_CODE;
    EXPECT_EQ(nFinal & nOpen, c.nFinalBits);
}

const std::u16string u99(99, u'k');
const std::u16string u100(100, u'k');

// Two splitting rules explain many of the expected lists. A tab ends the token it stands in, so
// "x\ty" gives "x\t" and "y" although both are text. Markup that stays in the text class is not
// split further, so in "<b>bold</b>" the token between the two names is ">bold</". In server code
// the markers <% and %> are tokens of their own, and an HTML comment open before them goes on
// after them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lexer,
    ::testing::Values(
        // Base form.
        LexCase{"KeywordFirst", BASE, CRecord, u"int x", 0, {{u"int", 'K'}, {u" x", 'T'}}},
        LexCase{"KeywordAfterText", BASE, CRecord, u"x int", 0, {{u"x ", 'T'}, {u"int", 'K'}}},
        LexCase{"KeywordThenTab", BASE, CRecord, u"int\tx", 0, {{u"int", 'K'}, {u"\t", 'T'}, {u"x", 'T'}}},
        LexCase{"TextThenTab", BASE, CRecord, u"x\ty", 0, {{u"x\t", 'T'}, {u"y", 'T'}}},
        LexCase{"EmptyBlockComment", BASE, CRecord, u"/**/", 0, {{u"/**/", 'C'}}},
        LexCase{"BlockCommentLeftOpen", BASE, CRecord, u"a /*", 0, {{u"a ", 'T'}, {u"/*", 'C'}}, LEX_BLOCK_COMMENT},
        LexCase{"StringWithEscape", BASE, CRecord, u"s = \"a\\\"b\";", 0,
                {{u"s = ", 'T'}, {u"\"a\\\"b\"", 'S'}, {u";", 'T'}}},
        LexCase{"StringLeftOpen", BASE, CRecord, u"x = \"abc", 0, {{u"x = ", 'T'}, {u"\"abc", 'S'}}, LEX_STRING1},
        LexCase{"QuoteAtRowEnd", BASE, CRecord, u"x \"", 0, {{u"x ", 'T'}, {u"\"", 'S'}}, LEX_STRING1},
        LexCase{"SecondKindString", BASE, CRecord, u"'a' if", 0, {{u"'a'", 'S'}, {u" ", 'T'}, {u"if", 'K'}}},
        LexCase{"SeededBlockComment", BASE, CRecord, u"x */ int", LEX_BLOCK_COMMENT,
                {{u"x */", 'C'}, {u" ", 'T'}, {u"int", 'K'}}},
        LexCase{"SeededString", BASE, CRecord, u"x\" y", LEX_STRING1, {{u"x\"", 'S'}, {u" y", 'T'}}},
        LexCase{"LineComment", BASE, CRecord, u"x // int c", 0, {{u"x ", 'T'}, {u"// int c", 'C'}}, LEX_LINE_COMMENT},
        LexCase{"CommentInsideWord", BASE, CRecord, u"return//c", 0, {{u"return", 'K'}, {u"//c", 'C'}},
                LEX_LINE_COMMENT},
        LexCase{"Word99IsKeyword", BASE, CRecord, u99 + u" ", 0, {{u99, 'K'}, {u" ", 'T'}}},
        LexCase{"Word100IsNot", BASE, CRecord, u100 + u" ", 0, {{u100 + u" ", 'T'}}},
        // Case rules: line comment in either case, keywords only as the map
        // holds them in upper case.
        LexCase{"RemLowerCase", BASE, BasicRecord, u"rem hello", 0, {{u"rem hello", 'C'}}, LEX_LINE_COMMENT},
        LexCase{"RemAfterText", BASE, BasicRecord, u"x REM y", 0, {{u"x ", 'T'}, {u"REM y", 'C'}}, LEX_LINE_COMMENT},
        LexCase{"KeywordFolded", BASE, BasicRecord, u"print x", 0, {{u"print", 'K'}, {u" x", 'T'}}},
        LexCase{"LowerCaseMapEntry", BASE, BasicRecord, u"dim x", 0, {{u"dim x", 'T'}}},
        // Web page form.
        LexCase{"Anchor", WEB, WebRecord, u"<a href='x'>", 0,
                {{u"<", 'T'}, {u"a", 'K'}, {u" ", 'T'}, {u"href", 'K'}, {u"=", 'T'}, {u"'x'", 'S'}, {u">", 'T'}}},
        LexCase{"TextBetweenTags", WEB, WebRecord, u"<b>bold</b>", 0,
                {{u"<", 'T'}, {u"b", 'K'}, {u">bold</", 'T'}, {u"b", 'K'}, {u">", 'T'}}},
        LexCase{"Doctype", WEB, WebRecord, u"<!DOCTYPE html>", 0,
                {{u"<!", 'T'}, {u"DOCTYPE", 'K'}, {u" ", 'T'}, {u"html", 'K'}, {u">", 'T'}}},
        LexCase{"HtmlComment", WEB, WebRecord, u"text <!-- c --> more", 0,
                {{u"text ", 'T'}, {u"<!-- c -->", 'C'}, {u" more", 'T'}}},
        LexCase{"Script", WEB, WebRecord, u"<SCRIPT>x='a'</script>", 0, {{u"<SCRIPT>x='a'</script>", 'T'}}},
        LexCase{"ScriptLeftOpen", WEB, WebRecord, u"<script>x='a' <!-- c -->", 0,
                {{u"<script>x='a' ", 'T'}, {u"<!-- c -->", 'C'}}, LEX_IN_SCRIPT},
        LexCase{"ServerCode", WEB, WebRecord, u"<% if x %><a>", 0,
                {{u"<%", 'V'}, {u" ", 'V'}, {u"if", 'K'}, {u" x ", 'V'}, {u"%>", 'V'}, {u"<a>", 'T'}}},
        LexCase{"ServerCommentAcrossTab", WEB, WebRecord, u"<%/*a\tb*/%>", 0,
                {{u"<%", 'V'}, {u"/*a\t", 'C'}, {u"b*/", 'C'}, {u"%>", 'V'}}},
        LexCase{"HtmlCommentResumesAfterCode", WEB, WebRecord, u"x<%y%>z-->w", LEX_BLOCK_COMMENT,
                {{u"x", 'C'}, {u"<%", 'V'}, {u"y", 'V'}, {u"%>", 'V'}, {u"z-->", 'C'}, {u"w", 'T'}}},
        LexCase{"KeywordBeforeCodeEnd", WEB, WebRecord, u"<% if%>", 0,
                {{u"<%", 'V'}, {u" ", 'V'}, {u"if", 'K'}, {u"%>", 'V'}}},
        LexCase{"ServerCodeLeftOpen", WEB, WebRecord, u"<% x", 0, {{u"<%", 'V'}, {u" x", 'V'}}, LEX_SERVER_CODE},
        // XML form.
        LexCase{"CommentMarkerInString", XML, XmlRecord, u"<a b=\"x<!--y\">", 0,
                {{u"<", 'T'}, {u"a", 'K'}, {u" ", 'T'}, {u"b", 'K'}, {u"=", 'T'}, {u"\"x<!--y\"", 'S'}, {u">", 'T'}}},
        LexCase{"TabInTag", XML, XmlRecord, u"<a\tb>", 0,
                {{u"<", 'T'}, {u"a", 'K'}, {u"\t", 'T'}, {u"b", 'K'}, {u">", 'T'}}},
        LexCase{"XmlComment", XML, XmlRecord, u"t <!-- c --> u", 0,
                {{u"t ", 'T'}, {u"<!-- c -->", 'C'}, {u" u", 'T'}}},
        LexCase{"SeededTag", XML, XmlRecord, u"b=\"1\">text", LEX_IN_TAG,
                {{u"b", 'K'}, {u"=", 'T'}, {u"\"1\"", 'S'}, {u">text", 'T'}}},
        LexCase{"ApostropheString", XML, XmlRecord, u"<a b='it''s'>", 0,
                {{u"<", 'T'}, {u"a", 'K'}, {u" ", 'T'}, {u"b", 'K'}, {u"=", 'T'}, {u"'it'", 'S'}, {u"'s'", 'S'},
                 {u">", 'T'}}}),
    [](const ::testing::TestParamInfo<LexCase>& info) { return std::string(info.param.pszName); });

// At the end of a row the call returns 0 and leaves the caller's values alone. The seed is an open
// comment, not 0, so that a state wrongly cleared on an empty row would show.
TEST(LexerCalls, EndOfRowAndEmptyRow)
{
    TestWindow w;
    w.m_record = &CRecord().m_record;
    CTextAdapter adapter;
    uint32_t nState = LEX_BLOCK_COMMENT;
    int64_t nPos = 0;
    EXPECT_EQ(adapter.GetNextToken(&w, u"", 0, &nPos, g_token, &nState), 0);
    EXPECT_EQ(nState, LEX_BLOCK_COMMENT);
    nPos = 3;
    EXPECT_EQ(adapter.GetNextToken(&w, u"abc", 3, &nPos, g_token, &nState), 0);
    EXPECT_EQ(nPos, 3);
}

// No record is set here, so the window keeps its default one, and a row with a keyword, a comment
// and a string comes back as a single text token.
TEST(LexerCalls, TheDefaultRecordGivesPlainText)
{
    TestWindow w;
    CTextAdapter adapter;
    EXPECT_EQ(LexRow(adapter, w, u"int /* x */ \"s\"", 0), (std::vector<Tok>{{u"int /* x */ \"s\"", 'T'}}));
}

// The state kept in a row's line entry is translated to the lexer's own bits, and the remaining
// bits, such as the row length and the view line mark, must not leak into it. The last part checks
// the same translation when the entry is fetched through the adapter.
TEST(LexerCalls, SeedFromTheLineEntry)
{
    EXPECT_EQ(LexStateFromEntry(0xC0000000u), 0u);
    EXPECT_EQ(LexStateFromEntry(nIS_IN_BLOCK_COMMENT | nIS_IN_SERVER_CODE | nIS_IN_STRING1 | nIS_IN_STRING2 |
                                nIS_IN_TAG | nIS_IN_SCRIPT | nIS_VIEW_LINE_BEG | 0x1234),
              LEX_BLOCK_COMMENT | LEX_SERVER_CODE | LEX_STRING1 | LEX_STRING2 | LEX_IN_TAG | LEX_IN_SCRIPT);
    TestWindow w;
    w.m_nRowEntry = uint32_t(nIS_VIEW_LINE_BEG) | nIS_IN_STRING2;
    CTextAdapter adapter;
    char16_t buffer[8];
    EXPECT_EQ(adapter.GetRowTextAndState(&w, 0, buffer), LEX_STRING2);
}

// Comment wins over string, string over keyword and keyword over server code. Only the LEX_TOKEN
// bits decide: the last case sets just open-state bits and must give text.
TEST(LexerCalls, ColourPrecedence)
{
    struct Case {
        uint32_t nState;
        TokenClass cls;
    };
    for (const Case& c : {Case{LEX_TOKEN_COMMENT | LEX_TOKEN_STRING1 | LEX_TOKEN_KEYWORD | LEX_TOKEN_SERVER,
                               TokenClass::Comment},
                          Case{LEX_TOKEN_STRING2 | LEX_TOKEN_KEYWORD | LEX_TOKEN_SERVER, TokenClass::String},
                          Case{LEX_TOKEN_STRING1 | LEX_TOKEN_SERVER, TokenClass::String},
                          Case{LEX_TOKEN_KEYWORD | LEX_TOKEN_SERVER, TokenClass::Keyword},
                          Case{LEX_TOKEN_SERVER | LEX_SERVER_CODE, TokenClass::Server},
                          Case{LEX_BLOCK_COMMENT | LEX_STRING1 | LEX_IN_TAG, TokenClass::Text}})
        EXPECT_EQ(GetTokenClass(c.nState), c.cls) << std::hex << c.nState;
}

TEST(LexerCalls, LexingAllocatesNothing)
{
    TestWindow w;
    CTextAdapterSet set;
    struct Row {
        Form form;
        Record& (*record)();
        std::u16string text;
    };
    const Row rows[] = {{BASE, CRecord, u"int main() { return \"x\\\"\" + 'c'; } /* c */ // d\tx"},
                        {BASE, BasicRecord, u"PRINT x REM y"},
                        {WEB, WebRecord, u"<a href='x'><% if (a) /* c */ %><!-- c --><script>x</script>\t"},
                        {XML, XmlRecord, u"<a b=\"c\">t<!-- x -->\t<d/>"}};
    // Uses the same window and adapters as the counted pass, so that whatever they or the thread
    // set up on first use is in place before counting starts.
    auto lexAll = [&]() {
        for (const Row& r : rows) {
            w.m_record = &r.record().m_record;
            LexRow(*set.ForKind(r.form == BASE ? 0 : r.form == WEB ? 1 : 2, nullptr), w, r.text, 0);
        }
    };
    lexAll();   // warm-up of the per-thread caches

    // Only the lexer calls are counted, not the test's own token list.
    int nCalls = 0;
    g_nNews = 0;
    for (const Row& r : rows) {
        w.m_record = &r.record().m_record;
        CTextAdapter& adapter = *set.ForKind(r.form == BASE ? 0 : r.form == WEB ? 1 : 2, nullptr);
        uint32_t nState = 0;
        int64_t nPos = 0;
        // Written out instead of calling LexRow, whose strings and vector would be counted. The
        // flag is up only around the call itself.
        for (;;) {
            g_bCountNews = true;
            const int n = adapter.GetNextToken(&w, r.text.c_str(), int64_t(r.text.size()), &nPos, g_token, &nState);
            g_bCountNews = false;
            if (!n)
                break;
            ++nCalls;
        }
    }
    // A lexer that returned no tokens would allocate nothing either, so the test also asks for a
    // fair number of calls.
    EXPECT_GT(nCalls, 20);
    EXPECT_EQ(g_nNews.load(), 0);
}

} // namespace
