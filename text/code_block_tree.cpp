/*
 * Keeps the start and end tags of foldable blocks in a list sorted by position and derives a block
 * tree from it. AddTag, RemoveLines and ShiftLines edit the list through m_pNext; BuildTree must
 * then run again, because the queries follow m_pNextInTree and m_pFirstChild, which only it fills
 * in. After an edit, replaced tags wait in a removed list, from which RestoreCollapsedState copies
 * the collapsed flags to the new tags before FreeRemovedList releases them. The queries walk the
 * tree to draw, toggle and find blocks, and BuildCollapseLineIndex turns collapsed blocks into
 * ranges of hidden lines.
 */
#include "text/code_block_tree.h"

#include "core/memory_pool.h"
#include "platform/no_destructor.h"
#include "text/collapse_line_index.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Never destroyed, as the pools of the trees and buffers (docs/memory.md).
NoDestructor<CMemoryPool> g_poolBlockTagStorage(0);
// Bound to the storage above and so must stay below it: objects in one source file are initialised
// in the order of their definition.
CMemoryPool& g_poolBlockTag = *g_poolBlockTagStorage;
// Trees of different windows may be filled on a worker and the UI thread.
std::mutex g_mutexBlockTagPool;

// Returns a zeroed tag, or null when the pool gives no memory. AddTag relies on the zeroing for
// null links and a clear collapsed flag.
struBlockTag* NewTag()
{
    void* p;
    {
        // The lock covers the pool call alone; the new tag is not yet known to another thread, so
        // it can be cleared outside it.
        std::lock_guard<std::mutex> lock(g_mutexBlockTagPool);
        p = g_poolBlockTag.Malloc(sizeof(struBlockTag));
    }
    if (p)
        std::memset(p, 0, sizeof(struBlockTag));
    return static_cast<struBlockTag*>(p);
}

// Strict order by line, then column: (3,5) is before (3,6) and (4,0), but not before (3,5).
// Callers negate it to get "at or after".
bool PosLess(int64_t nLine1, int64_t nCol1, int64_t nLine2, int64_t nCol2)
{
    return nLine1 < nLine2 || (nLine1 == nLine2 && nCol1 < nCol2);
}

bool TagBefore(const struBlockTag* pTag, int64_t nLine, int64_t nColumn)
{
    return PosLess(pTag->m_nLine, pTag->m_nColumn, nLine, nColumn);
}

// A start tag directly followed by its matching end tag.
bool IsBlock(const struBlockTag* pTag)
{
    return pTag->IsStart() && pTag->m_pNextInTree && pTag->m_pNextInTree->IsEnd();
}

// Valid only for a tag that passed IsBlock, since it reads the line of the next tag in the tree
// without a null test.
bool IsMultiLine(const struBlockTag* pStart)
{
    return pStart->m_pNextInTree->m_nLine > pStart->m_nLine;
}

// Which blocks the fold margin and the commands treat as blocks.
bool IsInClass(int nKind, int nTagType)
{
    switch (nTagType) {
    case 1:
        return nKind != nTAG_KIND_OWN_MARK;
    // Type 2 takes in both comment kinds beside the own marks, so a comment block belongs to class
    // 1 and class 2 alike.
    case 2:
        return nKind == nTAG_KIND_OWN_MARK || nKind == nTAG_KIND_BLOCK_COMMENT
            || nKind == nTAG_KIND_HTML_COMMENT;
    default:
        return true;
    }
}

// Where a block stands against what a walk looks for.
enum class BlockPlace { Before, Holds, After };

