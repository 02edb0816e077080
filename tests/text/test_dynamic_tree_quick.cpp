// Quick-mode line index: blocks filled in on demand from the owner's
// rescan, and re-indexed block by block after edits, checked against a
// plain vector of rows.

#include "core/global_component.h"
#include "tests/support/message_recorder.h"
#include "tests/text/dynamic_tree_model.h"
#include "tests/text/test_text_adapter_window.h"
#include "text/dynamic_tree_dummy_nodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace treetest;

namespace {

// The owner: its "text" is the model's rows; a rescan of [from, to) hands
// every row that starts there to the tree, as a text adapter would, and
// checks that the scan context it gets is that of the first row.
class ModelOwner : public CLineTreeOwner {
public:
    // Both references are kept, not copied, so the tree and the model must outlive the owner, and
    // a test can edit the model's rows before the next rescan reads them.
    ModelOwner(CDynamicTree& tree, Model& model) : m_tree(tree), m_model(model) {}

    // Walks the model from offset 0 and inserts the rows whose first byte lies in [nFrom, nTo). A
    // row that starts before nTo but ends behind it is still handed over whole, while a row that
    // starts exactly at nTo belongs to the next block.
    int RescanBlock(int64_t nFrom, int64_t nTo, int bWrap, int n29, int n28, int n27, int n26, int n25, int n24,
                    int bStartsDocLine, int nWrapWidth) override
    {
        ++m_nRescans;
        // A fill-in gets its wrap mode and width back from what the tree stored for the block, so
        // they must equal the values the tree was built with. A re-index comes through here too,
        // but is not held to that check.
        if (m_tree.IsFillingInBlock()) {
            ++m_nFillIns;
            EXPECT_EQ(bWrap, m_bWrap);
            EXPECT_EQ(nWrapWidth, m_nWidth);
        }
        // Set before the first insert, because blocks opened by these rows have to carry the wrap
        // mode and width in their flag words, where QuickWalk looks for them.
        m_tree.SetScanParameters(bWrap, nWrapWidth);
        int64_t nOff = 0;
        bool bFirst = true;
        for (uint32_t e : m_model.rows) {
            if (nOff >= nTo)
                break;
            if (nOff >= nFrom) {
                if (bFirst && m_tree.IsFillingInBlock()) {
                    // Packs the six state bits in the order they have in bits 29 to 24 of an
                    // entry. For a row with 0x05000000, n26 and n24 are 1, which gives (1 << 2) |
                    // 1 = 5, the same as (e >> 24) & 0x3f.
                    const int nState = (n29 << 5) | (n28 << 4) | (n27 << 3) | (n26 << 2) | (n25 << 1) | n24;
                    EXPECT_EQ(uint32_t(nState), (e >> 24) & 0x3f) << "state of the block's first row";
                    EXPECT_EQ(bStartsDocLine != 0, (e & kDoc) != 0) << "document-line start of the block";
                }
                // The context passed in describes the block's first row alone; the rows after it
                // bring their own flags from the model.
                bFirst = false;
                // The result is not asserted, because RefillIsRefusedPastTheBlocksRowCount lets
                // the owner offer more rows than the block counted and then looks at the message.
                m_tree.InsertEntries(nOff, int(Len(e)), FlagsOf(e));
            }
            nOff += Len(e);
        }
        return 1;
    }

    CDynamicTree& m_tree;
    Model& m_model;
    int m_bWrap = 0;
    int m_nWidth = 0;
    // Counts every rescan, fill-ins and re-indexes alike, while m_nFillIns counts just those asked
    // for by a query. A plain build must leave this at 0.
    int m_nRescans = 0;
    int m_nFillIns = 0;
};

// Structure of a quick-mode tree: blocks one level above the leaves count
// their rows; only the filled-in block has real leaves; inner nodes sum
// their children; the full and first-row flags follow the block rules; each
// block's flag word carries its first row's context.
struct QuickWalk {
    CDynamicTreeDummyNodes& tree;
    const Model& model;
    int bWrap;
    int nWidth;
    bool ok = true;
    // Model index of the next block's first row. It moves on at block level only, so the blocks
    // must be visited from left to right.
    int64_t nRowsSeen = 0;
    int nFilledBlocks = 0;

