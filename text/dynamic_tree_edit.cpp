// Building and editing the line index: appends along the remembered path,
// inserts by byte offset with neighbour moves and splits, and removal of the
// rows of whole document lines.

#include "text/dynamic_tree.h"

#include "platform/app_services.h"
#include "platform/message_box.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace {

// A leaf holds 32-bit rows, with the length in the low 16 bits and flags above, and an inner node
// holds child pointers. Nodes carry totals of view rows, document lines and bytes, so a change to
// slots or child counts has to be followed by recounting from the leaf up to the root. Appending
// continues from the remembered append path. InsertEntries and DeleteRange mark that path invalid,
// after which AppendEntries goes through InsertEntries at the end of the text. Inserting and
// querying share one descent path, so a caller that needs a path after another query must copy it
// first.
constexpr uint32_t kEntryViewBit = 0x80000000u;
// A row with this bit adds one to the document line totals; a continuation row of a wrapped line
// goes without it, so view rows can outnumber document lines.
constexpr uint32_t kEntryDocBit = 0x40000000u;
// Node flags a neighbour made for a full node must not inherit.
constexpr uint32_t kNotInherited = nIS_FULL_NODE | nIS_QUICK_WRAP_NODE | nIS_THE_FIRST_LINE_DOC_LINE_BEG;

// The entry a row is stored as; bits of the length field in the flags would
// corrupt the length, so they are dropped.
uint32_t MakeEntry(int nLength, int nFlags)
{
    // Callers reject lengths outside 0 to nLINE_LENGTH_MASK beforehand. For example, length 80
    // with flags 0x40000005 gives 0xC0000050: the low 5 is dropped, the view bit is added and 80
    // is 0x50.
    return (static_cast<uint32_t>(nFlags) & 0xffff0000u) | kEntryViewBit |
           static_cast<uint32_t>(nLength);
}

// Leaf: drops entries [nFrom, count) and zeroes their slots.
void TruncateLeaf(struTreeNode* pLeaf, int nFrom)
{
    // Only the slots and the child count change here; the row and byte totals stay stale until the
    // caller recounts the leaf and the nodes above it. A negative nFrom empties the leaf, and one
    // at or past the count does nothing.
    const int nCount = static_cast<int>(pLeaf->m_nChildCount);
    if (nFrom < 0)
        nFrom = 0;
    if (nFrom >= nCount)
        return;
    std::fill(pLeaf->Entries() + nFrom, pLeaf->Entries() + nCount, 0u);
    pLeaf->m_nChildCount = static_cast<uint32_t>(nFrom);
}

// Leaf: drops entries [nFrom, nTo), moving the rest down.
void RemoveLeafEntries(struTreeNode* pLeaf, int nFrom, int nTo)
{
    const int nCount = static_cast<int>(pLeaf->m_nChildCount);
    // nFrom is clamped first because it is the lower bound for nTo, which turns a reversed range
    // into an empty one. With 10 entries and the range [2, 5), entry 5 moves to slot 2, the count
    // becomes 7 and slots 7 to 9 are zeroed. Totals are again left to the caller.
    nFrom = std::clamp(nFrom, 0, nCount);
    nTo = std::clamp(nTo, nFrom, nCount);
    if (nFrom == nTo)
        return;
    uint32_t* pEntries = pLeaf->Entries();
    std::memmove(pEntries + nFrom, pEntries + nTo, static_cast<size_t>(nCount - nTo) * sizeof(uint32_t));
    const int nNewCount = nCount - (nTo - nFrom);
    std::fill(pEntries + nNewCount, pEntries + nCount, 0u);
    pLeaf->m_nChildCount = static_cast<uint32_t>(nNewCount);
}

} // namespace

// ---------------------------------------------------------------------------
// Levels and nodes