// Walks the matched blocks outermost first, in position order. place(start,
// end) says where a block stands: blocks before are stepped over, a block
// after ends its chain (the rest of the chain starts later still), a block
// that may hold what is looked for is visited and then entered.
// visit(start, end, level) returns how much deeper its children lie, or -1
// to end the walk. aResume is the caller's, so a walk that runs for every
// drawn row allocates nothing.
template <class Place, class Visit>
void WalkBlocks(struBlockTag* pTag, std::vector<std::pair<struBlockTag*, int>>& aResume,
                Place place, Visit visit)
{
    // The vector keeps its capacity between walks but is shared, so a visitor must not start
    // another walk on the same vector.
    aResume.clear();
    int nLevel = 1;
    for (;;) {
        // The end of a chain leads back to the enclosing chain, just past the block that was
        // entered, with the level that chain had.
        if (!pTag) {
            if (aResume.empty())
                return;
            pTag = aResume.back().first;
            nLevel = aResume.back().second;
            aResume.pop_back();
            continue;
        }
        // A start tag that found no end stays in the chain without children; it is stepped over
        // and does not change the level.
        if (!IsBlock(pTag)) {
            pTag = pTag->m_pNextInTree;
            continue;
        }
        struBlockTag* pEnd = pTag->m_pNextInTree;
        switch (place(pTag, pEnd)) {
        case BlockPlace::After:
            pTag = nullptr;
            continue;
        case BlockPlace::Before:
            pTag = pEnd->m_pNextInTree;
            continue;
        case BlockPlace::Holds:
            break;
        }
        const int nDeeper = visit(pTag, pEnd, nLevel);
        if (nDeeper < 0)
            return;
        // The rest of this chain is saved with the level before nLevel is raised, so later
        // siblings do not inherit the depth of the children.
        aResume.emplace_back(pEnd->m_pNextInTree, nLevel);
        nLevel += nDeeper;
        pTag = pTag->m_pFirstChild;
    }
}

} // namespace

CCodeBlockTree::CCodeBlockTree()
    : m_pFirstTag(nullptr),
      m_pCursor(nullptr),
      m_pFoundBlock(nullptr),
      m_nTagType(0),
      m_nLastToggledLine(0),
      m_bBlockInRange(0),
      m_bKeepCollapsedState(0),
      m_pRemovedFirst(nullptr),
      m_pRemovedLast(nullptr),
      m_pFirstNewTag(nullptr)
{
}

CCodeBlockTree::~CCodeBlockTree() = default;

void CCodeBlockTree::FreeTag(struBlockTag* pTag)
{
    std::lock_guard<std::mutex> lock(g_mutexBlockTagPool);
    g_poolBlockTag.Free(pTag);
}

// Inserts one tag in position order and returns 0, with the list unchanged, when no tag could be
// allocated. The tree links are not updated here. Only the low 8 bits of nLength are kept, so
// lengths above 255 do not survive.
int CCodeBlockTree::AddTag(int nKind, int bStart, int64_t nLine, int64_t nColumn, int nLength)
{
    struBlockTag* pTag = NewTag();
    if (!pTag)
        return 0;
    pTag->m_nFlags = (bStart ? nTAG_START : nTAG_END)
        | ((static_cast<uint32_t>(nLength) & 0xFFu) << nTAG_LENGTH_SHIFT)
        | (static_cast<uint32_t>(nKind) & nTAG_KIND_MASK);
    pTag->m_nLine = nLine;
    pTag->m_nColumn = nColumn;

    if (!m_pFirstTag) {
        m_pFirstTag = pTag;
    } else if (PosLess(nLine, nColumn, m_pFirstTag->m_nLine, m_pFirstTag->m_nColumn)) {
        pTag->m_pNext = m_pFirstTag;
        m_pFirstTag = pTag;
    } else {
        // The cursor, usually the last tag added, saves walking from the head when tags arrive in
        // reading order. It is usable only if it does not lie after the new position, because the
        // list can be followed forwards only.
        struBlockTag* pAt = m_pCursor;
        if (!pAt || PosLess(nLine, nColumn, pAt->m_nLine, pAt->m_nColumn))
            pAt = m_pFirstTag;
        // Stops at the first tag that is not before the new one. A tag at the cursor's own
        // position therefore goes behind the cursor, which keeps the order in which tags at one
        // position were added.
        while (pAt->m_pNext && TagBefore(pAt->m_pNext, nLine, nColumn))
            pAt = pAt->m_pNext;
        pTag->m_pNext = pAt->m_pNext;
        pAt->m_pNext = pTag;
    }
    m_pCursor = pTag;
    // Marks where the current batch of new tags begins, for RestoreCollapsedState. The mark stays
    // on the first tag added until FreeRemovedList or RemoveAll clears it.
    if (!m_pFirstNewTag)
        m_pFirstNewTag = pTag;
    return 1;
}

void CCodeBlockTree::RemoveAll()
{
    struBlockTag* pTag = m_pFirstTag;
    while (pTag) {
        struBlockTag* pNext = pTag->m_pNext;
        FreeTag(pTag);
        pTag = pNext;
    }
    m_pFirstTag = nullptr;
    m_pCursor = nullptr;
    m_pFoundBlock = nullptr;
    // The mark pointed into the freed list.
    m_pFirstNewTag = nullptr;
}