    void Fail(const std::string& what)
    {
        ADD_FAILURE() << "quick tree: " << what << " (row " << nRowsSeen << ")";
        ok = false;
    }
    // Recurses from the root at level 0 down to the blocks at depth - 2 and looks at the leaves
    // from there. With depth 3 the root is level 0, the blocks level 1 and the leaves level 2. The
    // first failure clears ok, and the callers further up then stop.
    void Check(const struTreeNode* p, int nLevel)
    {
        const int nBlockLevel = tree.GetDepth() - 2;
        const auto* pC = static_cast<struTreeNode* const*>(p->m_pChildArray);
        // Tested before any child is read, since a leaf's child array holds 32-bit entries and not
        // node pointers.
        if (p->IsLeaf())
            return Fail("leaf above the leaf level");
        if (int(p->m_nChildCount) > tree.GetFanOut())
            return Fail("more children than the fan-out");
        if (nLevel == nBlockLevel) {
            const int64_t nRows = p->m_nViewLineNumber;
            if (nRows > tree.GetBlockCapacity())
                return Fail("block over its capacity");
            // Rounds up: with 14 rows a leaf, 15 rows give 28 / 14 = 2 slots and 98 rows give 111
            // / 14 = 7. No rows give 13 / 14 = 0, so an untouched tree, whose root block already
            // has one slot, does not pass this walk; the model needs at least one row.
            const int64_t nLeaves = (nRows + tree.GetLeafCapacity() - 1) / tree.GetLeafCapacity();
            if (int64_t(p->m_nChildCount) != nLeaves)
                return Fail("leaf slots do not match the rows");
            int64_t nDoc = 0, nBytes = 0;
            const size_t k0 = size_t(nRowsSeen);
            // The block's counters are recomputed from the model's rows and not from its leaves,
            // because the leaves of a block that is not filled in hold no rows of their own.
            for (int64_t i = 0; i < nRows; ++i) {
                if (k0 + size_t(i) >= model.rows.size())
                    return Fail("more rows than the model");
                const uint32_t e = model.rows[k0 + size_t(i)];
                nDoc += (e & kDoc) ? 1 : 0;
                nBytes += Len(e);
            }
            if (nDoc != p->m_nDocLineNumber || nBytes != p->m_nByteCount)
                return Fail("block counters differ from its rows");
            // The flag has to agree in both directions: set at capacity, and clear again when a
            // re-index leaves the block with fewer rows.
            if ((nRows >= tree.GetBlockCapacity()) != p->IsFull())
                return Fail("block full flag");
            // An empty block has no first row, so its flag word is left unchecked.
            if (nRows > 0) {
                const uint32_t e = model.rows[k0];
                const uint32_t f = p->m_nNodeFlag;
                // The top byte must be that of the block's first entry, because a fill-in later
                // starts its scan with this state instead of reading the text from the beginning.
                if ((f & 0xFF000000u) != (e & 0xFF000000u))
                    return Fail("block flag word lacks the first row's state");
                if (((f & nIS_THE_FIRST_LINE_DOC_LINE_BEG) != 0) != ((e & kDoc) != 0))
                    return Fail("block document-line flag");
                // The width sits in bits 4 to 23, twenty bits wide: 733 is 0x2DD and is stored as
                // 0x2DD0. The largest width that fits is 1048575.
                if (((f & nIS_QUICK_WRAP_NODE) != 0) != (bWrap != 0) || int((f & 0xFFFFF0u) >> 4) != nWidth)
                    return Fail("block wrap context");
            }
            const bool bFilled = p == tree.GetFilledInBlock();
            nFilledBlocks += bFilled ? 1 : 0;
            for (uint32_t i = 0; i < p->m_nChildCount; ++i) {
                const struTreeNode* pLeaf = pC[i];
                if (!pLeaf || !pLeaf->IsLeaf())
                    return Fail("block child is not a leaf");
                // The two sides are equal exactly in the two wrong cases: a filled-in block that
                // still points to the dummy leaf, or another block that kept a real one.
                if (bFilled == (pLeaf == CDynamicTreeDummyNodes::GetDummyLeaf()))
                    return Fail(bFilled ? "filled-in block has a dummy leaf" : "real leaf outside the filled block");
                if (bFilled) {
                    const auto* pE = static_cast<const uint32_t*>(pLeaf->m_pChildArray);
                    // A row's place in the model follows from its leaf's position, not from the
                    // counts of the leaves before it. With 14 rows a leaf, row 3 of leaf 2 must be
                    // the block's row 31.
                    for (uint32_t r = 0; r < pLeaf->m_nChildCount; ++r)
                        if (pE[r] != model.rows[size_t(nRowsSeen) + i * size_t(tree.GetLeafCapacity()) + r])
                            return Fail("filled-in row differs from the model");
                }
            }
            nRowsSeen += nRows;
            return;
        }
        // Above the blocks the three counters must be the sums over the children, since a query
        // descends by them; one wrong sum would send it into the wrong subtree.
        int64_t nView = 0, nDoc = 0, nBytes = 0;
        for (uint32_t i = 0; i < p->m_nChildCount; ++i) {
            if (!pC[i])
                return Fail("null child in use");
            Check(pC[i], nLevel + 1);
            if (!ok)
                return;
            nView += pC[i]->m_nViewLineNumber;
            nDoc += pC[i]->m_nDocLineNumber;
            nBytes += pC[i]->m_nByteCount;
        }
        if (nView != p->m_nViewLineNumber || nDoc != p->m_nDocLineNumber || nBytes != p->m_nByteCount)
            Fail("inner counters differ from the children");
    }
};

// Checks the structure first and the answers second, because the sampled queries fill in blocks
// and so change which leaves are real. Samples are drawn from rng, so the order of calls in a test
// decides which positions are asked.
void ExpectQuickSame(CDynamicTreeDummyNodes& t, const Model& m, std::mt19937& rng, int bWrap, int nWidth,
                     int nSamples)
{
    ASSERT_NE(t.GetRoot(), nullptr);
    QuickWalk w{t, m, bWrap, nWidth};
    w.Check(t.GetRoot(), 0);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.nRowsSeen, int64_t(m.rows.size()));
    // Zero is allowed: after a build, or with no query since, no block has real leaves.
    ASSERT_LE(w.nFilledBlocks, 1);
    ASSERT_EQ(t.GetViewLineCount(), int64_t(m.rows.size()));
    ASSERT_EQ(t.GetDocLineCount(), m.DocLines());
    ASSERT_EQ(t.GetTotalBytes(), m.Total());

    const int64_t nRows = int64_t(m.rows.size()), nDocs = m.DocLines(), nTotal = m.Total();
    // Draws from -1 to n + 1, so that positions before the first and behind the last row are asked
    // too and must be answered as the model does.
    auto pick = [&](int64_t n) { return std::uniform_int_distribution<int64_t>(-1, n + 1)(rng); };
    for (int i = 0; i < nSamples; ++i) {
        const int64_t v = pick(nRows);
        ASSERT_EQ(TreeByLine(t, v, nSELECT_VIEW_LINES), m.ByLine(v, nSELECT_VIEW_LINES)) << "view line " << v;
        const int64_t d = pick(nDocs);
        ASSERT_EQ(TreeByLine(t, d, nSELECT_DOC_LINES), m.ByLine(d, nSELECT_DOC_LINES)) << "doc line " << d;
        Answer want = m.ByLine(d, nSELECT_DOC_LINES);
        // GetAttrByLineIndex has no output for the view line, so the expected answer carries 0
        // there.
        want.nView = 0;
        ASSERT_EQ(TreeByLineIndex(t, d, nSELECT_DOC_LINES), want) << "line index " << d;
        const int64_t o = pick(nTotal);
        ASSERT_EQ(TreeByOffset(t, o), m.ByOffset(o)) << "offset " << o;
        ASSERT_EQ(TreeByLine(t, o, nSELECT_BYTES), m.ByLine(o, nSELECT_BYTES)) << "byte line " << o;
    }
}

