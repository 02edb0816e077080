#include "search/line_keys.h"

#include "core/global_component.h"
#include "editor/doc_line_source.h"
#include "search/regular_parser.h"
#include "search/regular_segment.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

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

// Case folding and the number form of the raw key of n units in
// g_pWorkBufferW; the key's new length.
int64_t FinishKey(const struLineKeyOptions& opt, int64_t n)
{
    if (!(opt.m_nKeyFlags & LINE_KEY_CASE_SENSITIVE))
        CGlobalComponent::ToUpperAscii(g_pWorkBufferW, int(n));
    if (opt.m_nKeyFlags & LINE_KEY_INTEGER) {
        char aDigits[LINE_KEY_INTEGER_UNITS + 8];
        std::snprintf(aDigits, sizeof(aDigits), "%020lld", static_cast<long long>(ReadIntegerKey(g_pWorkBufferW, n)));
        n = int64_t(std::strlen(aDigits));
        if (!EnsureWorkBuffers(n + 1))
            return EmptyKey(nullptr);
        for (int64_t i = 0; i <= n; ++i)
            g_pWorkBufferW[i] = char16_t(static_cast<unsigned char>(aDigits[i]));
        IntegerKeyToText(g_pWorkBufferW, n);
    }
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

int64_t ReadIntegerKey(const char16_t* pText, int64_t nUnits)
{
    int64_t i = 0;
    while (i < nUnits && (pText[i] == u' ' || (pText[i] >= u'\t' && pText[i] <= u'\r')))
        ++i;
    bool bNegative = false;
    if (i < nUnits && (pText[i] == u'-' || pText[i] == u'+'))
        bNegative = pText[i++] == u'-';
    // Accumulated as a negative number: its range holds INT64_MIN.
    int64_t v = 0;
    for (; i < nUnits && pText[i] >= u'0' && pText[i] <= u'9'; ++i) {
        const int d = pText[i] - u'0';
        if (v < (INT64_MIN + d) / 10)
            return bNegative ? INT64_MIN : INT64_MAX;
        v = v * 10 - d;
    }
    if (bNegative)
        return v;
    return v == INT64_MIN ? INT64_MAX : -v;
}

void IntegerKeyToText(char16_t* pKey, int64_t nUnits)
{
    // Nines' complement: -1 (-...01) becomes -...98 and sorts after -2.
    if (nUnits > 0 && pKey[0] == u'-')
        for (int64_t i = 1; i < nUnits; ++i)
            if (pKey[i] >= u'0' && pKey[i] <= u'9')
                pKey[i] = char16_t(u'9' - (pKey[i] - u'0'));
}

void SwapUtf16Bytes(char16_t* pText, int64_t nUnits)
{
    if constexpr (std::endian::native == std::endian::little)
        for (int64_t i = 0; i < nUnits; ++i)
            pText[i] = char16_t((pText[i] << 8) | (pText[i] >> 8));
}