// Takes the tags of lines nFromLine up to but not including nToLine out of the list. They are
// kept, not freed, so that their collapsed flags can be carried over. Tree links may still lead to
// them until BuildTree resets the links.
void CCodeBlockTree::RemoveLines(int64_t nFromLine, int64_t nToLine)
{
    struBlockTag* pPrev = nullptr;
    struBlockTag* pTag = m_pFirstTag;
    while (pTag && pTag->m_nLine < nFromLine) {
        pPrev = pTag;
        pTag = pTag->m_pNext;
    }
    while (pTag && pTag->m_nLine < nToLine) {
        struBlockTag* pNext = pTag->m_pNext;
        if (pTag == m_pFoundBlock)
            m_pFoundBlock = nullptr;
        AddToRemovedList(pTag);
        pTag = pNext;
    }
    if (pPrev)
        pPrev->m_pNext = pTag;
    else
        m_pFirstTag = pTag;
    // The old cursor may be among the removed tags. The last tag before the gap is still in the
    // list and is close to where replacements will go; null makes AddTag start at the head.
    m_pCursor = pPrev;
}

void CCodeBlockTree::ShiftLines(int64_t nFromLine, int64_t nDelta)
{
    // With the cursor above nFromLine, all tags before it are above too, so the walk can start
    // there.
    struBlockTag* pTag = (m_pCursor && m_pCursor->m_nLine < nFromLine) ? m_pCursor : m_pFirstTag;
    for (; pTag; pTag = pTag->m_pNext) {
        if (pTag->m_nLine >= nFromLine)
            pTag->m_nLine += nDelta;
    }
}

void CCodeBlockTree::AddToRemovedList(struBlockTag* pTag)
{
    // m_pNext now links the removed list, so the caller must have read the tag's successor
    // beforehand. Appending at the tail keeps document order, which RestoreCollapsedState needs.
    pTag->m_pNext = nullptr;
    if (m_pRemovedLast)
        m_pRemovedLast->m_pNext = pTag;
    else
        m_pRemovedFirst = pTag;
    m_pRemovedLast = pTag;
}

// Pairs removed tags with new ones in order, from the first of each, and copies the collapsed
// flag. It belongs after the new tags are added and before FreeRemovedList, which drops both
// starting points.
void CCodeBlockTree::RestoreCollapsedState()
{
    if (!m_bKeepCollapsedState)
        return;
    constexpr uint32_t kMatch = nTAG_START | nTAG_END | nTAG_KIND_MASK;
    struBlockTag* pOld = m_pRemovedFirst;
    struBlockTag* pNew = m_pFirstNewTag;
    // Direction and kind must agree, while position and length may differ. The first mismatch ends
    // the copying, since later pairs could no longer be trusted to be the same blocks: old A, B, C
    // against new A, C restores A only.
    while (pOld && pNew && (pOld->m_nFlags & kMatch) == (pNew->m_nFlags & kMatch)) {
        if (pOld->IsCollapsed())
            pNew->m_nFlags |= nTAG_COLLAPSED;
        pOld = pOld->m_pNext;
        pNew = pNew->m_pNext;
    }
}

void CCodeBlockTree::FreeRemovedList()
{
    struBlockTag* pTag = m_pRemovedFirst;
    while (pTag) {
        struBlockTag* pNext = pTag->m_pNext;
        FreeTag(pTag);
        pTag = pNext;
    }
    m_pRemovedFirst = nullptr;
    m_pRemovedLast = nullptr;
    // Lets the next AddTag mark the start of a new batch.
    m_pFirstNewTag = nullptr;
}

void CCodeBlockTree::ResetLinks()
{
    for (struBlockTag* pTag = m_pFirstTag; pTag; pTag = pTag->m_pNext) {
        pTag->m_pFirstChild = nullptr;
        pTag->m_pStackLink = nullptr;
        pTag->m_pNextInTree = nullptr;
    }
}

// Gives the head of the top-level chain. End tags ahead of the first start tag have nothing to
// close, so BuildTree leaves them out of the tree and they are skipped here.
struBlockTag* CCodeBlockTree::GetFirstBlockTag() const
{
    struBlockTag* pTag = m_pFirstTag;
    while (pTag && !pTag->IsStart())
        pTag = pTag->m_pNext;
    return pTag;
}

