// The adapters' shared operations: tag matching steps, the block-tag
// positions, file-tag pairs, the HTML comment table and the ANSI tests.

#include "test_text_adapter_window.h"

#include "platform/code_page.h"
#include "text/file_type.h"

#include <gtest/gtest.h>

#include <QHashFunctions>

#include <cstdlib>
#include <cstring>
#include <set>

using namespace adaptertest;

namespace {

TEST(AdapterSupport, NextMatchLength)
{
    struct Case {
        const char* tag;
        int nMatched;
        char next;
        int nExpected;
    };
    for (const Case& c : {Case{"aab", 2, 'a', 2}, Case{"aab", 1, 'b', 0}, Case{"aab", 0, 'a', 0},
                          Case{"abab", 3, 'a', 1}, Case{"abab", 3, 'x', 0}, Case{"abcab", 4, 'a', 1}}) {
        EXPECT_EQ(CTextAdapter::NextMatchLength(c.tag, int(std::strlen(c.tag)), c.nMatched, c.next), c.nExpected)
            << c.tag << " " << c.nMatched << " " << c.next;
    }
    // Zero bytes of a UTF-16 tag count like any other.
    const char lf16[] = {'\n', 0, '\n', 0};
    EXPECT_EQ(CTextAdapter::NextMatchLength(lf16, 4, 1, '\n'), 1);
    EXPECT_EQ(CTextAdapter::NextMatchLengthWide(u"aab", 3, 2, u'a'), 2);
}

TEST(AdapterSupport, MatchTagStepTakesRunsOfBlanksAndTabs)
{
    struct Case {
        std::u16string row;
        bool bFound;
    };
    for (const Case& c : {Case{u"if    (x", true}, Case{u"if\t(x", true}, Case{u"iif (", true},
                          Case{u"if(", false}, Case{u"i f (", false}}) {
        int nMatched = 0, bFound = 0;
        for (size_t i = 0; i < c.row.size(); ++i) {
            const char16_t next = i + 1 < c.row.size() ? c.row[i + 1] : 0;
            CTextAdapter::MatchTagStep(u"if (", c.row[i], next, &nMatched, &bFound);
        }
        EXPECT_EQ(bFound != 0, c.bFound) << QString::fromStdU16String(c.row).toStdString();
    }
    int nMatched = 2, bFound = 0;
    EXPECT_EQ(CTextAdapter::MatchTagStep(u"", u'x', 0, &nMatched, &bFound), 0);
    EXPECT_EQ(nMatched, 2);
}

TEST(AdapterSupport, IdentifierCharacters)
{
    for (char16_t c : {u'0', u'9', u'A', u'z', u'_', char16_t(129), char16_t(255)})
        EXPECT_TRUE(CTextAdapter::IsIdentifierChar(c)) << int(c);
    for (char16_t c : {u' ', u'-', u'$', char16_t(128), char16_t(256), char16_t(0x4E2D)})
        EXPECT_FALSE(CTextAdapter::IsIdentifierChar(c)) << int(c);
}

class TagProbe : public CTextAdapter {
public:
    void Set(struTagPosition start, struTagPosition end)
    {
        m_posStartTag = start;
        m_posEndTag = end;
    }
};

TEST(AdapterSupport, TakeBlockTagLinesReportsChanges)
{
    TagProbe adapter;
    int64_t nStart = 0, nEnd = 0;
    EXPECT_EQ(adapter.TakeBlockTagLines(&nStart, &nEnd), 0);
    EXPECT_EQ(nStart, -1);

    adapter.Set({3, 1, 5}, {7, 1, 5});
    EXPECT_EQ(adapter.TakeBlockTagLines(&nStart, &nEnd), 1);
    EXPECT_EQ(nStart, -1);
    EXPECT_EQ(nEnd, -1);
    // The caret stayed in the same block.
    EXPECT_EQ(adapter.TakeBlockTagLines(&nStart, &nEnd), 0);
    EXPECT_EQ(nStart, 3);
    EXPECT_EQ(nEnd, 7);
    // Only a column of the end tag moved.
    adapter.Set({3, 1, 5}, {7, 2, 6});
    EXPECT_EQ(adapter.TakeBlockTagLines(&nStart, &nEnd), 1);

    adapter.ClearBlockTags();
    int64_t nLine = 0;
    int nColumn = 0, nAfter = 0;
    EXPECT_EQ(adapter.GetBlockStartTag(&nLine, &nColumn, &nAfter), 1);
    EXPECT_EQ(nLine, -1);
    EXPECT_EQ(nColumn, -1);
    EXPECT_EQ(nAfter, -1);
    // Clearing keeps the last positions: the next take reports the change.
    EXPECT_EQ(adapter.TakeBlockTagLines(&nStart, &nEnd), 1);
    EXPECT_EQ(nEnd, 7);
}

TEST(AdapterSupport, NoBlockTreeMeansNoBlockAtTheCaret)
{
    TestWindow w;
    CTextAdapter adapter;
    EXPECT_EQ(adapter.FindBlockAtCaret(&w), 0);
    int64_t nLine = 0;
    int nColumn = 0, nAfter = 0;
    adapter.GetBlockEndTag(&nLine, &nColumn, &nAfter);
    EXPECT_EQ(nLine, -1);
}

TEST(AdapterSupport, FileTagPairs)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> entries;
        std::set<std::pair<std::u16string, std::u16string>> pairs;
    };
    const std::string longValue = "${*" + std::string(120, 'n') + "*}";
    const Case cases[] = {
        {{{"end", "^{*begin*}"}}, {}},
        {{{"end", "${*begin*}"}}, {{u"begin", u"end"}}},
        {{{"endif", "${*if*}|${*ifdef*}"}}, {{u"if", u"endif"}, {u"ifdef", u"endif"}}},
        {{{"{", "${*x*}"}, {"}", "${*y*}"}, {"end", "{*a*}"}}, {}},
        {{{"end", "${**}${*b*}"}}, {{u"b", u"end"}}},
        {{{"end", longValue.c_str()}}, {}},
    };
    for (const Case& c : cases) {
        CMapStringToString map;
        for (const auto& [k, v] : c.entries)
            map.insert(QString::fromLatin1(k), QString::fromLatin1(v));
        struSyntaxRecord record{};
        record.m_pFileTagMap = &map;
        CTextAdapter::BuildFileTagPairs(&record);
        std::set<std::pair<std::u16string, std::u16string>> got;
        for (int i = 0; i < g_nFileTagPairs; ++i)
            got.insert({g_aFileTagStarts[i], g_aFileTagEnds[i]});
        EXPECT_EQ(got, c.pairs);
        EXPECT_EQ(size_t(g_nFileTagPairs), c.pairs.size());
    }
    CTextAdapter::BuildFileTagPairs(nullptr);
    EXPECT_EQ(g_nFileTagPairs, 0);
}

