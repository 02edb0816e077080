#include "editor/clipboard_text.h"

#include "platform/memory_pages.h"
#include "platform/utf8_sequence.h"
#include "text/file_format.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Outputs from this size on get the advice of platform/memory_pages.h.
constexpr size_t nPREPARE_MIN_BYTES = 0x400000;

// Writes one decoded unit: CR and LF become LF (the LF of a CR LF pair is
// dropped, its CR already gave the line's LF), NUL a blank.
struct UnitSink {
    char16_t*& o;
    char16_t* pEnd;
    bool& bAfterCR;
    bool& bOverflow;

    void operator()(char16_t u)
    {
        if (u == u'\r' || u == u'\n') {
            if (u == u'\n' && bAfterCR) {
                bAfterCR = false;
                return;
            }
            if (o == pEnd) {
                bOverflow = true;
                return;
            }
            *o++ = u'\n';
            bAfterCR = u == u'\r';
            return;
        }
        if (o == pEnd) {
            bOverflow = true;
            return;
        }
        *o++ = u ? u : u' ';
        bAfterCR = false;
    }
};

} // namespace

CClipboardTextWriter::CClipboardTextWriter(int nEncoding, char16_t* pOut, int64_t nCapacity)
    : m_nEncoding(nEncoding), m_pBegin(pOut), m_pOut(pOut), m_pEnd(pOut + std::max<int64_t>(nCapacity, 0)),
      m_pPrefaulted(pOut)
{
    // A fault per page of a text of hundreds of megabytes costs more than
    // its decoding; large pages and mapping ahead of the writing avoid most.
    // Small texts are left to the allocator as they are.
    const size_t nBytes = size_t(m_pEnd - m_pBegin) * sizeof(char16_t);
    if (nBytes >= nPREPARE_MIN_BYTES)
        AdviseLargePages(m_pBegin, nBytes);
    else
        m_pPrefaulted = m_pEnd;
}

bool CClipboardTextWriter::Handles(int nEncoding)
{
    return nEncoding == ENCODING_UTF8 || nEncoding == ENCODING_UTF16LE || nEncoding == ENCODING_UTF16BE;
}

int64_t CClipboardTextWriter::MaxUnits(int nEncoding, int64_t nBytes)
{
    // A byte gives at most one unit, a UTF-16 unit one.
    return nEncoding == ENCODING_UTF8 ? nBytes : nBytes / 2;
}

bool CClipboardTextWriter::Add(const char* pBytes, int64_t nCount)
{
    // In slices, so the memory mapped ahead stays close to what is written.
    constexpr int64_t nSLICE = 0x40000;
    for (int64_t nDone = 0; nDone < nCount && !m_bOverflow; nDone += nSLICE) {
        const int64_t n = std::min(nSLICE, nCount - nDone);
        char16_t* pTo = m_pOut + std::min<int64_t>(MaxUnits(m_nEncoding, n + m_nCarry), m_pEnd - m_pOut);
        if (pTo > m_pPrefaulted) {
            PrefaultForWriting(m_pPrefaulted, size_t(pTo - m_pPrefaulted) * sizeof(char16_t));
            m_pPrefaulted = pTo;
        }
        AddSlice(reinterpret_cast<const unsigned char*>(pBytes) + nDone, size_t(n));
    }
    return !m_bOverflow;
}

void CClipboardTextWriter::AddSlice(const unsigned char* p, size_t n)
{
    // A character cut at the last run's end takes its next bytes one by one
    // until it is complete (or proves ill-formed).
    while (!m_bOverflow && m_nCarry > 0 && n > 0) {
        m_aCarry[m_nCarry++] = *p++;
        --n;
        const size_t nUsed = Decode(m_aCarry, size_t(m_nCarry), false);
        std::memmove(m_aCarry, m_aCarry + nUsed, size_t(m_nCarry) - nUsed);
        m_nCarry -= int(nUsed);
    }
    if (!m_bOverflow && n > 0) {
        const size_t nUsed = Decode(p, n, false);
        if (!m_bOverflow) {
            std::memcpy(m_aCarry, p + nUsed, n - nUsed);
            m_nCarry = int(n - nUsed);
        }
    }
}

bool CClipboardTextWriter::Finish()
{
    if (!m_bOverflow && m_nCarry > 0)
        Decode(m_aCarry, size_t(m_nCarry), true);
    m_nCarry = 0;
    return !m_bOverflow;
}

size_t CClipboardTextWriter::Decode(const unsigned char* s, size_t n, bool bFinal)
{
    return m_nEncoding == ENCODING_UTF8 ? DecodeUtf8(s, n, bFinal) : DecodeUtf16(s, n, bFinal);
}

size_t CClipboardTextWriter::DecodeUtf8(const unsigned char* s, size_t n, bool bFinal)
{
    char16_t* o = m_pOut;
    UnitSink put{o, m_pEnd, m_bAfterCR, m_bOverflow};
    size_t i = 0;
    while (i < n && !m_bOverflow) {
#if defined(__SSE2__)
        // Runs of ASCII without CR, LF or NUL are widened 16 bytes at a
        // time; the 16 units are stored whole and the pointer moves past the
        // plain ones only.
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        while (i + 16 <= n && m_pEnd - o >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, zero));
            const unsigned nMask = unsigned(_mm_movemask_epi8(_mm_or_si128(v, special)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
            const unsigned k = nMask ? unsigned(__builtin_ctz(nMask)) : 16;
            if (k > 0)
                m_bAfterCR = false;
            i += k;
            o += k;
            if (nMask)
                break;
        }
        if (i >= n)
            break;
#endif
        if (s[i] < 0x80) {
            put(s[i]);
            ++i;
            continue;
        }
        const size_t j = DecodeUtf8Sequence(s, i, n, bFinal, put);
        if (j == i)
            break;  // cut by the run's end
        i = j;
    }
    m_pOut = o;
    return i;
}

size_t CClipboardTextWriter::DecodeUtf16(const unsigned char* s, size_t n, bool bFinal)
{
    const bool bLittle = m_nEncoding == ENCODING_UTF16LE;
    const size_t nWhole = n & ~size_t(1);
    char16_t* o = m_pOut;
    UnitSink put{o, m_pEnd, m_bAfterCR, m_bOverflow};
    size_t i = 0;
    while (i < nWhole && !m_bOverflow) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi16('\r');
        const __m128i lf = _mm_set1_epi16('\n');
        while (i + 16 <= nWhole && m_pEnd - o >= 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (!bLittle)
                v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)), _mm_cmpeq_epi16(v, zero));
            const unsigned nMask = unsigned(_mm_movemask_epi8(special));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            const unsigned k = nMask ? unsigned(__builtin_ctz(nMask)) / 2 : 8;
            if (k > 0)
                m_bAfterCR = false;
            i += 2 * k;
            o += k;
            if (nMask)
                break;
        }
        if (i >= nWhole)
            break;
#endif
        put(bLittle ? char16_t(s[i] | (s[i + 1] << 8)) : char16_t((s[i] << 8) | s[i + 1]));
        i += 2;
    }
    m_pOut = o;
    // An odd last byte is no unit.
    return bFinal ? n : i;
}
