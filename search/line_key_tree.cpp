/*
 * Turns a bitwise trie of line keys into sorted, duplicate-free or grouped output. AddLineKey
 * stores a key as ordered big-endian bytes, or as the start of its SHA-256 digest when duplicates
 * are being removed, and ConfirmDigestDuplicates later compares the texts behind equal digests and
 * clears the marks that were wrong. WalkKeys then visits the value lists in key order, either
 * rebuilding each key bit by bit or collecting line numbers for COrderedLines to read in blocks.
 * The writers pass each line to a text or file sink, and the listers send whole groups to the
 * output window. Init must come first, and ConfirmDigestDuplicates must run before the unique
 * writers read the bitset. Keys made from document lines pass through the shared g_pWorkBufferW,
 * so one that is needed after the next is built has to be copied.
 */
#include "search/line_key_tree.h"

#include "core/app_settings.h"
#include "core/buffered_writer.h"
#include "core/global_component.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "core/wait_progress.h"
#include "editor/doc_line_source.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "search/line_keys.h"
#include "text/file_format.h"

#include <cryptopp/sha.h>

#include <QChar>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

// Shared by the writers, the listers and the digest check. ConfirmDigestDuplicates sets it to 0 at
// its start; the other loops here go on from the value they find.
int64_t g_nLineToolItemCount = 0;

// Progress and the cancel request are looked at once per LINE_TOOL_PROGRESS_STEP calls, which
// keeps the per-line cost to an increment and a remainder. A cancel is therefore noticed up to one
// step late, and a caller has to act on the 1 when it gets it, since the calls in between answer
// 0.
int CountLineToolItem()
{
    if (++g_nLineToolItemCount % LINE_TOOL_PROGRESS_STEP != 0)
        return 0;
    // The pointer is loaded once into a local, so the test and the call work on the same value
    // even if the global changes between them.
    if (CWaitingProgress* pProgress = g_pWaitingProgress.load())
        pProgress->SetProgress(g_nLineToolItemCount);
    return IsCancelRequested() ? 1 : 0;
}

// The editor is captured by address, so it must outlive the returned encoder.
LineEncoder MakeLineEncoder(CEditBase* pEditor)
{
    return [pEditor](const char16_t* pText, int nCount, char* pOut, int nOutSize) {
        return pEditor->WideToBytes(0, 0, pText, nCount, pOut, nOutSize, nullptr, nullptr, 0);
    };
}

