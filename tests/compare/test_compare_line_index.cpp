/*
 * Tests the line index, a tree of runs that maps rows to lines on both sides of a comparison.
 * Tests feed it matched pairs through AddMatch, write them with FlushMatches and close the file
 * ends with AppendTail, then query rows, lines, runs and blocks. A plain list of runs serves as
 * the model: it applies the same gap rules and answers by linear search, so the two can be
 * compared on random input. The last tests disturb the cursor, the depth and the memory supply to
 * check that building stops with 0 and leaves the written rows readable.
 */
#include "compare/compare_line_index.h"

#include "tests/support/message_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

enum Kind { I, C, L, R };

// Plain model: the runs in row order, written as the index writes them.
struct Model {
    std::vector<std::pair<Kind, int64_t>> runs;
    int64_t left = 0, right = 0;

    // Drops empty and negative lengths, so callers can pass the parts of a gap without testing
    // them first. Identical and changed runs move both sides on; a one-sided run moves just its
    // own.
    void Push(Kind k, int64_t n)
    {
        if (n <= 0)
            return;
        runs.push_back({k, n});
        if (k != R)
            left += n;
        if (k != L)
            right += n;
    }
    // Adds one matched pair. A pair that directly continues an identical run lengthens it;
    // otherwise the gap before it becomes changed rows, then the surplus of the longer side, then
    // a new identical run. With one line written on each side, the pair 4-6 leaves gaps of 3 and 5
    // and gives C3, R2, I1.
    void Pair(int64_t l, int64_t r)
    {
        if (l == left && r == right && !runs.empty() && runs.back().first == I) {
            ++runs.back().second;
            ++left;
            ++right;
            return;
        }
        int64_t c = std::min(l - left, r - right);
        // Both gaps must be taken before the first Push, because Push moves left and right.
        int64_t gl = l - left, gr = r - right;
        Push(C, c);
        Push(L, gl - c);
        Push(R, gr - c);
        Push(I, 1);
    }
    // Closes the files at a left and b right lines by the same gap rule, but with no match at the
    // end. It expects a and b to be no smaller than the counts already written.
    void Tail(int64_t a, int64_t b)
    {
        int64_t gl = a - left, gr = b - right, c = std::min(gl, gr);
        Push(C, c);
        Push(L, gl - c);
        Push(R, gr - c);
    }
    // One entry per row: its kind and its run's index.
    std::vector<std::pair<Kind, size_t>> Rows() const
    {
        std::vector<std::pair<Kind, size_t>> rows;
        for (size_t i = 0; i < runs.size(); ++i)
            rows.insert(rows.end(), runs[i].second, {runs[i].first, i});
        return rows;
    }
    // Adds up the lengths of the runs before i, so a run's first row is found without storing it.
    int64_t RunStart(size_t i) const
    {
        int64_t s = 0;
        for (size_t j = 0; j < i; ++j)
            s += runs[j].second;
        return s;
    }
};

// Identical and changed rows hold a line on both sides; the others hold one on their own side
// alone.
bool HasLine(Kind k, int bLeft)
{
    return k == I || k == C || (bLeft ? k == L : k == R);
}

// Block searches over the plain run list.
int64_t NextBlock(const Model& m, size_t start, bool wantIdentical)
{
    bool seen = false;
    for (size_t i = start; i < m.runs.size(); ++i) {
        bool ident = m.runs[i].first == I;
        if (ident == wantIdentical && seen)
            return m.RunStart(i);
        seen = seen || ident != wantIdentical;
    }
    for (size_t i = 0; i < m.runs.size(); ++i)
        if ((m.runs[i].first == I) == wantIdentical)
            return m.RunStart(i);
    return -1;
}

// Identical runs do not touch each other in these lists, so the nearest earlier one is already the
// start of its block. The starting run is passed over at first and can be found again after the
// wrap to the end.
int64_t PrevIdentical(const Model& m, size_t start)
{
    for (size_t i = start; i-- > 0;)
        if (m.runs[i].first == I)
            return m.RunStart(i);
    for (size_t i = m.runs.size(); i-- > 0;)
        if (m.runs[i].first == I)
            return m.RunStart(i);
    return -1;
}

