#include "compare/compare_engine.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/wait_progress.h"
#include "editor/cmp_line_source.h"
#include "platform/app_services.h"
#include "platform/message_box.h"

#include <cryptopp/sha.h>

static_assert(sizeof(struCmpKeyBuffers::m_digest) == CryptoPP::SHA256::DIGESTSIZE);

#include <QString>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string_view>

int64_t g_nCmpSlotCount = 0;
uint64_t* g_pCmpLeftSlots = nullptr;
uint64_t* g_pCmpRightSlots = nullptr;
int64_t g_nCmpLeftStart = 0;
int64_t g_nCmpLeftEnd = 0;
int64_t g_nCmpRightStart = 0;
int64_t g_nCmpRightEnd = 0;
struCmpCandidate g_CmpCandidates[CMP_MAX_CANDIDATES];
int g_nCmpCandidateCount = 0;

namespace {

const char* const MSG_OUT_OF_RANGE = "CmpFrameThread::GetCmpIndex: OUT OF RANGE!!!!";

// A line longer than this is keyed by its raw bytes whatever the options
// (the conversions count in int).
constexpr size_t MAX_CONVERTED_LINE = INT_MAX / 4;
// Lines looked at beyond each window, in slot counts, for the line where the
// files meet again after a difference longer than the windows.
constexpr int64_t RESYNC_WINDOWS = 4;

// A key's entry in the trie (its value head and the words after it).
struct struCmpKeyHead {
    // m_pLastChunk: while loading, the chunk that takes the next line; then
    // the cursor of searches among the key's left lines.
    ZTREE_VALUE_HEAD m_head;
    ZTREE_VALUE_CHUNK* m_pRightCursor;  // of searches among its right lines
    uint64_t m_nSides;                  // CMP_SIDE_* that have a line of it
};
constexpr uint64_t CMP_SIDE_LEFT = 1;
constexpr uint64_t CMP_SIDE_RIGHT = 2;

uint64_t SideOf(int bLeft)
{
    return bLeft ? CMP_SIDE_LEFT : CMP_SIDE_RIGHT;
}

int64_t ValueOf(int64_t nLine, int bLeft)
{
    return 2 * nLine + (bLeft ? 0 : 1);
}

bool IsOfSide(int64_t nValue, int bLeft)
{
    return (nValue & 1) == (bLeft ? 0 : 1);
}

struCmpKeyHead* HeadOf(uint64_t nSlot)
{
    return reinterpret_cast<struCmpKeyHead*>(static_cast<uintptr_t>(nSlot));
}

// The head of a key from its first chunk, the head's first member.
struCmpKeyHead* HeadOf(ZTREE_VALUE_CHUNK* pChunk)
{
    return reinterpret_cast<struCmpKeyHead*>(pChunk);
}

uint64_t SlotOf(const struCmpKeyHead* pHead)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pHead));
}

ZTREE_VALUE_CHUNK*& CursorOf(struCmpKeyHead* pHead, int bLeftLines)
{
    return bLeftLines ? pHead->m_head.m_pLastChunk : pHead->m_pRightCursor;
}

int64_t LeftSlot(int64_t nLine)
{
    return static_cast<int64_t>(CmpFrameThread::GetCmpIndex(g_pCmpLeftSlots, nLine - g_nCmpLeftStart));
}

int64_t RightSlot(int64_t nLine)
{
    return static_cast<int64_t>(CmpFrameThread::GetCmpIndex(g_pCmpRightSlots, nLine - g_nCmpRightStart));
}

void SetSlot(uint64_t* pSlots, int64_t nIndex, uint64_t nValue)
{
    if (!pSlots || nIndex < 0 || nIndex >= g_nCmpSlotCount) {
        ShowMessageBox(QString::fromLatin1(MSG_OUT_OF_RANGE), MB_OK);
        return;
    }
    pSlots[nIndex] = nValue;
}

int64_t SaturatingProduct(int64_t a, int64_t b)
{
    int64_t n;
    if (__builtin_mul_overflow(a, b, &n))
        return INT64_MAX;
    return n;
}