// The scan parameters follow the Reset and precede the appends, so the first block already gets
// them. The owner serves only as the source of wrap mode and width; no rescan is needed, as each
// row is appended directly.
void Build(CDynamicTreeDummyNodes& t, ModelOwner& owner, const Model& m)
{
    t.Reset();
    t.SetScanParameters(owner.m_bWrap, owner.m_nWidth);
    for (uint32_t e : m.rows)
        ASSERT_EQ(t.AppendEntries(int(Len(e)), FlagsOf(e)), 1);
}

// The text window's quick-mode re-index after an edit that changed the old
// bytes [nHead, nOldEnd): remove whole blocks, rescan the widened region of
// the new text with the context of the start block.
void Reindex(CDynamicTreeDummyNodes& t, ModelOwner& owner, int64_t nOldTotal, int64_t nHead, int64_t nOldEnd,
             int64_t* pnFrom = nullptr, int64_t* pnTo = nullptr, int* pnFlags = nullptr)
{
    // A result of 0 means the flag was free and is now held. It stays held from the removal to the
    // end of the rescan, so that no query meets a tree with a hole in it.
    ASSERT_EQ(TestAndSetTreeBusy(), 0);
    int64_t nFrom = nHead, nTo = nOldEnd;
    int nFlags = 0;
    // nFrom and nTo go in as the edited range and come back widened to what was removed, still as
    // offsets of the old text. nFlags receives the context for a scan starting at nFrom.
    ASSERT_EQ(t.DeleteRange(nOldTotal, nFrom, nTo, &nFlags), 1);
    EXPECT_LE(nFrom, nHead);
    EXPECT_GE(nTo, nOldEnd);
    t.SetReindexing(1);
    // The bytes behind nTo are unchanged, so the tail is as long as before. With an old total of
    // 1000, nTo at 600 and a new total of 1010, the tail is 400 bytes and the rescan ends at 610.
    // The model must therefore hold the new rows already.
    const int64_t nNewEnd = owner.m_model.Total() - (nOldTotal - nTo);
    const uint32_t f = uint32_t(nFlags);
    // Unpacks the flag word of the start block: bit 2 is the wrap mode, bits 29 to 24 the scan
    // state, bit 30 the start of a document line and bits 4 to 23 the wrap width.
    owner.RescanBlock(nFrom, nNewEnd, (f & 0x4) ? 1 : 0, (f >> 29) & 1, (f >> 28) & 1, (f >> 27) & 1, (f >> 26) & 1,
                      (f >> 25) & 1, (f >> 24) & 1, (f & kDoc) ? 1 : 0, int((f & 0xFFFFF0u) >> 4));
    // Re-indexing is switched off before the busy flag is released, so a waiting query starts on a
    // tree in its normal state.
    t.SetReindexing(0);
    SetTreeBusy(0);
    if (pnFrom)
        *pnFrom = nFrom;
    if (pnTo)
        *pnTo = nTo;
    if (pnFlags)
        *pnFlags = nFlags;
}

// One run of the model test. nMaxRows limits the rows per document line; with 1 each line is a
// single row, so row and line numbers agree.
struct QuickCase {
    int nNodeSize;
    int nLines;
    int nMaxRows;
    int bWrap;
    int nWidth;
};

class QuickModelTest : public ::testing::TestWithParam<QuickCase> {};

// Build, queries that fill in blocks, and edits anywhere (several lines
// replaced by more, fewer or none) re-indexed block by block.
TEST_P(QuickModelTest, MatchesThePlainRowsThroughEditsAndFillIns)
{
    const QuickCase c = GetParam();
    NodeSizeScope size(c.nNodeSize);
    MessageRecorder messages;
    // The seed depends on the case alone, so a failure comes back with the same edits on every
    // run.
    std::mt19937 rng(uint32_t(c.nNodeSize * 7919 + c.nLines));
    Model m;
    m.rows = MakeLines(rng, c.nLines, c.nMaxRows, 60);
    CDynamicTreeDummyNodes t;
    ModelOwner owner(t, m);
    owner.m_bWrap = c.bWrap;
    owner.m_nWidth = c.nWidth;
    t.SetOwner(&owner);
    Build(t, owner, m);
    ASSERT_EQ(owner.m_nRescans, 0) << "a build never rescans";
    ExpectQuickSame(t, m, rng, c.bWrap, c.nWidth, 40);

    for (int step = 0; step < 60; ++step) {
        const int64_t nOldTotal = m.Total();
        const int64_t nDocs = m.DocLines();
        // Replace document lines [d0, d1) by n new ones.
        std::uniform_int_distribution<int64_t> line(0, nDocs);
        // d0 may equal nDocs, which leaves nothing to remove and makes the step an append at the
        // end. The cap below limits a removal to between 1 and 30 lines.
        int64_t d0 = line(rng), d1 = line(rng);
        if (d0 > d1)
            std::swap(d0, d1);
        d1 = std::min(d1, d0 + 1 + int64_t(rng() % 30));
        if (step % 3 == 0)
            d1 = std::min(d0 + 1, nDocs);   // most edits touch one line
        // From here on the edit is a range of rows, [s, e). A line number at the end has no start
        // row, so the row count stands in for it.
        const size_t s = d0 < nDocs ? m.DocLineStart(d0) : m.rows.size();
        const size_t e = d1 < nDocs ? m.DocLineStart(d1) : m.rows.size();
        // In every fourth step the number falls between -40 and -1 and is raised to 0 below, which
        // makes the edit a pure removal.
        const int nNew = int(rng() % 40) - (step % 4 == 1 ? 40 : 0);
        std::vector<uint32_t> fresh = MakeLines(rng, std::max(nNew, 0), c.nMaxRows, 60);
        // Keeps at least one row in the model, as the structure walk does not accept an empty
        // tree.
        if (m.rows.size() - (e - s) + fresh.size() == 0)
            fresh = MakeLines(rng, 1, 1, 10);
        // Both offsets are taken before the rows are replaced, because DeleteRange works on the
        // old text.
        const int64_t nHeadLine = m.RowStart(s);
        const int64_t nOldEnd = m.RowStart(e);
        int64_t nHead = nHeadLine;
        // Moves the head into the first replaced row, so the tree has to widen the range to the
        // front by itself. The remainder needs a row with a length above 0.
        if (s < e)
            nHead += int64_t(rng() % Len(m.rows[s]));
        m.rows.erase(m.rows.begin() + std::ptrdiff_t(s), m.rows.begin() + std::ptrdiff_t(e));
        m.rows.insert(m.rows.begin() + std::ptrdiff_t(s), fresh.begin(), fresh.end());
        // The model already holds the new rows here. If the text became shorter than the old head,
        // the head is pulled back to the new end.
        Reindex(t, owner, nOldTotal, std::min(nHead, m.Total()), nOldEnd);
        ASSERT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QStringLiteral("\n")).toStdString();
        // An ASSERT inside the helper ends only the helper; this wrapper ends the test as well, so
        // later steps do not run on a broken tree.
        ASSERT_NO_FATAL_FAILURE(ExpectQuickSame(t, m, rng, c.bWrap, c.nWidth, 12)) << "after edit " << step;
        if (step % 20 == 19) {
            // A full rescan resets the tree and appends over the nodes it kept.
            Build(t, owner, m);
            ASSERT_NO_FATAL_FAILURE(ExpectQuickSame(t, m, rng, c.bWrap, c.nWidth, 12)) << "after rebuild " << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectQuickSame(t, m, rng, c.bWrap, c.nWidth, 200));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QStringLiteral("\n")).toStdString();
}

