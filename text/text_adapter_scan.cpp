#include "text/text_adapter.h"

#include "core/wait_progress.h"
#include "text/scan_observer.h"
#include "platform/code_page.h"
#include "platform/read_buffer.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"
#include "text/text_adapter_tables.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CV_SCAN_AVX2 1
#endif

namespace {

constexpr std::array<bool, 256> MakeIdentifierTable()
{
    std::array<bool, 256> a{};
    for (int c = 0; c < 256; ++c)
        a[size_t(c)] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                       c >= 129;
    return a;
}
constexpr std::array<bool, 256> s_abIdentifier = MakeIdentifierTable();

// ---- Runs of printable ASCII (0x20 to 0x7E) ----
// Each function returns how many bytes (or UTF-16 units) from the start are
// printable ASCII, at most n. None is a line-end byte or unit, a tab or the
// start of a multi-byte character, so the scan measures them in bulk.

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Bytes, a word at a time: a word is taken whole when none of its bytes is
// below 0x20, 0x7F or above.
int64_t PrintableRunPortable(const unsigned char* p, int64_t n)
{
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t v;
        std::memcpy(&v, p + k, 8);
        const uint64_t nHigh = v & (kOnes * 0x80);
        const uint64_t nBelowSpace = (v - kOnes * 0x20) & ~v & (kOnes * 0x80);
        const uint64_t x = v ^ (kOnes * 0x7F);
        const uint64_t nDel = (x - kOnes) & ~x & (kOnes * 0x80);
        if (nHigh | nBelowSpace | nDel)
            break;
    }
    while (k < n && p[k] >= 0x20 && p[k] < 0x7F)
        ++k;
    return k;
}

int64_t PrintableUnitRunPortable(const unsigned char* p, int64_t n, bool bLittle)
{
    const int nLow = bLittle ? 0 : 1;
    int64_t k = 0;
    while (k < n && p[2 * k + 1 - nLow] == 0 && p[2 * k + nLow] >= 0x20 && p[2 * k + nLow] < 0x7F)
        ++k;
    return k;
}

#if defined(__SSE2__)
int64_t PrintableRunSse2(const unsigned char* p, int64_t n)
{
    const __m128i vSpace = _mm_set1_epi8(0x20);
    const __m128i vDel = _mm_set1_epi8(0x7F);
    int64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        // Signed: bytes of 0x80 and above count as below the space.
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, vSpace), _mm_cmpeq_epi8(v, vDel)));
        if (m != 0)
            return k + __builtin_ctz(unsigned(m));
    }
    return k + PrintableRunPortable(p + k, n - k);
}

int64_t PrintableUnitRunSse2(const unsigned char* p, int64_t n, bool bLittle)
{
    const __m128i vSpace = _mm_set1_epi16(0x20);
    const __m128i vTilde = _mm_set1_epi16(0x7E);
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
        if (!bLittle)
            v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        // Signed: units of 0x8000 and above count as below the space.
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi16(v, vSpace), _mm_cmpgt_epi16(v, vTilde)));
        if (m != 0)
            return k + __builtin_ctz(unsigned(m)) / 2;
    }
    return k + PrintableUnitRunPortable(p + 2 * k, n - k, bLittle);
}
#endif

#if defined(CV_SCAN_AVX2)
[[gnu::target("avx2")]] int64_t PrintableRunAvx2(const unsigned char* p, int64_t n)
{
    const __m256i vBelow = _mm256_set1_epi8(0x20);
    const __m256i vDel = _mm256_set1_epi8(0x7F);
    int64_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        const unsigned m = unsigned(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpgt_epi8(vBelow, v), _mm256_cmpeq_epi8(v, vDel))));
        if (m != 0)
            return k + __builtin_ctz(m);
    }
    return k + PrintableRunPortable(p + k, n - k);
}

[[gnu::target("avx2")]] int64_t PrintableUnitRunAvx2(const unsigned char* p, int64_t n, bool bLittle)
{
    const __m256i vSpace = _mm256_set1_epi16(0x20);
    const __m256i vTilde = _mm256_set1_epi16(0x7E);
    int64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * k));
        if (!bLittle)
            v = _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
        const unsigned m = unsigned(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpgt_epi16(vSpace, v), _mm256_cmpgt_epi16(v, vTilde))));
        if (m != 0)
            return k + __builtin_ctz(m) / 2;
    }
    return k + PrintableUnitRunPortable(p + 2 * k, n - k, bLittle);
}
#endif

#if defined(CV_SCAN_AVX2)
// Whole lines at the start of p: printable ASCII up to cTerm, at most
// nMaxBytes - 1 bytes before it. Writes nFlags | length for each, at most
// nRoom; stops before the first line that is not such a line or does not
// end within the n bytes. Returns the bytes of the lines written; their
// count and longest length before the line end go to *pnLines, *pnLongest.
[[gnu::target("avx2")]] int64_t WholeLinesAvx2(const unsigned char* p, int64_t n, unsigned char cTerm,
                                               int64_t nMaxBytes, uint32_t nFlags, LineEntry* pOut, int nRoom,
                                               int* pnLines, int64_t* pnLongest)
{
    const __m256i vBelow = _mm256_set1_epi8(0x20);
    const __m256i vDel = _mm256_set1_epi8(0x7F);
    int64_t k = 0;
    int64_t nLongest = *pnLongest;
    int m = 0;
    while (m < nRoom) {
        const int64_t nLimit = std::min(n, k + nMaxBytes);
        int64_t j = k;
        bool bFound = false;
        for (; j + 32 <= nLimit; j += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j));
            const unsigned nMask = unsigned(
                _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpgt_epi8(vBelow, v), _mm256_cmpeq_epi8(v, vDel))));
            if (nMask != 0) {
                j += __builtin_ctz(nMask);
                bFound = true;
                break;
            }
        }
        if (!bFound) {
            while (j < nLimit && p[j] >= 0x20 && p[j] < 0x7F)
                ++j;
            bFound = j < nLimit;
        }
        if (!bFound || p[j] != cTerm)
            break;
        pOut[m++] = nFlags | uint32_t(j - k + 1);
        nLongest = std::max(nLongest, j - k);
        k = j + 1;
    }
    *pnLines = m;
    *pnLongest = nLongest;
    return k;
}
#endif

int BestVectorLevel()
{
#if defined(CV_SCAN_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return 3;
#endif
#if defined(__SSE2__)
    return 2;
#else
    return 1;
#endif
}

std::atomic<int> s_nRequestedVectorLevel{-1};

int64_t PrintableRun(int nLevel, const unsigned char* p, int64_t n)
{
#if defined(CV_SCAN_AVX2)
    if (nLevel >= 3)
        return PrintableRunAvx2(p, n);
#endif
#if defined(__SSE2__)
    if (nLevel >= 2)
        return PrintableRunSse2(p, n);
#endif
    return PrintableRunPortable(p, n);
}

int64_t PrintableUnitRun(int nLevel, const unsigned char* p, int64_t n, bool bLittle)
{
#if defined(CV_SCAN_AVX2)
    if (nLevel >= 3)
        return PrintableUnitRunAvx2(p, n, bLittle);
#endif
#if defined(__SSE2__)
    if (nLevel >= 2)
        return PrintableUnitRunSse2(p, n, bLittle);
#endif
    return PrintableUnitRunPortable(p, n, bLittle);
}

// Rows are cut here whatever the byte: one below the limit, an even count,
// keeps UTF-16 rows on unit boundaries and leaves room for a line end's
// last byte.
constexpr int kHardRowBytes = nROW_LENGTH_LIMIT - 1;