int64_t BaseOfRun(int64_t nRun)
{
    switch (nRun) {
    case 1:
        return 50000000;
    case 2:
        return 75000000;
    case 3:
        return 87500000;
    default:
        return 100000000;
    }
}

// Fewer than the prefetch count of lines remain in the window after pos,
// and the window ends before its file does.
bool WindowRunsLow(int64_t nEnd, int64_t nPos, int64_t nTotal)
{
    const int64_t nRemain = nEnd > nPos + 1 ? nEnd - (nPos + 1) : 0;
    return nRemain < g_nCmpPrefetchingLineNumber && nEnd < nTotal;
}

}  // namespace

uint64_t CmpFrameThread::GetCmpIndex(const uint64_t* pSlots, int64_t nIndex)
{
    if (!pSlots || nIndex < 0 || nIndex >= g_nCmpSlotCount) {
        ShowMessageBox(QString::fromLatin1(MSG_OUT_OF_RANGE), MB_OK);
        return 0;
    }
    return pSlots[nIndex];
}

int PrepareCompareSlots(int64_t nLeftLines, int64_t nRightLines)
{
    const int64_t nWindow = SaturatingProduct(g_nCmpCapacityToPrefetchingLineNumber, g_nCmpPrefetchingLineNumber);
    int64_t nNeed = std::min(std::max<int64_t>(nLeftLines, 0) + std::max<int64_t>(nRightLines, 0), nWindow);
    nNeed = std::max<int64_t>(nNeed, 1);
    if (nNeed > g_nCmpSlotCount || !g_pCmpLeftSlots || !g_pCmpRightSlots) {
        FreeCompareSlots();
        g_nCmpSlotCount = 0;
        if (static_cast<uint64_t>(nNeed) > UINT64_MAX / sizeof(uint64_t))
            return 0;
        const uint64_t nBytes = static_cast<uint64_t>(nNeed) * sizeof(uint64_t);
        g_pCmpLeftSlots = static_cast<uint64_t*>(g_poolCompare.Malloc(nBytes));
        g_pCmpRightSlots = static_cast<uint64_t*>(g_poolCompare.Malloc(nBytes));
        if (!g_pCmpLeftSlots || !g_pCmpRightSlots) {
            FreeCompareSlots();
            g_nCmpSlotCount = 0;
            return 0;
        }
        g_nCmpSlotCount = nNeed;
    }
    std::memset(g_pCmpLeftSlots, 0, static_cast<size_t>(g_nCmpSlotCount) * sizeof(uint64_t));
    std::memset(g_pCmpRightSlots, 0, static_cast<size_t>(g_nCmpSlotCount) * sizeof(uint64_t));
    return 1;
}

void FreeCompareSlots()
{
    g_poolCompare.Free(g_pCmpLeftSlots);
    g_poolCompare.Free(g_pCmpRightSlots);
    g_pCmpLeftSlots = nullptr;
    g_pCmpRightSlots = nullptr;
    g_nCmpSlotCount = -1;
}

CCmpEngine::CCmpEngine()
{
    m_KeyTree.SetHeadExtraBytes(sizeof(struCmpKeyHead) - sizeof(ZTREE_VALUE_HEAD));
}

CCmpEngine::~CCmpEngine()
{
    m_LineIndex.Clear();
}

// ---- Key cursors ----

int64_t CCmpEngine::FindLineAfter(uint64_t nSlot, int bLeftLines, int64_t v)
{
    if (!nSlot)
        return -1;
    for (const ZTREE_VALUE_CHUNK* pChunk = CursorOf(HeadOf(nSlot), bLeftLines); pChunk;
         pChunk = pChunk->m_pNextChunk) {
        for (int64_t nValue : pChunk->m_nValues) {
            if (nValue < 0)
                return -1;
            if (IsOfSide(nValue, bLeftLines) && (nValue >> 1) > v)
                return nValue >> 1;
        }
    }
    return -1;
}