namespace {

// Bits that must stay free behind a rebuilt key.
constexpr uint64_t REBUILD_SPARE_BITS = 80;
// Units the rebuild buffer holds beyond the longest stored key.
constexpr int64_t REBUILD_SPARE_UNITS = 8;
// Units of a line or key a listing shows.
constexpr int64_t LISTED_TEXT_UNITS = 1000;

void ShowRebuildError(const char* pszMessage)
{
    PlatformMessageBox(QString::fromLatin1(pszMessage), CGlobalComponent::TranslateText(QStringLiteral("Error")),
                       MB_OK | MB_ICONERROR);
}

// How a waiting entry was reached: FRAME_NODE is a node with no bit of its own before it,
// FRAME_BIT0 and FRAME_BIT1 are a branch's children whose bit has still to be added, and
// FRAME_VALUES is a value chunk, not a node.
enum : uint8_t { FRAME_NODE, FRAME_BIT0, FRAME_BIT1, FRAME_VALUES };

// nPos counts the key bits before the entry. For a FRAME_BIT0 or FRAME_BIT1 entry the branch's own
// bit is not yet in it; it is added when the entry is popped.
struct WalkFrame {
    const void* p;
    uint64_t nPos;
    uint8_t nKind;
};

// Visits the value lists of the trie in key order, each list as its first
// chunk and the bit length of its key: fn(chunk, bits) answers
// LINE_WRITE_DONE to go on, anything else ends the walk with that result.
// With a rebuild buffer the key's bits stand in it at each visit; a step
// whose check fails leaves out the subtree below it. Nodes wait on a stack
// of their own, so a deep trie never deepens the call stack.
template <class Fn>
int WalkKeys(const void* pRoot, int bDescending, uint8_t* pRebuild, uint64_t nCapacityBits, Fn&& fn)
{
    // The callbacks run inside this try as well, so a vector that cannot grow in one of them also
    // ends the walk with LINE_WRITE_FAILED.
    try {
        std::vector<WalkFrame> stack;
        if (pRoot)
            stack.push_back({pRoot, 0, FRAME_NODE});
        auto push = [&stack](const void* p, uint64_t nPos, uint8_t nKind) {
            if (p)
                stack.push_back({p, nPos, nKind});
        };
        while (!stack.empty()) {
            // Copied, not referenced: the pop and the pushes below may destroy or move the stack's
            // element.
            const WalkFrame f = stack.back();
            stack.pop_back();
            if (f.nKind == FRAME_VALUES) {
                const auto* pChunk = static_cast<const ZTREE_VALUE_CHUNK*>(f.p);
                // A first slot below zero means an empty list. Callbacks may thus rely on at least
                // one line in the chunk they get.
                if (pChunk->m_nValues[0] >= 0)
                    if (const int r = fn(pChunk, f.nPos); r != LINE_WRITE_DONE)
                        return r;
                continue;
            }
            uint64_t nPos = f.nPos;
            // The branch bit is written at the pop, not at the push, because all subtrees share
            // one buffer. With a branch at bit 3, the first child's subtree changes bits from 3
            // on; when the second child is popped, bit 3 is rewritten and bits 0 to 2 still hold
            // the common beginning.
            if (f.nKind != FRAME_NODE) {
                if (!pRebuild)
                    ++nPos;
                else if (!GetDocLineValueFromZTreeBranchIndex(pRebuild, nCapacityBits, &nPos, f.nKind == FRAME_BIT1))
                    continue;
            }
            if (IsZTreeBranchNode(f.p)) {
                const auto* pBranch = static_cast<const ZTREE_BRANCH_NODE*>(f.p);
                // The stack hands entries out in reverse, so what is pushed last is visited first.
                // A key that ends at this node is the beginning of every key below it and sorts
                // before them: its values come first when ascending and last when descending.
                if (bDescending) {
                    push(pBranch->m_pValueHead, nPos, FRAME_VALUES);
                    push(pBranch->m_pChild[0], nPos, FRAME_BIT0);
                    push(pBranch->m_pChild[1], nPos, FRAME_BIT1);
                } else {
                    push(pBranch->m_pChild[1], nPos, FRAME_BIT1);
                    push(pBranch->m_pChild[0], nPos, FRAME_BIT0);
                    push(pBranch->m_pValueHead, nPos, FRAME_VALUES);
                }
                continue;
            }
            const auto* pRun = static_cast<const ZTREE_KEY_NODE*>(f.p);
            // Without a buffer just the length of the run is added, so the callback still gets the
            // right bit count and the run's bytes are not touched.
            if (!pRebuild)
                nPos += pRun->m_nBitLevelEnd - pRun->m_nBitLevelStart;
            else if (!GetDocLineValueFromZTreeSharedKeys(pRebuild, nCapacityBits, &nPos, pRun))
                continue;
            // The run's values belong to the key that ends with the run, while m_pNext leads to
            // longer keys, so the same order holds as at a branch.
            if (bDescending) {
                push(pRun->m_pValueHead, nPos, FRAME_VALUES);
                push(pRun->m_pNext, nPos, FRAME_NODE);
            } else {
                push(pRun->m_pNext, nPos, FRAME_NODE);
                push(pRun->m_pValueHead, nPos, FRAME_VALUES);
            }
        }
        return LINE_WRITE_DONE;
    } catch (const std::bad_alloc&) {
        return LINE_WRITE_FAILED;
    }
}

// Calls fn(line) for every value of a list, in slot order, until it
// answers other than LINE_WRITE_DONE.
template <class Fn>
int ForEachValue(const ZTREE_VALUE_CHUNK* pChunk, Fn&& fn)
{
    for (; pChunk; pChunk = pChunk->m_pNextChunk)
        for (const int64_t nLine : pChunk->m_nValues) {
            // Slots are filled from the front, so the first negative one ends the whole list, not
            // just this chunk. This is the normal end and answers LINE_WRITE_DONE.
            if (nLine < 0)
                return LINE_WRITE_DONE;
            if (const int r = fn(nLine); r != LINE_WRITE_DONE)
                return r;
        }
    return LINE_WRITE_DONE;
}

// The rebuild buffer of a walk over stored keys and the key it last made,
// in machine order.
class CKeyRebuild {
public:
    // Room for the longest stored key and the spare units.
    bool Make(int64_t nLongestUnits)
    {
        // The spare units give 128 bits, more than the REBUILD_SPARE_BITS the bit writers insist
        // on. A longest key of 5 units gets 13 units or 208 bits; a run may end at bit 128 at
        // most, and the key needs 80.
        const int64_t nUnits = nLongestUnits + REBUILD_SPARE_UNITS;
        m_pBuffer.reset(new (std::nothrow) uint8_t[size_t(nUnits) * 2]());
        m_pKey.reset(new (std::nothrow) char16_t[size_t(nUnits)]);
        m_nCapacityBits = uint64_t(nUnits) * 16;
        return m_pBuffer && m_pKey;
    }
    uint8_t* Buffer() const { return m_pBuffer.get(); }
    uint64_t CapacityBits() const { return m_nCapacityBits; }
    // The key of nBits bits; its units.
    int64_t Key(uint64_t nBits)
    {
        // The key is swapped and mapped back in a copy, since the walk builds the following keys
        // on the bits that stand in m_pBuffer. Those bits must stay in stored order.
        const int64_t n = int64_t(nBits / 16);
        std::memcpy(m_pKey.get(), m_pBuffer.get(), size_t(n) * 2);
        // Undoes StoreKey in reverse: first the high-byte-first order, then the mapping of each
        // unit to its sorting value.
        SwapUtf16Bytes(m_pKey.get(), n);
        for (int64_t i = 0; i < n; ++i)
            m_pKey[i] = OrderedUnitToText(m_pKey[i]);
        return n;
    }
    const char16_t* KeyText() const { return m_pKey.get(); }

private:
    std::unique_ptr<uint8_t[]> m_pBuffer;
    std::unique_ptr<char16_t[]> m_pKey;
    uint64_t m_nCapacityBits = 0;
};

// At most n units of the text, a surrogate pair never cut in two.
QString ListedText(const char16_t* p, int64_t nUnits)
{
    int64_t n = std::min(nUnits, LISTED_TEXT_UNITS);
    // Looks at the last unit only when the text was really cut. If unit 1000 is the first half of
    // a pair, 999 units are shown.
    if (n < nUnits && n > 0 && QChar::isHighSurrogate(p[n - 1]))
        --n;
    // An output line ends at a zero unit: one in the text shows as its
    // symbol, so the line is listed whole.
    QString str = QString::fromUtf16(p, qsizetype(n));
    str.replace(QChar(0), QChar(0x2400));
    return str;
}

// Document lines in a given order. A text read through windows (the text
// buffer keeps a few of 1 MB) would read a window for almost every line
// taken in key order; so the lines are read in blocks, each block in
// document order, and handed out in the given order.
class COrderedLines {
public:
    // The order is kept by reference: the vector must outlive this object and must not change
    // while lines are being fetched.
    COrderedLines(CDocLineSource* pSource, const std::vector<int64_t>& order) : m_pSource(pSource), m_order(order) {}

    // The text of entry i; i never goes back. Valid until the next call.
    const char16_t* Get(size_t i, int64_t* pnUnits)
    {
        // A new block starts exactly at i, so entries that were skipped are not read. An i below
        // m_nBegin would wrap in the subtraction that follows, which is why callers go forward
        // only.
        if (i >= m_nEnd)
            Load(i);
        const size_t k = i - m_nBegin;
        *pnUnits = m_lengths[k];
        return m_text.data() + m_offsets[k];
    }

private:
    // Units a block aims at, and its bounds in lines.
    static constexpr int64_t BLOCK_UNITS = int64_t(1) << 24;
    // The lower bound wins over BLOCK_UNITS for very long lines: at 100,000 units a line the aim
    // would give 167 lines, but 4096 are read. The upper bound limits the index vectors when lines
    // are nearly empty and keeps positions within uint32_t.
    static constexpr size_t MIN_BLOCK_LINES = 4096;
    static constexpr size_t MAX_BLOCK_LINES = size_t(1) << 22;

