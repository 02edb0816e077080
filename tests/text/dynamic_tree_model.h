/*
 * Models the line index as a flat list of packed 32-bit rows answered by linear scans, and checks
 * a tree against it. Once the same edits have gone to both, ExpectSame walks the nodes, compares
 * the rows in order and only then compares query answers. The model's queries and the thin
 * wrappers around the tree's queries return the same Answer type, so one comparison covers start,
 * line numbers and attributes. Positions before the start or past the end have defined answers
 * too, and the sampling asks for them.
 */
#pragma once

// A plain vector of line entries that answers like the line index, and
// checks that compare a tree with it.

#include "platform/message_box.h"
#include "tests/support/message_recorder.h"
#include "text/dynamic_tree.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace treetest {

// A row keeps its length in the low 16 bits; 0x00ff0000 holds bits that the answers leave out and
// 0x3f000000 the scan state. These two top bits mark a row that begins a view line or a document
// line.
constexpr uint32_t kView = 0x80000000u;
constexpr uint32_t kDoc = 0x40000000u;

// The length must lie in 0 to 0xffff, as a larger one would run into the flag bits. Entry(5, kDoc)
// gives 0xC0000005: the view bit is added to whatever flags the caller passes.
inline LineEntry Entry(int nLength, uint32_t nFlags)
{
    return (nFlags & 0xffff0000u) | kView | static_cast<uint32_t>(nLength);
}
inline int64_t Len(uint32_t e) { return e & 0xffffu; }

struct Answer {
    int64_t nStart = 0;
    int64_t nDoc = 0;
    int64_t nView = 0;
    int nAttr = 0;
    bool operator==(const Answer&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a)
{
    return os << "{start " << a.nStart << ", doc " << a.nDoc << ", view " << a.nView << ", attr 0x"
              << std::hex << static_cast<uint32_t>(a.nAttr) << std::dec << "}";
}

struct Model {
    std::vector<uint32_t> rows;

    int64_t Total() const
    {
        int64_t n = 0;
        for (uint32_t e : rows)
            n += Len(e);
        return n;
    }
    int64_t DocLines() const
    {
        return std::count_if(rows.begin(), rows.end(), [](uint32_t e) { return (e & kDoc) != 0; });
    }
    static int64_t Count(uint32_t e, int nSel)
    {
        if (nSel == nSELECT_VIEW_LINES)
            return (e & kView) ? 1 : 0;
        if (nSel == nSELECT_DOC_LINES)
            return (e & kDoc) ? 1 : 0;
        return Len(e);
    }
    int64_t Count(int nSel) const
    {
        int64_t n = 0;
        for (uint32_t e : rows)
            n += Count(e, nSel);
        return n;
    }
    int64_t RowStart(size_t k) const
    {
        int64_t n = 0;
        for (size_t i = 0; i < k && i < rows.size(); ++i)
            n += Len(rows[i]);
        return n;
    }

    // GetLineAttribute / GetAttrByLineIndex; nFound gets the row index.
    Answer ByLine(int64_t nPos, int nSel, size_t* pFound = nullptr) const
    {
        Answer a;
        const bool bExists = nPos < Count(nSel);
        if (bExists)
            a.nAttr |= nIS_VIEW_LINE_BEG;
        if (rows.empty()) {
            a.nDoc = a.nView = -1;
            return a;
        }
        int64_t nSum = 0;
        size_t k = 0;
        for (; k < rows.size(); ++k) {
            const uint32_t e = rows[k];
            a.nDoc += (e & kDoc) ? 1 : 0;
            a.nView += 1;
            nSum += Count(e, nSel);
            // The last row ends the scan whatever the position, so a position past the end is
            // answered with the last row and k stays a valid index.
            if (nPos < nSum || k + 1 == rows.size())
                break;
            a.nStart += Len(e);
        }
        const uint32_t e = rows[k];
        if ((e & kDoc) && bExists)
            a.nAttr |= nIS_DOC_LINE_BEG;
        a.nAttr |= static_cast<int>(e & 0x3f000000u);
        // Unlike ByOffset, this sets the view flag for a position past the end as well, as long as
        // there is a row.
        a.nAttr |= nIS_VIEW_LINE_BEG;
        // Both counters include the row found, so one less is its zero-based index. nDoc becomes
        // -1 when no row up to here begins a document line.
        a.nDoc -= 1;
        a.nView -= 1;
        if (pFound)
            *pFound = k;
        return a;
    }

