// Randomised comparison of the line index with a plain vector of line
// entries: builds by append, edits as the text window makes them (remove
// whole document lines, insert the rescanned rows), single inserts, and all
// three queries after every step, at several node sizes.

#include "dynamic_tree_model.h"

#include <map>

using namespace treetest;

namespace {

// Sorts every SplitNode call by what it did.
class CountingTree : public CDynamicTree {
public:
    enum Kind { ROOM, LEFT, RIGHT, SPLIT, KINDS };
    int counts[KINDS] = {};

    struTreeNode* SplitNode(struTreeNode* pParent, struTreeNode* pNode, int nNodeIndex, int nIndex,
                            const void* pItem) override
    {
        const int nCap = pNode->IsLeaf() ? GetLeafCapacity() : GetFanOut();
        const bool bRoom = static_cast<int>(pNode->m_nChildCount) < nCap;
        std::vector<uint32_t> before;
        if (pParent) {
            for (uint32_t i = 0; i < pParent->m_nChildCount; ++i)
                before.push_back(pParent->Children()[i]->m_nChildCount);
        }
        struTreeNode* pNew = CDynamicTree::SplitNode(pParent, pNode, nNodeIndex, nIndex, pItem);
        if (bRoom) {
            ++counts[ROOM];
        } else if (pNew || static_cast<int>(pNode->m_nChildCount) < nCap) {
            ++counts[SPLIT];
        } else {
            bool bLeft = false;
            for (int i = 0; i < nNodeIndex; ++i)
                bLeft = bLeft || pParent->Children()[i]->m_nChildCount > before[static_cast<size_t>(i)];
            ++counts[bLeft ? LEFT : RIGHT];
        }
        return pNew;
    }
};

struct Params {
    int nNodeSize;
    int nMaxRows;      // rows kept around this many
    int nSteps;
    uint32_t nSeed;
};

class DynamicTreeModel : public ::testing::TestWithParam<Params> {};

TEST_P(DynamicTreeModel, AgreesWithVectorOfEntries)
{
    const Params p = GetParam();
    NodeSizeScope size(p.nNodeSize);
    MessageRecorder messages;
    std::mt19937 rng(p.nSeed);
    auto uni = [&](int64_t a, int64_t b) { return std::uniform_int_distribution<int64_t>(a, b)(rng); };

    CountingTree tree;
    Model model;
    int nWidenedFront = 0, nWidenedBack = 0, nCuts = 0, nRemovals = 0;

    auto rebuild = [&](int nLines, bool bEmptyLast) {
        model.rows = MakeLines(rng, nLines, 3, 120);
        if (bEmptyLast || model.rows.empty())
            model.rows.push_back(Entry(0, kDoc));
        tree.Reset();
        for (uint32_t e : model.rows)
            ASSERT_EQ(tree.AppendEntries(static_cast<int>(Len(e)), FlagsOf(e)), 1);
    };

    rebuild(static_cast<int>(uni(p.nMaxRows / 4, p.nMaxRows / 2)), true);
    ExpectSame(tree, model, rng, true);

    for (int step = 0; step < p.nSteps && !HasFatalFailure(); ++step) {
        const int op = static_cast<int>(uni(0, 99));
        const int64_t nTotal = model.Total();
        if (op < 4) {
            rebuild(static_cast<int>(uni(0, p.nMaxRows / 2)), uni(0, 1) == 1);
        } else if (op < 60) {
            // An edit: remove the touched document lines, insert the rescan.
            // Mostly small edits; some span many nodes, some are near the end.
            const int kind = static_cast<int>(uni(0, 9));
            const int64_t nFrom = kind == 0 ? uni(std::max<int64_t>(0, nTotal - 300), nTotal) : uni(0, nTotal);
            const int64_t nSpan = kind == 1 ? uni(0, nTotal / 3 + 1) : uni(0, 400);
            const int64_t nTo = std::min(nTotal, nFrom + nSpan);
            int64_t f = nFrom, t = nTo, mf = nFrom, mt = nTo;
            const bool bCut = model.Delete(nTotal, mf, mt);
            ASSERT_EQ(tree.DeleteRange(nTotal, f, t), 1);
            ASSERT_EQ(f, mf) << "from " << nFrom << " to " << nTo;
            ASSERT_EQ(t, mt) << "from " << nFrom << " to " << nTo;
            nWidenedFront += f < nFrom;
            nWidenedBack += t > nTo;
            nCuts += bCut;
            nRemovals += !bCut;
            // Keep the size around nMaxRows: grow while small, shrink while big.
            const int64_t nRowsNow = static_cast<int64_t>(model.rows.size());
            const int nLines = static_cast<int>(
                nRowsNow < p.nMaxRows ? uni(0, 30) : uni(0, 3));
            std::vector<uint32_t> fresh = MakeLines(rng, bCut ? nLines + 1 : nLines, 3, 120);
            if (bCut && uni(0, 2) == 0)
                fresh.push_back(Entry(0, kDoc));
            int64_t nAt = f;
            for (uint32_t e : fresh) {
                model.Insert(nAt, e);
                ASSERT_EQ(tree.InsertEntries(nAt, static_cast<int>(Len(e)), FlagsOf(e)), 1);
                nAt += Len(e);
            }
        } else if (op < 90) {
            // A single row anywhere (a row boundary or inside a row). An
            // empty last row stays last.
            const bool bEmptyLast = !model.rows.empty() && Len(model.rows.back()) == 0;
            const int64_t nMax = bEmptyLast ? nTotal - 1 : nTotal;
            if (nMax < 0)
                continue;
            int64_t nAt = uni(0, nMax);
            if (uni(0, 1) == 0) {
                const size_t k = static_cast<size_t>(uni(0, static_cast<int64_t>(model.rows.size())));
                nAt = std::min(model.RowStart(k), nMax);
            }
            const uint32_t e = Entry(static_cast<int>(uni(1, 200)),
                                     (uni(0, 3) == 0 ? kDoc : 0) | (static_cast<uint32_t>(uni(0, 63)) << 24));
            model.Insert(nAt, e);
            ASSERT_EQ(tree.InsertEntries(nAt, static_cast<int>(Len(e)), FlagsOf(e)), 1);
        } else if (op < 94 && (model.rows.empty() || Len(model.rows.back()) > 0)) {
            // Appends after edits, without a Reset, still go to the end.
            for (uint32_t e : MakeLines(rng, static_cast<int>(uni(1, 3)), 2, 50)) {
                model.rows.push_back(e);
                ASSERT_EQ(tree.AppendEntries(static_cast<int>(Len(e)), FlagsOf(e)), 1);
            }
        }
        ExpectSame(tree, model, rng, step % 8 == 0);
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(" | ").toStdString();
    EXPECT_GT(nWidenedFront, 0);
    EXPECT_GT(nWidenedBack, 0);
    EXPECT_GT(nCuts, 0);
    EXPECT_GT(nRemovals, 0);
    EXPECT_GT(tree.counts[CountingTree::LEFT], 0);
    EXPECT_GT(tree.counts[CountingTree::RIGHT], 0);
    // A few thousand rows at 1024 bytes leave free slots beside every leaf,
    // so splits there are covered by the geometry tests instead.
    if (p.nNodeSize < 1024) {
        EXPECT_GT(tree.counts[CountingTree::SPLIT], 0);
    }
    RecordProperty("depth", tree.GetDepth());
}

INSTANTIATE_TEST_SUITE_P(NodeSizes, DynamicTreeModel,
                         ::testing::Values(Params{56, 600, 400, 1}, Params{56, 900, 400, 2},
                                           Params{64, 800, 400, 3}, Params{96, 1200, 300, 4},
                                           Params{200, 1500, 250, 5}, Params{1024, 2500, 120, 6}),
                         [](const ::testing::TestParamInfo<Params>& info) {
                             return "Size" + std::to_string(info.param.nNodeSize) + "_Seed" +
                                    std::to_string(info.param.nSeed);
                         });

} // namespace