    void Load(size_t nBegin)
    {
        m_nBegin = nBegin;
        m_nEnd = std::min(m_order.size(), nBegin + m_nBlockLines);
        const size_t nCount = m_nEnd - m_nBegin;
        m_byLine.resize(nCount);
        for (size_t k = 0; k < nCount; ++k)
            m_byLine[k] = uint32_t(k);
        std::sort(m_byLine.begin(), m_byLine.end(),
                  [this](uint32_t a, uint32_t b) { return m_order[m_nBegin + a] < m_order[m_nBegin + b]; });
        // Offsets are stored instead of pointers because m_text may move while lines are appended
        // to it.
        m_offsets.resize(nCount);
        m_lengths.resize(nCount);
        m_text.clear();
        for (const uint32_t k : m_byLine) {
            const int64_t n = m_pSource->GetDocLineByIndex(m_order[m_nBegin + k]);
            m_offsets[k] = m_text.size();
            m_lengths[k] = n;
            m_text.append(m_pSource->GetLineBuffer(), size_t(n));
        }
        // The next block holds about BLOCK_UNITS at this block's line length.
        const size_t nAverage = std::max<size_t>(1, m_text.size() / std::max<size_t>(1, nCount));
        m_nBlockLines = std::clamp(size_t(BLOCK_UNITS) / nAverage, MIN_BLOCK_LINES, MAX_BLOCK_LINES);
    }

    CDocLineSource* m_pSource;
    const std::vector<int64_t>& m_order;
    size_t m_nBegin = 0;
    size_t m_nEnd = 0;
    size_t m_nBlockLines = MIN_BLOCK_LINES;
    std::vector<uint32_t> m_byLine;
    std::vector<size_t> m_offsets;
    std::vector<int64_t> m_lengths;
    std::u16string m_text;
};

}  // namespace

// Bits are numbered from the top of each byte: position 10 is mask 0x20 in byte 1. A 0 has to be
// written as well as a 1, because a subtree visited earlier may have left a 1 there. On failure
// the position stays as it was and the walk drops the subtree.
int GetDocLineValueFromZTreeBranchIndex(uint8_t* pBuffer, uint64_t nCapacityBits, uint64_t* pnPos, int nBit)
{
    const uint64_t nPos = *pnPos;
    // The capacity is compared first so that the unsigned subtraction after it cannot wrap.
    if (nCapacityBits < REBUILD_SPARE_BITS + 1 || nPos > nCapacityBits - REBUILD_SPARE_BITS - 1) {
        ShowRebuildError("GetDocLineValueFromZTreeBranchIndex: Buffer size too small");
        return 0;
    }
    const uint8_t nMask = uint8_t(0x80u >> (nPos & 7));
    if (nBit)
        pBuffer[nPos >> 3] |= nMask;
    else
        pBuffer[nPos >> 3] &= uint8_t(~nMask);
    *pnPos = nPos + 1;
    return 1;
}

// Adds a run of key bits by copying whole bytes without shifting. That works because a run is
// stored at the same offset within its first byte as it has in the key.
int GetDocLineValueFromZTreeSharedKeys(uint8_t* pBuffer, uint64_t nCapacityBits, uint64_t* pnPos,
                                       const ZTREE_KEY_NODE* pNode)
{
    const uint64_t nPos = *pnPos;
    const uint32_t nStart = pNode->m_nBitLevelStart;
    const uint32_t nEnd = pNode->m_nBitLevelEnd;
    const uint64_t nBits = nEnd > nStart ? nEnd - nStart : 0;
    // The tests go from left to right so that no subtraction wraps: capacity first, then position,
    // then the room left for the run. The spare bits take the up to 7 bits that a whole-byte copy
    // writes past the run's end.
    if (nCapacityBits < REBUILD_SPARE_BITS || nPos > nCapacityBits - REBUILD_SPARE_BITS ||
        nBits > nCapacityBits - REBUILD_SPARE_BITS - nPos) {
        ShowRebuildError("GetDocLineValueFromZTreeSharedKeys: Buffer size too small");
        return 0;
    }
    // A run whose start offset differs from the current one would put its bits in the wrong
    // places, as nothing here shifts them; the subtree is given up instead.
    if ((nPos & 7) != nStart) {
        ShowRebuildError("GetDocLineValueFromZTreeSharedKeys: p_nZTreeShareKeys->m_nBitLevelStart doesn't match!");
        return 0;
    }
    if (nBits > 0) {
        // The bits before the run in its first byte are the key's own, kept;
        // bits copied beyond its end are overwritten by whatever follows.
        uint8_t* pOut = pBuffer + (nPos >> 3);
        // With nStart 3 the mask is 0x1F: the upper 3 bits of the byte stay and the lower 5 come
        // from the run.
        const uint8_t nHead = uint8_t(0xFFu >> nStart);
        pOut[0] = uint8_t((pOut[0] & ~nHead) | (pNode->m_pSharedKeys[0] & nHead));
        // nEnd counts from the start of the run's first byte, so it includes the nStart bits
        // before the run. A run from bit 3 to bit 21 takes 3 bytes, though it adds 18 bits.
        const size_t nBytes = (nEnd + 7) / 8;
        if (nBytes > 1)
            std::memcpy(pOut + 1, pNode->m_pSharedKeys + 1, nBytes - 1);
    }
    *pnPos = nPos + nBits;
    return 1;
}

// ---------------------------------------------------------------------------
// Sinks

class CLineKeyTree::CLineSink {
public:
    virtual ~CLineSink() = default;
    // One line of output.
    virtual int Put(const char16_t* pText, int64_t nUnits) = 0;
};

