// The selection rewritten a piece at a time for the white-space and
// letter-case commands (editor/line_rewrite.h).

#include "editor/line_rewrite.h"

#include "editor/edit_progress.h"
#include "editor/edit_text.h"
#include "platform/code_page.h"
#include "platform/no_destructor.h"
#include "text/dynamic_buffer.h"
#include "text/file_format.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The selection is read this many bytes at a time.
constexpr int64_t nPIECE_BYTES = int64_t(4) << 20;
// The new text is written into blocks of up to this size, which become the
// buffer's pieces as they are.
constexpr int64_t nBLOCK_BYTES = int64_t(64) << 20;
// Bytes read past a piece's end to tell whether the cut may fall there.
constexpr size_t nLOOK_AHEAD = 4;

std::atomic<int64_t> g_nPieceBytesForTests{0};
std::atomic<int64_t> g_nBlockBytesForTests{0};
std::atomic<int64_t> g_nPiecesForTests{0};

// What LearnPairs found for each double-byte page, kept for the process: a
// few conversions of 130 KB each command would cost more than the text.
struct LearnedPairs {
    int nCodePage;
    std::vector<uint8_t> pairs;
};
std::mutex g_mutexLearnedPairs;
NoDestructor<std::vector<LearnedPairs>> g_learnedPairs;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool IsAscii(const char* p, size_t n)
{
    uint64_t nAll = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        nAll |= w;
    }
    for (; i < n; ++i)
        nAll |= static_cast<unsigned char>(p[i]);
    return (nAll & 0x8080808080808080ull) == 0;
}

} // namespace

void CLineRewrite::SetSizesForTests(int64_t nPieceBytes, int64_t nBlockBytes)
{
    g_nPieceBytesForTests = nPieceBytes;
    g_nBlockBytesForTests = nBlockBytes;
    g_nPiecesForTests = 0;
}

int64_t CLineRewrite::PiecesForTests() { return g_nPiecesForTests.load(); }

CLineRewrite::CLineRewrite(CEditText& window, Kind nKind, bool bTabs)
    : m_window(window), m_nKind(nKind), m_bTabs(bTabs)
{
    m_nEncoding = window.GetEncoding();
    m_bUtf16 = m_nEncoding == ENCODING_UTF16LE || m_nEncoding == ENCODING_UTF16BE;
    m_bLittleEndian = m_nEncoding == ENCODING_UTF16LE;
    m_bUtf8 = m_nEncoding == ENCODING_UTF8;
    m_bSingleBytePage = m_nEncoding == ENCODING_ANSI && IsSingleByteCodePage(CP_ACP);
    m_strBreak = window.GetLineBreakText();
    for (char16_t c : m_strBreak)
        m_strByteBreak.push_back(char(c));
    if (m_bSingleBytePage) {
        // A byte may be changed as itself when it comes back from its unit
        // and its unit is an ASCII character exactly when the byte is.
        m_bEveryByteKeeps = true;
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            char16_t u = 0;
            char back = 0;
            int nUsed = 0;
            const bool bKeeps = window.BytesToWide(0, 0, &c, 1, &u, 1) == 1 &&
                                window.WideToBytes(0, 0, &u, 1, &back, 1, nullptr, &nUsed, 0) == 1 && !nUsed &&
                                back == c && (b < 0x80 ? u == char16_t(b) : u >= 0x80);
            m_abByteKeeps[b] = bKeeps;
            m_bEveryByteKeeps = m_bEveryByteKeeps && bKeeps;
        }
    }
    if (m_nEncoding == ENCODING_ANSI && !m_bSingleBytePage)
        for (int b = 0x80; b < 0x100 && !m_bDoubleBytePage; ++b)
            m_bDoubleBytePage = IsDBCSLeadByte(CP_ACP, static_cast<unsigned char>(b));
    const int64_t nPiece = g_nPieceBytesForTests.load(), nBlock = g_nBlockBytesForTests.load();
    m_nPieceBytes = nPiece > 0 ? nPiece : nPIECE_BYTES;
    m_nBlockBytes = nBlock > 0 ? nBlock : nBLOCK_BYTES;
}

CLineRewrite::~CLineRewrite() { FreeBlocks(); }

void CLineRewrite::FreeBlocks()
{
    for (Block& b : m_blocks)
        CDynamicBuffer::FreeAllocatedText(b.pData);
    m_blocks.clear();
    m_nSize = 0;
}

// ---- Where a piece may end ----