// One call of the plain-text scan. Everything lives here; the window and the
// line index get the results. The print scan (bPrint) fills the print index
// with the printer's widths and a signed wrap width, never places a pending
// break point at the overflow point, and leaves the window alone.
class CPlainScan {
public:
    CPlainScan(CTextAdapterWindow* pWnd, CDynamicTree* pTree, CScanStateHook* pHook = nullptr, bool bPrint = false)
        : m_pWnd(pWnd), m_pTree(pTree), m_pHook(pHook), m_bPrint(bPrint)
    {
    }

    // Returns the range scanned in *pnScanned (start, end) when given.
    void Run(int64_t nStart, int64_t nEnd, int bWrap, int bFirstRow, int bNeverRebuild, int nWrapWidth,
             int64_t* pnScanned = nullptr);

    // What one chunk of a parallel rebuild gives in place of appends to the
    // line index.
    struct ChunkRows {
        std::vector<LineEntry> m_rows;
        // Rows handed to AppendEntries one by one (lengths it may refuse):
        // the index in m_rows they come before, length, flags.
        std::vector<std::array<int64_t, 3>> m_odd;
    };

private:
    struct Chunk;
    // A parallel rebuild from offset 0 when the text allows it: appends the
    // rows of the chunks in order and leaves the scan as the single scan
    // would be at the returned offset (0 when it did not run; below nTotal
    // when a read failed, for the single scan to go on and report).
    int64_t RunParallel(CDynamicBuffer* pBuffer, int64_t nTotal);
    bool CanSplit() const;
    // The offset after the first line end that starts at or after nFrom and
    // before nLimit, or -1.
    int64_t LineEndAfter(CDynamicBuffer* pBuffer, const std::vector<CDynamicBuffer::struPieceSpan>& spans,
                         int64_t nFrom, int64_t nLimit, int64_t nTotal) const;
    void ScanChunk(CDynamicBuffer* pBuffer, const std::vector<CDynamicBuffer::struPieceSpan>& spans, Chunk& chunk,
                   int nStartState, std::atomic<int64_t>* pProgress) const;
    // UTF-8 detection, the only state a line end does not reset when the
    // encoding was undecided before the scan.
    int DecodeState() const { return (m_bDecoding ? 1 : 0) | (m_bDecided ? 2 : 0) | (m_bEvidence ? 4 : 0); }
    void SetDecodeState(int n)
    {
        m_bDecoding = (n & 1) != 0;
        m_bDecided = (n & 2) != 0;
        m_bEvidence = (n & 4) != 0;
    }

    void ScanBytes(const unsigned char* p, int64_t n);
    int64_t WholeLines(const unsigned char* p, int64_t n);
    int64_t AsciiLines(const unsigned char* p, int64_t n);
    int64_t AsciiWrapLines(const unsigned char* p, int64_t n);
    int64_t FastRun(const unsigned char* p, int64_t nMax);
    int64_t FastUnitRun(const unsigned char* p, int64_t nBytes);
    void StepByte(unsigned char b);
    void StepUnitByte(unsigned char b);
    void Utf8Step(unsigned char b);
    void Utf8Malformed()
    {
        m_bDecoding = false;
        m_nSeqExpect = 0;
        m_bDecided = true;   // undecided text is ANSI from here on
    }
    bool Utf8InForce() const { return m_bDecoding && (m_bEvidence || m_nEncoding == 1); }
    int RowWidth() const { return Utf8InForce() ? m_nWidthU : m_nWidthA; }
    // The width of a UTF-16 unit; the tab's is this scan's own.
    int Width(uint32_t u) const { return u < 128 ? m_anAsciiWidths[u] : m_pnWidths[u]; }
    void RaiseMaxWidth(int nWidth)
    {
        if (nWidth > m_nMaxRowWidth)
            m_nMaxRowWidth = nWidth;
    }
    void WriteRow(int64_t nOffset, int nLength);
    // Appends the rows held back for the line index.
    void FlushRows()
    {
        if (m_nHeldRows > 0) {
            if (m_pChunk)
                m_pChunk->m_rows.insert(m_pChunk->m_rows.end(), m_anHeldRows, m_anHeldRows + m_nHeldRows);
            else
                m_pTree->AppendRows(m_anHeldRows, m_nHeldRows);
        }
        m_nHeldRows = 0;
    }
    // Ends the row before the byte in hand: the new row starts there.
    void BreakHere();
    void NewRowAfterLineEnd(int nRowLength);
    void Progress(int64_t nBytes);
    // What the thread's observer is told this pass is.
    int Phase() const { return m_bPrint ? SCAN_PHASE_PRINT : SCAN_PHASE_INDEX; }

    CTextAdapterWindow* m_pWnd;
    CDynamicTree* m_pTree;
    CScanStateHook* m_pHook;
    bool m_bPrint;
    // The hook of ANSI and UTF-8 bytes; UTF-16 rows keep the start state.
    CScanStateHook* m_pByteHook = nullptr;
    // State bits of the row in hand, fixed when it starts.
    uint32_t m_nRowBits = 0;
    // The window's width table, read only: windows scanned on other threads
    // share it. ASCII widths are copied, with the tab set for this scan.
    const int* m_pnWidths = nullptr;
    int m_anAsciiWidths[128] = {};
    const struAnsiPairTable* m_pPairs = nullptr;
    int m_nMaxCharWidth = 0;
    // The width of every printable ASCII character when they share one,
    // else -1.
    int m_nUniformWidth = -1;
    // SetPlainScanVectorLevel's level, fixed for the scan.
    int m_nVectorLevel = 0;

    int m_nEncoding = 0;
    bool m_bUnits = false;       // UTF-16 byte pairs
    bool m_bLittleEndian = true;
    bool m_bWrap = false;
    // A row wraps before a byte when its width so far is greater. The
    // window's wrap width is compared unsigned (one below 0 never wraps),
    // the printer's signed.
    int64_t m_nWrapLimit = 0;
    bool m_bRebuild = false;

    // Line end: bytes, or units in UTF-16.
    unsigned char m_aTerm[nENCODED_MARKER_BYTES] = {};
    int m_nTermLength = 0;
    char16_t m_aTermUnits[nENCODED_MARKER_BYTES / 2] = {};
    int m_nTermUnits = 0;
    int m_nMatched = 0;

    // The row in hand.
    int64_t m_nRowStart = 0;
    int m_nRowLength = 0;
    int m_nWidthA = 0;
    int m_nWidthU = 0;
    int m_nBreakLength = 0;
    int m_nBreakWidth = 0;
    bool m_bBreakPending = false;
    int m_nHeld = -1;            // first byte of a pair

    // UTF-8 reading and detection.
    unsigned char m_aSeq[6] = {};
    int m_nSeqLength = 0;
    int m_nSeqExpect = 0;
    bool m_bDecoding = true;
    bool m_bDecided = false;
    bool m_bDecidedAtStart = false;
    bool m_bEvidence = false;
    bool m_bAnsiReading = true;

    bool m_bLineEndMet = false;
    bool m_bNextDocLine = false;
    bool m_bRowWritten = false;
    int m_nMaxRowWidth = 0;

    int64_t m_nConsumed = 0;
    bool m_bReportProgress = false;
    // The thread's observer stopped the scan (text/scan_observer.h).
    bool m_bStopped = false;
    int64_t m_nTotal = 0;

    // Rows of a rebuild not yet appended: the index takes them in batches.
    static constexpr int kHeldRows = 2048;
    LineEntry m_anHeldRows[kHeldRows];
    int m_nHeldRows = 0;
    // WholeLines may follow a line end that AsciiLines or AsciiWrapLines met.
    bool m_bWholeLines = false;

