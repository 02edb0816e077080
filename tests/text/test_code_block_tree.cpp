#include "text/code_block_tree.h"

#include "text/collapse_line_index.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

constexpr int PAREN = nTAG_KIND_PARENTHESIS;
constexpr int BRACKET = nTAG_KIND_BRACKET;
constexpr int BRACE = nTAG_KIND_BRACE;
constexpr int OWN = nTAG_KIND_OWN_MARK;
constexpr int COMMENT = nTAG_KIND_BLOCK_COMMENT;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct Tag {
    int kind;
    bool start;
    int64_t line;
    int64_t column;
    int length = 1;
};

class CodeBlockTreeTest : public ::testing::Test {
protected:
    ~CodeBlockTreeTest() override
    {
        m_tree.RemoveAll();
        m_tree.FreeRemovedList();
        m_index.RemoveAll();
    }

    void Build(const std::vector<Tag>& tags)
    {
        m_tree.RemoveAll();
        for (const Tag& t : tags)
            m_tree.AddTag(t.kind, t.start, t.line, t.column, t.length);
        m_tree.BuildTree();
    }

    // The start tag at a position.
    struBlockTag* At(int64_t line, int64_t column)
    {
        for (struBlockTag* p = m_tree.GetFirstTag(); p; p = p->m_pNext)
            if (p->m_nLine == line && p->m_nColumn == column)
                return p;
        return nullptr;
    }

    struct Info {
        int starts, collapsed, enclosing, continuing, bits;
    };
    Info InfoAt(int64_t line)
    {
        Info i{};
        m_tree.GetBlockInfoAtLine(line, i.starts, i.collapsed, i.enclosing, i.continuing, i.bits);
        return i;
    }

    CCodeBlockTree m_tree;
    CCollapseLineIndex m_index;
};

TEST_F(CodeBlockTreeTest, AddTagKeepsPositionOrder)
{
    m_tree.AddTag(PAREN, 1, 5, 0, 1);
    m_tree.AddTag(PAREN, 0, 7, 2, 1);
    m_tree.AddTag(BRACE, 1, 2, 4, 1);   // before the first
    m_tree.AddTag(BRACE, 0, 6, 1, 1);   // before the cursor
    m_tree.AddTag(BRACKET, 1, 6, 1, 1); // at the cursor's position: after it
    m_tree.AddTag(BRACKET, 0, 5, 0, 1); // walk from the first tag: before the equal one
    std::vector<std::pair<int64_t, int>> order;
    for (struBlockTag* p = m_tree.GetFirstTag(); p; p = p->m_pNext)
        order.emplace_back(p->m_nLine * 100 + p->m_nColumn, p->Kind());
    const std::vector<std::pair<int64_t, int>> expected = {
        {204, BRACE}, {500, BRACKET}, {500, PAREN}, {601, BRACE}, {601, BRACKET}, {702, PAREN}};
    EXPECT_EQ(order, expected);

    m_tree.RemoveAll();
    EXPECT_TRUE(m_tree.IsEmpty());
    m_tree.AddTag(300, 1, 0, 0, 300);   // length keeps its low 8 bits
    EXPECT_EQ(m_tree.GetFirstTag()->Length(), 300 & 0xFF);
    EXPECT_EQ(m_tree.GetFirstTag()->Kind(), 300);
    EXPECT_TRUE(m_tree.GetFirstTag()->IsStart());
}

TEST_F(CodeBlockTreeTest, KindsMatchIndependently)
{
    // ( [ ) ] gives two sibling blocks.
    Build({{PAREN, true, 0, 0}, {BRACKET, true, 1, 0}, {PAREN, false, 2, 0}, {BRACKET, false, 3, 0}});
    struBlockTag* pParen = m_tree.GetFirstBlockTag();
    ASSERT_EQ(pParen, At(0, 0));
    ASSERT_EQ(pParen->m_pNextInTree, At(2, 0));
    EXPECT_EQ(pParen->m_pFirstChild, nullptr);
    struBlockTag* pBracket = pParen->m_pNextInTree->m_pNextInTree;
    ASSERT_EQ(pBracket, At(1, 0));
    EXPECT_EQ(pBracket->m_pNextInTree, At(3, 0));
    EXPECT_EQ(InfoAt(0).starts, 1);
    EXPECT_EQ(InfoAt(1).starts, 1);
}

