// The block-tag scan: the tags of single rows in the three forms, the blocks
// the tree forms from a rescanned document, the size limit, and rescans of
// an edited range against a full scan.

#include "test_text_adapter_window.h"

#include "core/wait_progress.h"
#include "text/code_block_tree.h"
#include "text/collapse_line_index.h"
#include "text/file_type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace adaptertest;

namespace {

// A syntax record built by hand, with its file-tag map.
struct Record {
    // Zeroed first, so each field that the constructor leaves alone is 0 or null.
    struSyntaxRecord r{};
    CMapStringToString map;
    // Holds the text that m_pszFileTags points to, as map holds what m_pFileTagMap points to. A
    // copied Record would still point into the old one, so the records below are statics handed
    // out by reference.
    std::u16string strFileTags;

    Record(const char16_t* pszFileTags, bool bCaseSensitive) : strFileTags(pszFileTags)
    {
        // Markers start as empty strings, not null, so that a record may set just the ones it
        // needs.
        static const char16_t s_szEmpty[] = u"";
        for (auto& p : r.m_apszMarkers)
            p = s_szEmpty;
        r.m_pszCodeBlockStartTag = s_szEmpty;
        r.m_pszCodeBlockEndTag = s_szEmpty;
        r.m_pszKeywordChars = s_szEmpty;
        r.m_pszFileTags = strFileTags.c_str();
        ParseFileTags(strFileTags.c_str(), &map);
        r.m_pFileTagMap = &map;
        r.m_bCaseSensitive = bCaseSensitive ? 1 : 0;
    }
    // Each string kind takes three entries in a row: the delimiter, then its two escapes. The
    // second kind therefore starts at +3.
    void SetCodeMarkers()
    {
        r.m_apszMarkers[MARKER_LINE_COMMENT] = u"//";
        r.m_apszMarkers[MARKER_BLOCK_COMMENT_START] = u"/*";
        r.m_apszMarkers[MARKER_BLOCK_COMMENT_END] = u"*/";
        r.m_apszMarkers[MARKER_TEXT_DELIMITER1] = u"\"";
        r.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 1] = u"\\\"";
        r.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 2] = u"\\\\";
        r.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 3] = u"'";
        r.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 4] = u"\\'";
        r.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 5] = u"\\\\";
    }
};

Record& CRecord()
{
    static Record s_record(u"^#if|#elif|#else|#endif$^#ifdef|#elif|#else|#endif$^#ifndef|#elif|#else|#endif$"
                           u"^#pragma region|#pragma endregion$",
                           true);
    // The static initialiser runs its lambda once, on the first call, so later calls return the
    // finished record without setting it up again.
    static const bool s_bInit = [] {
        s_record.SetCodeMarkers();
        s_record.r.m_pszCodeBlockStartTag = u"//{";
        s_record.r.m_pszCodeBlockEndTag = u"//}";
        return true;
    }();
    (void)s_bInit;
    return s_record;
}

// A type that ignores case, with upper-case and lower-case file tags.
Record& BasicRecord()
{
    // The groups number as 0 for IF, 1 for SUB, 2 for begin and 3 for ON ERROR GOTO. There is no
    // block comment marker, and just one string delimiter without escapes.
    static Record s_record(u"^IF|ELSE|END IF$^SUB|END SUB$^begin|end$^ON ERROR GOTO|RESUME$", false);
    static const bool s_bInit = [] {
        s_record.r.m_apszMarkers[MARKER_LINE_COMMENT] = u"REM";
        s_record.r.m_apszMarkers[MARKER_TEXT_DELIMITER1] = u"\"";
        return true;
    }();
    (void)s_bInit;
    return s_record;
}

// The code markers and the if/endif pair matter between "<%" and "%>"; in the markup around them
// the rows expect neither.
Record& WebRecord()
{
    static Record s_record(u"^if|endif$", true);
    static const bool s_bInit = [] {
        s_record.SetCodeMarkers();
        s_record.r.m_apszMarkers[MARKER_WEB_CODE_START] = u"<%";
        s_record.r.m_apszMarkers[MARKER_WEB_CODE_END] = u"%>";
        return true;
    }();
    (void)s_bInit;
    return s_record;
}

