/*
 * Holds a two-sided comparison as runs of rows (identical, changed, left only, right only) in a
 * tree whose nodes count the rows of each kind below them, so a row or line is found by skipping
 * whole subtrees. Building goes Init, AddMatch, FlushMatches, AppendTail: matches wait in a sorted
 * list, then become runs, with the gaps between them filled in. Appending, seeking and stepping
 * share one cursor, made of a slot path, the current leaf and the first row of its run. A walk has
 * to start with SeekRow, because appending does not move that first row.
 */
#include "compare/compare_line_index.h"

#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <algorithm>
#include <cstring>

// Never destroyed: a compare's worker may still use its nodes while exit()
// runs the destructors of static objects.
namespace {
NoDestructor<CMemoryPool> g_poolCompareStorage;
}  // namespace
// Must stay below g_poolCompareStorage: objects in one source file are initialized in order, and
// this line dereferences the wrapper.
CMemoryPool& g_poolCompare = *g_poolCompareStorage;

namespace {

constexpr int LAST_SLOT = CMP_NODE_SLOTS - 1;
constexpr uint64_t IS_LEAF_NODE = struCmpNode::IS_LEAF_NODE;

const char* const MSG_NOT_LEAF = "!(pNodeCur->m_nLeftToRightMatchLineNumber & IS_LEAF_NODE)";
const char* const MSG_PATH_LEAF = "pTemp != m_pNodeCurLeaf";
const char* const MSG_STACK_OVERFLOW = "CCmpLineIndex::ExpandTree: Stack overflow!!!!";

void Report(const char* pszText)
{
    ShowMessageBox(QString::fromLatin1(pszText), MB_OK);
}

// Without the mask a leaf's count would come out negative, since the leaf flag sits in the sign
// bit of the cast value.
int64_t IdenticalOf(const struCmpNode* p)
{
    return static_cast<int64_t>(p->m_nLeftToRightMatchLineNumber & ~IS_LEAF_NODE);
}

int64_t RowsOf(const struCmpNode* p)
{
    return IdenticalOf(p) + p->m_nChangedLineNumber + p->m_nLeftOnlyLineNumber + p->m_nRightOnlyLineNumber;
}

// A changed row pairs one left line with one right line, so it counts on both sides. With 10
// identical, 2 changed and 3 left-only rows the left side has 15 lines and the right side 12.
int64_t LinesOf(const struCmpNode* p, int bLeft)
{
    return IdenticalOf(p) + p->m_nChangedLineNumber + (bLeft ? p->m_nLeftOnlyLineNumber : p->m_nRightOnlyLineNumber);
}

bool IsLeaf(const struCmpNode* p)
{
    return (p->m_nLeftToRightMatchLineNumber & IS_LEAF_NODE) != 0;
}

int64_t RunLength(uint64_t nRun)
{
    return static_cast<int64_t>(nRun & CMP_RUN_LENGTH_MASK);
}

// An empty slot (0) has no kind bit and gives false for either side.
bool RunHasLine(uint64_t nRun, int bLeft)
{
    return (nRun & (CMP_RUN_IDENTICAL | CMP_RUN_CHANGED | (bLeft ? CMP_RUN_LEFT_ONLY : CMP_RUN_RIGHT_ONLY))) != 0;
}

// Meant for inner nodes, because a leaf's slots hold run words; an unused slot comes back as null.
struCmpNode* ChildOf(const struCmpNode* p, int nSlot)
{
    return reinterpret_cast<struCmpNode*>(static_cast<uintptr_t>(p->m_nSlots[nSlot]));
}

// nKind must be a single kind bit, as anything but the first three is counted as right only. The
// leaf flag in bit 63 survives the addition as long as the identical count stays below it.
void AddToCounter(struCmpNode* p, uint64_t nKind, uint64_t n)
{
    if (nKind == CMP_RUN_IDENTICAL)
        p->m_nLeftToRightMatchLineNumber += n;
    else if (nKind == CMP_RUN_CHANGED)
        p->m_nChangedLineNumber += static_cast<int64_t>(n);
    else if (nKind == CMP_RUN_LEFT_ONLY)
        p->m_nLeftOnlyLineNumber += static_cast<int64_t>(n);
    else
        p->m_nRightOnlyLineNumber += static_cast<int64_t>(n);
}

struCmpNode* NewNode(bool bLeaf)
{
    auto* p = static_cast<struCmpNode*>(g_poolCompare.Malloc(sizeof(struCmpNode)));
    if (!p)
        return nullptr;
    // The zero fill matters: a slot of 0 marks a free slot and the end of the used ones.
    std::memset(p, 0, sizeof(struCmpNode));
    if (bLeaf)
        p->m_nLeftToRightMatchLineNumber = IS_LEAF_NODE;
    return p;
}

// Result of a descent to one run.
struct struLocate {
    // The slot taken at each level, root first, with nDepth entries written. Like pLeaf and nRun
    // it is complete only when Locate returns true.
    int nPath[CMP_MAX_DEPTH + 1];
    const struCmpNode* pLeaf;
    uint64_t nRun;
    // Rows in front of the found run, which is also the run's first row.
    int64_t nRowsPassed;
    // Lines of the chosen side in front of the found run.
    int64_t nLinesPassed;
};

// Walks from the root to the run holding the key (a row, or a line of the
// given side when bByLine). False when the key lies past the end or the tree
// is inconsistent; never leaves the tree.
bool Locate(const struCmpNode* pRoot, int nDepth, int64_t nKey, bool bByLine, int bLeft, struLocate& loc)
{
    loc.nRowsPassed = 0;
    loc.nLinesPassed = 0;
    const struCmpNode* pNode = pRoot;
    if (!pNode || nDepth < 1 || nDepth > CMP_MAX_DEPTH)
        return false;
    for (int nLevel = 0; nLevel < nDepth - 1; ++nLevel) {
        if (IsLeaf(pNode))
            return false;
        int nSlot = 0;
        for (; nSlot < CMP_NODE_SLOTS; ++nSlot) {
            const struCmpNode* pChild = ChildOf(pNode, nSlot);
            if (!pChild)
                return false;
            int64_t nRows = RowsOf(pChild);
            int64_t nLines = LinesOf(pChild, bLeft);
            // The comparison is strict, so a child without lines on the chosen side is passed over
            // in a search by line.
            if (bByLine ? loc.nLinesPassed + nLines > nKey : loc.nRowsPassed + nRows > nKey)
                break;
            loc.nRowsPassed += nRows;
            loc.nLinesPassed += nLines;
        }
        if (nSlot == CMP_NODE_SLOTS)
            return false;
        loc.nPath[nLevel] = nSlot;
        pNode = ChildOf(pNode, nSlot);
    }
    if (!IsLeaf(pNode)) {
        Report(MSG_NOT_LEAF);
        return false;
    }
    for (int nSlot = 0; nSlot < CMP_NODE_SLOTS; ++nSlot) {
        uint64_t nRun = pNode->m_nSlots[nSlot];
        // Slots are filled from the left, so the first empty one means that the key lies past the
        // last run.
        if (nRun == 0)
            return false;
        int64_t nLen = RunLength(nRun);
        int64_t nLines = RunHasLine(nRun, bLeft) ? nLen : 0;
        if (bByLine ? loc.nLinesPassed + nLines > nKey : loc.nRowsPassed + nLen > nKey) {
            loc.nPath[nDepth - 1] = nSlot;
            loc.pLeaf = pNode;
            loc.nRun = nRun;
            return true;
        }
        loc.nRowsPassed += nLen;
        loc.nLinesPassed += nLines;
    }
    return false;
}

}  // namespace

