/*
 * Indexes the rows of a text with counters in place of stored line entries. The lowest inner
 * nodes, called blocks, keep the counts of a run of rows and the scan state of its first row,
 * above a shared dummy leaf. A query takes the busy flag, finds its block, lets the owner rescan
 * that block's bytes so that InsertEntries builds real leaves, and then runs the base class query.
 * At most one block, m_pFilledBlock, is filled at a time. After an edit, DeleteRange empties whole
 * blocks and reports what to rescan; ReindexInsert groups the new rows into blocks again.
 */
#include "text/dynamic_tree_dummy_nodes.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kEntryViewBit = 0x80000000u;
constexpr uint32_t kEntryDocBit = 0x40000000u;
// Upper limit for the configured size and also the size of the dummy leaf's static storage, so the
// two have to change together.
constexpr int kLargestNodeSize = 65536;

// Read by NewLineTree when a tree is made. Changing it leaves existing trees in the mode they were
// created with.
int g_bQuickMode = 0;

// Same entry as the full index: length bits of the flags are dropped.
uint32_t MakeEntry(int nLength, int nFlags)
{
    // Length 80 with flags 0x40000000 gives 0xC0000050. The length is not masked here, so callers
    // check for 0-65535 first; a larger one would spill into the flag bits.
    return (static_cast<uint32_t>(nFlags) & 0xffff0000u) | kEntryViewBit | static_cast<uint32_t>(nLength);
}

int64_t NodeCount(const struTreeNode* pNode, int nSelector)
{
    switch (nSelector) {
    case nSELECT_VIEW_LINES: return pNode->m_nViewLineNumber;
    case nSELECT_DOC_LINES: return pNode->m_nDocLineNumber;
    case nSELECT_BYTES: return pNode->m_nByteCount;
    default: return 0;
    }
}

void ShowTreeMessage(const char* szText, unsigned nType)
{
    ShowMessageBox(QString::fromLatin1(szText), nType);
}

