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
        for (int64_t r = -1; r <= index.GetRowCount(); ++r) {
            EXPECT_EQ(pReader->GetLineOfRow(pReaderIndex, r, bLeft), index.GetLineOfRow(r, bLeft));
            EXPECT_EQ(pReader->GetNearestLineOfRow(pReaderIndex, r, bLeft), index.GetNearestLineOfRow(r, bLeft));
            EXPECT_EQ(pReader->GetRowOfLine(pReaderIndex, r, bLeft), index.GetRowOfLine(r, bLeft));
        }
    }
    EXPECT_EQ(pReader->GetLineOfRow(pReaderIndex, 0, 1), 0 | CMP_ALIGNED_ROW_IDENTICAL);
    EXPECT_EQ(pReader->GetLineOfRow(pReaderIndex, 1, 1), -1) << "a gap on the left";
    index.Clear();
    SetCmpAlignmentReader(nullptr);
}

} // namespace