TEST_F(CodeBlockTreeTest, UnmatchedTagsAndXmlNesting)
{
    // A leading stray end tag does not hide the blocks after it.
    Build({{BRACE, false, 0, 0}, {BRACE, true, 1, 0}, {BRACE, false, 3, 0}});
    EXPECT_EQ(InfoAt(1).starts, 1);
    EXPECT_EQ(InfoAt(2).enclosing, 1);

    // <a><b></b></a> in XML: every tag is kind 0.
    Build({{0, true, 0, 0, 2}, {0, true, 1, 2, 2}, {0, false, 2, 2, 4}, {0, false, 3, 0, 4}});
    struBlockTag* pA = m_tree.GetFirstBlockTag();
    ASSERT_EQ(pA->m_pNextInTree, At(3, 0));
    ASSERT_EQ(pA->m_pFirstChild, At(1, 2));
    EXPECT_EQ(pA->m_pFirstChild->m_pNextInTree, At(2, 2));
    EXPECT_EQ(pA->m_pFirstChild->m_pNextInTree->m_pNextInTree, nullptr);
    EXPECT_EQ(pA->m_pNextInTree->m_pNextInTree, nullptr);

    // An unmatched start tag stays in the sequence after the block around it.
    Build({{BRACE, true, 0, 0}, {PAREN, true, 1, 0}, {BRACE, false, 2, 0}});
    pA = m_tree.GetFirstBlockTag();
    EXPECT_EQ(pA->m_pNextInTree, At(2, 0));
    EXPECT_EQ(pA->m_pNextInTree->m_pNextInTree, At(1, 0));
    EXPECT_EQ(pA->m_pFirstChild, nullptr);

    // A kind-0 end tag closes the element opened last, of whatever name.
    Build({{5, true, 0, 0}, {7, true, 1, 0}, {0, false, 2, 0, 2}, {5, false, 3, 0}});
    pA = m_tree.GetFirstBlockTag();
    EXPECT_EQ(pA->m_pNextInTree, At(3, 0));
    ASSERT_EQ(pA->m_pFirstChild, At(1, 0));
    EXPECT_EQ(pA->m_pFirstChild->m_pNextInTree, At(2, 0));

    // Kinds past the stacks never form blocks and do no harm.
    Build({{60000, true, 0, 0}, {60000, false, 3, 0}});
    EXPECT_EQ(InfoAt(0).starts, 0);
}