// A different block may consist of several runs, so cand moves back with each of them until an
// identical run shows that the block's start has been reached. Starting in the second run of a
// block therefore gives the start of that same block.
int64_t PrevDifferent(const Model& m, size_t start)
{
    int64_t cand = -1;
    for (size_t i = start; i-- > 0;) {
        if (m.runs[i].first != I)
            cand = m.RunStart(i);
        else if (cand >= 0)
            return cand;
    }
    // The walk reached row 0 inside a different block, so no identical run ended it.
    if (cand >= 0)
        return cand;
    for (size_t i = m.runs.size(); i-- > 0;) {
        if (m.runs[i].first != I)
            cand = m.RunStart(i);
        else if (cand >= 0)
            return cand;
    }
    return cand;
}

class CmpLineIndexTest : public ::testing::Test {
protected:
    // The index is emptied after each test, also when a fatal assertion ended the test early.
    void TearDown() override { index.Clear(); }

    // Feeds the model's run list through AddMatch/FlushMatches/AppendTail.
    void Build(const std::vector<std::pair<Kind, int64_t>>& runs)
    {
        ASSERT_EQ(index.Init(), 1);
        Model m;
        for (auto [k, n] : runs) {
            // Only identical runs are fed in. The others reach the index as the gap before the
            // next match or before the tail, so a list must keep the order the index writes:
            // changed rows first, then the surplus of one side.
            if (k == I) {
                for (int64_t i = 0; i < n; ++i)
                    ASSERT_EQ(index.AddMatch(m.left + i, m.right + i), 1);
                ASSERT_EQ(index.FlushMatches(), 1);
            }
            m.Push(k, n);
        }
        ASSERT_EQ(index.AppendTail(m.left, m.right), 1);
    }

    CCmpLineIndex index;
    MessageRecorder messages;
};

// Identical and changed runs in turn, as many runs as asked.
std::vector<std::pair<Kind, int64_t>> Alternating(int blocks)
{
    std::vector<std::pair<Kind, int64_t>> runs;
    for (int i = 0; i < blocks; ++i)
        runs.push_back({i % 2 ? C : I, 1 + i % 3});
    return runs;
}

TEST_F(CmpLineIndexTest, EqualFilesGiveOneIdenticalRun)
{
    Build({{I, 1000}});
    EXPECT_EQ(index.GetRowCount(), 1000);
    EXPECT_EQ(index.GetLineCount(1), 1000);
    EXPECT_EQ(index.GetLineCount(0), 1000);
    EXPECT_EQ(index.GetIdenticalCount(), 1000);
    // A thousand consecutive pairs make up one run, which needs no more than a single leaf.
    EXPECT_EQ(index.GetDepth(), 1);
    for (int64_t r : {0, 1, 500, 999}) {
        EXPECT_EQ(index.GetLineOfRow(r, 1), r | CMP_ROW_IDENTICAL);
        EXPECT_EQ(index.GetLineOfRow(r, 0), r | CMP_ROW_IDENTICAL);
    }
}