// Test names may hold only letters, digits and underscores and must differ from each other. The
// second case becomes node96_lines500_rows4_wrap; the line and row numbers keep it apart from the
// other one with node size 96.
std::string CaseName(const ::testing::TestParamInfo<QuickCase>& info)
{
    const QuickCase& c = info.param;
    return "node" + std::to_string(c.nNodeSize) + "_lines" + std::to_string(c.nLines) + "_rows" +
           std::to_string(c.nMaxRows) + (c.bWrap ? "_wrap" : "");
}

// The small node sizes give deep trees with few rows. The width 1048575 is 0xFFFFF and fills all
// twenty bits of the width field, so a spill into the state bits would show.
INSTANTIATE_TEST_SUITE_P(Sizes, QuickModelTest,
                         ::testing::Values(QuickCase{96, 600, 1, 0, 0}, QuickCase{96, 500, 4, 1, 733},
                                           QuickCase{128, 900, 3, 0, 0}, QuickCase{200, 1500, 2, 1, 1048575},
                                           QuickCase{512, 8000, 1, 0, 0}),
                         CaseName);

// ---- Structure and fill-in ----

class QuickTreeTest : public ::testing::Test {
protected:
    // Sets the owner before the build, so queries can fill in blocks at once. With the default
    // nMaxRows the tree gets exactly nLines rows, on which the block arithmetic in the tests
    // relies.
    void Make(int nLines, int nMaxRows = 1)
    {
        m.rows = MakeLines(rng, nLines, nMaxRows, 30);
        t.SetOwner(&owner);
        Build(t, owner, m);
    }
    std::mt19937 rng{42};
    // The order of these members matters: a tree keeps the node size in force when it is made, so
    // the scope must come before t, and owner comes last because it refers to both t and m.
    NodeSizeScope size{96};
    MessageRecorder messages;
    Model m;
    CDynamicTreeDummyNodes t;
    ModelOwner owner{t, m};
};

// The root itself is the block here: depth 2 puts the block level at 0. Its single slot points to
// the shared dummy leaf although no row has been counted yet.
TEST_F(QuickTreeTest, NewTreeIsOneRootBlockOverTheDummyLeaf)
{
    ASSERT_EQ(t.GetDepth(), 2);
    ASSERT_EQ(t.GetRoot()->m_nChildCount, 1u);
    EXPECT_EQ(t.GetRoot()->Children()[0], CDynamicTreeDummyNodes::GetDummyLeaf());
    EXPECT_TRUE(CDynamicTreeDummyNodes::GetDummyLeaf()->IsLeaf());
    EXPECT_EQ(t.GetViewLineCount(), 0);
    EXPECT_EQ(t.IsQuickMode(), 1);
}

TEST_F(QuickTreeTest, NodeSize96BlockHolds98Rows)
{
    EXPECT_EQ(t.GetFanOut(), 7);
    EXPECT_EQ(t.GetLeafCapacity(), 14);
    // Seven leaf slots of 14 rows each make 98, the number that the row indexes in the tests below
    // are built from.
    EXPECT_EQ(t.GetBlockCapacity(), 98);
    Make(98);
    ASSERT_EQ(t.GetDepth(), 3);   // a level goes up once the root's last slot is used
    ASSERT_EQ(t.GetRoot()->m_nChildCount, 1u);
    EXPECT_TRUE(t.GetRoot()->Children()[0]->IsFull());
    // Row 99 no longer fits the first block, so it must open a second one and leave the first at
    // 98.
    ASSERT_EQ(t.AppendEntries(5, nIS_DOC_LINE_BEG), 1);
    m.rows.push_back(Entry(5, kDoc));
    ASSERT_EQ(t.GetRoot()->m_nChildCount, 2u);
    EXPECT_EQ(t.GetRoot()->Children()[0]->m_nViewLineNumber, 98);
    EXPECT_EQ(t.GetRoot()->Children()[1]->m_nViewLineNumber, 1);
    ExpectQuickSame(t, m, rng, 0, 0, 20);
}

