/*
 * Checks the index that maps view lines to the rows still shown once runs of lines are hidden, and
 * back. Fill loads an index with runs and closes it, Model works out the same mapping from one
 * flag per line, and ExpectMatchesModel compares the two. Small fixed cases pin exact numbers,
 * while random runs drive the index through several tree depths. A derived probe class reads and
 * sets the tree's inner state so that the depth limit can be tested without a huge fill.
 */
#include "text/collapse_line_index.h"
#include "tests/support/message_recorder.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>
#include <utility>
#include <vector>

namespace {


// Fills the index from hidden runs (in increasing order) and closes it.
void Fill(CCollapseLineIndex& index, const std::vector<std::pair<int64_t, int64_t>>& runs,
          int64_t nViewLines)
{
    // On a new index there is no root yet and this does nothing; on a used one it clears the
    // earlier runs, so one index can be filled repeatedly.
    index.Reset();
    for (const auto& [a, n] : runs)
        index.AddHiddenLines(a, n);
    index.AddHiddenLines(nViewLines, 0);
}

// The same runs as plain flags, and the expected mappings.
struct Model {
    std::vector<bool> hidden;
    std::vector<int64_t> shownLines;   // view line of each shown row
    std::vector<int64_t> rowOfLine;    // expected ViewLineToCollapseShownLine
    int64_t hiddenCount = 0;