TEST_F(CmpLineIndexTest, SmallComparisons)
{
    // a b c / a x c: row 1 changed
    ASSERT_EQ(index.Init(), 1);
    index.AddMatch(0, 0);
    index.AddMatch(2, 2);
    ASSERT_EQ(index.FlushMatches(), 1);
    ASSERT_EQ(index.AppendTail(3, 3), 1);
    EXPECT_EQ(index.GetRowCount(), 3);
    EXPECT_EQ(index.GetLineOfRow(1, 1), 1);
    EXPECT_EQ(index.GetLineOfRow(1, 0), 1);
    EXPECT_EQ(index.GetLineOfRow(2, 0), 2 | CMP_ROW_IDENTICAL);

    // a b c / a c: row 1 left-only
    ASSERT_EQ(index.Init(), 1);
    index.AddMatch(0, 0);
    index.AddMatch(2, 1);
    ASSERT_EQ(index.FlushMatches(), 1);
    ASSERT_EQ(index.AppendTail(3, 2), 1);
    EXPECT_EQ(index.GetRowCount(), 3);
    EXPECT_EQ(index.GetLineOfRow(1, 0), -1);
    EXPECT_EQ(index.GetLineOfRow(1, 1), 1);
    EXPECT_EQ(index.GetNearestLineOfRow(1, 0), 1);
    EXPECT_EQ(index.GetRowOfLine(1, 0), 2);
    EXPECT_EQ(index.GetLineOfRow(3, 0), -1);
    EXPECT_EQ(index.GetLineOfRow(-1, 0), -1);
    // Rows and lines past the end are drawn back to the last one here, whereas GetLineOfRow
    // answers -1 outside the rows.
    EXPECT_EQ(index.GetNearestLineOfRow(99, 1), 2);
    EXPECT_EQ(index.GetRowOfLine(99, 0), 2);
}

TEST_F(CmpLineIndexTest, GapBecomesChangedThenSurplus)
{
    ASSERT_EQ(index.Init(), 1);
    index.AddMatch(0, 0);
    index.AddMatch(4, 6);  // 3 left lines against 5 right lines between
    ASSERT_EQ(index.FlushMatches(), 1);
    ASSERT_EQ(index.SeekRow(1), 1);
    EXPECT_EQ(index.GetCurRun(), CMP_RUN_CHANGED | 3);
    ASSERT_EQ(index.NextRun(), 1);
    EXPECT_EQ(index.GetCurRun(), CMP_RUN_RIGHT_ONLY | 2);
    EXPECT_EQ(index.GetCurRunRow(), 4);
    // Right-only gap at the end of the left side: nearest line is the next one.
    EXPECT_EQ(index.GetNearestLineOfRow(5, 1), 4);
}

TEST_F(CmpLineIndexTest, TailWithOneSideShorterThanWritten)
{
    ASSERT_EQ(index.Init(), 1);
    index.AddMatch(0, 0);
    index.AddMatch(1, 1);
    ASSERT_EQ(index.FlushMatches(), 1);
    // A left count below what is written adds no left lines and no changed rows.
    ASSERT_EQ(index.AppendTail(1, 4), 1);
    EXPECT_EQ(index.GetLineCount(1), 2);
    EXPECT_EQ(index.GetLineCount(0), 4);
    EXPECT_EQ(index.GetRowCount(), 4);
}

TEST_F(CmpLineIndexTest, PendingRunReachingIntoWrittenRowsIsClipped)
{
    ASSERT_EQ(index.Init(), 1);
    index.AddMatch(5, 5);
    ASSERT_EQ(index.FlushMatches(), 1);
    for (int64_t i = 3; i < 8; ++i)  // 3..5 lie in written rows
        index.AddMatch(i, i + 1);
    ASSERT_EQ(index.FlushMatches(), 1);
    EXPECT_EQ(index.GetLineCount(1), 8);
    EXPECT_EQ(index.GetLineCount(0), 9);
    EXPECT_EQ(index.GetRowCount(), 9);
}

