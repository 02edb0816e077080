#pragma once

#include "platform/cobject.h"

#include <cstdint>

class CDynamicBuffer;

// ---- Line entry (one 32-bit word per row) ----
// Bits 0-15: length of the row in bytes. Bits 16-23 are ignored by the index.
// Bits 24-29: scan state at the start of the row (set by the text adapters).
using LineEntry = uint32_t;
inline constexpr int nLINE_LENGTH_MASK = 0xffff;
inline constexpr int nLINE_SCAN_STATE_MASK = 0x3f000000;
inline constexpr int nIS_DOC_LINE_BEG = 0x40000000;                       // a document line begins
inline constexpr int nIS_VIEW_LINE_BEG = static_cast<int>(0x80000000u);   // every stored row has it

// Counter selectors of the queries: view lines (rows), document lines, bytes.
inline constexpr int nSELECT_VIEW_LINES = nIS_VIEW_LINE_BEG;
inline constexpr int nSELECT_DOC_LINES = nIS_DOC_LINE_BEG;
inline constexpr int nSELECT_BYTES = nLINE_LENGTH_MASK;

// ---- Node flags ----
inline constexpr uint32_t nIS_LEAF_NODE = 0x1;
inline constexpr uint32_t nIS_FULL_NODE = 0x2;
inline constexpr uint32_t nIS_QUICK_WRAP_NODE = 0x4;               // quick mode only
inline constexpr uint32_t nIS_THE_FIRST_LINE_DOC_LINE_BEG = 0x8;   // quick mode only

// Levels the paths can hold; the tree never grows deeper.
inline constexpr int DYNAMIC_TREE_MAX_DEPTH = 20;

// Header of every node; the child storage follows it in the same allocation
// (node size - 40 bytes): child pointers in an inner node, line entries in a
// leaf.
struct struTreeNode {
    int64_t m_nViewLineNumber;   // rows below (a leaf: its entries)
    int64_t m_nDocLineNumber;    // entries below with nIS_DOC_LINE_BEG
    int64_t m_nByteCount;        // sum of the row lengths below
    uint32_t m_nChildCount;      // children (entries) in use
    uint32_t m_nNodeFlag;
    void* m_pChildArray;         // points just behind this header

    struTreeNode** Children() { return static_cast<struTreeNode**>(m_pChildArray); }
    LineEntry* Entries() { return static_cast<LineEntry*>(m_pChildArray); }
    bool IsLeaf() const { return (m_nNodeFlag & nIS_LEAF_NODE) != 0; }
    bool IsFull() const { return (m_nNodeFlag & nIS_FULL_NODE) != 0; }
};
static_assert(sizeof(struTreeNode) == 40);

// ---- Node size (module values, read by each tree when it is created) ----
// Default 1024: child storage 984 bytes, fan-out 123, leaf capacity 246.
// Sets the size used by trees created from now on and derives child storage
// = size - 40, fan-out = size / 8 - 5, leaf capacity = size / 4 - 10.
// Sizes from 56 (fan-out 2) to 65536 are taken; returns 1, or 0 (nothing
// changed) for another size.
int SetDynamicTreeNodeSize(int nSize);
int GetDynamicTreeNodeSize();
int GetDynamicTreeChildStorage();
int GetDynamicTreeFanOut();
int GetDynamicTreeLeafCapacity();

// Start-up and exit hooks; they do nothing and return 1.
int InitDynamicTree();
int ExitDynamicTree();

// ---- Busy flag of the quick-mode line indexes ----
// One flag for all quick-mode trees, guarded by its own lock. A caller loops
// on TestAndSetTreeBusy with a 10 ms sleep while it returns 1 and calls
// SetTreeBusy(0) when done.
int TestAndSetTreeBusy();
void SetTreeBusy(int bBusy);
// Loops until the flag was free and is now held by the caller.
void AcquireTreeBusy();

// What a line index needs of the window that owns it: a rescan of
// [nFrom, nTo) with the given scan context that puts every row it finds
// through CDynamicTree::InsertEntries (never resetting the tree). The six
// state arguments are the scan-state bits 29 to 24 of the first row; a wrap
// width of 0 means the window's own. Returns the scan's result.
class CLineTreeOwner {
public:
    virtual ~CLineTreeOwner() = default;
    virtual int RescanBlock(int64_t nFrom, int64_t nTo, int bWrap, int nState29, int nState28, int nState27,
                            int nState26, int nState25, int nState24, int bStartsDocLine, int nWrapWidth) = 0;
};

// The line index of one text window: a counted B+tree whose leaves hold one
// line entry per row in text order. Every node counts the rows, document
// lines and bytes below it, so a view line, a document line or a byte offset
// is found in logarithmic time. A full build is Reset and one AppendEntries
// per row; after an edit DeleteRange removes the rows of the touched
// document lines and the rescan puts the new rows back with InsertEntries.
//
// Line numbers are 0-based. One thread at a time. The virtual operations are
// the ones the quick-mode index overrides.
class CDynamicTree : public CObject {
public:
    // An empty tree: one empty leaf as the root, depth 1.
    CDynamicTree();
    // Releases the nodes still held (a caller that freed the root with
    // FreeSubtree first leaves nothing to do). A derived tree with nodes of
    // its own releases them in its own destructor.
    ~CDynamicTree() override;
    CDynamicTree(const CDynamicTree&) = delete;
    CDynamicTree& operator=(const CDynamicTree&) = delete;

