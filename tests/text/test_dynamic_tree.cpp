// Line index: node geometry, growth by appends, neighbour moves and splits,
// removal of whole document lines, empty-tree answers and the consistency
// messages.

#include "dynamic_tree_model.h"

#include "text/dynamic_buffer.h"

using namespace treetest;

namespace {

std::vector<int> ChildCounts(const struTreeNode* pNode)
{
    std::vector<int> v;
    struTreeNode* const* pC = static_cast<struTreeNode* const*>(pNode->m_pChildArray);
    for (uint32_t i = 0; i < pNode->m_nChildCount; ++i)
        v.push_back(static_cast<int>(pC[i]->m_nChildCount));
    return v;
}

// A tree and its model, built by appending one-row document lines of the
// given lengths.
struct Built {
    CDynamicTree tree;
    Model model;
    std::mt19937 rng{7};

    void Append(uint32_t e)
    {
        model.rows.push_back(e);
        ASSERT_EQ(tree.AppendEntries(static_cast<int>(Len(e)), FlagsOf(e)), 1);
    }
    void AppendLines(int n, int nLen = 10)
    {
        for (int i = 0; i < n; ++i)
            Append(Entry(nLen, kDoc));
    }
    void Insert(int64_t nOffset, uint32_t e)
    {
        model.Insert(nOffset, e);
        ASSERT_EQ(tree.InsertEntries(nOffset, static_cast<int>(Len(e)), FlagsOf(e)), 1);
    }
    void Check() { ExpectSame(tree, model, rng, true); }
};

TEST(DynamicTreeGeometry, NodeSizeGivesCapacities)
{
    struct Case {
        int nSize, nStorage, nFanOut, nLeaf;
    };
    for (const Case& c : {Case{1024, 984, 123, 246}, Case{512, 472, 59, 118}, Case{96, 56, 7, 14},
                          Case{56, 16, 2, 4}, Case{65536, 65496, 8187, 16374}}) {
        NodeSizeScope size(c.nSize);
        EXPECT_EQ(GetDynamicTreeNodeSize(), c.nSize);
        EXPECT_EQ(GetDynamicTreeChildStorage(), c.nStorage);
        EXPECT_EQ(GetDynamicTreeFanOut(), c.nFanOut);
        EXPECT_EQ(GetDynamicTreeLeafCapacity(), c.nLeaf);
        CDynamicTree tree;
        EXPECT_EQ(tree.GetFanOut(), c.nFanOut);
        EXPECT_EQ(tree.GetLeafCapacity(), c.nLeaf);
    }
    EXPECT_EQ(GetDynamicTreeNodeSize(), 1024);
    for (int nBad : {0, 55, -1024, 65537}) {
        EXPECT_EQ(SetDynamicTreeNodeSize(nBad), 0) << nBad;
        EXPECT_EQ(GetDynamicTreeNodeSize(), 1024);
    }
    EXPECT_EQ(InitDynamicTree(), 1);
    EXPECT_EQ(ExitDynamicTree(), 1);
}

TEST(DynamicTreeGeometry, TreeKeepsTheSizeItWasMadeWith)
{
    std::unique_ptr<CDynamicTree> pTree;
    {
        NodeSizeScope size(96);
        pTree = std::make_unique<CDynamicTree>();
    }
    Model model;
    for (int i = 0; i < 300; ++i) {
        model.rows.push_back(Entry(3, kDoc));
        ASSERT_EQ(pTree->AppendEntries(3, nIS_DOC_LINE_BEG), 1);
    }
    EXPECT_EQ(pTree->GetFanOut(), 7);
    EXPECT_GE(pTree->GetDepth(), 3);
    std::mt19937 rng(1);
    ExpectSame(*pTree, model, rng, true);
}

TEST(DynamicTreeGeometry, AppendsGrowTheTreeAtFanOutAndLeafCapacity)
{
    Built b;
    b.AppendLines(123);
    EXPECT_EQ(b.tree.GetDepth(), 1);
    EXPECT_EQ(b.tree.GetRoot()->m_nChildCount, 123u);
    b.AppendLines(1);   // the 124th row
    ASSERT_EQ(b.tree.GetDepth(), 2);
    EXPECT_EQ(ChildCounts(b.tree.GetRoot()), (std::vector<int>{124}));
    b.AppendLines(246 - 124);
    EXPECT_EQ(ChildCounts(b.tree.GetRoot()), (std::vector<int>{246}));
    EXPECT_TRUE(b.tree.GetRoot()->Children()[0]->IsFull());
    b.AppendLines(1);   // the 247th row
    EXPECT_EQ(ChildCounts(b.tree.GetRoot()), (std::vector<int>{246, 1}));
    b.Check();
}

// Every node's counters, flags and children (entries of a leaf), in order.
void Shape(const struTreeNode* p, std::vector<int64_t>& out)
{
    out.insert(out.end(), {p->m_nViewLineNumber, p->m_nDocLineNumber, p->m_nByteCount,
                           int64_t(p->m_nChildCount), int64_t(p->m_nNodeFlag)});
    for (uint32_t i = 0; i < p->m_nChildCount; ++i) {
        if (p->IsLeaf())
            out.push_back(int64_t(static_cast<const LineEntry*>(p->m_pChildArray)[i]));
        else
            Shape(static_cast<struTreeNode* const*>(p->m_pChildArray)[i], out);
    }
}

// Rows appended in batches of any size build the very tree of one append a
// row: across leaf ends and new root levels, on nodes reused after a reset,
// and after an insert has moved rows under the last append.
TEST(DynamicTreeGeometry, RowsAppendedTogetherBuildTheTreeOfSingleAppends)
{
    for (int nSize : {56, 96, 1024}) {
        NodeSizeScope size(nSize);
        std::mt19937 rng{uint32_t(nSize)};
        auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
        CDynamicTree single, batched;
        Model model;
        for (int round = 0; round < 3; ++round) {
            for (int nBatches = uni(20, 60); nBatches-- > 0;) {
                std::vector<LineEntry> rows(size_t(uni(0, nSize * 2 / 3)));
                for (LineEntry& e : rows) {
                    e = uint32_t(uni(0, 65535)) | (uni(0, 1) ? kDoc : 0) | (uint32_t(uni(0, 63)) << 24);
                    model.rows.push_back(e | kView);
                    ASSERT_EQ(single.AppendEntries(int(Len(e)), FlagsOf(e)), 1);
                }
                ASSERT_EQ(batched.AppendRows(rows.data(), int(rows.size())), int(rows.size()));
                std::vector<int64_t> a, b;
                Shape(single.GetRoot(), a);
                Shape(batched.GetRoot(), b);
                ASSERT_EQ(a, b) << "node size " << nSize << " round " << round << " rows " << model.rows.size();
            }
            ExpectSame(batched, model, rng, false);
            if (round == 0) {
                single.Reset();
                batched.Reset();
                model.rows.clear();
            } else {
                const int64_t nAt = uni(0, int(model.Total()));
                model.Insert(nAt, Entry(5, kDoc));
                ASSERT_EQ(single.InsertEntries(nAt, 5, nIS_DOC_LINE_BEG), 1);
                ASSERT_EQ(batched.InsertEntries(nAt, 5, nIS_DOC_LINE_BEG), 1);
            }
        }
    }
}

TEST(DynamicTreeQueries, EmptyTreeAnswersOffsetZeroAndMinusOne)
{
    NodeSizeScope size(64);
    MessageRecorder messages;
    CDynamicTree fresh;
    Built used;
    used.AppendLines(500, 7);
    ASSERT_GT(used.tree.GetDepth(), 3);
    used.tree.Reset();
    for (CDynamicTree* t : {&fresh, &used.tree}) {
        EXPECT_EQ(t->GetViewLineCount(), 0);
        EXPECT_EQ(t->GetDocLineCount(), 0);
        EXPECT_EQ(t->GetTotalBytes(), 0);
        for (int64_t nPos : {0, 1, 5, 1000}) {
            for (int nSel : {nSELECT_VIEW_LINES, nSELECT_DOC_LINES, nSELECT_BYTES})
                EXPECT_EQ(TreeByLine(*t, nPos, nSel), (Answer{0, -1, -1, 0})) << nPos;
            EXPECT_EQ(TreeByOffset(*t, nPos), (Answer{0, -1, -1, 0})) << nPos;
            EXPECT_EQ(TreeByLineIndex(*t, nPos, nSELECT_DOC_LINES), (Answer{0, -1, 0, 0})) << nPos;
        }
        EXPECT_EQ(t->GetAttrAtOffset(0), 1);
        EXPECT_EQ(t->RescanAttrAtOffset(0), 1);
        EXPECT_EQ(t->IsQuickMode(), 0);
    }
    EXPECT_TRUE(messages.texts.isEmpty());

    // A rebuild after Reset reuses the kept nodes and holds only the new rows.
    used.model.rows.clear();
    for (int i = 0; i < 40; ++i)
        used.Append(Entry(5 + i % 3, i % 2 ? 0 : kDoc));
    used.Check();
}

TEST(DynamicTreeQueries, EdgesOfLinesAndOffsets)
{
    Built b;
    // Three document lines: "aaaa" (two rows), "bb", "cccccc".
    b.Append(Entry(4, kDoc | 0x05000000u));
    b.Append(Entry(3, 0x01000000u));
    b.Append(Entry(2, kDoc));
    b.Append(Entry(6, kDoc | 0x20000000u));
    b.Check();

    // A row's first byte finds that row; the total finds the last row.
    EXPECT_EQ(TreeByOffset(b.tree, 4), (Answer{4, 0, 1, static_cast<int>(0x81000000u)}));
    EXPECT_EQ(TreeByOffset(b.tree, 7), (Answer{7, 1, 2, static_cast<int>(0xC0000000u)}));
    EXPECT_EQ(TreeByOffset(b.tree, 15), (Answer{9, 2, 3, 0x20000000}));
    // Document line n starts at its first row; beyond the last line the
    // start of the last row, without bit 30.
    EXPECT_EQ(TreeByLineIndex(b.tree, 1, nSELECT_DOC_LINES).nStart, 7);
    EXPECT_EQ(TreeByLineIndex(b.tree, 2, nSELECT_DOC_LINES), (Answer{9, 2, 0, static_cast<int>(0xE0000000u)}));
    const Answer beyond = TreeByLineIndex(b.tree, 3, nSELECT_DOC_LINES);
    EXPECT_EQ(beyond.nStart, 9);
    EXPECT_EQ(beyond.nAttr & nIS_DOC_LINE_BEG, 0);
    EXPECT_NE(beyond.nAttr & nIS_VIEW_LINE_BEG, 0);
    // View line 1 is the wrapped second row of document line 0.
    EXPECT_EQ(TreeByLine(b.tree, 1, nSELECT_VIEW_LINES), (Answer{4, 0, 1, static_cast<int>(0x81000000u)}));
}

TEST(DynamicTreeEditing, RowsAreRefusedWhenTheyDoNotFitAnEntry)
{
    Built b;
    b.AppendLines(3);
    for (int nLen : {-1, 65536, 1 << 20}) {
        EXPECT_EQ(b.tree.AppendEntries(nLen, nIS_DOC_LINE_BEG), 0);
        EXPECT_EQ(b.tree.InsertEntries(5, nLen, nIS_DOC_LINE_BEG), 0);
    }
    b.Append(Entry(65535, kDoc));
    // Flags cannot reach into the length field.
    b.model.Insert(0, Entry(4, kDoc));
    ASSERT_EQ(b.tree.InsertEntries(0, 4, nIS_DOC_LINE_BEG | 0xff00), 1);
    b.Check();
}

TEST(DynamicTreeEditing, RowInsertedAtARowStartGoesBeforeIt)
{
    Built b;
    b.AppendLines(5, 10);
    b.Insert(20, Entry(3, 0x07000000u));
    EXPECT_EQ(TreeByOffset(b.tree, 20).nStart, 20);
    EXPECT_EQ(TreeByOffset(b.tree, 20).nView, 2);
    EXPECT_EQ(TreeByOffset(b.tree, 23).nView, 3);
    // Past the end is the end.
    b.Insert(1000, Entry(4, kDoc));
    b.Check();
}

// Twelve full leaves and a thirteenth with five rows, at 1024-byte nodes.
class DynamicTreeNeighbours : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.AppendLines(246 * 12 + 5, 10);
        ASSERT_EQ(b.tree.GetDepth(), 2);
        ASSERT_EQ(ChildCounts(b.tree.GetRoot()), Counts(246, 12, 5));
    }
    static std::vector<int> Counts(int nFull, int n, int nLast)
    {
        std::vector<int> v(static_cast<size_t>(n), nFull);
        v.push_back(nLast);
        return v;
    }
    // An offset inside leaf nLeaf, nRow rows into it.
    static int64_t InLeaf(int nLeaf, int nRow) { return (246 * nLeaf + nRow) * 10 + 3; }
    Built b;
};