    // A chunk scan of a parallel rebuild: its rows, and the bytes all chunks
    // have scanned (for the progress dialog).
    ChunkRows* m_pChunk = nullptr;
    std::atomic<int64_t>* m_pSharedProgress = nullptr;
};

struct CPlainScan::Chunk {
    int64_t m_nFrom = 0;
    int64_t m_nTo = 0;
    // The UTF-8 detection state the chunk was scanned from.
    int m_nAssumed = 0;
    bool m_bDone = false;
    bool m_bFailed = false;
    ChunkRows m_rows;
    // The scan as it ended the chunk.
    std::unique_ptr<CPlainScan> m_pEnd;
};

std::atomic<int> s_nParallelThreads{0};
std::atomic<int64_t> s_nParallelChunk{nDEFAULT_PARALLEL_SCAN_CHUNK};
std::atomic<int64_t> s_nLastParallelChunks{0};

int ParallelThreadCount()
{
    const int n = s_nParallelThreads.load(std::memory_order_relaxed);
    if (n > 0)
        return n;
    // The cores this process may run on (taskset), not all of the machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void CPlainScan::WriteRow(int64_t nOffset, int nLength)
{
    const int nFlags = int((m_bNextDocLine ? nIS_DOC_LINE_BEG : 0) | m_nRowBits);
    if (m_bRebuild && nLength >= 0 && nLength <= nLINE_LENGTH_MASK) {
        if (m_nHeldRows == kHeldRows)
            FlushRows();
        m_anHeldRows[m_nHeldRows++] = (uint32_t(nFlags) & 0xffff0000u) | uint32_t(nLength);
    } else if (m_bRebuild) {
        FlushRows();
        if (m_pChunk)
            m_pChunk->m_odd.push_back({int64_t(m_pChunk->m_rows.size()), nLength, nFlags});
        else
            m_pTree->AppendEntries(nLength, nFlags);
    } else
        m_pTree->InsertEntries(nOffset, nLength, nFlags);
    m_bNextDocLine = false;
    m_bRowWritten = true;
}

void CPlainScan::BreakHere()
{
    WriteRow(m_nRowStart, m_nRowLength);
    if (m_pByteHook)
        m_nRowBits = m_pByteHook->OnBreak(false);
    m_nRowStart += m_nRowLength;
    m_nRowLength = 0;
    m_nWidthA = m_nWidthU = 0;
    m_nBreakLength = m_nBreakWidth = 0;
    m_bBreakPending = false;
}

void CPlainScan::NewRowAfterLineEnd(int nRowLength)
{
    WriteRow(m_nRowStart, nRowLength);
    m_nRowStart += nRowLength;
    m_nRowLength = 0;
    m_nWidthA = m_nWidthU = 0;
    m_nBreakLength = m_nBreakWidth = 0;
    m_bBreakPending = false;
    m_nHeld = -1;
    m_bLineEndMet = true;
    m_bNextDocLine = true;
    // In a document whose encoding was known before the scan, a bad sequence
    // spoils the reading of its own line only, so a line's rows do not
    // depend on where the scan began.
    if (m_bDecidedAtStart && !m_bUnits) {
        m_bDecoding = true;
        m_nSeqExpect = 0;
    }
}

void CPlainScan::Utf8Step(unsigned char b)
{
    if (m_nSeqExpect == 0) {
        int nExpect;
        if (b >= 0xC0 && b <= 0xC3)
            nExpect = 1;
        else if (b >= 0xC4 && b <= 0xDF && m_nEncoding == 1)
            nExpect = 1;   // a UTF-8 document measures every two-byte form
        else if (b >= 0xE0 && b <= 0xEF)
            nExpect = 2;
        else if (b >= 0xF0 && b <= 0xF7)
            nExpect = 3;
        else if (b >= 0xF8 && b <= 0xFB)
            nExpect = 4;
        else if (b == 0xFC || b == 0xFD)
            nExpect = 5;
        else {
            m_bDecoding = false;
            return;
        }
        m_aSeq[0] = b;
        m_nSeqLength = 1;
        m_nSeqExpect = nExpect;
        return;
    }
    if ((b & 0xC0) != 0x80) {
        Utf8Malformed();
        return;
    }
    m_aSeq[m_nSeqLength++] = b;
    if (--m_nSeqExpect > 0)
        return;
    if (m_nSeqLength == 2 && !m_bDecided && m_aSeq[0] <= 0xC3) {
        if (m_pPairs->m_abAnsiPair[m_aSeq[0] - 0xC0][m_aSeq[1] - 0x80]) {
            m_bDecoding = false;
            m_bDecided = true;
            return;
        }
    }
    int nWidth;
    if (m_nSeqLength == 2)
        nWidth = Width(((m_aSeq[0] & 0x1Fu) << 6) | (m_aSeq[1] & 0x3Fu));
    else if (m_nSeqLength == 3)
        nWidth = Width(((m_aSeq[0] & 0x0Fu) << 12) | ((m_aSeq[1] & 0x3Fu) << 6) | (m_aSeq[2] & 0x3Fu));
    else
        nWidth = m_nMaxCharWidth;
    m_nWidthU += nWidth;
    if (!m_bDecided)
        m_bEvidence = true;
}

// One byte of an ANSI or UTF-8 document.
void CPlainScan::StepByte(unsigned char b)
{
    if (m_nRowLength >= nROW_LENGTH_LIMIT)
        BreakHere();

    // Line end.
    if (m_nTermLength > 0) {
        if (b == m_aTerm[m_nMatched]) {
            if (++m_nMatched == m_nTermLength) {
                m_nMatched = 0;
                // A character cut by the line end is malformed, not evidence.
                if (m_bDecoding && m_nSeqExpect > 0)
                    Utf8Malformed();
                RaiseMaxWidth(RowWidth());
                NewRowAfterLineEnd(m_nRowLength + 1);
                if (m_pByteHook)
                    m_nRowBits = m_pByteHook->OnLineEnd(b);
                return;
            }
        } else {
            m_nMatched = m_nTermLength == 1
                             ? 0
                             : CTextAdapter::NextMatchLength(reinterpret_cast<const char*>(m_aTerm),
                                                             m_nTermLength, m_nMatched, b);
        }
    }

    if (m_pByteHook)
        m_pByteHook->OnContinuation(b);
    const bool bLineByte = b == '\r' || b == '\n';
    const bool bWhole = m_nHeld < 0 && m_nSeqExpect == 0;

    // Wrap.
    if (m_bWrap) {
        if (Utf8InForce())
            m_nWidthA = m_nWidthU;
        if (!bLineByte && int64_t(m_nWidthA) > m_nWrapLimit && bWhole) {
            if (m_bBreakPending && !m_bPrint) {
                m_nBreakLength = m_nRowLength;
                m_nBreakWidth = m_nWidthA;
                m_bBreakPending = false;
                if (m_pByteHook)
                    m_pByteHook->OnBreakPoint();
            }
            if (m_nBreakLength > 0) {
                WriteRow(m_nRowStart, m_nBreakLength);
                if (m_pByteHook)
                    m_nRowBits = m_pByteHook->OnBreak(true);
                m_nRowStart += m_nBreakLength;
                m_nRowLength -= m_nBreakLength;
                m_nWidthA -= m_nBreakWidth;
                m_nWidthU = m_nWidthA;
                m_nBreakLength = m_nBreakWidth = 0;
            } else {
                BreakHere();
            }
        }
    }

    // Forced break.
    if (bWhole && ((!bLineByte && m_nRowLength >= nMAX_ROW_BYTES) || m_nRowLength >= kHardRowBytes)) {
        RaiseMaxWidth(std::max(m_nWidthA, m_nWidthU));
        BreakHere();
    }

    // Width and break points.
    if (b < 0x80) {
        if (s_abIdentifier[b]) {
            if (m_bBreakPending) {
                m_nBreakLength = m_nRowLength;
                m_nBreakWidth = RowWidth();
                m_bBreakPending = false;
                if (m_pByteHook)
                    m_pByteHook->OnBreakPoint();
            }
        } else {
            m_bBreakPending = true;
        }
        if (m_bDecoding && m_nSeqExpect > 0)
            Utf8Malformed();
        if (m_nHeld >= 0) {
            m_nWidthA += m_pnWidths[m_nHeld];
            m_nWidthU += m_pnWidths[m_nHeld];
            m_nHeld = -1;
        }
        if (Utf8InForce())
            m_nWidthA = m_nWidthU;
        m_nWidthA += m_anAsciiWidths[b];
        m_nWidthU += m_anAsciiWidths[b];
    } else {
        if (m_bBreakPending) {
            m_nBreakLength = m_nRowLength;
            m_nBreakWidth = RowWidth();
            m_bBreakPending = false;
            if (m_pByteHook)
                m_pByteHook->OnBreakPoint();
        }
        if (m_bAnsiReading) {
            if (m_nHeld < 0) {
                m_nHeld = b;
            } else {
                const char16_t* pUnits = m_pPairs->Units(static_cast<unsigned char>(m_nHeld), b);
                m_nWidthA += Width(pUnits[0]);
                if (pUnits[1])
                    m_nWidthA += Width(pUnits[1]);
                m_nHeld = -1;
            }
        }
        if (m_bDecoding)
            Utf8Step(b);
        m_nMatched = 0;
    }
    if (m_pByteHook)
        m_pByteHook->OnByte(b);
    ++m_nRowLength;
}

// One byte of a UTF-16 document: pairs are measured as units, and line ends
// and breaks are found on unit boundaries only.
void CPlainScan::StepUnitByte(unsigned char b)
{
    if (m_nHeld < 0) {
        if (m_nRowLength >= nROW_LENGTH_LIMIT)
            BreakHere();
        m_nHeld = b;
        ++m_nRowLength;
        return;
    }
    const char16_t u = m_bLittleEndian ? char16_t(m_nHeld | (b << 8)) : char16_t((m_nHeld << 8) | b);
    m_nHeld = -1;
    // Bytes before this unit.
    const int nBefore = m_nRowLength - 1;
    const bool bLineUnit = u == u'\r' || u == u'\n';

    auto breakBeforeUnit = [&]() {
        WriteRow(m_nRowStart, nBefore);
        m_nRowStart += nBefore;
        m_nRowLength = 1;
        m_nWidthA = m_nWidthU = 0;
    };

    if (nBefore >= kHardRowBytes - 1 && nBefore > 0)
        breakBeforeUnit();

    if (m_nTermUnits > 0) {
        if (u == m_aTermUnits[m_nMatched]) {
            if (++m_nMatched == m_nTermUnits) {
                m_nMatched = 0;
                RaiseMaxWidth(m_nWidthA);
                NewRowAfterLineEnd(m_nRowLength + 1);
                return;
            }
        } else {
            m_nMatched = m_nTermUnits == 1
                             ? 0
                             : CTextAdapter::NextMatchLengthWide(m_aTermUnits, m_nTermUnits, m_nMatched, u);
        }
    }

    const int nRowBefore = m_nRowLength - 1;
    // A printed line also wraps before its first unit when the wrap width is
    // below 0, which leaves an empty first row.
    if (!bLineUnit && (nRowBefore > 0 || m_bPrint)) {
        if (m_bWrap && int64_t(m_nWidthA) > m_nWrapLimit) {
            breakBeforeUnit();
        } else if (nRowBefore >= nMAX_ROW_BYTES) {
            RaiseMaxWidth(m_nWidthA);
            breakBeforeUnit();
        }
    }
    m_nWidthA += Width(u);
    ++m_nRowLength;
}

void CPlainScan::Progress(int64_t nBytes)
{
    m_nConsumed += nBytes;
    if (m_pSharedProgress) {
        const int64_t nAll = m_pSharedProgress->fetch_add(nBytes) + nBytes;
        if (m_bReportProgress && g_bWaitingProgressReady.load())
            if (CWaitingProgress* p = g_pWaitingProgress.load())
                p->SetProgress(nAll);
        return;
    }
    if (m_bReportProgress && m_nConsumed % nSCAN_PROGRESS_STEP == 0 && g_bWaitingProgressReady.load() &&
        !m_pTree->IsFillingInBlock()) {
        if (CWaitingProgress* p = g_pWaitingProgress.load())
            p->SetProgress(m_nConsumed);
    }
}

// At the start of a document line (the row in hand empty, as a line end
// leaves it) in a rebuild, with AVX2: lines of printable ASCII that make
// one row each, written straight into the held rows. Returns the bytes
// taken.
int64_t CPlainScan::WholeLines(const unsigned char* p, int64_t n)
{
#if defined(CV_SCAN_AVX2)
    // The bytes before the line end that keep a line one row: below the
    // forced cut, and with wrap on up to the wrap width (AsciiWrapLines).
    int64_t nMaxBytes = nMAX_ROW_BYTES;
    if (m_bWrap)
        nMaxBytes = std::min<int64_t>(m_nWrapLimit / m_nUniformWidth + 1, nMAX_ROW_BYTES) + 1;
    const uint32_t nFlags = uint32_t(nIS_DOC_LINE_BEG) | m_nRowBits;
    int64_t k = 0;
    int64_t nLongest = -1;
    for (;;) {
        if (m_nHeldRows == kHeldRows)
            FlushRows();
        int nLines = 0;
        const int64_t nTaken = WholeLinesAvx2(p + k, n - k, m_aTerm[0], nMaxBytes, nFlags, m_anHeldRows + m_nHeldRows,
                                              kHeldRows - m_nHeldRows, &nLines, &nLongest);
        m_nHeldRows += nLines;
        k += nTaken;
        if (m_nHeldRows < kHeldRows)
            break;
    }
    if (k > 0) {
        // As NewRowAfterLineEnd leaves the scan after each of them.
        RaiseMaxWidth(int(nLongest) * m_nUniformWidth);
        m_nRowStart += k;
        m_bRowWritten = true;
        m_bLineEndMet = true;
        if (m_bDecidedAtStart) {
            m_bDecoding = true;
            m_nSeqExpect = 0;
        }
    }
    return k;
#else
    (void)p;
    (void)n;
    return 0;
#endif
}

// Wrap off, every printable character of one width, a one-byte line end
// that is not printable: whole lines of ASCII, as StepByte would take them.
// Stops before a byte of 0x80 or above and where a row reaches the forced
// cut. Returns the bytes taken.
int64_t CPlainScan::AsciiLines(const unsigned char* p, int64_t n)
{
    const unsigned char cTerm = m_aTerm[0];
    const int nUnit = m_nUniformWidth;
    int64_t k = 0;
    for (;;) {
        const int64_t nRoom = std::min<int64_t>(n - k, nMAX_ROW_BYTES - m_nRowLength);
        if (nRoom <= 0)
            break;
        int64_t r = PrintableRun(m_nVectorLevel, p + k, nRoom);
        int nAdd = int(r) * nUnit;
        bool bLineEnd = false;
        if (r < nRoom) {
            const unsigned char b = p[k + r];
            if (b == cTerm)
                bLineEnd = true;
            else if (b < 0x80)
                nAdd += m_anAsciiWidths[b], ++r;   // a control byte or DEL
        }
        if (r > 0) {
            if (Utf8InForce())
                m_nWidthA = m_nWidthU;
            m_nWidthA += nAdd;
            m_nWidthU += nAdd;
            m_nRowLength += int(r);
            k += r;
        }
        if (bLineEnd) {
            RaiseMaxWidth(RowWidth());
            NewRowAfterLineEnd(m_nRowLength + 1);
            ++k;
            if (m_bWholeLines)
                k += WholeLines(p + k, n - k);
        } else if (r == 0) {
            break;
        }
    }
    if (k > 0 && m_nRowLength > 0)
        m_bBreakPending = !s_abIdentifier[p[k - 1]];
    return k;
}

// AsciiLines with wrap on, from the start of a row: rows of printable ASCII
// are cut at the wrap width where StepByte cuts them. A row's break point
// (its last word start) and width follow from its bytes, so they are worked
// out only where a row wraps or the run stops. Returns the bytes taken;
// the row in hand is left as StepByte would leave it.
int64_t CPlainScan::AsciiWrapLines(const unsigned char* p, int64_t n)
{
    const unsigned char cTerm = m_aTerm[0];
    const int64_t nUnit = m_nUniformWidth;
    // Bytes a row takes before the width before the next one passes the
    // wrap width (or the row reaches the forced cut, left to StepByte).
    const int64_t nWrapAt = m_nWrapLimit / nUnit + 1;
    const int64_t nFit = std::min<int64_t>(nWrapAt, nMAX_ROW_BYTES);
    // The last word start of row bytes [1, nEnd): a byte of a word after a
    // byte that is not.
    auto lastWordStart = [](const unsigned char* pRow, int64_t nEnd) {
        for (int64_t i = nEnd - 1; i >= 1; --i) {
            if (s_abIdentifier[pRow[i]] && !s_abIdentifier[pRow[i - 1]])
                return i;
        }
        return int64_t(0);
    };
    int64_t q = 0;   // start of the row in hand
    int64_t c = 0;   // its bytes, all printable
    while (q + c < n) {
        const int64_t nRoom = std::min(n - q, nFit) - c;
        if (nRoom > 0)
            c += PrintableRun(m_nVectorLevel, p + q + c, nRoom);
        if (q + c >= n)
            break;
        const unsigned char b = p[q + c];
        if (b == cTerm) {
            RaiseMaxWidth(int(c * nUnit));
            NewRowAfterLineEnd(int(c + 1));
            q += c + 1;
            c = 0;
            if (m_bWholeLines)
                q += WholeLines(p + q, n - q);
            continue;
        }
        if (c < nWrapAt || b == '\r' || b == '\n')
            break;
        // StepByte wraps before b: at a pending break point (the byte before
        // b ends a word; the print scan places none), else at the last word
        // start, else the whole row.
        int64_t nCut = s_abIdentifier[p[q + c - 1]] || m_bPrint ? lastWordStart(p + q, c) : c;
        if (nCut == 0)
            nCut = c;
        WriteRow(m_nRowStart, int(nCut));
        m_nRowStart += nCut;
        q += nCut;
        c -= nCut;
    }
    m_nRowLength = int(c);
    m_nWidthA = m_nWidthU = int(c * nUnit);
    m_nBreakLength = int(lastWordStart(p + q, c));
    m_nBreakWidth = int(m_nBreakLength * nUnit);
    m_bBreakPending = c > 0 && !s_abIdentifier[p[q + c - 1]];
    return q + c;
}

// Runs of plain ASCII without a line end, in bulk: the width and, when
// wrapping, the break point advance exactly as StepByte would advance them.
// Returns the bytes taken; stops before a byte of 0x80 or above, the line
// end, and (wrapping) a byte before which the row must wrap.
int64_t CPlainScan::FastRun(const unsigned char* p, int64_t nMax)
{
    const int* w = m_anAsciiWidths;
    const unsigned char cTerm = m_aTerm[0];
    int nWidth = RowWidth();
    int64_t k = 0;
    if (!m_bWrap) {
        int64_t nUniform = 0;
        for (;;) {
            if (m_nUniformWidth >= 0 && (cTerm < 0x20 || cTerm >= 0x7F)) {
                // Printable ASCII all has one width.
                const int64_t r = PrintableRun(m_nVectorLevel, p + k, nMax - k);
                k += r;
                nUniform += r;
            }
            const int64_t nStop = std::min(nMax, k + 16);
            for (; k < nStop; ++k) {
                const unsigned char b = p[k];
                if (b >= 0x80 || b == cTerm)
                    break;
                nWidth += w[b];
            }
            if (k < nStop || k >= nMax)
                break;
        }
        nWidth += int(nUniform) * std::max(m_nUniformWidth, 0);
    } else {
        bool bPending = m_bBreakPending;
        for (;;) {
#if defined(__SSE2__)
            if (m_nVectorLevel >= 2 && m_nUniformWidth >= 0 && (cTerm < 0x20 || cTerm >= 0x7F)) {
                // Blocks of printable ASCII that end before the wrap width:
                // the break point moves to the last word start in the block.
                const int nUnit = m_nUniformWidth;
                const __m128i vSpace = _mm_set1_epi8(0x20);
                const __m128i vDel = _mm_set1_epi8(0x7F);
                while (k + 16 <= nMax && int64_t(nWidth) + 15 * int64_t(nUnit) <= m_nWrapLimit) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
                    const __m128i vOdd = _mm_or_si128(_mm_cmplt_epi8(v, vSpace), _mm_cmpeq_epi8(v, vDel));
                    if (_mm_movemask_epi8(vOdd) != 0)
                        break;
                    const __m128i vLower = _mm_or_si128(v, _mm_set1_epi8(0x20));
                    const __m128i vAlpha = _mm_and_si128(_mm_cmpgt_epi8(vLower, _mm_set1_epi8('a' - 1)),
                                                         _mm_cmplt_epi8(vLower, _mm_set1_epi8('z' + 1)));
                    const __m128i vDigit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                                         _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
                    const __m128i vIdent =
                        _mm_or_si128(_mm_or_si128(vAlpha, vDigit), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
                    const unsigned nIdent = unsigned(_mm_movemask_epi8(vIdent));
                    const unsigned nStarts = nIdent & ~((nIdent << 1) | (bPending ? 0u : 1u)) & 0xFFFF;
                    if (nStarts != 0) {
                        const int j = 31 - __builtin_clz(nStarts);
                        m_nBreakLength = m_nRowLength + int(k) + j;
                        m_nBreakWidth = nWidth + j * nUnit;
                    }
                    bPending = (nIdent & 0x8000) == 0;
                    nWidth += 16 * nUnit;
                    k += 16;
                }
            }
#endif
            const int64_t nStop = std::min(nMax, k + 16);
            bool bStopped = false;
            for (; k < nStop; ++k) {
                const unsigned char b = p[k];
                if (b >= 0x80 || b == cTerm || (b != '\r' && b != '\n' && int64_t(nWidth) > m_nWrapLimit)) {
                    bStopped = true;
                    break;
                }
                if (s_abIdentifier[b]) {
                    if (bPending) {
                        m_nBreakLength = m_nRowLength + int(k);
                        m_nBreakWidth = nWidth;
                        bPending = false;
                    }
                } else {
                    bPending = true;
                }
                nWidth += w[b];
            }
            if (bStopped || k >= nMax)
                break;
        }
        m_bBreakPending = bPending;
    }
    if (k > 0) {
        m_nWidthA = m_nWidthU = nWidth;
        m_nRowLength += int(k);
        if (!m_bWrap)
            m_bBreakPending = !s_abIdentifier[p[k - 1]];
    }
    return k;
}

// UTF-16 units of printable ASCII, in bulk, where StepUnitByte would neither
// end nor cut the row before any of them. Called on a unit boundary with no
// line end half matched; returns the bytes taken.
int64_t CPlainScan::FastUnitRun(const unsigned char* p, int64_t nBytes)
{
    // Units that start before the forced cut.
    const int64_t nRoom = (nMAX_ROW_BYTES - m_nRowLength + 1) / 2;
    int64_t k = PrintableUnitRun(m_nVectorLevel, p, std::min(nBytes / 2, nRoom), m_bLittleEndian);
    if (k == 0)
        return 0;
    int64_t nWidth = m_nWidthA;
    const int nLow = m_bLittleEndian ? 0 : 1;
    if (m_bWrap) {
        // A unit after the first of a row goes to a new row once the width
        // before it is past the wrap width.
        for (int64_t i = 0; i < k; ++i) {
            if ((m_nRowLength > 0 || i > 0 || m_bPrint) && nWidth > m_nWrapLimit) {
                k = i;
                break;
            }
            nWidth += m_anAsciiWidths[p[2 * i + nLow]];
        }
    } else if (m_nUniformWidth >= 0) {
        nWidth += k * m_nUniformWidth;
    } else {
        for (int64_t i = 0; i < k; ++i)
            nWidth += m_anAsciiWidths[p[2 * i + nLow]];
    }
    m_nWidthA = int(nWidth);
    m_nRowLength += int(2 * k);
    return 2 * k;
}

void CPlainScan::ScanBytes(const unsigned char* p, int64_t n)
{
    const bool bFast = m_nVectorLevel > 0 && !m_bUnits && m_nTermLength == 1 && !m_pByteHook;
    const bool bFastUnits = m_nVectorLevel > 0 && m_bUnits;
    const bool bLines = bFast && (m_aTerm[0] < 0x20 || m_aTerm[0] == 0x7F) && m_nUniformWidth >= 0 &&
                        (!m_bWrap || (m_nUniformWidth > 0 && m_nWrapLimit >= 0));
    m_bWholeLines = bLines && m_bRebuild && m_nVectorLevel >= 3;
    while (n > 0) {
        // Bytes left before the next progress report.
        const int64_t nToReport = nSCAN_PROGRESS_STEP - m_nConsumed % nSCAN_PROGRESS_STEP;
        int64_t nRun = std::min(n, nToReport);
        const unsigned char* pEnd = p + nRun;
        while (p < pEnd) {
            if (bLines && m_nHeld < 0 && m_nSeqExpect == 0) {
                int64_t k = 0;
                if (m_bWholeLines && m_bNextDocLine && m_nRowLength == 0 && m_nWidthA == 0 &&
                    m_nWidthU == 0 && !m_bBreakPending && m_nBreakLength == 0) {
                    k = WholeLines(p, pEnd - p);
                    p += k;
                    if (p == pEnd)
                        break;
                }
                if (!m_bWrap)
                    k = AsciiLines(p, pEnd - p);
                else if (m_nRowLength == 0 && m_nWidthA == 0 && m_nWidthU == 0 && !m_bBreakPending &&
                         m_nBreakLength == 0)
                    k = AsciiWrapLines(p, pEnd - p);
                if (k > 0) {
                    p += k;
                    if (p == pEnd)
                        break;
                }
            }
            if (bFast && m_nHeld < 0 && m_nSeqExpect == 0 && m_nRowLength < nMAX_ROW_BYTES) {
                const int64_t k = FastRun(p, std::min<int64_t>(pEnd - p, nMAX_ROW_BYTES - m_nRowLength));
                if (k > 0) {
                    p += k;
                    continue;
                }
            }
            if (bFastUnits && m_nHeld < 0 && m_nMatched == 0 && m_nRowLength < nMAX_ROW_BYTES) {
                const int64_t k = FastUnitRun(p, pEnd - p);
                if (k > 0) {
                    p += k;
                    continue;
                }
            }
            if (m_bUnits)
                StepUnitByte(*p);
            else
                StepByte(*p);
            ++p;
        }
        FlushRows();
        Progress(nRun);
        n -= nRun;
        if (n > 0 && m_nConsumed % nSCAN_PROGRESS_STEP == 0 && !ScanStepAllowed(Phase(), m_nConsumed, m_nTotal)) {
            m_bStopped = true;
            return;
        }
    }
}

bool CPlainScan::CanSplit() const
{
    // Every occurrence of the line end must complete one in the single
    // scan: ASCII, one or two bytes (units) that cannot overlap themselves.
    if (m_bUnits) {
        if (m_nTermUnits < 1 || m_nTermUnits > 2)
            return false;
        for (int i = 0; i < m_nTermUnits; ++i)
            if (m_aTermUnits[i] >= 0x80)
                return false;
        return m_nTermUnits == 1 || m_aTermUnits[0] != m_aTermUnits[1];
    }
    if (m_nTermLength < 1 || m_nTermLength > 2)
        return false;
    for (int i = 0; i < m_nTermLength; ++i)
        if (m_aTerm[i] >= 0x80)
            return false;
    return m_nTermLength == 1 || m_aTerm[0] != m_aTerm[1];
}

int64_t CPlainScan::LineEndAfter(CDynamicBuffer* pBuffer, const std::vector<CDynamicBuffer::struPieceSpan>& spans,
                                 int64_t nFrom, int64_t nLimit, int64_t nTotal) const
{
    const int nStep = m_bUnits ? 2 : 1;
    const int nLength = m_nTermLength;
    if (m_bUnits)
        nFrom += nFrom & 1;
    std::vector<char> window(size_t(64 * 1024));
    CReadBuffer block(window.size());
    if (!block)
        return -1;
    while (nFrom < nLimit) {
        const int64_t nWant = std::min<int64_t>(int64_t(window.size()), nTotal - nFrom);
        if (nWant < nLength)
            return -1;
        int64_t nGot = 0;
        bool bFailed = false;
        pBuffer->ReadSpanRuns(
            spans, nFrom, nWant,
            [&](const char* p, int64_t n) {
                std::memcpy(window.data() + nGot, p, size_t(n));
                nGot += n;
                return true;
            },
            block.Get(), int64_t(block.Size()), &bFailed);
        if (nGot < nLength)
            return -1;
        int64_t i = 0;
        for (; i + nLength <= nGot && nFrom + i < nLimit; i += nStep) {
            if (std::memcmp(window.data() + i, m_aTerm, size_t(nLength)) == 0)
                return nFrom + i + nLength;
        }
        nFrom += i;
    }
    return -1;
}

void CPlainScan::ScanChunk(CDynamicBuffer* pBuffer, const std::vector<CDynamicBuffer::struPieceSpan>& spans,
                           Chunk& chunk, int nStartState, std::atomic<int64_t>* pProgress) const
{
    // This scan is still as it was at offset 0; after a line end the single
    // scan is in the same state but for the UTF-8 detection.
    auto pScan = std::make_unique<CPlainScan>(*this);
    chunk.m_rows = {};
    pScan->m_pChunk = &chunk.m_rows;
    pScan->m_pSharedProgress = pProgress;
    if (chunk.m_nFrom > 0) {
        pScan->m_bLineEndMet = true;
        pScan->m_bRowWritten = true;
        pScan->m_nRowStart = chunk.m_nFrom;
    }
    pScan->SetDecodeState(nStartState);
    chunk.m_nAssumed = nStartState;
    CReadBuffer block{size_t(DYNAMIC_BUFFER_RUN_SIZE)};
    bool bFailed = !block;
    if (block) {
        CPlainScan* p = pScan.get();
        const int64_t nRead = pBuffer->ReadSpanRuns(
            spans, chunk.m_nFrom, chunk.m_nTo - chunk.m_nFrom,
            [p](const char* pBytes, int64_t n) {
                p->ScanBytes(reinterpret_cast<const unsigned char*>(pBytes), n);
                return true;
            },
            block.Get(), DYNAMIC_BUFFER_RUN_SIZE, &bFailed);
        bFailed = bFailed || nRead != chunk.m_nTo - chunk.m_nFrom;
    }
    pScan->FlushRows();
    chunk.m_bFailed = bFailed;
    chunk.m_pEnd = std::move(pScan);
}

int64_t CPlainScan::RunParallel(CDynamicBuffer* pBuffer, int64_t nTotal)
{
    const int nThreads = ParallelThreadCount();
    const int64_t nMinChunk = std::max<int64_t>(1024, s_nParallelChunk.load(std::memory_order_relaxed));
    // A pass another thread's observer may stop stays single, as it stops
    // where the text would end.
    s_nLastParallelChunks.store(0, std::memory_order_relaxed);
    if (nThreads < 2 || nTotal < 2 * nMinChunk || m_pTree->IsFillingInBlock() || GetThreadScanObserver() ||
        !CanSplit())
        return 0;
    const std::vector<CDynamicBuffer::struPieceSpan> spans = pBuffer->GetPieceSpans();
    if (spans.empty())
        return 0;

    // Chunks of about an eighth of a thread's share, so that threads that
    // get fewer cores than others still finish together.
    // The first chunk is the smallest allowed: its rows are the first the
    // window can show (OnAdapterRowsJoined).
    const int64_t nChunk = std::max(nMinChunk, nTotal / (int64_t(nThreads) * 8));
    std::vector<int64_t> bounds{0};
    for (int64_t x = nMinChunk; x < nTotal; x += nChunk) {
        const int64_t b = LineEndAfter(pBuffer, spans, std::max(x, bounds.back()), x + nChunk, nTotal);
        if (b > bounds.back() && b < nTotal)
            bounds.push_back(b);
    }
    bounds.push_back(nTotal);
    const size_t nChunks = bounds.size() - 1;
    if (nChunks < 2)
        return 0;
    std::vector<Chunk> chunks(nChunks);
    s_nLastParallelChunks.store(int64_t(nChunks), std::memory_order_relaxed);
    for (size_t i = 0; i < nChunks; ++i) {
        chunks[i].m_nFrom = bounds[i];
        chunks[i].m_nTo = bounds[i + 1];
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<size_t> nNext{0};
    std::atomic<int> nAssume{DecodeState()};
    std::atomic<int64_t> nProgress{0};
    size_t nJoined = 0;
    bool bAbort = false;
    // Chunks scanned ahead of the join: their rows wait in memory.
    const size_t nAhead = size_t(nThreads) * 4;
    auto work = [&] {
        for (;;) {
            const size_t i = nNext.fetch_add(1);
            if (i >= nChunks)
                return;
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return bAbort || i < nJoined + nAhead; });
                if (bAbort)
                    return;
            }
            ScanChunk(pBuffer, spans, chunks[i], i == 0 ? DecodeState() : nAssume.load(), &nProgress);
            {
                std::lock_guard<std::mutex> lock(mutex);
                chunks[i].m_bDone = true;
            }
            cv.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break;
        }
    }
    if (threads.empty())
        return 0;

    int nExpected = DecodeState();
    int nMaxRowWidth = m_nMaxRowWidth;
    int64_t nJoinedTo = 0;
    std::unique_ptr<CPlainScan> pLast;
    for (size_t i = 0; i < nChunks; ++i) {
        Chunk& chunk = chunks[i];
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return chunk.m_bDone; });
        }
        if (chunk.m_bFailed)
            break;
        if (chunk.m_nAssumed != nExpected) {
            // The detection changed before the chunk: scan it again from
            // the state it really starts in, and start later chunks there.
            ScanChunk(pBuffer, spans, chunk, nExpected, &nProgress);
            if (chunk.m_bFailed)
                break;
        }
        nExpected = chunk.m_pEnd->DecodeState();
        nAssume.store(nExpected);
        const ChunkRows& rows = chunk.m_rows;
        size_t nAt = 0;
        for (const auto& odd : rows.m_odd) {
            if (size_t(odd[0]) > nAt)
                m_pTree->AppendRows(rows.m_rows.data() + nAt, int(size_t(odd[0]) - nAt));
            nAt = size_t(odd[0]);
            m_pTree->AppendEntries(int(odd[1]), int(odd[2]));
        }
        if (rows.m_rows.size() > nAt)
            m_pTree->AppendRows(rows.m_rows.data() + nAt, int(rows.m_rows.size() - nAt));
        nMaxRowWidth = std::max(nMaxRowWidth, chunk.m_pEnd->m_nMaxRowWidth);
        nJoinedTo = chunk.m_nTo;
        if (i + 1 < nChunks)
            m_pWnd->OnAdapterRowsJoined(nJoinedTo);
        pLast = std::move(chunk.m_pEnd);
        chunk.m_rows = {};
        {
            std::lock_guard<std::mutex> lock(mutex);
            nJoined = i + 1;
        }
        cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        bAbort = true;
    }
    cv.notify_all();
    for (std::thread& t : threads)
        t.join();
    if (!pLast)
        return 0;

    // Go on as the single scan after the last joined chunk.
    *this = *pLast;
    m_pChunk = nullptr;
    m_pSharedProgress = nullptr;
    m_nMaxRowWidth = nMaxRowWidth;
    m_nConsumed = nJoinedTo;
    return nJoinedTo;
}