TEST_F(QuickTreeTest, QueriesInOneBlockRescanItOnceAndAnotherBlockTurnsItBack)
{
    Make(300);
    ASSERT_EQ(t.GetDepth(), 3);
    struTreeNode* pFirst = t.GetRoot()->Children()[0];
    struTreeNode* pSecond = t.GetRoot()->Children()[1];
    int64_t nDoc, nView, nStart;
    int nAttr;
    // Three kinds of query, by view line, document line and offset, all land in rows 0 to 97. The
    // first fills in the block and the other two must reuse it, so one fill-in is counted in
    // total.
    t.GetLineAttribute(3, nSELECT_VIEW_LINES, nDoc, nAttr, nView, nStart);
    t.GetAttrByLineIndex(50, nSELECT_DOC_LINES, nDoc, nAttr);
    t.GetAttrByOffset(m.RowStart(97), nDoc, nAttr, nView, nStart);
    EXPECT_EQ(owner.m_nFillIns, 1);
    EXPECT_EQ(t.GetFilledInBlock(), pFirst);
    EXPECT_NE(pFirst->Children()[0], CDynamicTreeDummyNodes::GetDummyLeaf());

    // Row 98 is the first row of the second block, one past the last row asked before, so this
    // also tests the exact edge between two blocks.
    t.GetAttrByOffset(m.RowStart(98), nDoc, nAttr, nView, nStart);
    EXPECT_EQ(nView, 98);
    EXPECT_EQ(owner.m_nFillIns, 2);
    EXPECT_EQ(t.GetFilledInBlock(), pSecond);
    for (uint32_t i = 0; i < pFirst->m_nChildCount; ++i)
        EXPECT_EQ(pFirst->Children()[i], CDynamicTreeDummyNodes::GetDummyLeaf());
    ExpectQuickSame(t, m, rng, 0, 0, 30);
}

TEST_F(QuickTreeTest, RebuildAfterTheRootWasFreed)
{
    // A caller may free the root and reset for a rebuild; the rebuild must
    // give a quick-mode tree again.
    Make(150);
    // Freeing the root leaves the tree with a null root, so the Reset inside Build has to make the
    // block level anew, and not a plain leaf as root.
    t.FreeSubtree(t.GetRoot());
    Build(t, owner, m);
    ASSERT_GE(t.GetDepth(), 2);
    ExpectQuickSame(t, m, rng, 0, 0, 20);
}

TEST_F(QuickTreeTest, WithoutAnOwnerTheCountersStay)
{
    m.rows = MakeLines(rng, 200, 1, 30);
    Build(t, owner, m);   // no SetOwner
    int64_t nDoc, nView, nStart;
    int nAttr;
    // With nobody to rescan, the query must return without filling in a block, and the counters
    // gathered by the appends must stay as they were.
    t.GetAttrByOffset(10, nDoc, nAttr, nView, nStart);
    EXPECT_EQ(t.GetFilledInBlock(), nullptr);
    EXPECT_EQ(t.GetViewLineCount(), 200);
    EXPECT_EQ(t.GetTotalBytes(), m.Total());
}

TEST_F(QuickTreeTest, RefillIsRefusedPastTheBlocksRowCount)
{
    Make(150);
    m.rows.insert(m.rows.begin() + 5, Entry(3, kDoc));   // a row the block never had
    int64_t nDoc, nView, nStart;
    int nAttr;
    // The block still covers its old byte range and counted 98 rows, but the model now has one
    // more row there. The surplus row must be refused with a single message, and the block's
    // counter must not grow.
    t.GetAttrByOffset(0, nDoc, nAttr, nView, nStart);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], QStringLiteral("(CDynamicTreeDummyNodes::InsertLineIndexFillingInDummyNodes) "
                                                "pNodeParent->m_nViewLineNumber >= m_nDummyLeafBlockViewLineNumber!"));
    EXPECT_EQ(t.GetRoot()->Children()[0]->m_nViewLineNumber, 98);
}

TEST_F(QuickTreeTest, ProbeAnswersTheRowThatARescanStartsAtTheOffset)
{
    Make(250, 3);
    EXPECT_EQ(uint32_t(t.RescanAttrAtOffset(0)), 0xC0000000u);
    EXPECT_EQ(uint32_t(t.RescanAttrAtOffset(-5)), 0xC0000000u);
    EXPECT_EQ(t.RescanAttrAtOffset(m.Total()), 0);
    // The rows lie around the edge between the first two blocks: 97 ends the first one and 98
    // starts the second. Row 1 and the last row cover the two ends of the text.
    for (size_t k : {size_t(1), size_t(97), size_t(98), size_t(99), m.rows.size() - 1}) {
        const int64_t nOff = m.RowStart(k);
        EXPECT_EQ(uint32_t(t.RescanAttrAtOffset(nOff)), uint32_t(FlagsOf(m.rows[k]))) << "row " << k;
        // The mask drops bit 31 and the low 24 bits, so that just the document-line bit and the
        // six state bits are compared.
        EXPECT_EQ(uint32_t(t.GetAttrAtOffset(nOff)) & 0x7F000000u, m.rows[k] & 0x7F000000u) << "row " << k;
    }
    // The probe stores nothing.
    ExpectQuickSame(t, m, rng, 0, 0, 20);
}

// ---- Re-index ----

TEST_F(QuickTreeTest, OneBlockDocumentIsRescannedWhole)
{
    Make(40);
    const int64_t nOld = m.Total();
    m.rows[10] = Entry(7, kDoc);
    int64_t nFrom = 0, nTo = 0;
    int nFlags = 0;
    Reindex(t, owner, nOld, m.RowStart(10) + 1, m.RowStart(11) + 1, &nFrom, &nTo, &nFlags);
    EXPECT_EQ(nFrom, 0);
    EXPECT_EQ(nTo, nOld);
    // A scan from the start of the text needs no carried state: only the document-line bit is set.
    EXPECT_EQ(uint32_t(nFlags), 0x40000000u);
    ExpectQuickSame(t, m, rng, 0, 0, 20);
}