// Turns the slot numbers of m_nPath into node pointers, root first, so that callers can update the
// ancestors of a run or climb from it. pNodes needs room for m_nDepth entries; after a return of 0
// it may be partly filled and must not be used.
int CCmpLineIndex::CollectPath(struCmpNode** pNodes) const
{
    struCmpNode* pNode = m_pNodeRoot;
    if (!pNode || m_nDepth < 1 || m_nDepth > CMP_MAX_DEPTH)
        return 0;
    for (int nLevel = 0; nLevel < m_nDepth; ++nLevel) {
        int nSlot = m_nPath[nLevel];
        if (nSlot < 0 || nSlot > LAST_SLOT)
            return 0;
        pNodes[nLevel] = pNode;
        if (nLevel == m_nDepth - 1) {
            if (!IsLeaf(pNode)) {
                Report(MSG_NOT_LEAF);
                return 0;
            }
            break;
        }
        if (IsLeaf(pNode))
            return 0;
        pNode = ChildOf(pNode, nSlot);
        if (!pNode)
            return 0;
    }
    return 1;
}

// Children go before their parent, whose slots are needed to reach them. A leaf is not descended
// into, because its slots hold run words and not addresses.
void CCmpLineIndex::FreeNode(struCmpNode* pNode, int nLevel)
{
    // Depth is bounded by CMP_MAX_DEPTH, so the recursion is too.
    if (!IsLeaf(pNode) && nLevel < CMP_MAX_DEPTH) {
        for (int nSlot = 0; nSlot < CMP_NODE_SLOTS; ++nSlot) {
            struCmpNode* pChild = ChildOf(pNode, nSlot);
            if (pChild)
                FreeNode(pChild, nLevel + 1);
        }
    }
    g_poolCompare.Free(pNode);
}

