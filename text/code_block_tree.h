#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class CCollapseLineIndex;

// Flag word of a block tag.
constexpr uint32_t nTAG_START = 0x80000000u;
constexpr uint32_t nTAG_END = 0x40000000u;
constexpr uint32_t nTAG_COLLAPSED = 0x20000000u;
constexpr uint32_t nTAG_LENGTH_MASK = 0x00FF0000u;
constexpr int nTAG_LENGTH_SHIFT = 16;
constexpr uint32_t nTAG_KIND_MASK = 0x0000FFFFu;

// Kinds: 0-999 file tags and HTML/XML names, then the fixed ones.
constexpr int nTAG_KIND_OWN_MARK = 1000;
constexpr int nTAG_KIND_PARENTHESIS = 1001;
constexpr int nTAG_KIND_BRACKET = 1002;
constexpr int nTAG_KIND_BRACE = 1003;
constexpr int nTAG_KIND_BLOCK_COMMENT = 1005;
constexpr int nTAG_KIND_HTML_COMMENT = 1006;
constexpr int nTAG_KIND_STRING = 1007;
constexpr int nTAG_KIND_SERVER_CODE = 1008;
// Number of per-kind stacks used while matching; tags of larger kinds never
// form blocks.
constexpr int nTAG_KIND_STACKS = 1020;

// Bits of GetBlockInfoAtLine's bit output.
constexpr int nBLOCK_STARTS_HERE = 1;
constexpr int nBLOCK_COLLAPSED = 2;
constexpr int nBLOCK_OWN_MARK = 4;

struct struBlockTag {
    uint32_t m_nFlags;               // nTAG_* bits, length in 16-23, kind in 0-15
    int64_t m_nLine;                 // view line of the row holding the tag
    int64_t m_nColumn;               // UTF-16 index of the tag's first character
    struBlockTag* m_pFirstChild;     // matched start tag: first nested block
    struBlockTag* m_pStackLink;      // per-kind stack while matching
    struBlockTag* m_pNextInTree;     // next tag of the block sequence
    struBlockTag* m_pNext;           // next tag in position order

    int Kind() const { return static_cast<int>(m_nFlags & nTAG_KIND_MASK); }
    int Length() const { return static_cast<int>((m_nFlags & nTAG_LENGTH_MASK) >> nTAG_LENGTH_SHIFT); }
    bool IsStart() const { return (m_nFlags & nTAG_START) != 0; }
    bool IsEnd() const { return (m_nFlags & nTAG_END) != 0; }
    bool IsCollapsed() const { return (m_nFlags & nTAG_COLLAPSED) != 0; }
};

// The block tags of one text window, in position order, matched into nested
// code blocks by BuildTree. Folding states live in the start tags.
class CCodeBlockTree {
public:
    CCodeBlockTree();
    ~CCodeBlockTree();
    CCodeBlockTree(const CCodeBlockTree&) = delete;
    CCodeBlockTree& operator=(const CCodeBlockTree&) = delete;

    int AddTag(int nKind, int bStart, int64_t nLine, int64_t nColumn, int nLength);
    int IsEmpty() const { return m_pFirstTag == nullptr; }
    void RemoveAll();

    // Rescan support.
    void ResetNewTagMark() { m_pFirstNewTag = nullptr; }
    void RemoveLines(int64_t nFromLine, int64_t nToLine);
    void ShiftLines(int64_t nFromLine, int64_t nDelta);
    void AddToRemovedList(struBlockTag* pTag);
    void RestoreCollapsedState();
    void FreeRemovedList();
    void SetKeepCollapsedState(int bKeep) { m_bKeepCollapsedState = bKeep; }

    void SetTagType(int nTagType) { m_nTagType = nTagType; }
    int GetTagType() const { return m_nTagType; }
    int UsesOwnTags() const { return m_nTagType != 1; }

    void ResetLinks();
    int BuildTree();

    int GetBlockInfoAtLine(int64_t nLine, int& bStartsHere, int& bCollapsed, int& nEnclosing,
                           int& nContinuing, int& nBits);
    int GetBlockStateAtLine(int64_t nLine, int& bStartsHere, int& bCollapsed, int& nBits);
    int ToggleBlockAtLine(int64_t nLine);
    int64_t GetLastToggledLine() const { return m_nLastToggledLine; }

    void ExpandCollapseByLevels(int nExpandStart, int nExpandEnd, int nCollapseStart,
                                int nCollapseEnd, int nTagType, int64_t nLine1, int64_t nColumn1,
                                int64_t nLine2, int64_t nColumn2);
    void ExpandAll(int64_t nLine1, int64_t nColumn1, int64_t nLine2, int64_t nColumn2);
    void CollapseAll(int64_t nLine1, int64_t nColumn1, int64_t nLine2, int64_t nColumn2);
    int WasBlockInRange() const { return m_bBlockInRange; }

    int GetIndentLevel(int64_t nLine);
    int FindEnclosingBlock(CCollapseLineIndex* pIndex, int64_t nLine, int64_t nColumn,
                           int64_t& nStartLine, int64_t& nStartColumn, int64_t& nStartColumnAfter,
                           int64_t& nEndLine, int64_t& nEndColumn, int64_t& nEndColumnAfter);
    int BuildCollapseLineIndex(CCollapseLineIndex* pIndex, int64_t nViewLineCount);

    // Read access for drawing and tests.
    struBlockTag* GetFirstTag() const { return m_pFirstTag; }
    struBlockTag* GetFirstBlockTag() const;   // head of the top-level sequence
    struBlockTag* GetFoundBlock() const { return m_pFoundBlock; }
    struBlockTag* GetRemovedFirst() const { return m_pRemovedFirst; }

protected:
    void FreeTag(struBlockTag* pTag);

    struBlockTag* m_pFirstTag;
    struBlockTag* m_pCursor;
    struBlockTag* m_pFoundBlock;
    int m_nTagType;
    int64_t m_nLastToggledLine;
    int m_bBlockInRange;
    // The walk's resume points, kept between calls: the row drawing asks
    // for every visible row and must not allocate.
    std::vector<std::pair<struBlockTag*, int>> m_aResume;
    int m_bKeepCollapsedState;
    struBlockTag* m_pRemovedFirst;
    struBlockTag* m_pRemovedLast;
    struBlockTag* m_pFirstNewTag;
};