    // GetAttrByOffset.
    Answer ByOffset(int64_t nOff, size_t* pFound = nullptr) const
    {
        Answer a;
        const bool bExists = nOff < Total();
        if (bExists)
            a.nAttr |= nIS_VIEW_LINE_BEG;
        if (rows.empty()) {
            a.nDoc = a.nView = -1;
            return a;
        }
        int64_t nSum = 0;
        size_t k = 0;
        for (; k < rows.size(); ++k) {
            const uint32_t e = rows[k];
            a.nDoc += (e & kDoc) ? 1 : 0;
            a.nView += 1;
            nSum += Len(e);
            // A row of length 0 adds nothing to the sum, so an offset from 0 up passes over it
            // unless it is the last row.
            if (nOff < nSum || k + 1 == rows.size())
                break;
            a.nStart = nSum;
        }
        const uint32_t e = rows[k];
        if ((e & kDoc) && bExists)
            a.nAttr |= nIS_DOC_LINE_BEG;
        a.nAttr |= static_cast<int>(e & 0x3f000000u);
        a.nDoc -= 1;
        a.nView -= 1;
        if (pFound)
            *pFound = k;
        return a;
    }

    // Where InsertEntries puts a row: before the first row that ends after
    // the offset (or has length 0).
    size_t InsertIndex(int64_t nOff) const
    {
        // With rows of length 3 and 2, offsets 3 and 4 both give index 1, since an offset inside a
        // row inserts in front of that row; offset 5 gives 2, the end.
        nOff = std::clamp<int64_t>(nOff, 0, Total());
        int64_t nSum = 0;
        for (size_t k = 0; k < rows.size(); ++k) {
            if (nOff < nSum + Len(rows[k]) || Len(rows[k]) == 0)
                return k;
            nSum += Len(rows[k]);
        }
        return rows.size();
    }
    void Insert(int64_t nOff, uint32_t e) { rows.insert(rows.begin() + InsertIndex(nOff), e); }

    // Index of the first row of document line nDoc (row 0 for -1).
    size_t DocLineStart(int64_t nDoc) const
    {
        // Starting at -1 makes row 0 the answer for nDoc -1 at once. A number past the last
        // document line leaves the loop and gives the last row, or 0 without rows.
        int64_t n = -1;
        for (size_t k = 0; k < rows.size(); ++k) {
            if (rows[k] & kDoc)
                ++n;
            if (n >= nDoc)
                return k;
        }
        return rows.empty() ? 0 : rows.size() - 1;
    }

    // DeleteRange; returns true when the cut to the end was taken.
    bool Delete(int64_t nOldTotal, int64_t& nFrom, int64_t& nTo)
    {
        if (rows.empty()) {
            nFrom = 0;
            nTo = nOldTotal;
            return true;
        }
        // An inverted range becomes an empty one, and that still removes the whole document line
        // holding nFrom, because both ends are widened to line borders below.
        nTo = std::max(nTo, nFrom);
        const size_t s = DocLineStart(ByOffset(nFrom).nDoc);
        nFrom = RowStart(s);
        const int64_t nDocTo = ByOffset(nTo).nDoc;
        if (nDocTo >= DocLines() - 2) {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(s), rows.end());
            nTo = nOldTotal;
            return true;
        }
        const size_t e = DocLineStart(nDocTo + 1);
        nTo = RowStart(e);
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(s), rows.begin() + static_cast<std::ptrdiff_t>(e));
        return false;
    }
};

// Sets the node size for the trees made in a scope.
class NodeSizeScope {
public:
    explicit NodeSizeScope(int nSize) { EXPECT_EQ(SetDynamicTreeNodeSize(nSize), 1); }
    // Sets 1024 rather than the size found at construction, so scopes must not be nested.
    ~NodeSizeScope() { SetDynamicTreeNodeSize(1024); }
    NodeSizeScope(const NodeSizeScope&) = delete;
    NodeSizeScope& operator=(const NodeSizeScope&) = delete;
};