void CCmpLineIndex::FreeMatches()
{
    struCmpMatchRun* p = m_pMatchHead;
    while (p) {
        // The link has to be read before the run is freed.
        struCmpMatchRun* pNext = p->m_pNext;
        g_poolCompare.Free(p);
        p = pNext;
    }
    m_pMatchHead = nullptr;
    m_pMatchCursor = nullptr;
}

// Has to be called before the index goes away, as the destructor frees nothing. It leaves a null
// root and depth 0, which the building methods refuse, so Init must come before any new building.
int CCmpLineIndex::Clear()
{
    FreeMatches();
    if (m_pNodeRoot)
        FreeNode(m_pNodeRoot, 0);
    m_pNodeRoot = nullptr;
    m_pNodeCurLeaf = nullptr;
    m_nDepth = 0;
    std::fill(std::begin(m_nPath), std::end(m_nPath), 0);
    m_nCurRunRow = 0;
    return 1;
}

int CCmpLineIndex::Init()
{
    Clear();  // a second Init must not lose the old tree
    // An empty tree is one leaf that is also the root; the depth counts the leaf level, so it
    // starts at 1.
    m_pNodeRoot = NewNode(true);
    if (!m_pNodeRoot)
        return 0;
    m_nDepth = 1;
    m_nPath[0] = 0;
    m_pNodeCurLeaf = m_pNodeRoot;
    return 1;
}

// Grows the tree at the top, which keeps all leaves at the same depth. The old root becomes slot 0
// of a new one that takes over its totals without the leaf flag. Node pointers collected before
// the call are then one level off and must be collected again.
int CCmpLineIndex::ExpandTree()
{
    if (m_nDepth >= CMP_MAX_DEPTH) {
        Report(MSG_STACK_OVERFLOW);
        return 0;
    }
    struCmpNode* pRoot = NewNode(false);
    if (!pRoot)
        return 0;
    pRoot->m_nLeftToRightMatchLineNumber = m_pNodeRoot->m_nLeftToRightMatchLineNumber & ~IS_LEAF_NODE;
    pRoot->m_nChangedLineNumber = m_pNodeRoot->m_nChangedLineNumber;
    pRoot->m_nLeftOnlyLineNumber = m_pNodeRoot->m_nLeftOnlyLineNumber;
    pRoot->m_nRightOnlyLineNumber = m_pNodeRoot->m_nRightOnlyLineNumber;
    pRoot->m_nSlots[0] = reinterpret_cast<uintptr_t>(m_pNodeRoot);
    // Entries move down one level, starting at the bottom so that none is overwritten before it is
    // copied: {49, 49} becomes {0, 49, 49}.
    for (int nLevel = m_nDepth; nLevel > 0; --nLevel)
        m_nPath[nLevel] = m_nPath[nLevel - 1];
    m_nPath[0] = 0;
    m_pNodeRoot = pRoot;
    ++m_nDepth;
    return 1;
}