TEST_F(DynamicTreeNeighbours, FullLeafPassesARowToTheRightWithinTenPositions)
{
    b.Insert(InLeaf(2, 7), Entry(4, kDoc));   // leaves 3 to 11 full, 12 has room
    std::vector<int> want = Counts(246, 12, 6);
    EXPECT_EQ(ChildCounts(b.tree.GetRoot()), want);
    b.Check();
}

TEST_F(DynamicTreeNeighbours, FullLeafSplitsWhenNoNeighbourWithinTenHasRoom)
{
    b.Insert(InLeaf(1, 7), Entry(4, kDoc));   // leaf 12 is eleven positions away
    std::vector<int> want = {246, 8, 246 - 7};
    for (int i = 2; i < 12; ++i)
        want.push_back(246);
    want.push_back(5);
    EXPECT_EQ(ChildCounts(b.tree.GetRoot()), want);
    b.Check();
}

TEST_F(DynamicTreeNeighbours, FullLeafPassesARowToTheLeftWhenTheLeftHasRoom)
{
    // Make room in leaf 0: the edit inside one document line removes exactly
    // that line's row.
    int64_t f = 33, t = 35;
    const int64_t nTotal = b.model.Total();
    ASSERT_EQ(b.tree.DeleteRange(nTotal, f, t), 1);
    EXPECT_EQ(f, 30);
    EXPECT_EQ(t, 40);
    b.model.rows.erase(b.model.rows.begin() + 3);
    EXPECT_EQ(ChildCounts(b.tree.GetRoot()), (std::vector<int>{245, 246, 246, 246, 246, 246, 246, 246, 246,
                                                                 246, 246, 246, 5}));

    // A row for leaf 5: leaves 4 to 1 are full, leaf 0 five positions left
    // has room.
    b.Insert(InLeaf(5, 7) - 10, Entry(4, kDoc));
    EXPECT_EQ(ChildCounts(b.tree.GetRoot()), Counts(246, 12, 5));
    b.Check();

    // A row at the very start of a leaf is not passed to the left.
    int64_t f2 = 33, t2 = 35;
    ASSERT_EQ(b.tree.DeleteRange(b.model.Total(), f2, t2), 1);
    b.model.rows.erase(b.model.rows.begin() + 3);
    const int64_t nLeaf5 = b.model.RowStart(246 * 5 - 1);   // leaf 0 holds 245
    b.Insert(nLeaf5, Entry(4, kDoc));
    std::vector<int> want = Counts(246, 12, 6);
    want[0] = 245;
    EXPECT_EQ(ChildCounts(b.tree.GetRoot()), want);
    b.Check();
}