bool CLineRewrite::StartsCharacter(const char* p, size_t n, size_t k) const
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    if (m_bUtf8) {
        if (k < n && (b[k] & 0xC0) != 0x80)
            return true;
        // The next byte may continue a sequence begun in the three before it
        // (a valid one or the valid start of one, which the conversion takes
        // as one unit).
        for (size_t j = k; j-- > (k > 3 ? k - 3 : 0);) {
            const unsigned char c = b[j];
            if ((c & 0xC0) == 0x80)
                continue;
            if (c < 0x80)
                return true;
            const size_t nLength = c >= 0xC2 && c <= 0xDF   ? 2
                                   : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xF0 && c <= 0xF4 ? 4
                                                            : 1;
            return j + nLength <= k;
        }
        return true;
    }
    if (m_nEncoding == ENCODING_ANSI && !m_bSingleBytePage) {
        // In the multi-byte pages no byte below 0x30 is part of another
        // character, so a character starts after it (the conversion takes a
        // lead byte before it as a character of its own).
        return k > 0 && b[k - 1] < 0x30;
    }
    return true;
}

bool CLineRewrite::LearnPairs()
{
    if (m_nPairsState != 0)
        return m_nPairsState > 0;
    m_nPairsState = -1;
    const int nCodePage = GetAnsiCodePage();
    {
        const std::lock_guard<std::mutex> lock(g_mutexLearnedPairs);
        for (const LearnedPairs& learned : *g_learnedPairs) {
            if (learned.nCodePage == nCodePage) {
                m_pairs = learned.pairs;
                m_nPairsState = 1;
                return true;
            }
        }
    }
    // Every two bytes from 0x30 up, each pair followed by a LF, through the
    // conversion the pieces go through. No byte below 0x30 is part of
    // another character, so each pair's units end at its LF: one unit (or
    // one surrogate pair) when the two are one character; a byte the
    // conversion cannot pair gives a unit of its own.
    constexpr int nLOW = 0x30, nCOUNT = 0x100 - nLOW;
    std::string bytes;
    bytes.reserve(size_t(nCOUNT) * nCOUNT * 3);
    for (int x = nLOW; x < 0x100; ++x) {
        for (int y = nLOW; y < 0x100; ++y) {
            bytes.push_back(char(x));
            bytes.push_back(char(y));
            bytes.push_back('\n');
        }
    }
    std::u16string units(bytes.size() + 1, u'\0');
    const int nUnits =
        m_window.BytesToWide(0, 0, bytes.data(), int(bytes.size()), units.data(), int(units.size()));
    if (nUnits <= 0)
        return false;
    std::vector<uint8_t> pairs(0x10000, 0);
    size_t i = 0;
    for (int x = nLOW; x < 0x100; ++x) {
        for (int y = nLOW; y < 0x100; ++y) {
            const size_t nStart = i;
            while (i < size_t(nUnits) && units[i] != u'\n')
                ++i;
            if (i >= size_t(nUnits))
                return false;
            const size_t nOf = i - nStart;
            pairs[size_t(x) * 256 + size_t(y)] =
                nOf == 1 || (nOf == 2 && IsHighSurrogate(units[nStart]) && IsLowSurrogate(units[nStart + 1]));
            ++i;
        }
    }
    // A LF taken into a character would have shifted every pair after it.
    if (i != size_t(nUnits))
        return false;
    {
        const std::lock_guard<std::mutex> lock(g_mutexLearnedPairs);
        g_learnedPairs->push_back({nCodePage, pairs});
    }
    m_pairs = std::move(pairs);
    m_nPairsState = 1;
    return true;
}

size_t CLineRewrite::DoubleByteCut(const char* p, size_t n, size_t nLimit)
{
    if (!LearnPairs())
        return 0;
    // The piece starts on a boundary; each character is one byte or a pair
    // the conversion takes as one, as it steps through the whole text.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    const uint8_t* pPairs = m_pairs.data();
    size_t k = 0, nLastStart = 0;
    while (k < nLimit) {
        size_t nStep = 1;
        if (b[k] >= 0x30) {
            // Its length waits for the next byte.
            if (k + 1 >= n)
                break;
            nStep = pPairs[size_t(b[k]) * 256 + b[k + 1]] ? 2 : 1;
        }
        if (k + nStep > nLimit)
            break;
        nLastStart = k;
        k += nStep;
    }
    // A CR is a character of its own: the boundary before it.
    if (k > 0 && b[k - 1] == '\r' && (k >= n || b[k] == '\n'))
        k = nLastStart;
    return k;
}