// Writes one run into the cursor's slot if that is empty, else into the next one, making new nodes
// when the leaf is full. The cursor must be on the last run and nLength must fit the length mask.
// No step that can fail comes after the new branch is linked, so counters and slots stay in step.
int CCmpLineIndex::AppendOneRun(uint64_t nLength, uint64_t nKind)
{
    struCmpNode* pNodes[CMP_MAX_DEPTH + 1];
    if (!CollectPath(pNodes))
        return 0;
    if (pNodes[m_nDepth - 1] != m_pNodeCurLeaf) {
        Report(MSG_PATH_LEAF);
        return 0;
    }
    struCmpNode* pLeaf = m_pNodeCurLeaf;
    int nSlot = m_nPath[m_nDepth - 1];
    if (pLeaf->m_nSlots[nSlot] != 0) {
        if (nSlot < LAST_SLOT) {
            ++nSlot;
        } else {
            int nLevel = m_nDepth - 2;
            // Climbs to the lowest ancestor with a free slot to the right. At depth 3 with path
            // {2, 49, 49} that is the root: two nodes are made, an inner one and a leaf, and the
            // path becomes {3, 0, 0}.
            while (nLevel >= 0 && m_nPath[nLevel] >= LAST_SLOT)
                --nLevel;
            if (nLevel < 0) {
                // Every level on the path is full: only a new root makes room.
                if (!ExpandTree() || !CollectPath(pNodes))
                    return 0;
                // The new root uses slot 0 only. Should an allocation below fail, the deeper tree
                // still holds the same runs and the next append finds room here.
                nLevel = 0;
            }
            // Allocate the whole new branch before linking any of it.
            struCmpNode* pNew[CMP_MAX_DEPTH + 1] = {};
            int nCount = m_nDepth - 1 - nLevel;
            for (int i = 0; i < nCount; ++i) {
                pNew[i] = NewNode(i == nCount - 1);
                if (!pNew[i]) {
                    for (int j = 0; j < i; ++j)
                        g_poolCompare.Free(pNew[j]);
                    return 0;
                }
            }
            for (int i = 0; i + 1 < nCount; ++i)
                pNew[i]->m_nSlots[0] = reinterpret_cast<uintptr_t>(pNew[i + 1]);
            ++m_nPath[nLevel];
            pNodes[nLevel]->m_nSlots[m_nPath[nLevel]] = reinterpret_cast<uintptr_t>(pNew[0]);
            for (int i = 0; i < nCount; ++i) {
                pNodes[nLevel + 1 + i] = pNew[i];
                m_nPath[nLevel + 1 + i] = 0;
            }
            pLeaf = pNew[nCount - 1];
            m_pNodeCurLeaf = pLeaf;
            nSlot = 0;
        }
        m_nPath[m_nDepth - 1] = nSlot;
    }
    // Each level gets the same length, which keeps a parent's counters equal to the sum of its
    // children's. Locate depends on that when it skips a subtree.
    for (int nLevel = 0; nLevel < m_nDepth; ++nLevel)
        AddToCounter(pNodes[nLevel], nKind, nLength);
    pLeaf->m_nSlots[nSlot] = nLength | nKind;
    return 1;
}

// A length of 0 writes nothing and returns 1, so callers may pass empty gaps. If a later part
// fails, the earlier parts stay in the tree.
int CCmpLineIndex::AppendRun(int64_t nLength, uint64_t nKind)
{
    // A run word holds at most CMP_RUN_LENGTH_MASK rows; longer runs are split.
    while (nLength > 0) {
        uint64_t nPart = std::min<uint64_t>(static_cast<uint64_t>(nLength), CMP_RUN_LENGTH_MASK);
        if (!AppendOneRun(nPart, nKind))
            return 0;
        nLength -= static_cast<int64_t>(nPart);
    }
    return 1;
}

// The caller must have checked that the cursor's run is identical, since no other counter is
// raised here.
int CCmpLineIndex::ExtendCurRun(uint64_t nLength)
{
    struCmpNode* pNodes[CMP_MAX_DEPTH + 1];
    if (!CollectPath(pNodes))
        return 0;
    if (pNodes[m_nDepth - 1] != m_pNodeCurLeaf) {
        Report(MSG_PATH_LEAF);
        return 0;
    }
    uint64_t& nRun = m_pNodeCurLeaf->m_nSlots[m_nPath[m_nDepth - 1]];
    // Limiting the addition to the free room keeps it from carrying into the bits above the
    // length; the rest becomes a new identical run.
    uint64_t nRoom = CMP_RUN_LENGTH_MASK - (nRun & CMP_RUN_LENGTH_MASK);
    uint64_t nTake = std::min(nRoom, nLength);
    for (int nLevel = 0; nLevel < m_nDepth; ++nLevel)
        pNodes[nLevel]->m_nLeftToRightMatchLineNumber += nTake;
    nRun += nTake;
    if (nTake < nLength)
        return AppendRun(static_cast<int64_t>(nLength - nTake), CMP_RUN_IDENTICAL);
    return 1;
}

// A walk leaves the cursor inside the rows; building goes on after the last
// run, never over a written one.
void CCmpLineIndex::CursorToEnd()
{
    struCmpNode* pNodes[CMP_MAX_DEPTH + 1];
    if (!CollectPath(pNodes))
        return;
    for (int nLevel = 0; nLevel < m_nDepth; ++nLevel) {
        int nSlot = m_nPath[nLevel];
        // A used slot to the right at any level means that later runs exist, so the cursor is
        // moved to the run of the last row.
        if (nSlot < LAST_SLOT && pNodes[nLevel]->m_nSlots[nSlot + 1] != 0) {
            SeekRow(GetRowCount() - 1);
            return;
        }
    }
}

