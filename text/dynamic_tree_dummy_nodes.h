#pragma once

#include "text/dynamic_tree.h"

#include <QString>

#include <cstdint>

// ---- Line-index settings ----
// Node size for a DYNAMIC_TREE_BOOK_MARK_SIZE value: the decimal number, or
// 512 when it is empty, not a number, below 96 or above 65536.
int QuickModeNodeSize(const QString& strValue);
// Reads DYNAMIC_TREE_IN_QUICK_MODE (quick mode when it begins with "Y",
// else "N" is put into the settings) and the node size: 1024, or in quick
// mode DYNAMIC_TREE_BOOK_MARK_SIZE by QuickModeNodeSize, written back into
// the settings in memory. Sets the module's node size and mode. Returns 1
// when the mode or the size differ from before, else 0.
int LoadDynamicTreeSettings();
int IsDynamicTreeQuickMode();
// A new line index of the current mode (the caller owns it).
CDynamicTree* NewLineTree();

// The line index of a text window in quick mode. It has the shape and the
// counters of CDynamicTree but keeps no rows: the nodes one level above the
// leaves (blocks) count their rows and keep, in their flag word, the scan
// context of their first row; every leaf slot points to one shared dummy
// leaf. A query fills in the block it needs by having the owner rescan the
// block's bytes into real leaves; filling in another block turns the
// previous one back into counters. After an edit, DeleteRange removes whole
// blocks and the rescan (re-indexing flag set) groups the new rows into
// blocks again.
//
// Block flag word: bits 24-31 those of the first row's entry, 0x4 word wrap
// on, 0x8 (nIS_THE_FIRST_LINE_DOC_LINE_BEG) the first row begins a document
// line, bits 4-23 the wrap width in pixels.
//
// Queries, the probe and the re-index hold the busy flag (AcquireTreeBusy)
// for their whole run, so a fill-in never runs inside another; never query
// while holding it.
class CDynamicTreeDummyNodes : public CDynamicTree {
public:
    // Depth 2: a root block whose only child is the dummy leaf.
    CDynamicTreeDummyNodes();
    ~CDynamicTreeDummyNodes() override;

    int64_t GetLineAttribute(int64_t nPosition, int nSelector, int64_t& nDocLine, int& nAttribute,
                             int64_t& nViewLine, int64_t& nStartOffset) override;
    int GetAttrByOffset(int64_t nOffset, int64_t& nDocLine, int& nAttribute, int64_t& nViewLine,
                        int64_t& nRowStart) override;
    int64_t GetAttrByLineIndex(int64_t nLine, int nSelector, int64_t& nDocLine, int& nAttribute) override;
    // Never frees the dummy leaf.
    int FreeSubtree(struTreeNode* pNode) override;
    // Widens [nFrom, nTo) to whole blocks (nFrom to the start of a block
    // that begins a document line, nTo to the end of the block that holds
    // it, or the old total when at most two document lines follow) and
    // removes their rows. *pnFlagWord receives the flag word of the block
    // where the rescan starts (0x40000000 when the whole text is one block).
    int DeleteRange(int64_t nOldTotal, int64_t& nFrom, int64_t& nTo, int* pnFlagWord = nullptr) override;
    int AppendEntries(int nLength, int nFlags) override;
    // While filling in: stores the row in the block; while re-indexing:
    // groups the row into blocks; while probing: counts it. Else nothing.
    int InsertEntries(int64_t nOffset, int nLength, int nFlags) override;
    void UpdateFullFlag(struTreeNode* pNode) override;
    void RecountNode(struTreeNode* pNode) override;
    // Stored state of the row at the offset (query with fill-in).
    int GetAttrAtOffset(int64_t nOffset) override;
    // State a rescan gives the row that starts at the offset: 0xC0000000 at
    // 0 or below, 0 at or beyond the end.
    int RescanAttrAtOffset(int64_t nOffset) override;

    void FillInDummyLeafBlock_GetLineAttribute(int64_t nPosition, int nSelector);
    void FillInDummyLeafBlock_GetAttrByOffset(int64_t nOffset);
    void FillInDummyLeafBlock_GetAttrByLineIndex(int64_t nLine, int nSelector);
    int InsertLineIndexFillingInDummyNodes(int64_t nOffset, int nLength, int nFlags);
    // The block that holds the offset (the last block for an offset at or
    // beyond the end); *pnStart its first byte. Writes the query path.
    struTreeNode* GetDummyParentNodeByOffset(int64_t nOffset, int64_t* pnStart);

    // The one dummy leaf of the program.
    static struTreeNode* GetDummyLeaf();
    struTreeNode* GetFilledInBlock() const { return m_pFilledBlock; }
    // Rows a block holds at most: fan-out x leaf capacity.
    int64_t GetBlockCapacity() const { return int64_t(m_nFanOut) * m_nLeafCapacity; }

private:
    void FillInBlock(QueryKind nKind, int64_t nPosition, int nSelector);
    bool IsBlock(const struTreeNode* pNode) const;
    bool HasDummyChild(const struTreeNode* pNode) const;
    // Frees the real leaves of a block and clears all its child slots.
    void ClearBlockChildren(struTreeNode* pBlock);
    // Turns the filled-in block back into counters.
    void DropFilledBlock();
    // Gives a tree reset after its root was freed a root block again;
    // false when that is not possible.
    bool RestoreBlockRoot();
    // Counts a row in a block; its first row sets the block's flag word.
    void CountRowInBlock(struTreeNode* pBlock, uint32_t nEntry);
    int ReindexInsert(int64_t nOffset, int nLength, int nFlags);
    // Descent by rows to the block that holds view line nRow; fills pPath
    // with the nodes above it. Null when there is none.
    struTreeNode* FindBlockByRow(int64_t nRow, struTreeNode** pPath);
    bool FindStartBlock(struTreeNode* pNode, int nLevel, int64_t nNodeStart, int64_t nFrom,
                        struTreeNode** pPath, int* pIndex, int64_t& nBlockStart);

    // Rows the block being filled in had before; the refill never exceeds it.
    int64_t m_nDummyLeafBlockViewLineNumber = 0;
    struTreeNode* m_pFilledBlock = nullptr;
    // Nodes above the block being filled in, root first.
    struTreeNode* m_pFillPath[DYNAMIC_TREE_MAX_DEPTH] = {};
    // Rows before the block of the last re-index insert.
    int64_t m_nReindexRowsBefore = 0;
};