size_t CLineRewrite::CutPoint(const char* p, size_t n, size_t nLimit)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    if (m_bUtf16) {
        auto unit = [&](size_t i) {
            return m_bLittleEndian ? char16_t(b[i] | (b[i + 1] << 8)) : char16_t((b[i] << 8) | b[i + 1]);
        };
        for (size_t k = nLimit & ~size_t(1); k >= 2; k -= 2) {
            const char16_t cBefore = unit(k - 2);
            const bool bKnown = k + 2 <= n;
            const char16_t cAfter = bKnown ? unit(k) : 0;
            if (cBefore == u'\r' && (!bKnown || cAfter == u'\n'))
                continue;
            if (IsHighSurrogate(cBefore) && (!bKnown || IsLowSurrogate(cAfter)))
                continue;
            return k;
        }
        return 0;
    }
    for (size_t k = nLimit; k >= 1; --k) {
        if (b[k - 1] == '\r' && (k >= n || b[k] == '\n'))
            continue;
        if (StartsCharacter(p, n, k))
            return k;
    }
    // A double-byte text may hold no byte below 0x30 for long (a line of
    // kana or hanzi): its characters are walked instead, so the piece need
    // not grow and be scanned again.
    return m_bDoubleBytePage ? DoubleByteCut(p, n, nLimit) : 0;
}

// ---- The changes ----

void CLineRewrite::ChangeCase(Kind nKind, char16_t* pText, int64_t nUnits)
{
    bool bAfterLetter = false;
    ChangeCaseOf(nKind, pText, pText, size_t(std::max<int64_t>(nUnits, 0)), bAfterLetter);
}

template <class T>
void CLineRewrite::ChangeCaseOf(Kind nKind, const T* pIn, T* pOut, size_t n, bool& bAfterLetter)
{
    using U = std::make_unsigned_t<T>;
    // Each kind in a loop of its own, every unit written: the three without
    // look-behind vectorise.
    switch (nKind) {
    case Kind::Upper:
        for (size_t i = 0; i < n; ++i) {
            const U c = U(pIn[i]);
            pOut[i] = T(c - (U(c - U('a')) < 26 ? 32 : 0));
        }
        break;
    case Kind::Lower:
        for (size_t i = 0; i < n; ++i) {
            const U c = U(pIn[i]);
            pOut[i] = T(c + (U(c - U('A')) < 26 ? 32 : 0));
        }
        break;
    case Kind::Invert:
        for (size_t i = 0; i < n; ++i) {
            const U c = U(pIn[i]);
            pOut[i] = T(c ^ (U((c | 0x20) - U('a')) < 26 ? 0x20 : 0));
        }
        break;
    case Kind::Capitalize:
        // An ASCII letter after an ASCII letter goes lower, any other upper.
        for (size_t i = 0; i < n; ++i) {
            const U c = U(pIn[i]);
            const bool bUpper = U(c - U('A')) < 26, bLower = U(c - U('a')) < 26;
            pOut[i] = T(bAfterLetter && bUpper ? c + 32 : !bAfterLetter && bLower ? c - 32 : c);
            bAfterLetter = bUpper || bLower;
        }
        break;
    default:
        break;
    }
}

void CLineRewrite::EndLine(size_t& nOut)
{
    if (m_nKind == Kind::Trailing && m_bLineHasBody && m_nPendingWhite > 0) {
        // The run's units in this piece's output are its last ones; the rest
        // of it ends what was written before, where each white unit took one
        // byte (two in UTF-16).
        const size_t nHere = size_t(std::min<int64_t>(m_nPendingWhite, int64_t(nOut)));
        nOut -= nHere;
        if (const int64_t nBefore = m_nPendingWhite - int64_t(nHere); nBefore > 0)
            Truncate(nBefore * (m_bUtf16 ? 2 : 1));
    }
    m_bInLeadingRun = true;
    m_bLineHasBody = false;
    m_nPendingWhite = 0;
}