void CPlainScan::Run(int64_t nStart, int64_t nEnd, int bWrap, int bFirstRow, int bNeverRebuild, int nWrapWidth,
                     int64_t* pnScanned)
{
    CTextAdapterWindow* w = m_pWnd;
    CDynamicBuffer* pBuffer = w->GetAdapterBuffer();

    int nWidth;
    const int* pnWidths;
    if (m_bPrint) {
        // Every print job indexes the whole text: a document line begins at
        // the first row, and no rescan is ever refused.
        m_nMaxCharWidth = w->GetAdapterPrintMaxCharWidth();
        nWidth = int(std::clamp<int64_t>(int64_t(w->GetAdapterPrintWidth()) - w->GetAdapterPrintGutterWidth() -
                                             2 * int64_t(m_nMaxCharWidth),
                                         INT_MIN, INT_MAX));
        m_nWrapLimit = nWidth;
        pnWidths = w->GetAdapterPrintCharWidths();
        bFirstRow = 1;
        bNeverRebuild = 0;
    } else {
        m_nMaxCharWidth = w->GetAdapterMaxCharWidth();
        nWidth = w->GetAdapterClientWidth() - w->GetAdapterGutterWidth() - 2 * m_nMaxCharWidth;
        if (nWrapWidth != 0)
            nWidth = nWrapWidth;
        m_pTree->SetScanParameters(bWrap, nWidth);
        m_nWrapLimit = int64_t(uint32_t(nWidth));
        pnWidths = w->GetAdapterCharWidths();
    }
    m_bWrap = bWrap != 0;

    const int nTabPixels = pnWidths[32] * w->GetAdapterTabWidth();
    if (m_bPrint)
        w->SetAdapterPrintTabWidth(nTabPixels);
    else
        w->SetAdapterTabPixelWidth(nTabPixels);
    m_pnWidths = pnWidths;
    std::memcpy(m_anAsciiWidths, pnWidths, sizeof(m_anAsciiWidths));
    m_anAsciiWidths[9] = nTabPixels;
    m_nVectorLevel = GetPlainScanVectorLevel();
    m_nUniformWidth = pnWidths[0x20];
    for (int c = 0x21; c < 0x7F && m_nUniformWidth >= 0; ++c)
        if (pnWidths[c] != m_nUniformWidth)
            m_nUniformWidth = -1;

    const int64_t nHeld = m_pTree->GetTotalBytes();
    if (nStart < 0)
        nStart = 0;
    if (nEnd < nStart)
        nEnd = nStart;
    if ((nHeld == 0 || nEnd - nStart >= nHeld / 3) && !bNeverRebuild) {
        m_pTree->Reset();
        m_bRebuild = true;
        nStart = 0;
        nEnd = INT64_MAX;
        bFirstRow = 1;   // offset 0 always begins a document line
        if (m_pHook)
            m_pHook->OnRebuild();
    }

    m_nEncoding = w->GetAdapterEncoding();
    m_bUnits = m_nEncoding >= 2 && m_nEncoding <= 5;
    m_bLittleEndian = m_nEncoding == 2 || m_nEncoding == 4;
    m_bDecided = m_nEncoding == 1 || (m_nEncoding == 0 && w->IsAdapterEncodingChosen());
    m_bDecidedAtStart = m_bDecided;
    m_bAnsiReading = m_nEncoding != 1;
    m_bDecoding = !m_bUnits;
    m_pByteHook = m_bUnits ? nullptr : m_pHook;
    m_nRowBits = m_pHook ? m_pHook->StartBits() : 0;
    if (!m_bUnits)
        m_pPairs = &GetAnsiPairTable(GetAnsiCodePage());

    if (const struLineBreak* pBreak = w->GetAdapterLineBreak()) {
        m_nTermLength = std::clamp(pBreak->m_nTerminatorLength, 0, nENCODED_MARKER_BYTES);
        std::memcpy(m_aTerm, pBreak->m_szTerminator, size_t(m_nTermLength));
    }
    if (m_bUnits) {
        m_nTermUnits = m_nTermLength / 2;
        for (int i = 0; i < m_nTermUnits; ++i) {
            const unsigned char b0 = m_aTerm[2 * i], b1 = m_aTerm[2 * i + 1];
            m_aTermUnits[i] = m_bLittleEndian ? char16_t(b0 | (b1 << 8)) : char16_t((b0 << 8) | b1);
        }
    }

    m_nRowStart = nStart;
    m_bNextDocLine = bFirstRow != 0;
    m_nMaxRowWidth = w->GetAdapterMaxRowWidth();
    m_bReportProgress = !m_pTree->IsFillingInBlock();

    const int64_t nTotal = pBuffer ? pBuffer->GetTotalLength() : 0;
    m_nTotal = nTotal;
    int64_t nOffset = nStart;
    if (m_bRebuild && pBuffer && !m_pHook && !m_bPrint)
        nOffset = RunParallel(pBuffer, nTotal);
    if (pBuffer && nOffset < nTotal && nOffset < nEnd && pBuffer->SeekToOffset(nOffset, 1) > 0) {
        struNodeBlock* pBlock = pBuffer->m_pCurBlock;
        int64_t i = pBuffer->m_nCurBlockOffset;
        while (pBlock && nOffset < nEnd) {
            const int64_t n = std::min(pBlock->m_nLength - i, nEnd - nOffset);
            if (n > 0) {
                ScanBytes(reinterpret_cast<const unsigned char*>(pBlock->m_pData) + i, n);
                nOffset += n;
            }
            if (nOffset >= nEnd || m_bStopped)
                break;
            if (!ScanStepAllowed(Phase(), nOffset, m_nTotal)) {
                m_bStopped = true;
                break;
            }
            pBlock = pBuffer->GetNextBlock(pBlock, 1, 0);
            i = 0;
        }
    }
    const bool bReachedEnd = nOffset >= nTotal;
    // A stopped page layout is thrown away: it proves no encoding.
    if (m_bPrint && m_bStopped) {
        FlushRows();
        return;
    }

    if (m_bDecoding && m_nSeqExpect > 0)
        Utf8Malformed();
    if (m_nEncoding == 0 && !m_bDecided && m_bEvidence && m_bDecoding) {
        w->SetAdapterEncoding(1);
        m_nWidthA = m_nWidthU;
    } else if (Utf8InForce()) {
        m_nWidthA = m_nWidthU;
    }
    if ((m_bLineEndMet && bReachedEnd) || m_nRowLength > 0 || !m_bRowWritten)
        WriteRow(m_nRowStart, m_nRowLength);
    FlushRows();
    if (pnScanned) {
        pnScanned[0] = nStart;
        pnScanned[1] = nOffset;
    }
    if (m_bPrint)
        return;
    RaiseMaxWidth(m_nWidthA);
    w->SetAdapterMaxRowWidth(m_nMaxRowWidth);
    if (m_pHook) {
        // The per-language scans set the gutter after their block tags.
        m_pTree->SetScanParameters(0, nWidth);
        return;
    }

    w->SetAdapterGutterWidth(GutterWidthForLines(m_pTree->GetDocLineCount(), w->GetAdapterDigitWidth()));
    m_pTree->SetScanParameters(0, nWidth);
}

} // namespace

