#pragma once

// A line source over a list of byte strings in an encoding, a runner that
// compares two of them the way a compare run does, and the rows read back.

#include "compare/compare_engine.h"
#include "core/app_settings.h"
#include "editor/cmp_line_source.h"
#include "editor/edit_flags.h"
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The compare settings as start-up leaves them without CONFIG.DATA.
class CompareSettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ResetAppSettings(); }
};
inline const auto* const g_pCompareSettingsEnvironment =
    ::testing::AddGlobalTestEnvironment(new CompareSettingsEnvironment);

// The conversions follow the text window's rules for the four encodings:
// the code page and UTF-8 through the system converter, UTF-16 copied (and
// swapped for big-endian), -1 for anything else.
class CVectorLineSource : public CCmpLineSource {
public:
    explicit CVectorLineSource(std::vector<std::string> lines, int nEncoding = ENCODING_ANSI)
        : m_lines(std::move(lines)), m_nEncoding(nEncoding)
    {
    }

    int64_t GetViewLineCount() const override { return static_cast<int64_t>(m_lines.size()); }
    int64_t GetViewLineBytes(int64_t nLine, std::string& strBytes) override
    {
        if (nLine < 0 || nLine >= GetViewLineCount()) {
            strBytes.clear();
            return 0;
        }
        strBytes = m_lines[static_cast<size_t>(nLine)];
        return static_cast<int64_t>(strBytes.size());
    }
    int BytesToWide(uint32_t, uint32_t, const char* pBytes, int nCount, char16_t* pOut, int nOutSize) override
    {
        if (m_nEncoding == ENCODING_ANSI || m_nEncoding == ENCODING_UTF8)
            return CvMultiByteToWideChar(m_nEncoding == ENCODING_UTF8 ? CP_UTF8 : CP_ACP, pBytes, nCount, pOut,
                                         nOutSize);
        if (m_nEncoding > ENCODING_UTF16BE)
            return -1;
        const auto* p = reinterpret_cast<const unsigned char*>(pBytes);
        int nUnits = nCount / 2;
        if (nCount < 0)
            for (nUnits = 0; p[2 * nUnits] || p[2 * nUnits + 1];)
                ++nUnits;
        const int nResult = nCount < 0 ? nUnits + 1 : nUnits;
        if (nOutSize < nResult)
            return -1;
        const int hi = m_nEncoding == ENCODING_UTF16BE ? 0 : 1;
        for (int k = 0; k < nUnits; ++k)
            pOut[k] = static_cast<char16_t>(p[2 * k + 1 - hi] | (p[2 * k + hi] << 8));
        if (nCount < 0)
            pOut[nUnits] = 0;
        return nResult;
    }
    int WideToBytes(uint32_t, uint32_t, const char16_t* pText, int nCount, char* pOut, int nOutSize, const char*,
                    int*, int) override
    {
        if (m_nEncoding == ENCODING_ANSI || m_nEncoding == ENCODING_UTF8) {
            const int n = CvWideCharToMultiByte(m_nEncoding == ENCODING_UTF8 ? CP_UTF8 : CP_ACP, pText, nCount,
                                                pOut, nOutSize);
            return n == 0 && nCount > 0 ? -1 : n;
        }
        if (m_nEncoding > ENCODING_UTF16BE || nCount < 0 || nOutSize < 2 * nCount)
            return -1;
        const int hi = m_nEncoding == ENCODING_UTF16BE ? 0 : 1;
        for (int k = 0; k < nCount; ++k) {
            pOut[2 * k + hi] = static_cast<char>(pText[k] >> 8);
            pOut[2 * k + 1 - hi] = static_cast<char>(pText[k] & 0xFF);
        }
        return 2 * nCount;
    }

    std::vector<std::string> m_lines;
    int m_nEncoding;
};

// Sets the compare settings for one test and puts the previous ones back.
class CompareSettingsGuard {
public:
    CompareSettingsGuard(int64_t nPrefetch, int nCapacity, int bDigest = 0, int nKeyLength = 32)
    {
        g_nCmpPrefetchingLineNumber = nPrefetch;
        g_nCmpCapacityToPrefetchingLineNumber = nCapacity;
        g_bCmpCompareMd5Values = bDigest;
        g_nCmpMd5KeyLength = nKeyLength;
    }
    ~CompareSettingsGuard()
    {
        g_nCmpPrefetchingLineNumber = m_nPrefetch;
        g_nCmpCapacityToPrefetchingLineNumber = m_nCapacity;
        g_bCmpCompareMd5Values = m_bDigest;
        g_nCmpMd5KeyLength = m_nKeyLength;
    }
    CompareSettingsGuard(const CompareSettingsGuard&) = delete;
    CompareSettingsGuard& operator=(const CompareSettingsGuard&) = delete;

private:
    int64_t m_nPrefetch = g_nCmpPrefetchingLineNumber;
    int m_nCapacity = g_nCmpCapacityToPrefetchingLineNumber;
    int m_bDigest = g_bCmpCompareMd5Values;
    int m_nKeyLength = g_nCmpMd5KeyLength;
};

// What a compare run does around the steps: a fresh index, slot arrays for
// these line counts, the steps, and empty tries afterwards.
inline int64_t RunCompare(CCmpEngine& engine, CCmpLineSource& left, CCmpLineSource& right, uint32_t nFlags = 0)
{
    engine.m_pLeftSource = &left;
    engine.m_pRightSource = &right;
    engine.m_nCompareFlags = nFlags;
    engine.m_LineIndex.Clear();
    engine.m_LineIndex.Init();
    if (!PrepareCompareSlots(left.GetViewLineCount(), right.GetViewLineCount()))
        return -1;
    const int64_t nIdentical = engine.CompareFiles();
    engine.m_LeftKeyTree.Clear();
    engine.m_RightKeyTree.Clear();
    return nIdentical;
}

// One letter a row: I identical, C changed, L left-only, R right-only.
inline std::string RowKinds(const CCmpLineIndex& index)
{
    std::string s;
    for (int64_t r = 0; r < index.GetRowCount(); ++r) {
        const int64_t l = index.GetLineOfRow(r, 1);
        const int64_t rr = index.GetLineOfRow(r, 0);
        if (l >= 0 && (l & CMP_ROW_IDENTICAL))
            s += 'I';
        else if (l >= 0 && rr >= 0)
            s += 'C';
        else if (l >= 0)
            s += 'L';
        else
            s += 'R';
    }
    return s;
}

// Lines of a side that stand outside identical rows, in order; and a check
// that every line of both sides stands in exactly one row, in order.
inline std::vector<int64_t> DifferentLines(const CCmpLineIndex& index, int bLeft)
{
    std::vector<int64_t> lines;
    for (int64_t r = 0; r < index.GetRowCount(); ++r) {
        const int64_t l = index.GetLineOfRow(r, bLeft);
        if (l >= 0 && !(l & CMP_ROW_IDENTICAL))
            lines.push_back(l);
    }
    return lines;
}

inline bool EveryLineOnce(const CCmpLineIndex& index, int64_t a, int64_t b)
{
    int64_t nNext[2] = {0, 0};
    for (int64_t r = 0; r < index.GetRowCount(); ++r) {
        for (int bLeft : {0, 1}) {
            const int64_t l = index.GetLineOfRow(r, bLeft);
            if (l < 0)
                continue;
            if ((l & CMP_ROW_LINE_MASK) != nNext[bLeft])
                return false;
            ++nNext[bLeft];
        }
    }
    return nNext[1] == a && nNext[0] == b && index.GetLineCount(1) == a && index.GetLineCount(0) == b;
}
