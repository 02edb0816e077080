/*
 * Searches the block list of a CDynamicBuffer for a pattern held in globals, in a byte form and a
 * 16-bit form. The setters cut the pattern, keep it as given, make an upper and a lower copy and
 * build a failure table; the finders then run that automaton over the blocks and can ask an
 * observer whether to go on. A pattern must be set first, and setting one changes the search for
 * all buffers, since the state is shared. FindBytes stands apart: it takes its own text, uses none
 * of these globals and compares candidates directly.
 */
#include "text/buffer_search.h"
#include "text/scan_observer.h"

#include "core/global_component.h"
#include "platform/no_destructor.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int MAX_UNITS = BUFFER_SEARCH_MAX_BYTES;  // either form holds at most 10000 units
// 131072 bytes of match starts per backward step. It must stay larger than the longest pattern in
// bytes, since FindPrevious moves back by the window less the pattern length.
constexpr int64_t FIND_PREVIOUS_WINDOW = 0x20000;

// Length after the cut, also in the 16-bit form, where it may be odd while g_nUnitCount is rounded
// down.
int g_nPatternLength = 0;  // bytes
int g_nUnitCount = 0;      // 16-bit form: units
int g_nOptions = 0;
// Whole-word searches starting at or below this offset treat their start as a word boundary and do
// not look at the character before it.
int64_t g_nLowestOffset = 0;
bool g_bWide = false;
// The pattern as given (cut to its limit), for GetBufferSearchPattern.
NoDestructor<std::string> g_strGivenStorage;
// Bound during static initialisation, so it has to stay below the storage it refers to.
std::string& g_strGiven = *g_strGivenStorage;

// Pattern copies with room for the whole-word sentinel and a terminator.
unsigned char g_szUpper[MAX_UNITS + 2];
// Where nothing folds, both copies hold the same character, so the scan can test against both
// without asking for the case option.
unsigned char g_szLower[MAX_UNITS + 2];
char16_t g_szUpperW[MAX_UNITS + 2];
char16_t g_szLowerW[MAX_UNITS + 2];
// One entry more than the pattern has characters: entry n is the state after a full match that the
// whole-word rule refused. Both forms share the table, so it fits only the pattern set last.
int g_anFailure[MAX_UNITS + 1];

// Word-character test of a byte: the byte widened with its sign, so every
// byte of 0x80 or more counts as a word character.
bool g_abWordByte[256];
bool g_bWordTableReady = false;

// Filled once and then kept, so a later change in what IsWordChar answers does not reach the byte
// form; the 16-bit form calls IsWordChar for each test.
void EnsureWordTable()
{
    if (g_bWordTableReady)
        return;
    for (int c = 0; c < 256; ++c) {
        // For example E9 becomes -23 and then the unit FFE9, not 00E9.
        const auto unit = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
        g_abWordByte[c] = CGlobalComponent::IsWordChar(unit) != 0;
    }
    g_bWordTableReady = true;
}

// Both arrays come in with the same text and leave as its upper and lower copy. Only ASCII letters
// change, so accented letters match in their own case only.
template <class T>
void FoldCase(T* pUpper, T* pLower, int nCount)
{
    for (int i = 0; i < nCount; ++i) {
        if (pUpper[i] >= 97 && pUpper[i] <= 122)
            pUpper[i] = static_cast<T>(pUpper[i] - 32);
        if (pLower[i] >= 65 && pLower[i] <= 90)
            pLower[i] = static_cast<T>(pLower[i] + 32);
    }
}