    Model(const std::vector<std::pair<int64_t, int64_t>>& runs, int64_t nViewLines)
        : hidden(nViewLines, false)
    {
        // Setting flags makes overlapping runs harmless: a line covered twice is still counted
        // once in hiddenCount.
        for (const auto& [a, n] : runs)
            for (int64_t i = a; i < a + n; ++i)
                hidden[i] = true;
        int64_t shown = 0;
        for (int64_t v = 0; v < nViewLines; ++v) {
            if (hidden[v]) {
                ++hiddenCount;
                rowOfLine.push_back(shown - 1);
            } else {
                rowOfLine.push_back(shown++);
                shownLines.push_back(v);
            }
        }
    }
};

// Zero or negative nSamples checks every line and row; otherwise a text longer than nSamples is
// checked at that many random lines and rows. The ASSERTs in the lambdas leave only the lambda, so
// the loops go on after a mismatch.
void ExpectMatchesModel(CCollapseLineIndex& index, const Model& model, int64_t nViewLines,
                        std::mt19937& rng, int nSamples)
{
    const int64_t nShown = static_cast<int64_t>(model.shownLines.size());
    ASSERT_EQ(index.GetViewLineNumber(), nViewLines);
    ASSERT_EQ(index.GetCollpasedViewLineNumber(), nShown);
    ASSERT_EQ(index.HasNoHiddenLines() != 0, model.hiddenCount == 0);
    auto check = [&](int64_t v) {
        ASSERT_EQ(index.ViewLineToCollapseShownLine(v), model.rowOfLine[v]) << "line " << v;
    };
    auto checkRow = [&](int64_t r) {
        ASSERT_EQ(index.CollapseShownLineToViewLine(r), model.shownLines[r]) << "row " << r;
    };
    if (nSamples <= 0 || nViewLines <= nSamples) {
        for (int64_t v = 0; v < nViewLines; ++v)
            check(v);
        for (int64_t r = 0; r < nShown; ++r)
            checkRow(r);
    } else {
        std::uniform_int_distribution<int64_t> line(0, nViewLines - 1);
        for (int i = 0; i < nSamples; ++i)
            check(line(rng));
        if (nShown > 0) {
            std::uniform_int_distribution<int64_t> row(0, nShown - 1);
            for (int i = 0; i < nSamples; ++i)
                checkRow(row(rng));
        }
    }
    // Past the end rows and lines keep their distance from the last line.
    EXPECT_EQ(index.CollapseShownLineToViewLine(nShown + 3), nShown + 3 + model.hiddenCount);
    EXPECT_EQ(index.ViewLineToCollapseShownLine(nViewLines + 3), nViewLines + 3 - model.hiddenCount);
}

// Random hidden runs as the block tree appends them: increasing starts,
// sometimes beginning inside the previous run.
std::vector<std::pair<int64_t, int64_t>> RandomRuns(std::mt19937& rng, int nRuns, int64_t& nViewLines)
{
    std::vector<std::pair<int64_t, int64_t>> runs;
    std::uniform_int_distribution<int> gap(0, 6), len(1, 8), overlap(0, 4);
    int64_t a = 1;
    // The first line after everything hidden so far, not the end of the latest run, which may lie
    // inside an earlier one.
    int64_t covered = 0;
    for (int i = 0; i < nRuns; ++i) {
        int64_t n = len(rng);
        if (i > 0 && overlap(rng) == 0) {
            // Starts where the previous one ends, or within it.
            a = std::max(runs.back().first, covered - 1 - (overlap(rng) % 2));
        } else {
            a = covered + gap(rng) + (i == 0 ? 1 : 0);
        }
        runs.emplace_back(a, n);
        // A short run nested in a longer one must not pull this back: with covered at 10, a run of
        // 1 at 8 ends at 9 and 10 stays.
        covered = std::max(covered, a + n);
    }
    // Leaves one to seven shown lines after the last run.
    nViewLines = covered + gap(rng) + 1;
    return runs;
}

TEST(CollapseLineIndex, MapsAroundOneHiddenRun)
{
    CCollapseLineIndex index;
    Fill(index, {{3, 4}}, 10);
    const int64_t rowToLine[] = {0, 1, 2, 7, 8, 9, 10};
    for (int64_t r = 0; r < 7; ++r)
        EXPECT_EQ(index.CollapseShownLineToViewLine(r), rowToLine[r]) << r;
    const int64_t lineToRow[] = {0, 1, 2, 2, 2, 2, 2, 3, 4, 5, 6};
    for (int64_t v = 0; v <= 10; ++v)
        EXPECT_EQ(index.ViewLineToCollapseShownLine(v), lineToRow[v]) << v;
    EXPECT_EQ(index.GetCollpasedViewLineNumber(), 6);
    EXPECT_EQ(index.GetViewLineNumber(), 10);
    EXPECT_TRUE(index.IsInUse());
    EXPECT_FALSE(index.HasNoHiddenLines());
    index.RemoveAll();
}

TEST(CollapseLineIndex, RunStartingWhereTheLastEndsMerges)
{
    // Blocks 2..6 and 6..9 collapsed: runs 3..6 and 7..9 become one.
    CCollapseLineIndex index;
    Fill(index, {{3, 4}, {7, 3}}, 12);
    EXPECT_EQ(index.GetViewLineNumber(), 12);
    EXPECT_EQ(index.GetCollpasedViewLineNumber(), 5);
    EXPECT_EQ(index.CollapseShownLineToViewLine(2), 2);
    EXPECT_EQ(index.CollapseShownLineToViewLine(3), 10);
    for (int64_t v = 3; v <= 9; ++v)
        EXPECT_EQ(index.ViewLineToCollapseShownLine(v), 2) << v;
    // A run inside what is already hidden changes nothing.
    Fill(index, {{3, 4}, {4, 2}}, 10);
    EXPECT_EQ(index.GetViewLineNumber(), 10);
    EXPECT_EQ(index.GetCollpasedViewLineNumber(), 6);
    index.RemoveAll();
}

TEST(CollapseLineIndex, NoHiddenLinesIsTheIdentity)
{
    CCollapseLineIndex index;
    Fill(index, {}, 25);
    EXPECT_TRUE(index.HasNoHiddenLines());
    EXPECT_TRUE(index.IsInUse());
    for (int64_t v = 0; v < 30; ++v) {
        EXPECT_EQ(index.ViewLineToCollapseShownLine(v), v);
        EXPECT_EQ(index.CollapseShownLineToViewLine(v), v);
    }
    index.Disable();
    EXPECT_FALSE(index.IsInUse());
    EXPECT_TRUE(index.HasNoHiddenLines());
    // Runs added while disabled are still stored: the index reports nothing hidden until Enable,
    // which brings them out without another fill.
    Fill(index, {{1, 5}}, 25);
    EXPECT_FALSE(index.IsInUse());
    EXPECT_TRUE(index.HasNoHiddenLines());
    index.Enable();
    EXPECT_TRUE(index.IsInUse());
    EXPECT_FALSE(index.HasNoHiddenLines());
    index.RemoveAll();
    EXPECT_FALSE(index.IsInUse());
}

TEST(CollapseLineIndex, WithoutRootReportsAndReturnsZero)
{
    MessageRecorder messages;
    CCollapseLineIndex index;
    EXPECT_FALSE(index.IsInUse());
    EXPECT_TRUE(index.HasNoHiddenLines());
    EXPECT_EQ(index.CollapseShownLineToViewLine(5), 0);
    EXPECT_EQ(index.ViewLineToCollapseShownLine(5), 0);
    EXPECT_EQ(index.GetViewLineNumber(), 0);
    EXPECT_EQ(index.GetCollpasedViewLineNumber(), 0);
    // The texts come in call order; IsInUse and HasNoHiddenLines above add none, as they are valid
    // questions without a root.
    EXPECT_EQ(messages.texts,
              QStringList({"CCollapseLineIndex::CollapseShownLineToViewLine: m_pNodeRoot == NULL",
                           "CCollapseLineIndex::ViewLineToCollapseShownLine: m_pNodeRoot == NULL",
                           "CCollapseLineIndex::GetViewLineNumber: m_pNodeRoot == NULL",
                           "CCollapseLineIndex::GetCollpasedViewLineNumber: m_pNodeRoot == NULL"}));
    index.Reset();   // no root: nothing happens
    EXPECT_EQ(messages.texts.size(), 4);
}

// Reaches into the tree to put it at its depth limit.
class CollapseIndexProbe : public CCollapseLineIndex {
public:
    int Levels() const { return m_nLevelCount; }
    // Puts the cursor on the last slot at each level and marks the last leaf slot as used, so
    // there is no free slot to advance to. Needs a root, since it writes through m_pLeafCur.
    void FillPath()
    {
        for (int i = 0; i < m_nLevelCount; ++i)
            m_anSlotPath[i] = COLLAPSE_NODE_SLOTS - 1;
        m_pLeafCur->m_anSlots[COLLAPSE_NODE_SLOTS - 1] = IS_HIDDEN_RUN | 1;
    }
};

TEST(CollapseLineIndex, RandomRunsAgreeWithPlainFlags)
{
    // The fixed seed makes runs and samples repeatable; both draw from this generator, so changing
    // the sizes or their order changes later cases.
    std::mt19937 rng(20261214);
    CollapseIndexProbe index;
    int nMaxLevels = 0;
    // One leaf, a few leaves, two levels, three levels; then smaller and
    // larger refills reuse the nodes left by earlier fills.
    const int sizes[] = {10, 49, 300, 2000, 70000, 5, 900, 70000, 26};
    for (int nRuns : sizes) {
        int64_t nViewLines = 0;
        auto runs = RandomRuns(rng, nRuns, nViewLines);
        Fill(index, runs, nViewLines);
        Model model(runs, nViewLines);
        SCOPED_TRACE(nRuns);
        // Only the 70000-run fills are sampled; the smaller ones are checked in full.
        ExpectMatchesModel(index, model, nViewLines, rng, nRuns > 2000 ? 20000 : 0);
        nMaxLevels = std::max(nMaxLevels, index.Levels());
    }
    // Guards the test itself: if nodes held more slots, these sizes might no longer reach three
    // levels.
    EXPECT_GE(nMaxLevels, 3);
    index.RemoveAll();
}

TEST(CollapseLineIndex, RefusesALevelBeyondTheLimit)
{
    MessageRecorder messages;
    CollapseIndexProbe index;
    ASSERT_EQ(index.CreateRoot(), 1);
    // Starts at 1 because CreateRoot already made the first level.
    for (int i = 1; i < COLLAPSE_MAX_LEVELS; ++i)
        ASSERT_EQ(index.ExpandTree(), 1);
    EXPECT_EQ(index.Levels(), COLLAPSE_MAX_LEVELS);
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_EQ(index.ExpandTree(), 0);
    EXPECT_EQ(index.Levels(), COLLAPSE_MAX_LEVELS);
    EXPECT_EQ(messages.texts, QStringList{"CCollapseLineIndex::ExpandTree: Stack overflow!!!!"});

    // Every slot on the path in use: the next run is refused, nothing moves.
    index.FillPath();
    // Taken after FillPath, which writes a slot itself, so the comparison below sees only what the
    // refused calls did.
    const int64_t nBefore = index.GetViewLineNumber();
    EXPECT_EQ(index.AdvanceCursor(), 0);
    EXPECT_EQ(index.AddHiddenLines(5, 3), 0);
    EXPECT_EQ(index.Levels(), COLLAPSE_MAX_LEVELS);
    EXPECT_EQ(index.GetViewLineNumber(), nBefore);
    index.RemoveAll();
}

} // namespace