// The empty slot of a new tree counts as not identical, so the first match of an index goes to the
// pending list.
int CCmpLineIndex::CurRunIsIdentical() const
{
    struCmpNode* pNodes[CMP_MAX_DEPTH + 1];
    if (!CollectPath(pNodes))
        return 0;
    return (pNodes[m_nDepth - 1]->m_nSlots[m_nPath[m_nDepth - 1]] & CMP_RUN_IDENTICAL) != 0;
}

int64_t CCmpLineIndex::WrittenLines(int bLeft) const
{
    return GetLineCount(bLeft);
}

// A pair that directly continues an identical run at the end of the tree lengthens that run. Any
// other goes to the pending list, ordered by left line, where consecutive pairs share an entry:
// (5, 7) followed by (6, 8) becomes one run at (5, 7) of length 2.
int CCmpLineIndex::AddMatch(int64_t nLeftLine, int64_t nRightLine)
{
    if (!m_pNodeRoot || nLeftLine < 0 || nRightLine < 0)
        return 0;
    CursorToEnd();
    if (CurRunIsIdentical() && nLeftLine == WrittenLines(1) && nRightLine == WrittenLines(0))
        return ExtendCurRun(1);

    auto NewRun = [&]() {
        auto* p = static_cast<struCmpMatchRun*>(g_poolCompare.Malloc(sizeof(struCmpMatchRun)));
        if (p)
            *p = {nLeftLine, nRightLine, 1, nullptr};
        return p;
    };
    if (!m_pMatchHead || nLeftLine < m_pMatchHead->m_nLeftLine) {
        struCmpMatchRun* p = NewRun();
        if (!p)
            return 0;
        p->m_pNext = m_pMatchHead;
        m_pMatchHead = p;
        m_pMatchCursor = p;
        return 1;
    }
    // The list has no back links, so the search resumes at the last used entry only if that does
    // not lie past the new line; otherwise it restarts at the head.
    struCmpMatchRun* p = (m_pMatchCursor && nLeftLine >= m_pMatchCursor->m_nLeftLine) ? m_pMatchCursor : m_pMatchHead;
    while (p->m_pNext && p->m_pNext->m_nLeftLine < nLeftLine)
        p = p->m_pNext;
    m_pMatchCursor = p;
    if (p->m_nLeftLine + p->m_nLength == nLeftLine && p->m_nRightLine + p->m_nLength == nRightLine) {
        ++p->m_nLength;
        return 1;
    }
    struCmpMatchRun* pNew = NewRun();
    if (!pNew)
        return 0;
    pNew->m_pNext = p->m_pNext;
    p->m_pNext = pNew;
    return 1;
}

// Looks at pending runs only; a line already in the tree gives 0. The early stop needs rising line
// numbers on the chosen side. AddMatch orders by left line, so for the right side this holds only
// while the pairs do not cross.
int CCmpLineIndex::IsMatchedLine(int64_t nLine, int bLeft)
{
    auto First = [bLeft](const struCmpMatchRun* p) { return bLeft ? p->m_nLeftLine : p->m_nRightLine; };
    const struCmpMatchRun* p = (m_pMatchCursor && First(m_pMatchCursor) <= nLine) ? m_pMatchCursor : m_pMatchHead;
    for (; p; p = p->m_pNext) {
        if (nLine < First(p))
            break;
        if (nLine < First(p) + p->m_nLength)
            return 1;
    }
    return 0;
}