namespace {

// Appends lines after the *pnUsed units already in the caller's buffer, so several writes can
// follow each other in it. A line is put in whole or not at all, and no terminating zero is added.
class CTextSink : public CLineKeyTree::CLineSink {
public:
    CTextSink(char16_t* pText, int64_t nCapacity, int64_t* pnUsed)
        : m_pText(pText), m_nCapacity(nCapacity), m_pnUsed(pnUsed)
    {
    }
    int Put(const char16_t* pText, int64_t nUnits) override
    {
        const int64_t nUsed = *m_pnUsed;
        // Two units are kept for CR LF. With a capacity of 10 and 4 used, a line of 4 units just
        // fits and one of 5 is refused, with text and count unchanged. Subtracting from the
        // capacity avoids an overflow in a sum.
        if (nUsed < 0 || nUnits > m_nCapacity - nUsed - 2)
            return LINE_WRITE_NO_ROOM;
        if (nUnits > 0)
            std::memcpy(m_pText + nUsed, pText, size_t(nUnits) * sizeof(char16_t));
        m_pText[nUsed + nUnits] = u'\r';
        m_pText[nUsed + nUnits + 1] = u'\n';
        *m_pnUsed = nUsed + nUnits + 2;
        return LINE_WRITE_DONE;
    }

private:
    char16_t* m_pText;
    int64_t m_nCapacity;
    int64_t* m_pnUsed;
};

// Converts lines to the document's encoding and writes them to the file descriptor in
// struLineFileOutput. Prepare must succeed before the first Put, which otherwise finds no line end
// to add. The output record is held by reference and its m_nWritten is advanced here, so it goes
// on counting across several sinks.
class CFileSink : public CLineKeyTree::CLineSink {
public:
    explicit CFileSink(struLineFileOutput& out) : m_out(out) {}

    // The line end in the document's form; false when it can't be had.
    bool Prepare()
    {
        // Any value other than the Unix and Mac ones gets CR LF.
        const char16_t* pszEnd = m_out.m_nLineEnd == LINE_END_UNIX  ? u"\n"
                                 : m_out.m_nLineEnd == LINE_END_MAC ? u"\r"
                                                                    : u"\r\n";
        // The line end passes through the same encoder as the text, so both come out in the same
        // encoding. It is then copied, because the next Encode overwrites m_bytes.
        if (!m_out.m_encoder || Encode(pszEnd, int64_t(std::char_traits<char16_t>::length(pszEnd)), 0) < 0)
            return false;
        m_lineEnd.assign(m_bytes.begin(), m_bytes.begin() + m_nBytes);
        return true;
    }

    int Put(const char16_t* pText, int64_t nUnits) override
    {
        // The last line is recognised by count, so m_nTotal has to be right before writing starts.
        // With a total of 3 and no final line end, the Put that finds m_nWritten at 2 leaves the
        // end off.
        const bool bLast = m_out.m_nWritten == m_out.m_nTotal - 1 && !m_out.m_bFinalLineEnd;
        const size_t nEnd = bLast ? 0 : m_lineEnd.size();
        if (Encode(pText, nUnits, nEnd) < 0)
            return LINE_WRITE_FAILED;
        if (nEnd)
            std::memcpy(m_bytes.data() + m_nBytes, m_lineEnd.data(), nEnd);
        // Text and line end go out in one write. An empty last line without an end gives 0 bytes:
        // nothing is written, but the line is still counted.
        const size_t nTotal = m_nBytes + nEnd;
        if (nTotal > 0 && !BufferedWrite(m_out.m_nFd, m_bytes.data(), uint32_t(nTotal)))
            return LINE_WRITE_FAILED;
        ++m_out.m_nWritten;
        return LINE_WRITE_DONE;
    }

private:
    // The text's bytes at the start of m_bytes (m_nBytes), with nSpare
    // bytes of room after them; -1 when it can't be converted.
    int Encode(const char16_t* pText, int64_t nUnits, size_t nSpare)
    {
        m_nBytes = 0;
        // The encoder takes its count as an int, so a longer line is refused instead of being cut.
        if (nUnits > INT_MAX)
            return -1;
        if (nUnits > 0) {
            // Three bytes for each unit are enough for UTF-8, where a surrogate pair takes 4 bytes
            // for its two units. A line of 100 units asks for 316 bytes plus the spare ones, so
            // the first try mostly suffices.
            const size_t nGuess = size_t(nUnits) * 3 + 16;
            if (m_bytes.size() < nGuess + nSpare)
                m_bytes.resize(nGuess + nSpare);
            // The spare bytes are left out of the room given to the encoder, so the line end can
            // be appended without resizing.
            const int nRoom = int(std::min<size_t>(m_bytes.size() - nSpare, INT_MAX));
            int n = m_out.m_encoder(pText, int(nUnits), m_bytes.data(), nRoom);
            if (n < 0) {
                // A failed first try may just mean too little room. The encoder is asked again
                // without an output buffer, its answer is taken as the size needed, and the
                // conversion is repeated once.
                const int nNeed = m_out.m_encoder(pText, int(nUnits), nullptr, 0);
                if (nNeed < 0)
                    return -1;
                m_bytes.resize(size_t(nNeed) + nSpare + 16);
                n = m_out.m_encoder(pText, int(nUnits), m_bytes.data(), nNeed + 16);
                if (n < 0)
                    return -1;
            }
            m_nBytes = size_t(n);
        } else if (m_bytes.size() < nSpare) {
            // An empty line encodes to nothing, but Put still copies the line end behind it and
            // needs the room.
            m_bytes.resize(nSpare);
        }
        return 0;
    }

    struLineFileOutput& m_out;
    std::vector<char> m_bytes;
    // Bytes of m_bytes that belong to the current line; the vector itself is usually larger, so
    // its size must not be taken for the length.
    size_t m_nBytes = 0;
    std::vector<char> m_lineEnd;
};

}  // namespace

// ---------------------------------------------------------------------------
// The tree

CLineKeyTree::CLineKeyTree() = default;

CLineKeyTree::~CLineKeyTree()
{
    Clear();
}

// Can be called again on a used tree, as it clears everything first. bRemoval adds the duplicate
// bitset, and bDigest counts only together with it: digests do not sort like the texts and cannot
// be turned back into them, so a tree made for sorting keeps full keys.
int CLineKeyTree::Init(int64_t nLines, int bRemoval, int bDigest)
{
    Clear();
    m_tree.Init();
    if (!m_tree.GetRoot() || nLines < 0)
        return 0;
    m_nLines = nLines;
    if (bRemoval) {
        // One bit for each line, all clear at first, which means every line is kept until it is
        // marked. The extra word covers the remainder: 130 lines take 3 words, and 0 lines still
        // get one.
        m_pBitset = new (std::nothrow) uint64_t[size_t(nLines / 64 + 1)]();
        if (!m_pBitset)
            return 0;
        m_bDigest = bDigest ? 1 : 0;
    }
    return 1;
}