// Has no file tags and no comment or string markers, so the comment and string tags that the XML
// rows expect come from the scan itself. The two fold marks look like whole comments and must win
// over "<!--".
Record& XmlRecord()
{
    static Record s_record(u"", true);
    static const bool s_bInit = [] {
        s_record.r.m_pszCodeBlockStartTag = u"<!--{-->";
        s_record.r.m_pszCodeBlockEndTag = u"<!--}-->";
        return true;
    }();
    (void)s_bInit;
    return s_record;
}

// Widens byte by byte, which is right for ASCII only; it does no decoding.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The tags of a tree in position order, "S<kind>@<column>+<length>" or with
// "E", and the line as "<line>:" when asked.
std::string TagList(const CCodeBlockTree& tree, bool bLines)
{
    // The m_pNext chain runs through all tags, whether or not they belong to a block, so this
    // shows the scan's raw result.
    std::ostringstream out;
    for (const struBlockTag* p = tree.GetFirstTag(); p; p = p->m_pNext) {
        if (p != tree.GetFirstTag())
            out << ' ';
        if (bLines)
            out << p->m_nLine << ':';
        out << (p->IsStart() ? 'S' : 'E') << p->Kind() << '@' << p->m_nColumn << '+' << p->Length();
        // A trailing "c" marks a collapsed tag, as in "1:S1003@4+1c".
        if (p->IsCollapsed())
            out << 'c';
    }
    return out.str();
}

// The blocks the tree formed: "<kind> l.c-l.c", in position order.
std::string BlockList(const CCodeBlockTree& tree)
{
    std::ostringstream out;
    for (const struBlockTag* p = tree.GetFirstTag(); p; p = p->m_pNext) {
        // A start tag belongs to a block when its next neighbour in the tree is an end tag.
        // Unpaired starts are left out here though TagList shows them.
        if (!p->IsStart() || !p->m_pNextInTree || !p->m_pNextInTree->IsEnd())
            continue;
        const struBlockTag* e = p->m_pNextInTree;
        // Position 0 means nothing was written yet, so blanks stand only between blocks.
        if (out.tellp() > 0)
            out << ' ';
        out << p->Kind() << ' ' << p->m_nLine << '.' << p->m_nColumn << '-' << e->m_nLine << '.' << e->m_nColumn;
    }
    return out.str();
}

// A text window whose rows and row-start states the test gives; the line
// index is built by the plain scan over the rows joined with LF.
class RowWindow : public TestWindow {
public:
    explicit RowWindow(Record& record) { m_record = &record.r; }

    // Replaces the document and lays out its line index anew, but leaves the tags in the tree
    // under test alone; a rescan has to bring those up to date.
    void SetRows(const std::vector<std::string>& rows, const std::vector<uint32_t>& entries = {})
    {
        m_rows = rows;
        m_entries = entries;
        // Rows without a given state start in state 0, so a test lists states only when some row
        // begins inside a comment or string.
        m_entries.resize(rows.size(), 0);
        std::string text;
        // LF goes between rows but not after the last, or the line count checked below would be
        // one too high.
        for (size_t i = 0; i < rows.size(); ++i)
            text += rows[i] + (i + 1 < rows.size() ? "\n" : "");
        SetFormat(0, 1);
        SetText(text);
        // A separate adapter without tree or collapse index loads the text, so that loading adds
        // no tags to the ones under test.
        CTextAdapter plain;
        Load(plain);
        ASSERT_EQ(m_pTree->GetViewLineCount(), int64_t(rows.size()));
    }
    // The byte offset of a row's start, counting one LF for each row before it. For "f() {", "}",
    // "g();" row 1 starts at 6 and row 2 at 8. Asked for row 3 it gives 13, one past the 12 bytes
    // of text, since the last row has no LF.
    int64_t RowOffset(size_t nRow) const
    {
        int64_t n = 0;
        for (size_t i = 0; i < nRow && i < m_rows.size(); ++i)
            n += int64_t(m_rows[i].size()) + 1;
        return n;
    }