// Rebuilds the tree in one pass over the sorted list. Start tags are appended to a chain; an end
// tag is put right behind its start, and the finished blocks that followed that start become its
// children. Blocks of different kinds may overlap: A opens, B opens, A closes, B closes gives the
// siblings A and B, not a nesting.
int CCodeBlockTree::BuildTree()
{
    ResetLinks();
    // Heads of the per-kind stacks of open start tags (newest first). Kept
    // per call so that trees of different windows never share them.
    std::vector<struBlockTag*> aOpenTagStacks(nTAG_KIND_STACKS, nullptr);
    // The kind of the latest start tag below nTAG_KIND_OWN_MARK, used for end tags of kind 0 that
    // do not name what they close.
    int nRememberedKind = 0;
    struBlockTag* pLast = nullptr;

    for (struBlockTag* pTag = m_pFirstTag; pTag; pTag = pTag->m_pNext) {
        const int nKind = pTag->Kind();
        if (pTag->IsStart()) {
            if (nKind < nTAG_KIND_STACKS) {
                pTag->m_pStackLink = aOpenTagStacks[nKind];
                aOpenTagStacks[nKind] = pTag;
            }
            if (pLast)
                pLast->m_pNextInTree = pTag;
            pLast = pTag;
            if (nKind < nTAG_KIND_OWN_MARK)
                nRememberedKind = nKind;
            continue;
        }
        if (!pTag->IsEnd())
            continue;
        int nStack = nKind;
        // A kind 0 end closes the newest open start of the remembered kind. The kind is used once:
        // with no start in between, the next kind 0 end looks in stack 0.
        if (nKind == 0) {
            nStack = nRememberedKind;
            nRememberedKind = 0;
        }
        if (nStack >= nTAG_KIND_STACKS || !aOpenTagStacks[nStack])
            continue;   // unmatched end tag
        struBlockTag* pStart = aOpenTagStacks[nStack];
        aOpenTagStacks[nStack] = pStart->m_pStackLink;
        pStart->m_pStackLink = nullptr;

        // The end tag goes between the start and whatever followed it, which gives the
        // start-then-end adjacency that IsBlock tests for.
        pTag->m_pNextInTree = pStart->m_pNextInTree;
        pStart->m_pNextInTree = pTag;
        pStart->m_pFirstChild = nullptr;

        // Blocks closed since pStart opened follow its end tag now: move
        // them into its child chain; unmatched start tags stay behind.
        struBlockTag* pChildLast = nullptr;
        struBlockTag* pAt = pTag;
        // A block needs two tags, so the loop ends when fewer than two remain behind pAt.
        while (pAt->m_pNextInTree && pAt->m_pNextInTree->m_pNextInTree) {
            struBlockTag* pOpen = pAt->m_pNextInTree;
            struBlockTag* pClose = pOpen->m_pNextInTree;
            const bool bPair = pOpen->IsStart() && pClose->IsEnd()
                && (pOpen->Kind() == pClose->Kind()
                    || (pOpen->Kind() < nTAG_KIND_OWN_MARK && pClose->Kind() == 0));
            // Steps over a single tag, not two, because the next tag may itself open a finished
            // block.
            if (!bPair) {
                pAt = pOpen;
                continue;
            }
            // Takes the pair out of the outer chain and ends it with null, so the child chain is
            // terminated after each move. pAt stays put, as a new tag now follows it.
            pAt->m_pNextInTree = pClose->m_pNextInTree;
            pClose->m_pNextInTree = nullptr;
            if (pChildLast)
                pChildLast->m_pNextInTree = pOpen;
            else
                pStart->m_pFirstChild = pOpen;
            pChildLast = pClose;
        }

        // The old tail may have moved into the child chain, so the tail is looked up again from
        // pStart; appending to a stale one would put later tags inside this block.
        pLast = pStart;
        while (pLast->m_pNextInTree)
            pLast = pLast->m_pNextInTree;
    }
    // The tail is a tag in the list, so it can serve as AddTag's cursor. Without a start tag there
    // is no tail and the cursor stays.
    m_pCursor = pLast ? pLast : m_pCursor;
    return 1;
}