// A chunk whose lines of the side all lie at or below v holds no answer for
// this search or a later one, whose bound is never lower until the trie is
// rebuilt; so the cursor never changes a result.
void CCmpEngine::AdvanceKeyCursor(uint64_t nSlot, int bLeftLines, int64_t v)
{
    if (!nSlot)
        return;
    ZTREE_VALUE_CHUNK*& pCursor = CursorOf(HeadOf(nSlot), bLeftLines);
    auto Passed = [bLeftLines, v](const ZTREE_VALUE_CHUNK* pChunk) {
        for (int64_t nValue : pChunk->m_nValues)
            if (IsOfSide(nValue, bLeftLines) && (nValue >> 1) > v)
                return false;
        return true;
    };
    while (pCursor->m_pNextChunk && Passed(pCursor))
        pCursor = pCursor->m_pNextChunk;
}

int64_t CCmpEngine::FindFirstLineAfter(uint64_t nSlot, int bLeftLines, int64_t v)
{
    AdvanceKeyCursor(nSlot, bLeftLines, v);
    return FindLineAfter(nSlot, bLeftLines, v);
}

// ---- Keys ----

const char* CCmpEngine::BuildLineKey(CCmpLineSource* pSource, int64_t n, struCmpKeyBuffers& kb, int bForTrie,
                                     size_t* pnLength)
{
    pSource->GetViewLineBytes(n, kb.m_strRaw);
    const size_t nRaw = kb.m_strRaw.size();
    const char* pKey = kb.m_strRaw.data();
    size_t nKey = nRaw;

    const uint32_t F = m_nCompareFlags;
    if (F != 0 && nRaw <= MAX_CONVERTED_LINE) {
        // Zero bytes after the line end the conversion at the first NUL
        // character in every encoding, odd UTF-16 lengths included.
        kb.m_strRaw.append(4, '\0');
        kb.m_strWide.resize(nRaw + 1);
        const int nUnits = pSource->BytesToWide(0, 0, kb.m_strRaw.data(), -1, kb.m_strWide.data(),
                                                static_cast<int>(kb.m_strWide.size()));
        kb.m_strRaw.resize(nRaw);
        pKey = kb.m_strRaw.data();
        // A text the window cannot convert (32-bit encodings) keeps its bytes.
        if (nUnits > 0) {
            char16_t* pText = kb.m_strWide.data();
            int nLength = nUnits - 1;
            pText[nLength] = 0;
            if ((F & CMP_IGNORE_LEADING) && (F & CMP_IGNORE_TRAILING))
                nLength = CGlobalComponent::Trim(pText);
            else if (F & CMP_IGNORE_LEADING)
                nLength = CGlobalComponent::TrimLeft(pText);
            else if (F & CMP_IGNORE_TRAILING)
                nLength = CGlobalComponent::TrimRight(pText);
            if (F & CMP_IGNORE_CASE)
                CGlobalComponent::ToUpperAscii(pText, nLength);
            if (F & CMP_IGNORE_ENCODING) {
                nLength = CGlobalComponent::NormalizeLineEnd(pText);
                pKey = reinterpret_cast<const char*>(pText);
                nKey = static_cast<size_t>(nLength) * sizeof(char16_t);
            } else {
                const int nCapacity = 3 * nLength + 4;
                kb.m_strBytes.resize(static_cast<size_t>(nCapacity));
                const int nBytes = pSource->WideToBytes(0, 0, pText, nLength, kb.m_strBytes.data(), nCapacity,
                                                        nullptr, nullptr, 0);
                if (nBytes >= 0) {
                    pKey = kb.m_strBytes.data();
                    nKey = static_cast<size_t>(nBytes);
                }
            }
        }
    }

    if (bForTrie) {
        if (g_bCmpCompareMd5Values && nKey >= static_cast<size_t>(g_nCmpMd5KeyLength)) {
            CryptoPP::SHA256().CalculateDigest(kb.m_digest, reinterpret_cast<const CryptoPP::byte*>(pKey), nKey);
            pKey = reinterpret_cast<const char*>(kb.m_digest);
            nKey = static_cast<size_t>(g_nCmpMd5KeyLength);
        }
        if (nKey > CMP_TRIE_KEY_MAX) {
            const uint64_t nHash = std::hash<std::string_view>()(std::string_view(pKey, nKey));
            std::memcpy(kb.m_trieKey, pKey, CMP_TRIE_KEY_PREFIX);
            std::memcpy(kb.m_trieKey + CMP_TRIE_KEY_PREFIX, &nHash, sizeof(nHash));
            pKey = reinterpret_cast<const char*>(kb.m_trieKey);
            nKey = CMP_TRIE_KEY_MAX;
        }
    }
    *pnLength = nKey;
    return pKey;
}