TEST_F(CodeBlockTreeTest, InfoCountsEnclosingAndContinuingBlocks)
{
    // { 0..6 } holds ( 1..3 ) and [ 3..5 ]; own mark 8..9; a single-line block on 7.
    Build({{BRACE, true, 0, 0}, {PAREN, true, 1, 0}, {PAREN, false, 3, 0}, {BRACKET, true, 3, 2},
           {BRACKET, false, 5, 0}, {BRACE, false, 6, 0}, {PAREN, true, 7, 0}, {PAREN, false, 7, 3},
           {OWN, true, 8, 0, 6}, {OWN, false, 9, 0, 6}});
    Info i = InfoAt(3);   // ( ends here, [ starts here
    EXPECT_EQ(i.starts, 1);
    EXPECT_EQ(i.enclosing, 2);
    EXPECT_EQ(i.continuing, 1);
    EXPECT_EQ(i.bits, nBLOCK_STARTS_HERE);
    EXPECT_EQ(m_tree.GetFoundBlock(), At(3, 2));
    i = InfoAt(2);
    EXPECT_EQ(i.starts, 0);
    EXPECT_EQ(i.enclosing, 2);
    EXPECT_EQ(i.continuing, 2);
    i = InfoAt(6);   // only } ends here
    EXPECT_EQ(i.enclosing - i.continuing, 1);
    EXPECT_EQ(InfoAt(7).starts, 0);   // single-line blocks are no blocks here
    i = InfoAt(8);
    EXPECT_EQ(i.bits, nBLOCK_STARTS_HERE | nBLOCK_OWN_MARK);

    At(8, 0)->m_nFlags |= nTAG_COLLAPSED;
    int starts, collapsed, bits;
    m_tree.GetBlockStateAtLine(8, starts, collapsed, bits);
    EXPECT_EQ(collapsed, 1);
    EXPECT_EQ(bits, nBLOCK_STARTS_HERE | nBLOCK_COLLAPSED | nBLOCK_OWN_MARK);

    // Tag type 1: own marks are not blocks. Tag type 2: only own marks and comments.
    m_tree.SetTagType(1);
    EXPECT_EQ(InfoAt(8).starts, 0);
    EXPECT_TRUE(m_tree.UsesOwnTags() == 0);
    m_tree.SetTagType(2);
    EXPECT_EQ(InfoAt(8).starts, 1);
    i = InfoAt(3);
    EXPECT_EQ(i.starts, 0);
    EXPECT_EQ(i.enclosing, 0);
    EXPECT_TRUE(m_tree.UsesOwnTags() != 0);

    m_tree.RemoveAll();
    EXPECT_EQ(m_tree.GetBlockInfoAtLine(0, starts, collapsed, i.enclosing, i.continuing, bits), 0);
}

TEST_F(CodeBlockTreeTest, ToggleFoldsBlocksOnTheLine)
{
    // Two blocks start on line 0; the one found first decides the new state.
    Build({{BRACE, true, 0, 0}, {PAREN, true, 0, 3}, {BRACKET, true, 2, 0}, {PAREN, false, 3, 0},
           {BRACE, false, 5, 0}});
    // The unmatched [ is no block; { holds ( .
    At(0, 3)->m_nFlags |= nTAG_COLLAPSED;
    EXPECT_EQ(m_tree.ToggleBlockAtLine(0), 0);
    EXPECT_TRUE(At(0, 0)->IsCollapsed());
    EXPECT_TRUE(At(0, 3)->IsCollapsed());
    EXPECT_EQ(m_tree.GetLastToggledLine(), 0);
    m_tree.ToggleBlockAtLine(0);
    EXPECT_FALSE(At(0, 0)->IsCollapsed());
    EXPECT_FALSE(At(0, 3)->IsCollapsed());

    // On an end line with no block starting there every block ending there collapses.
    Build({{BRACE, true, 0, 0}, {BRACKET, true, 2, 0}, {BRACKET, false, 5, 0}, {BRACE, false, 5, 2},
           {PAREN, true, 6, 0}, {PAREN, false, 8, 0}});
    m_tree.ToggleBlockAtLine(5);
    EXPECT_TRUE(At(0, 0)->IsCollapsed());
    EXPECT_TRUE(At(2, 0)->IsCollapsed());
    EXPECT_FALSE(At(6, 0)->IsCollapsed());
    EXPECT_EQ(m_tree.GetLastToggledLine(), 2);
}