TEST_F(CmpLineIndexTest, SecondLeafAndDeeperTrees)
{
    // 100 runs: two leaves under a root of depth 2; 5,000: depth 3.
    for (int blocks : {50, 51, 100, 2500, 2501, 5000}) {
        Build(Alternating(blocks));
        Model m;
        for (auto [k, n] : Alternating(blocks))
            m.Push(k, n);
        // A node takes 50 entries: up to 50 runs fit in one leaf and up to 50 * 50 = 2500 under
        // one root, so 51 and 2501 are the first counts that need another level.
        EXPECT_EQ(index.GetDepth(), blocks <= 50 ? 1 : blocks <= 2500 ? 2 : 3) << blocks;
        auto rows = m.Rows();
        ASSERT_EQ(index.GetRowCount(), static_cast<int64_t>(rows.size()));
        int64_t line = 0;
        for (size_t r = 0; r < rows.size(); ++r, ++line) {
            // The runs are identical or changed, so each row holds a line on both sides and line
            // and row numbers agree.
            int64_t want = line | (rows[r].first == I ? CMP_ROW_IDENTICAL : 0);
            ASSERT_EQ(index.GetLineOfRow(static_cast<int64_t>(r), 1), want) << blocks << " " << r;
            ASSERT_EQ(index.GetRowOfLine(line, 0), static_cast<int64_t>(r));
        }
        // Walk every run forward and back.
        ASSERT_EQ(index.SeekRow(0), 1);
        for (size_t i = 1; i < m.runs.size(); ++i) {
            ASSERT_EQ(index.NextRun(), 1);
            ASSERT_EQ(index.GetCurRunRow(), m.RunStart(i));
        }
        // Stepping past the last run returns 0 and puts the cursor on the first run. PrevRun from
        // there also returns 0 and goes to the last run, which is why the backward loop starts at
        // the last but one.
        EXPECT_EQ(index.NextRun(), 0);
        EXPECT_EQ(index.GetCurRunRow(), 0);
        EXPECT_EQ(index.PrevRun(), 0);
        for (size_t i = m.runs.size() - 1; i-- > 0;) {
            ASSERT_EQ(index.PrevRun(), 1);
            ASSERT_EQ(index.GetCurRunRow(), m.RunStart(i));
        }
    }
}

TEST_F(CmpLineIndexTest, BuildingAfterAWalkAppendsAtTheEnd)
{
    Build(Alternating(120));
    int64_t rows = index.GetRowCount();
    int64_t left = index.GetLineCount(1), right = index.GetLineCount(0);
    // Moves the cursor away from the end. The next write has to find the end again, or the new
    // rows would land among the first ones.
    ASSERT_EQ(index.SeekRow(0), 1);
    ASSERT_EQ(index.AddMatch(left + 1, right + 1), 1);
    ASSERT_EQ(index.FlushMatches(), 1);
    ASSERT_EQ(index.SeekRow(3), 1);
    ASSERT_EQ(index.AppendTail(left + 4, right + 2), 1);
    EXPECT_EQ(index.GetRowCount(), rows + 4);
    EXPECT_EQ(index.GetLineOfRow(0, 1), 0 | CMP_ROW_IDENTICAL);
    EXPECT_EQ(index.GetLineOfRow(rows + 1, 1), (left + 1) | CMP_ROW_IDENTICAL);
    // The new rows: changed 1, identical 1, left-only 2.
    ASSERT_EQ(index.SeekRow(rows), 1);
    // The built list ends in a changed run, since run 119 is odd, yet the new changed row forms a
    // run of its own and is not added to that one.
    EXPECT_EQ(index.GetCurRun(), CMP_RUN_CHANGED | 1);
    ASSERT_EQ(index.NextRun(), 1);
    EXPECT_EQ(index.GetCurRun(), CMP_RUN_IDENTICAL | 1);
    ASSERT_EQ(index.NextRun(), 1);
    EXPECT_EQ(index.GetCurRun(), CMP_RUN_LEFT_ONLY | 2);
    EXPECT_EQ(index.NextRun(), 0);
}