int CCmpEngine::LinesAreEqual(int64_t nLeft, int64_t nRight)
{
    size_t nLeftLength = 0;
    size_t nRightLength = 0;
    const char* pLeft = BuildLineKey(m_pLeftSource, nLeft, m_leftKey, 0, &nLeftLength);
    const char* pRight = BuildLineKey(m_pRightSource, nRight, m_rightKey, 0, &nRightLength);
    return nLeftLength == nRightLength && std::memcmp(pLeft, pRight, nLeftLength) == 0;
}

int64_t CCmpEngine::FindEqualLineAfter(int bLeft, int64_t nLine, uint64_t nSlot, int64_t v)
{
    for (int64_t w = FindLineAfter(nSlot, !bLeft, v); w != -1; w = FindLineAfter(nSlot, !bLeft, w)) {
        if (bLeft ? LinesAreEqual(nLine, w) : LinesAreEqual(w, nLine))
            return w;
    }
    return -1;
}

// ---- Progress ----

void CCmpEngine::SetTask(const char* pszText)
{
    if (CWaitingProgress* pProgress = g_pWaitingProgress.load())
        pProgress->SetTaskText(CGlobalComponent::TranslateText(QString::fromLatin1(pszText)));
}

void CCmpEngine::SendProgress(int64_t nValue, int64_t& nLastSent)
{
    if (nValue <= nLastSent)
        return;
    nLastSent = nValue;
    if (CWaitingProgress* pProgress = g_pWaitingProgress.load())
        pProgress->SetProgress(nValue);
}

// ---- Windows ----

// Adds the line to its key's list and, when the other side has lines of
// that key, names the list in its slot. A key that is new to this side also
// completes the slots of the other side's lines loaded before with it, so
// once both windows are loaded every slot that can name a list does.
int CCmpEngine::LoadLine(int bLeft, int64_t nLine)
{
    uint64_t* pOwnSlots = bLeft ? g_pCmpLeftSlots : g_pCmpRightSlots;
    uint64_t* pOtherSlots = bLeft ? g_pCmpRightSlots : g_pCmpLeftSlots;
    const int64_t nOwnStart = bLeft ? g_nCmpLeftStart : g_nCmpRightStart;
    const int64_t nOtherStart = bLeft ? g_nCmpRightStart : g_nCmpLeftStart;
    size_t nLength = 0;
    const char* pKey =
        BuildLineKey(bLeft ? m_pLeftSource : m_pRightSource, nLine, bLeft ? m_leftKey : m_rightKey, 1, &nLength);
    ZTREE_VALUE_CHUNK* pChunk = m_KeyTree.AddKeyValueChunk(pKey, static_cast<int32_t>(nLength), ValueOf(nLine, bLeft));
    if (!pChunk)
        return 0;
    struCmpKeyHead* pHead = HeadOf(pChunk);
    if (pHead->m_nSides & SideOf(!bLeft)) {
        SetSlot(pOwnSlots, nLine - nOwnStart, SlotOf(pHead));
        if (!(pHead->m_nSides & SideOf(bLeft))) {
            for (const ZTREE_VALUE_CHUNK* p = pChunk; p; p = p->m_pNextChunk)
                for (int64_t nValue : p->m_nValues)
                    if (nValue >= 0 && IsOfSide(nValue, !bLeft))
                        SetSlot(pOtherSlots, (nValue >> 1) - nOtherStart, SlotOf(pHead));
        }
    }
    pHead->m_nSides |= SideOf(bLeft);
    return 1;
}

