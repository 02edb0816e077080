#pragma once

#include "compare/compare_line_index.h"
#include "core/ztree.h"

#include <cstdint>
#include <string>

class CCmpLineSource;

// Compare options (m_nCompareFlags): what a line's key ignores.
constexpr uint32_t CMP_IGNORE_LEADING = 1;
constexpr uint32_t CMP_IGNORE_TRAILING = 2;
constexpr uint32_t CMP_IGNORE_CASE = 4;
constexpr uint32_t CMP_IGNORE_ENCODING = 8;

// One anchor candidate of a step. Scores are kept signed: a candidate so far
// away that its score drops below zero ranks below every nearer one.
struct struCmpCandidate {
    int64_t m_nLeftLine;
    int64_t m_nRightLine;
    int64_t m_nRun;
    int64_t m_nScore;
};

constexpr int CMP_MAX_CANDIDATES = 100;
constexpr int CMP_MAX_PASS_STEPS = 50;
constexpr int64_t CMP_MAX_RUN = 1000;
constexpr int64_t CMP_STOP_RUN = 20;
constexpr int64_t CMP_PROGRESS_STEP = 10000;

// ---- The working set of the one comparison that runs at a time ----

// W: slots per side, the largest window a side may have.
extern int64_t g_nCmpSlotCount;
// Left slot of left line x (index x - g_nCmpLeftStart): the right trie's
// value list of x's key (0: none), or, once x is paired in a step, the right
// line paired with it. The right slots do the same against the left trie.
extern uint64_t* g_pCmpLeftSlots;
extern uint64_t* g_pCmpRightSlots;
// Windows: lines from start up to, not including, end.
extern int64_t g_nCmpLeftStart;
extern int64_t g_nCmpLeftEnd;
extern int64_t g_nCmpRightStart;
extern int64_t g_nCmpRightEnd;
// The step's candidates in descending score order.
extern struCmpCandidate g_CmpCandidates[CMP_MAX_CANDIDATES];
extern int g_nCmpCandidateCount;

// Sizes the slot arrays for files of these line counts: the smaller of the
// sum and capacity x prefetch lines; the arrays only grow from run to run.
// Zeroes both. 0 when the arrays cannot be had (the count is then 0).
int PrepareCompareSlots(int64_t nLeftLines, int64_t nRightLines);
// Frees both arrays; the count becomes -1.
void FreeCompareSlots();

namespace CmpFrameThread {
// The slot at nIndex; an index outside [0, W) is reported and reads 0.
uint64_t GetCmpIndex(const uint64_t* pSlots, int64_t nIndex);
}  // namespace CmpFrameThread

// Trie keys longer than this are kept as their first CMP_TRIE_KEY_PREFIX
// bytes and an 8-byte hash of the whole key: a trie node then costs the same
// for every line, and lines that begin alike still lie side by side in the
// trie. Pairs are confirmed on the full keys, so a hash shared by two texts
// never pairs them.
constexpr size_t CMP_TRIE_KEY_PREFIX = 16;
constexpr size_t CMP_TRIE_KEY_MAX = CMP_TRIE_KEY_PREFIX + 8;

// Growable buffers in which one side builds a line's key.
struct struCmpKeyBuffers {
    std::string m_strRaw;
    std::u16string m_strWide;
    std::string m_strBytes;
    unsigned char m_digest[32];  // SHA-256
    unsigned char m_trieKey[CMP_TRIE_KEY_MAX];
};

// The compare engine: aligns the lines of two sources into m_LineIndex,
// one stretch of rows per CompareStep. The compare frame derives from it and
// points the sources at its panes' text windows.
class CCmpEngine {
public:
    CCmpEngine();
    virtual ~CCmpEngine();
    CCmpEngine(const CCmpEngine&) = delete;
    CCmpEngine& operator=(const CCmpEngine&) = delete;

    // Places the next stretch of rows and advances p and q (the last left
    // and right line placed, -1 at first); 1 while it goes on, 0 when the
    // comparison has ended and AppendTail (a, b) closes the index.
    int CompareStep(int64_t a, int64_t& p, int64_t b, int64_t& q);