// Also run by Init and the destructor, so it has to work on an empty tree. The pending list is
// shrunk as well, since clear alone would hold on to its memory.
void CLineKeyTree::Clear()
{
    m_tree.Clear();
    delete[] m_pBitset;
    m_pBitset = nullptr;
    m_nLines = 0;
    m_nStoredLines = 0;
    m_bDigest = 0;
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_nLongestKeyBytes = 0;
}

// The returned reader leaves the key in g_pWorkBufferW, where the next read overwrites it, and
// answers its units, or -1 when no key could be built. It holds the options and the source by
// address, so both must outlive it.
LineKeyReader MakeLineKeyReader(struLineKeyOptions& opt, CDocLineSource* pSource)
{
    return [&opt, pSource](int64_t nLine) -> int64_t {
        const int64_t nStart = opt.m_nMatchStartLine, nEnd = opt.m_nMatchEndLine;
        // The match range belongs to a scan that may be under way in the caller. It is set to -1
        // so that this line is searched afresh, then put back so that the scan goes on as if
        // nothing had been read.
        opt.m_nMatchStartLine = opt.m_nMatchEndLine = -1;
        uint32_t nSpanned = 1;
        int64_t nUnits = 0;
        const int bKey = BuildLineKey(opt, pSource, nLine, &nSpanned, &nUnits);
        opt.m_nMatchStartLine = nStart;
        opt.m_nMatchEndLine = nEnd;
        return bKey ? nUnits : -1;
    };
}

