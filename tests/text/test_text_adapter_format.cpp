// Format Selection's new text: lines re-indented to the block nesting the
// block-tag tree counts, string continuations kept, the document's line end
// between lines and none after the last.

#include "test_text_adapter_window.h"

#include "core/memory_pool.h"
#include "text/code_block_tree.h"
#include "text/collapse_line_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace adaptertest;

namespace {

// Lines as the window hands them over (with their line ends), each with its
// row entry word.
class FormatWindow : public TestWindow {
public:
    std::vector<std::u16string> lines;
    std::vector<uint32_t> entries;
    int spaces = 1;
    int indentWidth = 4;
    const char16_t* lineBreak = u"\n";

    void GetAdapterLineWithEnd(int64_t nLine, std::u16string& strText) override
    {
        strText = nLine >= 0 && nLine < int64_t(lines.size()) ? lines[size_t(nLine)] : std::u16string();
    }
    // Rows begin a document line unless their entry says otherwise.
    uint32_t GetAdapterRowEntry(int64_t nRow) override
    {
        return nRow >= 0 && nRow < int64_t(entries.size()) ? entries[size_t(nRow)] : uint32_t(nIS_DOC_LINE_BEG);
    }
    int UseAdapterSpacesForIndent() override { return spaces; }
    int GetAdapterIndentWidth() override { return indentWidth; }
    const char16_t* GetAdapterLineBreakText() override { return lineBreak; }
};

class FormatSelectionTest : public ::testing::Test {
protected:
    FormatSelectionTest() { adapter.SetIndexes(&tree, &index); }
    ~FormatSelectionTest() override
    {
        tree.RemoveAll();
        tree.FreeRemovedList();
        index.RemoveAll();
    }
    // Braces: a block from line nOpen to line nClose.
    void Block(int64_t nOpen, int64_t nClose)
    {
        tree.AddTag(nTAG_KIND_BRACE, true, nOpen, 0, 1);
        tree.AddTag(nTAG_KIND_BRACE, false, nClose, 0, 1);
    }
    std::u16string Format(int64_t nFirst, int64_t nLast)
    {
        CMemoryPool pool;
        int64_t n = -1;
        char16_t* p = adapter.FormatSelection(&wnd, &pool, nFirst, nLast, &n);
        EXPECT_TRUE(p);
        if (!p)
            return u"<null>";
        EXPECT_EQ(p[n], 0);
        std::u16string s(p, size_t(n));
        pool.Free(p);
        return s;
    }

    FormatWindow wnd;
    CTextAdapterSimple adapter;
    CCodeBlockTree tree;
    CCollapseLineIndex index;
};

TEST_F(FormatSelectionTest, LinesTakeTheirNestingLevel)
{
    wnd.lines = {u"  {\r\n", u"\t\t{\r\n", u"x;\r\n", u"   }\r\n", u" \t \r\n", u"}"};
    Block(0, 5);
    Block(1, 3);
    tree.BuildTree();
    // CR LF lines of an LF document come out with LF; the last line keeps
    // having no line end, a white line becomes empty.
    EXPECT_EQ(Format(0, 5), u"{\n    {\n        x;\n    }\n\n}");
    // Either order, a first line below 0 as 0, and no line end after the
    // last line asked for.
    EXPECT_EQ(Format(2, -3), u"{\n    {\n        x;");
    wnd.spaces = 0;
    wnd.lineBreak = u"\r";
    EXPECT_EQ(Format(1, 3), u"\t{\r\t\tx;\r\t}");
    // The indent width is kept within 1 to 128.
    wnd.spaces = 1;
    wnd.indentWidth = 0;
    EXPECT_EQ(Format(2, 2), u"  x;");
}

TEST_F(FormatSelectionTest, StringContinuationsAndNulAreKept)
{
    wnd.lines = {u"{\n", u"  s = \"a\n", u"\t  b\";\n", std::u16string(u"  x\0y;\n", 7), u"}"};
    const uint32_t L = nIS_DOC_LINE_BEG;
    wnd.entries = {L, L, L | nIS_IN_STRING1, L, L};
    Block(0, 4);
    tree.BuildTree();
    EXPECT_EQ(Format(0, 4), std::u16string(u"{\n    s = \"a\n\t  b\";\n    x\0y;\n}", 30));
}

TEST_F(FormatSelectionTest, CutRowIsPartOfItsLine)
{
    // A row cut by the scan continues its line: nothing is put inside the
    // line or taken out of it.
    wnd.lines = {u"{\n", u"  abc", u"  def\n", u"}"};
    const uint32_t L = nIS_DOC_LINE_BEG;
    wnd.entries = {L, L, 0, L};
    Block(0, 3);
    tree.BuildTree();
    EXPECT_EQ(Format(0, 3), u"{\n    abc  def\n}");
    EXPECT_EQ(Format(2, 3), u"  def\n}");
}

} // namespace