inline Answer TreeByLine(CDynamicTree& t, int64_t nPos, int nSel)
{
    Answer a;
    a.nStart = t.GetLineAttribute(nPos, nSel, a.nDoc, a.nAttr, a.nView, a.nStart);
    return a;
}
inline Answer TreeByLineIndex(CDynamicTree& t, int64_t nPos, int nSel)
{
    // This query yields no view line, so nView keeps its 0, and ExpectSame clears the wanted value
    // to match.
    Answer a;
    a.nStart = t.GetAttrByLineIndex(nPos, nSel, a.nDoc, a.nAttr);
    return a;
}
inline Answer TreeByOffset(CDynamicTree& t, int64_t nOff)
{
    Answer a;
    EXPECT_EQ(t.GetAttrByOffset(nOff, a.nDoc, a.nAttr, a.nView, a.nStart), 1);
    return a;
}

// Structure: counters, full flags, capacities, leaves all on the last
// level, no node in two slots (nodes kept past a node's children included).
struct Walk {
    const CDynamicTree& tree;
    std::set<const struTreeNode*> seen;
    std::vector<uint32_t> rows;
    bool ok = true;

    void Fail(const char* what)
    {
        ADD_FAILURE() << "tree structure: " << what;
        ok = false;
    }
    void Claim(const struTreeNode* p, int nLevel)
    {
        // Recording the node before going down also ends the walk on a cycle, as the second visit
        // stops here.
        if (!seen.insert(p).second)
            return Fail("a node is held in two slots");
        if (p->IsLeaf())
            return;
        struTreeNode* const* pC = static_cast<struTreeNode* const*>(p->m_pChildArray);
        // Runs over all slots and not just the children in use, so slots past m_nChildCount must
        // be null or point to a live node.
        for (int i = 0; i < tree.GetFanOut(); ++i)
            if (pC[i])
                Claim(pC[i], nLevel + 1);
    }
    // Children are checked before their parent, whose counters are then compared with the sums
    // stored in the children. Leaf rows are collected from left to right on the way, ready to be
    // compared with the model.
    void Check(const struTreeNode* p, int nLevel)
    {
        const bool bLeafLevel = nLevel == tree.GetDepth() - 1;
        if (p->IsLeaf() != bLeafLevel)
            return Fail("leaf flag does not match the level");
        const int nCap = p->IsLeaf() ? tree.GetLeafCapacity() : tree.GetFanOut();
        if (static_cast<int>(p->m_nChildCount) > nCap)
            return Fail("more children than the capacity");
        int64_t nView = 0, nDoc = 0, nBytes = 0;
        bool bFull;
        if (p->IsLeaf()) {
            const uint32_t* pE = static_cast<const uint32_t*>(p->m_pChildArray);
            for (uint32_t i = 0; i < p->m_nChildCount; ++i) {
                rows.push_back(pE[i]);
                nView += 1;
                nDoc += (pE[i] & kDoc) ? 1 : 0;
                nBytes += Len(pE[i]);
            }
            bFull = static_cast<int>(p->m_nChildCount) == nCap;
        } else {
            struTreeNode* const* pC = static_cast<struTreeNode* const*>(p->m_pChildArray);
            for (uint32_t i = 0; i < p->m_nChildCount; ++i) {
                if (!pC[i])
                    return Fail("null child in use");
                Check(pC[i], nLevel + 1);
                nView += pC[i]->m_nViewLineNumber;
                nDoc += pC[i]->m_nDocLineNumber;
                nBytes += pC[i]->m_nByteCount;
            }
            // An inner node is full only when its slots are used up and its last child is full
            // too; room left in that child keeps the flag clear.
            bFull = static_cast<int>(p->m_nChildCount) == nCap && pC[p->m_nChildCount - 1]->IsFull();
        }
        if (nView != p->m_nViewLineNumber || nDoc != p->m_nDocLineNumber || nBytes != p->m_nByteCount)
            Fail("counters differ from the children");
        if (bFull != p->IsFull())
            Fail("full flag is wrong");
    }
};