// The slots are complete after loading (a line whose slot is still empty has
// a key the other window lacks), so scanning a side only sets, for every
// list its slots name, the cursor of the searches those slots make (among
// the other side's lines) to the first chunk: no value is added from here on.
void CCmpEngine::ScanWindow(int bLeft)
{
    const int64_t nStart = bLeft ? g_nCmpLeftStart : g_nCmpRightStart;
    const int64_t nEnd = bLeft ? g_nCmpLeftEnd : g_nCmpRightEnd;
    const uint64_t* pSlots = bLeft ? g_pCmpLeftSlots : g_pCmpRightSlots;
    int64_t nLastSent = 0;
    for (int64_t x = nStart; x < nEnd; ++x) {
        const uint64_t nSlot = CmpFrameThread::GetCmpIndex(pSlots, x - nStart);
        if (nSlot)
            CursorOf(HeadOf(nSlot), !bLeft) = &HeadOf(nSlot)->m_head.m_chunk;
        int64_t nProgress = (x + 1) / CMP_PROGRESS_STEP * CMP_PROGRESS_STEP;
        if (!bLeft)
            nProgress = std::min(nProgress, g_nCmpLeftEnd - 1);
        SendProgress(nProgress, nLastSent);
    }
}

int CCmpEngine::RebuildWindows(int64_t a, int64_t p, int64_t b, int64_t q)
{
    // The trie keeps its pool's blocks from window to window: freed and
    // taken again at every rebuild they left the heap full of holes and had
    // every page faulted in anew.
    SetTask("Loading the left file.");
    m_KeyTree.ClearForRefill();
    m_KeyTree.Init();
    SetTask("Loading the right file.");
    SetTask("Comparing files.");
    if (!m_KeyTree.GetRoot())
        return 0;

    const int64_t W = g_nCmpSlotCount;
    g_nCmpLeftStart = p + 1;
    g_nCmpLeftEnd = std::min(p + 1 + W, a);
    g_nCmpRightStart = q + 1;
    g_nCmpRightEnd = std::min(q + 1 + W, b);
    std::memset(g_pCmpLeftSlots, 0, static_cast<size_t>(W) * sizeof(uint64_t));
    std::memset(g_pCmpRightSlots, 0, static_cast<size_t>(W) * sizeof(uint64_t));

    int64_t x = g_nCmpLeftStart;
    int64_t y = g_nCmpRightStart;
    int64_t nLastSent = 0;
    while (x < g_nCmpLeftEnd || y < g_nCmpRightEnd) {
        if (x < g_nCmpLeftEnd) {
            if (!LoadLine(1, x))
                return 0;
            ++x;
        }
        if (y < g_nCmpRightEnd) {
            if (!LoadLine(0, y))
                return 0;
            ++y;
        }
        SendProgress(x / CMP_PROGRESS_STEP * CMP_PROGRESS_STEP, nLastSent);
    }

    SetTask("Scanning the left file.");
    ScanWindow(1);
    SetTask("Scanning the right file.");
    ScanWindow(0);
    return 1;
}

// ---- Candidates ----

void CCmpEngine::AddCandidate(int64_t nLeft, int64_t nRight, int64_t nRun, int64_t p, int64_t q)
{
    if (g_nCmpCandidateCount >= CMP_MAX_CANDIDATES)
        return;
    const int64_t nBonus = nRun == 1 ? 1 : 2 * nRun;
    const int64_t nScore = BaseOfRun(nRun) + nBonus - ((nLeft - p) + (nRight - q));
    // After every candidate that scores as much or more: ties keep the
    // order in which they were found.
    int nAt = 0;
    while (nAt < g_nCmpCandidateCount && g_CmpCandidates[nAt].m_nScore >= nScore)
        ++nAt;
    for (int k = g_nCmpCandidateCount; k > nAt; --k)
        g_CmpCandidates[k] = g_CmpCandidates[k - 1];
    g_CmpCandidates[nAt] = {nLeft, nRight, nRun, nScore};
    ++g_nCmpCandidateCount;
}