template <class T>
size_t CLineRewrite::RemoveWhite(const T* p, size_t n, T* pOut, const std::basic_string<T>& strBreak, bool bLast)
{
    const bool bLeading = m_nKind == Kind::Leading;
    size_t nOut = 0;
    for (size_t i = 0; i < n; ++i) {
        const T c = p[i];
        if (c == T('\r') || c == T('\n')) {
            // Every line end, a CR LF pair, a lone CR or a lone LF, becomes
            // the document's.
            EndLine(nOut);
            if (c == T('\r') && i + 1 < n && p[i + 1] == T('\n'))
                ++i;
            for (T b : strBreak)
                pOut[nOut++] = b;
            continue;
        }
        const bool bWhite = c == T(' ') || (m_bTabs && c == T('\t'));
        if (bLeading) {
            if (bWhite && m_bInLeadingRun)
                continue;
            m_bInLeadingRun = false;
            pOut[nOut++] = c;
            continue;
        }
        pOut[nOut++] = c;
        // White before the line's first other unit is its leading run,
        // which a line of white alone is all of.
        if (!bWhite) {
            m_bLineHasBody = true;
            m_nPendingWhite = 0;
        } else if (m_bLineHasBody) {
            ++m_nPendingWhite;
        }
    }
    if (bLast)
        EndLine(nOut);
    return nOut;
}

bool CLineRewrite::BytesStandForUnits(const char* p, size_t n) const
{
    if (m_bUtf8)
        return IsAscii(p, n) || IsWellFormedUtf8(reinterpret_cast<const unsigned char*>(p), n, false);
    if (!m_bSingleBytePage)
        return false;
    if (m_bEveryByteKeeps)
        return true;
    for (size_t i = 0; i < n; ++i)
        if (!m_abByteKeeps[static_cast<unsigned char>(p[i])])
            return false;
    return true;
}

CLineRewrite::Result CLineRewrite::RewritePiece(char* p, size_t n, bool bLast)
{
    if (n == 0 && !bLast)
        return Result::Done;
    if (BytesStandForUnits(p, n)) {
        // ASCII characters are single bytes here, and every other byte
        // stays as it is: the bytes are changed in place of their units.
        if (IsCaseKind()) {
            // Straight into the new text's blocks.
            for (size_t i = 0; i < n;) {
                char* pRoom = nullptr;
                const int64_t nRoom = Room(int64_t(n - i), &pRoom);
                if (nRoom <= 0)
                    return Result::NoMemory;
                ChangeCaseOf(m_nKind, p + i, pRoom, size_t(nRoom), m_bAfterLetter);
                Commit(nRoom);
                i += size_t(nRoom);
            }
            return Result::Done;
        }
        char* pOut = m_bytesOut.Get(2 * n + 2);
        const size_t nOut = RemoveWhite(p, n, pOut, m_strByteBreak, bLast);
        return Append(pOut, int64_t(nOut)) ? Result::Done : Result::NoMemory;
    }

    // Through the units, as the document's conversions give them. A byte
    // never gives more than one unit.
    int nUnits = 0;
    char16_t* pUnits = m_units.Get(n + 1);
    if (n > 0) {
        if (n >= size_t(INT_MAX))
            return Result::CannotConvert;
        nUnits = m_window.BytesToWide(0, 0, p, int(n), pUnits, int(n + 1));
        if (nUnits <= 0)
            return Result::CannotConvert;
    }
    size_t nOut = size_t(nUnits);
    if (IsCaseKind()) {
        ChangeCaseOf(m_nKind, pUnits, pUnits, nOut, m_bAfterLetter);
    } else {
        char16_t* pWhiteOut = m_unitsOut.Get(2 * size_t(nUnits) + 2);
        nOut = RemoveWhite(pUnits, size_t(nUnits), pWhiteOut, m_strBreak, bLast);
        pUnits = pWhiteOut;
    }
    if (nOut == 0)
        return Result::Done;
    // Four bytes a unit at most (three in UTF-8, four in a code page such as
    // GB18030).
    const size_t nRoom = 4 * nOut + 4;
    if (nRoom >= size_t(INT_MAX))
        return Result::CannotConvert;
    char* pBytes = m_bytesOut.Get(nRoom);
    const int nBytes = m_window.WideToBytes(0, 0, pUnits, int(nOut), pBytes, int(nRoom), nullptr, nullptr, 0);
    if (nBytes <= 0)
        return Result::CannotConvert;
    m_window.NoteLostCharacters(pUnits, int64_t(nOut), pBytes, nBytes);
    return Append(pBytes, nBytes) ? Result::Done : Result::NoMemory;
}

// ---- The new text's blocks ----

int64_t CLineRewrite::Room(int64_t nWant, char** ppRoom)
{
    if (m_blocks.empty() || m_blocks.back().nUsed == m_blocks.back().nCapacity) {
        // Sized for what is left to read, so a short selection takes a short
        // block and a case change fills its blocks exactly.
        const int64_t nCapacity = std::max<int64_t>(1, std::min(m_nBlockBytes, m_nInputLeft + nWant));
        m_blocks.reserve(m_blocks.size() + 1);
        char* pData = CDynamicBuffer::AllocateText(uint64_t(nCapacity));
        if (!pData)
            return 0;
        m_blocks.push_back({pData, nCapacity, 0});
    }
    Block& b = m_blocks.back();
    *ppRoom = b.pData + b.nUsed;
    return std::min(nWant, b.nCapacity - b.nUsed);
}

