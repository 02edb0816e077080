/*
 * Keeps a counted tree over the rows of a text, so that a byte offset, a view line or a document
 * line can be found without a scan from the top. A leaf holds one packed 32-bit entry per row, and
 * an inner node holds the sums of its children's rows, document lines and bytes. Query goes down
 * from the root past the children that end before the position, then scans one leaf; it leaves its
 * path in members of the tree, so two queries on one tree must not overlap. CollectStarts walks
 * from leaf to leaf for a range of lines. Nodes of all trees share one locked pool.
 */
#include "text/dynamic_tree.h"

#include "core/memory_pool.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Bytes of one node, header included. Each tree copies the size and the limits derived from it
// when it is built, so a change reaches only trees made afterwards.
int g_nDynamicTreeNodeSize = 1024;

// Nodes of every tree come from this pool. A find-in-files worker builds
// trees of hidden windows while the UI thread may edit its own, so the pool
// is locked (it is touched about once per leaf of rows).
std::mutex g_poolLock;

// Never destroyed: trees are registered with other pools (the editor's),
// which delete them during static destruction when the process ends without
// closing its documents (exit() from the platform when the display is
// lost); the trees then still give their nodes back here.
CMemoryPool& TreePool()
{
    static NoDestructor<CMemoryPool> s_pool;
    // A large index fills blocks of nodes one after the other.
    static const bool s_bLargePages = [] {
        // Runs once, before the first node is handed out, because PoolMalloc and PoolFree both
        // reach the pool through this function.
        s_pool->SetLargePages();
        return true;
    }();
    (void)s_bLargePages;
    return *s_pool;
}

void* PoolMalloc(uint64_t nSize)
{
    // Held for the pool call alone; AllocNode clears the node after the lock is gone.
    std::lock_guard<std::mutex> lock(g_poolLock);
    return TreePool().Malloc(nSize);
}

void PoolFree(void* p)
{
    std::lock_guard<std::mutex> lock(g_poolLock);
    TreePool().Free(p);
}

// An entry has the view line bit on top, the document line bit below it and the row's byte count
// in the low 16 bits, so one row holds at most 65535 bytes. For example 0xC0000050 is a row of 80
// bytes that begins both a view line and a document line.
constexpr uint32_t kEntryViewBit = 0x80000000u;
constexpr uint32_t kEntryDocBit = 0x40000000u;

int64_t NodeCount(const struTreeNode* pNode, int nSelector)
{
    switch (nSelector) {
    case nSELECT_VIEW_LINES: return pNode->m_nViewLineNumber;
    case nSELECT_DOC_LINES: return pNode->m_nDocLineNumber;
    case nSELECT_BYTES: return pNode->m_nByteCount;
    default: return 0;
    }
}

// Has to agree with the sums in RecountNode, which takes one view line per entry without looking
// at the bit. A stored entry therefore needs kEntryViewBit set, or the leaf scan and the node
// counts drift apart.
int64_t EntryCount(uint32_t nEntry, int nSelector)
{
    switch (nSelector) {
    case nSELECT_VIEW_LINES: return (nEntry & kEntryViewBit) ? 1 : 0;
    case nSELECT_DOC_LINES: return (nEntry & kEntryDocBit) ? 1 : 0;
    case nSELECT_BYTES: return nEntry & 0xffffu;
    default: return 0;
    }
}

void ShowTreeMessage(const char* szText, unsigned nType)
{
    ShowMessageBox(QString::fromLatin1(szText), nType);
}

} // namespace

int SetDynamicTreeNodeSize(int nSize)
{
    // The lower limit still leaves an inner node two children and a leaf four entries: 56 / 8 - 5
    // = 2 and 56 / 4 - 10 = 4.
    if (nSize < 56 || nSize > 65536)
        return 0;
    g_nDynamicTreeNodeSize = nSize;
    return 1;
}

