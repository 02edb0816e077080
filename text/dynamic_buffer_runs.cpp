// Bulk reads of the buffer that bypass the read window.

#include "text/dynamic_buffer.h"

#include "platform/app_services.h"
#include "platform/read_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

// Reads at least nNeed and up to nWant bytes at nFileOffset: the bytes
// past nNeed are read ahead for the file pieces that follow in the file (a
// piece a row after an edit over every row), so those cost no read of their
// own. The count read, or -1 when the file fails or ends before nNeed
// (errno set; EIO for the end, and *pbEnded true then; *pnPartial the
// bytes that were read).
int64_t CDynamicBuffer::ReadFileAhead(const CFileReader* pReader, int hFile, int64_t nFileOffset, char* pDest,
                                      int64_t nNeed, int64_t nWant, bool* pbEnded, int64_t* pnPartial)
{
    nWant = std::max(nWant, nNeed);
    int64_t nDone = 0;
    while (nDone < nWant) {
        const ssize_t n =
            ReadFileText(pReader, hFile, pDest + nDone, size_t(nWant - nDone), off_t(nFileOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && nDone >= nNeed)
            return nDone;
        if (n == 0 && nDone >= nNeed)
            break;
        if (n <= 0) {
            if (pnPartial)
                *pnPartial = nDone;
            if (n == 0) {
                errno = EIO;
                if (pbEnded)
                    *pbEnded = true;
            }
            return -1;
        }
        nDone += n;
    }
    return nDone;
}

int64_t CDynamicBuffer::HoldFileBytes(HeldFileBytes& held, const FileSlot& file, int64_t nFile, int64_t nRest,
                                      bool* pbEnded, int64_t* pnPartial)
{
    if (held.m_hFile != file.m_hFile || nFile < held.m_nBase || nFile >= held.m_nBase + held.m_nLength) {
        // The bytes land at their file offset's place in the page, so the
        // kernel's copy never runs at its misaligned speed.
        const int64_t nPlace = int64_t(ReadPlace(nFile, size_t(held.m_nSize)));
        const int64_t nRoom = held.m_nSize - nPlace;
        const int64_t nGot = ReadFileAhead(file.m_pReader.get(), file.m_hFile, nFile, held.m_pBlock + nPlace,
                                           std::min(nRest, nRoom), std::min(nRoom, file.m_nTextSize - nFile),
                                           pbEnded, pnPartial);
        if (nGot < 0)
            return -1;
        held.m_pData = held.m_pBlock + nPlace;
        held.m_nBase = nFile;
        held.m_nLength = nGot;
        held.m_hFile = file.m_hFile;
    }
    return held.m_nBase + held.m_nLength - nFile;
}

int64_t CDynamicBuffer::HoldFileBytesOrZeros(HeldFileBytes& held, const FileSlot& file, int64_t nFile,
                                             int64_t nRest)
{
    bool bEnded = false;
    int64_t nPartial = 0;
    const int64_t nHeld = HoldFileBytes(held, file, nFile, nRest, &bEnded, &nPartial);
    if (nHeld >= 0)
        return nHeld;
    // Cut under us: the rest reads as zeros, reported once after the
    // paint; a block edit that copies them is refused.
    NoteReadFailure(bEnded ? 0 : errno);
    // Where the failed read put its bytes.
    const int64_t nPlace = int64_t(ReadPlace(nFile, size_t(held.m_nSize)));
    const int64_t nNeed = std::min(nRest, held.m_nSize - nPlace);
    held.m_pData = held.m_pBlock + nPlace;
    std::memset(held.m_pData + nPartial, 0, size_t(nNeed - nPartial));
    held.m_nBase = nFile;
    held.m_nLength = nNeed;
    held.m_hFile = file.m_hFile;
    return nNeed;
}

int64_t CDynamicBuffer::ReadRuns(int64_t nOffset, int64_t nCount,
                                 const std::function<bool(const char*, int64_t)>& fnRun, int64_t nBlockSize)
{
    if (nOffset < 0 || nCount <= 0 || nBlockSize <= 0)
        return 0;
    // Unmapped: the seek leaves the cursor on the piece itself.
    if (SeekToOffset(nOffset, 0) <= 0)
        return 0;
    CReadBuffer block;
    const int64_t nBlockBytes = std::min(nBlockSize, nCount);
    HeldFileBytes held;
    held.m_nSize = nBlockBytes;
    struNodeBlock* p = m_pCurBlock;
    int64_t nAt = m_nCurBlockOffset;
    int64_t nDone = 0;
    while (p && nDone < nCount) {
        int64_t nRest = std::min(p->m_nLength - nAt, nCount - nDone);
        if (!(p->m_nFlags & nIS_FILE_MAPPING_BLOCK)) {
            if (nRest > 0 && !fnRun(p->m_pData + nAt, nRest))
                return nDone + nRest;
            nDone += std::max<int64_t>(nRest, 0);
        } else {
            if (nRest > 0 && !block && !block.Allocate(size_t(nBlockBytes))) {
                ShowLastError();
                return nDone;
            }
            held.m_pBlock = block.Get();
            int64_t nFile = p->m_nFileOffset + nAt;
            const FileSlot& file = SlotOf(p);
            while (nRest > 0) {
                const int64_t n = std::min(nRest, HoldFileBytesOrZeros(held, file, nFile, nRest));
                nDone += n;
                if (!fnRun(held.m_pData + (nFile - held.m_nBase), n))
                    return nDone;
                nFile += n;
                nRest -= n;
            }
        }
        p = p->m_pLink->m_pNext;
        nAt = 0;
    }
    return nDone;
}

std::vector<CDynamicBuffer::struPieceSpan> CDynamicBuffer::GetPieceSpans()
{
    std::vector<struPieceSpan> spans;
    if (m_nTotalLength <= 0 || SeekToOffset(0, 0) <= 0)
        return spans;
    // Counted first: after an edit over millions of rows a grown vector
    // would hold its old and new room at once, and leave the old one to the
    // heap.
    size_t nPieces = 0;
    for (const struNodeBlock* p = m_pCurBlock; p; p = p->m_pLink->m_pNext)
        nPieces += p->m_nLength > 0;
    spans.reserve(nPieces);
    int64_t nAt = 0;
    for (const struNodeBlock* p = m_pCurBlock; p; p = p->m_pLink->m_pNext) {
        if (p->m_nLength > 0) {
            spans.push_back({p, nAt});
            nAt += p->m_nLength;
        }
    }
    return spans;
}

int64_t CDynamicBuffer::ReadSpanRuns(const std::vector<struPieceSpan>& spans, int64_t nOffset, int64_t nCount,
                                     const std::function<bool(const char*, int64_t)>& fnRun, char* pBlock,
                                     int64_t nBlockSize, bool* pbFailed) const
{
    if (pbFailed)
        *pbFailed = false;
    if (nOffset < 0 || nCount <= 0 || nBlockSize <= 0 || spans.empty())
        return 0;
    // The last span that starts at or before nOffset.
    auto it = std::upper_bound(spans.begin(), spans.end(), nOffset,
                               [](int64_t n, const struPieceSpan& s) { return n < s.m_nOffset; });
    if (it == spans.begin())
        return 0;
    --it;
    int64_t nDone = 0;
    HeldFileBytes held;
    held.m_pBlock = pBlock;
    held.m_nSize = nBlockSize;
    for (; it != spans.end() && nDone < nCount; ++it) {
        const struNodeBlock* p = it->m_pBlock;
        const int64_t nAt = nOffset + nDone - it->m_nOffset;
        int64_t nRest = std::min(p->m_nLength - nAt, nCount - nDone);
        if (nRest <= 0)
            continue;
        if (!(p->m_nFlags & nIS_FILE_MAPPING_BLOCK)) {
            nDone += nRest;
            if (!fnRun(p->m_pData + nAt, nRest))
                return nDone;
            continue;
        }
        int64_t nFile = p->m_nFileOffset + nAt;
        const FileSlot& file = SlotOf(p);
        while (nRest > 0) {
            const int64_t nHeld = HoldFileBytes(held, file, nFile, nRest);
            if (nHeld < 0) {
                if (pbFailed)
                    *pbFailed = true;
                return nDone;
            }
            const int64_t n = std::min(nRest, nHeld);
            nDone += n;
            if (!fnRun(held.m_pData + (nFile - held.m_nBase), n))
                return nDone;
            nFile += n;
            nRest -= n;
        }
    }
    return nDone;
}