// Failure table over the upper copy P (sentinel at P[n]). Whole word: a
// state m after a mismatch is only kept when the pattern character before
// those m characters is not a word character, since a match may only begin
// after a non-word character; otherwise the state is -1 (wait for one).
template <class T, class IsWord>
void BuildFailureTable(const T* P, int n, bool bWholeWord, IsWord isWord)
{
    int* f = g_anFailure;
    // State -1 means that no character is matched and the current one is used up without a
    // comparison.
    f[0] = -1;
    if (!bWholeWord) {
        int i = -1;
        int j = 0;
        while (j < n) {
            if (i != -1 && P[j] != P[i]) {
                i = f[i];
                continue;
            }
            ++j;
            ++i;
            // If both characters are equal, falling back to i would fail on the same input again,
            // so its own fallback is taken. "ABAB" gives -1, 0, -1, 0, 2. The last round reads
            // P[n], which is why the sentinel must be in place before the table is built.
            f[j] = (P[j] == P[i]) ? f[i] : i;
        }
        return;
    }
    // border[j] is the length of the longest proper prefix that also ends the first j characters,
    // without the shortcut used above, because the word test below needs each shorter border in
    // turn.
    std::vector<int> border(static_cast<size_t>(n) + 1);
    border[0] = -1;
    int k = -1;
    for (int j = 0; j < n; ++j) {
        while (k >= 0 && P[k] != P[j])
            k = border[k];
        border[j + 1] = ++k;
    }
    for (int j = 1; j <= n; ++j) {
        int m = border[j];
        // For "AA" the border at j = 2 is 1, but the character before it is a word character, so m
        // drops to 0; the last character is one too, so the state ends at -1. For "A A" the border
        // 1 at j = 3 follows a space and is kept.
        while (m >= 0 && isWord(P[j - m - 1]))
            m = m > 0 ? border[m] : -1;
        f[j] = m;
    }
}

// First position in p[0, n) where a match of the pattern (upper and lower
// copies) may begin, judged by its first byte and, where the next byte is in
// the same run, the second one; null when there is none. The last byte of the
// run can only be judged by the first byte.
const unsigned char* FindCandidate(const unsigned char* p, int64_t n, const unsigned char* up,
                                   const unsigned char* lo, int nPattern)
{
    const unsigned char u0 = up[0], l0 = lo[0];
    int64_t i = 0;
    if (nPattern >= 2) {
#if defined(__SSE2__)
        const unsigned char u1 = up[1], l1 = lo[1];
        const __m128i vu0 = _mm_set1_epi8(static_cast<char>(u0));
        const __m128i vl0 = _mm_set1_epi8(static_cast<char>(l0));
        const __m128i vu1 = _mm_set1_epi8(static_cast<char>(u1));
        const __m128i vl1 = _mm_set1_epi8(static_cast<char>(l1));
        // The two loads cover 17 bytes from i on. With n = 20 there is one round over bytes 0 to
        // 16, and the loops below judge the starts from 16 on.
        for (; i + 17 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            const __m128i first = _mm_or_si128(_mm_cmpeq_epi8(a, vu0), _mm_cmpeq_epi8(a, vl0));
            const __m128i second = _mm_or_si128(_mm_cmpeq_epi8(b, vu1), _mm_cmpeq_epi8(b, vl1));
            const int mask = _mm_movemask_epi8(_mm_and_si128(first, second));
            if (mask)
                return p + i + __builtin_ctz(static_cast<unsigned>(mask));
        }
#endif
        for (; i + 1 < n; ++i)
            if ((p[i] == u0 || p[i] == l0) && (p[i + 1] == up[1] || p[i + 1] == lo[1]))
                return p + i;
    } else if (u0 == l0) {
        // One byte without a second case is a plain byte search. A single letter with two cases
        // goes to the last loop instead.
        return static_cast<const unsigned char*>(std::memchr(p, u0, static_cast<size_t>(n)));
    }
    // With two or more pattern bytes only the last byte of the run is left here. A hit on it is
    // just a possible start; the caller's state carries the test into the next block.
    for (; i < n; ++i)
        if (p[i] == u0 || p[i] == l0)
            return p + i;
    return nullptr;
}

// A text of FindBytes: its bytes as given and folded the other way (the
// same where nothing folds).
struct ByteText {
    // Both pointers borrow from strings in FindBytes, which must outlive the struct.
    const unsigned char* up;
    const unsigned char* lo;
    int n;
    bool bFold;
};

bool SameBytes(const unsigned char* p, const ByteText& t)
{
    if (!t.bFold)
        return std::memcmp(p, t.up, static_cast<size_t>(t.n)) == 0;
    for (int i = 0; i < t.n; ++i)
        if (p[i] != t.up[i] && p[i] != t.lo[i])
            return false;
    return true;
}

