#include "search/line_keys.h"

#include "core/global_component.h"
#include "editor/doc_line_source.h"
#include "search/regular_parser.h"
#include "search/regular_segment.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The work buffers hold at least nUnits units (and bytes).
int EnsureWorkBuffers(int64_t nUnits)
{
    if (g_pWorkBufferA && g_pWorkBufferW && nUnits <= g_nWorkBufferSize)
        return 1;
    return CGlobalComponent::GrowWorkBuffers(nUnits);
}

// The text into g_pWorkBufferW, zero-terminated. pText may lie in it.
int PutKey(const char16_t* pText, int64_t nUnits)
{
    if (pText != g_pWorkBufferW || nUnits + 1 > g_nWorkBufferSize) {
        if (pText == g_pWorkBufferW || !EnsureWorkBuffers(nUnits + 1))
            return 0;
        if (nUnits > 0)
            std::memmove(g_pWorkBufferW, pText, size_t(nUnits) * sizeof(char16_t));
    }
    g_pWorkBufferW[nUnits] = 0;
    return 1;
}

int EmptyKey(int64_t* pnLength)
{
    if (EnsureWorkBuffers(1))
        g_pWorkBufferW[0] = 0;
    if (pnLength)
        *pnLength = 0;
    return 0;
}

bool IsDelimiter(const struLineKeyOptions& opt, char16_t c)
{
    return c == opt.m_szDelimiters[0] || c == opt.m_szDelimiters[1];
}

// The column's first unit and its end within the line.
void FindColumn(const struLineKeyOptions& opt, const char16_t* p, int64_t n, int64_t* pnBegin, int64_t* pnEnd)
{
    int64_t i = 0;
    for (int32_t c = 0; c < opt.m_nColumnIndex && i < n; ++c) {
        while (i < n && !IsDelimiter(opt, p[i]))
            ++i;
        if (i < n)
            ++i;
    }
    int64_t e = i;
    while (e < n && !IsDelimiter(opt, p[e]))
        ++e;
    *pnBegin = i;
    *pnEnd = e;
}

int PatternKey(struLineKeyOptions& opt, int64_t nLine, uint32_t* pnSpanned, int64_t* pnLength)
{
    if (opt.m_nMatchStartLine < nLine) {
        int64_t nBeginLine = nLine, nBeginColumn = 0;
        int64_t nEndLine = REGULAR_OPEN_END, nEndColumn = REGULAR_OPEN_END;
        if (g_regularParser.Find(nBeginLine, nBeginColumn, nEndLine, nEndColumn)) {
            opt.m_nMatchStartLine = nBeginLine;
            opt.m_nMatchEndLine = nEndLine;
        } else {
            opt.m_nMatchStartLine = opt.m_nMatchEndLine = LINE_KEY_NO_MATCH;
        }
    }
    if (opt.m_nMatchStartLine != nLine)
        return EmptyKey(pnLength);
    g_regularParser.ProcessMatch();
    char* pBytes = nullptr;
    const char16_t* pText = nullptr;
    const int64_t n = g_regularParser.GetReplaceString(&pBytes, &pText);
    if (n >= g_nWorkBufferSize / 8) {
        const int64_t nSize = n <= (INT_MAX - 1) / 16 ? 16 * n : n + 1;
        if (!EnsureWorkBuffers(nSize))
            return EmptyKey(pnLength);
    }
    if (!PutKey(pText, n))
        return EmptyKey(pnLength);
    const int64_t nSpanned = opt.m_nMatchEndLine - opt.m_nMatchStartLine + 1;
    *pnSpanned = nSpanned > 0 && nSpanned <= UINT32_MAX ? uint32_t(nSpanned) : 1;
    if (pnLength)
        *pnLength = n;
    return 1;
}

}  // namespace