TEST_F(CmpLineIndexTest, BlockSearchesWrapAround)
{
    // identical 0-2, changed 3-4, identical 5-6, changed 7-9 to the end
    Build({{I, 3}, {C, 2}, {I, 2}, {C, 3}});
    // Row 8 lies in the last run, so both forward searches from it wrap around. The search back
    // from row 1 passes over its own block and wraps to the identical block at row 5.
    EXPECT_EQ(index.FindNextIdenticalBlock(8), 0);
    EXPECT_EQ(index.FindPrevDifferentBlock(5), 3);
    EXPECT_EQ(index.FindNextDifferentBlock(8), 3);
    EXPECT_EQ(index.FindPrevIdenticalBlock(1), 5);

    // different first and last: previous different from the first identical is 0
    Build({{C, 2}, {I, 3}, {C, 1}});
    EXPECT_EQ(index.FindPrevDifferentBlock(3), 0);

    // no identical run at all
    Build({{C, 4}});
    EXPECT_EQ(index.FindNextIdenticalBlock(0), -1);
    EXPECT_EQ(index.FindPrevIdenticalBlock(2), -1);
    // The sole different block is also the starting one, and the wrap finds it again.
    EXPECT_EQ(index.FindNextDifferentBlock(0), 0);

    // empty index
    Build({});
    // An index without rows still accepts the tail of zero lines; searches and lookups then give
    // -1 and the run steps 0.
    EXPECT_EQ(index.GetRowCount(), 0);
    EXPECT_EQ(index.FindNextIdenticalBlock(0), -1);
    EXPECT_EQ(index.FindPrevDifferentBlock(0), -1);
    EXPECT_EQ(index.GetNearestLineOfRow(0, 1), -1);
    EXPECT_EQ(index.GetRowOfLine(0, 1), -1);
    EXPECT_EQ(index.NextRun(), 0);
    EXPECT_EQ(index.PrevRun(), 0);
}

TEST_F(CmpLineIndexTest, QueriesBeforeInitAnswerEmpty)
{
    EXPECT_EQ(index.GetRowCount(), 0);
    EXPECT_EQ(index.GetLineOfRow(0, 1), -1);
    EXPECT_EQ(index.FindNextDifferentBlock(0), -1);
    // Without Init there is no tree to write to, so building returns 0 and the queries above
    // answer as for an empty index.
    EXPECT_EQ(index.AddMatch(0, 0), 0);
    EXPECT_EQ(index.AppendTail(1, 1), 0);
}