// Brings the tree up to the start of a matched run by writing the unmatched lines before it, then
// writes the run itself.
int CCmpLineIndex::WriteRun(int64_t nLeft, int64_t nRight, int64_t nLength)
{
    CursorToEnd();
    int64_t nL = WrittenLines(1);
    int64_t nR = WrittenLines(0);
    // A run that reaches back into written rows keeps only its new part.
    int64_t nSkip = std::max<int64_t>({nL - nLeft, nR - nRight, 0});
    if (nSkip >= nLength)
        return 1;
    // With 10 left and 12 right lines written, a run at (8, 11) of length 5 skips 2 and continues
    // as (10, 13) with length 3. The skip is the larger overlap, so neither gap below can be
    // negative.
    nLeft += nSkip;
    nRight += nSkip;
    nLength -= nSkip;
    if (nLeft == nL && nRight == nR && CurRunIsIdentical())
        return ExtendCurRun(static_cast<uint64_t>(nLength));
    int64_t nGapL = nLeft - nL;
    int64_t nGapR = nRight - nR;
    // Gap lines are paired as changed as far as the shorter side reaches. With 10 left and 12
    // right lines written, a run at (15, 14) has gaps of 5 and 2: 2 changed rows, 3 left only,
    // then the identical run.
    int64_t nChanged = std::min(nGapL, nGapR);
    return AppendRun(nChanged, CMP_RUN_CHANGED) && AppendRun(nGapL - nChanged, CMP_RUN_LEFT_ONLY) &&
           AppendRun(nGapR - nChanged, CMP_RUN_RIGHT_ONLY) && AppendRun(nLength, CMP_RUN_IDENTICAL);
}

int CCmpLineIndex::FlushMatches()
{
    int bOk = m_pNodeRoot != nullptr;
    struCmpMatchRun* p = m_pMatchHead;
    while (p) {
        struCmpMatchRun* pNext = p->m_pNext;
        // After a failed write the remaining runs are freed but not written, so the list ends up
        // empty either way.
        if (bOk)
            bOk = WriteRun(p->m_nLeftLine, p->m_nRightLine, p->m_nLength);
        g_poolCompare.Free(p);
        p = pNext;
    }
    m_pMatchHead = nullptr;
    m_pMatchCursor = nullptr;
    return bOk;
}

// Comes after the last FlushMatches: it fills both sides up to their totals, and a match flushed
// later would fall into rows already written and be dropped.
int CCmpLineIndex::AppendTail(int64_t nLeftLineCount, int64_t nRightLineCount)
{
    if (!m_pNodeRoot)
        return 0;
    CursorToEnd();
    int64_t nGapL = std::max<int64_t>(nLeftLineCount - WrittenLines(1), 0);
    int64_t nGapR = std::max<int64_t>(nRightLineCount - WrittenLines(0), 0);
    int64_t nChanged = std::min(nGapL, nGapR);
    return AppendRun(nChanged, CMP_RUN_CHANGED) && AppendRun(nGapL - nChanged, CMP_RUN_LEFT_ONLY) &&
           AppendRun(nGapR - nChanged, CMP_RUN_RIGHT_ONLY);
}

int64_t CCmpLineIndex::GetIdenticalCount() const
{
    return m_pNodeRoot ? IdenticalOf(m_pNodeRoot) : 0;
}

int64_t CCmpLineIndex::GetRowCount() const
{
    return m_pNodeRoot ? RowsOf(m_pNodeRoot) : 0;
}

int64_t CCmpLineIndex::GetLineCount(int bLeft) const
{
    return m_pNodeRoot ? LinesOf(m_pNodeRoot, bLeft) : 0;
}

// Gives -1 for a row out of range and for a row without a line on that side. The result for an
// identical row carries CMP_ROW_IDENTICAL, so the caller has to apply CMP_ROW_LINE_MASK to get the
// bare number.
int64_t CCmpLineIndex::GetLineOfRow(int64_t nRow, int bLeft) const
{
    if (nRow < 0 || nRow >= GetRowCount())
        return -1;
    struLocate loc;
    if (!Locate(m_pNodeRoot, m_nDepth, nRow, false, bLeft, loc) || !RunHasLine(loc.nRun, bLeft))
        return -1;
    int64_t nLine = loc.nLinesPassed + (nRow - loc.nRowsPassed);
    return (loc.nRun & CMP_RUN_IDENTICAL) ? (nLine | CMP_ROW_IDENTICAL) : nLine;
}

// Rows past the end count as the last row, and the result carries no marker bit. In a run without
// lines on this side it gives the line that follows the gap, which equals the line count when none
// follows.
int64_t CCmpLineIndex::GetNearestLineOfRow(int64_t nRow, int bLeft) const
{
    int64_t nRows = GetRowCount();
    if (nRow < 0 || nRows == 0)
        return -1;
    nRow = std::min(nRow, nRows - 1);
    struLocate loc;
    if (!Locate(m_pNodeRoot, m_nDepth, nRow, false, bLeft, loc))
        return -1;
    if (!RunHasLine(loc.nRun, bLeft))
        return loc.nLinesPassed;
    return loc.nLinesPassed + (nRow - loc.nRowsPassed);
}