// One pass: anchors found from the lines of one side, each with the first
// occurrence on the other side after that side's position and the run of
// equal lines from there.
void CCmpEngine::FindPassCandidates(int bLeft, int64_t nOwnPos, int64_t nOwnEnd, int64_t nOtherPos, int nLimit)
{
    auto Slot = [bLeft](int64_t nLine) { return bLeft ? LeftSlot(nLine) : RightSlot(nLine); };
    int64_t i = std::max(nOwnPos + 1, bLeft ? g_nCmpLeftStart : g_nCmpRightStart);
    // The first occurrence after the other side's position whose text is
    // i's (the tries only suggest it).
    auto FirstOccurrence = [&](int64_t nLine) {
        const uint64_t nSlot = Slot(nLine);
        AdvanceKeyCursor(nSlot, !bLeft, nOtherPos);
        return FindEqualLineAfter(bLeft, nLine, nSlot, nOtherPos);
    };
    auto Same = [&](int64_t nOwn, int64_t nOther) {
        return bLeft ? LinesAreEqual(nOwn, nOther) : LinesAreEqual(nOther, nOwn);
    };
    for (int nStep = 0; nStep < CMP_MAX_PASS_STEPS && i < nOwnEnd; ++nStep, ++i) {
        int64_t j = FirstOccurrence(i);
        while (j == -1 && ++i < nOwnEnd)
            j = FirstOccurrence(i);
        if (j == -1)
            break;
        int64_t nRun = 1;
        for (int64_t k = 1; k < CMP_MAX_RUN && i + k < nOwnEnd; ++k) {
            const uint64_t nSlot = Slot(i + k);
            AdvanceKeyCursor(nSlot, !bLeft, nOtherPos);
            if (FindLineAfter(nSlot, !bLeft, j + k - 1) != j + k || !Same(i + k, j + k))
                break;
            ++nRun;
        }
        if (bLeft)
            AddCandidate(i, j, nRun, nOwnPos, nOtherPos);
        else
            AddCandidate(j, i, nRun, nOtherPos, nOwnPos);
        if (g_nCmpCandidateCount >= nLimit || nRun >= CMP_STOP_RUN)
            break;
    }
}

void CCmpEngine::FindCandidates(int64_t a, int64_t p, int64_t b, int64_t q)
{
    g_nCmpCandidateCount = 0;
    FindPassCandidates(1, p, std::min(a, g_nCmpLeftEnd), q, CMP_MAX_PASS_STEPS);
    FindPassCandidates(0, q, std::min(b, g_nCmpRightEnd), p, CMP_MAX_CANDIDATES);
}

// ---- Accepting pairs ----

int CCmpEngine::IsPaired(int64_t nLine, int bLeft)
{
    // Pairs that continue the written identical rows go straight into the
    // tree; everything below the written lines is placed.
    return nLine < m_LineIndex.GetLineCount(bLeft) || m_LineIndex.IsMatchedLine(nLine, bLeft);
}

// The pending pairs are sorted by left and by right line, so only the
// nearest paired line on each side of l can cross (l, r).
int CCmpEngine::Crosses(int64_t l, int64_t r, int64_t hl) const
{
    for (const struCmpMatchRun* pRun = m_LineIndex.GetMatchHead(); pRun; pRun = pRun->m_pNext) {
        if (pRun->m_nLeftLine < l) {
            const int64_t nBelow = std::min(pRun->m_nLength, l - pRun->m_nLeftLine);
            if (pRun->m_nRightLine + nBelow - 1 >= r)
                return 1;
        } else {
            return pRun->m_nLeftLine <= hl && pRun->m_nRightLine <= r;
        }
    }
    return 0;
}

int CCmpEngine::AcceptCandidates(int64_t hl, int64_t hr)
{
    for (int c = 0; c < g_nCmpCandidateCount; ++c) {
        const struCmpCandidate& cand = g_CmpCandidates[c];
        for (int64_t t = 0; t < cand.m_nRun; ++t) {
            const int64_t l = cand.m_nLeftLine + t;
            const int64_t r = cand.m_nRightLine + t;
            if (l > hl || r > hr)
                break;
            if (IsPaired(l, 1) || IsPaired(r, 0) || Crosses(l, r, hl))
                continue;
            SetSlot(g_pCmpLeftSlots, l - g_nCmpLeftStart, static_cast<uint64_t>(r));
            if (!m_LineIndex.AddMatch(l, r))
                return 0;
        }
    }
    return 1;
}

