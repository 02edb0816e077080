#pragma once

#include "core/memory_pool.h"

#include <cstdint>

// The compare unit's pool: index nodes and pending matched runs.
extern CMemoryPool& g_poolCompare;

// Run word: length in bits 0-58, exactly one kind bit.
constexpr uint64_t CMP_RUN_IDENTICAL = 0x8000000000000000ULL;
constexpr uint64_t CMP_RUN_CHANGED = 0x4000000000000000ULL;
constexpr uint64_t CMP_RUN_LEFT_ONLY = 0x2000000000000000ULL;
constexpr uint64_t CMP_RUN_RIGHT_ONLY = 0x1000000000000000ULL;
constexpr uint64_t CMP_RUN_LENGTH_MASK = 0x07FFFFFFFFFFFFFFULL;
constexpr uint64_t CMP_RUN_KIND_MASK = 0xF000000000000000ULL;

// Set on the line GetLineOfRow returns for an identical row.
constexpr int64_t CMP_ROW_IDENTICAL = 0x0400000000000000LL;
constexpr int64_t CMP_ROW_LINE_MASK = 0x03FFFFFFFFFFFFFFLL;

constexpr int CMP_NODE_SLOTS = 50;
constexpr int CMP_MAX_DEPTH = 20;

struct struCmpNode {
    // Top bit of the identical counter: set on leaves only. Scoped here
    // because the collapse index has a leaf bit of the same name.
    static constexpr uint64_t IS_LEAF_NODE = 0x8000000000000000ULL;

    uint64_t m_nLeftToRightMatchLineNumber;  // bit 63: IS_LEAF_NODE; identical rows
    int64_t m_nChangedLineNumber;
    int64_t m_nLeftOnlyLineNumber;
    int64_t m_nRightOnlyLineNumber;
    uint64_t m_nSlots[CMP_NODE_SLOTS];  // child pointers, or run words in a leaf
};

// Accepted pairs of equal lines not yet written into the tree.
struct struCmpMatchRun {
    int64_t m_nLeftLine;
    int64_t m_nRightLine;
    int64_t m_nLength;
    struCmpMatchRun* m_pNext;
};

// The rows of one comparison, held as runs of one kind in a counted tree.
// Built in row order by one thread; read afterwards. The building operations
// return 0 when memory runs out or the tree cannot grow; what was written
// before stays consistent.
class CCmpLineIndex {
public:
    CCmpLineIndex() = default;
    ~CCmpLineIndex() = default;  // the owner calls Clear
    CCmpLineIndex(const CCmpLineIndex&) = delete;
    CCmpLineIndex& operator=(const CCmpLineIndex&) = delete;

    int Clear();
    int Init();

    int AddMatch(int64_t nLeftLine, int64_t nRightLine);
    int IsMatchedLine(int64_t nLine, int bLeft);
    int FlushMatches();
    int AppendTail(int64_t nLeftLineCount, int64_t nRightLineCount);
    int64_t GetIdenticalCount() const;

    int64_t GetRowCount() const;
    int64_t GetLineCount(int bLeft) const;
    int64_t GetLineOfRow(int64_t nRow, int bLeft) const;
    int64_t GetNearestLineOfRow(int64_t nRow, int bLeft) const;
    int64_t GetRowOfLine(int64_t nLine, int bLeft) const;

    int SeekRow(int64_t nRow);
    int NextRun();
    int PrevRun();
    int64_t FindNextIdenticalBlock(int64_t nRow);
    int64_t FindNextDifferentBlock(int64_t nRow);
    int64_t FindPrevIdenticalBlock(int64_t nRow);
    int64_t FindPrevDifferentBlock(int64_t nRow);

    // The cursor run's word and first row (after SeekRow/NextRun/PrevRun).
    uint64_t GetCurRun() const;
    int64_t GetCurRunRow() const { return m_nCurRunRow; }
    int GetDepth() const { return m_nDepth; }
    // The pending matched runs, in line order (the engine's crossing test).
    const struCmpMatchRun* GetMatchHead() const { return m_pMatchHead; }

protected:
    int ExpandTree();
    int AppendRun(int64_t nLength, uint64_t nKind);
    int AppendOneRun(uint64_t nLength, uint64_t nKind);
    int ExtendCurRun(uint64_t nLength);
    int CollectPath(struCmpNode** pNodes) const;
    void FreeNode(struCmpNode* pNode, int nLevel);
    void FreeMatches();
    int WriteRun(int64_t nLeft, int64_t nRight, int64_t nLength);
    int64_t WrittenLines(int bLeft) const;
    int CurRunIsIdentical() const;
    void CursorToEnd();
    // From nRow on: the first run of the kind after a run of the other kind,
    // else the first run of the kind from where that search ended.
    int64_t FindNextBlock(int64_t nRow, bool bIdentical);

    struCmpNode* m_pNodeRoot = nullptr;
    struCmpNode* m_pNodeCurLeaf = nullptr;
    int m_nDepth = 0;
    int m_nPath[CMP_MAX_DEPTH + 1] = {};
    struCmpMatchRun* m_pMatchHead = nullptr;
    struCmpMatchRun* m_pMatchCursor = nullptr;
    int64_t m_nCurRunRow = 0;
};
