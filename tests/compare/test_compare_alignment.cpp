/*
 * Checks that the globally installed alignment reader gives the same answers as a small line index
 * filled by hand. The test installs the reader, hands it the index with each call and puts the
 * same question to the index directly, for both sides. The reader is held in a global, so the test
 * empties it at the start and again at the end.
 */
#include "compare/compare_alignment.h"
#include "compare/compare_line_index.h"
#include "editor/compare_alignment.h"

#include <gtest/gtest.h>

namespace {

// The editor windows read an alignment only through the installed reader;
// it answers as the index does.
TEST(CompareAlignment, InstalledReaderAnswersAsTheIndex)
{
    SetCmpAlignmentReader(nullptr);
    InstallCmpAlignmentReader();
    CCmpLineIndex* pReaderIndex = nullptr;
    CCmpAlignmentReader* pReader = GetCmpAlignmentReader();
    ASSERT_NE(pReader, nullptr);
    InstallCmpAlignmentReader();
    EXPECT_EQ(GetCmpAlignmentReader(), pReader) << "installing twice changes nothing";

    // Left 0 1 2 3, right 0 x x 1 2' 3 y.
    CCmpLineIndex index;
    ASSERT_EQ(index.Init(), 1);
    index.AddMatch(0, 0);
    index.AddMatch(1, 3);
    index.AddMatch(3, 5);
    index.FlushMatches();
    index.AppendTail(4, 7);
    pReaderIndex = &index;
    EXPECT_EQ(pReader->GetRowCount(pReaderIndex), index.GetRowCount());
    for (int bLeft = 0; bLeft <= 1; ++bLeft) {
        EXPECT_EQ(pReader->GetLineCount(pReaderIndex, bLeft), index.GetLineCount(bLeft));
        // Starts one row before the first and ends one past the last. The same numbers serve as
        // lines for GetRowOfLine, so lines beyond the left side's four are asked for too.
        for (int64_t r = -1; r <= index.GetRowCount(); ++r) {
            EXPECT_EQ(pReader->GetLineOfRow(pReaderIndex, r, bLeft), index.GetLineOfRow(r, bLeft));
            EXPECT_EQ(pReader->GetNearestLineOfRow(pReaderIndex, r, bLeft), index.GetNearestLineOfRow(r, bLeft));
            EXPECT_EQ(pReader->GetRowOfLine(pReaderIndex, r, bLeft), index.GetRowOfLine(r, bLeft));
        }
        // The totals equal the rows counted one by one: gaps count in neither.
        int64_t nIdentical = 0, nDifferent = 0, nRowsIdentical = 0, nRowsDifferent = 0;
        // Expected here are 3 identical and 4 different lines on the right, 3 and 1 on the left.
        ASSERT_TRUE(pReader->CountLines(pReaderIndex, bLeft, &nIdentical, &nDifferent));
        for (int64_t r = 0; r < index.GetRowCount(); ++r) {
            const int64_t nLine = index.GetLineOfRow(r, bLeft);
            if (nLine >= 0)
                ++((nLine & CMP_ALIGNED_ROW_IDENTICAL) ? nRowsIdentical : nRowsDifferent);
        }
        EXPECT_EQ(nIdentical, nRowsIdentical);
        EXPECT_EQ(nDifferent, nRowsDifferent);
    }
    EXPECT_EQ(pReader->GetLineOfRow(pReaderIndex, 0, 1), 0 | CMP_ALIGNED_ROW_IDENTICAL);
    EXPECT_EQ(pReader->GetLineOfRow(pReaderIndex, 1, 1), -1) << "a gap on the left";
    index.Clear();
    SetCmpAlignmentReader(nullptr);
}

} // namespace