int CCmpEngine::FillGreedily(int64_t p, int64_t q, int64_t hl)
{
    const int64_t nWrittenLeft = m_LineIndex.GetLineCount(1);
    const struCmpMatchRun* pNext = m_LineIndex.GetMatchHead();
    int64_t lr = q;
    for (int64_t x = p + 1; x < hl; ++x) {
        if (x < nWrittenLeft) {
            // Paired straight into the tree, continuing the rows above.
            lr = q + (x - p);
            continue;
        }
        while (pNext && pNext->m_nLeftLine + pNext->m_nLength <= x)
            pNext = pNext->m_pNext;
        if (!pNext)
            break;
        if (pNext->m_nLeftLine <= x) {
            lr = LeftSlot(x);
            continue;
        }
        // x is unpaired; pNext starts the next paired stretch after it.
        const int64_t nr = pNext->m_nRightLine;
        const uint64_t nSlot = LeftSlot(x);
        for (int64_t y = FindLineAfter(nSlot, 0, lr); y != -1 && y > lr && y < nr; y = FindLineAfter(nSlot, 0, y)) {
            if (IsPaired(y, 0) || !LinesAreEqual(x, y))
                continue;
            SetSlot(g_pCmpLeftSlots, x - g_nCmpLeftStart, static_cast<uint64_t>(y));
            if (!m_LineIndex.AddMatch(x, y))
                return 0;
            lr = y;
            break;
        }
    }
    return 1;
}

// ---- A difference longer than the windows ----

// The first line of the other side above nAbove whose text equals line
// nLine of this side (found through its key's list), or -1.
int64_t CCmpEngine::FindInTrie(int bLeft, int64_t nLine, int64_t nAbove)
{
    size_t nLength = 0;
    const char* pKey =
        BuildLineKey(bLeft ? m_pLeftSource : m_pRightSource, nLine, bLeft ? m_leftKey : m_rightKey, 1, &nLength);
    const ZTREE_VALUE_CHUNK* pChunk = m_KeyTree.GetKeyValue(pKey, static_cast<int32_t>(nLength));
    // The whole list, not from a cursor: the cursors belong to the steps.
    for (; pChunk; pChunk = pChunk->m_pNextChunk) {
        for (int64_t nValue : pChunk->m_nValues) {
            if (nValue < 0)
                return -1;
            const int64_t v = nValue >> 1;
            if (IsOfSide(nValue, !bLeft) && v > nAbove && (bLeft ? LinesAreEqual(nLine, v) : LinesAreEqual(v, nLine)))
                return v;
        }
    }
    return -1;
}

// No line of the left window occurs in the right window after q. Looks
// beyond the windows, alternating sides, for a line whose key is in the
// other window: the files meet again there, and the side that found it
// moves up to it. Otherwise every window that ends before its file moves on
// to the prefetch count before its end. The lines passed over become rows of
// the next gap.
int CCmpEngine::Resync(int64_t a, int64_t& p, int64_t b, int64_t& q)
{
    const bool bLeftAtEnd = g_nCmpLeftEnd >= a;
    const bool bRightAtEnd = g_nCmpRightEnd >= b;
    if (bLeftAtEnd && bRightAtEnd)
        return 0;

    const int64_t nReach = SaturatingProduct(RESYNC_WINDOWS, g_nCmpSlotCount);
    const int64_t yEnd = b - g_nCmpRightEnd > nReach ? g_nCmpRightEnd + nReach : b;
    const int64_t xEnd = a - g_nCmpLeftEnd > nReach ? g_nCmpLeftEnd + nReach : a;
    int64_t y = g_nCmpRightEnd;
    int64_t x = g_nCmpLeftEnd;
    while (y < yEnd || x < xEnd) {
        if (y < yEnd) {
            if (FindInTrie(0, y, p) >= 0) {
                q = y - 1;
                return 1;
            }
            ++y;
        }
        if (x < xEnd) {
            if (FindInTrie(1, x, q) >= 0) {
                p = x - 1;
                return 1;
            }
            ++x;
        }
    }
    if (!bLeftAtEnd)
        p = std::max(p + 1, g_nCmpLeftEnd - g_nCmpPrefetchingLineNumber);
    if (!bRightAtEnd)
        q = std::max(q + 1, g_nCmpRightEnd - g_nCmpPrefetchingLineNumber);
    return 1;
}