// Compares the tree with the model: structure, content and the answers of
// the three queries (all rows when bAll, else a sample).
inline void ExpectSame(CDynamicTree& t, const Model& m, std::mt19937& rng, bool bAll)
{
    ASSERT_NE(t.GetRoot(), nullptr);
    ASSERT_LE(t.GetDepth(), DYNAMIC_TREE_MAX_DEPTH);
    Walk w{t, {}, {}};
    w.Claim(t.GetRoot(), 0);
    w.Check(t.GetRoot(), 0);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.rows, m.rows);
    ASSERT_EQ(t.GetViewLineCount(), static_cast<int64_t>(m.rows.size()));
    ASSERT_EQ(t.GetDocLineCount(), m.DocLines());
    ASSERT_EQ(t.GetTotalBytes(), m.Total());

    const int64_t nRows = static_cast<int64_t>(m.rows.size());
    const int64_t nDocs = m.DocLines();
    const int64_t nTotal = m.Total();
    // Both bounds are inclusive, so for n rows this draws from -1 to n + 1: one value before the
    // first index and two past the last.
    auto pick = [&](int64_t n) { return std::uniform_int_distribution<int64_t>(-1, n + 1)(rng); };
    const int64_t nSamples = bAll ? nRows + 2 : 24;
    for (int64_t i = 0; i < nSamples; ++i) {
        const int64_t v = bAll ? i - 1 : pick(nRows);
        ASSERT_EQ(TreeByLine(t, v, nSELECT_VIEW_LINES), m.ByLine(v, nSELECT_VIEW_LINES)) << "view line " << v;
        const int64_t d = bAll ? std::min(i - 1, nDocs + 1) : pick(nDocs);
        ASSERT_EQ(TreeByLine(t, d, nSELECT_DOC_LINES), m.ByLine(d, nSELECT_DOC_LINES)) << "doc line " << d;
        Answer want = m.ByLine(d, nSELECT_DOC_LINES);
        want.nView = 0;
        Answer got = TreeByLineIndex(t, d, nSELECT_DOC_LINES);
        ASSERT_EQ(got, want) << "line index " << d;
        const int64_t o = pick(nTotal);
        ASSERT_EQ(TreeByOffset(t, o), m.ByOffset(o)) << "offset " << o;
        ASSERT_EQ(TreeByLine(t, o, nSELECT_BYTES), m.ByLine(o, nSELECT_BYTES)) << "byte line " << o;
    }
    if (bAll) {
        // Every row start finds its own row, and the walk along the leaves
        // gives every row's start from any first row.
        int64_t nOff = 0;
        std::vector<int64_t> starts;
        for (int64_t k = 0; k < nRows; ++k) {
            if (Len(m.rows[static_cast<size_t>(k)]) > 0) {
                ASSERT_EQ(TreeByOffset(t, nOff).nView, k) << "row start " << nOff;
            }
            starts.push_back(nOff);
            nOff += Len(m.rows[static_cast<size_t>(k)]);
        }
        // The extra slot gives room for the nRows + 1 starts requested below and keeps the pointer
        // usable when there are no rows.
        std::vector<int64_t> walked(starts.size() + 1, -1);
        for (int64_t nFirst : {int64_t(0), nRows / 3, nRows - 1}) {
            if (nFirst < 0 || nFirst >= nRows)
                continue;
            std::fill(walked.begin(), walked.end(), -1);
            ASSERT_EQ(t.GetRowStarts(nFirst, nRows + 1, walked.data()), nRows - nFirst) << "from row " << nFirst;
            ASSERT_TRUE(std::equal(starts.begin() + nFirst, starts.end(), walked.begin())) << "from row " << nFirst;
        }
        EXPECT_EQ(t.GetRowStarts(nRows, 1, walked.data()), 0);
    }
}

// Rows of nLines whole document lines: 1 to nMaxRows rows each, the first
// beginning the line, random scan state and ignored bits.
inline std::vector<uint32_t> MakeLines(std::mt19937& rng, int nLines, int nMaxRows, int nMaxLen)
{
    std::vector<uint32_t> v;
    std::uniform_int_distribution<int> rowsOf(1, nMaxRows), len(1, nMaxLen), bits(0, 255);
    for (int i = 0; i < nLines; ++i) {
        const int n = rowsOf(rng);
        for (int r = 0; r < n; ++r) {
            // Six bits shifted by 24 reach at most 0x3f000000, just below kDoc, so random state
            // cannot mark a document line.
            const uint32_t nState = static_cast<uint32_t>(bits(rng) & 0x3f) << 24;
            const uint32_t nIgnored = static_cast<uint32_t>(bits(rng)) << 16;
            v.push_back(Entry(len(rng), nState | nIgnored | (r == 0 ? kDoc : 0)));
        }
    }
    return v;
}

// Yields flags that Entry accepts again: 0xC5120007 gives 0x45120000. Dropping the view bit keeps
// the int from going negative, and Entry puts the bit back.
inline int FlagsOf(uint32_t e) { return static_cast<int>(e & 0xffff0000u & ~kView); }

} // namespace treetest