TEST_F(CodeBlockTreeTest, CollapseAllStopsAtLevelThirty)
{
    // 31 nested blocks, block i on lines i .. 100 - i.
    std::vector<Tag> tags;
    for (int i = 0; i < 31; ++i)
        tags.push_back({BRACE, true, i, 0});
    for (int i = 30; i >= 0; --i)
        tags.push_back({BRACE, false, 100 - i, 0});
    Build(tags);
    At(29, 0)->m_nFlags |= nTAG_COLLAPSED;   // level 30
    At(30, 0)->m_nFlags |= nTAG_COLLAPSED;   // level 31
    m_tree.CollapseAll(0, 0, 0, 0);
    EXPECT_TRUE(m_tree.WasBlockInRange());
    for (int i = 0; i < 29; ++i)
        EXPECT_TRUE(At(i, 0)->IsCollapsed()) << i;
    EXPECT_FALSE(At(29, 0)->IsCollapsed());
    EXPECT_TRUE(At(30, 0)->IsCollapsed());

    m_tree.ExpandAll(0, 0, 0, 0);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(At(i, 0)->IsCollapsed()) << i;
    EXPECT_TRUE(At(30, 0)->IsCollapsed());

    // Levels 3..4 only, in a range that holds blocks 2.. but not 0 and 1.
    m_tree.ExpandCollapseByLevels(30, 30, 1, 4, 0, 2, 0, 98, 0);
    EXPECT_FALSE(At(1, 0)->IsCollapsed());
    EXPECT_TRUE(At(2, 0)->IsCollapsed());
    EXPECT_TRUE(At(3, 0)->IsCollapsed());
    EXPECT_FALSE(At(4, 0)->IsCollapsed());

    // An empty level range changes nothing.
    m_tree.ExpandCollapseByLevels(5, 4, 5, 4, 0, 0, 0, 0, 0);
    EXPECT_TRUE(At(2, 0)->IsCollapsed());
    EXPECT_FALSE(At(4, 0)->IsCollapsed());
}

TEST_F(CodeBlockTreeTest, RangeWithoutWholeBlockSetsNothing)
{
    Build({{BRACE, true, 0, 0}, {BRACE, false, 10, 0}, {PAREN, true, 12, 4}, {PAREN, false, 14, 0}});
    // Points given in reverse order; the range 2..9 lies inside the block.
    m_tree.CollapseAll(9, 0, 2, 0);
    EXPECT_FALSE(m_tree.WasBlockInRange());
    EXPECT_FALSE(At(0, 0)->IsCollapsed());
    // Columns count: the range must reach the start tag's column.
    m_tree.CollapseAll(12, 5, 14, 0);
    EXPECT_FALSE(m_tree.WasBlockInRange());
    m_tree.CollapseAll(14, 0, 12, 4);
    EXPECT_TRUE(m_tree.WasBlockInRange());
    EXPECT_TRUE(At(12, 4)->IsCollapsed());
    EXPECT_FALSE(At(0, 0)->IsCollapsed());
}