// The first k in [0, nStarts) where the text begins in p, which holds
// nStarts + n - 1 bytes; -1 for none. Candidates are the places where both
// its first and its last byte fit.
int64_t FindTextIn(const unsigned char* p, int64_t nStarts, const ByteText& t)
{
    const int n = t.n;
    const unsigned char u0 = t.up[0], l0 = t.lo[0], uL = t.up[n - 1], lL = t.lo[n - 1];
    int64_t k = 0;
#if defined(__SSE2__)
    const __m128i vu0 = _mm_set1_epi8(static_cast<char>(u0));
    const __m128i vl0 = _mm_set1_epi8(static_cast<char>(l0));
    const __m128i vuL = _mm_set1_epi8(static_cast<char>(uL));
    const __m128i vlL = _mm_set1_epi8(static_cast<char>(lL));
    // The second load ends at byte k + n + 14, which the bound keeps within the nStarts + n - 1
    // bytes of p. With n = 3 and 16 starts it reads bytes 2 to 17 of 18.
    for (; k + 16 <= nStarts; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + n - 1));
        const __m128i first = _mm_or_si128(_mm_cmpeq_epi8(a, vu0), _mm_cmpeq_epi8(a, vl0));
        const __m128i last = _mm_or_si128(_mm_cmpeq_epi8(b, vuL), _mm_cmpeq_epi8(b, vlL));
        unsigned nMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, last)));
        while (nMask) {
            const int64_t j = k + __builtin_ctz(nMask);
            if (SameBytes(p + j, t))
                return j;
            // Clears the lowest set bit. Candidates are thus tried in rising order, and the first
            // that fits is the first match.
            nMask &= nMask - 1;
        }
    }
#endif
    for (; k < nStarts; ++k)
        if ((p[k] == u0 || p[k] == l0) && (p[k + n - 1] == uL || p[k + n - 1] == lL) && SameBytes(p + k, t))
            return k;
    return -1;
}

}  // namespace

void SetBufferSearchPattern(const char* pPattern, int nLength, int nOptions, int nLowestOffset)
{
    g_nLowestOffset = nLowestOffset;
    // Units are matched whole: folding or aligning bytes of a unit is wrong.
    if (nOptions & BUFFER_SEARCH_UTF16) {
        SetBufferSearchPatternWide(pPattern, nLength, nOptions, nLowestOffset);
        return;
    }
    EnsureWordTable();
    if (!pPattern || nLength < 0)
        nLength = 0;
    // A longer pattern is cut, not refused. A null pointer or negative length gives an empty
    // pattern, for which the finders return -1.
    nLength = std::min(nLength, BUFFER_SEARCH_MAX_BYTES);
    // Kept before folding, so that a saved pattern can be set again with its original case.
    g_strGiven.assign(pPattern ? pPattern : "", size_t(nLength));
    g_bWide = false;
    g_nPatternLength = nLength;
    g_nUnitCount = nLength;
    g_nOptions = nOptions;
    if (nLength > 0) {
        std::memcpy(g_szUpper, pPattern, static_cast<size_t>(nLength));
        std::memcpy(g_szLower, pPattern, static_cast<size_t>(nLength));
    }
    const bool bWholeWord = nOptions & BUFFER_SEARCH_WHOLE_WORD;
    g_szUpper[nLength] = g_szLower[nLength] = bWholeWord ? '*' : 0;
    g_szUpper[nLength + 1] = g_szLower[nLength + 1] = 0;
    // Folding must come before the table is built, since the table compares the upper copy. "aA"
    // has a border of 1 only once both letters are "A".
    if (!(nOptions & BUFFER_SEARCH_MATCH_CASE))
        FoldCase(g_szUpper, g_szLower, nLength);
    BuildFailureTable(g_szUpper, nLength, bWholeWord,
                      [](unsigned char c) { return g_abWordByte[c]; });
}