namespace {

// The whole-line or column key of a line's text into g_pWorkBufferW; its
// units, or -1 (the empty key left) when the buffer can't be had.
int64_t TextKey(const struLineKeyOptions& opt, const char16_t* p, int64_t n)
{
    int64_t nBegin = 0, nEnd = n;
    if (opt.m_nLineKeyKind == LINE_KEY_COLUMN)
        FindColumn(opt, p, n, &nBegin, &nEnd);
    if (!PutKey(p + nBegin, nEnd - nBegin)) {
        EmptyKey(nullptr);
        return -1;
    }
    return nEnd - nBegin;
}

// The number an integer key reads: its sign and its significant digits
// (leading zeros left out; none for zero, whose sign is dropped).
struct IntegerDigits {
    bool bNegative = false;
    int64_t nBegin = 0;
    int64_t nCount = 0;
};

IntegerDigits ReadIntegerDigits(const char16_t* pText, int64_t nUnits)
{
    IntegerDigits r;
    int64_t i = 0;
    while (i < nUnits && (pText[i] == u' ' || (pText[i] >= u'\t' && pText[i] <= u'\r')))
        ++i;
    if (i < nUnits && (pText[i] == u'-' || pText[i] == u'+'))
        r.bNegative = pText[i++] == u'-';
    while (i < nUnits && pText[i] == u'0')
        ++i;
    r.nBegin = i;
    while (i < nUnits && pText[i] >= u'0' && pText[i] <= u'9')
        ++i;
    r.nCount = i - r.nBegin;
    if (r.nCount == 0)
        r.bNegative = false;
    return r;
}

// Digits of the 64-bit forms: 20 for a number from 0 up, 19 after the sign.
constexpr int64_t kShortPositiveDigits = LINE_KEY_INTEGER_UNITS;
constexpr int64_t kShortNegativeDigits = LINE_KEY_INTEGER_UNITS - 1;
// Units of the count of digits in the long forms.
constexpr int64_t kCountUnits = 19;
// A long number's mark: above every digit from 0 up, below every digit
// after a minus sign.
constexpr char16_t kLongPositive = u':';
constexpr char16_t kLongNegative = u'/';

void ComplementDigits(char16_t* p, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        if (p[i] >= u'0' && p[i] <= u'9')
            p[i] = char16_t(u'9' - (p[i] - u'0'));
}

// The integer key of the number in the n units of g_pWorkBufferW, into
// g_pWorkBufferW; its units, or -1 (the empty key left).
int64_t IntegerKey(int64_t n)
{
    const IntegerDigits d = ReadIntegerDigits(g_pWorkBufferW, n);
    const bool bLong = d.nCount > (d.bNegative ? kShortNegativeDigits : kShortPositiveDigits);
    // Sign, mark and count, then the digits right-aligned.
    const int64_t nHead = bLong ? (d.bNegative ? 2 : 1) + kCountUnits : (d.bNegative ? 1 : 0);
    const int64_t nKey = bLong ? nHead + d.nCount : LINE_KEY_INTEGER_UNITS;
    if (nKey + 1 > g_nWorkBufferSize) {
        const std::u16string digits(g_pWorkBufferW + d.nBegin, size_t(d.nCount));
        if (!EnsureWorkBuffers(nKey + 1)) {
            EmptyKey(nullptr);
            return -1;
        }
        std::copy(digits.begin(), digits.end(), g_pWorkBufferW + nKey - d.nCount);
    } else if (d.nCount > 0) {
        std::memmove(g_pWorkBufferW + nKey - d.nCount, g_pWorkBufferW + d.nBegin,
                     size_t(d.nCount) * sizeof(char16_t));
    }
    char16_t* p = g_pWorkBufferW;
    p[nKey] = 0;
    int64_t i = 0;
    if (d.bNegative)
        p[i++] = u'-';
    if (bLong) {
        p[i++] = d.bNegative ? kLongNegative : kLongPositive;
        for (int64_t j = kCountUnits - 1, nCount = d.nCount; j >= 0; --j, nCount /= 10)
            p[i + j] = char16_t(u'0' + nCount % 10);
        i += kCountUnits;
    }
    std::fill(p + i, p + nKey - d.nCount, u'0');
    // A longer or larger negative number comes first.
    if (d.bNegative)
        ComplementDigits(p + (bLong ? 2 : 1), nKey - (bLong ? 2 : 1));
    return nKey;
}

// Case folding and the number form of the raw key of n units in
// g_pWorkBufferW; the key's new length.
int64_t FinishKey(const struLineKeyOptions& opt, int64_t n)
{
    if (!(opt.m_nKeyFlags & LINE_KEY_CASE_SENSITIVE))
        CGlobalComponent::ToUpperAscii(g_pWorkBufferW, int(n));
    if (opt.m_nKeyFlags & LINE_KEY_INTEGER)
        return IntegerKey(n);
    return n;
}

}  // namespace

int GetLineKeyText(struLineKeyOptions& opt, CDocLineSource* pSource, int64_t nLine, uint32_t* pnSpanned,
                   int64_t* pnLength)
{
    *pnSpanned = 1;
    if (opt.m_nLineKeyKind == LINE_KEY_PATTERN)
        return PatternKey(opt, nLine, pnSpanned, pnLength);
    const int64_t n = pSource->GetDocLineByIndex(nLine);
    const int64_t nKey = TextKey(opt, pSource->GetLineBuffer(), n);
    if (pnLength)
        *pnLength = std::max<int64_t>(nKey, 0);
    return nKey >= 0 ? 1 : 0;
}

int BuildLineKey(struLineKeyOptions& opt, CDocLineSource* pSource, int64_t nLine, uint32_t* pnSpanned,
                 int64_t* pnLength)
{
    int64_t n = 0;
    const int nResult = GetLineKeyText(opt, pSource, nLine, pnSpanned, &n);
    n = FinishKey(opt, n);
    if (pnLength)
        *pnLength = n;
    return nResult;
}

int64_t BuildLineKeyFromText(const struLineKeyOptions& opt, const char16_t* pLine, int64_t nUnits)
{
    if (opt.m_nLineKeyKind == LINE_KEY_PATTERN)
        return -1;
    const int64_t n = TextKey(opt, pLine, nUnits);
    return n < 0 ? -1 : FinishKey(opt, n);
}

int64_t IntegerKeyToText(char16_t* pKey, int64_t nUnits)
{
    if (nUnits <= 0)
        return nUnits;
    const bool bNegative = pKey[0] == u'-';
    const int64_t nSign = bNegative ? 1 : 0;
    const bool bLong = nUnits > nSign && pKey[nSign] == (bNegative ? kLongNegative : kLongPositive);
    if (bNegative)
        ComplementDigits(pKey + nSign, nUnits - nSign);
    if (!bLong)
        return nUnits;
    // The digits after the sign, without mark and count.
    const int64_t nHead = nSign + 1 + kCountUnits;
    if (nUnits < nHead)
        return nUnits;
    std::memmove(pKey + nSign, pKey + nHead, size_t(nUnits - nHead) * sizeof(char16_t));
    return nUnits - nHead + nSign;
}

void SwapUtf16Bytes(char16_t* pText, int64_t nUnits)
{
    if constexpr (std::endian::native == std::endian::little)
        for (int64_t i = 0; i < nUnits; ++i)
            pText[i] = char16_t((pText[i] << 8) | (pText[i] >> 8));
}