TEST_F(CodeBlockTreeTest, LevelsByTagType)
{
    // Own mark 0..20 holds comment 1..3 and brace 4..10, which holds brace 5..9.
    Build({{OWN, true, 0, 0, 4}, {COMMENT, true, 1, 0, 2}, {COMMENT, false, 3, 0, 2},
           {BRACE, true, 4, 0}, {BRACE, true, 5, 0}, {BRACE, false, 9, 0}, {BRACE, false, 10, 0},
           {OWN, false, 20, 0, 4}});
    // Tag type 1: own marks are neither acted on nor counted.
    m_tree.SetTagType(1);
    m_tree.ExpandCollapseByLevels(30, 30, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_FALSE(At(0, 0)->IsCollapsed());
    EXPECT_TRUE(At(1, 0)->IsCollapsed());
    EXPECT_TRUE(At(4, 0)->IsCollapsed());
    EXPECT_FALSE(At(5, 0)->IsCollapsed());

    // Tag type 2: only own marks count; comments are acted on only with argument 0.
    Build({{OWN, true, 0, 0, 4}, {COMMENT, true, 1, 0, 2}, {COMMENT, false, 3, 0, 2},
           {BRACE, true, 4, 0}, {BRACE, false, 10, 0}, {OWN, false, 20, 0, 4}});
    m_tree.SetTagType(2);
    m_tree.ExpandCollapseByLevels(30, 30, 2, 2, 0, 0, 0, 0, 0);
    EXPECT_FALSE(At(0, 0)->IsCollapsed());
    EXPECT_TRUE(At(1, 0)->IsCollapsed());
    EXPECT_FALSE(At(4, 0)->IsCollapsed());

    // Tag type 0 in the window: the argument decides.
    Build({{OWN, true, 0, 0, 4}, {COMMENT, true, 1, 0, 2}, {COMMENT, false, 3, 0, 2},
           {BRACE, true, 4, 0}, {BRACE, false, 10, 0}, {OWN, false, 20, 0, 4}});
    m_tree.SetTagType(0);
    m_tree.ExpandCollapseByLevels(30, 30, 1, 2, 2, 0, 0, 0, 0);
    EXPECT_TRUE(At(0, 0)->IsCollapsed());
    EXPECT_FALSE(At(1, 0)->IsCollapsed());
    EXPECT_FALSE(At(4, 0)->IsCollapsed());
}

TEST_F(CodeBlockTreeTest, IndentLevel)
{
    // if (a) {   /   x;   /   }
    Build({{PAREN, true, 0, 3}, {PAREN, false, 0, 5}, {BRACE, true, 0, 7}, {BRACE, false, 2, 0}});
    EXPECT_EQ(m_tree.GetIndentLevel(0), 0);
    EXPECT_EQ(m_tree.GetIndentLevel(1), 1);
    EXPECT_EQ(m_tree.GetIndentLevel(2), 0);

    // Own marks and comments do not indent; nested braces do.
    Build({{OWN, true, 0, 0, 4}, {BRACE, true, 1, 0}, {COMMENT, true, 2, 0, 2}, {COMMENT, false, 4, 0, 2},
           {BRACE, true, 5, 0}, {BRACE, false, 7, 0}, {BRACE, false, 8, 0}, {OWN, false, 9, 0, 4}});
    const int expected[] = {0, 0, 1, 1, 1, 1, 2, 1, 0, 0};
    for (int line = 0; line < 10; ++line)
        EXPECT_EQ(m_tree.GetIndentLevel(line), expected[line]) << line;
}

TEST_F(CodeBlockTreeTest, FindEnclosingBlock)
{
    // Line 0: "f() {" with the block 0:4 .. 3:0; inside it "{" at 1:2 .. 2:2.
    Build({{PAREN, true, 0, 1}, {PAREN, false, 0, 2}, {BRACE, true, 0, 4}, {BRACE, true, 1, 2},
           {BRACE, false, 2, 2}, {BRACE, false, 3, 0}});
    int64_t sl, sc, sa, el, ec, ea;
    ASSERT_EQ(m_tree.FindEnclosingBlock(nullptr, 0, 5, sl, sc, sa, el, ec, ea), 1);
    EXPECT_EQ(sl, 0);
    EXPECT_EQ(sc, 4);
    EXPECT_EQ(sa, 5);
    EXPECT_EQ(el, 3);
    EXPECT_EQ(ec, 0);
    EXPECT_EQ(ea, 1);
    // On the brace itself: outside it, and nothing else is around.
    EXPECT_EQ(m_tree.FindEnclosingBlock(nullptr, 0, 4, sl, sc, sa, el, ec, ea), 0);
    // On the inner opening brace: the outer block; just after it: the inner.
    ASSERT_EQ(m_tree.FindEnclosingBlock(nullptr, 1, 2, sl, sc, sa, el, ec, ea), 1);
    EXPECT_EQ(sl, 0);
    ASSERT_EQ(m_tree.FindEnclosingBlock(nullptr, 1, 3, sl, sc, sa, el, ec, ea), 1);
    EXPECT_EQ(sl, 1);
    // On the first column of an end tag: inside.
    ASSERT_EQ(m_tree.FindEnclosingBlock(nullptr, 2, 2, sl, sc, sa, el, ec, ea), 1);
    EXPECT_EQ(sl, 1);
    ASSERT_EQ(m_tree.FindEnclosingBlock(nullptr, 2, 3, sl, sc, sa, el, ec, ea), 1);
    EXPECT_EQ(sl, 0);
    // Single-line block: between the parentheses.
    ASSERT_EQ(m_tree.FindEnclosingBlock(nullptr, 0, 2, sl, sc, sa, el, ec, ea), 1);
    EXPECT_EQ(sc, 1);
    EXPECT_EQ(ec, 2);
    EXPECT_EQ(m_tree.FindEnclosingBlock(nullptr, 4, 0, sl, sc, sa, el, ec, ea), 0);

    // A collapsed inner block is not found; its lines are hidden too.
    At(1, 2)->m_nFlags |= nTAG_COLLAPSED;
    m_tree.BuildCollapseLineIndex(&m_index, 5);
    ASSERT_EQ(m_tree.FindEnclosingBlock(&m_index, 1, 3, sl, sc, sa, el, ec, ea), 1);
    EXPECT_EQ(sl, 0);
    // A collapsed outer block hides the position from both.
    At(0, 4)->m_nFlags |= nTAG_COLLAPSED;
    m_tree.BuildCollapseLineIndex(&m_index, 5);
    EXPECT_EQ(m_tree.FindEnclosingBlock(&m_index, 1, 3, sl, sc, sa, el, ec, ea), 0);
}

TEST_F(CodeBlockTreeTest, BuildCollapseLineIndexFromCollapsedBlocks)
{
    // Blocks 2..6 and 6..9 collapsed (runs merge); 12..15 collapsed with a
    // collapsed child that is not walked; 17..19 open with a collapsed child.
    Build({{BRACE, true, 2, 0}, {BRACE, false, 6, 0}, {PAREN, true, 6, 2}, {PAREN, false, 9, 0},
           {BRACE, true, 12, 0}, {BRACE, true, 13, 0}, {BRACE, false, 14, 0}, {BRACE, false, 15, 0},
           {BRACKET, true, 17, 0}, {PAREN, true, 17, 3}, {PAREN, false, 18, 0}, {BRACKET, false, 19, 0}});
    for (auto pos : std::vector<std::pair<int, int>>{{2, 0}, {6, 2}, {12, 0}, {13, 0}, {17, 3}})
        At(pos.first, pos.second)->m_nFlags |= nTAG_COLLAPSED;
    EXPECT_EQ(m_tree.BuildCollapseLineIndex(&m_index, 25), 0);
    std::vector<bool> hidden(25, false);
    for (int v : {3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 18})
        hidden[v] = true;
    int64_t row = 0;
    for (int64_t v = 0; v < 25; ++v) {
        if (hidden[v])
            continue;
        EXPECT_EQ(m_index.CollapseShownLineToViewLine(row), v) << row;
        EXPECT_EQ(m_index.ViewLineToCollapseShownLine(v), row) << v;
        ++row;
    }
    EXPECT_EQ(m_index.GetViewLineNumber(), 25);
    EXPECT_EQ(m_index.GetCollpasedViewLineNumber(), row);

    // Nothing collapsed: a closed index without hidden lines.
    Build({{BRACE, true, 2, 0}, {BRACE, false, 6, 0}});
    m_tree.BuildCollapseLineIndex(&m_index, 8);
    EXPECT_TRUE(m_index.HasNoHiddenLines());
    EXPECT_EQ(m_index.GetViewLineNumber(), 8);
}

TEST_F(CodeBlockTreeTest, RescanKeepsCollapsedStatesOnlyInKeepMode)
{
    auto scan = [&](bool keep) {
        Build({{BRACE, true, 0, 0}, {BRACE, true, 2, 0}, {BRACE, false, 4, 0}, {BRACE, false, 6, 0},
               {PAREN, true, 8, 0}, {PAREN, false, 9, 0}});
        At(2, 0)->m_nFlags |= nTAG_COLLAPSED;
        At(8, 0)->m_nFlags |= nTAG_COLLAPSED;
        // Rows 2..4 become rows 2..5 (one line inserted): same tags, moved.
        m_tree.SetKeepCollapsedState(keep);
        m_tree.ResetNewTagMark();
        m_tree.RemoveLines(2, 5);
        m_tree.ShiftLines(5, 1);
        m_tree.AddTag(BRACE, 1, 3, 0, 1);
        m_tree.AddTag(BRACE, 0, 5, 0, 1);
        m_tree.RestoreCollapsedState();
        m_tree.FreeRemovedList();
        m_tree.BuildTree();
    };
    scan(true);
    ASSERT_NE(At(3, 0), nullptr);
    EXPECT_TRUE(At(3, 0)->IsCollapsed());
    EXPECT_EQ(At(2, 0), nullptr);
    ASSERT_NE(At(9, 0), nullptr);   // shifted, kept its state
    EXPECT_TRUE(At(9, 0)->IsCollapsed());
    EXPECT_EQ(At(7, 0)->m_pNextInTree, At(9, 0));
    EXPECT_EQ(m_tree.GetFirstBlockTag()->m_pNextInTree, At(7, 0));
    EXPECT_EQ(m_tree.GetFirstBlockTag()->m_pFirstChild, At(3, 0));
    EXPECT_EQ(At(3, 0)->m_pNextInTree, At(5, 0));
    EXPECT_EQ(m_tree.GetRemovedFirst(), nullptr);

    scan(false);
    EXPECT_FALSE(At(3, 0)->IsCollapsed());
    EXPECT_TRUE(At(9, 0)->IsCollapsed());

    // Different tags in the range: states are carried only while they agree.
    Build({{BRACE, true, 0, 0}, {PAREN, true, 1, 0}, {PAREN, false, 2, 0}, {BRACE, false, 3, 0}});
    At(0, 0)->m_nFlags |= nTAG_COLLAPSED;
    At(1, 0)->m_nFlags |= nTAG_COLLAPSED;
    m_tree.SetKeepCollapsedState(1);
    m_tree.ResetNewTagMark();
    m_tree.RemoveLines(0, 4);
    m_tree.AddTag(BRACE, 1, 0, 0, 1);
    m_tree.AddTag(BRACKET, 1, 1, 0, 1);
    m_tree.AddTag(BRACKET, 0, 2, 0, 1);
    m_tree.AddTag(BRACE, 0, 3, 0, 1);
    m_tree.RestoreCollapsedState();
    m_tree.FreeRemovedList();
    m_tree.BuildTree();
    EXPECT_TRUE(At(0, 0)->IsCollapsed());
    EXPECT_FALSE(At(1, 0)->IsCollapsed());
}

TEST_F(CodeBlockTreeTest, DeepNestingNeedsNoDeepRecursion)
{
    const int n = 100000;
    for (int i = 0; i < n; ++i)
        m_tree.AddTag(BRACE, 1, i, 0, 1);
    for (int i = n - 1; i >= 0; --i)
        m_tree.AddTag(BRACE, 0, 2 * n - i, 0, 1);
    m_tree.BuildTree();
    Info i = InfoAt(n);
    EXPECT_EQ(i.enclosing, n);
    EXPECT_EQ(m_tree.GetIndentLevel(n), n);
    m_tree.CollapseAll(0, 0, 0, 0);
    m_tree.BuildCollapseLineIndex(&m_index, 2 * n + 2);
    EXPECT_EQ(m_index.GetCollpasedViewLineNumber(), 2);   // line 0 and the one after the end
    m_tree.ToggleBlockAtLine(0);
    int64_t sl, sc, sa, el, ec, ea;
    EXPECT_EQ(m_tree.FindEnclosingBlock(nullptr, n, 5, sl, sc, sa, el, ec, ea), 1);
    EXPECT_EQ(sl, n - 1);
}

} // namespace