int64_t CCmpLineIndex::GetRowOfLine(int64_t nLine, int bLeft) const
{
    int64_t nLines = GetLineCount(bLeft);
    if (nLine < 0 || nLines == 0)
        return -1;
    nLine = std::min(nLine, nLines - 1);
    struLocate loc;
    if (!Locate(m_pNodeRoot, m_nDepth, nLine, true, bLeft, loc))
        return -1;
    return nLine + loc.nRowsPassed - loc.nLinesPassed;
}

// Puts the cursor on the run that holds nRow, not on the row itself; rows out of range are clamped
// to the first or last one.
int CCmpLineIndex::SeekRow(int64_t nRow)
{
    if (!m_pNodeRoot)
        return 0;
    int64_t nRows = GetRowCount();
    if (nRows == 0) {
        // Nothing to seek: the cursor rests on the first leaf.
        struCmpNode* pNode = m_pNodeRoot;
        for (int nLevel = 0; nLevel < m_nDepth - 1 && pNode && !IsLeaf(pNode); ++nLevel) {
            m_nPath[nLevel] = 0;
            pNode = ChildOf(pNode, 0);
        }
        m_nPath[m_nDepth - 1] = 0;
        if (pNode && IsLeaf(pNode))
            m_pNodeCurLeaf = pNode;
        m_nCurRunRow = 0;
        return 1;
    }
    nRow = std::clamp<int64_t>(nRow, 0, nRows - 1);
    struLocate loc;
    if (!Locate(m_pNodeRoot, m_nDepth, nRow, false, 1, loc))
        return 0;
    // The cursor changes only after a successful search, with path, leaf and first row set
    // together so that they describe the same run.
    std::copy(loc.nPath, loc.nPath + m_nDepth, m_nPath);
    m_pNodeCurLeaf = const_cast<struCmpNode*>(loc.pLeaf);
    m_nCurRunRow = loc.nRowsPassed;
    return 1;
}

uint64_t CCmpLineIndex::GetCurRun() const
{
    struCmpNode* pNodes[CMP_MAX_DEPTH + 1];
    if (!CollectPath(pNodes))
        return 0;
    return pNodes[m_nDepth - 1]->m_nSlots[m_nPath[m_nDepth - 1]];
}

// Steps to the following run. At the last run it wraps to the first and returns 0, so a do-while
// loop sees each run once and a second loop can go on from the top.
int CCmpLineIndex::NextRun()
{
    struCmpNode* pNodes[CMP_MAX_DEPTH + 1];
    int64_t nRows = GetRowCount();
    if (nRows == 0 || !CollectPath(pNodes))
        return 0;
    const int nLeafLevel = m_nDepth - 1;
    int64_t nLen = RunLength(pNodes[nLeafLevel]->m_nSlots[m_nPath[nLeafLevel]]);
    if (nLen == 0 || m_nCurRunRow + nLen >= nRows) {
        SeekRow(0);
        return 0;
    }
    if (m_nPath[nLeafLevel] < LAST_SLOT && pNodes[nLeafLevel]->m_nSlots[m_nPath[nLeafLevel] + 1] != 0) {
        ++m_nPath[nLeafLevel];
    } else {
        int nLevel = nLeafLevel - 1;
        // Climbs until a level has a used slot to the right, then goes down along slot 0 to the
        // first leaf of that subtree.
        while (nLevel >= 0 && (m_nPath[nLevel] >= LAST_SLOT || !ChildOf(pNodes[nLevel], m_nPath[nLevel] + 1)))
            --nLevel;
        if (nLevel < 0)
            return 0;
        ++m_nPath[nLevel];
        struCmpNode* pNode = ChildOf(pNodes[nLevel], m_nPath[nLevel]);
        for (++nLevel; nLevel < nLeafLevel; ++nLevel) {
            m_nPath[nLevel] = 0;
            pNode = ChildOf(pNode, 0);
            if (!pNode)
                return 0;
        }
        m_nPath[nLeafLevel] = 0;
        m_pNodeCurLeaf = pNode;
    }
    // nLen is the length of the run just left, so the sum is the first row of the new one.
    m_nCurRunRow += nLen;
    return 1;
}