TEST_F(DynamicTreeNeighbours, LeftNeighbourFartherThanTenIsNotUsed)
{
    int64_t f = 33, t = 35;
    ASSERT_EQ(b.tree.DeleteRange(b.model.Total(), f, t), 1);
    b.model.rows.erase(b.model.rows.begin() + 3);
    // Leaf 11: leaf 0 is eleven positions left, leaf 12 right has room.
    b.Insert(b.model.RowStart(246 * 11 - 1 + 7), Entry(4, kDoc));
    std::vector<int> want = Counts(246, 12, 6);
    want[0] = 245;
    EXPECT_EQ(ChildCounts(b.tree.GetRoot()), want);
    b.Check();
}

TEST(DynamicTreeDelete, EditWidensToWholeDocumentLines)
{
    NodeSizeScope size(64);   // six rows a leaf: the lines span leaves
    Built b;
    for (int i = 0; i < 30; ++i) {   // 30 document lines of three rows, 15 bytes
        b.Append(Entry(4, kDoc));
        b.Append(Entry(5, 0));
        b.Append(Entry(6, 0));
    }
    // From inside the second row of line 10 to inside the first row of line 20.
    int64_t f = 150 + 4 + 2, t = 300 + 1;
    ASSERT_EQ(b.tree.DeleteRange(450, f, t), 1);
    EXPECT_EQ(f, 150);
    EXPECT_EQ(t, 315);
    b.model.rows.erase(b.model.rows.begin() + 30, b.model.rows.begin() + 63);
    EXPECT_EQ(b.tree.GetDocLineCount(), 30 - 11);
    b.Check();
}