// Pairs are numbered in the order their words appear in the file type's
// file tags, whatever order the map keeps (it differs between runs), so
// the closing word shared by the groups always reports the first group.
TEST(AdapterSupport, FileTagPairsFollowTheFileTagsText)
{
    const char16_t* pszTags = u"^#if|#else|#endif$^#ifdef|#else|#endif$^#ifndef|#else|#endif$^begin|end$"
                              u"^case|esac$^do|done$^while|wend$^for|next$";
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"#if", u"#endif"}, {u"#ifdef", u"#endif"}, {u"#ifndef", u"#endif"}, {u"begin", u"end"},
        {u"case", u"esac"},  {u"do", u"done"},       {u"while", u"wend"},     {u"for", u"next"}};
    for (int nRound = 0; nRound < 10; ++nRound) {
        QHashSeed::resetRandomGlobalSeed();
        CMapStringToString map;
        ParseFileTags(pszTags, &map);
        struSyntaxRecord record{};
        record.m_pszFileTags = pszTags;
        record.m_pFileTagMap = &map;
        CTextAdapter::BuildFileTagPairs(&record);
        std::vector<std::pair<std::u16string, std::u16string>> got;
        for (int i = 0; i < g_nFileTagPairs; ++i)
            got.push_back({g_aFileTagStarts[i], g_aFileTagEnds[i]});
        ASSERT_EQ(got, expected) << "round " << nRound;
    }
}