    // Runs the steps over the two sources into m_LineIndex, which the caller
    // has cleared and initialised, with the slot arrays prepared; closes the
    // index and returns its identical rows. With m_bStoppable a raised
    // cancel flag (IsCancelRequested) stops it between steps: the index is
    // left unfinished and WasCompareStopped answers 1 until the next run.
    int64_t CompareFiles();
    int WasCompareStopped() const { return m_bStopped; }

    // Occurrences named by a slot (a key's value list) among the lines of
    // one side (bLeftLines: left lines, for a right line's slot; else right
    // lines): the first one above v from that side's cursor chunk on, or -1.
    static int64_t FindLineAfter(uint64_t nSlot, int bLeftLines, int64_t v);
    // Moves that side's cursor forward, chunk by chunk, while the chunk
    // after it exists and the cursor chunk holds no line of the side above
    // v.
    static void AdvanceKeyCursor(uint64_t nSlot, int bLeftLines, int64_t v);
    static int64_t FindFirstLineAfter(uint64_t nSlot, int bLeftLines, int64_t v);

    // The key of line n of a side. For the tries (bForTrie) the digest rule
    // applies, and a key longer than CMP_TRIE_KEY_MAX bytes is shortened to
    // it; equal trie keys therefore only suggest equal lines (see
    // LinesAreEqual). *pnLength gets the key length; the key lives in kb
    // until its next use. Returns the key's bytes.
    const char* BuildLineKey(CCmpLineSource* pSource, int64_t n, struCmpKeyBuffers& kb, int bForTrie,
                             size_t* pnLength);

    CCmpLineSource* m_pLeftSource = nullptr;
    CCmpLineSource* m_pRightSource = nullptr;
    // Set by the starter of a run behind a dialog that offers Cancel.
    int m_bStoppable = 0;
    uint32_t m_nCompareFlags = 0;
    // The keys of the lines of both windows. A key's value list holds the
    // lines of both sides in the order they were loaded, a left line x as
    // 2x and a right line y as 2y + 1, so each side's lines ascend; the
    // key's head carries a search cursor for each side. One trie in place
    // of one a side: a line that both files have costs one path, one head
    // and one chunk for its two occurrences, and loading a line walks the
    // trie once.
    CZTree m_KeyTree;
    CCmpLineIndex m_LineIndex;

    // Whether the full keys of the two lines are equal: the check of every
    // pair the tries suggest.
    int LinesAreEqual(int64_t nLeft, int64_t nRight);

protected:
    int m_bStopped = 0;
    // The first occurrence above v named by the slot of line nLine of a side
    // whose full key equals nLine's (occurrences on the other side), or -1.
    int64_t FindEqualLineAfter(int bLeft, int64_t nLine, uint64_t nSlot, int64_t v);
    int RebuildWindows(int64_t a, int64_t p, int64_t b, int64_t q);
    int LoadLine(int bLeft, int64_t nLine);
    void FindCandidates(int64_t a, int64_t p, int64_t b, int64_t q);
    void FindPassCandidates(int bLeft, int64_t nOwnPos, int64_t nOwnEnd, int64_t nOtherPos, int nLimit);
    void AddCandidate(int64_t nLeft, int64_t nRight, int64_t nRun, int64_t p, int64_t q);
    int AcceptCandidates(int64_t hl, int64_t hr);
    int FillGreedily(int64_t p, int64_t q, int64_t hl);
    int Crosses(int64_t l, int64_t r, int64_t hl) const;
    int IsPaired(int64_t nLine, int bLeft);
    int Resync(int64_t a, int64_t& p, int64_t b, int64_t& q);
    int64_t FindInTrie(int bLeft, int64_t nLine, int64_t nAbove);
    // Turns the append word of the keys that the side's slots name into
    // search cursors.
    void ScanWindow(int bLeft);
    void SetTask(const char* pszText);
    void SendProgress(int64_t nValue, int64_t& nLastSent);

    struCmpKeyBuffers m_leftKey;
    struCmpKeyBuffers m_rightKey;
};