TEST(DynamicTreeDelete, RemovalAcrossLeavesEmptiesNodesInPlace)
{
    NodeSizeScope size(96);   // leaves of 14 rows, 7 children per node
    Built b;
    b.AppendLines(400, 5);
    const int nDepth = b.tree.GetDepth();
    ASSERT_GE(nDepth, 3);
    const uint32_t nRootChildren = b.tree.GetRoot()->m_nChildCount;
    int64_t f = 5 * 20 + 2, t = 5 * 300 + 1;
    ASSERT_EQ(b.tree.DeleteRange(b.tree.GetTotalBytes(), f, t), 1);
    EXPECT_EQ(f, 100);
    EXPECT_EQ(t, 1505);
    b.model.rows.erase(b.model.rows.begin() + 20, b.model.rows.begin() + 301);
    b.Check();
    EXPECT_EQ(b.tree.GetDepth(), nDepth);
    EXPECT_EQ(b.tree.GetRoot()->m_nChildCount, nRootChildren);

    // Rows put back at the gap reuse the emptied nodes.
    for (int i = 0; i < 200; ++i)
        b.Insert(100 + 7 * i, Entry(7, kDoc));
    b.Check();
}

TEST(DynamicTreeDelete, NodesEmptiedInFrontArePassedByEveryQuery)
{
    NodeSizeScope size(96);
    Built b;
    b.AppendLines(400, 5);
    // From the first line: the first leaf and its ancestors keep no row.
    int64_t f = 2, t = 5 * 300 + 1;
    ASSERT_EQ(b.tree.DeleteRange(b.tree.GetTotalBytes(), f, t), 1);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(t, 1505);
    b.model.rows.erase(b.model.rows.begin(), b.model.rows.begin() + 301);
    ASSERT_EQ(b.tree.GetRoot()->Children()[0]->m_nViewLineNumber, 0);
    // A line or offset below 0 finds the first row.
    for (int nSel : {nSELECT_VIEW_LINES, nSELECT_DOC_LINES, nSELECT_BYTES})
        EXPECT_EQ(TreeByLine(b.tree, -1, nSel), (Answer{0, 0, 0, static_cast<int>(0xC0000000u)})) << nSel;
    EXPECT_EQ(TreeByOffset(b.tree, -1), (Answer{0, 0, 0, static_cast<int>(0xC0000000u)}));
    b.Check();
}