int CDynamicTree::AddRootLevel()
{
    // Puts a new root above the old one, which becomes its child 0. Rows keep their order, and
    // both remembered paths stay usable because they move down one level. On a return of 0 the
    // tree keeps its old root and depth.
    Touch();
    if (m_nDepth >= DYNAMIC_TREE_MAX_DEPTH) {
        ShowMessageBox(QStringLiteral("DynamicTree Stack Overflow!!!!!!"), MB_OK);
        return 0;
    }
    struTreeNode* pNewRoot = AllocNode(0);
    if (!pNewRoot)
        return 0;
    pNewRoot->Children()[0] = m_pRoot;
    pNewRoot->m_nChildCount = 1;
    RecountNode(pNewRoot);
    // Runs from the deepest level upwards so that no path entry is overwritten before it has been
    // copied. The depth test above guarantees that index m_nDepth is still inside the arrays.
    for (int i = m_nDepth; i > 0; --i) {
        m_pPathNode[i] = m_pPathNode[i - 1];
        m_nPathIndex[i] = m_nPathIndex[i - 1];
        m_pAppendNode[i] = m_pAppendNode[i - 1];
        m_nAppendIndex[i] = m_nAppendIndex[i - 1];
    }
    m_pRoot = pNewRoot;
    ++m_nDepth;
    m_pPathNode[0] = pNewRoot;
    m_nPathIndex[0] = 0;
    m_pAppendNode[0] = pNewRoot;
    m_nAppendIndex[0] = 0;
    return 1;
}

// pItem points to a 32-bit entry when the node is a leaf, and to a node pointer otherwise. The
// result is 0 whether or not the item went in, so it tells the caller nothing. Only this node is
// recounted, not its ancestors.
int CDynamicTree::InsertEntryIntoNode(struTreeNode* pNode, int nIndex, const void* pItem)
{
    const int nCount = static_cast<int>(pNode->m_nChildCount);
    if (nCount >= Capacity(pNode))
        return 0;   // callers make room first
    nIndex = std::clamp(nIndex, 0, nCount);
    if (pNode->IsLeaf()) {
        uint32_t* pEntries = pNode->Entries();
        std::memmove(pEntries + nIndex + 1, pEntries + nIndex,
                     static_cast<size_t>(nCount - nIndex) * sizeof(uint32_t));
        pEntries[nIndex] = *static_cast<const uint32_t*>(pItem);
    } else {
        // The slot behind the last child can still hold a node, since DeleteRange shortens the
        // child count without clearing slots. The shift below writes into that slot and would lose
        // the pointer.
        FreeStaleSlot(pNode, nCount);
        struTreeNode** ppChildren = pNode->Children();
        std::memmove(ppChildren + nIndex + 1, ppChildren + nIndex,
                     static_cast<size_t>(nCount - nIndex) * sizeof(struTreeNode*));
        ppChildren[nIndex] = *static_cast<struTreeNode* const*>(pItem);
    }
    pNode->m_nChildCount = static_cast<uint32_t>(nCount + 1);
    RecountNode(pNode);
    return 0;
}