    void SetBuffer(CDynamicBuffer* pBuffer) { m_pBuffer = pBuffer; }
    CDynamicBuffer* GetBuffer() const { return m_pBuffer; }
    void SetOwner(CLineTreeOwner* pOwner) { m_pOwner = pOwner; }
    CLineTreeOwner* GetOwner() const { return m_pOwner; }

    // Prepares a rebuild: recounts the bound buffer, empties the root and
    // puts both paths back on it. Depth and nodes stay for the appends to
    // reuse.
    void Reset();

    // Root counters.
    int64_t GetTotalBytes() const;
    int64_t GetDocLineCount() const;
    int64_t GetViewLineCount() const;

    int IsQuickMode() const { return m_bQuickMode; }
    int IsFillingInBlock() const { return m_bFillingInBlock; }
    void SetFillingInBlock(int bFilling) { m_bFillingInBlock = bFilling; }
    void SetReindexing(int bReindexing)
    {
        m_bReindexing = bReindexing;
        m_pReindexNode = nullptr;
    }
    void SetScanParameters(int bWrap, int nWrapWidth)
    {
        m_bScanWrap = bWrap;
        m_nScanWrapWidth = nWrapWidth;
    }

    // The attribute word of the queries: bit 31 when the line (offset)
    // exists, bit 30 when the found row begins a document line and the line
    // exists, bits 24-29 the found row's scan state. An empty tree answers
    // offset 0 with document line and view line -1. A position beyond the
    // end finds the last row.

    // Row of line nPosition counted by nSelector (view lines, document lines
    // or bytes); returns the row's start offset (0 after a consistency
    // message).
    virtual int64_t GetLineAttribute(int64_t nPosition, int nSelector, int64_t& nDocLine,
                                     int& nAttribute, int64_t& nViewLine, int64_t& nStartOffset);
    // Row that holds byte nOffset (a row's first byte finds that row); returns
    // 1, or 0 after a consistency message.
    virtual int GetAttrByOffset(int64_t nOffset, int64_t& nDocLine, int& nAttribute,
                                int64_t& nViewLine, int64_t& nRowStart);
    // Start offset of line nLine counted by nSelector; with the document-line
    // selector the first row of that document line.
    virtual int64_t GetAttrByLineIndex(int64_t nLine, int nSelector, int64_t& nDocLine,
                                       int& nAttribute);
    // Start offsets of the rows nFirst, nFirst + 1, ... (up to nCount of
    // them, fewer at the end of the text), found with one descent and a walk
    // along the leaves: for readers that go through many rows in order. The
    // quick-mode index, whose blocks fill in on demand, looks up each row.
    // Returns how many were written; 0 for no such row or an inconsistent
    // node.
    int64_t GetRowStarts(int64_t nFirst, int64_t nCount, int64_t* pStarts);
    // The same for the first rows of document lines nFirst, nFirst + 1, ...
    int64_t GetDocLineStarts(int64_t nFirst, int64_t nCount, int64_t* pStarts);
    // An id no other tree of the process has, and a count that grows with
    // every change of the rows: a reader may keep what it found while both
    // stay the same.
    uint64_t GetTreeId() const { return m_nTreeId; }
    uint64_t GetChangeCount() const { return m_nChangeCount; }
    // Returns a node and everything below it to the pool: 0 for null, else 1.
    virtual int FreeSubtree(struTreeNode* pNode);
    // Removes the rows of the document lines touched by an edit of
    // [nFrom, nTo) (offsets before the edit). nFrom moves back to the start of
    // its document line, nTo forward to the start of the document line after
    // the one that holds it; when that is one of the last two document lines
    // everything from nFrom on goes and nTo becomes nOldTotal. The caller
    // rescans [nFrom, nTo) as it is after the edit. The quick-mode index
    // also returns a flag word; here *pnFlagWord is 0. Returns 1.
    virtual int DeleteRange(int64_t nOldTotal, int64_t& nFrom, int64_t& nTo, int* pnFlagWord = nullptr);
    // Appends the row nFlags | nIS_VIEW_LINE_BEG | nLength at the end
    // (after an insert or a removal without a Reset since, as an insert at
    // the end). Returns 1; 0 when the row is refused (length outside
    // 0-65535, depth limit, no memory).
    virtual int AppendEntries(int nLength, int nFlags);
    // AppendEntries for each of nCount rows given as line entries (length in
    // bits 0-15, flags in 16-31), with the same result. Rows that fit in the
    // last leaf are stored together and counted on its path once. A derived
    // tree gets one AppendEntries call per row. Returns the rows appended.
    int AppendRows(const LineEntry* pEntries, int nCount);
    // Inserts the row nFlags | nIS_VIEW_LINE_BEG | nLength at byte nOffset;
    // at a row boundary the row goes before the row that starts there.
    // Returns 1, or 0 as AppendEntries.
    virtual int InsertEntries(int64_t nOffset, int nLength, int nFlags);
    // Recomputes nIS_FULL_NODE of a node.
    virtual void UpdateFullFlag(struTreeNode* pNode);
    // Recomputes a node's counters and full flag from its children.
    virtual void RecountNode(struTreeNode* pNode);
    // Puts the pending item (a line entry, or a child node pointer for an
    // inner node) at nIndex of pNode, moving children to a neighbour within
    // ten positions or splitting when pNode is full. Returns the new node
    // that is pending for the level above, or null.
    virtual struTreeNode* SplitNode(struTreeNode* pParent, struTreeNode* pNode, int nNodeIndex,
                                    int nIndex, const void* pItem);
    // Puts the item at nIndex of a node that has room. Returns 0.
    virtual int InsertEntryIntoNode(struTreeNode* pNode, int nIndex, const void* pItem);
    // Stored and rescanned row state at an offset; both 1 in the full index.
    virtual int GetAttrAtOffset(int64_t nOffset);
    virtual int RescanAttrAtOffset(int64_t nOffset);