TEST_F(QuickTreeTest, EditInsideOneBlockRefillsThatBlockNode)
{
    Make(98 * 5);
    ASSERT_EQ(t.GetDepth(), 3);
    struTreeNode* pThird = t.GetRoot()->Children()[2];
    const int64_t nOld = m.Total();
    // The third block holds rows 196 to 293, so row 236 is well inside it and neither neighbour
    // should be touched.
    const size_t k = 98 * 2 + 40;
    const int64_t nHead = m.RowStart(k) + 1;
    const int64_t nEnd = m.RowStart(k + 1);
    // The upper half of an entry holds its flags and the lower half its length, so the row grows
    // by 3 bytes and keeps its state.
    m.rows[k] = Entry(int(Len(m.rows[k]) + 3), m.rows[k] & 0xffff0000u);
    int64_t nFrom = 0, nTo = 0;
    Reindex(t, owner, nOld, nHead, nEnd, &nFrom, &nTo);
    EXPECT_EQ(nFrom, m.RowStart(98 * 2));
    EXPECT_EQ(nTo, m.RowStart(98 * 3) - 3);   // old offsets
    EXPECT_EQ(t.GetRoot()->m_nChildCount, 5u);
    EXPECT_EQ(t.GetRoot()->Children()[2], pThird);
    EXPECT_EQ(pThird->m_nViewLineNumber, 98);
    ExpectQuickSame(t, m, rng, 0, 0, 20);

    // Two more rows in the same block: it is full, so a new block opens.
    const int64_t nOld2 = m.Total();
    m.rows.insert(m.rows.begin() + std::ptrdiff_t(k), {Entry(4, kDoc), Entry(4, kDoc)});
    // An insertion replaces no old bytes, so head and end are equal. The block would need 100
    // rows: 98 stay in the same node and 2 go into the new sixth block.
    Reindex(t, owner, nOld2, m.RowStart(k), m.RowStart(k));
    EXPECT_EQ(t.GetRoot()->Children()[2], pThird);
    EXPECT_EQ(t.GetRoot()->m_nChildCount, 6u);
    ExpectQuickSame(t, m, rng, 0, 0, 20);
}

TEST_F(QuickTreeTest, EditInTheLastLinesCutsToTheEnd)
{
    Make(98 * 4 + 10);
    const int64_t nOld = m.Total();
    // Of 402 rows the last block holds rows 392 to 401, and row 400 is the last line but one. An
    // edit that close to the end must remove everything up to the old end, starting at row 392.
    const size_t k = m.rows.size() - 2;
    m.rows.erase(m.rows.begin() + std::ptrdiff_t(k));
    int64_t nFrom = 0, nTo = 0;
    int nFlags = 0;
    Reindex(t, owner, nOld, m.RowStart(k), m.RowStart(k) + 1, &nFrom, &nTo, &nFlags);
    EXPECT_EQ(nTo, nOld);
    EXPECT_EQ(nFrom, m.RowStart(98 * 4));
    EXPECT_EQ(uint32_t(nFlags) & 0xFF000000u, m.rows[98 * 4] & 0xFF000000u);
    EXPECT_NE(uint32_t(nFlags) & nIS_THE_FIRST_LINE_DOC_LINE_BEG, 0u);
    ExpectQuickSame(t, m, rng, 0, 0, 20);
}

TEST_F(QuickTreeTest, NewBlockAfterTheLastOfAFullParentKeepsTheOrder)
{
    // Seven full blocks fill their parent; rows added at the end need an
    // eighth block behind the seventh, which the parent has no room for.
    Make(98 * 7);
    const int64_t nOld = m.Total();
    const size_t k = m.rows.size() - 1;
    m.rows.insert(m.rows.end(), {Entry(4, kDoc), Entry(6, kDoc), Entry(3, kDoc)});
    // The last block is rescanned with 98 + 3 = 101 rows, so three of them overflow into a new
    // block. The walk compares rows by position, so a block put in the wrong place would show up
    // as wrong counters.
    Reindex(t, owner, nOld, m.RowStart(k), nOld);
    ExpectQuickSame(t, m, rng, 0, 0, 40);
}

TEST_F(QuickTreeTest, RescanStartsAtABlockThatBeginsADocumentLine)
{
    // One long document line of wrapped rows spans blocks 1 and 2.
    for (int i = 0; i < 98; ++i)
        m.rows.push_back(Entry(5, kDoc));
    // Rows 98 to 247 form the long line. The second block starts with row 98, a document-line
    // start, but the third starts with row 196, a wrapped row.
    for (int i = 0; i < 150; ++i)
        m.rows.push_back(Entry(5, i == 0 ? kDoc : 0));
    for (int i = 0; i < 100; ++i)
        m.rows.push_back(Entry(5, kDoc));
    t.SetOwner(&owner);
    Build(t, owner, m);
    const int64_t nOld = m.Total();
    // Row 218 is in the third block. A rescan cannot start at row 196 in the middle of the line,
    // so it has to go back one more block, to row 98.
    const size_t k = 98 + 120;   // inside the second block of the long line
    int64_t nFrom = 0, nTo = 0;
    Reindex(t, owner, nOld, m.RowStart(k), m.RowStart(k) + 2, &nFrom, &nTo);
    EXPECT_EQ(nFrom, m.RowStart(98));
    ExpectQuickSame(t, m, rng, 0, 0, 20);
}

// ---- With the plain-text scan as the owner's rescan ----