int CCodeBlockTree::GetBlockInfoAtLine(int64_t nLine, int& bStartsHere, int& bCollapsed,
                                       int& nEnclosing, int& nContinuing, int& nBits)
{
    bStartsHere = 0;
    bCollapsed = 0;
    nEnclosing = 0;
    nContinuing = 0;
    nBits = 0;
    if (!m_pFirstTag)
        return 0;

    WalkBlocks(
        GetFirstBlockTag(), m_aResume,
        [&](const struBlockTag* pTag, const struBlockTag* pEnd) {
            if (pTag->m_nLine > nLine)
                return BlockPlace::After;
            // Blocks that start and end on one line cannot be folded, so they are passed over
            // together with their children.
            if (pEnd->m_nLine < nLine || pEnd->m_nLine == pTag->m_nLine)
                return BlockPlace::Before;
            return BlockPlace::Holds;
        },
        [&](struBlockTag* pTag, const struBlockTag* pEnd, int) {
            const bool bInClass = IsInClass(pTag->Kind(), m_nTagType);
            if (pTag->m_nLine == nLine && bInClass) {
                bStartsHere = 1;
                nBits |= nBLOCK_STARTS_HERE;
                if (pTag->IsCollapsed()) {
                    bCollapsed = 1;
                    nBits |= nBLOCK_COLLAPSED;
                }
                if (pTag->Kind() == nTAG_KIND_OWN_MARK)
                    nBits |= nBLOCK_OWN_MARK;
                m_pFoundBlock = pTag;
                // The outermost matching block decides for the line. Ending the walk here means
                // blocks further in on the same line are not reported.
                return -1;
            }
            if (bInClass) {
                ++nEnclosing;
                if (pEnd->m_nLine > nLine)
                    ++nContinuing;
            }
            return 0;
        });
    return 1;
}

int CCodeBlockTree::GetBlockStateAtLine(int64_t nLine, int& bStartsHere, int& bCollapsed, int& nBits)
{
    int nEnclosing = 0;
    int nContinuing = 0;
    return GetBlockInfoAtLine(nLine, bStartsHere, bCollapsed, nEnclosing, nContinuing, nBits);
}

int CCodeBlockTree::ToggleBlockAtLine(int64_t nLine)
{
    // GetBlockInfoAtLine sets this field only when it finds a block, so an older result must be
    // cleared first.
    m_pFoundBlock = nullptr;
    int bStartsHere, bCollapsed, nEnclosing, nContinuing, nBits;
    GetBlockInfoAtLine(nLine, bStartsHere, bCollapsed, nEnclosing, nContinuing, nBits);
    struBlockTag* pFound = m_pFoundBlock;
    // All blocks chosen below get the same state, the opposite of the found block's. If the outer
    // block is expanded and an inner one on that line is collapsed, both end up collapsed.
    const bool bNewState = pFound ? !pFound->IsCollapsed() : true;

    WalkBlocks(
        GetFirstBlockTag(), m_aResume,
        [&](const struBlockTag* pTag, const struBlockTag* pEnd) {
            if (pTag->m_nLine > nLine)
                return BlockPlace::After;
            if (pEnd->m_nLine < nLine)
                return BlockPlace::Before;
            return BlockPlace::Holds;
        },
        [&](struBlockTag* pTag, const struBlockTag* pEnd, int) {
            if (IsMultiLine(pTag)) {
                // When no block was found to start here, the line may be the last line of a block,
                // which is then collapsed from its end.
                const bool bSelected = pFound ? pTag->m_nLine == nLine
                                              : (pTag->m_nLine == nLine || pEnd->m_nLine == nLine);
                if (bSelected) {
                    if (bNewState)
                        pTag->m_nFlags |= nTAG_COLLAPSED;
                    else
                        pTag->m_nFlags &= ~nTAG_COLLAPSED;
                    m_nLastToggledLine = pTag->m_nLine;
                }
            }
            return 0;
        });
    return 0;
}