// Stores pItem before position nIndex of pNode, trying in turn the node itself, a left neighbour,
// a right neighbour and a split. A non-null result is a new node that already holds the item but
// has no parent yet; the caller must place it directly in front of pNode one level up. A root has
// no parent and so goes straight from the first attempt to the split.
struTreeNode* CDynamicTree::SplitNode(struTreeNode* pParent, struTreeNode* pNode, int nNodeIndex,
                                      int nIndex, const void* pItem)
{
    const int nCap = Capacity(pNode);
    const bool bLeaf = pNode->IsLeaf();
    if (static_cast<int>(pNode->m_nChildCount) < nCap) {
        InsertEntryIntoNode(pNode, nIndex, pItem);
        return nullptr;
    }

    if (pParent && nNodeIndex >= 0) {
        struTreeNode** ppSiblings = pParent->Children();

        // Left: the nearest neighbour with room within ten positions takes
        // one child; each node between passes its first child on leftwards.
        if (nIndex > 0) {
            int nFound = -1;
            for (int p = nNodeIndex - 1; p >= std::max(0, nNodeIndex - 10); --p) {
                if (!ppSiblings[p]) {
                    ppSiblings[p] = AllocNode(pNode->m_nNodeFlag & ~kNotInherited);
                    if (!ppSiblings[p])
                        break;
                    nFound = p;
                    break;
                }
                if (static_cast<int>(ppSiblings[p]->m_nChildCount) < nCap) {
                    nFound = p;
                    break;
                }
            }
            if (nFound >= 0) {
                struTreeNode* pLeft = ppSiblings[nFound];
                FreeStaleSlot(pLeft, static_cast<int>(pLeft->m_nChildCount));
                // The count is raised first so that count - 1 is the free slot in the loop. With
                // capacity 4 and nodes A (3 children), B (4) and pNode (4), A takes B's first
                // child, B closes up and takes pNode's first, and pNode is left with 3. B's count
                // never changes.
                ++pLeft->m_nChildCount;
                for (int q = nFound + 1; q <= nNodeIndex; ++q) {
                    struTreeNode* pTo = ppSiblings[q - 1];
                    struTreeNode* pFrom = ppSiblings[q];
                    const int nFromCount = static_cast<int>(pFrom->m_nChildCount);
                    const int nLast = static_cast<int>(pTo->m_nChildCount) - 1;
                    if (bLeaf) {
                        uint32_t* pE = pFrom->Entries();
                        pTo->Entries()[nLast] = pE[0];
                        std::memmove(pE, pE + 1, static_cast<size_t>(nFromCount - 1) * sizeof(uint32_t));
                        pE[nFromCount - 1] = 0;
                    } else {
                        struTreeNode** pC = pFrom->Children();
                        pTo->Children()[nLast] = pC[0];
                        std::memmove(pC, pC + 1, static_cast<size_t>(nFromCount - 1) * sizeof(struTreeNode*));
                        pC[nFromCount - 1] = nullptr;
                    }
                    // pTo is final at this point: it gave its first child away in the previous
                    // round and has just received one. pFrom is recounted in the next round, or
                    // after the loop when it is pNode.
                    RecountNode(pTo);
                }
                --pNode->m_nChildCount;
                RecountNode(pNode);
                // The remaining children moved down by one, so the position does too: an item
                // meant for index 2 now belongs at index 1.
                InsertEntryIntoNode(pNode, nIndex - 1, pItem);
                return nullptr;
            }
        }

        // Right: the nearest neighbour with room, or the first free slot of
        // the parent, takes one child; each node between passes its last
        // child on rightwards.
        int nFound = -1;
        // The limit is the fan-out and not the child count, because the first slot behind the
        // children may become a new neighbour. The search ends at that slot, so the raised child
        // count leaves no gap.
        const int nLimit = std::min(m_nFanOut - 1, nNodeIndex + 10);
        for (int r = nNodeIndex + 1; r <= nLimit; ++r) {
            const bool bPastChildren = r >= static_cast<int>(pParent->m_nChildCount);
            if (bPastChildren || !ppSiblings[r]) {
                if (!ppSiblings[r]) {
                    ppSiblings[r] = AllocNode(pNode->m_nNodeFlag & ~kNotInherited);
                    if (!ppSiblings[r])
                        break;
                } else {
                    // A node left behind the children still carries old content, which must not
                    // come back to life when the child count grows over it.
                    ClearForReuse(ppSiblings[r]);
                }
                if (bPastChildren)
                    pParent->m_nChildCount = static_cast<uint32_t>(r + 1);
                nFound = r;
                break;
            }
            if (static_cast<int>(ppSiblings[r]->m_nChildCount) < nCap) {
                nFound = r;
                break;
            }
        }
        if (nFound >= 0) {
            struTreeNode* pRight = ppSiblings[nFound];
            FreeStaleSlot(pRight, static_cast<int>(pRight->m_nChildCount));
            // Mirrors the left move: the count is raised first, the receiver shifts up by one and
            // the giver's last child lands in slot 0. Going from the far neighbour back to pNode
            // frees a slot in each full node before that node has to receive.
            ++pRight->m_nChildCount;
            for (int q = nFound; q > nNodeIndex; --q) {
                struTreeNode* pTo = ppSiblings[q];
                struTreeNode* pFrom = ppSiblings[q - 1];
                const int nToCount = static_cast<int>(pTo->m_nChildCount);
                const int nFromLast = static_cast<int>(pFrom->m_nChildCount) - 1;
                if (bLeaf) {
                    uint32_t* pE = pTo->Entries();
                    std::memmove(pE + 1, pE, static_cast<size_t>(nToCount - 1) * sizeof(uint32_t));
                    pE[0] = pFrom->Entries()[nFromLast];
                    pFrom->Entries()[nFromLast] = 0;
                } else {
                    struTreeNode** pC = pTo->Children();
                    std::memmove(pC + 1, pC, static_cast<size_t>(nToCount - 1) * sizeof(struTreeNode*));
                    pC[0] = pFrom->Children()[nFromLast];
                    pFrom->Children()[nFromLast] = nullptr;
                }
                RecountNode(pTo);
            }
            --pNode->m_nChildCount;
            RecountNode(pNode);
            // Only the last child left, so the index still fits. With capacity 4 and index 3, the
            // item lands behind the three remaining children and before the one that moved right.
            InsertEntryIntoNode(pNode, nIndex, pItem);
            return nullptr;
        }
    }

    // Split: a new node in front takes the first nIndex children and then
    // the item.
    struTreeNode* pNew = AllocNode(bLeaf ? nIS_LEAF_NODE : 0);
    if (!pNew)
        return nullptr;
    // The upper bound leaves the old node at least one child. With capacity 8 and index 3, the new
    // node gets children 0 to 2 and then the item, while the old node keeps the other 5. At index
    // 0 the new node holds just the item.
    nIndex = std::clamp(nIndex, 0, nCap - 1);
    if (bLeaf) {
        uint32_t* pE = pNode->Entries();
        std::memcpy(pNew->Entries(), pE, static_cast<size_t>(nIndex) * sizeof(uint32_t));
        std::memmove(pE, pE + nIndex, static_cast<size_t>(nCap - nIndex) * sizeof(uint32_t));
        std::fill(pE + (nCap - nIndex), pE + nCap, 0u);
    } else {
        struTreeNode** pC = pNode->Children();
        std::memcpy(pNew->Children(), pC, static_cast<size_t>(nIndex) * sizeof(struTreeNode*));
        std::memmove(pC, pC + nIndex, static_cast<size_t>(nCap - nIndex) * sizeof(struTreeNode*));
        // Clears the vacated slots; otherwise the same child pointer would stand in two slots.
        std::fill(pC + (nCap - nIndex), pC + nCap, nullptr);
    }
    pNew->m_nChildCount = static_cast<uint32_t>(nIndex);
    pNode->m_nChildCount = static_cast<uint32_t>(nCap - nIndex);
    RecountNode(pNode);
    RecountNode(pNew);

    // With no room above, the item is stored first so that the node handed up already has complete
    // totals.
    if (!pParent || static_cast<int>(pParent->m_nChildCount) >= m_nFanOut) {
        InsertEntryIntoNode(pNew, nIndex, pItem);
        return pNew;
    }
    // Inserting at pNode's own index pushes pNode one slot to the right, which keeps the new node
    // in front. The parent is counted here before the item is in, hence the second recount below.
    InsertEntryIntoNode(pParent, nNodeIndex, &pNew);
    InsertEntryIntoNode(pNew, nIndex, pItem);
    RecountNode(pParent);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Append

int CDynamicTree::AppendEntries(int nLength, int nFlags)
{
    Touch();
    if (nLength < 0 || nLength > nLINE_LENGTH_MASK || !m_pRoot)
        return 0;
    // The byte total as offset means "behind the last row". The call is qualified so that an
    // override of InsertEntries, which may group or ignore rows, does not take over.
    if (!m_bAppendPathValid)
        return CDynamicTree::InsertEntries(m_pRoot->m_nByteCount, nLength, nFlags);

    // Adding the level before the root's last slot is passed leaves room for a carry out of the
    // level below. AddRootLevel also shifts the append path, so the indexes copied next match the
    // new depth.
    if (m_nAppendIndex[0] >= m_nFanOut - 1 && !AddRootLevel())
        return 0;

    const int nLeafLevel = m_nDepth - 1;
    // Next position, carrying into the levels above.
    int nIndex[DYNAMIC_TREE_MAX_DEPTH];
    std::copy(m_nAppendIndex, m_nAppendIndex + DYNAMIC_TREE_MAX_DEPTH, nIndex);
    // Works like adding one to a number whose digits have different bases. With fan-out 4, leaf
    // capacity 8 and depth 3, position {0, 3, 7} becomes {0, 3, 8}, then {0, 4, 0} and finally {1,
    // 0, 0}.
    ++nIndex[nLeafLevel];
    for (int l = nLeafLevel; l > 0; --l) {
        const int nCap = l == nLeafLevel ? m_nLeafCapacity : m_nFanOut;
        if (nIndex[l] >= nCap) {
            nIndex[l] -= nCap;
            ++nIndex[l - 1];
        }
    }
    if (nIndex[0] >= (m_nDepth == 1 ? m_nLeafCapacity : m_nFanOut))
        return 0;   // cannot happen: the root got a level above first

    // Walk down along the new position. Missing nodes are made first, so a
    // failed allocation leaves the counts as they were (a node made here
    // then waits past its parent's children to be reused).
    struTreeNode* pPath[DYNAMIC_TREE_MAX_DEPTH];
    pPath[0] = m_pRoot;
    for (int l = 0; l < nLeafLevel; ++l) {
        struTreeNode*& pSlot = pPath[l]->Children()[nIndex[l]];
        if (!pSlot) {
            pSlot = AllocNode(l + 1 == nLeafLevel ? nIS_LEAF_NODE : 0);
            if (!pSlot)
                return 0;
        }
        pPath[l + 1] = pSlot;
    }
    for (int l = 0; l < nLeafLevel; ++l) {
        if (pPath[l]->m_nChildCount <= static_cast<uint32_t>(nIndex[l]))
            pPath[l]->m_nChildCount = static_cast<uint32_t>(nIndex[l] + 1);
    }

    // Nodes entered for the first time (or reused) start empty.
    for (int l = nLeafLevel; l >= 0 && nIndex[l] == 0; --l) {
        struTreeNode* pNode = pPath[l];
        EmptyNode(pNode);
        if (l < nLeafLevel)
            pNode->m_nChildCount = 1;
    }

    const uint32_t nEntry = MakeEntry(nLength, nFlags);
    struTreeNode* pLeaf = pPath[nLeafLevel];
    pLeaf->Entries()[nIndex[nLeafLevel]] = nEntry;
    pLeaf->m_nChildCount = static_cast<uint32_t>(nIndex[nLeafLevel] + 1);
    CountAppendedRow(pPath, nIndex, nLeafLevel, nLeafLevel, nEntry, nLength);
    return 1;
}

// Gives the same rows as calling AppendEntries for each entry, but fills the current leaf in one
// run and updates the totals once per run. Returns the number of rows stored; a row that
// AppendEntries refuses is skipped and the loop goes on.
int CDynamicTree::AppendRows(const LineEntry* pEntries, int nCount)
{
    Touch();
    // A derived tree may count rows or keep them elsewhere.
    const bool bPlain = typeid(*this) == typeid(CDynamicTree);
    int nDone = 0;
    for (int i = 0; i < nCount;) {
        const int nLeafLevel = m_nDepth - 1;
        const int nAt = m_nAppendIndex[nLeafLevel];
        // Rows AppendEntries would put into the last appended leaf: no new
        // node and no new root level (it adds one once the root's last slot
        // is taken, even with room in the leaf).
        int nRoom = 0;
        if (bPlain && m_pRoot && m_bAppendPathValid && nAt >= 0 && m_nAppendIndex[0] < m_nFanOut - 1) {
            // nAt is the last used slot: with capacity 8 and nAt 5, two rows fit. In a tree of
            // depth 1 the leaf is also the root, so the fan-out limits the run as well; with
            // fan-out 4 and nAt 1 it ends at slot 3, and the next row then adds a level.
            nRoom = m_nLeafCapacity - 1 - nAt;
            if (nLeafLevel == 0)
                nRoom = std::min(nRoom, m_nFanOut - 1 - nAt);
        }
        if (nRoom <= 0) {
            nDone += AppendEntries(static_cast<int>(pEntries[i] & 0xffffu),
                                   static_cast<int>(pEntries[i] & 0xffff0000u));
            ++i;
            continue;
        }
        const int k = std::min(nRoom, nCount - i);
        LineEntry* pTo = m_pAppendNode[nLeafLevel]->Entries() + nAt + 1;
        int64_t nBytes = 0;
        int64_t nDocLines = 0;
        for (int j = 0; j < k; ++j) {
            const uint32_t nEntry = pEntries[i + j] | kEntryViewBit;
            pTo[j] = nEntry;
            nBytes += nEntry & 0xffffu;
            nDocLines += (nEntry & kEntryDocBit) ? 1 : 0;
        }
        m_pAppendNode[nLeafLevel]->m_nChildCount = static_cast<uint32_t>(nAt + 1 + k);
        // The run stays inside one leaf, so the same sums apply to each node on the append path,
        // and afterwards only the leaf index has to advance.
        for (int l = nLeafLevel; l >= 0; --l) {
            struTreeNode* pNode = m_pAppendNode[l];
            pNode->m_nViewLineNumber += k;
            pNode->m_nDocLineNumber += nDocLines;
            pNode->m_nByteCount += nBytes;
            CDynamicTree::UpdateFullFlag(pNode);
        }
        m_nAppendIndex[nLeafLevel] = nAt + k;
        i += k;
        nDone += k;
    }
    return nDone;
}

// Adds the row to the totals from nFromLevel up to the root instead of recounting, so the cost
// depends on the depth and not on the fan-out. Levels between nFromLevel and nLeafLevel are not
// counted but still become part of the append path.
void CDynamicTree::CountAppendedRow(struTreeNode* const* pPath, const int* nIndex, int nFromLevel,
                                    int nLeafLevel, uint32_t nEntry, int nLength)
{
    for (int l = nFromLevel; l >= 0; --l) {
        struTreeNode* pNode = pPath[l];
        pNode->m_nViewLineNumber += 1;
        if (nEntry & kEntryDocBit)
            pNode->m_nDocLineNumber += 1;
        pNode->m_nByteCount += nLength;
        UpdateFullFlag(pNode);
    }
    for (int l = 0; l <= nLeafLevel; ++l) {
        m_pAppendNode[l] = pPath[l];
        m_nAppendIndex[l] = nIndex[l];
    }
}

// ---------------------------------------------------------------------------
// Insert

int CDynamicTree::InsertEntries(int64_t nOffset, int nLength, int nFlags)
{
    Touch();
    if (nLength < 0 || nLength > nLINE_LENGTH_MASK || !m_pRoot)
        return 0;
    // Past the end the descent would leave gaps in a node's children.
    nOffset = std::clamp<int64_t>(nOffset, 0, m_pRoot->m_nByteCount);

    // A full root gets a level above it before the descent, so that a node split off below finds a
    // free slot at the top.
    if (static_cast<int>(m_pRoot->m_nChildCount) >= m_nFanOut && !AddRootLevel())
        return 0;
    // The insert may shift or split the nodes of the append path, so its indexes can no longer be
    // relied on.
    m_bAppendPathValid = 0;

    const int nLeafLevel = m_nDepth - 1;
    struTreeNode* pNode = m_pRoot;
    m_pPathNode[0] = pNode;
    int64_t nBytes = 0;
    for (int l = 0; l < nLeafLevel; ++l) {
        struTreeNode** ppChildren = pNode->Children();
        const int nCount = static_cast<int>(pNode->m_nChildCount);
        int j = 0;
        for (; j < nCount && j < m_nFanOut - 1; ++j) {
            const struTreeNode* pChild = ppChildren[j];
            const int64_t nEnd = nBytes + (pChild ? pChild->m_nByteCount : 0);
            if (nEnd > nOffset)
                break;
            // An offset on the border of two children goes to the end of the earlier one, unless
            // that one is full. With children of 100 and 50 bytes and offset 100, child 0 is taken
            // with nBytes still 0; if it is full, child 1 is taken with nBytes 100. Behind the
            // last child this leads to a new one.
            if (nEnd == nOffset) {
                if (pChild && pChild->IsFull() && j + 1 < m_nFanOut) {
                    nBytes = nEnd;
                    ++j;
                }
                break;
            }
            nBytes = nEnd;
        }
        j = std::min(j, m_nFanOut - 1);
        const bool bLeafBelow = l + 1 == nLeafLevel;
        if (!ppChildren[j]) {
            ppChildren[j] = AllocNode(bLeafBelow ? nIS_LEAF_NODE : 0);
            if (!ppChildren[j]) {
                RecountNode(pNode);
                return 0;
            }
        }
        if (j >= nCount) {
            ClearForReuse(ppChildren[j]);
            pNode->m_nChildCount = static_cast<uint32_t>(j + 1);
        }
        m_nPathIndex[l] = j;
        pNode = ppChildren[j];
        m_pPathNode[l + 1] = pNode;
    }

    // In the leaf: before the first row that ends after the offset.
    const uint32_t* pEntries = pNode->Entries();
    const int nCount = static_cast<int>(pNode->m_nChildCount);
    int k = 0;
    // In a leaf that starts at byte 100 with rows of 10, 20 and 5 bytes, offset 130 stops at index
    // 2, before the third row. An offset inside a row stops at that row, and a row of length 0
    // also ends the search, so the new row goes in front of it.
    for (; k < nCount && k < m_nLeafCapacity - 1; ++k) {
        const uint32_t nLen = pEntries[k] & 0xffffu;
        if (nOffset < nBytes + nLen || nLen == 0)
            break;
        nBytes += nLen;
    }
    m_nPathIndex[nLeafLevel] = k;

    // Put the row in, carrying split-off nodes upwards.
    const uint32_t nEntry = MakeEntry(nLength, nFlags);
    struTreeNode* pPending = nullptr;
    const void* pItem = &nEntry;
    int nLevel = nLeafLevel;
    // On the leaf level pItem is the entry; further up it is the node just split off, placed at
    // the path index of the node it came from and therefore in front of it. The climb ends as soon
    // as a level absorbs the item.
    for (;;) {
        struTreeNode* pParent = nLevel > 0 ? m_pPathNode[nLevel - 1] : nullptr;
        const int nNodeIndex = nLevel > 0 ? m_nPathIndex[nLevel - 1] : -1;
        pPending = SplitNode(pParent, m_pPathNode[nLevel], nNodeIndex, m_nPathIndex[nLevel], pItem);
        if (!pPending || nLevel == 0)
            break;
        --nLevel;
        pItem = &pPending;
    }
    if (pPending) {
        // The root has room by construction; should it not, a new level
        // above keeps the split-off part in front of the old root.
        if (AddRootLevel()) {
            InsertEntryIntoNode(m_pRoot, 0, &pPending);
        } else {
            FreeSubtree(pPending);
        }
    }

    // Goes from the leaf to the root because an inner node's totals come from its children. If a
    // level was added on the way, the path was shifted with it and still matches m_nDepth.
    for (int l = m_nDepth - 1; l >= 0; --l)
        RecountNode(m_pPathNode[l]);
    return 1;
}

// ---------------------------------------------------------------------------
// Remove the rows of whole document lines

int CDynamicTree::DeleteRange(int64_t nOldTotal, int64_t& nFrom, int64_t& nTo, int* pnFlagWord)
{
    // Widens the range to whole document lines and removes their rows; the caller then has to
    // rescan the bytes from nFrom to nTo. The result is 1 on every path, so what has to be
    // rescanned is told by the two references alone.
    Touch();
    if (pnFlagWord)
        *pnFlagWord = 0;
    // Without rows there is nothing to cut, and the whole old text becomes the range to rescan.
    if (!m_pRoot || m_pRoot->m_nViewLineNumber <= 0) {
        nFrom = 0;
        nTo = nOldTotal;
        return 1;
    }
    if (nTo < nFrom)
        nTo = nFrom;
    m_bAppendPathValid = 0;

    const int nLeafLevel = m_nDepth - 1;
    const QueryResult rFrom = Query(QUERY_BY_OFFSET, nFrom, nSELECT_BYTES);
    if (!rFrom.m_bOk)
        return 1;
    // The first query finds the document line that holds nFrom, the second the first row of that
    // line. If its rows start at 200, 280 and 360, an nFrom of 300 moves back to 200, so that
    // wrapping can start again from the beginning of the line.
    const QueryResult rStart = Query(QUERY_BY_LINE_INDEX, rFrom.m_nDocLine, nSELECT_DOC_LINES);
    if (!rStart.m_bOk || !m_pPathNode[nLeafLevel]->IsLeaf())
        return 1;
    nFrom = rStart.m_nStartOffset;

    // The path to S, the first row of the start line.
    struTreeNode* pS[DYNAMIC_TREE_MAX_DEPTH];
    int nS[DYNAMIC_TREE_MAX_DEPTH];
    // The queries below overwrite the shared path, so the path to the start row is kept in local
    // arrays.
    std::copy(m_pPathNode, m_pPathNode + m_nDepth, pS);
    std::copy(m_nPathIndex, m_nPathIndex + m_nDepth, nS);
    if (nS[nLeafLevel] < 0)
        nS[nLeafLevel] = std::max(rStart.m_nStopIndex, 0);

    const QueryResult rTo = Query(QUERY_BY_OFFSET, nTo, nSELECT_BYTES);
    if (!rTo.m_bOk)
        return 1;

    // With 10 document lines this branch is taken from line number 8 on. Below that limit the line
    // after nTo's line exists, which the query further down relies on.
    if (rTo.m_nDocLine >= m_pRoot->m_nDocLineNumber - 2) {
        // Near the end: cut everything behind S and rescan to the end.
        for (int l = 0; l < nLeafLevel; ++l)
            pS[l]->m_nChildCount = static_cast<uint32_t>(nS[l] + 1);
        TruncateLeaf(pS[nLeafLevel], nS[nLeafLevel]);
        for (int l = nLeafLevel; l >= 0; --l)
            RecountNode(pS[l]);
        nTo = nOldTotal;
        return 1;
    }

    const QueryResult rEnd = Query(QUERY_BY_LINE_INDEX, rTo.m_nDocLine + 1, nSELECT_DOC_LINES);
    if (!rEnd.m_bOk || !m_pPathNode[nLeafLevel]->IsLeaf())
        return 1;
    // nTo moves to the start of the following document line, so that line's first row is the first
    // one kept.
    nTo = rEnd.m_nStartOffset;
    struTreeNode* pE[DYNAMIC_TREE_MAX_DEPTH];
    int nE[DYNAMIC_TREE_MAX_DEPTH];
    std::copy(m_pPathNode, m_pPathNode + m_nDepth, pE);
    std::copy(m_nPathIndex, m_nPathIndex + m_nDepth, nE);
    if (nE[nLeafLevel] < 0)
        nE[nLeafLevel] = std::max(rEnd.m_nStopIndex, 0);

    // Within one leaf both paths are the same, so one removal and one recount up to the root are
    // enough.
    if (pS[nLeafLevel] == pE[nLeafLevel]) {
        RemoveLeafEntries(pS[nLeafLevel], nS[nLeafLevel], nE[nLeafLevel]);
        for (int l = nLeafLevel; l >= 0; --l)
            RecountNode(pS[l]);
        return 1;
    }

    // Finds the first level where the paths part; above it they share their nodes. With S at {1,
    // 4, 7} and E at {1, 9, 2} this is level 1: S's leaf keeps 7 rows, E's leaf loses its first 2,
    // and children 5 to 8 of the shared node are emptied.
    int nSplitLevel = 0;
    while (nSplitLevel < nLeafLevel && nS[nSplitLevel] == nE[nSplitLevel])
        ++nSplitLevel;

    TruncateLeaf(pS[nLeafLevel], nS[nLeafLevel]);
    RemoveLeafEntries(pE[nLeafLevel], 0, nE[nLeafLevel]);
    // Between the split level and the leaves, S's side drops what lies right of its path and E's
    // side what lies left of it. The emptied nodes keep their slots, so the indexes in nE stay
    // valid.
    for (int l = nLeafLevel - 1; l > nSplitLevel; --l) {
        pS[l]->m_nChildCount = static_cast<uint32_t>(nS[l] + 1);
        for (int c = 0; c < nE[l]; ++c)
            EmptyNode(pE[l]->Children()[c]);
    }
    for (int c = nS[nSplitLevel] + 1; c < nE[nSplitLevel]; ++c)
        EmptyNode(pS[nSplitLevel]->Children()[c]);

    // Both leaves come first, then the separate branches, and last the shared nodes up to the
    // root, because each step adds up totals that must already be right.
    RecountNode(pS[nLeafLevel]);
    RecountNode(pE[nLeafLevel]);
    for (int l = nLeafLevel - 1; l > nSplitLevel; --l) {
        RecountNode(pS[l]);
        RecountNode(pE[l]);
    }
    for (int l = nSplitLevel; l >= 0; --l)
        RecountNode(pS[l]);
    return 1;
}
