/*
 * Turns shown row numbers into view lines and back while parts of a text are folded.
 * AddHiddenLines fills the gap before a hidden run with shown lines, asks AdvanceCursor for a slot
 * when the kind of run changes, and lets AddToPath add the count from the root down to the current
 * leaf. The two lookups go down from the root by those counters, then step through one leaf's
 * runs. The root, the leaf cursor, the level count and the slot path describe one append position,
 * so they have to change together.
 */
#include "text/collapse_line_index.h"

#include "core/memory_pool.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <cstring>
#include <mutex>

namespace {

// Never destroyed, as the pools of the trees and buffers (docs/memory.md).
NoDestructor<CMemoryPool> g_poolCollapseIndexStorage(0);
CMemoryPool& g_poolCollapseIndex = *g_poolCollapseIndexStorage;
// Indexes of different windows may be rebuilt on a worker and the UI thread.
std::mutex g_mutexCollapseIndexPool;

constexpr uint64_t IS_LEAF_NODE = struCollapseNode::IS_LEAF_NODE;
// The leaf bit shares its word with the hidden count, so the count has to be masked before it is
// compared or summed.
constexpr uint64_t kCountMask = ~IS_LEAF_NODE;

struCollapseNode* ChildAt(const struCollapseNode* pNode, int nSlot)
{
    // Valid for inner nodes only: on a leaf the slot is a run length and would become a wild
    // pointer. An empty slot gives null.
    return reinterpret_cast<struCollapseNode*>(static_cast<uintptr_t>(pNode->m_anSlots[nSlot]));
}

uint64_t HiddenOf(const struCollapseNode* pNode)
{
    return pNode->m_nHiddenLineNumber & kCountMask;
}

int64_t TotalOf(const struCollapseNode* pNode)
{
    return static_cast<int64_t>(HiddenOf(pNode)) + pNode->m_nShownLineNumber;
}

bool IsLeaf(const struCollapseNode* pNode)
{
    return (pNode->m_nHiddenLineNumber & IS_LEAF_NODE) != 0;
}

void ReportNotLeaf()
{
    ShowMessageBox(QStringLiteral("!(pNodeCur->m_nHiddenLineNumber & IS_LEAF_NODE)"), MB_OK);
}

} // namespace

CCollapseLineIndex::CCollapseLineIndex()
    : m_pNodeRoot(nullptr),
      m_pLeafCur(nullptr),
      m_nLevelCount(0),
      m_anSlotPath{},
      m_nLastHiddenStart(0),
      m_nLastHiddenCount(0),
      m_bEnabled(1)
{
}

CCollapseLineIndex::~CCollapseLineIndex() = default;

struCollapseNode* CCollapseLineIndex::NewNode()
{
    void* p;
    {
        std::lock_guard<std::mutex> lock(g_mutexCollapseIndexPool);
        p = g_poolCollapseIndex.Malloc(sizeof(struCollapseNode));
    }
    auto* pNode = static_cast<struCollapseNode*>(p);
    // Zeroed memory means empty slots, zero counts and no leaf bit, so a caller that wants a leaf
    // has to set the bit itself.
    if (pNode)
        std::memset(pNode, 0, sizeof(struCollapseNode));
    return pNode;
}

void CCollapseLineIndex::FreeNode(struCollapseNode* pNode)
{
    if (!pNode)
        return;
    // A leaf's slots hold runs, not pointers, so the recursion has to stop there.
    if (!IsLeaf(pNode)) {
        for (int i = 0; i < COLLAPSE_NODE_SLOTS; ++i)
            FreeNode(ChildAt(pNode, i));
    }
    // Locked only after the children are done: the mutex is not recursive, and holding it across
    // the recursive calls would deadlock.
    std::lock_guard<std::mutex> lock(g_mutexCollapseIndexPool);
    g_poolCollapseIndex.Free(pNode);
}

int CCollapseLineIndex::IsInUse() const
{
    return m_bEnabled && m_pNodeRoot && TotalOf(m_pNodeRoot) > 0;
}

int CCollapseLineIndex::HasNoHiddenLines() const
{
    // The count is read without the leaf bit; a root that is itself a leaf would otherwise never
    // compare equal to 0.
    return !m_bEnabled || !m_pNodeRoot || HiddenOf(m_pNodeRoot) == 0;
}

int64_t CCollapseLineIndex::GetViewLineNumber()
{
    if (!m_pNodeRoot) {
        ShowMessageBox(QStringLiteral("CCollapseLineIndex::GetViewLineNumber: m_pNodeRoot == NULL"), MB_OK);
        return 0;
    }
    return TotalOf(m_pNodeRoot);
}