// Expands or collapses the multi-line blocks lying wholly inside the range, chosen by nesting
// level, with 1 as the outermost. Levels count from the top of the document, not of the range: a
// block that only partly overlaps the range is left alone but still deepens its children.
void CCodeBlockTree::ExpandCollapseByLevels(int nExpandStart, int nExpandEnd, int nCollapseStart,
                                            int nCollapseEnd, int nTagType, int64_t nLine1,
                                            int64_t nColumn1, int64_t nLine2, int64_t nColumn2)
{
    m_bBlockInRange = 0;
    int64_t nStartLine = nLine1, nStartCol = nColumn1, nEndLine = nLine2, nEndCol = nColumn2;
    if (nLine2 < nLine1) {
        std::swap(nStartLine, nEndLine);
        std::swap(nStartCol, nEndCol);
    }
    // An empty range stands for the whole document.
    if (nLine1 == nLine2 && nColumn1 == nColumn2) {
        nStartLine = 0;
        nStartCol = 0;
        nEndLine = std::numeric_limits<int64_t>::max();
        nEndCol = std::numeric_limits<int64_t>::max();
    }
    // The tree's own m_nTagType takes precedence; the argument counts only while that is 0.
    const int nType = m_nTagType ? m_nTagType : nTagType;

    auto actedOn = [&](int nKind) {
        switch (nType) {
        case 0:
            return true;
        case 1:
            return nKind != nTAG_KIND_OWN_MARK;
        case 2:
            return nKind == nTAG_KIND_OWN_MARK
                || (nTagType == 0
                    && (nKind == nTAG_KIND_BLOCK_COMMENT || nKind == nTAG_KIND_HTML_COMMENT));
        default:
            return false;
        }
    };
    // Differs from actedOn for type 2: comment blocks may be folded but do not add a level to what
    // they contain.
    auto countsForLevels = [&](int nKind) {
        switch (nType) {
        case 0:
            return true;
        case 1:
            return nKind != nTAG_KIND_OWN_MARK;
        case 2:
            return nKind == nTAG_KIND_OWN_MARK;
        default:
            return false;
        }
    };

    WalkBlocks(
        GetFirstBlockTag(), m_aResume,
        [&](const struBlockTag* pTag, const struBlockTag* pEnd) {
            if (PosLess(nEndLine, nEndCol, pTag->m_nLine, pTag->m_nColumn))
                return BlockPlace::After;
            if (PosLess(pEnd->m_nLine, pEnd->m_nColumn, nStartLine, nStartCol))
                return BlockPlace::Before;
            return BlockPlace::Holds;
        },
        [&](struBlockTag* pTag, const struBlockTag* pEnd, int nLevel) {
            const int nKind = pTag->Kind();
            if (IsMultiLine(pTag) && !PosLess(pTag->m_nLine, pTag->m_nColumn, nStartLine, nStartCol)
                && !PosLess(nEndLine, nEndCol, pEnd->m_nLine, pEnd->m_nColumn)) {
                // Set before the class and level are tested, so it tells that a multi-line block
                // lies in the range, not that one was changed.
                m_bBlockInRange = 1;
                if (actedOn(nKind)) {
                    if (nLevel >= nExpandStart && nLevel <= nExpandEnd)
                        pTag->m_nFlags &= ~nTAG_COLLAPSED;
                    else if (nLevel >= nCollapseStart && nLevel <= nCollapseEnd)
                        pTag->m_nFlags |= nTAG_COLLAPSED;
                }
            }
            return countsForLevels(nKind) ? 1 : 0;
        });
}

void CCodeBlockTree::ExpandAll(int64_t nLine1, int64_t nColumn1, int64_t nLine2, int64_t nColumn2)
{
    // Expanding is tested before collapsing, so the collapse range of 30 to 30 has no effect here.
    // Levels beyond 30 keep their state.
    ExpandCollapseByLevels(1, 30, 30, 30, 0, nLine1, nColumn1, nLine2, nColumn2);
}

void CCodeBlockTree::CollapseAll(int64_t nLine1, int64_t nColumn1, int64_t nLine2, int64_t nColumn2)
{
    // Level 30 matches the expand range first, so levels 1 to 29 are the ones collapsed.
    ExpandCollapseByLevels(30, 30, 1, 30, 0, nLine1, nColumn1, nLine2, nColumn2);
}

int CCodeBlockTree::GetIndentLevel(int64_t nLine)
{
    int nCount = 0;
    struBlockTag* pTag = GetFirstBlockTag();
    while (pTag) {
        if (!IsBlock(pTag)) {
            pTag = pTag->m_pNextInTree;
            continue;
        }
        struBlockTag* pEnd = pTag->m_pNextInTree;
        if (pTag->m_nLine >= nLine)
            break;
        if (pEnd->m_nLine > nLine) {
            const int nKind = pTag->Kind();
            if (nKind != nTAG_KIND_OWN_MARK && nKind != nTAG_KIND_BLOCK_COMMENT
                && nKind != nTAG_KIND_HTML_COMMENT)
                ++nCount;
            pTag = pTag->m_pFirstChild;
            continue;
        }
        pTag = pEnd->m_pNextInTree;
    }
    return nCount;
}