    // Cuts the row at nBLOCK_SCAN_ROW_UNITS and adds a zero, so pOut needs room for one unit more
    // than that limit. The returned length leaves out the zero.
    int64_t GetAdapterRowText(int64_t nRow, char16_t* pOut) override
    {
        const std::string& row = m_rows.at(size_t(nRow));
        const size_t n = std::min<size_t>(row.size(), nBLOCK_SCAN_ROW_UNITS);
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended to 0xFFxx.
        for (size_t i = 0; i < n; ++i)
            pOut[i] = char16_t(static_cast<unsigned char>(row[i]));
        pOut[n] = 0;
        return int64_t(n);
    }
    // The scan asks for the state of each row here and does not work it out from the rows before,
    // so a test has to give states that suit its rows.
    uint32_t GetAdapterRowEntry(int64_t nRow) override { return m_entries.at(size_t(nRow)); }

    std::vector<std::string> m_rows;
    std::vector<uint32_t> m_entries;
};

enum class Form { Base, WebPage, Xml };

// The casts to the base type give the conditional one common type. The reference points into the
// set and is good only as long as the set lives.
CTextAdapter& AdapterOf(CTextAdapterSet& set, Form form)
{
    return form == Form::Base ? static_cast<CTextAdapter&>(set.m_adapterSimple)
           : form == Form::WebPage ? static_cast<CTextAdapter&>(set.m_adapterWebPage)
                                   : static_cast<CTextAdapter&>(set.m_adapterXML);
}

// The tags of one row scanned on its own.
std::string ScanOneRow(Record& record, Form form, const std::string& row, uint32_t nState)
{
    RowWindow wnd(record);
    CCodeBlockTree tree;
    CTextAdapterSet set;
    set.SetIndexes(&tree, nullptr);
    // Both calls are made on the class without an object, so what they prepare is shared by the
    // adapters. Each row needs them before its scan, or it would work with the pairs and state of
    // the previous case.
    CTextAdapter::BuildFileTagPairs(&record.r);
    CTextAdapter::ResetBlockScanState();
    std::u16string text = Wide(row);
    AdapterOf(set, form).ScanBlockTags(&wnd, 0, text.data(), nState);
    return TagList(tree, false);
}

// The record is given as a function, so the table copies no Record and each one is built on first
// use.
struct RowCase {
    const char* name;
    Record& (*record)();
    Form form;
    std::string row;
    uint32_t nState;
    std::string expected;
};

void RunRowCases(const std::vector<RowCase>& cases)
{
    // Uses EXPECT, so one failing row does not hide the results of the rows after it.
    for (const RowCase& c : cases)
        EXPECT_EQ(ScanOneRow(c.record(), c.form, c.row, c.nState), c.expected) << c.name << ": " << c.row;
}

// First: a name never seen takes the next free number (the fixed rows end
// at 13), and its closing tag the same.
TEST(BlockTagScan, NewHtmlNameTakesTheNextNumber)
{
    // Names are numbered once for the whole process, so a test that numbered one earlier would
    // shift the 14 expected here.
    EXPECT_EQ(ScanOneRow(WebRecord(), Form::WebPage, "<p>x</p>", 0), "S14@0+2 E14@4+4");
    // The upper-case name gets the 14 given to "<p>", so letter case does not make a new name.
    EXPECT_EQ(ScanOneRow(WebRecord(), Form::WebPage, "<P class=a></P >", 0), "S14@0+2 E15@11+5");
}