int64_t CCollapseLineIndex::GetCollpasedViewLineNumber()
{
    if (!m_pNodeRoot) {
        ShowMessageBox(QStringLiteral("CCollapseLineIndex::GetCollpasedViewLineNumber: m_pNodeRoot == NULL"),
                       MB_OK);
        return 0;
    }
    return m_pNodeRoot->m_nShownLineNumber;
}

int64_t CCollapseLineIndex::CollapseShownLineToViewLine(int64_t nShownRow)
{
    if (!m_pNodeRoot) {
        ShowMessageBox(QStringLiteral("CCollapseLineIndex::CollapseShownLineToViewLine: m_pNodeRoot == NULL"),
                       MB_OK);
        return 0;
    }
    // Past the last shown row every hidden line lies before it. This check also keeps the descent
    // inside the filled children: after Reset, later slots can still point to nodes with old
    // counters.
    if (nShownRow >= m_pNodeRoot->m_nShownLineNumber)
        return nShownRow + static_cast<int64_t>(HiddenOf(m_pNodeRoot));

    int64_t nShownBefore = 0;
    int64_t nLinesBefore = 0;
    const struCollapseNode* pNodeCur = m_pNodeRoot;
    while (!IsLeaf(pNodeCur)) {
        const struCollapseNode* pNext = nullptr;
        for (int i = 0; i < COLLAPSE_NODE_SLOTS; ++i) {
            const struCollapseNode* pChild = ChildAt(pNodeCur, i);
            if (!pChild)
                break;
            // Strictly greater, so a row equal to the child's shown count belongs to a later
            // child. A child with hidden lines only is passed over, but its lines still count.
            if (pChild->m_nShownLineNumber > nShownRow - nShownBefore) {
                pNext = pChild;
                break;
            }
            nShownBefore += pChild->m_nShownLineNumber;
            nLinesBefore += TotalOf(pChild);
        }
        if (!pNext)
            break;
        pNodeCur = pNext;
    }
    if (!IsLeaf(pNodeCur)) {
        // A broken tree: never read child pointers as runs.
        ReportNotLeaf();
        return nShownRow + nLinesBefore - nShownBefore;
    }

    for (int i = 0; i < COLLAPSE_NODE_SLOTS; ++i) {
        uint64_t nRun = pNodeCur->m_anSlots[i];
        if (nRun == 0)
            break;
        int64_t nLen = static_cast<int64_t>(nRun & ~IS_HIDDEN_RUN);
        // Hidden runs are passed even when no shown rows are left to skip, so the row right after
        // a fold lands behind it: row 10 in the example gives 15, not 10.
        if (nRun & IS_HIDDEN_RUN) {
            nLinesBefore += nLen;
        } else if (nShownBefore + nLen <= nShownRow) {
            nShownBefore += nLen;
            nLinesBefore += nLen;
        } else {
            break;
        }
    }
    return nShownRow + nLinesBefore - nShownBefore;
}

int64_t CCollapseLineIndex::ViewLineToCollapseShownLine(int64_t nViewLine)
{
    if (!m_pNodeRoot) {
        ShowMessageBox(QStringLiteral("CCollapseLineIndex::ViewLineToCollapseShownLine: m_pNodeRoot == NULL"),
                       MB_OK);
        return 0;
    }
    if (nViewLine >= TotalOf(m_pNodeRoot))
        return nViewLine - static_cast<int64_t>(HiddenOf(m_pNodeRoot));

    int64_t nLinesBefore = 0;
    int64_t nShownBefore = 0;
    const struCollapseNode* pNodeCur = m_pNodeRoot;
    while (!IsLeaf(pNodeCur)) {
        const struCollapseNode* pNext = nullptr;
        for (int i = 0; i < COLLAPSE_NODE_SLOTS; ++i) {
            const struCollapseNode* pChild = ChildAt(pNodeCur, i);
            if (!pChild)
                break;
            if (TotalOf(pChild) > nViewLine - nLinesBefore) {
                pNext = pChild;
                break;
            }
            nLinesBefore += TotalOf(pChild);
            nShownBefore += pChild->m_nShownLineNumber;
        }
        if (!pNext)
            break;
        pNodeCur = pNext;
    }
    if (!IsLeaf(pNodeCur)) {
        ReportNotLeaf();
        return nShownBefore + nViewLine - nLinesBefore;
    }

    for (int i = 0; i < COLLAPSE_NODE_SLOTS; ++i) {
        uint64_t nRun = pNodeCur->m_anSlots[i];
        if (nRun == 0)
            break;
        int64_t nLen = static_cast<int64_t>(nRun & ~IS_HIDDEN_RUN);
        if (nLinesBefore + nLen > nViewLine) {
            if (nRun & IS_HIDDEN_RUN)
                return nShownBefore - 1;
            break;
        }
        nLinesBefore += nLen;
        if (!(nRun & IS_HIDDEN_RUN))
            nShownBefore += nLen;
    }
    return nShownBefore + nViewLine - nLinesBefore;
}

