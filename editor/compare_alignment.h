#pragma once

#include <cstdint>

class CCmpLineIndex;

// What the editor windows read of a compare alignment (CCmpLineIndex). The
// compare library sits above the editor, so it installs these calls at
// start-up (InstallCmpAlignmentReader in compare/compare_alignment.h); until
// then a window with an alignment reads it as having none. Sides: 1 the left
// file, 0 the right.
class CCmpAlignmentReader {
public:
    virtual ~CCmpAlignmentReader() = default;
    // All rows of the alignment.
    virtual int64_t GetRowCount(const CCmpLineIndex* pIndex) = 0;
    // Lines of one side.
    virtual int64_t GetLineCount(const CCmpLineIndex* pIndex, int bLeft) = 0;
    // The line of the side shown in a row, with CMP_ROW_IDENTICAL (bit 58)
    // when the row is identical on both sides; -1 for a gap row or a row
    // past the end.
    virtual int64_t GetLineOfRow(const CCmpLineIndex* pIndex, int64_t nRow, int bLeft) = 0;
    // The line at or after a gap row; rows past the end are clamped; -1
    // for an empty alignment.
    virtual int64_t GetNearestLineOfRow(const CCmpLineIndex* pIndex, int64_t nRow, int bLeft) = 0;
    // The row that shows a line (past the side's count: its last line).
    virtual int64_t GetRowOfLine(const CCmpLineIndex* pIndex, int64_t nLine, int bLeft) = 0;
    // The side's lines in identical rows and in the other rows, without
    // reading the rows one by one; false when the reader can't, and the
    // caller then counts the rows itself.
    virtual bool CountLines(const CCmpLineIndex*, int, int64_t*, int64_t*) { return false; }
};

// The line value of GetLineOfRow without its identical mark (bits 58-63).
constexpr int64_t CMP_ALIGNED_LINE_MASK = 0x03FFFFFFFFFFFFFFLL;
constexpr int64_t CMP_ALIGNED_ROW_IDENTICAL = 0x0400000000000000LL;

// Installs the reader (null: none). Returns the previous one.
CCmpAlignmentReader* SetCmpAlignmentReader(CCmpAlignmentReader* pReader);
CCmpAlignmentReader* GetCmpAlignmentReader();