int GetDynamicTreeNodeSize() { return g_nDynamicTreeNodeSize; }
// The 40 bytes taken off are room for the node header, and the next two functions divide the rest
// by 8 for child pointers and by 4 for entries. At 1024 that is 984 bytes, 123 children or 246
// rows. AllocNode puts the array right behind struTreeNode, so a header grown beyond 40 bytes
// would push the last slots out of the node.
int GetDynamicTreeChildStorage() { return g_nDynamicTreeNodeSize - 40; }
int GetDynamicTreeFanOut() { return g_nDynamicTreeNodeSize / 8 - 5; }
int GetDynamicTreeLeafCapacity() { return g_nDynamicTreeNodeSize / 4 - 10; }

int InitDynamicTree() { return 1; }
int ExitDynamicTree() { return 1; }

namespace {
std::mutex g_treeBusyLock;
int g_bTreeBusy = 0;
// The thread that took the flag last, so that a second take by it is seen.
std::thread::id g_treeBusyOwner;
} // namespace

// Returns the flag as it was: 0 means the caller has just taken it, anything else that it was
// already held.
int TestAndSetTreeBusy()
{
    std::lock_guard<std::mutex> lock(g_treeBusyLock);
    const int bWas = g_bTreeBusy;
    g_bTreeBusy = 1;
    // A failed try must not change the owner, or AcquireTreeBusy would take another thread's hold
    // for its own.
    if (!bWas)
        g_treeBusyOwner = std::this_thread::get_id();
    return bWas;
}

void SetTreeBusy(int bBusy)
{
    std::lock_guard<std::mutex> lock(g_treeBusyLock);
    g_bTreeBusy = bBusy;
    // The default id belongs to no running thread, so a cleared flag matches nobody in the owner
    // test.
    g_treeBusyOwner = bBusy ? std::this_thread::get_id() : std::thread::id();
}