void SetBufferSearchPatternWide(const char* pPattern, int nLength, int nOptions,
                                int nLowestOffset)
{
    g_nLowestOffset = nLowestOffset;
    if (!pPattern || nLength < 0)
        nLength = 0;
    nLength = std::min(nLength, BUFFER_SEARCH_MAX_WIDE_BYTES);
    g_strGiven.assign(pPattern ? pPattern : "", size_t(nLength));
    // An odd last byte is left out of the units: 5 bytes give 2 units. It still counts in
    // g_nPatternLength and stays in the stored pattern.
    const int nUnits = nLength / 2;
    g_bWide = true;
    g_nPatternLength = nLength;
    g_nUnitCount = nUnits;
    g_nOptions = nOptions;
    const bool bBigEndian = nOptions & BUFFER_SEARCH_UTF16_BE;
    const auto* p = reinterpret_cast<const unsigned char*>(pPattern);
    for (int i = 0; i < nUnits; ++i) {
        const unsigned b0 = p[2 * i];
        const unsigned b1 = p[2 * i + 1];
        // The bytes 04 1F give 041F in big-endian order and 1F04 otherwise.
        g_szUpperW[i] = g_szLowerW[i] =
            static_cast<char16_t>(bBigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    }
    const bool bWholeWord = nOptions & BUFFER_SEARCH_WHOLE_WORD;
    g_szUpperW[nUnits] = g_szLowerW[nUnits] = bWholeWord ? u'*' : 0;
    g_szUpperW[nUnits + 1] = g_szLowerW[nUnits + 1] = 0;
    if (!(nOptions & BUFFER_SEARCH_MATCH_CASE))
        FoldCase(g_szUpperW, g_szLowerW, nUnits);
    BuildFailureTable(g_szUpperW, nUnits, bWholeWord,
                      [](char16_t u) { return CGlobalComponent::IsWordChar(u) != 0; });
}

struBufferSearchPattern GetBufferSearchPattern()
{
    // g_bWide is saved on its own because the 16-bit setter can be called directly, without the
    // UTF-16 option.
    return {g_strGiven, g_nOptions, int(g_nLowestOffset), g_bWide};
}

// Goes through the setters, so the folded copies and the failure table are rebuilt and not just
// the stored text.
void RestoreBufferSearchPattern(const struBufferSearchPattern& pattern)
{
    const int n = int(pattern.bytes.size());
    if (pattern.bWide)
        SetBufferSearchPatternWide(pattern.bytes.data(), n, pattern.nOptions, pattern.nLowestOffset);
    else
        SetBufferSearchPattern(pattern.bytes.data(), n, pattern.nOptions, pattern.nLowestOffset);
}

int GetBufferSearchPatternLength()
{
    return g_nPatternLength;
}

int GetBufferSearchOptions()
{
    return g_nOptions;
}

// ---------------------------------------------------------------------------

int64_t CDynamicBuffer::FindInRangeBytes(int64_t nFrom, int64_t nTo, bool bBounded)
{
    const int n = g_nPatternLength;
    if (nFrom < 0 || n <= 0 || (bBounded && nFrom >= nTo))
        return -1;
    const bool bWholeWord = g_nOptions & BUFFER_SEARCH_WHOLE_WORD;
    const int* f = g_anFailure;
    const unsigned char* up = g_szUpper;
    const unsigned char* lo = g_szLower;

    int64_t a = nFrom;
    int j = 0;
    // The scan starts one byte early in the waiting state, so that the byte before nFrom decides
    // whether a match may begin there. From 5 it starts at 4, and a space at 4 brings state 0 for
    // byte 5.
    if (bWholeWord && nFrom > g_nLowestOffset) {
        a = nFrom - 1;
        j = -1;
    }
    if (SeekToOffset(a, 1) <= 0)
        return -1;
    if (!bBounded)
        nTo = INT64_MAX;
    // nTo limits where a match starts, not where it ends. With nTo = 100 and n = 3 a match may
    // start at 99 and fill 99 to 101, and byte 102 is still needed for the word test, so the scan
    // stops at 103. The comparison avoids an overflow of the sum.
    const int64_t nStop = nTo > INT64_MAX - n ? INT64_MAX : nTo + n;
    auto result = [&](int64_t s) { return s < nTo ? s : -1; };

    struNodeBlock* p = m_pCurBlock;
    int64_t i = m_nCurBlockOffset;
    while (p) {
        const auto* d = reinterpret_cast<const unsigned char*>(p->m_pData);
        const int64_t nLen = p->m_nLength;
        while (i < nLen) {
            // Skipping is possible only without the whole-word rule: there state 0 holds for the
            // current byte alone, as the one before it was a boundary.
            if (j == 0 && !bWholeWord) {
                // Nothing can match before the next first byte of the pattern.
                const unsigned char* pHit = FindCandidate(d + i, nLen - i, up, lo, n);
                const int64_t nSkip = pHit ? pHit - (d + i) : nLen - i;
                a += nSkip;
                i += nSkip;
                if (a >= nTo)
                    return -1;
                if (!pHit)
                    break;
            }
            const unsigned c = d[i];
            for (;;) {
                if (j == n) {
                    // The byte after a full match is a word character, so the match is refused.
                    // The same byte is then tried again in the fallback state, as it is not used
                    // up yet.
                    if (bWholeWord && g_abWordByte[c]) {
                        j = f[n];
                        continue;
                    }
                    // Here a is the offset after the match; in the plain case below it is still
                    // the last matched byte, hence the extra 1 there.
                    return result(a - n);
                }
                if (j == -1) {
                    if (!bWholeWord || !g_abWordByte[c])
                        j = 0;
                    break;
                }
                if (c == up[j] || c == lo[j]) {
                    ++j;
                    if (j == n && !bWholeWord)
                        return result(a + 1 - n);
                    break;
                }
                j = f[j];
            }
            ++i;
            ++a;
            if (a >= nStop)
                return -1;
        }
        // Asked once per block. A refusal looks to the caller like no match. State and offset are
        // kept across blocks, so a match may span them.
        if (!ScanStepAllowed(SCAN_PHASE_SEARCH, a, m_nTotalLength))
            return -1;
        p = GetNextBlock(p, 1, 0);
        i = 0;
    }
    // The end of the text is a word boundary; a read that failed is not.
    if (j == n && a >= m_nTotalLength)
        return result(a - n);
    return -1;
}

int64_t CDynamicBuffer::FindInRangeUnits(int64_t nFrom, int64_t nTo, bool bBounded)
{
    const int n = g_nUnitCount;
    const int64_t nBytes = 2 * static_cast<int64_t>(n);
    if (nFrom < 0 || n <= 0 || (bBounded && (nFrom & ~int64_t(1)) >= nTo))
        return -1;
    const bool bWholeWord = g_nOptions & BUFFER_SEARCH_WHOLE_WORD;
    const bool bBigEndian = g_nOptions & BUFFER_SEARCH_UTF16_BE;
    const int* f = g_anFailure;
    const char16_t* up = g_szUpperW;
    const char16_t* lo = g_szLowerW;
    auto isWord = [](char16_t u) { return CGlobalComponent::IsWordChar(u) != 0; };

    // Units lie on even offsets of the text, so an odd start is rounded down: 5 becomes 4.
    int64_t a = nFrom & ~int64_t(1);
    int j = 0;
    if (bWholeWord && a > g_nLowestOffset) {
        a -= 2;
        j = -1;
    }
    if (SeekToOffset(a, 1) <= 0)
        return -1;
    if (!bBounded)
        nTo = INT64_MAX;
    const int64_t nStop = nTo > INT64_MAX - nBytes ? INT64_MAX : nTo + nBytes;
    auto result = [&](int64_t s) { return s < nTo ? s : -1; };

    struNodeBlock* p = m_pCurBlock;
    int64_t i = m_nCurBlockOffset;
    // Lives outside the block loop because a unit may have its two bytes in different blocks.
    unsigned nFirst = 0;     // byte at the even offset of the unit being assembled
    int64_t nUnitsEnd = a;   // offset after the last complete unit
    while (p) {
        const auto* d = reinterpret_cast<const unsigned char*>(p->m_pData);
        const int64_t nLen = p->m_nLength;
        for (; i < nLen; ++i, ++a) {
            if (!(a & 1)) {
                nFirst = d[i];
                continue;
            }
            const auto u = static_cast<char16_t>(bBigEndian ? (nFirst << 8 | d[i])
                                                            : (unsigned(d[i]) << 8 | nFirst));
            nUnitsEnd = a + 1;
            for (;;) {
                if (j == n) {
                    if (bWholeWord && isWord(u)) {
                        j = f[n];
                        continue;
                    }
                    // a is at the second byte of the unit after the match. For 2 units and a = 13
                    // that unit fills 12 and 13, and the match starts at 8.
                    return result(a - 1 - nBytes);
                }
                if (j == -1) {
                    if (!bWholeWord || !isWord(u))
                        j = 0;
                    break;
                }
                if (u == up[j] || u == lo[j]) {
                    ++j;
                    if (j == n && !bWholeWord)
                        return result(a + 1 - nBytes);
                    break;
                }
                j = f[j];
            }
            if (a + 1 >= nStop)
                return -1;
        }
        if (!ScanStepAllowed(SCAN_PHASE_SEARCH, a, m_nTotalLength))
            return -1;
        p = GetNextBlock(p, 1, 0);
        i = 0;
    }
    // nUnitsEnd replaces a here because a text of odd length ends in half a unit. With 9 bytes the
    // last unit ends at 8, so a match of 2 units starts at 4.
    if (j == n && a >= m_nTotalLength)
        return result(nUnitsEnd - nBytes);
    return -1;
}

int64_t CDynamicBuffer::FindNext(int64_t nOffset)
{
    return g_bWide ? FindNextWide(nOffset) : FindInRangeBytes(nOffset, 0, false);
}

int64_t CDynamicBuffer::FindInRange(int64_t nFrom, int64_t nTo)
{
    return g_bWide ? FindInRangeWide(nFrom, nTo) : FindInRangeBytes(nFrom, nTo, true);
}

int64_t CDynamicBuffer::FindNextWide(int64_t nOffset)
{
    // g_bWide is not consulted, so the pattern must have been set in the 16-bit form; otherwise
    // the shared failure table belongs to another pattern.
    return FindInRangeUnits(nOffset, 0, false);
}

int64_t CDynamicBuffer::FindInRangeWide(int64_t nFrom, int64_t nTo)
{
    return FindInRangeUnits(nFrom, nTo, true);
}

// Finds the last match that starts before nOffset by scanning windows forwards, the nearest window
// first.
int64_t CDynamicBuffer::FindPrevious(int64_t nOffset)
{
    if (nOffset <= 0 || g_nPatternLength <= 0)
        return -1;
    int64_t nEnd = nOffset;
    int64_t nStart = std::max<int64_t>(0, nEnd - FIND_PREVIOUS_WINDOW);
    int64_t nHit;
    for (;;) {
        nHit = FindInRange(nStart, nEnd);
        if (nHit >= 0)
            break;
        if (nStart <= 0)
            return -1;
        // From 300000 with a 10-byte pattern the windows are 168928 to 300000, 37866 to 168938 and
        // 0 to 37876.
        nEnd = std::min(nOffset, nStart + g_nPatternLength);
        nStart = std::max<int64_t>(0, nEnd - FIND_PREVIOUS_WINDOW);
    }
    // Matches of the 16-bit form lie on unit boundaries.
    const int64_t nStep = g_bWide ? 2 : 1;
    for (;;) {
        // The step is not the pattern length, so overlapping matches count: for "aa" in "aaaa" and
        // offset 4 the hits are 0, 1 and 2, and 2 is returned.
        const int64_t nNext = FindInRange(nHit + nStep, nEnd);
        if (nNext < 0)
            return nHit;
        nHit = nNext;
    }
}

// Returns the first match that starts in [nFrom, nTo), -1 for none and -2 if the observer stopped
// the scan. The match may end beyond nTo.
int64_t CDynamicBuffer::FindBytes(int64_t nFrom, int64_t nTo, const char* pText, int n, bool bFoldAscii)
{
    if (!pText || n <= 0 || nFrom < 0 || nFrom >= nTo || nFrom >= m_nTotalLength)
        return -1;
    std::string up(pText, static_cast<size_t>(n)), lo = up;
    if (bFoldAscii) {
        for (int i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(up[size_t(i)]);
            if (c >= 'a' && c <= 'z')
                up[size_t(i)] = static_cast<char>(c - 32);
            else if (c >= 'A' && c <= 'Z')
                lo[size_t(i)] = static_cast<char>(c + 32);
        }
    }
    // Folding is switched off when it changes nothing, as with "123", so that candidates are
    // checked by memcmp.
    const ByteText text{reinterpret_cast<const unsigned char*>(up.data()),
                        reinterpret_cast<const unsigned char*>(lo.data()), n, bFoldAscii && up != lo};
    if (SeekToOffset(nFrom, 1) <= 0)
        return -1;
    constexpr int64_t kStep = int64_t(1) << 20;
    // The last n - 1 bytes before the piece at hand, from nTailAt on: a
    // text may begin there and end in a later piece.
    std::string tail, joint;
    int64_t nTailAt = nFrom;
    int64_t nSinceStep = 0;
    struNodeBlock* p = m_pCurBlock;
    int64_t i = m_nCurBlockOffset;
    int64_t a = nFrom;  // the offset of the piece's byte i
    const auto found = [nTo](int64_t nHit) { return nHit < nTo ? nHit : -1; };
    while (p) {
        // Passes over finished and empty blocks; tail and the offsets stay as they are.
        if (i >= p->m_nLength) {
            p = GetNextBlock(p, 1, 0);
            i = 0;
            continue;
        }
        // A megabyte at most at a time, so the observer is asked as often
        // in one large piece.
        const auto* d = reinterpret_cast<const unsigned char*>(p->m_pData) + i;
        const int64_t nAvail = std::min(p->m_nLength - i, kStep);
        if (!tail.empty()) {
            joint.assign(tail);
            joint.append(reinterpret_cast<const char*>(d), size_t(std::min<int64_t>(nAvail, n - 1)));
            // Only starts inside the tail are tried, as those in the piece follow below. With n =
            // 4, a tail of 3 and one new byte there is 1 start; with 3 or more new bytes there are
            // 3. The tail goes first because its offsets are lower.
            const int64_t nStarts = std::min<int64_t>(int64_t(tail.size()), int64_t(joint.size()) - n + 1);
            if (nStarts > 0) {
                const int64_t k = FindTextIn(reinterpret_cast<const unsigned char*>(joint.data()), nStarts, text);
                if (k >= 0)
                    return found(nTailAt + k);
            }
        }
        if (nAvail >= n) {
            const int64_t k = FindTextIn(d, nAvail - n + 1, text);
            if (k >= 0)
                return found(a + k);
        }
        // What may still begin a text: the last n - 1 bytes seen.
        if (nAvail >= n - 1) {
            tail.assign(reinterpret_cast<const char*>(d + nAvail - (n - 1)), size_t(n - 1));
        } else {
            // A piece shorter than n - 1 bytes must not push out all of the old tail. For n = 4,
            // "ab" followed by "cd" leaves "bcd".
            tail.append(reinterpret_cast<const char*>(d), size_t(nAvail));
            if (int64_t(tail.size()) > n - 1)
                tail.erase(0, tail.size() - size_t(n - 1));
        }
        a += nAvail;
        i += nAvail;
        nTailAt = a - int64_t(tail.size());
        // No start below nTailAt is left to try, so once it reaches nTo nothing in range can
        // follow.
        if (nTailAt >= nTo)
            return -1;
        nSinceStep += nAvail;
        // Small blocks add up here, so the observer is asked about once per megabyte and not for
        // each block.
        if (nSinceStep >= kStep) {
            nSinceStep = 0;
            if (!ScanStepAllowed(SCAN_PHASE_SEARCH, a, m_nTotalLength))
                return -2;
        }
    }
    return -1;
}
