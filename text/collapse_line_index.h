#pragma once

#include <cstdint>

// In a leaf slot the top bit marks a run of hidden lines.
constexpr uint64_t IS_HIDDEN_RUN = 0x8000000000000000ULL;

constexpr int COLLAPSE_NODE_SLOTS = 50;
constexpr int COLLAPSE_MAX_LEVELS = 20;

struct struCollapseNode {
    // Top bit of the hidden counter: set on leaves only. Scoped here because
    // the compare index has a leaf bit of the same name.
    static constexpr uint64_t IS_LEAF_NODE = 0x8000000000000000ULL;

    uint64_t m_nHiddenLineNumber;   // hidden lines below; IS_LEAF_NODE on leaves
    int64_t m_nShownLineNumber;     // shown lines below
    // Inner node: child pointers. Leaf: runs in line order, 0 = empty slot.
    uint64_t m_anSlots[COLLAPSE_NODE_SLOTS];
};

// Maps shown rows (lines that are not folded away) to view lines of the line
// index and back. The view lines are stored as alternating runs of shown and
// hidden lines in a balanced 50-way tree with counters, filled by appending
// hidden runs in line order and closed at the view-line count.
class CCollapseLineIndex {
public:
    CCollapseLineIndex();
    ~CCollapseLineIndex();
    CCollapseLineIndex(const CCollapseLineIndex&) = delete;
    CCollapseLineIndex& operator=(const CCollapseLineIndex&) = delete;

    void Enable() { m_bEnabled = 1; }
    void Disable() { m_bEnabled = 0; }

    int IsInUse() const;
    int HasNoHiddenLines() const;

    int64_t GetViewLineNumber();
    int64_t GetCollpasedViewLineNumber();
    int64_t CollapseShownLineToViewLine(int64_t nShownRow);
    int64_t ViewLineToCollapseShownLine(int64_t nViewLine);

    void Reset();
    // Appends a hidden run; a count of 0 closes the index at nFirstLine.
    // Returns 0 when the run could not be placed (depth limit), else 1.
    int AddHiddenLines(int64_t nFirstLine, int64_t nCount);
    void RemoveAll();

    int CreateRoot();
    // Moves the append cursor to a fresh slot; 0 when the tree cannot grow.
    int AdvanceCursor();
    // Adds a level on top; 0 at the depth limit.
    int ExpandTree();

protected:
    struCollapseNode* NewNode();
    void FreeNode(struCollapseNode* pNode);
    void AddToPath(int64_t nCount, bool bHidden);

    struCollapseNode* m_pNodeRoot;
    struCollapseNode* m_pLeafCur;
    int32_t m_nLevelCount;
    int32_t m_anSlotPath[COLLAPSE_MAX_LEVELS];
    int64_t m_nLastHiddenStart;
    int64_t m_nLastHiddenCount;
    int32_t m_bEnabled;
};