// Polls every 10 ms until the flag is free. The flag keeps no count: after a second take by the
// same thread, the first SetTreeBusy(0) clears it for both.
void AcquireTreeBusy()
{
    while (TestAndSetTreeBusy()) {
        bool bOwnTake;
        {
            // A scope of its own, so the lock is released before the message box and the sleep;
            // held there, it would keep the owner from clearing the flag.
            std::lock_guard<std::mutex> lock(g_treeBusyLock);
            bOwnTake = g_treeBusyOwner == std::this_thread::get_id();
        }
        if (bOwnTake) {
            // Waiting for itself would never end: the caller goes on under
            // the flag it already holds.
            ShowMessageBox(QStringLiteral("AcquireTreeBusy: the line index is already busy on this thread"), MB_OK);
            assert(!"line index busy flag taken twice by one thread");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ---------------------------------------------------------------------------
// Construction and bookkeeping

CDynamicTree::CDynamicTree()
    : m_nNodeSize(GetDynamicTreeNodeSize()),
      m_nChildStorage(GetDynamicTreeChildStorage()),
      m_nFanOut(GetDynamicTreeFanOut()),
      m_nLeafCapacity(GetDynamicTreeLeafCapacity())
{
    static std::atomic<uint64_t> s_nTrees{0};
    // Ids start at 1. Relaxed order is enough, since the number only has to be unique and guards
    // no other data.
    m_nTreeId = s_nTrees.fetch_add(1, std::memory_order_relaxed) + 1;
    m_pRoot = AllocNode(nIS_LEAF_NODE);
    // Depth counts levels with the leaves included, so a tree of depth 1 has a leaf as its root.
    // The index -1 below says that no entry of that leaf is chosen yet.
    m_nDepth = 1;
    m_pPathNode[0] = m_pRoot;
    m_nPathIndex[0] = -1;
    m_pAppendNode[0] = m_pRoot;
    m_nAppendIndex[0] = -1;
}

CDynamicTree::~CDynamicTree()
{
    if (m_pRoot)
        CDynamicTree::FreeSubtree(m_pRoot);
}

struTreeNode* CDynamicTree::AllocNode(uint32_t nFlags)
{
    void* p = PoolMalloc(static_cast<uint64_t>(m_nNodeSize));
    if (!p)
        return nullptr;
    // The zeros matter for inner nodes: FreeSubtree looks at all m_nFanOut slots, used or not, and
    // would follow whatever a recycled node had left there.
    std::memset(p, 0, static_cast<size_t>(m_nNodeSize));
    auto* pNode = static_cast<struTreeNode*>(p);
    pNode->m_nNodeFlag = nFlags;
    // Header and array are one allocation, so a single PoolFree gives back both.
    pNode->m_pChildArray = reinterpret_cast<char*>(pNode) + sizeof(struTreeNode);
    return pNode;
}

// Frees the children before the node itself. Returns 0 only for a null node.
int CDynamicTree::FreeSubtree(struTreeNode* pNode)
{
    if (!pNode)
        return 0;
    Touch();
    if (!pNode->IsLeaf()) {
        // Every slot, also those past the children in use: nodes left there
        // by a cut or a reset belong to this node alone.
        struTreeNode** ppChildren = pNode->Children();
        for (int i = 0; i < m_nFanOut; ++i) {
            if (ppChildren[i]) {
                FreeSubtree(ppChildren[i]);
                ppChildren[i] = nullptr;
            }
        }
    }
    // Lets Reset see that the root is gone and allocate a new leaf.
    if (pNode == m_pRoot)
        m_pRoot = nullptr;
    PoolFree(pNode);
    return 1;
}

void CDynamicTree::FreeStaleSlot(struTreeNode* pNode, int nSlot)
{
    // Leaves are turned away because their storage holds 32-bit entries, which would be read here
    // as pointers.
    if (pNode->IsLeaf() || nSlot < 0 || nSlot >= m_nFanOut)
        return;
    struTreeNode*& pSlot = pNode->Children()[nSlot];
    if (pSlot) {
        FreeSubtree(pSlot);
        pSlot = nullptr;
    }
}

// Only counts and the full flag go; the child slots stay filled. An emptied inner node still owns
// the nodes below it, and FreeSubtree or FreeStaleSlot frees them later.
void CDynamicTree::EmptyNode(struTreeNode* pNode)
{
    pNode->m_nChildCount = 0;
    pNode->m_nViewLineNumber = 0;
    pNode->m_nDocLineNumber = 0;
    pNode->m_nByteCount = 0;
    pNode->m_nNodeFlag &= ~nIS_FULL_NODE;
}

// Only a leaf's storage is wiped. In an inner node the slots are what still leads to the old
// children, and clearing them would lose those nodes to the pool.
void CDynamicTree::ClearForReuse(struTreeNode* pNode)
{
    EmptyNode(pNode);
    if (pNode->IsLeaf())
        std::memset(pNode->m_pChildArray, 0, static_cast<size_t>(m_nChildStorage));
}

void CDynamicTree::Reset()
{
    Touch();
    if (m_pBuffer)
        m_pBuffer->Recount();
    if (!m_pRoot) {
        m_pRoot = AllocNode(nIS_LEAF_NODE);
        m_nDepth = 1;
    }
    // Both paths now run down the first child of each level, with -1 at the leaf level for no
    // entry. An existing tree keeps its depth and its nodes.
    for (int i = 0; i < DYNAMIC_TREE_MAX_DEPTH; ++i) {
        m_nPathIndex[i] = 0;
        m_nAppendIndex[i] = 0;
    }
    m_nPathIndex[m_nDepth - 1] = -1;
    m_nAppendIndex[m_nDepth - 1] = -1;
    m_pPathNode[0] = m_pRoot;
    m_pAppendNode[0] = m_pRoot;
    m_bAppendPathValid = 1;
    // Nodes below the root keep their old counts, which is why Query and CollectStarts check the
    // root's count before they go down.
    if (m_pRoot)
        EmptyNode(m_pRoot);
}

int64_t CDynamicTree::GetTotalBytes() const { return m_pRoot ? m_pRoot->m_nByteCount : 0; }
int64_t CDynamicTree::GetDocLineCount() const { return m_pRoot ? m_pRoot->m_nDocLineNumber : 0; }
int64_t CDynamicTree::GetViewLineCount() const { return m_pRoot ? m_pRoot->m_nViewLineNumber : 0; }

int CDynamicTree::GetAttrAtOffset(int64_t) { return 1; }
int CDynamicTree::RescanAttrAtOffset(int64_t) { return 1; }

void CDynamicTree::UpdateFullFlag(struTreeNode* pNode)
{
    bool bFull;
    if (pNode->IsLeaf()) {
        bFull = pNode->m_nChildCount >= static_cast<uint32_t>(m_nLeafCapacity);
    } else {
        // An inner node with all slots in use still has room while its last child has some, so
        // fullness follows the right edge and children must be updated before their parent. The
        // count test comes first and keeps the index below from reaching -1 in an empty node.
        bFull = pNode->m_nChildCount >= static_cast<uint32_t>(m_nFanOut) &&
                pNode->Children()[pNode->m_nChildCount - 1] &&
                pNode->Children()[pNode->m_nChildCount - 1]->IsFull();
    }
    if (bFull)
        pNode->m_nNodeFlag |= nIS_FULL_NODE;
    else
        pNode->m_nNodeFlag &= ~nIS_FULL_NODE;
}

// Adds up one level only, trusting the sums stored in the children, so after a change nodes are
// recounted from the leaf upwards. A leaf with a document line of 80 bytes that wraps into a
// second row of 30 gets 2 view lines, 1 document line and 110 bytes.
void CDynamicTree::RecountNode(struTreeNode* pNode)
{
    int64_t nView = 0, nDoc = 0, nBytes = 0;
    if (pNode->IsLeaf()) {
        const uint32_t* pEntries = pNode->Entries();
        for (uint32_t i = 0; i < pNode->m_nChildCount; ++i) {
            nView += 1;
            nDoc += (pEntries[i] & kEntryDocBit) ? 1 : 0;
            nBytes += pEntries[i] & 0xffffu;
        }
    } else {
        struTreeNode** ppChildren = pNode->Children();
        for (uint32_t i = 0; i < pNode->m_nChildCount; ++i) {
            if (!ppChildren[i])
                continue;
            nView += ppChildren[i]->m_nViewLineNumber;
            nDoc += ppChildren[i]->m_nDocLineNumber;
            nBytes += ppChildren[i]->m_nByteCount;
        }
    }
    pNode->m_nViewLineNumber = nView;
    pNode->m_nDocLineNumber = nDoc;
    pNode->m_nByteCount = nBytes;
    UpdateFullFlag(pNode);
}

// ---------------------------------------------------------------------------
// Queries

CDynamicTree::QueryResult CDynamicTree::Query(QueryKind nKind, int64_t nPosition, int nSelector)
{
    // Indexed by nKind, so the order of both tables must follow QueryKind. The null entry makes an
    // offset query that ends off a leaf return without a message.
    static const char* const kNullMessages[] = {
        "(CDynamicTree::GetLineAttribute): pNodeParent == NULL",
        "(CDynamicTree::GetAttrByLineIndex): pNodeParent == NULL",
        "(CDynamicTree::GetAttrByOffset): pNodeParent == NULL",
    };
    static const char* const kNotLeafMessages[] = {
        "(CDynamicTree::GetLineAttribute)The last node is not leaf!!",
        "(CDynamicTree::GetAttrByLineIndex)The last node is not leaf!!",
        nullptr,
    };

    QueryResult r;
    struTreeNode* pNode = m_pRoot;
    if (!pNode) {
        r.m_nDocLine = r.m_nViewLine = -1;
        return r;
    }
    // A position at or past the end still lands on the last row; bExists is then false and keeps
    // nIS_DOC_LINE_BEG from being added below. With rows of 10, 20 and 5 bytes, offset 35 gives
    // row 2, which starts at 30.
    const bool bExists = nPosition < NodeCount(pNode, nSelector);
    if (bExists)
        r.m_nAttribute |= nIS_VIEW_LINE_BEG;
    const int64_t nRows = pNode->m_nViewLineNumber;
    if (nRows <= 0) {
        // Nothing to find; nodes kept by Reset must not answer.
        r.m_nDocLine = r.m_nViewLine = -1;
        return r;
    }

    int64_t nSoFar = 0;   // counted under the selector
    m_pPathNode[0] = pNode;
    for (int nLevel = 0; nLevel < m_nDepth - 1; ++nLevel) {
        struTreeNode** ppChildren = pNode->Children();
        const int nCount = static_cast<int>(pNode->m_nChildCount);
        int j = 0;
        struTreeNode* pChild = nullptr;
        for (; j < nCount; ++j) {
            pChild = ppChildren[j];
            if (!pChild)
                break;
            // The second half of the test below is for positions past the end: a child whose rows
            // bring the count up to nRows holds the last row, so the walk enters it instead of
            // running off the node.
            const int64_t nNext = nSoFar + NodeCount(pChild, nSelector);
            // A node emptied by a removal holds no row: pass it, or a
            // position below 0 would stop in it and find nothing.
            if (pChild->m_nViewLineNumber > 0 &&
                (nPosition < nNext || r.m_nViewLine + pChild->m_nViewLineNumber >= nRows))
                break;
            r.m_nDocLine += pChild->m_nDocLineNumber;
            r.m_nViewLine += pChild->m_nViewLineNumber;
            r.m_nStartOffset += pChild->m_nByteCount;
            nSoFar = nNext;
        }
        m_nPathIndex[nLevel] = j;
        if (j >= nCount || !pChild) {
            ShowTreeMessage(kNullMessages[nKind], MB_OK | MB_ICONERROR);
            r.m_bOk = 0;
            return r;
        }
        m_pPathNode[nLevel + 1] = pChild;
        pNode = pChild;
    }

    const int nLeafLevel = m_nDepth - 1;
    if (!pNode->IsLeaf()) {
        if (kNotLeafMessages[nKind])
            ShowTreeMessage(kNotLeafMessages[nKind], MB_OK);
        r.m_nDocLine -= 1;
        r.m_nViewLine -= 1;
        return r;
    }

    // For line queries the leaf index ends up at the last entry up to the stop that begins a
    // document line. It stays -1 when that line began in an earlier leaf. Offset queries leave the
    // index alone.
    if (nKind != QUERY_BY_OFFSET)
        m_nPathIndex[nLeafLevel] = -1;
    const uint32_t* pEntries = pNode->Entries();
    const int nCount = static_cast<int>(pNode->m_nChildCount);
    int k = 0;
    for (; k < nCount; ++k) {
        const uint32_t nEntry = pEntries[k];
        if (nEntry & kEntryDocBit) {
            r.m_nDocLine += 1;
            if (nKind != QUERY_BY_OFFSET)
                m_nPathIndex[nLeafLevel] = k;
        }
        if (nEntry & kEntryViewBit)
            r.m_nViewLine += 1;
        // nSoFar takes in the current row before the test, while m_nStartOffset gets the row's
        // bytes only after it, so on a stop the offset is still the row's start. With rows of 10,
        // 20 and 5 bytes, offset 12 stops at the second row with nSoFar 30 and start 10.
        nSoFar += EntryCount(nEntry, nSelector);
        if (nPosition < nSoFar || r.m_nViewLine >= nRows || k == nCount - 1)
            break;
        r.m_nStartOffset += nEntry & 0xffffu;
    }
    if (k < nCount) {
        const uint32_t nEntry = pEntries[k];
        r.m_nStopIndex = k;
        if ((nEntry & kEntryDocBit) && bExists)
            r.m_nAttribute |= nIS_DOC_LINE_BEG;
        r.m_nAttribute |= static_cast<int>(nEntry & static_cast<uint32_t>(nLINE_SCAN_STATE_MASK));
        if (nKind != QUERY_BY_OFFSET && (nEntry & kEntryViewBit))
            r.m_nAttribute |= nIS_VIEW_LINE_BEG;
    }
    // The scan counted the found row and its document line too; taking one off turns the counts
    // into indexes from 0.
    r.m_nDocLine -= 1;
    r.m_nViewLine -= 1;
    return r;
}

int64_t CDynamicTree::GetRowStarts(int64_t nFirst, int64_t nCount, int64_t* pStarts)
{
    return CollectStarts(nFirst, nCount, nSELECT_VIEW_LINES, pStarts);
}

int64_t CDynamicTree::GetDocLineStarts(int64_t nFirst, int64_t nCount, int64_t* pStarts)
{
    return CollectStarts(nFirst, nCount, nSELECT_DOC_LINES, pStarts);
}

// Goes down once and then reads entries in order, instead of one search per line. pStarts needs
// room for nCount values; the return value is how many were written, fewer when the lines run out.
int64_t CDynamicTree::CollectStarts(int64_t nFirst, int64_t nCount, int nSelector, int64_t* pStarts)
{
    const bool bDocLines = nSelector == nSELECT_DOC_LINES;
    const int64_t nLines = bDocLines ? (m_pRoot ? m_pRoot->m_nDocLineNumber : 0) : (m_pRoot ? m_pRoot->m_nViewLineNumber : 0);
    if (!m_pRoot || nFirst < 0 || nCount <= 0 || nFirst >= nLines)
        return 0;
    nCount = std::min(nCount, nLines - nFirst);
    // Quick mode does not walk the nodes here: each start comes from its own GetAttrByLineIndex
    // call.
    if (m_bQuickMode) {
        int64_t nDocLine = 0;
        int nAttribute = 0;
        for (int64_t i = 0; i < nCount; ++i)
            pStarts[i] = GetAttrByLineIndex(nFirst + i, nSelector, nDocLine, nAttribute);
        return nCount;
    }
    // Every stored row is a view line; a document line begins at a row
    // with the bit.
    const auto counts = [bDocLines](uint32_t nEntry) { return !bDocLines || (nEntry & kEntryDocBit) != 0; };

    // Down to the leaf of line nFirst, keeping the path; lines are counted
    // and bytes summed over the children passed.
    struTreeNode* pPath[DYNAMIC_TREE_MAX_DEPTH];
    int nIndex[DYNAMIC_TREE_MAX_DEPTH];
    int nLevel = 0;
    int64_t nLine = 0;
    int64_t nOffset = 0;
    struTreeNode* pNode = m_pRoot;
    while (!pNode->IsLeaf()) {
        if (nLevel >= DYNAMIC_TREE_MAX_DEPTH - 1)
            return 0;
        struTreeNode** ppChildren = pNode->Children();
        const int nChildren = static_cast<int>(pNode->m_nChildCount);
        int j = 0;
        for (; j < nChildren && ppChildren[j]; ++j) {
            // With children of 100 and 50 lines and nFirst 120, the first is passed (100 is not
            // above 120) and the second is entered (150 is), with nLine at 100.
            const int64_t nBelow = NodeCount(ppChildren[j], nSelector);
            if (ppChildren[j]->m_nViewLineNumber > 0 && nLine + nBelow > nFirst)
                break;
            nLine += nBelow;
            nOffset += ppChildren[j]->m_nByteCount;
        }
        if (j >= nChildren || !ppChildren[j])
            return 0;
        pPath[nLevel] = pNode;
        nIndex[nLevel] = j;
        ++nLevel;
        pNode = ppChildren[j];
    }

    int64_t nDone = 0;
    uint32_t k = 0;
    for (;;) {
        const LineEntry* pEntries = pNode->Entries();
        for (; k < pNode->m_nChildCount && nDone < nCount; ++k) {
            if (counts(pEntries[k])) {
                // In the first leaf, lines before nFirst are only counted. The offset is stored
                // before the row's own bytes are added, and rows that begin no counted line still
                // add theirs.
                if (nLine >= nFirst)
                    pStarts[nDone++] = nOffset;
                ++nLine;
            }
            nOffset += pEntries[k] & 0xffffu;
        }
        if (nDone >= nCount)
            return nDone;
        // The next leaf that holds a row: up to the first level with a
        // further child, then down its first children.
        pNode = nullptr;
        // nLevel is the number of path entries above the current node, so the step down comes
        // first and gives the parent's level. The increment after the loop makes it fit the child
        // just chosen.
        while (nLevel > 0 && !pNode) {
            --nLevel;
            struTreeNode* pParent = pPath[nLevel];
            struTreeNode** ppChildren = pParent->Children();
            for (int j = nIndex[nLevel] + 1; j < static_cast<int>(pParent->m_nChildCount) && ppChildren[j]; ++j) {
                if (ppChildren[j]->m_nViewLineNumber > 0) {
                    nIndex[nLevel] = j;
                    pNode = ppChildren[j];
                    break;
                }
            }
        }
        if (!pNode)
            return nDone;
        ++nLevel;
        while (!pNode->IsLeaf()) {
            if (nLevel >= DYNAMIC_TREE_MAX_DEPTH - 1)
                return nDone;
            struTreeNode** ppChildren = pNode->Children();
            int j = 0;
            while (j < static_cast<int>(pNode->m_nChildCount) && ppChildren[j] &&
                   ppChildren[j]->m_nViewLineNumber == 0)
                ++j;
            // No child with a row is left under this node, so the starts found so far are
            // returned.
            if (j >= static_cast<int>(pNode->m_nChildCount) || !ppChildren[j])
                return nDone;
            pPath[nLevel] = pNode;
            nIndex[nLevel] = j;
            ++nLevel;
            pNode = ppChildren[j];
        }
        k = 0;
    }
}

int64_t CDynamicTree::GetLineAttribute(int64_t nPosition, int nSelector, int64_t& nDocLine,
                                       int& nAttribute, int64_t& nViewLine, int64_t& nStartOffset)
{
    const QueryResult r = Query(QUERY_LINE_ATTRIBUTE, nPosition, nSelector);
    nDocLine = r.m_nDocLine;
    nAttribute = r.m_nAttribute;
    nViewLine = r.m_nViewLine;
    nStartOffset = r.m_nStartOffset;
    // A failed walk returns 0, which is also the start of the first row; the output values are set
    // in either case.
    return r.m_bOk ? r.m_nStartOffset : 0;
}

int CDynamicTree::GetAttrByOffset(int64_t nOffset, int64_t& nDocLine, int& nAttribute,
                                  int64_t& nViewLine, int64_t& nRowStart)
{
    const QueryResult r = Query(QUERY_BY_OFFSET, nOffset, nSELECT_BYTES);
    nDocLine = r.m_nDocLine;
    nAttribute = r.m_nAttribute;
    nViewLine = r.m_nViewLine;
    nRowStart = r.m_nStartOffset;
    // Unlike the two line lookups, this one returns the success flag, and the row's start goes out
    // through nRowStart.
    return r.m_bOk;
}

int64_t CDynamicTree::GetAttrByLineIndex(int64_t nLine, int nSelector, int64_t& nDocLine,
                                         int& nAttribute)
{
    const QueryResult r = Query(QUERY_BY_LINE_INDEX, nLine, nSelector);
    nDocLine = r.m_nDocLine;
    nAttribute = r.m_nAttribute;
    return r.m_bOk ? r.m_nStartOffset : 0;
}