TEST(DynamicTreeDelete, EditInTheLastTwoLinesCutsToTheEnd)
{
    for (int nFromLine : {7, 8, 9}) {
        Built b;
        b.AppendLines(10, 10);
        int64_t f = nFromLine * 10 + 4, t = 95;
        ASSERT_EQ(b.tree.DeleteRange(100, f, t), 1);
        EXPECT_EQ(f, nFromLine * 10);
        EXPECT_EQ(t, 100);
        b.model.rows.resize(static_cast<size_t>(nFromLine));
        b.Check();
        // The rescan puts the rest back at the end.
        b.Insert(f, Entry(12, kDoc));
        b.Insert(f + 12, Entry(0, kDoc));
        b.Check();
    }
    // to in the third line from the end removes only whole lines.
    Built b;
    b.AppendLines(10, 10);
    int64_t f = 45, t = 72;
    ASSERT_EQ(b.tree.DeleteRange(100, f, t), 1);
    EXPECT_EQ(f, 40);
    EXPECT_EQ(t, 80);
    b.model.rows.erase(b.model.rows.begin() + 4, b.model.rows.begin() + 8);
    b.Check();
}

TEST(DynamicTreeDelete, EmptyTreeAsksForTheWholeText)
{
    CDynamicTree tree;
    int64_t f = 3, t = 4;
    int nFlag = -1;
    EXPECT_EQ(tree.DeleteRange(9, f, t, &nFlag), 1);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(t, 9);
    EXPECT_EQ(nFlag, 0);
}