TEST(AdapterSupport, BlockScanStateResets)
{
    g_BlockScanState.m_nStartMatch[999] = 3;
    g_BlockScanState.m_bStartFound[5] = 1;
    g_BlockScanState.m_nEndMatch[999] = 4;
    g_BlockScanState.m_anMatch[0] = 2;
    CTextAdapter::ResetBlockScanStateExceptStartTags();
    EXPECT_EQ(g_BlockScanState.m_nStartMatch[999], 3);
    EXPECT_EQ(g_BlockScanState.m_bStartFound[5], 1);
    EXPECT_EQ(g_BlockScanState.m_nEndMatch[999], 0);
    EXPECT_EQ(g_BlockScanState.m_anMatch[0], 0);
    CTextAdapter::ResetBlockScanState();
    EXPECT_EQ(g_BlockScanState.m_nStartMatch[999], 0);
    EXPECT_EQ(g_BlockScanState.m_bStartFound[5], 0);
}

TEST(AdapterSupport, HtmlCommentTagsPerEncoding)
{
    CTextAdapterWebPage adapter;
    auto bytes = [](const struHtmlCommentTag& t) { return std::string(t.m_szBytes, size_t(t.m_nLength)); };
    EXPECT_EQ(bytes(g_aHtmlCommentStart[0]), "<!--");
    EXPECT_EQ(bytes(g_aHtmlCommentStart[1]), "<!--");
    EXPECT_EQ(bytes(g_aHtmlCommentStart[2]), std::string("<\0!\0-\0-\0", 8));
    EXPECT_EQ(bytes(g_aHtmlCommentStart[3]), std::string("\0<\0!\0-\0-", 8));
    EXPECT_EQ(bytes(g_aHtmlCommentEnd[0]), "-->");
    EXPECT_EQ(bytes(g_aHtmlCommentEnd[3]), std::string("\0-\0-\0>", 6));
}

class CodePageScope {
public:
    explicit CodePageScope(int nCodePage)
    {
        setenv("CORVANTIS_ANSI_CODEPAGE", std::to_string(nCodePage).c_str(), 1);
        ResetAnsiCodePageForTests();
    }
    ~CodePageScope()
    {
        unsetenv("CORVANTIS_ANSI_CODEPAGE");
        ResetAnsiCodePageForTests();
    }
};

TEST(AdapterSupport, AnsiPairAndLatin1Tests)
{
    {
        CodePageScope cp(1252);
        const unsigned char e[] = {0xC3, 0xA9};
        EXPECT_TRUE(CTextAdapter::IsLatin1InAnsi(e, 2));
        EXPECT_EQ(CTextAdapter::IsAnsiPair(0xC3, 0xA9), 0);
        const unsigned char overlong[] = {0xC1, 0xA9};
        EXPECT_FALSE(CTextAdapter::IsLatin1InAnsi(overlong, 2));
        EXPECT_NE(CTextAdapter::IsAnsiPair(0xC1, 0xA9), 0);
        const unsigned char notContinued[] = {0xC3, 0x41};
        EXPECT_FALSE(CTextAdapter::IsLatin1InAnsi(notContinued, 2));
    }
    if (IsCodePageSupported(936)) {
        CodePageScope cp(936);
        EXPECT_NE(CTextAdapter::IsAnsiPair(0xC3, 0xA9), 0);
    }
}

} // namespace