// Empties the index but keeps its nodes and depth for the next fill. Only the nodes along slot 0
// are cleared here; AdvanceCursor clears the others when it reaches them again.
void CCollapseLineIndex::Reset()
{
    if (!m_pNodeRoot)
        return;
    struCollapseNode* pNode = m_pNodeRoot;
    for (int nLevel = 0; nLevel < m_nLevelCount; ++nLevel) {
        m_anSlotPath[nLevel] = 0;
        pNode->m_nShownLineNumber = 0;
        if (nLevel == m_nLevelCount - 1) {
            pNode->m_nHiddenLineNumber = IS_LEAF_NODE;
            std::memset(pNode->m_anSlots, 0, sizeof(pNode->m_anSlots));
            m_pLeafCur = pNode;
        } else {
            pNode->m_nHiddenLineNumber = 0;
            pNode = ChildAt(pNode, 0);
        }
    }
    m_nLastHiddenStart = 0;
    m_nLastHiddenCount = 0;
}

void CCollapseLineIndex::RemoveAll()
{
    FreeNode(m_pNodeRoot);
    m_pNodeRoot = nullptr;
    m_pLeafCur = nullptr;
    m_nLevelCount = 0;
    m_nLastHiddenStart = 0;
    m_nLastHiddenCount = 0;
}

int CCollapseLineIndex::CreateRoot()
{
    struCollapseNode* pNode = NewNode();
    if (!pNode)
        return 0;
    pNode->m_nHiddenLineNumber = IS_LEAF_NODE;
    m_pNodeRoot = pNode;
    m_pLeafCur = pNode;
    m_nLevelCount = 1;
    m_anSlotPath[0] = 0;
    m_nLastHiddenStart = 0;
    m_nLastHiddenCount = 0;
    return 1;
}

int CCollapseLineIndex::ExpandTree()
{
    if (m_nLevelCount >= COLLAPSE_MAX_LEVELS) {
        ShowMessageBox(QStringLiteral("CCollapseLineIndex::ExpandTree: Stack overflow!!!!"), MB_OK);
        return 0;
    }
    struCollapseNode* pNode = NewNode();
    if (!pNode)
        return 0;
    // HiddenOf drops the leaf bit, which the old root may carry; the new root is an inner node and
    // must not look like a leaf.
    pNode->m_nHiddenLineNumber = HiddenOf(m_pNodeRoot);
    pNode->m_nShownLineNumber = m_pNodeRoot->m_nShownLineNumber;
    pNode->m_anSlots[0] = reinterpret_cast<uintptr_t>(m_pNodeRoot);
    // Each old level moves one down. Copying from the deepest entry upwards keeps an entry from
    // being overwritten before it is moved.
    for (int i = m_nLevelCount; i > 0; --i)
        m_anSlotPath[i] = m_anSlotPath[i - 1];
    m_anSlotPath[0] = 0;
    m_pNodeRoot = pNode;
    ++m_nLevelCount;
    return 1;
}