// A text window whose line index is a quick-mode tree and whose rescan is
// the plain-text adapter's scan, as in the editor.
class QuickWindow : public adaptertest::TestWindow, public CLineTreeOwner {
public:
    // Window and owner in one object: the scan started by RescanBlock puts its rows into the tree
    // this window was given. The tree needs SetOwner as well, since the constructor does not
    // register the window.
    explicit QuickWindow(CDynamicTree* pTree) : adaptertest::TestWindow(pTree)
    {
        m_nDigitWidth = 0;   // a fixed gutter keeps the wrap width of every scan the same
        m_nGutterWidth = 10;
    }
    int RescanBlock(int64_t nFrom, int64_t nTo, int bWrap, int n29, int n28, int n27, int n26, int n25, int n24,
                    int bStartsDocLine, int nWrapWidth) override
    {
        return m_adapter.ScanLines(this, nFrom, nTo, bWrap, n29, n28, n27, n26, n25, n24, bStartsDocLine, 1,
                                   nWrapWidth);
    }
    CTextAdapter m_adapter;
};

// Each line has 0 to nMaxLen letters, so empty lines occur, and each one ends with a line break,
// the last included.
std::string MakeText(std::mt19937& rng, int nLines, int nMaxLen)
{
    std::string text;
    for (int i = 0; i < nLines; ++i) {
        const int n = int(rng() % uint32_t(nMaxLen + 1));
        for (int k = 0; k < n; ++k)
            text += char('a' + rng() % 26);
        text += "\r\n";
    }
    return text;
}

// The editor's quick-mode re-index of an edit that replaced old bytes
// [nHead, nOldEnd).
void ReindexWindow(QuickWindow& w, CDynamicTree& t, int64_t nOldTotal, int64_t nHead, int64_t nOldEnd, int bWrap)
{
    AcquireTreeBusy();
    int64_t nFrom = nHead, nTo = nOldEnd;
    int nFlags = 0;
    t.DeleteRange(nOldTotal, nFrom, nTo, &nFlags);
    t.SetReindexing(1);
    const uint32_t f = uint32_t(nFlags);
    // Works like Reindex, but takes the end from the buffer, which must already hold the new text.
    // The wrap mode comes from the caller and the width is passed as 0, where Reindex takes both
    // from the flag word.
    w.m_adapter.ScanLines(&w, nFrom, w.m_buffer.GetTotalLength() - (nOldTotal - nTo), bWrap, (f >> 29) & 1,
                          (f >> 28) & 1, (f >> 27) & 1, (f >> 26) & 1, (f >> 25) & 1, (f >> 24) & 1,
                          (f & kDoc) ? 1 : 0, 1, 0);
    t.SetReindexing(0);
    SetTreeBusy(0);
}

void ExpectSameAnswers(CDynamicTree& quick, CDynamicTree& full)
{
    ASSERT_EQ(quick.GetViewLineCount(), full.GetViewLineCount());
    ASSERT_EQ(quick.GetDocLineCount(), full.GetDocLineCount());
    ASSERT_EQ(quick.GetTotalBytes(), full.GetTotalBytes());
    // Asking the rows in ascending order keeps neighbouring queries in one block, so a block is
    // filled in once for all its rows. The offsets below are sampled at every 37th byte to limit
    // the work.
    for (int64_t v = 0; v < full.GetViewLineCount(); ++v)
        ASSERT_EQ(TreeByLine(quick, v, nSELECT_VIEW_LINES), TreeByLine(full, v, nSELECT_VIEW_LINES)) << "row " << v;
    for (int64_t o = 0; o < full.GetTotalBytes(); o += 37)
        ASSERT_EQ(TreeByOffset(quick, o), TreeByOffset(full, o)) << "offset " << o;
}

class QuickScanTest : public ::testing::TestWithParam<int> {};

TEST_P(QuickScanTest, AnswersAsTheFullIndexThroughEdits)
{
    const int bWrap = GetParam();
    NodeSizeScope size(128);
    MessageRecorder messages;
    std::mt19937 rng(bWrap ? 5u : 6u);
    CDynamicTreeDummyNodes quick;
    QuickWindow qw(&quick);
    quick.SetOwner(&qw);
    // The reference window gets no quick-mode tree and is rescanned in full after every edit, so
    // its answers show what the block-wise re-index should give.
    QuickWindow fw(nullptr);
    // Wrapped runs use lines of up to 250 letters, so that there are lines long enough to be
    // broken into several rows.
    const std::string text = MakeText(rng, 1500, bWrap ? 250 : 60);
    qw.SetText(text);
    fw.SetText(text);
    qw.Load(qw.m_adapter, bWrap);
    fw.Load(fw.m_adapter, bWrap);
    // With depth 3 the blocks lie below the root, so the edits really have several blocks to
    // choose from.
    ASSERT_GE(quick.GetDepth(), 3);
    ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(quick, *fw.m_pTree));

    for (int step = 0; step < 12; ++step) {
        const int64_t nOld = qw.m_buffer.GetTotalLength();
        const int64_t nHead = int64_t(rng() % uint64_t(nOld));
        const int64_t nEnd = std::min<int64_t>(nOld, nHead + int64_t(rng() % (step % 3 == 0 ? 3000 : 40)));
        // Every fourth step only removes text. Otherwise up to four whole lines go in, followed by
        // letters without a line break, which join the text behind the edit and change that line
        // too.
        const std::string ins = step % 4 == 0 ? std::string() : MakeText(rng, int(rng() % 5), 150) + "xyz";
        qw.Replace(nHead, nEnd, ins);
        fw.Replace(nHead, nEnd, ins);
        // nOld was read before Replace, while ReindexWindow reads the new length itself; the
        // difference between them places the end of the rescan.
        ReindexWindow(qw, quick, nOld, nHead, nEnd, bWrap);
        fw.Load(fw.m_adapter, bWrap);
        ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(quick, *fw.m_pTree)) << "after edit " << step;
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QStringLiteral("\n")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Wrap, QuickScanTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param ? "wrapped" : "unwrapped");
                         });

// ---- Busy flag and settings ----