// Kinds from 1000 up are fixed: 1000 for the fold marks, 1001 to 1003 for round, square and curly
// brackets, 1005 for a block comment, 1007 for a string. Lower kinds are file-tag pairs. An end
// tag for a string or comment that was open at the row's start appears without a start.
TEST(BlockTagScan, BaseFormRows)
{
    const uint32_t kComment = LEX_BLOCK_COMMENT;
    RunRowCases({
        {"start word", CRecord, Form::Base, "#if X", 0, "S0@0+3"},
        {"end word", CRecord, Form::Base, "  #endif // X", 0, "E0@2+6"},
        {"letters before", CRecord, Form::Base, "x#if y", 0, ""},
        {"#if inside #ifdef", CRecord, Form::Base, "#ifdef A", 0, "S1@0+6"},
        {"#ifndef", CRecord, Form::Base, "#ifndef B_H", 0, "S2@0+7"},
        {"word then bracket", CRecord, Form::Base, "#if(x)", 0, "S0@0+3 S1001@3+1 E1001@5+1"},
        {"blank run in a word", CRecord, Form::Base, "#pragma   region x", 0, "S3@0+16"},
        {"tab in a word", CRecord, Form::Base, "#pragma\tendregion", 0, "E3@0+17"},
        {"brackets", CRecord, Form::Base, "a[i] = f({1});", 0,
         "S1002@1+1 E1002@3+1 S1001@8+1 S1003@9+1 E1003@11+1 E1001@12+1"},
        {"string and comment hide braces", CRecord, Form::Base, "a = \"{ }\"; /* ( */", 0,
         "S1007@4+1 E1007@8+1 S1005@11+2 E1005@16+2"},
        {"escaped quote", CRecord, Form::Base, "\"a\\\"b\" (", 0, "S1007@0+1 E1007@5+1 S1001@7+1"},
        {"escaped backslash", CRecord, Form::Base, "\"a\\\\\" (", 0, "S1007@0+1 E1007@4+1 S1001@6+1"},
        {"second string kind", CRecord, Form::Base, "'}' '\\''", 0, "S1007@0+1 E1007@2+1 S1007@4+1 E1007@7+1"},
        {"comment open at the start", CRecord, Form::Base, "} */ {", kComment, "E1005@2+2 S1003@5+1"},
        {"string open at the start", CRecord, Form::Base, "x\" (", LEX_STRING1, "E1007@1+1 S1001@3+1"},
        {"comment never closed", CRecord, Form::Base, "#if (", kComment, ""},
        {"line comment", CRecord, Form::Base, "f(); // ( #endif", 0, "S1001@1+1 E1001@2+1"},
        {"own mark ends the row", CRecord, Form::Base, "//{ fold (", 0, "S1000@0+3"},
        {"own end mark", CRecord, Form::Base, "x(); //} (", 0, "S1001@1+1 E1001@2+1 E1000@5+3"},
        {"file tag beside a comment", CRecord, Form::Base, "#endif/*x*/", 0, "E0@0+6 S1005@6+2 E1005@9+2"},
        {"case ignored", BasicRecord, Form::Base, "if x then", 0, "S0@0+2"},
        {"blank run, other case", BasicRecord, Form::Base, "end    if", 0, "E0@0+9"},
        {"tab for the blank", BasicRecord, Form::Base, "End\tIf", 0, "E0@0+6"},
        {"second pair", BasicRecord, Form::Base, "END SUB REM IF", 0, "E1@0+7"},
        {"lower-case tags never match", BasicRecord, Form::Base, "begin end", 0, ""},
        {"no whole word", BasicRecord, Form::Base, "endif subs if_x", 0, ""},
        {"two blank runs in a word", BasicRecord, Form::Base, "x: on   error\tgoto 1", 0, "S3@3+15"},
    });
}

// Known elements have fixed numbers, such as 6 for table, 8 for td and 11 for div. A start tag is
// measured without its closing angle and an end tag with it: "<TABLE" is 6 long and "</TABLE>" 8.
// The "/>" that closes an element has no name and reports kind 0.
TEST(BlockTagScan, WebPageRows)
{
    // In the server code row "<DIV>" gives no tag, while the word "if" at 14 gives file-tag pair
    // 0. In the last row "%>" ends the code even inside a block comment, which leaves the 1005
    // start without an end.
    RunRowCases({
        {"table", WebRecord, Form::WebPage, "<TABLE><TR><TD>x</TD></TR></TABLE>", 0,
         "S6@0+6 S7@7+3 S8@11+3 E8@16+5 E7@21+5 E6@26+8"},
        {"lower case", WebRecord, Form::WebPage, "<table></Table>", 0, "S6@0+6 E6@7+8"},
        {"empty element", WebRecord, Form::WebPage, "<br/>x", 0, ""},
        {"slash close", WebRecord, Form::WebPage, "<div a=1 />", 0, "S11@0+4 E0@9+2"},
        {"quoted value in a tag", WebRecord, Form::WebPage, "<div class=\"a(\">(", 0,
         "S11@0+4 S1007@11+1 E1007@14+1 S1001@16+1"},
        {"quotes outside tags", WebRecord, Form::WebPage, "it's \"x\"", 0, ""},
        {"a closed tag ends an open one", WebRecord, Form::WebPage, "<div <span>it's </td>'", 0,
         "S11@0+4 S10@5+5 E8@16+5"},
        {"tag open at the start", WebRecord, Form::WebPage, " x='a\\'b'>", LEX_IN_TAG, "S1007@3+1 E1007@8+1"},
        {"end tag without its angle", WebRecord, Form::WebPage, "</div \"", 0, "S1007@6+1"},
        {"html comment", WebRecord, Form::WebPage, "<!-- <b> --> <!x>", 0, "S1006@0+4 E1006@9+3"},
        {"server code", WebRecord, Form::WebPage, "<% f(1) <DIV> if %>", 0,
         "S1008@0+2 S1001@4+1 E1001@6+1 S0@14+2 E1008@17+2"},
        {"code start inside an html comment", WebRecord, Form::WebPage, "<!-- <% x %> -->", 0,
         "S1006@0+4 S1008@5+2 E1008@10+2 E1006@13+3"},
        {"server code open at the start", WebRecord, Form::WebPage, "x) // %> (", LEX_SERVER_CODE,
         "E1001@1+1 E1008@6+2 S1001@9+1"},
        {"server block comment", WebRecord, Form::WebPage, "/* %> */", LEX_SERVER_CODE, "S1005@0+2 E1008@3+2"},
    });
}

