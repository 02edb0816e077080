/*
 * Answers the editor's questions about compare rows and lines by forwarding each to the
 * CCmpLineIndex passed in; the reader keeps no state, so one shared object, handed over by pointer
 * at installation, serves every index.
 */
#include "compare/compare_alignment.h"

#include "compare/compare_line_index.h"
#include "editor/compare_alignment.h"
#include "platform/no_destructor.h"

namespace {

class CCmpLineIndexReader final : public CCmpAlignmentReader {
public:
    int64_t GetRowCount(const CCmpLineIndex* pIndex) override { return pIndex->GetRowCount(); }
    int64_t GetLineCount(const CCmpLineIndex* pIndex, int bLeft) override { return pIndex->GetLineCount(bLeft); }
    int64_t GetLineOfRow(const CCmpLineIndex* pIndex, int64_t nRow, int bLeft) override
    {
        return pIndex->GetLineOfRow(nRow, bLeft);
    }
    int64_t GetNearestLineOfRow(const CCmpLineIndex* pIndex, int64_t nRow, int bLeft) override
    {
        return pIndex->GetNearestLineOfRow(nRow, bLeft);
    }
    int64_t GetRowOfLine(const CCmpLineIndex* pIndex, int64_t nLine, int bLeft) override
    {
        return pIndex->GetRowOfLine(nLine, bLeft);
    }
    // With 10 lines on the side and 7 identical rows, this yields 7 and 3; the two counts add up
    // to the side's line count.
    bool CountLines(const CCmpLineIndex* pIndex, int bLeft, int64_t* pnIdentical, int64_t* pnDifferent) override
    {
        // Every identical row shows a line on both sides; the side's other
        // lines are in changed rows or rows of that side only.
        const int64_t nIdentical = pIndex->GetIdenticalCount();
        *pnIdentical = nIdentical;
        *pnDifferent = pIndex->GetLineCount(bLeft) - nIdentical;
        return true;
    }
};

// Row values pass through the reader unconverted, so both headers must agree on these constants; a
// mismatch stops the build.
static_assert(CMP_ROW_IDENTICAL == CMP_ALIGNED_ROW_IDENTICAL);
static_assert(CMP_ROW_LINE_MASK == CMP_ALIGNED_LINE_MASK);

} // namespace

void InstallCmpAlignmentReader()
{
    // Built on the first call; later calls hand over the same pointer.
    static NoDestructor<CCmpLineIndexReader> s_reader;
    SetCmpAlignmentReader(s_reader.get());
}