int CCollapseLineIndex::AdvanceCursor()
{
    if (!m_pNodeRoot)
        return CreateRoot();
    int nLeafLevel = m_nLevelCount - 1;
    // An empty slot is already fresh, as after CreateRoot or Reset.
    if (m_pLeafCur->m_anSlots[m_anSlotPath[nLeafLevel]] == 0)
        return 1;
    if (m_anSlotPath[nLeafLevel] <= COLLAPSE_NODE_SLOTS - 2) {
        ++m_anSlotPath[nLeafLevel];
        return 1;
    }

    // With one level the root is the leaf. Once its slot 49 is used, ExpandTree turns the path
    // {49} into {0, 49}, and the next leaf goes into slot 1 of the new root.
    if (m_anSlotPath[0] == COLLAPSE_NODE_SLOTS - 1) {
        if (!ExpandTree())
            return 0;
    }
    // Read again, since ExpandTree may have added a level. The loop then finds the deepest inner
    // level whose slot can still move on.
    nLeafLevel = m_nLevelCount - 1;
    int nLevel = nLeafLevel - 1;
    while (nLevel > 0 && m_anSlotPath[nLevel] > COLLAPSE_NODE_SLOTS - 2)
        --nLevel;

    struCollapseNode* pParent = m_pNodeRoot;
    for (int i = 0; i < nLevel; ++i)
        pParent = ChildAt(pParent, m_anSlotPath[i]);

    // Take the next slot at nLevel, then slot 0 of every level below it,
    // reusing the nodes a former fill left there.
    int nSlot = m_anSlotPath[nLevel] + 1;
    for (int i = nLevel; i < nLeafLevel; ++i) {
        struCollapseNode* pChild = ChildAt(pParent, nSlot);
        if (!pChild) {
            pChild = NewNode();
            if (!pChild)
                return 0;
            pParent->m_anSlots[nSlot] = reinterpret_cast<uintptr_t>(pChild);
        }
        m_anSlotPath[i] = nSlot;
        // A reused node still carries the counts of the former fill, which would be added to the
        // new ones.
        pChild->m_nHiddenLineNumber = 0;
        pChild->m_nShownLineNumber = 0;
        pParent = pChild;
        nSlot = 0;
    }
    pParent->m_nHiddenLineNumber = IS_LEAF_NODE;
    // Old runs have to go too: AddToPath adds to what a slot holds, and the lookups read on until
    // an empty slot.
    std::memset(pParent->m_anSlots, 0, sizeof(pParent->m_anSlots));
    m_anSlotPath[nLeafLevel] = 0;
    m_pLeafCur = pParent;
    return 1;
}

void CCollapseLineIndex::AddToPath(int64_t nCount, bool bHidden)
{
    struCollapseNode* pNode = m_pNodeRoot;
    for (int nLevel = 0; nLevel < m_nLevelCount; ++nLevel) {
        // The leaf bit is the top bit of this counter, so adding to the low bits leaves it set.
        if (bHidden)
            pNode->m_nHiddenLineNumber += static_cast<uint64_t>(nCount);
        else
            pNode->m_nShownLineNumber += nCount;
        if (nLevel < m_nLevelCount - 1)
            pNode = ChildAt(pNode, m_anSlotPath[nLevel]);
    }
    // The count joins the run already in the slot. The caller has to advance first when that run
    // is of the other kind, or shown and hidden lines would merge.
    uint64_t& nRun = m_pLeafCur->m_anSlots[m_anSlotPath[m_nLevelCount - 1]];
    if (bHidden)
        nRun = IS_HIDDEN_RUN | ((nRun & ~IS_HIDDEN_RUN) + static_cast<uint64_t>(nCount));
    else
        nRun += static_cast<uint64_t>(nCount);
}

// Calls have to come in order of nFirstLine. (10, 5) stores 10 shown and 5 hidden lines; (12, 6)
// then overlaps and adds only 18 - 15 = 3 hidden ones; (30, 0) closes with 12 shown. A run inside
// the covered part, such as (11, 2), changes nothing and returns 1. Closing does not move the
// covered end, so it must be the last call before a Reset.
int CCollapseLineIndex::AddHiddenLines(int64_t nFirstLine, int64_t nCount)
{
    if (!m_pNodeRoot && !CreateRoot())
        return 0;
    const int64_t nCovered = m_nLastHiddenStart + m_nLastHiddenCount;
    auto slotIsHidden = [this] {
        return (m_pLeafCur->m_anSlots[m_anSlotPath[m_nLevelCount - 1]] & IS_HIDDEN_RUN) != 0;
    };
    auto slotIsShown = [this] {
        uint64_t nRun = m_pLeafCur->m_anSlots[m_anSlotPath[m_nLevelCount - 1]];
        return nRun != 0 && !(nRun & IS_HIDDEN_RUN);
    };

    if (nCovered < nFirstLine) {
        if (slotIsHidden() && !AdvanceCursor())
            return 0;
        AddToPath(nFirstLine - nCovered, false);
        if (nCount > 0) {
            if (slotIsShown() && !AdvanceCursor()) {
                // The shown lines are in; the run itself cannot be placed.
                m_nLastHiddenStart = nFirstLine;
                // The covered end is now nFirstLine, so a later call does not add the same shown
                // lines again.
                m_nLastHiddenCount = 0;
                return 0;
            }
            AddToPath(nCount, true);
            m_nLastHiddenStart = nFirstLine;
            m_nLastHiddenCount = nCount;
        }
        return 1;
    }
    if (nCovered < nFirstLine + nCount) {
        // An empty slot is neither shown nor hidden, so a text that begins with a hidden run uses
        // slot 0 at once.
        if (slotIsShown() && !AdvanceCursor())
            return 0;
        AddToPath(nFirstLine + nCount - nCovered, true);
        m_nLastHiddenCount = nFirstLine + nCount - m_nLastHiddenStart;
    }
    return 1;
}