// Finds the innermost visible block around a position and returns its start and end, with the
// columns just after each tag. When there is none it returns 0 and leaves the output arguments
// untouched.
int CCodeBlockTree::FindEnclosingBlock(CCollapseLineIndex* pIndex, int64_t nLine, int64_t nColumn,
                                       int64_t& nStartLine, int64_t& nStartColumn,
                                       int64_t& nStartColumnAfter, int64_t& nEndLine,
                                       int64_t& nEndColumn, int64_t& nEndColumnAfter)
{
    const bool bMap = pIndex && pIndex->IsInUse();
    auto isShown = [&](int64_t nViewLine) {
        if (!bMap)
            return true;
        // A line is shown if mapping it to its shown line and back returns the same line; a line
        // for which the round trip gives another one is hidden.
        return pIndex->CollapseShownLineToViewLine(pIndex->ViewLineToCollapseShownLine(nViewLine))
            == nViewLine;
    };

    struBlockTag* pResult = nullptr;
    struBlockTag* pChain = GetFirstBlockTag();
    while (pChain) {
        struBlockTag* pTag = pChain;
        // Goes to the last tag of this chain before the position. If that is a start tag with its
        // end next, the position lies within that block.
        while (pTag->m_pNextInTree && TagBefore(pTag->m_pNextInTree, nLine, nColumn))
            pTag = pTag->m_pNextInTree;
        struBlockTag* pNext = pTag->m_pNextInTree;
        if (!pNext)
            break;
        // The chain's head may itself lie after the position, hence the second test of pTag. For a
        // block from (2,4) to (5,0), position (2,4) is outside, while (2,5) and (5,0) are inside.
        if (pTag->IsStart() && TagBefore(pTag, nLine, nColumn) && pNext->IsEnd()
            && !TagBefore(pNext, nLine, nColumn)
            && (!pTag->IsCollapsed() || pNext->m_nLine == pTag->m_nLine)
            && isShown(pTag->m_nLine) && isShown(pNext->m_nLine))
            pResult = pTag;
        // Goes deeper even if the block was rejected; a later match replaces pResult, which makes
        // the result the innermost one.
        pChain = IsBlock(pTag) ? pTag->m_pFirstChild : nullptr;
    }
    if (!pResult)
        return 0;
    const struBlockTag* pEnd = pResult->m_pNextInTree;
    nStartLine = pResult->m_nLine;
    nStartColumn = pResult->m_nColumn;
    nStartColumnAfter = pResult->m_nColumn + pResult->Length();
    nEndLine = pEnd->m_nLine;
    nEndColumn = pEnd->m_nColumn;
    nEndColumnAfter = pEnd->m_nColumn + pEnd->Length();
    return 1;
}

// Fills the index with the lines hidden by collapsed blocks, in document order. The return value
// is 0 in both cases and carries no result.
int CCodeBlockTree::BuildCollapseLineIndex(CCollapseLineIndex* pIndex, int64_t nViewLineCount)
{
    if (!pIndex)
        return 0;
    pIndex->Reset();
    std::vector<struBlockTag*> aResume;
    struBlockTag* pTag = GetFirstBlockTag();
    for (;;) {
        if (!pTag) {
            if (aResume.empty())
                break;
            pTag = aResume.back();
            aResume.pop_back();
            continue;
        }
        if (pTag->IsStart() && pTag->IsCollapsed()) {
            if (pTag->m_pNextInTree) {
                const int64_t nCount = pTag->m_pNextInTree->m_nLine - pTag->m_nLine;
                if (nCount > 0)
                    pIndex->AddHiddenLines(pTag->m_nLine + 1, nCount);
            }
            // Passes over the children, whose lines are already covered by the range just added;
            // adding them too would count those lines twice.
            pTag = pTag->m_pNextInTree;
            continue;
        }
        if (pTag->m_pFirstChild) {
            aResume.push_back(pTag->m_pNextInTree);
            pTag = pTag->m_pFirstChild;
            continue;
        }
        pTag = pTag->m_pNextInTree;
    }
    // Closes the index with an entry of no lines at the view line count, after the last hidden
    // range.
    pIndex->AddHiddenLines(nViewLineCount, 0);
    return 0;
}
