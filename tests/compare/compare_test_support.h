#pragma once

// A line source over a list of byte strings in an encoding, a runner that
// compares two of them the way a compare run does, and the rows read back.

#include "compare/compare_engine.h"
#include "core/app_settings.h"
#include "editor/cmp_line_source.h"
#include "editor/edit_flags.h"
#include "editor/edit_text.h"
#include "tests/editor/editor_pool_environment.h"

#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The compare settings as start-up leaves them without CONFIG.DATA.
class CompareSettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ResetAppSettings(); }
};
inline const auto* const g_pCompareSettingsEnvironment =
    ::testing::AddGlobalTestEnvironment(new CompareSettingsEnvironment);

// Lines held as byte strings in an encoding. The conversions are those of a
// text window with that encoding, so keys are built exactly as for a compare
// pane.
class CByteLineSource : public CCmpLineSource {
public:
    explicit CByteLineSource(std::vector<std::string> lines, int nEncoding = ENCODING_ANSI)
        : m_lines(std::move(lines))
    {
        m_window.m_nEditFlags = ApplyFileFormat(m_window.m_nEditFlags, MakeFileFormat(nEncoding, 0, 0));
    }
    ~CByteLineSource() override { m_window.DeleteLineTrees(); }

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
    int BytesToWide(uint32_t nCodePage, uint32_t nFlags, const char* pBytes, int nCount, char16_t* pOut,
                    int nOutSize) override
    {
        return m_window.BytesToWide(nCodePage, nFlags, pBytes, nCount, pOut, nOutSize);
    }
    int WideToBytes(uint32_t nCodePage, uint32_t nFlags, const char16_t* pText, int nCount, char* pOut,
                    int nOutSize, const char* pDefaultChar, int* pUsedDefault, int bConvertLineEnds) override
    {
        return m_window.WideToBytes(nCodePage, nFlags, pText, nCount, pOut, nOutSize, pDefaultChar, pUsedDefault,
                                    bConvertLineEnds);
    }

    std::vector<std::string> m_lines;
    CEditText m_window;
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
// these line counts, the steps, and an empty trie afterwards.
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
    engine.m_KeyTree.Clear();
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

// Pairs of different lines (of at least four bytes, each with a line end)
// whose SHA-256 digests begin with the same four bytes, found by a birthday
// search over numbered texts: keys of a 4-byte digest rule that collide.
inline std::vector<std::pair<std::string, std::string>> DigestPrefixTwins(size_t nPairs)
{
    std::vector<std::pair<std::string, std::string>> twins;
    std::unordered_map<uint32_t, int> seen;
    for (int n = 0; twins.size() < nPairs; ++n) {
        const std::string s = "twin " + std::to_string(n) + "\n";
        unsigned char d[CryptoPP::SHA256::DIGESTSIZE];
        CryptoPP::SHA256().CalculateDigest(d, reinterpret_cast<const CryptoPP::byte*>(s.data()), s.size());
        uint32_t prefix;
        std::memcpy(&prefix, d, 4);
        auto [it, inserted] = seen.emplace(prefix, n);
        if (!inserted && it->second >= 0) {
            twins.emplace_back("twin " + std::to_string(it->second) + "\n", s);
            it->second = -1;  // each text in one pair only
        }
    }
    return twins;
}