void SetParallelScanOptions(int nThreads, int64_t nMinChunkBytes)
{
    s_nParallelThreads.store(std::max(nThreads, 0), std::memory_order_relaxed);
    s_nParallelChunk.store(nMinChunkBytes < 0 ? nDEFAULT_PARALLEL_SCAN_CHUNK : nMinChunkBytes,
                           std::memory_order_relaxed);
}

int GutterWidthForLines(int64_t nLines, int nDigitWidth)
{
    int nDigits = 1;
    while (nLines >= 10) {
        nLines /= 10;
        ++nDigits;
    }
    return nDigitWidth * nDigits + 10;
}

int64_t GetLastParallelScanChunks() { return s_nLastParallelChunks.load(std::memory_order_relaxed); }

void SetPlainScanVectorLevel(int nLevel)
{
    s_nRequestedVectorLevel.store(nLevel, std::memory_order_relaxed);
}

int GetPlainScanVectorLevel()
{
    static const int s_nBest = BestVectorLevel();
    const int nRequested = s_nRequestedVectorLevel.load(std::memory_order_relaxed);
    return nRequested < 0 ? s_nBest : std::min(nRequested, s_nBest);
}

int CTextAdapter::ScanPlainLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap, int bFirstRow,
                                 int bNeverRebuild, int nWrapWidth, CScanStateHook* pHook, int64_t* pnScanned)
{
    if (!pWnd || !pWnd->GetAdapterLineTree())
        return 1;
    CPlainScan scan(pWnd, pWnd->GetAdapterLineTree(), pHook);
    scan.Run(nStart, nEnd, bWrap, bFirstRow, bNeverRebuild, nWrapWidth, pnScanned);
    return 1;
}

int CTextAdapter::ScanPrintLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap,
                                 CScanStateHook* pHook)
{
    if (!pWnd || !pWnd->GetAdapterPrintTree() || !pWnd->GetAdapterPrintCharWidths())
        return 1;
    CPlainScan scan(pWnd, pWnd->GetAdapterPrintTree(), pHook, true);
    scan.Run(nStart, nEnd, bWrap, 1, 0, 0);
    return 1;
}

int CTextAdapter::ScanLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap, int, int, int,
                            int, int, int, int bFirstRow, int bNeverRebuild, int nWrapWidth)
{
    return ScanPlainLines(pWnd, nStart, nEnd, bWrap, bFirstRow, bNeverRebuild, nWrapWidth);
}