// Random comparisons built the way the engine builds them: non-crossing pairs
// added in any order within a step, then flushed; checked against the model.
TEST_F(CmpLineIndexTest, RandomisedAgainstModel)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937_64 rng(seed);
        auto Rand = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
        ASSERT_EQ(index.Init(), 1);
        Model m;
        int64_t l = 0, r = 0;
        // Each fourth seed may take up to 300 steps, so that larger trees are tested as well.
        int steps = static_cast<int>(Rand(1, seed % 4 == 0 ? 300 : 20));
        for (int s = 0; s < steps; ++s) {
            std::vector<std::pair<int64_t, int64_t>> pairs;
            int n = static_cast<int>(Rand(0, 30));
            for (int i = 0; i < n; ++i) {
                int gap = static_cast<int>(Rand(0, 3));
                // Both sides move forward by at least one line each time, so pairs cannot cross.
                // Moving both by one continues a run; the separate steps of 1 to 4 leave gaps that
                // are even or longer on one side.
                if (gap == 0 || Rand(0, 1)) {
                    ++l;
                    ++r;
                } else {
                    l += Rand(1, 4);
                    r += Rand(1, 4);
                }
                pairs.push_back({l, r});
            }
            std::vector<std::pair<int64_t, int64_t>> order = pairs;
            if (Rand(0, 1))
                std::shuffle(order.begin(), order.end(), rng);
            std::vector<std::pair<int64_t, int64_t>> pending;
            for (auto [pl, pr] : order) {
                int64_t before = index.GetRowCount();
                ASSERT_EQ(index.AddMatch(pl, pr), 1);
                // An unchanged row count shows that the pair was put in the pending list and not
                // written straight to the tree.
                if (index.GetRowCount() == before)
                    pending.push_back({pl, pr});
            }
            // Pairs that did not continue the tree at once wait in the list.
            for (auto [pl, pr] : pending) {
                EXPECT_EQ(index.IsMatchedLine(pl, 1), 1);
                EXPECT_EQ(index.IsMatchedLine(pr, 0), 1);
            }
            EXPECT_EQ(index.IsMatchedLine(l + 1, 1), 0);
            ASSERT_EQ(index.FlushMatches(), 1);
            // The model takes the pairs in line order even if the index got them shuffled, because
            // FlushMatches must bring them into that order.
            for (auto [pl, pr] : pairs)
                m.Pair(pl, pr);
        }
        int64_t a = m.left + Rand(0, 5), b = m.right + Rand(0, 5);
        ASSERT_EQ(index.AppendTail(a, b), 1);
        m.Tail(a, b);

        auto rows = m.Rows();
        ASSERT_EQ(index.GetRowCount(), static_cast<int64_t>(rows.size())) << seed;
        for (int side : {0, 1}) {
            ASSERT_EQ(index.GetLineCount(side), side ? m.left : m.right);
            int64_t line = 0;
            std::vector<int64_t> rowOfLine;
            for (size_t row = 0; row < rows.size(); ++row) {
                Kind k = rows[row].first;
                int64_t want = HasLine(k, side) ? (line | (k == I ? CMP_ROW_IDENTICAL : 0)) : -1;
                ASSERT_EQ(index.GetLineOfRow(static_cast<int64_t>(row), side), want) << seed << " " << row;
                // For a row without a line on this side, the nearest line is the next one to come.
                // In rows after the side's last line, that number equals the line count.
                ASSERT_EQ(index.GetNearestLineOfRow(static_cast<int64_t>(row), side), line);
                if (HasLine(k, side)) {
                    rowOfLine.push_back(static_cast<int64_t>(row));
                    ++line;
                }
            }
            for (size_t i = 0; i < rowOfLine.size(); ++i)
                ASSERT_EQ(index.GetRowOfLine(static_cast<int64_t>(i), side), rowOfLine[i]);
        }
        int64_t identical = 0;
        for (auto [k, n] : m.runs)
            identical += k == I ? n : 0;
        EXPECT_EQ(index.GetIdenticalCount(), identical);
        // The model's searches are linear, so at most 60 rows, spread over the whole comparison,
        // are tried per seed.
        for (size_t row = 0; row < rows.size(); row += 1 + rows.size() / 60) {
            size_t run = rows[row].second;
            int64_t rr = static_cast<int64_t>(row);
            ASSERT_EQ(index.FindNextIdenticalBlock(rr), NextBlock(m, run, true)) << seed << " " << row;
            ASSERT_EQ(index.FindNextDifferentBlock(rr), NextBlock(m, run, false)) << seed << " " << row;
            ASSERT_EQ(index.FindPrevIdenticalBlock(rr), PrevIdentical(m, run)) << seed << " " << row;
            ASSERT_EQ(index.FindPrevDifferentBlock(rr), PrevDifferent(m, run)) << seed << " " << row;
        }
    }
    // None of the index's own consistency checks may have reported anything during all the runs.
    EXPECT_TRUE(messages.texts.isEmpty());
}

// Exposes the cursor to provoke the consistency checks.
class ProbedIndex : public CCmpLineIndex {
public:
    using CCmpLineIndex::ExpandTree;
    struCmpNode* Root() const { return m_pNodeRoot; }
    void SetCurLeaf(struCmpNode* p) { m_pNodeCurLeaf = p; }
};

TEST(CmpLineIndexChecks, CursorLeafOffThePathIsReported)
{
    MessageRecorder messages;
    ProbedIndex index;
    ASSERT_EQ(index.Init(), 1);
    for (int i = 0; i < 60; ++i) {  // two leaves; the cursor is on the second
        index.AddMatch(2 * i + 1, 2 * i + 1);
        ASSERT_EQ(index.FlushMatches(), 1);
    }
    int64_t rows = index.GetRowCount();
    // Slot 0 of the root holds the address of the first leaf, while the cursor's path still leads
    // to the last one. The two no longer agree.
    index.SetCurLeaf(reinterpret_cast<struCmpNode*>(index.Root()->m_nSlots[0]));
    EXPECT_EQ(index.AddMatch(120, 120), 0);
    ASSERT_EQ(messages.texts, QStringList{"pTemp != m_pNodeCurLeaf"});
    EXPECT_EQ(messages.types, std::vector<unsigned>{MB_OK});
    EXPECT_EQ(index.GetRowCount(), rows);
    index.Clear();
}