// ---- One step ----

int CCmpEngine::CompareStep(int64_t a, int64_t& p, int64_t b, int64_t& q)
{
    // Once a side has no line left, nothing more can pair: the rest is the
    // tail.
    if (p + 1 >= a || q + 1 >= b)
        return 0;

    // The next two lines.
    int bPair;
    if (p + 1 >= g_nCmpLeftStart && p + 1 < g_nCmpLeftEnd && q + 1 >= g_nCmpRightStart && q + 1 < g_nCmpRightEnd)
        bPair = FindFirstLineAfter(LeftSlot(p + 1), 0, q) == q + 1 && LinesAreEqual(p + 1, q + 1);
    else
        bPair = LinesAreEqual(p + 1, q + 1);
    if (bPair) {
        if (!m_LineIndex.AddMatch(p + 1, q + 1) || !m_LineIndex.FlushMatches())
            return 0;
        ++p;
        ++q;
        return 1;
    }

    if (g_nCmpSlotCount <= 0 || !g_pCmpLeftSlots || !g_pCmpRightSlots)
        return 0;
    if (WindowRunsLow(g_nCmpLeftEnd, p, a) || WindowRunsLow(g_nCmpRightEnd, q, b)) {
        if (!RebuildWindows(a, p, b, q))
            return 0;
    }

    SetTask("Comparing files.");
    FindCandidates(a, p, b, q);
    if (g_nCmpCandidateCount == 0)
        return Resync(a, p, b, q);

    const struCmpCandidate& best = g_CmpCandidates[0];
    const int64_t hl = best.m_nLeftLine + best.m_nRun - 1;
    const int64_t hr = best.m_nRightLine + best.m_nRun - 1;
    const int bAccepted = AcceptCandidates(hl, hr) && FillGreedily(p, q, hl);
    if (!m_LineIndex.FlushMatches() || !bAccepted)
        return 0;
    p = hl;
    q = hr;
    return 1;
}

int64_t CCmpEngine::CompareFiles()
{
    const int64_t a = m_pLeftSource->GetViewLineCount();
    const int64_t b = m_pRightSource->GetViewLineCount();
    CWaitingProgress* pProgress = g_pWaitingProgress.load();
    if (pProgress && g_bWaitingProgressReady.load()) {
        pProgress->SetCurrentPhase(0);
        pProgress->SetTotal(a);
        pProgress->SetTaskText(CGlobalComponent::TranslateText(QStringLiteral("Comparing files.")));
        pProgress->SetProgress(0);
    }
    int64_t p = -1;
    int64_t q = -1;
    g_nCmpLeftStart = g_nCmpLeftEnd = g_nCmpRightStart = g_nCmpRightEnd = 0;
    g_nCmpCandidateCount = 0;
    int64_t nReported = 0;
    m_bStopped = 0;
    m_pLeftSource->HoldText(1);
    m_pRightSource->HoldText(1);
    while (CompareStep(a, p, b, q)) {
        if (m_bStoppable && IsCancelRequested()) {
            m_bStopped = 1;
            break;
        }
        if (p / CMP_PROGRESS_STEP > nReported) {
            nReported = p / CMP_PROGRESS_STEP;
            if (pProgress && g_bWaitingProgressReady.load())
                pProgress->SetProgress(nReported * CMP_PROGRESS_STEP);
        }
    }
    m_pLeftSource->HoldText(0);
    m_pRightSource->HoldText(0);
    if (m_bStopped)
        return 0;
    m_LineIndex.AppendTail(a, b);
    return m_LineIndex.GetIdenticalCount();
}