// Elements are all kind 0 here, whatever their name; pairing is left to their order. Unlike the
// web page form, a quote outside a tag opens a string, as the "it's" row shows.
TEST(BlockTagScan, XmlRows)
{
    RunRowCases({
        {"nested", XmlRecord, Form::Xml, "<a><b/></a>", 0, "S0@0+2 E0@7+4"},
        {"attribute", XmlRecord, Form::Xml, "<b x='1'/>", 0, "S0@0+2 S1007@5+1 E1007@7+1 E0@8+2"},
        {"declaration", XmlRecord, Form::Xml, "<?xml v=\"1\"?>", 0, "S0@0+5 S1007@8+1 E1007@10+1 E0@11+2"},
        {"comment", XmlRecord, Form::Xml, "<!-- (x) -->", 0, "S1006@0+4 E1006@9+3"},
        {"strings outside tags", XmlRecord, Form::Xml, "it's", 0, "S1007@2+1"},
        {"escapes of the second kind", XmlRecord, Form::Xml, "a\\'b' <c>", LEX_STRING2, "E1007@4+1 S0@6+2"},
        {"own marks", XmlRecord, Form::Xml, "<!--{--><x>", 0, "S1000@0+8 S0@8+2"},
        {"no brackets", XmlRecord, Form::Xml, "(a)[b]{c}", 0, ""},
    });
}

// A document scanned whole: the tags go to the tree, which forms the
// blocks.
class BlockTagRescan : public ::testing::Test {
protected:
    // The adapters write into the tree and index of this fixture, and the index is enabled so that
    // a rescan can use it to place the old tags.
    explicit BlockTagRescan(Record& record = CRecord()) : m_wnd(record)
    {
        m_set.SetIndexes(&m_tree, &m_index);
        m_index.Enable();
    }
    // The limit is a global that SizeLimit lowers; left at 8 bytes it would empty the trees of the
    // tests that follow.
    void TearDown() override { g_nMaxFileSizeForCodeCollapse = nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE; }

    // The range is in byte offsets of the new text. The collapse index is rebuilt after each
    // rescan, because the next one relies on it and on the line count it was built with.
    void Rescan(int64_t nStart, int64_t nEnd)
    {
        CTextAdapter& adapter = m_set.m_adapterSimple;
        adapter.RescanBlockTags(&m_wnd, nStart, nEnd);
        m_tree.BuildCollapseLineIndex(&m_index, m_wnd.m_pTree->GetViewLineCount());
    }

    RowWindow m_wnd;
    CCodeBlockTree m_tree;
    CCollapseLineIndex m_index;
    CTextAdapterSet m_set;
};