// Mirror of NextRun: at the first run it wraps to the last one and returns 0.
int CCmpLineIndex::PrevRun()
{
    struCmpNode* pNodes[CMP_MAX_DEPTH + 1];
    int64_t nRows = GetRowCount();
    if (nRows == 0)
        return 0;
    if (m_nCurRunRow <= 0) {
        SeekRow(nRows - 1);
        return 0;
    }
    if (!CollectPath(pNodes))
        return 0;
    const int nLeafLevel = m_nDepth - 1;
    struCmpNode* pLeaf = pNodes[nLeafLevel];
    if (m_nPath[nLeafLevel] > 0) {
        --m_nPath[nLeafLevel];
    } else {
        int nLevel = nLeafLevel - 1;
        while (nLevel >= 0 && m_nPath[nLevel] == 0)
            --nLevel;
        if (nLevel < 0)
            return 0;
        --m_nPath[nLevel];
        struCmpNode* pNode = ChildOf(pNodes[nLevel], m_nPath[nLevel]);
        for (++nLevel; pNode && nLevel <= nLeafLevel; ++nLevel) {
            int nSlot = LAST_SLOT;
            // A node at the right edge may be partly filled, so the last used slot has to be
            // searched for.
            while (nSlot > 0 && pNode->m_nSlots[nSlot] == 0)
                --nSlot;
            m_nPath[nLevel] = nSlot;
            if (nLevel < nLeafLevel)
                pNode = ChildOf(pNode, nSlot);
        }
        if (!pNode || !IsLeaf(pNode))
            return 0;
        pLeaf = pNode;
        m_pNodeCurLeaf = pLeaf;
    }
    // Here the length of the run just reached is subtracted, whereas NextRun adds the length of
    // the one it left.
    m_nCurRunRow -= RunLength(pLeaf->m_nSlots[m_nPath[nLeafLevel]]);
    return 1;
}

int64_t CCmpLineIndex::FindNextBlock(int64_t nRow, bool bIdentical)
{
    if (GetRowCount() == 0 || !SeekRow(nRow))
        return -1;
    auto wanted = [&] { return ((GetCurRun() & CMP_RUN_IDENTICAL) != 0) == bIdentical; };
    bool bSeenOther = false;
    do {
        const bool bWanted = wanted();
        // The starting run does not count until a run of the other kind has been passed. With
        // identical rows 0-9, changed 10-12 and identical 13-20, a search for a difference from
        // row 11 passes the run at 13, wraps, and the second loop returns 10.
        if (bWanted && bSeenOther)
            return m_nCurRunRow;
        bSeenOther = bSeenOther || !bWanted;
    } while (NextRun());
    do {
        if (wanted())
            return m_nCurRunRow;
    } while (NextRun());
    return -1;
}

int64_t CCmpLineIndex::FindNextIdenticalBlock(int64_t nRow) { return FindNextBlock(nRow, true); }

int64_t CCmpLineIndex::FindNextDifferentBlock(int64_t nRow) { return FindNextBlock(nRow, false); }

// Steps back before testing, so the run holding nRow is considered only after the search has
// wrapped.
int64_t CCmpLineIndex::FindPrevIdenticalBlock(int64_t nRow)
{
    if (GetRowCount() == 0 || !SeekRow(nRow))
        return -1;
    while (PrevRun()) {
        if (GetCurRun() & CMP_RUN_IDENTICAL)
            return m_nCurRunRow;
    }
    // The failed step has moved the cursor to the last run, so this pass goes back over the whole
    // index.
    do {
        if (GetCurRun() & CMP_RUN_IDENTICAL)
            return m_nCurRunRow;
    } while (PrevRun());
    return -1;
}

// Differing runs in a row form one block, and its first row is wanted, so a candidate is kept
// until an identical run ends the block. With identical 0-9, changed 10-11, left only 12-14 and
// identical from 15, a search from row 20 notes 12, then 10, and returns 10.
int64_t CCmpLineIndex::FindPrevDifferentBlock(int64_t nRow)
{
    if (GetRowCount() == 0 || !SeekRow(nRow))
        return -1;
    int64_t nCandidate = -1;
    while (PrevRun()) {
        if (!(GetCurRun() & CMP_RUN_IDENTICAL))
            nCandidate = m_nCurRunRow;
        else if (nCandidate >= 0)
            return nCandidate;
    }
    // A candidate still held here belongs to a block that starts at row 0, with no identical run
    // before it.
    if (nCandidate >= 0)
        return nCandidate;
    do {
        if (!(GetCurRun() & CMP_RUN_IDENTICAL))
            nCandidate = m_nCurRunRow;
        else if (nCandidate >= 0)
            return nCandidate;
    } while (PrevRun());
    // Still -1 if the index has no differing run.
    return nCandidate;
}