    // A new root above the old one. At the depth limit it shows
    // "DynamicTree Stack Overflow!!!!!!" and refuses: returns 0. Else 1.
    int AddRootLevel();

    // Structure, for the quick-mode index, diagnostics and tests.
    struTreeNode* GetRoot() const { return m_pRoot; }
    int GetDepth() const { return m_nDepth; }
    int GetNodeSize() const { return m_nNodeSize; }
    int GetFanOut() const { return m_nFanOut; }
    int GetLeafCapacity() const { return m_nLeafCapacity; }

protected:
    enum QueryKind { QUERY_LINE_ATTRIBUTE, QUERY_BY_LINE_INDEX, QUERY_BY_OFFSET };
    struct QueryResult {
        int64_t m_nDocLine = 0;
        int64_t m_nViewLine = 0;
        int64_t m_nStartOffset = 0;
        int m_nAttribute = 0;
        int m_nStopIndex = -1;   // entry of the leaf where the scan stopped
        int m_bOk = 1;           // 0 after a null child
    };
    // The descent the three queries share; writes the query path.
    QueryResult Query(QueryKind nKind, int64_t nPosition, int nSelector);
    // GetRowStarts and GetDocLineStarts: lines counted by nSelector.
    int64_t CollectStarts(int64_t nFirst, int64_t nCount, int nSelector, int64_t* pStarts);
    void Touch() { ++m_nChangeCount; }
    uint64_t m_nTreeId = 0;
    uint64_t m_nChangeCount = 0;

    // Adds one appended row to the counters of levels nFromLevel up to the
    // root and remembers the path for the next append.
    void CountAppendedRow(struTreeNode* const* pPath, const int* nIndex, int nFromLevel,
                          int nLeafLevel, uint32_t nEntry, int nLength);

    // A zeroed node of this tree's size from the tree unit's pool; null when
    // memory runs out.
    struTreeNode* AllocNode(uint32_t nFlags);
    int Capacity(const struTreeNode* pNode) const
    {
        return pNode->IsLeaf() ? m_nLeafCapacity : m_nFanOut;
    }
    // Frees a node left in slot nSlot past the children in use, so that the
    // slot can take another child.
    void FreeStaleSlot(struTreeNode* pNode, int nSlot);
    // Empties a node in place: no children, counters 0, not full.
    static void EmptyNode(struTreeNode* pNode);
    // Prepares a node found past its parent's children for reuse.
    void ClearForReuse(struTreeNode* pNode);

    struTreeNode* m_pRoot = nullptr;
    CDynamicBuffer* m_pBuffer = nullptr;
    int m_nDepth = 1;
    // Query path: node and child index per level, written by the queries and
    // by InsertEntries.
    struTreeNode* m_pPathNode[DYNAMIC_TREE_MAX_DEPTH] = {};
    int m_nPathIndex[DYNAMIC_TREE_MAX_DEPTH] = {};
    // Append path: the position of the last appended row.
    struTreeNode* m_pAppendNode[DYNAMIC_TREE_MAX_DEPTH] = {};
    int m_nAppendIndex[DYNAMIC_TREE_MAX_DEPTH] = {};
    // Cleared by inserts and removals, which move rows under the append
    // path; set again by Reset.
    int m_bAppendPathValid = 1;
    CLineTreeOwner* m_pOwner = nullptr;
    int m_bQuickMode = 0;
    int m_bFillingInBlock = 0;
    int m_bReindexing = 0;
    // Used by the quick-mode index only.
    int m_nProbeResult = 0;
    int m_nProbeRowCount = 0;
    int m_bProbe = 0;
    int m_bScanWrap = 0;
    int m_nScanWrapWidth = 0;
    struTreeNode* m_pReindexNode = nullptr;

    // Geometry taken from the module values when the tree was made.
    int m_nNodeSize;
    int m_nChildStorage;
    int m_nFanOut;
    int m_nLeafCapacity;
};