TEST_F(BlockTagRescan, BlocksOfACFile)
{
    // Only row 3 starts inside the comment opened on row 2, so only it carries a state. That hides
    // its brace, and the string hides the one on row 4, so the brace from 1.13 pairs with the one
    // at 5.0.
    m_wnd.SetRows({"#ifdef A", "int f(int x) {", "  /* {", "     } */", "  return \"}\";", "}", "#endif"},
                  {0, 0, 0, nIS_IN_BLOCK_COMMENT, 0, 0, 0});
    Rescan(0, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(BlockList(m_tree), "1 0.0-6.0 1001 1.5-1.11 1003 1.13-5.0 1005 2.2-3.7 1007 4.9-4.11");
}

TEST_F(BlockTagRescan, NestedConditionalsPairWithTheirEnds)
{
    // The closing word shared by several groups reports pair 0; the tree
    // gives it to the file-tag block opened last.
    m_wnd.SetRows({"#pragma region", "#pragma endregion", "#if A", "#ifndef B", "#endif", "#endif"});
    Rescan(0, std::numeric_limits<int64_t>::max());
    // BlockList prints the kind of the start tag. The #endif on row 4 closes the #ifndef of row 3,
    // so that block shows as 2 although its end reports 0.
    EXPECT_EQ(BlockList(m_tree), "3 0.0-1.0 0 2.0-5.0 2 3.0-4.0");
}

TEST_F(BlockTagRescan, NoFileTypeEmptiesTheTree)
{
    m_wnd.SetRows({"f(x) {", "}"});
    Rescan(0, std::numeric_limits<int64_t>::max());
    // Tags must be there first, or the empty tree checked below would prove nothing.
    ASSERT_FALSE(m_tree.IsEmpty());
    m_wnd.m_record = &g_DefaultSyntaxRecord;
    Rescan(0, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(m_tree.IsEmpty());
    EXPECT_EQ(m_set.m_adapterSimple.GetBlockTagScan().m_pairs.m_nPairs, 0);
}

// Without a collapse index in use the place of the old tags is unknown;
// the rescan then finds every tag again instead of adding to them.
TEST_F(BlockTagRescan, WithoutCollapseIndexEverythingIsFoundAgain)
{
    m_set.SetIndexes(&m_tree, nullptr);
    m_wnd.SetRows({"f() {", "}", "g();"});
    // Calls the adapter directly, since the fixture's Rescan would fill the collapse index that
    // this test does without.
    m_set.m_adapterSimple.RescanBlockTags(&m_wnd, 0, std::numeric_limits<int64_t>::max());
    const std::string strFull = TagList(m_tree, true);
    // Names row 1 alone. Added to the old tags, its brace would appear twice; the comparison with
    // the full list rules that out.
    m_set.m_adapterSimple.RescanBlockTags(&m_wnd, m_wnd.RowOffset(1), m_wnd.RowOffset(2));
    EXPECT_EQ(TagList(m_tree, true), strFull);
    EXPECT_EQ(BlockList(m_tree), "1001 0.1-0.2 1003 0.4-1.0 1001 2.1-2.2");
}

TEST_F(BlockTagRescan, SizeLimit)
{
    m_wnd.SetRows({"f(x) {", "}"});   // 8 bytes
    // The text is 6 + 1 + 1 = 8 bytes, so a limit of 7 is just too small.
    g_nMaxFileSizeForCodeCollapse = 7;
    Rescan(0, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(m_tree.IsEmpty());
    // Starts at 0 so that the -1 below shows that the call reported no open start tag.
    int64_t nLine = 0;
    int nColumn = 0, nAfter = 0;
    m_set.m_adapterSimple.GetBlockStartTag(&nLine, &nColumn, &nAfter);
    EXPECT_EQ(nLine, -1);

    // At the limit the whole document is scanned again, whatever the range.
    g_nMaxFileSizeForCodeCollapse = 8;
    // Bytes 7 to 8 hold only the closing brace. The tags of row 0 are found too, which a scan of
    // that range alone could not do.
    Rescan(7, 8);
    EXPECT_EQ(BlockList(m_tree), "1001 0.1-0.3 1003 0.5-1.0");

    // Growing past it drops every tag.
    m_wnd.SetRows({"f(x) {", "};"});
    Rescan(8, 9);
    EXPECT_TRUE(m_tree.IsEmpty());
}

TEST(BlockTagScan, LongRowsStayInBounds)
{
    // Unclosed end tags: each looks for a '>' that is not there.
    std::string strNoClose;
    // Builds one row of 60000 characters. ScanOneRow passes it straight to the scan, so the cut in
    // GetAdapterRowText does not shorten it.
    for (int i = 0; i < 30000; ++i)
        strNoClose += "</";
    EXPECT_EQ(ScanOneRow(WebRecord(), Form::WebPage, strNoClose, 0), "");
    // A long name gets a number like any other, shared by its closing tag;
    // the tree keeps the low 8 bits of a length.
    const std::string strName(400, 'q');
    // Names are looked up in upper case with their angles, whatever case the document uses.
    const std::u16string strKey = u"<" + std::u16string(400, u'Q') + u">";
    const std::string strTags = ScanOneRow(WebRecord(), Form::WebPage, "<" + strName + ">x</" + strName + ">", 0);
    // Asked for after the scan, this returns the number the scan gave out. It is not written as a
    // constant because it depends on the names seen before.
    const int nKind = GetHtmlBlockTagKind(strKey.c_str(), int(strKey.size()));
    EXPECT_GT(nKind, 13);
    // "<" and the name are 401 characters, and 401 - 256 = 145. The closing tag is 403 long, which
    // leaves 147; it starts at 403, after the start tag, its ">" and the x.
    EXPECT_EQ(strTags, "S" + std::to_string(nKind) + "@0+145 E" + std::to_string(nKind) + "@403+147");
}

TEST_F(BlockTagRescan, ProgressByHundredRows)
{
    struct Recorder : CWaitingProgress {
        void SetUnitBytes(int b) override { m_nUnitBytes = b; }
        void SetTotal(int64_t n) override { m_nTotal = n; }
        int64_t GetTotal() const override { return m_nTotal; }
        void SetPhaseCount(int) override {}
        void SetCurrentPhase(int) override {}
        void SetTaskText(const QString&) override {}
        void SetProgress(int64_t n) override { m_done.push_back(n); }
        // Starts at -1 so that the 0 expected below can only come from a call to SetUnitBytes.
        int m_nUnitBytes = -1;
        int64_t m_nTotal = 0;
        std::vector<int64_t> m_done;
    } recorder;
    m_wnd.SetRows(std::vector<std::string>(250, "{}"));
    // The pointer is set before the ready flag, and the flag is cleared before the pointer, so the
    // flag is never on without a target. Both must be undone here because the recorder is a local.
    g_pWaitingProgress = &recorder;
    g_bWaitingProgressReady = 1;
    Rescan(0, std::numeric_limits<int64_t>::max());
    g_bWaitingProgressReady = 0;
    g_pWaitingProgress = nullptr;
    EXPECT_EQ(recorder.m_nUnitBytes, 0);
    EXPECT_EQ(recorder.m_nTotal, 250);
    // Progress is reported after each full hundred rows; the last 50 of the 250 bring no call of
    // their own.
    EXPECT_EQ(recorder.m_done, (std::vector<int64_t>{100, 200}));
}

// Rows of C with the state at their start; any mix of them is a document.
struct SampleRow {
    const char* text;
    uint32_t nEntry;
};
const SampleRow kSampleRows[] = {
    {"#if A", 0},       {"#ifdef B", 0}, {"#endif", 0},   {"f(x) {", 0},         {"}", 0},
    {"a[i] = (b);", 0}, {"/* {", 0},     {"} */ (", nIS_IN_BLOCK_COMMENT}, {"x\" {", nIS_IN_STRING1},
    {"", 0},            {"//{ mark", 0}, {"//} mark", 0}, {"#pragma region", 0}, {"#pragma  endregion", 0},
};

TEST_F(BlockTagRescan, RangeRescanMatchesFullScan)
{
    // A fixed seed makes the same documents and edits in each run, so a failing edit number can be
    // reproduced.
    std::mt19937 rng(20261214);
    auto randomRows = [&](size_t n) {
        std::vector<std::string> rows;
        std::vector<uint32_t> entries;
        for (size_t i = 0; i < n; ++i) {
            const SampleRow& s = kSampleRows[rng() % std::size(kSampleRows)];
            rows.push_back(s.text);
            entries.push_back(s.nEntry);
        }
        return std::make_pair(rows, entries);
    };
    auto [rows, entries] = randomRows(30);
    // The edits never remove this row, so the document is never empty and some row always follows
    // the edited place.
    rows[29] = "end";
    m_wnd.SetRows(rows, entries);
    Rescan(0, std::numeric_limits<int64_t>::max());
    // The old tags are placed by the count the collapse index was closed at.
    ASSERT_TRUE(m_index.IsInUse());

    for (int nEdit = 0; nEdit < 150; ++nEdit) {
        const size_t nAt = rng() % rows.size();
        // Removes up to 3 rows but stops short of the last: with 30 rows and nAt 28 at most one
        // goes, with nAt 29 none.
        const size_t nRemove = std::min<size_t>(rng() % 4, rows.size() - 1 - nAt);
        auto [newRows, newEntries] = randomRows(rng() % 4);
        rows.erase(rows.begin() + long(nAt), rows.begin() + long(nAt + nRemove));
        entries.erase(entries.begin() + long(nAt), entries.begin() + long(nAt + nRemove));
        rows.insert(rows.begin() + long(nAt), newRows.begin(), newRows.end());
        entries.insert(entries.begin() + long(nAt), newEntries.begin(), newEntries.end());
        m_wnd.SetRows(rows, entries);
        // Covers just the inserted rows, in offsets of the new text. When rows are only removed,
        // the start and end are equal and the range is empty.
        Rescan(m_wnd.RowOffset(nAt), m_wnd.RowOffset(nAt + newRows.size()));

        // The reference is scanned whole into a fresh tree, so it owes nothing to the edits
        // before.
        RowWindow full(CRecord());
        full.SetRows(rows, entries);
        CCodeBlockTree tree;
        CTextAdapterSet set;
        set.SetIndexes(&tree, nullptr);
        set.m_adapterSimple.RescanBlockTags(&full, 0, std::numeric_limits<int64_t>::max());
        // Stops at the first difference, because each later edit builds on this tree and would
        // fail for the same cause.
        ASSERT_EQ(TagList(m_tree, true), TagList(tree, true)) << "edit " << nEdit << " at " << nAt;
        ASSERT_EQ(BlockList(m_tree), BlockList(tree)) << "edit " << nEdit;
    }
}

TEST_F(BlockTagRescan, CollapsedBlocksSurviveARescan)
{
    // Without this setting the collapsed mark is not asked to outlive the rescans below.
    m_tree.SetKeepCollapsedState(1);
    m_wnd.SetRows({"x", "f() {", "  a;", "}", "y"});
    Rescan(0, std::numeric_limits<int64_t>::max());
    m_tree.ToggleBlockAtLine(1);
    EXPECT_EQ(TagList(m_tree, true), "1:S1001@1+1 1:E1001@2+1 1:S1003@4+1c 3:E1003@0+1");

    // A row added before the block moves it; the block itself is not found
    // again.
    m_wnd.SetRows({"x", "z", "f() {", "  a;", "}", "y"});
    // The range holds only the new row "z". The tags after it keep their columns and move down one
    // line, from 1 to 2 and from 3 to 4.
    Rescan(m_wnd.RowOffset(1), m_wnd.RowOffset(2));
    EXPECT_EQ(TagList(m_tree, true), "2:S1001@1+1 2:E1001@2+1 2:S1003@4+1c 4:E1003@0+1");

    // An edit inside the block finds it again, still collapsed.
    m_wnd.SetRows({"x", "z", "f() {", "  b;", "  c;", "}", "y"});
    Rescan(m_wnd.RowOffset(2), m_wnd.RowOffset(5));
    EXPECT_EQ(TagList(m_tree, true), "2:S1001@1+1 2:E1001@2+1 2:S1003@4+1c 5:E1003@0+1");
}

// Last: once 999 names are numbered, new names are kind 0 and the map stops
// growing.
TEST(BlockTagScan, HtmlNameMapIsBounded)
{
    int nLast = -1;
    // 1100 names are more than the map takes, so the loop ends at the first one refused, which
    // gets kind 0.
    for (int i = 0; i < 1100; ++i) {
        const std::u16string strName = u"<N" + Wide(std::to_string(i)) + u">";
        const int nKind = GetHtmlBlockTagKind(strName.c_str(), int(strName.size()));
        if (nKind == 0)
            break;
        nLast = nKind;
    }
    // Numbers start at 0, so 999 names end at 998.
    EXPECT_EQ(nLast, 998);
    EXPECT_EQ(GetHtmlBlockTagKind(u"<ANOTHER>", 9), 0);
    // A full map refuses new names but still finds old ones.
    EXPECT_EQ(GetHtmlBlockTagKind(u"<TD>", 4), 8);
}

} // namespace