// A tree with two leaves under the root for provoking the checks.
class DynamicTreeMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.AppendLines(300, 2);
        ASSERT_EQ(b.tree.GetDepth(), 2);
    }
    Built b;
    MessageRecorder messages;
};

TEST_F(DynamicTreeMessages, NullChildIsReportedByEachQuery)
{
    struTreeNode** pC = b.tree.GetRoot()->Children();
    struTreeNode* pSecond = pC[1];
    pC[1] = nullptr;
    int64_t nDoc, nView, nStart;
    int nAttr;
    EXPECT_EQ(b.tree.GetLineAttribute(299, nSELECT_VIEW_LINES, nDoc, nAttr, nView, nStart), 0);
    EXPECT_EQ(nDoc, 246);   // the lines passed so far
    EXPECT_EQ(b.tree.GetAttrByLineIndex(299, nSELECT_DOC_LINES, nDoc, nAttr), 0);
    EXPECT_EQ(b.tree.GetAttrByOffset(598, nDoc, nAttr, nView, nStart), 0);
    pC[1] = pSecond;
    EXPECT_EQ(messages.texts, (QStringList{"(CDynamicTree::GetLineAttribute): pNodeParent == NULL",
                                           "(CDynamicTree::GetAttrByLineIndex): pNodeParent == NULL",
                                           "(CDynamicTree::GetAttrByOffset): pNodeParent == NULL"}));
    for (unsigned nType : messages.types)
        EXPECT_EQ(nType, MB_OK | MB_ICONERROR);
    messages.Clear();
    b.Check();
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(DynamicTreeMessages, BottomNodeThatIsNotALeafIsReported)
{
    struTreeNode* pLeaf = b.tree.GetRoot()->Children()[0];
    pLeaf->m_nNodeFlag &= ~nIS_LEAF_NODE;
    int64_t nDoc, nView, nStart;
    int nAttr;
    b.tree.GetLineAttribute(3, nSELECT_VIEW_LINES, nDoc, nAttr, nView, nStart);
    EXPECT_EQ(nDoc, -1);
    EXPECT_EQ(nView, -1);
    b.tree.GetAttrByLineIndex(3, nSELECT_DOC_LINES, nDoc, nAttr);
    EXPECT_EQ(b.tree.GetAttrByOffset(3, nDoc, nAttr, nView, nStart), 1);
    pLeaf->m_nNodeFlag |= nIS_LEAF_NODE;
    EXPECT_EQ(messages.texts, (QStringList{"(CDynamicTree::GetLineAttribute)The last node is not leaf!!",
                                           "(CDynamicTree::GetAttrByLineIndex)The last node is not leaf!!"}));
    EXPECT_EQ(messages.types, (std::vector<unsigned>{MB_OK, MB_OK}));
}

TEST(DynamicTreeDepth, LevelBeyondTwentyIsRefused)
{
    NodeSizeScope size(56);   // fan-out 2, four rows a leaf
    MessageRecorder messages;
    CDynamicTree tree;
    int64_t nRows = 0;
    while (tree.AppendEntries(1, nIS_DOC_LINE_BEG) == 1)
        ++nRows;
    EXPECT_EQ(tree.GetDepth(), DYNAMIC_TREE_MAX_DEPTH);
    EXPECT_EQ(messages.texts, QStringList{"DynamicTree Stack Overflow!!!!!!"});
    EXPECT_EQ(messages.types, std::vector<unsigned>{MB_OK});
    EXPECT_EQ(tree.GetViewLineCount(), nRows);
    EXPECT_GT(nRows, 500000);

    // An insert that needs a new level fails the same way; nothing changes.
    messages.Clear();
    EXPECT_EQ(tree.InsertEntries(nRows / 2, 1, 0), 0);
    EXPECT_EQ(messages.texts, QStringList{"DynamicTree Stack Overflow!!!!!!"});
    EXPECT_EQ(tree.GetViewLineCount(), nRows);
    EXPECT_EQ(tree.GetTotalBytes(), nRows);
    EXPECT_EQ(TreeByLine(tree, nRows - 1, nSELECT_VIEW_LINES).nStart, nRows - 1);
    EXPECT_EQ(TreeByOffset(tree, nRows / 3).nDoc, nRows / 3);
    EXPECT_EQ(tree.AddRootLevel(), 0);

    // Removing rows still works at the limit.
    messages.Clear();
    int64_t f = 10, t = 20;
    EXPECT_EQ(tree.DeleteRange(nRows, f, t), 1);
    EXPECT_EQ(tree.GetViewLineCount(), nRows - 11);
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST(DynamicTreeBuffer, ResetRecountsTheBoundBuffer)
{
    CDynamicBuffer buffer;
    ASSERT_EQ(buffer.InsertData(0, 0, "one\ntwo\n", 8), 1);
    ASSERT_EQ(buffer.InsertData(0, 8, "three\n", 6), 1);
    buffer.SeekToOffset(10, 0);
    CDynamicTree tree;
    tree.SetBuffer(&buffer);
    EXPECT_EQ(tree.GetBuffer(), &buffer);
    tree.Reset();
    EXPECT_EQ(buffer.GetTotalLength(), 14);
    EXPECT_EQ(buffer.m_nCurBlockOffset, 0);
}

TEST(DynamicTreeLifetime, FreeingTheRootLeavesNothingForTheDestructor)
{
    auto pTree = std::make_unique<CDynamicTree>();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(pTree->AppendEntries(3, nIS_DOC_LINE_BEG), 1);
    EXPECT_EQ(pTree->FreeSubtree(nullptr), 0);
    EXPECT_EQ(pTree->FreeSubtree(pTree->GetRoot()), 1);
    EXPECT_EQ(pTree->GetRoot(), nullptr);
    EXPECT_EQ(TreeByOffset(*pTree, 5), (Answer{0, -1, -1, 0}));
    pTree.reset();
}

} // namespace