// Writes the form the trie stores into m_key and answers its bytes, or -1 for a bad length or lack
// of memory. The high byte goes first so that comparing bits from the front compares units by
// value: 0x0141 is stored as 01 41 and sorts before 0x0200, stored as 02 00.
int32_t CLineKeyTree::StoreKey(const char16_t* pKey, int64_t nUnits, bool* pbDigest)
{
    *pbDigest = false;
    // Half of INT32_MAX is the limit because the byte count, twice the units, must fit in int32_t.
    if (nUnits < 0 || nUnits > INT32_MAX / 2)
        return -1;
    int32_t nBytes = int32_t(nUnits * 2);
    try {
        if (m_key.size() < size_t(nBytes) + CryptoPP::SHA256::DIGESTSIZE)
            m_key.resize(size_t(nBytes) + CryptoPP::SHA256::DIGESTSIZE);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    uint8_t* pStored = m_key.data();
    for (int64_t i = 0; i < nUnits; ++i) {
        const char16_t u = TextUnitToOrdered(pKey[i]);
        pStored[2 * i] = uint8_t(u >> 8);
        pStored[2 * i + 1] = uint8_t(u);
    }
    // The length must stay the same while a tree is in use: the same text stored under two digest
    // lengths would count as two keys, and the later lookup in ConfirmDigestDuplicates would miss.
    const int32_t nDigest = std::clamp(g_nCmpMd5KeyLength, 1, int(CryptoPP::SHA256::DIGESTSIZE));
    // Shorter keys stay as they are. With a digest length of 16, a key of 7 units is stored as its
    // 14 bytes and one of 8 units as a digest. A plain key is thus shorter than any digest and can
    // never equal one, so only digests need confirming.
    if (m_bDigest && nBytes >= nDigest) {
        uint8_t aDigest[CryptoPP::SHA256::DIGESTSIZE];
        CryptoPP::SHA256().CalculateDigest(aDigest, pStored, size_t(nBytes));
        std::memcpy(pStored, aDigest, size_t(nDigest));
        nBytes = nDigest;
        *pbDigest = true;
    }
    return nBytes;
}

// Reads every line of the list again and compares its real key: 1 when one is equal, 0 when none
// is, -1 when a line cannot be read. The key must not lie in g_pWorkBufferW, because each read
// writes there.
int CLineKeyTree::ListHoldsKey(const ZTREE_VALUE_CHUNK* pChunk, const std::u16string& key, const LineKeyReader& read)
{
    int nFound = 0;
    ForEachValue(pChunk, [&](int64_t nLine) {
        const int64_t n = read(nLine);
        if (n < 0) {
            nFound = -1;
            // LINE_WRITE_FAILED serves here just to leave the loop; the answer is in nFound, and
            // ForEachValue's result is dropped.
            return LINE_WRITE_FAILED;
        }
        if (size_t(n) == key.size() && std::equal(key.begin(), key.end(), g_pWorkBufferW)) {
            nFound = 1;
            return LINE_WRITE_FAILED;
        }
        return LINE_WRITE_DONE;
    });
    return nFound;
}

// Needs m_key still to hold the digest from the last StoreKey. The line joins the list under that
// digest although its text differs, and its mark is cleared so that it is written. One list may
// therefore hold several different keys.
int CLineKeyTree::KeepBesideDigest(int32_t nBytes, int64_t nLine)
{
    if (!m_tree.AddKeyValueChunk(m_key.data(), nBytes, nLine))
        return -1;
    SetBit(m_pBitset, uint64_t(nLine), 0);
    ++m_nStoredLines;
    return 1;
}

// Stores the key of one line: 0 for a duplicate, -1 on failure, 1 for a digest kept beside others,
// else what the trie answers. When a digest is already present, the texts are compared at once if
// pConfirmNow is given; without it the line is marked for now and the pair waits for
// ConfirmDigestDuplicates.
int CLineKeyTree::AddLineKey(const char16_t* pKey, int64_t nUnits, int64_t nLine, const LineKeyReader* pConfirmNow)
{
    if (!m_tree.GetRoot())
        return -1;
    bool bDigest = false;
    const int32_t nBytes = StoreKey(pKey, nUnits, &bDigest);
    if (nBytes < 0)
        return -1;
    // Taken after a digest has replaced the key, so it is the longest stored form, the one the
    // rebuild buffer has to hold.
    m_nLongestKeyBytes = std::max<int64_t>(m_nLongestKeyBytes, nBytes);
    if (bDigest && m_pBitset) {
        const ZTREE_VALUE_CHUNK* pHead = m_tree.GetKeyValue(m_key.data(), nBytes);
        if (pHead && pHead->m_nValues[0] >= 0) {
            // The digest agrees: the same key only if the texts are.
            SetBit(m_pBitset, uint64_t(nLine), 1);
            try {
                if (!pConfirmNow) {
                    // The new line is paired with the first line under the digest. If those two
                    // differ, the other lines there are compared later.
                    m_pending.emplace_back(nLine, pHead->m_nValues[0]);
                    return 0;
                }
                // The copy is made before anything is read, because pKey may point into the work
                // buffer the reader fills.
                const std::u16string key(pKey, size_t(nUnits));
                const int r = ListHoldsKey(pHead, key, *pConfirmNow);
                if (r != 0)
                    return r > 0 ? 0 : -1;
                return KeepBesideDigest(nBytes, nLine);
            } catch (const std::bad_alloc&) {
                return -1;
            }
        }
    }
    const int r = m_tree.AddKeyValue(m_key.data(), nBytes, nLine, m_pBitset);
    if (r == 1)
        ++m_nStoredLines;
    return r;
}

// Settles the marks AddLineKey made on equal digests alone. The first pass compares each waiting
// pair; the second takes the lines that differed and looks for their text among all keys kept
// under the digest. If pnKeptUnits is given, the length of every line that is kept after all is
// added, so a text buffer can be sized for it.
int CLineKeyTree::ConfirmDigestDuplicates(struLineKeyOptions& opt, CDocLineSource* pSource, int64_t* pnKeptUnits)
{
    if (m_pending.empty())
        return LINE_WRITE_DONE;
    const LineKeyReader read = MakeLineKeyReader(opt, pSource);
    g_nLineToolItemCount = 0;
    try {
        // Each pair's two keys; the lines read in blocks in document order.
        std::vector<int64_t> refuted;
        std::vector<int64_t> order;
        // Entry 2i is the first line under the digest and entry 2i + 1 the line that waits, so the
        // index into this order runs forward as COrderedLines requires.
        order.reserve(m_pending.size() * 2);
        for (const auto& [nLine, nFirst] : m_pending) {
            order.push_back(nFirst);
            order.push_back(nLine);
        }
        COrderedLines lines(pSource, order);
        std::u16string first;
        for (size_t i = 0; i < m_pending.size(); ++i) {
            if (CountLineToolItem())
                return LINE_WRITE_CANCELLED;
            int64_t nKey[2] = {-1, -1};
            for (int k = 0; k < 2; ++k) {
                // A pattern key is searched in the document itself, so it goes through the reader.
                // The other kinds are made from the line's text alone and can use the block reads.
                if (opt.m_nLineKeyKind == LINE_KEY_PATTERN) {
                    nKey[k] = read(order[2 * i + size_t(k)]);
                } else {
                    int64_t n = 0;
                    const char16_t* pText = lines.Get(2 * i + size_t(k), &n);
                    nKey[k] = BuildLineKeyFromText(opt, pText, n);
                }
                if (nKey[k] < 0)
                    return LINE_WRITE_FAILED;
                // Building the second key overwrites the work buffer, so the first is copied out.
                if (k == 0)
                    first.assign(g_pWorkBufferW, size_t(nKey[0]));
            }
            if (size_t(nKey[1]) != first.size() || !std::equal(first.begin(), first.end(), g_pWorkBufferW))
                refuted.push_back(m_pending[i].first);
        }
        m_pending.clear();
        m_pending.shrink_to_fit();
        // Rare: a key that only shares its digest. In document order, each
        // against every key kept under its digest so far.
        for (const int64_t nLine : refuted) {
            const int64_t n = read(nLine);
            if (n < 0)
                return LINE_WRITE_FAILED;
            const std::u16string key(g_pWorkBufferW, size_t(n));
            bool bDigest = false;
            const int32_t nBytes = StoreKey(key.data(), n, &bDigest);
            const ZTREE_VALUE_CHUNK* pHead = nBytes < 0 ? nullptr : m_tree.GetKeyValue(m_key.data(), nBytes);
            // The digest was in the trie when the pair was made, so finding no list, or no stored
            // form, is a failure and not a new key.
            if (!pHead)
                return LINE_WRITE_FAILED;
            const int r = ListHoldsKey(pHead, key, read);
            if (r < 0)
                return LINE_WRITE_FAILED;
            if (r == 0) {
                if (KeepBesideDigest(nBytes, nLine) < 0)
                    return LINE_WRITE_FAILED;
                // The 2 units are the CR LF that CTextSink adds to each line.
                if (pnKeptUnits)
                    *pnKeptUnits += pSource->GetDocLineByIndex(nLine) + 2;
            }
        }
        return LINE_WRITE_DONE;
    } catch (const std::bad_alloc&) {
        return LINE_WRITE_FAILED;
    }
}

// Tests whole words, as many as Init allocated. Marks that rest on a digest alone count too until
// ConfirmDigestDuplicates has run.
bool CLineKeyTree::HasMarkedLines() const
{
    if (!m_pBitset)
        return false;
    for (int64_t i = 0; i < m_nLines / 64 + 1; ++i)
        if (m_pBitset[i])
            return true;
    return false;
}

// True when a stored key is the line's exact text, so that output can be rebuilt from the trie
// without reading the document. Ignoring case, integer keys, partial keys and digests each lose
// something of the line.
int CLineKeyTree::KeysAreLines(const struLineKeyOptions& opt) const
{
    return opt.m_nLineKeyKind == LINE_KEY_WHOLE_LINE && (opt.m_nKeyFlags & LINE_KEY_CASE_SENSITIVE) &&
           !(opt.m_nKeyFlags & LINE_KEY_INTEGER) && !m_bDigest;
}

// ---------------------------------------------------------------------------
// Writers

int CLineKeyTree::WriteInOrder(int bDescending, CDocLineSource* pSource, CLineSink& sink)
{
    // With a source, the walk just gathers line numbers and the text comes from the document.
    // Without one, the text is the key itself, rebuilt during the walk.
    if (pSource) {
        try {
            std::vector<int64_t> order;
            order.reserve(size_t(m_nStoredLines));
            const int r = WalkKeys(m_tree.GetRoot(), bDescending, nullptr, 0,
                                   [&order](const ZTREE_VALUE_CHUNK* pChunk, uint64_t) {
                                       return ForEachValue(pChunk, [&order](int64_t nLine) {
                                           order.push_back(nLine);
                                           return LINE_WRITE_DONE;
                                       });
                                   });
            if (r != LINE_WRITE_DONE)
                return r;
            COrderedLines lines(pSource, order);
            for (size_t i = 0; i < order.size(); ++i) {
                int64_t n = 0;
                const char16_t* pText = lines.Get(i, &n);
                const int rPut = sink.Put(pText, n);
                // Counted before the sink's result is looked at, so the item is included either
                // way. A sink error takes precedence over a cancel.
                const int bCancel = CountLineToolItem();
                if (rPut != LINE_WRITE_DONE)
                    return rPut;
                if (bCancel)
                    return LINE_WRITE_CANCELLED;
            }
            return LINE_WRITE_DONE;
        } catch (const std::bad_alloc&) {
            return LINE_WRITE_FAILED;
        }
    }
    CKeyRebuild rebuild;
    if (!rebuild.Make(GetLongestKeyUnits()))
        return LINE_WRITE_FAILED;
    // The key is rebuilt once for each list and written once for each line in it: three equal
    // lines give three equal output lines.
    return WalkKeys(m_tree.GetRoot(), bDescending, rebuild.Buffer(), rebuild.CapacityBits(),
                    [&](const ZTREE_VALUE_CHUNK* pChunk, uint64_t nBits) {
                        const int64_t nKey = rebuild.Key(nBits);
                        return ForEachValue(pChunk, [&](int64_t) {
                            const int r = sink.Put(rebuild.KeyText(), nKey);
                            const int bCancel = CountLineToolItem();
                            return r == LINE_WRITE_DONE && bCancel ? LINE_WRITE_CANCELLED : r;
                        });
                    });
}

// Writes the lines whose bit is clear, in document order, so the first of equal lines stays where
// it was. pbMetSetBit reports whether a marked line was passed; after an early stop it speaks for
// the lines reached so far.
int CLineKeyTree::WriteUnique(CDocLineSource* pSource, CLineSink& sink, int* pbMetSetBit)
{
    if (pbMetSetBit)
        *pbMetSetBit = 0;
    // The bitset exists only after Init with bRemoval, and without it there is no telling which
    // lines to leave out.
    if (!m_pBitset)
        return LINE_WRITE_FAILED;
    for (int64_t nLine = 0; nLine < m_nLines; ++nLine) {
        if (CountLineToolItem())
            return LINE_WRITE_CANCELLED;
        if (TestBit(m_pBitset, uint64_t(nLine))) {
            if (pbMetSetBit)
                *pbMetSetBit = 1;
            continue;
        }
        const int64_t n = pSource->GetDocLineByIndex(nLine);
        if (const int r = sink.Put(pSource->GetLineBuffer(), n); r != LINE_WRITE_DONE)
            return r;
    }
    return LINE_WRITE_DONE;
}

// The output is the stored keys, not the document's lines; the two are the same where KeysAreLines
// answers true.
int CLineKeyTree::WriteKeysAscendingToText(char16_t* pText, int64_t nCapacity, int64_t* pnUsed)
{
    CTextSink sink(pText, nCapacity, pnUsed);
    return WriteInOrder(0, nullptr, sink);
}

int CLineKeyTree::WriteKeysDescendingToText(char16_t* pText, int64_t nCapacity, int64_t* pnUsed)
{
    CTextSink sink(pText, nCapacity, pnUsed);
    return WriteInOrder(1, nullptr, sink);
}

// Sorted by key but written with the lines' own text, so it suits keys that ignore case or cover
// part of a line.
int CLineKeyTree::WriteLinesAscendingToText(CDocLineSource* pSource, char16_t* pText, int64_t nCapacity,
                                            int64_t* pnUsed)
{
    CTextSink sink(pText, nCapacity, pnUsed);
    return WriteInOrder(0, pSource, sink);
}

int CLineKeyTree::WriteLinesDescendingToText(CDocLineSource* pSource, char16_t* pText, int64_t nCapacity,
                                             int64_t* pnUsed)
{
    CTextSink sink(pText, nCapacity, pnUsed);
    return WriteInOrder(1, pSource, sink);
}

// Prepare comes before the walk, so an encoder that cannot produce the line end fails before any
// line is written.
int CLineKeyTree::WriteKeysAscendingToFile(struLineFileOutput& out)
{
    CFileSink sink(out);
    return sink.Prepare() ? WriteInOrder(0, nullptr, sink) : LINE_WRITE_FAILED;
}

int CLineKeyTree::WriteKeysDescendingToFile(struLineFileOutput& out)
{
    CFileSink sink(out);
    return sink.Prepare() ? WriteInOrder(1, nullptr, sink) : LINE_WRITE_FAILED;
}

int CLineKeyTree::WriteLinesAscendingToFile(CDocLineSource* pSource, struLineFileOutput& out)
{
    CFileSink sink(out);
    return sink.Prepare() ? WriteInOrder(0, pSource, sink) : LINE_WRITE_FAILED;
}

int CLineKeyTree::WriteLinesDescendingToFile(CDocLineSource* pSource, struLineFileOutput& out)
{
    CFileSink sink(out);
    return sink.Prepare() ? WriteInOrder(1, pSource, sink) : LINE_WRITE_FAILED;
}

int CLineKeyTree::WriteUniqueLinesToText(CDocLineSource* pSource, char16_t* pText, int64_t nCapacity,
                                         int64_t* pnUsed, int* pbMetSetBit)
{
    CTextSink sink(pText, nCapacity, pnUsed);
    return WriteUnique(pSource, sink, pbMetSetBit);
}

int CLineKeyTree::WriteUniqueLinesToFile(CDocLineSource* pSource, struLineFileOutput& out, int* pbMetSetBit)
{
    // The output ends at the last kept line: the lines to come are the
    // clear bits.
    int64_t nKept = 0;
    // Without a bitset the count stays 0, and WriteUnique then reports the failure.
    for (int64_t nLine = 0; m_pBitset && nLine < m_nLines; ++nLine)
        nKept += !TestBit(m_pBitset, uint64_t(nLine));
    // Lines written earlier count too. With 3 already written and 4 of 10 lines marked, the total
    // is 9, and the ninth line is the one that may go without a line end.
    out.m_nTotal = out.m_nWritten + nKept;
    CFileSink sink(out);
    return sink.Prepare() ? WriteUnique(pSource, sink, pbMetSetBit) : LINE_WRITE_FAILED;
}

// ---------------------------------------------------------------------------
// Listers

void CLineKeyTree::ListGroups(struLineKeyOptions& opt, CDocLineSource* pSource, CDlgOutputWindow* pOutput,
                              const QString& strPath, int bKeys)
{
    std::vector<char16_t> line;
    CKeyRebuild rebuild;
    try {
        line.resize(OUTPUT_LINE_CAPACITY);
        if (bKeys && !rebuild.Make(GetLongestKeyUnits()))
            return;
        auto add = [&line, pOutput](const QString& strLine) {
            // One unit is kept for the ending zero; longer text is cut.
            const qsizetype n = std::min<qsizetype>(strLine.size(), OUTPUT_LINE_CAPACITY - 1);
            std::memcpy(line.data(), strLine.utf16(), size_t(n) * sizeof(char16_t));
            line[size_t(n)] = 0;
            OutputWindowAddLine(pOutput, line.data());
        };
        const QString strFound =
            CGlobalComponent::TranslateText(QStringLiteral("Found %I64d occurrences of \"%s\"."));
        // Set once the user asked to cancel: the listing ends there, without
        // the summary of a group listed in part.
        bool bStop = false;
        auto entry = [&](int64_t nLine, const QString& strText) {
            // Line numbers are shown from 1, while the trie stores them from 0. In data-only mode
            // path and number are left out, but the summaries still name the path.
            add(g_bExportDataOnly ? strText
                                  : CvFormat(u"%s[%I64d]: %s", {strPath, static_cast<long long>(nLine + 1), strText}));
            if (CountLineToolItem())
                bStop = true;
        };
        auto summary = [&](int64_t nCount, const QString& strKey) {
            add(CvFormat(u"- - - - -  - - - - - %s: ", {strPath}) +
                CvFormat(strFound, {static_cast<long long>(nCount), strKey}) +
                QStringLiteral(" - - - - -  - - - - -        "));
        };

        // Keys that are the lines: all there is to list is in the trie.
        if (bKeys) {
            WalkKeys(m_tree.GetRoot(), 0, rebuild.Buffer(), rebuild.CapacityBits(),
                     [&](const ZTREE_VALUE_CHUNK* pChunk, uint64_t nBits) {
                         // A negative second slot means a single line, which is no group. It is
                         // still counted, so that a long stretch without duplicates moves the
                         // progress and can be cancelled.
                         if (pChunk->m_nValues[1] < 0)
                             return CountLineToolItem() ? LINE_WRITE_CANCELLED : LINE_WRITE_DONE;
                         // KeyText gives a fixed address that Key fills, so it does not matter
                         // which argument is evaluated first.
                         const QString strKey = ListedText(rebuild.KeyText(), rebuild.Key(nBits));
                         int64_t nCount = 0;
                         ForEachValue(pChunk, [&](int64_t nLine) {
                             entry(nLine, strKey);
                             ++nCount;
                             return bStop ? LINE_WRITE_CANCELLED : LINE_WRITE_DONE;
                         });
                         // ForEachValue's result was dropped, so the flag tells whether the group
                         // was cut short.
                         if (bStop)
                             return LINE_WRITE_CANCELLED;
                         summary(nCount, strKey);
                         return LINE_WRITE_DONE;
                     });
            return;
        }

        // The lines of every group in order, then read in blocks.
        std::vector<int64_t> order;
        // Where each group ends in the order: groups of 2 and 3 lines give 2 and 5. The groups
        // share one vector so that blocks can reach across them.
        std::vector<size_t> groupEnds;
        const int rWalk = WalkKeys(m_tree.GetRoot(), 0, nullptr, 0, [&](const ZTREE_VALUE_CHUNK* pChunk, uint64_t) {
            if (pChunk->m_nValues[1] < 0)
                return CountLineToolItem() ? LINE_WRITE_CANCELLED : LINE_WRITE_DONE;
            ForEachValue(pChunk, [&order](int64_t nLine) {
                order.push_back(nLine);
                return LINE_WRITE_DONE;
            });
            groupEnds.push_back(order.size());
            return LINE_WRITE_DONE;
        });
        if (rWalk == LINE_WRITE_CANCELLED)
            return;
        COrderedLines lines(pSource, order);
        size_t i = 0;
        for (const size_t nEnd : groupEnds) {
            const size_t nFirst = i;
            QString strFirst;
            for (; i < nEnd; ++i) {
                int64_t n = 0;
                const char16_t* pText = lines.Get(i, &n);
                if (i == nFirst && opt.m_nLineKeyKind != LINE_KEY_PATTERN) {
                    // A key that cannot be built is shown as empty. It is made while pText is at
                    // hand, before the next Get may replace the block.
                    int64_t nKey = std::max<int64_t>(BuildLineKeyFromText(opt, pText, n), 0);
                    // Integer keys are held in a form made for sorting, so they are turned back
                    // into readable text within the work buffer.
                    if (opt.m_nKeyFlags & LINE_KEY_INTEGER)
                        nKey = IntegerKeyToText(g_pWorkBufferW, nKey);
                    strFirst = ListedText(g_pWorkBufferW, nKey);
                }
                entry(order[i], ListedText(pText, n));
                if (bStop)
                    return;
            }
            if (opt.m_nLineKeyKind == LINE_KEY_PATTERN) {
                // The key of the group's first line, searched again from it.
                opt.m_nMatchStartLine = opt.m_nMatchEndLine = -1;
                uint32_t nSpanned = 1;
                int64_t nKey = 0;
                BuildLineKey(opt, pSource, order[nFirst], &nSpanned, &nKey);
                if (opt.m_nKeyFlags & LINE_KEY_INTEGER)
                    nKey = IntegerKeyToText(g_pWorkBufferW, nKey);
                strFirst = ListedText(g_pWorkBufferW, nKey);
            }
            summary(int64_t(nEnd - nFirst), strFirst);
        }
    } catch (const std::bad_alloc&) {
    }
}

// For trees where KeysAreLines is true: every line of a group is listed as the rebuilt key, and
// neither the options nor the source is used.
void CLineKeyTree::ListDuplicateKeyGroups(struLineKeyOptions& opt, CDocLineSource* pSource,
                                          CDlgOutputWindow* pOutput, const QString& strPath)
{
    ListGroups(opt, pSource, pOutput, strPath, 1);
}

// Works for every kind of key, as the lines are read from the document. The lines of a group may
// differ from each other, and the summary shows the key of the first.
void CLineKeyTree::ListDuplicateLineGroups(struLineKeyOptions& opt, CDocLineSource* pSource,
                                           CDlgOutputWindow* pOutput, const QString& strPath)
{
    ListGroups(opt, pSource, pOutput, strPath, 0);
}