void SetFlag(struTreeNode* pNode, uint32_t nFlag, bool bOn)
{
    if (bOn)
        pNode->m_nNodeFlag |= nFlag;
    else
        pNode->m_nNodeFlag &= ~nFlag;
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

int QuickModeNodeSize(const QString& strValue)
{
    // Text that is empty, not a decimal number, or outside 96-65536 gives 512. A size of 512 means
    // a fan-out of 59 and a leaf capacity of 118.
    const QString s = strValue.trimmed();
    if (s.isEmpty())
        return 512;
    bool bOk = false;
    const qlonglong n = s.toLongLong(&bOk, 10);
    if (!bOk || n < 96 || n > kLargestNodeSize)
        return 512;
    return static_cast<int>(n);
}

// Returns 1 when the mode or the node size differs from before the call, which tells the caller
// that trees made earlier no longer match the settings. Full mode uses 1024 whatever size is
// configured.
int LoadDynamicTreeSettings()
{
    const int bWasQuick = g_bQuickMode;
    const int nWasSize = GetDynamicTreeNodeSize();
    const QString strMode = CGlobalComponent::GetConfigValue(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"));
    // The value has to start with a capital Y; anything else, an empty value included, selects the
    // full index and is replaced by N in the configuration in memory.
    g_bQuickMode = strMode.startsWith(QLatin1Char('Y')) ? 1 : 0;
    if (!g_bQuickMode)
        CGlobalComponent::PutConfigValueInMemory(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QStringLiteral("N"));
    int nSize = 1024;
    if (g_bQuickMode) {
        nSize = QuickModeNodeSize(CGlobalComponent::GetConfigValue(QStringLiteral("DYNAMIC_TREE_BOOK_MARK_SIZE")));
        CGlobalComponent::PutConfigValueInMemory(QStringLiteral("DYNAMIC_TREE_BOOK_MARK_SIZE"), QString::number(nSize));
    }
    SetDynamicTreeNodeSize(nSize);
    // The size is read back rather than compared with nSize, so a size that SetDynamicTreeNodeSize
    // refuses does not count as a change.
    return bWasQuick != g_bQuickMode || nWasSize != GetDynamicTreeNodeSize() ? 1 : 0;
}

int IsDynamicTreeQuickMode() { return g_bQuickMode; }

// The caller owns the returned tree.
CDynamicTree* NewLineTree()
{
    if (g_bQuickMode)
        return new CDynamicTreeDummyNodes;
    return new CDynamicTree;
}

// ---------------------------------------------------------------------------
// Dummy leaf, construction

struTreeNode* CDynamicTreeDummyNodes::GetDummyLeaf()
{
    // Room for the largest node size. Nothing ever writes into it: blocks
    // keep their counters by counting their rows, so the leaf stays empty
    // and can be shared by trees on several threads.
    alignas(struTreeNode) static unsigned char s_storage[kLargestNodeSize] = {};
    // A local static is initialized once even when several threads arrive together. The header
    // sits at the front of the storage and the child array points just behind it, the same layout
    // as a pool node, but the leaf never came from the pool and must never be given back to it.
    static struTreeNode* const s_pLeaf = [] {
        auto* p = new (s_storage) struTreeNode{};
        p->m_nNodeFlag = nIS_LEAF_NODE;
        p->m_pChildArray = s_storage + sizeof(struTreeNode);
        return p;
    }();
    return s_pLeaf;
}

CDynamicTreeDummyNodes::CDynamicTreeDummyNodes()
{
    m_bQuickMode = 1;
    m_bFillingInBlock = 0;
    m_bReindexing = 0;
    m_bScanWrap = 0;
    // The base constructor made a real empty leaf as the root. It goes back to the pool here,
    // because in this index the level below a block starts out as the dummy leaf.
    if (m_pRoot)
        CDynamicTree::FreeSubtree(m_pRoot);
    m_pRoot = GetDummyLeaf();
    m_nDepth = 1;
    m_pPathNode[0] = m_pAppendNode[0] = m_pRoot;
    // An index of -1 stands for no row yet; AppendEntries raises it to 0 for the first row and
    // also uses it to recognize the first row after a reset.
    m_nPathIndex[0] = m_nAppendIndex[0] = -1;
    // The new level above the dummy leaf is the first block, so a usable tree has depth 2 or more.
    // The block level is m_nDepth - 2 throughout.
    if (!AddRootLevel())
        m_pRoot = nullptr;   // out of memory: every operation sees no tree
}

CDynamicTreeDummyNodes::~CDynamicTreeDummyNodes()
{
    // This has to happen here: in the base destructor the virtual call would no longer reach this
    // class, and the check for the dummy leaf would be lost. The null root then leaves the base
    // nothing to free.
    if (m_pRoot)
        FreeSubtree(m_pRoot);
    m_pRoot = nullptr;
}

int CDynamicTreeDummyNodes::FreeSubtree(struTreeNode* pNode)
{
    if (!pNode)
        return 0;
    if (pNode == GetDummyLeaf())
        return 1;
    if (!pNode->IsLeaf()) {
        struTreeNode** ppChildren = pNode->Children();
        // Runs over the whole fan-out, not just the children in use, because shrinking a node's
        // child count leaves nodes in the slots behind it. Each slot is nulled so that the base
        // call below finds neither freed children nor the dummy leaf.
        for (int i = 0; i < m_nFanOut; ++i) {
            if (ppChildren[i] && ppChildren[i] != GetDummyLeaf())
                FreeSubtree(ppChildren[i]);
            ppChildren[i] = nullptr;
        }
    }
    // Both members point into the tree without owning anything, so they are cleared before the
    // node they name goes back to the pool.
    if (pNode == m_pFilledBlock)
        m_pFilledBlock = nullptr;
    if (pNode == m_pReindexNode)
        m_pReindexNode = nullptr;
    return CDynamicTree::FreeSubtree(pNode);
}

// ---------------------------------------------------------------------------
// Blocks, recount and full flag

bool CDynamicTreeDummyNodes::IsBlock(const struTreeNode* pNode) const
{
    if (pNode->IsLeaf())
        return false;
    // While a block is being filled it has no children for a moment, and the test on the first
    // child would not recognize it.
    if (pNode == m_pFilledBlock)
        return true;
    const auto* ppChildren = static_cast<struTreeNode* const*>(pNode->m_pChildArray);
    return pNode->m_nChildCount > 0 && ppChildren[0] && ppChildren[0]->IsLeaf();
}

// True for a block whose rows are counted but not stored. FillInBlock takes this as the sign that
// a rescan is needed, and RecountNode as the sign that the counters cannot be derived from the
// children.
bool CDynamicTreeDummyNodes::HasDummyChild(const struTreeNode* pNode) const
{
    const auto* ppChildren = static_cast<struTreeNode* const*>(pNode->m_pChildArray);
    for (uint32_t i = 0; i < pNode->m_nChildCount; ++i)
        if (ppChildren[i] == GetDummyLeaf())
            return true;
    return false;
}

void CDynamicTreeDummyNodes::UpdateFullFlag(struTreeNode* pNode)
{
    if (!pNode || pNode == GetDummyLeaf())
        return;
    bool bFull;
    if (pNode->IsLeaf()) {
        bFull = pNode->m_nChildCount >= static_cast<uint32_t>(m_nLeafCapacity);
    } else if (IsBlock(pNode)) {
        // A block is judged by its rows, because the number of dummy children says nothing about
        // how far the last one would be filled.
        bFull = pNode->m_nViewLineNumber >= GetBlockCapacity();
    } else {
        // An inner node with all slots taken is still not full while its last child can take more.
        struTreeNode* pLast = pNode->m_nChildCount ? pNode->Children()[pNode->m_nChildCount - 1] : nullptr;
        bFull = pNode->m_nChildCount >= static_cast<uint32_t>(m_nFanOut) && pLast && pLast->IsFull();
    }
    SetFlag(pNode, nIS_FULL_NODE, bFull);
    // With a single child the first row of that child is the first row of the node, so the
    // document-line flag is taken over from below.
    if (pNode->m_nChildCount == 1) {
        if (pNode->IsLeaf()) {
            SetFlag(pNode, nIS_THE_FIRST_LINE_DOC_LINE_BEG, (pNode->Entries()[0] & kEntryDocBit) != 0);
        } else {
            // The dummy leaf never has rows, so a block keeps its own flag.
            const struTreeNode* pChild = pNode->Children()[0];
            if (pChild && pChild->m_nViewLineNumber > 0)
                SetFlag(pNode, nIS_THE_FIRST_LINE_DOC_LINE_BEG,
                        (pChild->m_nNodeFlag & nIS_THE_FIRST_LINE_DOC_LINE_BEG) != 0);
        }
    }
}

void CDynamicTreeDummyNodes::RecountNode(struTreeNode* pNode)
{
    if (!pNode || pNode == GetDummyLeaf())
        return;
    if (pNode->IsLeaf()) {
        CDynamicTree::RecountNode(pNode);
        SetFlag(pNode, nIS_THE_FIRST_LINE_DOC_LINE_BEG,
                pNode->m_nChildCount > 0 && (pNode->Entries()[0] & kEntryDocBit) != 0);
        return;
    }
    // Has to be known before the counters are touched: summing over dummy leaves would give 0 and
    // lose the rows of the block, which are recorded nowhere else in the tree.
    const bool bBlock = IsBlock(pNode);
    // A block with dummy children keeps the counters of its rows: the dummy
    // leaf counts nothing.
    if (!bBlock || !HasDummyChild(pNode)) {
        int64_t nView = 0, nDoc = 0, nBytes = 0;
        const struTreeNode* pFirstWithRows = nullptr;
        struTreeNode** ppChildren = pNode->Children();
        for (uint32_t i = 0; i < pNode->m_nChildCount; ++i) {
            const struTreeNode* pChild = ppChildren[i];
            if (!pChild)
                continue;
            nView += pChild->m_nViewLineNumber;
            nDoc += pChild->m_nDocLineNumber;
            nBytes += pChild->m_nByteCount;
            // Emptied children stay in their slots, so the node's first row may lie in a later
            // child; that child's flag is the one to copy.
            if (!pFirstWithRows && pChild->m_nViewLineNumber > 0)
                pFirstWithRows = pChild;
        }
        pNode->m_nViewLineNumber = nView;
        pNode->m_nDocLineNumber = nDoc;
        pNode->m_nByteCount = nBytes;
        if (!bBlock && pFirstWithRows)
            SetFlag(pNode, nIS_THE_FIRST_LINE_DOC_LINE_BEG,
                    (pFirstWithRows->m_nNodeFlag & nIS_THE_FIRST_LINE_DOC_LINE_BEG) != 0);
    }
    // A node without rows must not claim to begin a document line.
    if (pNode->m_nViewLineNumber <= 0)
        pNode->m_nNodeFlag &= ~nIS_THE_FIRST_LINE_DOC_LINE_BEG;
    UpdateFullFlag(pNode);
}

// Adds one row to a block's counters. The caller must run UpdateFullFlag afterwards, since the
// first row overwrites the whole flag word, full flag included, and must recount the levels above.
void CDynamicTreeDummyNodes::CountRowInBlock(struTreeNode* pBlock, uint32_t nEntry)
{
    if (pBlock->m_nViewLineNumber == 0) {
        // Packs what a later rescan needs into the flag word: bits 24-31 from the entry, the wrap
        // width in bits 4-23, the first-line flag in bit 3 and the wrap flag in bit 2. Entry
        // 0xC0000050 with wrapping at width 80 gives 0xC000050C, since 80 << 4 is 0x500. Widths
        // above 0xFFFFF lose their upper bits.
        pBlock->m_nNodeFlag = (nEntry & 0xFF000000u) | kEntryViewBit | (m_bScanWrap ? nIS_QUICK_WRAP_NODE : 0u) |
                              ((nEntry & kEntryDocBit) ? nIS_THE_FIRST_LINE_DOC_LINE_BEG : 0u) |
                              ((static_cast<uint32_t>(m_nScanWrapWidth) << 4) & 0xFFFFF0u);
    }
    pBlock->m_nViewLineNumber += 1;
    if (nEntry & kEntryDocBit)
        pBlock->m_nDocLineNumber += 1;
    pBlock->m_nByteCount += nEntry & 0xffffu;
}

// Empties the slots but leaves m_nChildCount and the counters alone, so the caller has to follow
// with EmptyNode; otherwise the count would cover null children.
void CDynamicTreeDummyNodes::ClearBlockChildren(struTreeNode* pBlock)
{
    struTreeNode** ppChildren = pBlock->Children();
    for (int i = 0; i < m_nFanOut; ++i) {
        if (ppChildren[i] && ppChildren[i] != GetDummyLeaf())
            FreeSubtree(ppChildren[i]);
        ppChildren[i] = nullptr;
    }
}

// Turns the filled block back into a counted one: real leaves are freed and the slots in use get
// the dummy leaf. Counters and flag word stay, so totals do not change and the block can be filled
// again later.
void CDynamicTreeDummyNodes::DropFilledBlock()
{
    struTreeNode* pBlock = m_pFilledBlock;
    if (!pBlock)
        return;
    m_pFilledBlock = nullptr;
    struTreeNode** ppChildren = pBlock->Children();
    for (int i = 0; i < m_nFanOut; ++i) {
        if (ppChildren[i] && ppChildren[i] != GetDummyLeaf())
            FreeSubtree(ppChildren[i]);
        ppChildren[i] = i < static_cast<int>(pBlock->m_nChildCount) ? GetDummyLeaf() : nullptr;
    }
}

// ---------------------------------------------------------------------------
// Queries with fill-in

void CDynamicTreeDummyNodes::FillInBlock(QueryKind nKind, int64_t nPosition, int nSelector)
{
    // Indexed by QueryKind, so the order has to follow that enum. The kind has no other effect on
    // the fill-in.
    static const char* const kNullMessages[] = {
        "(CDynamicTreeDummyNodes::FillInDummyLeafBlock_GetLineAttribute): pNodeParent == NULL",
        "(CDynamicTreeDummyNodes::FillInDummyLeafBlock_GetAttrByLineIndex): pNodeParent == NULL",
        "(CDynamicTreeDummyNodes::FillInDummyLeafBlock_GetAttrByOffset): pNodeParent == NULL",
    };
    // m_bQuickMode is 0 while a rescan is running, which makes a nested call return here instead
    // of starting a second fill-in.
    if (!m_bQuickMode || !m_pRoot || m_nDepth < 2)
        return;
    // Without an owner the rows could not come back: keep the counters.
    if (!m_pOwner)
        return;
    const int64_t nRows = m_pRoot->m_nViewLineNumber;
    if (nRows <= 0)
        return;

    const int nBlockLevel = m_nDepth - 2;
    struTreeNode* pNode = m_pRoot;
    int64_t nSoFar = 0, nViewSoFar = 0, nStart = 0;
    m_pFillPath[0] = pNode;
    for (int l = 0; l < nBlockLevel; ++l) {
        struTreeNode** ppChildren = pNode->Children();
        const int nCount = static_cast<int>(pNode->m_nChildCount);
        struTreeNode* pChild = nullptr;
        int j = 0;
        for (; j < nCount; ++j) {
            pChild = ppChildren[j];
            if (!pChild)
                break;
            const int64_t nNext = nSoFar + NodeCount(pChild, nSelector);
            if (pChild->m_nViewLineNumber > 0 &&
                (nPosition < nNext || nViewSoFar + pChild->m_nViewLineNumber >= nRows))
                break;
            nSoFar = nNext;
            nViewSoFar += pChild->m_nViewLineNumber;
            nStart += pChild->m_nByteCount;
        }
        if (j >= nCount || !pChild) {
            ShowTreeMessage(kNullMessages[nKind], MB_OK | MB_ICONERROR);
            return;
        }
        pNode = pChild;
        m_pFillPath[l + 1] = pNode;
    }
    struTreeNode* pBlock = pNode;
    if (pBlock->IsLeaf())
        return;
    // The rows are still there from an earlier query, so neighbouring lookups cost no rescan.
    if (pBlock == m_pFilledBlock && !HasDummyChild(pBlock))
        return;

    // The previous block gives up its leaves first, which keeps real leaves limited to one block.
    DropFilledBlock();
    // Flags and byte count are read before the block is emptied; they are the only record of where
    // its rows end and in which state the scan has to start.
    const uint32_t nFlags = pBlock->m_nNodeFlag;
    const int64_t nEnd = nStart + pBlock->m_nByteCount;
    ClearBlockChildren(pBlock);
    m_pFilledBlock = pBlock;
    // The number of rows the block had is the limit for the rescan:
    // InsertLineIndexFillingInDummyNodes refuses rows beyond it.
    m_nDummyLeafBlockViewLineNumber = pBlock->m_nViewLineNumber;
    EmptyNode(pBlock);
    // Takes the block's rows out of the counters above. The rescan adds them again row by row, so
    // until it ends the root totals are too low.
    for (int l = nBlockLevel - 1; l >= 0; --l)
        RecountNode(m_pFillPath[l]);

    // From here until the flags are set back, InsertEntries sends the owner's rows into the filled
    // block.
    m_bQuickMode = 0;
    m_bFillingInBlock = 1;
    // Unpacks the word that CountRowInBlock wrote: 0xC000050C gives wrap 1, the six state bits 0,
    // document-line start 1 and width 0x500 >> 4 = 80.
    m_pOwner->RescanBlock(nStart, nEnd, (nFlags & nIS_QUICK_WRAP_NODE) ? 1 : 0, (nFlags >> 29) & 1,
                          (nFlags >> 28) & 1, (nFlags >> 27) & 1, (nFlags >> 26) & 1, (nFlags >> 25) & 1,
                          (nFlags >> 24) & 1, (nFlags & nIS_THE_FIRST_LINE_DOC_LINE_BEG) ? 1 : 0,
                          static_cast<int>((nFlags & 0xFFFFF0u) >> 4));
    m_bQuickMode = 1;
    m_bFillingInBlock = 0;
}

void CDynamicTreeDummyNodes::FillInDummyLeafBlock_GetLineAttribute(int64_t nPosition, int nSelector)
{
    FillInBlock(QUERY_LINE_ATTRIBUTE, nPosition, nSelector);
}

void CDynamicTreeDummyNodes::FillInDummyLeafBlock_GetAttrByOffset(int64_t nOffset)
{
    FillInBlock(QUERY_BY_OFFSET, nOffset, nSELECT_BYTES);
}

void CDynamicTreeDummyNodes::FillInDummyLeafBlock_GetAttrByLineIndex(int64_t nLine, int nSelector)
{
    FillInBlock(QUERY_BY_LINE_INDEX, nLine, nSelector);
}

int64_t CDynamicTreeDummyNodes::GetLineAttribute(int64_t nPosition, int nSelector, int64_t& nDocLine,
                                                 int& nAttribute, int64_t& nViewLine, int64_t& nStartOffset)
{
    // Even a query changes the tree, so the flag is held across both the fill-in and the base
    // query; otherwise another fill-in could free the leaves in between. The flag does not nest:
    // code that holds it, the owner's RescanBlock included, must not call these queries, or
    // AcquireTreeBusy waits forever.
    AcquireTreeBusy();
    FillInDummyLeafBlock_GetLineAttribute(nPosition, nSelector);
    const int64_t n =
        CDynamicTree::GetLineAttribute(nPosition, nSelector, nDocLine, nAttribute, nViewLine, nStartOffset);
    SetTreeBusy(0);
    return n;
}

int CDynamicTreeDummyNodes::GetAttrByOffset(int64_t nOffset, int64_t& nDocLine, int& nAttribute,
                                            int64_t& nViewLine, int64_t& nRowStart)
{
    AcquireTreeBusy();
    FillInDummyLeafBlock_GetAttrByOffset(nOffset);
    const int n = CDynamicTree::GetAttrByOffset(nOffset, nDocLine, nAttribute, nViewLine, nRowStart);
    SetTreeBusy(0);
    return n;
}

int64_t CDynamicTreeDummyNodes::GetAttrByLineIndex(int64_t nLine, int nSelector, int64_t& nDocLine,
                                                   int& nAttribute)
{
    AcquireTreeBusy();
    FillInDummyLeafBlock_GetAttrByLineIndex(nLine, nSelector);
    const int64_t n = CDynamicTree::GetAttrByLineIndex(nLine, nSelector, nDocLine, nAttribute);
    SetTreeBusy(0);
    return n;
}

int CDynamicTreeDummyNodes::GetAttrAtOffset(int64_t nOffset)
{
    int64_t nDoc = 0, nView = 0, nStart = 0;
    int nAttr = 0;
    GetAttrByOffset(nOffset, nDoc, nAttr, nView, nStart);
    return nAttr;
}

// Works out the flags of the row that starts at nOffset by scanning the text again without storing
// anything. Offset 0 or less answers as the first row of a document; an offset at or past the end,
// or a missing owner, answers 0.
int CDynamicTreeDummyNodes::RescanAttrAtOffset(int64_t nOffset)
{
    if (nOffset <= 0)
        return static_cast<int>(0xC0000000u);
    if (!m_pRoot || nOffset >= m_pRoot->m_nByteCount || !m_pOwner)
        return 0;
    int64_t nDoc = 0, nView = 0, nStart = 0;
    int nAttr = 0;
    // Finds the row before the offset. It takes and releases the busy flag itself, so it has to
    // run before the flag is acquired below.
    GetAttrByOffset(nOffset - 1, nDoc, nAttr, nView, nStart);
    const uint32_t a = static_cast<uint32_t>(nAttr);
    AcquireTreeBusy();
    // The row is scanned as its block was: with its wrap flag and width
    // (the row's attribute carries neither). Without them a wrapped row was
    // probed unwrapped and the probe answered for another row.
    const struTreeNode* pBlock = GetDummyParentNodeByOffset(nOffset - 1, nullptr);
    const uint32_t nBlockFlags = pBlock ? pBlock->m_nNodeFlag : 0u;
    m_bProbe = 1;
    m_nProbeRowCount = 0;
    m_nProbeResult = 0;
    // Scans from the start of the previous row to one byte past nOffset, so that the row starting
    // there is reached. With rows at 0 and 40 and nOffset 40 the range is [0, 41): the first row
    // reported is the one at 0, the second the one asked for.
    m_pOwner->RescanBlock(nStart, nOffset + 1, (nBlockFlags & nIS_QUICK_WRAP_NODE) ? 1 : 0, (a >> 29) & 1,
                          (a >> 28) & 1, (a >> 27) & 1, (a >> 26) & 1, (a >> 25) & 1, (a >> 24) & 1,
                          (a & kEntryDocBit) ? 1 : 0, static_cast<int>((nBlockFlags & 0xFFFFF0u) >> 4));
    m_bProbe = 0;
    const int nResult = m_nProbeResult;
    SetTreeBusy(0);
    return nResult;
}

// ---------------------------------------------------------------------------
// Storing rows

int CDynamicTreeDummyNodes::InsertEntries(int64_t nOffset, int nLength, int nFlags)
{
    if (m_bFillingInBlock)
        return InsertLineIndexFillingInDummyNodes(nOffset, nLength, nFlags);
    if (m_bReindexing)
        return ReindexInsert(nOffset, nLength, nFlags);
    if (m_bProbe) {
        // A count of 1 means that this is the second row of the probe, whose flags are the answer.
        // If the scan reports fewer than two rows, the result stays 0.
        if (m_nProbeRowCount == 1)
            m_nProbeResult = nFlags;
        ++m_nProbeRowCount;
        return 1;
    }
    return 0;
}

// Stores one rescanned row behind the last one in the filled block. The offset is ignored, so the
// rows have to arrive in text order.
int CDynamicTreeDummyNodes::InsertLineIndexFillingInDummyNodes(int64_t, int nLength, int nFlags)
{
    struTreeNode* pBlock = m_pFilledBlock;
    if (!pBlock || nLength < 0 || nLength > nLINE_LENGTH_MASK)
        return 0;
    // The scan found more rows than the block held before. A surplus row of length 0 is dropped
    // silently, other ones are reported; both are refused so that the totals cannot grow through a
    // query.
    if (pBlock->m_nViewLineNumber >= m_nDummyLeafBlockViewLineNumber) {
        if (nLength != 0)
            ShowTreeMessage("(CDynamicTreeDummyNodes::InsertLineIndexFillingInDummyNodes) "
                            "pNodeParent->m_nViewLineNumber >= m_nDummyLeafBlockViewLineNumber!",
                            MB_OK);
        return 0;
    }
    const int nCount = static_cast<int>(pBlock->m_nChildCount);
    struTreeNode* pLeaf = nCount > 0 ? pBlock->Children()[nCount - 1] : nullptr;
    // Opens a new leaf when there is none yet or the last one is full. At a node size of 512 a
    // block takes 59 leaves of 118 entries, 6962 rows, before the row is refused.
    if (!pLeaf || pLeaf == GetDummyLeaf() || static_cast<int>(pLeaf->m_nChildCount) >= m_nLeafCapacity) {
        if (nCount >= m_nFanOut)
            return 0;
        // Allocated before the slot is touched, so a failure leaves the block as it was.
        pLeaf = AllocNode(nIS_LEAF_NODE);
        if (!pLeaf)
            return 0;
        FreeStaleSlot(pBlock, nCount);
        pBlock->Children()[nCount] = pLeaf;
        pBlock->m_nChildCount = static_cast<uint32_t>(nCount + 1);
    }
    const uint32_t nEntry = MakeEntry(nLength, nFlags);
    pLeaf->Entries()[pLeaf->m_nChildCount++] = nEntry;
    // The leaf is recounted from its entries, while the block is counted row by row, because its
    // first row must also rewrite the flag word.
    RecountNode(pLeaf);
    CountRowInBlock(pBlock, nEntry);
    UpdateFullFlag(pBlock);
    for (int l = m_nDepth - 3; l >= 0; --l)
        RecountNode(m_pFillPath[l]);
    return 1;
}

bool CDynamicTreeDummyNodes::RestoreBlockRoot()
{
    if (m_pRoot && m_nDepth >= 2)
        return true;
    // A reset after the root was freed leaves an empty leaf as the root: put
    // back the shape of a new tree, a root block over the dummy leaf.
    if (m_pRoot && (m_nDepth != 1 || !m_pRoot->IsLeaf() || m_pRoot->m_nChildCount > 0))
        return false;
    // The root is an empty leaf of the pool at this point and would be lost when the dummy leaf
    // takes its place.
    if (m_pRoot && m_pRoot != GetDummyLeaf())
        CDynamicTree::FreeSubtree(m_pRoot);
    m_pRoot = GetDummyLeaf();
    m_nDepth = 1;
    m_pPathNode[0] = m_pAppendNode[0] = m_pRoot;
    m_nPathIndex[0] = m_nAppendIndex[0] = -1;
    m_bAppendPathValid = 1;
    if (!AddRootLevel()) {
        m_pRoot = nullptr;
        return false;
    }
    return true;
}

// Counts a row at the end of the text without storing it. The append path moves on as if entries
// went into leaves, which tells when the next dummy leaf, block or level is due.
int CDynamicTreeDummyNodes::AppendEntries(int nLength, int nFlags)
{
    if (nLength < 0 || nLength > nLINE_LENGTH_MASK || !m_pRoot || !RestoreBlockRoot())
        return 0;
    // Inserts and removals move nodes under the append path, so after them the row goes in through
    // a search for the end of the text.
    if (!m_bAppendPathValid)
        return ReindexInsert(m_pRoot->m_nByteCount, nLength, nFlags);
    if (m_nAppendIndex[m_nDepth - 1] < 0)
        DropFilledBlock();   // first row after a reset: no real leaf may stay
    // The level is added as soon as the root's last child is in use, so that the carry below has
    // somewhere to go.
    if (m_nAppendIndex[0] >= m_nFanOut - 1 && !AddRootLevel())
        return 0;

    const int nLeafLevel = m_nDepth - 1;
    const int nBlockLevel = m_nDepth - 2;
    int nIndex[DYNAMIC_TREE_MAX_DEPTH];
    // A copy is advanced, so a refused row leaves the stored append path unchanged;
    // CountAppendedRow takes over the new path at the end.
    std::copy(m_nAppendIndex, m_nAppendIndex + DYNAMIC_TREE_MAX_DEPTH, nIndex);
    ++nIndex[nLeafLevel];
    // Carries like an odometer. With a leaf capacity of 118 and a fan-out of 59, the indexes 0,
    // 58, 117 become 0, 58, 118, then 0, 59, 0 and finally 1, 0, 0: the first row of the next
    // block.
    for (int l = nLeafLevel; l > 0; --l) {
        const int nCap = l == nLeafLevel ? m_nLeafCapacity : m_nFanOut;
        if (nIndex[l] >= nCap) {
            nIndex[l] -= nCap;
            ++nIndex[l - 1];
        }
    }
    if (nIndex[0] >= m_nFanOut)
        return 0;

    struTreeNode* pPath[DYNAMIC_TREE_MAX_DEPTH];
    pPath[0] = m_pRoot;
    for (int l = 0; l < nLeafLevel; ++l) {
        struTreeNode*& pSlot = pPath[l]->Children()[nIndex[l]];
        // Slots of a block get the dummy leaf, and a real leaf left over from before is freed.
        // Above the blocks, nodes kept from an earlier build are used again and missing ones are
        // allocated.
        if (l == nBlockLevel) {
            if (pSlot && pSlot != GetDummyLeaf())
                FreeSubtree(pSlot);
            pSlot = GetDummyLeaf();
        } else if (!pSlot) {
            pSlot = AllocNode(0);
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
    for (int l = nBlockLevel; l >= 0 && nIndex[nLeafLevel] == 0 && nIndex[l] == 0; --l) {
        EmptyNode(pPath[l]);
        pPath[l]->m_nChildCount = 1;
    }

    const uint32_t nEntry = MakeEntry(nLength, nFlags);
    CountRowInBlock(pPath[nBlockLevel], nEntry);
    UpdateFullFlag(pPath[nBlockLevel]);
    // The block is already counted, so the base function starts one level above it.
    CountAppendedRow(pPath, nIndex, nBlockLevel - 1, nLeafLevel, nEntry, nLength);
    return 1;
}

// ---------------------------------------------------------------------------
// Re-index: rows grouped into blocks again

struTreeNode* CDynamicTreeDummyNodes::FindBlockByRow(int64_t nRow, struTreeNode** pPath)
{
    if (!m_pRoot || nRow < 0)
        return nullptr;
    const int nBlockLevel = m_nDepth - 2;
    struTreeNode* pNode = m_pRoot;
    int64_t nSoFar = 0;
    for (int l = 0; l < nBlockLevel; ++l) {
        pPath[l] = pNode;
        struTreeNode** ppChildren = pNode->Children();
        struTreeNode* pFound = nullptr;
        for (uint32_t j = 0; j < pNode->m_nChildCount; ++j) {
            struTreeNode* pChild = ppChildren[j];
            if (!pChild)
                return nullptr;
            if (pChild->m_nViewLineNumber > 0 && nRow < nSoFar + pChild->m_nViewLineNumber) {
                pFound = pChild;
                break;
            }
            nSoFar += pChild->m_nViewLineNumber;
        }
        if (!pFound)
            return nullptr;
        pNode = pFound;
    }
    return pNode;
}

// Puts a row into the block of the previous insert if possible, else into an empty or new block at
// nOffset. The first way does not look at nOffset, so rows of one run must come in text order
// without gaps; SetReindexing and DeleteRange end a run by clearing m_pReindexNode.
int CDynamicTreeDummyNodes::ReindexInsert(int64_t nOffset, int nLength, int nFlags)
{
    if (nLength < 0 || nLength > nLINE_LENGTH_MASK || !m_pRoot || m_nDepth < 2)
        return 0;
    m_bAppendPathValid = 0;
    const uint32_t nEntry = MakeEntry(nLength, nFlags);

    // Into the block of the last insert while it has room. It is found by
    // its rows, which (unlike offsets) never tie with an emptied neighbour.
    struTreeNode* pBlock = m_pReindexNode;
    if (pBlock && pBlock->m_nViewLineNumber > 0 && pBlock->m_nViewLineNumber < GetBlockCapacity()) {
        struTreeNode* pPath[DYNAMIC_TREE_MAX_DEPTH];
        const int nBlockLevel = m_nDepth - 2;
        // Looks up the last row of the block to confirm that it is still in its old place and to
        // get the path for the recount. With 300 rows before it and 20 in it, that is row 319.
        if (FindBlockByRow(m_nReindexRowsBefore + pBlock->m_nViewLineNumber - 1, pPath) == pBlock) {
            const int nCount = static_cast<int>(pBlock->m_nChildCount);
            // Keeps as many dummy children as the rows would need leaves: with a leaf capacity of
            // 118, the 119th row brings the second one.
            if (nCount == 0 ||
                (pBlock->m_nViewLineNumber >= int64_t(nCount) * m_nLeafCapacity && nCount < m_nFanOut)) {
                FreeStaleSlot(pBlock, nCount);
                pBlock->Children()[nCount] = GetDummyLeaf();
                pBlock->m_nChildCount = static_cast<uint32_t>(nCount + 1);
            }
            CountRowInBlock(pBlock, nEntry);
            UpdateFullFlag(pBlock);
            for (int l = nBlockLevel - 1; l >= 0; --l)
                RecountNode(pPath[l]);
            return 1;
        }
    }

    // Start a block at the offset: an emptied block there is reused, else
    // a new block goes in before the block that starts there (after the
    // last one at the end).
    // A root block with rows cannot take a sibling: a level goes above it.
    if ((static_cast<int>(m_pRoot->m_nChildCount) >= m_nFanOut ||
         (m_nDepth == 2 && m_pRoot->m_nViewLineNumber > 0)) &&
        !AddRootLevel())
        return 0;
    // Read after AddRootLevel, which may have changed the depth.
    const int nBlockLevel = m_nDepth - 2;
    nOffset = std::clamp<int64_t>(nOffset, 0, m_pRoot->m_nByteCount);
    struTreeNode* pNode = m_pRoot;
    int64_t nBytesBefore = 0, nRowsBefore = 0;
    m_pPathNode[0] = pNode;
    int nInsertAt = -1;
    // With the block level at 0 the root is an empty block, since one with rows was given a level
    // above it; it is reused directly.
    pBlock = nBlockLevel == 0 ? m_pRoot : nullptr;
    for (int l = 0; l < nBlockLevel; ++l) {
        struTreeNode** ppChildren = pNode->Children();
        const int nCount = static_cast<int>(pNode->m_nChildCount);
        int j = 0;
        for (; j < nCount; ++j) {
            const struTreeNode* pChild = ppChildren[j];
            if (!pChild)
                break;
            const int64_t nEnd = nBytesBefore + pChild->m_nByteCount;
            // Stops at the child that reaches past the offset, at an empty one that ends on it, or
            // at the last. For sizes 1000, 0 and 500 and offset 1000, the empty second child is
            // taken. For 1000 and 500 it is the second one, and the new block goes in front of it.
            if (nEnd > nOffset || (nEnd == nOffset && pChild->m_nViewLineNumber == 0) || j == nCount - 1)
                break;
            nBytesBefore = nEnd;
            nRowsBefore += pChild->m_nViewLineNumber;
        }
        j = std::min(j, m_nFanOut - 1);
        const bool bBlockBelow = l + 1 == nBlockLevel;
        struTreeNode* pChild = ppChildren[j];
        if (j < nCount && pChild && pChild->m_nViewLineNumber > 0 && bBlockBelow) {
            // A block with rows: the new one goes before or after it.
            nInsertAt = j;
            // True when the offset is at or past the end of this block, as for a row added at the
            // end of the text; the new block then goes behind it and its rows count as rows
            // before.
            if (nBytesBefore + pChild->m_nByteCount <= nOffset && nOffset > nBytesBefore) {
                nInsertAt = j + 1;
                nRowsBefore += pChild->m_nViewLineNumber;
            }
            m_nPathIndex[l] = nInsertAt;
            break;
        }
        if (!pChild) {
            pChild = AllocNode(0);
            if (!pChild) {
                // Levels above may already hold a node without rows; a recount of this one settles
                // its counters before giving up.
                RecountNode(pNode);
                return 0;
            }
            ppChildren[j] = pChild;
        } else if (j >= nCount) {
            ClearForReuse(pChild);
        }
        if (j >= nCount)
            pNode->m_nChildCount = static_cast<uint32_t>(j + 1);
        m_nPathIndex[l] = j;
        m_pPathNode[l + 1] = pChild;
        pNode = pChild;
        if (bBlockBelow)
            pBlock = pChild;
    }

    // Real leaves are freed before the count is reset, and the block stops being the filled one,
    // because its row now exists as a counter only.
    if (pBlock) {
        // Reuse an empty block in place.
        ClearBlockChildren(pBlock);
        if (pBlock == m_pFilledBlock)
            m_pFilledBlock = nullptr;
        EmptyNode(pBlock);
        pBlock->m_nNodeFlag = 0;
        pBlock->Children()[0] = GetDummyLeaf();
        pBlock->m_nChildCount = 1;
        CountRowInBlock(pBlock, nEntry);
        UpdateFullFlag(pBlock);
        for (int l = nBlockLevel - 1; l >= 0; --l)
            RecountNode(m_pPathNode[l]);
    } else {
        if (nInsertAt < 0)
            return 0;
        pBlock = AllocNode(0);
        if (!pBlock)
            return 0;
        pBlock->Children()[0] = GetDummyLeaf();
        pBlock->m_nChildCount = 1;
        CountRowInBlock(pBlock, nEntry);
        UpdateFullFlag(pBlock);
        struTreeNode* pNewNode = pBlock;
        if (nInsertAt >= m_nFanOut) {
            // Behind the last block of a full parent: a split keeps the item
            // in front of that block. So the new node takes over the last
            // block's rows and goes in front of it, and the last block's
            // node starts the new block.
            struTreeNode* pLast = m_pPathNode[nBlockLevel - 1]->Children()[nInsertAt - 1];
            // The leaves are about to move to another node, and m_pFilledBlock would go on naming
            // the wrong one.
            if (pLast == m_pFilledBlock)
                DropFilledBlock();
            // Swapped field by field because m_pChildArray must stay: it points behind its own
            // header, and swapping it would make each node use the other's storage.
            std::swap(pNewNode->m_nViewLineNumber, pLast->m_nViewLineNumber);
            std::swap(pNewNode->m_nDocLineNumber, pLast->m_nDocLineNumber);
            std::swap(pNewNode->m_nByteCount, pLast->m_nByteCount);
            std::swap(pNewNode->m_nChildCount, pLast->m_nChildCount);
            std::swap(pNewNode->m_nNodeFlag, pLast->m_nNodeFlag);
            std::swap_ranges(pNewNode->Children(), pNewNode->Children() + m_nFanOut, pLast->Children());
            // pBlock follows the node that now holds the new row, since it is remembered below for
            // the next insert.
            pBlock = pLast;
            m_nPathIndex[nBlockLevel - 1] = --nInsertAt;
        }
        struTreeNode* pPending = nullptr;
        const void* pItem = &pNewNode;
        int nLevel = nBlockLevel - 1;
        for (;;) {
            struTreeNode* pParent = nLevel > 0 ? m_pPathNode[nLevel - 1] : nullptr;
            const int nNodeIndex = nLevel > 0 ? m_nPathIndex[nLevel - 1] : -1;
            // Places the item at this level; a split returns another node, which becomes the item
            // for the level above. pItem is the address of a node pointer, not the node itself.
            pPending = SplitNode(pParent, m_pPathNode[nLevel], nNodeIndex, m_nPathIndex[nLevel], pItem);
            if (!pPending || nLevel == 0)
                break;
            --nLevel;
            pItem = &pPending;
        }
        if (pPending) {
            // The root itself was split. The pending node goes in at index 0, before the old root;
            // if no level can be added it is freed.
            if (AddRootLevel())
                InsertEntryIntoNode(m_pRoot, 0, &pPending);
            else
                FreeSubtree(pPending);
        }
        // From the bottom up, because each node sums its children. The depth is read again, as a
        // root level may have been added.
        for (int l = m_nDepth - 3; l >= 0; --l)
            RecountNode(m_pPathNode[l]);
    }
    m_pReindexNode = pBlock;
    // Rows in front of the block, which the next insert uses to find it again.
    m_nReindexRowsBefore = nRowsBefore;
    if (((nEntry & kEntryDocBit) != 0) != ((pBlock->m_nNodeFlag & nIS_THE_FIRST_LINE_DOC_LINE_BEG) != 0))
        ShowTreeMessage("!(pNodeParent->m_nNodeFlag & nIS_THE_FIRST_LINE_DOC_LINE_BEG)", MB_OK);
    return 1;
}

// ---------------------------------------------------------------------------
// Removal after an edit

struTreeNode* CDynamicTreeDummyNodes::GetDummyParentNodeByOffset(int64_t nOffset, int64_t* pnStart)
{
    if (!m_pRoot || m_nDepth < 2)
        return nullptr;
    const int nBlockLevel = m_nDepth - 2;
    const int64_t nRows = m_pRoot->m_nViewLineNumber;
    struTreeNode* pNode = m_pRoot;
    int64_t nStart = 0, nView = 0;
    m_pPathNode[0] = pNode;
    for (int l = 0; l < nBlockLevel; ++l) {
        struTreeNode** ppChildren = pNode->Children();
        const int nCount = static_cast<int>(pNode->m_nChildCount);
        struTreeNode* pChild = nullptr;
        int j = 0;
        for (; j < nCount; ++j) {
            pChild = ppChildren[j];
            if (!pChild)
                break;
            if (pChild->m_nViewLineNumber > 0 &&
                (nStart + pChild->m_nByteCount > nOffset || nView + pChild->m_nViewLineNumber >= nRows))
                break;
            nStart += pChild->m_nByteCount;
            nView += pChild->m_nViewLineNumber;
        }
        if (j >= nCount || !pChild) {
            ShowTreeMessage("(CDynamicTreeDummyNodes::GetDummyParentNodeByOffset): pNodeParent == NULL",
                            MB_OK | MB_ICONERROR);
            return nullptr;
        }
        m_nPathIndex[l] = j;
        pNode = pChild;
        m_pPathNode[l + 1] = pNode;
    }
    if (pnStart)
        *pnStart = nStart;
    return pNode;
}

// Searches from right to left for the last block with rows that starts at or before nFrom and
// begins a document line. If a subtree has none, the search goes on in the one before it. pPath
// and pIndex are filled on the way back from a hit and mean nothing after false.
bool CDynamicTreeDummyNodes::FindStartBlock(struTreeNode* pNode, int nLevel, int64_t nNodeStart, int64_t nFrom,
                                            struTreeNode** pPath, int* pIndex, int64_t& nBlockStart)
{
    const int nBlockLevel = m_nDepth - 2;
    struTreeNode** ppChildren = pNode->Children();
    const int nCount = static_cast<int>(pNode->m_nChildCount);
    // Starts at the node's end and subtracts. For children of 1000, 800 and 500 bytes from offset
    // 0 the starts are 1800, 1000 and 0; with nFrom 1900 the third child is tried first, then the
    // second.
    int64_t nChildStart = nNodeStart + pNode->m_nByteCount;
    for (int j = nCount - 1; j >= 0; --j) {
        struTreeNode* pChild = ppChildren[j];
        if (!pChild)
            continue;
        nChildStart -= pChild->m_nByteCount;
        if (pChild->m_nViewLineNumber <= 0 || nChildStart > nFrom)
            continue;
        bool bFound;
        if (nLevel + 1 == nBlockLevel) {
            bFound = (pChild->m_nNodeFlag & nIS_THE_FIRST_LINE_DOC_LINE_BEG) != 0;
            if (bFound) {
                pPath[nLevel + 1] = pChild;
                nBlockStart = nChildStart;
            }
        } else {
            bFound = FindStartBlock(pChild, nLevel + 1, nChildStart, nFrom, pPath, pIndex, nBlockStart);
        }
        if (bFound) {
            pPath[nLevel] = pNode;
            pIndex[nLevel] = j;
            return true;
        }
    }
    return false;
}

// Removes whole blocks, so the range to rescan is usually wider than the edit. The flag word
// describes the first row of that range in the layout that CountRowInBlock writes, for the caller
// to start the scan with.
int CDynamicTreeDummyNodes::DeleteRange(int64_t nOldTotal, int64_t& nFrom, int64_t& nTo, int* pnFlagWord)
{
    if (pnFlagWord)
        *pnFlagWord = 0;
    if (!m_pRoot || !RestoreBlockRoot())
        return 1;
    // Removal moves or empties the nodes that these members refer to, and a filled block must hold
    // dummy leaves again before blocks are emptied.
    m_bAppendPathValid = 0;
    m_pReindexNode = nullptr;
    DropFilledBlock();

    if (m_nDepth <= 2 || m_pRoot->m_nViewLineNumber <= 0) {
        // One block (or nothing left): rescan the whole text.
        if (m_nDepth <= 2) {
            ClearBlockChildren(m_pRoot);
            EmptyNode(m_pRoot);
            m_pRoot->m_nNodeFlag = nIS_THE_FIRST_LINE_DOC_LINE_BEG;
        } else {
            EmptyNode(m_pRoot);
        }
        nFrom = 0;
        nTo = nOldTotal;
        if (pnFlagWord)
            *pnFlagWord = static_cast<int>(kEntryDocBit);
        return 1;
    }

    const int nBlockLevel = m_nDepth - 2;
    const int64_t nTotal = m_pRoot->m_nByteCount;
    if (nTo < nFrom)
        nTo = nFrom;
    const int64_t nBufferTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : nTotal;
    // Limits the start to the last byte of the buffer as it is now, then to the last byte the
    // index covers.
    if (nBufferTotal > 0 && nFrom >= nBufferTotal)
        nFrom = nBufferTotal - 1;
    nFrom = std::clamp<int64_t>(nFrom, 0, std::max<int64_t>(nTotal - 1, 0));

    // Start: the last block that begins a document line at or before nFrom.
    struTreeNode* pS[DYNAMIC_TREE_MAX_DEPTH];
    int nS[DYNAMIC_TREE_MAX_DEPTH] = {};
    int64_t nStart = 0;
    if (!FindStartBlock(m_pRoot, 0, 0, nFrom, pS, nS, nStart)) {
        // No block claims a document-line start: begin at the first row.
        if (!GetDummyParentNodeByOffset(0, &nStart))
            return 1;
        // Copied because the search for the end block below writes the same path members.
        std::copy(m_pPathNode, m_pPathNode + nBlockLevel + 1, pS);
        std::copy(m_nPathIndex, m_nPathIndex + nBlockLevel, nS);
    }

    // End: the block that holds nTo.
    int64_t nEndStart = 0;
    struTreeNode* pEndBlock = GetDummyParentNodeByOffset(std::max(nTo, nStart), &nEndStart);
    if (!pEndBlock) {
        nFrom = nTo = nStart;   // nothing removed, nothing to rescan
        return 1;
    }
    struTreeNode* pE[DYNAMIC_TREE_MAX_DEPTH];
    int nE[DYNAMIC_TREE_MAX_DEPTH] = {};
    std::copy(m_pPathNode, m_pPathNode + nBlockLevel + 1, pE);
    std::copy(m_nPathIndex, m_nPathIndex + nBlockLevel, nE);
    const int64_t nEndEnd = nEndStart + pEndBlock->m_nByteCount;
    struTreeNode* pStartBlock = pS[nBlockLevel];
    // Saved before the block is emptied. The full flag is dropped, as it describes the old
    // contents and not the scan.
    const uint32_t nStartFlags = pStartBlock->m_nNodeFlag & ~nIS_FULL_NODE;

    // Document lines after the end block, counted until more than two.
    int64_t nDocAfter = 0;
    // On each level the siblings to the right of the path cover what follows the end block. The
    // count stops above two, as the choice below needs no more.
    for (int l = 0; l < nBlockLevel && nDocAfter <= 2; ++l) {
        for (uint32_t c = static_cast<uint32_t>(nE[l]) + 1; c < pE[l]->m_nChildCount && nDocAfter <= 2; ++c)
            if (struTreeNode* p = pE[l]->Children()[c])
                nDocAfter += p->m_nDocLineNumber;
    }

    auto emptyBlock = [this](struTreeNode* pBlock) {
        ClearBlockChildren(pBlock);
        EmptyNode(pBlock);
        pBlock->m_nNodeFlag &= ~nIS_THE_FIRST_LINE_DOC_LINE_BEG;
    };

    nFrom = nStart;
    if (nDocAfter > 2) {
        int nSplit = 0;
        // First level where the two paths part; it equals nBlockLevel when start and end are the
        // same block. Start indexes 1, 3 and end indexes 1, 7 give 1.
        while (nSplit < nBlockLevel && nS[nSplit] == nE[nSplit])
            ++nSplit;
        emptyBlock(pStartBlock);
        // The end block's rows are rescanned too: empty it, or they would
        // be counted twice.
        if (pEndBlock != pStartBlock)
            emptyBlock(pEndBlock);
        if (nSplit < nBlockLevel) {
            // Below the split, what lies right of the start path is cut off and what lies left of
            // the end path is emptied. For start 1, 3 and end 4, 2, the start node keeps children
            // 0-3 and children 0 and 1 of the end node are emptied; the loop after this one
            // empties children 2 and 3 of the root.
            for (int l = nBlockLevel - 1; l > nSplit; --l) {
                pS[l]->m_nChildCount = static_cast<uint32_t>(nS[l] + 1);
                for (int c = 0; c < nE[l]; ++c)
                    if (struTreeNode* p = pE[l]->Children()[c])
                        EmptyNode(p);
            }
            for (int c = nS[nSplit] + 1; c < nE[nSplit]; ++c)
                if (struTreeNode* p = pS[nSplit]->Children()[c])
                    EmptyNode(p);
            // Both sides are recounted before the levels they share, which sum them up.
            for (int l = nBlockLevel - 1; l > nSplit; --l) {
                RecountNode(pS[l]);
                RecountNode(pE[l]);
            }
        }
        for (int l = std::min(nSplit, nBlockLevel - 1); l >= 0; --l)
            RecountNode(pS[l]);
        nTo = nEndEnd;
    } else {
        // Too little follows to be worth keeping, so everything from the start block on goes. The
        // emptied block stays as the last child, where ReindexInsert finds and reuses it; nodes
        // behind the new child counts remain in their slots.
        emptyBlock(pStartBlock);
        for (int l = 0; l < nBlockLevel; ++l)
            pS[l]->m_nChildCount = static_cast<uint32_t>(nS[l] + 1);
        for (int l = nBlockLevel - 1; l >= 0; --l)
            RecountNode(pS[l]);
        nTo = nOldTotal;
    }
    if (pnFlagWord)
        *pnFlagWord = static_cast<int>(nStartFlags);
    return 1;
}