TEST(QuickTreeBusy, QueryWaitsForTheFlagAndReleasesIt)
{
    NodeSizeScope size(96);
    ASSERT_EQ(TestAndSetTreeBusy(), 0);
    // A second attempt by the same thread is turned down as well: the flag does not count its
    // holder's calls, so a query made while holding it would wait for itself.
    EXPECT_EQ(TestAndSetTreeBusy(), 1);
    CDynamicTreeDummyNodes t;
    Model m;
    ModelOwner owner(t, m);
    t.SetOwner(&owner);
    for (int i = 0; i < 10; ++i) {
        // The appends run while the flag is held, so adding rows does not wait for it; queries do.
        t.AppendEntries(3, nIS_DOC_LINE_BEG);
        m.rows.push_back(Entry(3, kDoc));
    }
    std::atomic<bool> bDone{false};
    std::thread worker([&] {
        int64_t nDoc, nView, nStart;
        int nAttr;
        t.GetAttrByOffset(4, nDoc, nAttr, nView, nStart);
        bDone = true;
    });
    // If the worker has not yet reached its query after 60 ms the check below still passes, so a
    // slow machine cannot make this test fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(bDone.load()) << "a query ran while the flag was held";
    SetTreeBusy(0);
    worker.join();
    EXPECT_TRUE(bDone.load());
    // The check takes the flag itself, hence the release in the next line; without it the next
    // query in this process would wait forever.
    EXPECT_EQ(TestAndSetTreeBusy(), 0) << "the query released the flag";
    SetTreeBusy(0);
}

TEST(QuickTreeBusy, QueriesFromTwoThreadsFillInOneBlockAtATime)
{
    NodeSizeScope size(96);
    MessageRecorder messages;
    std::mt19937 rng(7);
    Model m;
    m.rows = MakeLines(rng, 500, 1, 30);
    CDynamicTreeDummyNodes t;
    ModelOwner owner(t, m);
    t.SetOwner(&owner);
    Build(t, owner, m);
    // Each thread asks rows of other blocks than the other one, so nearly
    // every query fills in a block.
    auto run = [&](int64_t nFirst, bool* pOk) {
        for (int i = 0; i < 300; ++i) {
            // The step equals the block capacity, so successive queries of one thread go to
            // different blocks: starting at 3 it asks rows 3, 101, 199, 297, 395, 493 and then 591
            // % 500 = 91.
            const int64_t v = (nFirst + i * 98) % int64_t(m.rows.size());
            if (TreeByLine(t, v, nSELECT_VIEW_LINES) != m.ByLine(v, nSELECT_VIEW_LINES))
                *pOk = false;
        }
    };
    bool bOk1 = true, bOk2 = true;
    std::thread worker(run, 3, &bOk1);
    run(250, &bOk2);
    // Each thread writes only its own result, and both are read after the join, so the two bools
    // need no lock.
    worker.join();
    EXPECT_TRUE(bOk1);
    EXPECT_TRUE(bOk2);
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_EQ(TestAndSetTreeBusy(), 0) << "every query released the flag";
    // Must come before the final comparison, whose queries wait for the flag.
    SetTreeBusy(0);
    ExpectQuickSame(t, m, rng, 0, 0, 20);
}

TEST(QuickTreeSettings, NodeSizeFromTheSetting)
{
    // Accepted sizes run from 96 to 65536, and other input gives 512. 4294967392 is 2^32 + 96,
    // which would pass as 96 if it were cut to 32 bits. Blanks around a number are allowed,
    // letters behind it are not.
    const struct {
        const char* value;
        int size;
    } cases[] = {{"", 512},     {"512", 512},   {"96", 96},       {"95", 512},         {"65536", 65536},
                 {"65537", 512}, {"-200", 512},  {"abc", 512},     {"4294967392", 512}, {" 1000 ", 1000},
                 {"12x", 512}};
    for (const auto& c : cases)
        EXPECT_EQ(QuickModeNodeSize(QString::fromLatin1(c.value)), c.size) << '"' << c.value << '"';
}

TEST(QuickTreeSettings, ModeAndSizeAreReadAndWrittenBack)
{
    g_bConfigLoaded = 1;
    g_mapConfig.insert(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QStringLiteral("Yes"));
    // 70000 is above the largest size, so loading must both use 512 and write 512 back into the
    // map.
    g_mapConfig.insert(QStringLiteral("DYNAMIC_TREE_BOOK_MARK_SIZE"), QStringLiteral("70000"));
    EXPECT_EQ(LoadDynamicTreeSettings(), 1);
    EXPECT_EQ(IsDynamicTreeQuickMode(), 1);
    EXPECT_EQ(GetDynamicTreeNodeSize(), 512);
    EXPECT_EQ(g_mapConfig.value(QStringLiteral("DYNAMIC_TREE_BOOK_MARK_SIZE")), QStringLiteral("512"));
    {
        // The caller owns the new tree. Its class follows the quick-mode setting and its node size
        // the one just loaded, so it has to be made after LoadDynamicTreeSettings.
        std::unique_ptr<CDynamicTree> p(NewLineTree());
        EXPECT_NE(dynamic_cast<CDynamicTreeDummyNodes*>(p.get()), nullptr);
        EXPECT_EQ(p->GetNodeSize(), 512);
    }
    // The result tells whether the load changed anything; the map now holds the corrected values,
    // so a second load gives 0.
    EXPECT_EQ(LoadDynamicTreeSettings(), 0) << "nothing changed";

    g_mapConfig.insert(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QStringLiteral(""));
    EXPECT_EQ(LoadDynamicTreeSettings(), 1);
    EXPECT_EQ(IsDynamicTreeQuickMode(), 0);
    // Without quick mode the node size goes back to 1024, although the size written to the map
    // before was 512.
    EXPECT_EQ(GetDynamicTreeNodeSize(), 1024);
    EXPECT_EQ(g_mapConfig.value(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE")), QStringLiteral("N"));
    std::unique_ptr<CDynamicTree> p(NewLineTree());
    EXPECT_EQ(dynamic_cast<CDynamicTreeDummyNodes*>(p.get()), nullptr);
}

} // namespace