void CLineRewrite::Commit(int64_t n)
{
    m_blocks.back().nUsed += n;
    m_nSize += n;
}

bool CLineRewrite::Append(const char* p, int64_t n)
{
    while (n > 0) {
        char* pRoom = nullptr;
        const int64_t k = Room(n, &pRoom);
        if (k <= 0)
            return false;
        std::memcpy(pRoom, p, size_t(k));
        Commit(k);
        p += k;
        n -= k;
    }
    return true;
}

void CLineRewrite::Truncate(int64_t nBytes)
{
    while (nBytes > 0 && !m_blocks.empty()) {
        Block& b = m_blocks.back();
        const int64_t k = std::min(nBytes, b.nUsed);
        b.nUsed -= k;
        m_nSize -= k;
        nBytes -= k;
        if (b.nUsed == 0) {
            CDynamicBuffer::FreeAllocatedText(b.pData);
            m_blocks.pop_back();
        }
    }
}

bool CLineRewrite::Place(CDynamicBuffer& buffer, int nVersion, int64_t nOffset)
{
    for (Block& b : m_blocks) {
        if (b.nUsed == 0)
            continue;
        if (!buffer.InsertAllocated(nVersion, nOffset, b.pData, b.nUsed))
            return false;
        b.pData = nullptr;
        nOffset += b.nUsed;
    }
    FreeBlocks();
    return true;
}

// ---- The pieces ----

CLineRewrite::Result CLineRewrite::Build(int64_t nFrom, int64_t nTo, bool bCanStop)
{
    CDynamicBuffer* pBuffer = m_window.m_pBuffer;
    FreeBlocks();
    if (!pBuffer)
        return Result::Done;
    nTo = std::min(nTo, pBuffer->GetTotalLength());
    if (nTo <= nFrom)
        return Result::Done;
    // Bytes of the file that cannot be read come as zeros, each such read
    // counted: the count moving means the new text would hold them.
    const uint64_t nFailures = pBuffer->GetReadFailure().m_nCount;
    CEditJobProgress progress;
    size_t nHeld = 0;           // bytes read and not yet rewritten
    int64_t nAt = nFrom;        // the next byte to read
    size_t nLimit = size_t(std::min(m_nPieceBytes, nTo - nFrom));
    for (;;) {
        char* pIn = m_bytesIn.Get(nLimit + nLOOK_AHEAD, nHeld);
        const int64_t nWant = std::min<int64_t>(int64_t(nLimit + nLOOK_AHEAD) - int64_t(nHeld), nTo - nAt);
        if (nWant > 0) {
            const int64_t nRead = pBuffer->ReadRuns(nAt, nWant, [&](const char* q, int64_t m) {
                std::memcpy(pIn + nHeld, q, size_t(m));
                nHeld += size_t(m);
                return true;
            });
            nAt += nRead;
            // Short only when the buffer had no block to read into (said
            // there): the rest is not known, so nothing may go in.
            if (nRead < nWant)
                return Result::ShortRead;
            if (pBuffer->GetReadFailure().m_nCount != nFailures)
                return Result::Unreadable;
        }
        const bool bAllRead = nAt >= nTo;
        size_t k = 0;
        if (bAllRead && nHeld <= nLimit) {
            k = nHeld;
        } else {
            k = CutPoint(pIn, nHeld, std::min(nLimit, nHeld));
            if (k == 0 && bAllRead)
                k = nHeld;
            if (k == 0) {
                // No place to cut yet: the piece takes more.
                nLimit += size_t(m_nPieceBytes);
                continue;
            }
        }
        const bool bLast = bAllRead && k == nHeld;
        m_nInputLeft = (nTo - nAt) + int64_t(nHeld - k);
        ++g_nPiecesForTests;
        if (const Result r = RewritePiece(pIn, k, bLast); r != Result::Done)
            return r;
        std::memmove(pIn, pIn + k, nHeld - k);
        nHeld -= k;
        nLimit = size_t(m_nPieceBytes);
        progress.Report(nAt - int64_t(nHeld) - nFrom);
        if (bCanStop && EditJobStopped())
            return Result::Stopped;
        if (bLast)
            return Result::Done;
    }
}