TEST(CmpLineIndexChecks, DepthLimitStopsGrowth)
{
    MessageRecorder messages;
    ProbedIndex index;
    ASSERT_EQ(index.Init(), 1);
    index.AddMatch(0, 0);
    ASSERT_EQ(index.FlushMatches(), 1);
    // The tree starts at depth 1, so CMP_MAX_DEPTH - 1 expansions bring it exactly to the limit
    // and the next one must be refused.
    for (int i = 1; i < CMP_MAX_DEPTH; ++i)
        ASSERT_EQ(index.ExpandTree(), 1);
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_EQ(index.ExpandTree(), 0);
    ASSERT_EQ(messages.texts, QStringList{"CCmpLineIndex::ExpandTree: Stack overflow!!!!"});
    EXPECT_EQ(index.GetDepth(), CMP_MAX_DEPTH);
    // The tree is intact and still grows below the root.
    for (int i = 0; i < 60; ++i) {
        // Each pair leaves one changed line before it, so 60 pairs add 120 rows to the first one.
        // That is also 120 more runs, too many for one leaf.
        index.AddMatch(2 * i + 2, 2 * i + 2);
        ASSERT_EQ(index.FlushMatches(), 1);
    }
    EXPECT_EQ(index.GetRowCount(), 121);
    EXPECT_EQ(index.GetLineOfRow(120, 1), 120 | CMP_ROW_IDENTICAL);
    EXPECT_EQ(index.GetRowOfLine(119, 0), 119);
    index.Clear();
}

// When the pool cannot give memory, building stops with 0 and what was
// written before still reads back whole.
TEST(CmpLineIndexChecks, FailedAllocationIsNotSuccess)
{
    MessageRecorder messages;
    CCmpLineIndex index;
    ASSERT_EQ(index.Init(), 1);
    int64_t i = 0;
    for (; i < 3000; ++i)  // several leaves and a second level first
        ASSERT_TRUE(index.AddMatch(2 * i + 1, 2 * i + 1) && index.FlushMatches());
    // Small takes (the pending runs) still succeed: the failure meets a node.
    CMemoryPool::SetSystemAllocFailureForTests([](uint64_t n) { return n > 200; });
    int ok = 1;
    for (; ok && i < 200000; ++i)
        ok = index.AddMatch(2 * i + 1, 2 * i + 1) && index.FlushMatches();
    // Normal allocation returns before the assertion below, which would otherwise leave the test
    // with the failure still switched on for later tests.
    CMemoryPool::SetSystemAllocFailureForTests(nullptr);
    ASSERT_EQ(ok, 0) << "no allocation failed";
    // The failing round also adds one to i, so a value above 3001 shows that at least one more
    // pair was written after the switch.
    EXPECT_GT(i, 3001);

    int64_t rows = index.GetRowCount();
    int64_t walked = 0;
    ASSERT_EQ(index.SeekRow(0), 1);
    // Adds up the run lengths from the first run to the last. A run that was counted but not
    // stored, or stored but not counted, would make the sum differ from the row count.
    do
        walked += static_cast<int64_t>(index.GetCurRun() & CMP_RUN_LENGTH_MASK);
    while (index.NextRun());
    EXPECT_EQ(walked, rows);
    for (int64_t r = 0; r < rows; ++r)
        ASSERT_EQ(index.GetLineOfRow(r, 1) & CMP_ROW_LINE_MASK, r);
    // Memory is back: building goes on from where it stopped.
    EXPECT_EQ(index.AppendTail(rows + 3, rows + 1), 1);
    EXPECT_EQ(index.GetRowCount(), rows + 3);
    index.Clear();
}

}  // namespace
