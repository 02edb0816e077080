// Block edits: many replacements in one version, laid down as one stretch of
// new pieces in a record array of their own.

#include "text/dynamic_buffer.h"

#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/read_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Old text of up to this many bytes between two replacements is copied in
// with the new bytes: fewer bytes than the record (piece and link) that
// would point at it.
constexpr int64_t nCOPY_GAP_BYTES = 64;
// Copied and new bytes make one memory piece until it reaches this size.
constexpr int64_t nRUN_BYTES = 16 << 20;

} // namespace

int CDynamicBuffer::ReplaceRanges(int nVersion, const std::vector<struReplacement>& aReplacements)
{
    if (m_bReleased || !m_pFirstBlock)
        return 0;
    int64_t nHead = -1, nEnd = 0, nPrevious = 0;
    for (const struReplacement& r : aReplacements) {
        if (r.m_nFrom < nPrevious || r.m_nTo < r.m_nFrom || r.m_nTo > m_nTotalLength || r.m_nBytes < 0 ||
            (r.m_nBytes > 0 && !r.m_pBytes))
            return 0;
        nPrevious = r.m_nTo;
        if (r.m_nTo > r.m_nFrom || r.m_nBytes > 0) {
            if (nHead < 0)
                nHead = r.m_nFrom;
            nEnd = r.m_nTo;
        }
    }
    if (nHead < 0)
        return 1;

    // The old pieces of [nHead, nEnd) stay as they are for the versions
    // before; only the piece before the stretch gets a link to the new one.
    if (!SplitAt(nEnd))
        return 0;
    struNodeBlock* pBefore = SplitAt(nHead);
    if (!pBefore)
        return 0;
    struNodeBlock* pFirst = pBefore->m_pLink->m_pNext;
    struNodeBlock* pAfter = pFirst;
    for (int64_t nAt = nHead; nAt < nEnd; pAfter = pAfter->m_pLink->m_pNext) {
        if (!pAfter)
            return 0;
        nAt += pAfter->m_nLength;
        if (nAt > nEnd)
            return 0;  // no boundary at the end: the split failed
    }

    // Two passes over the same steps: the first counts the records and the
    // bytes, the second fills what was allocated for them, so nothing can
    // fail once the text starts to change.
    struBlockEditRecord* pRecords = nullptr;
    char* pBytes = nullptr;
    CReadBuffer block;  // file bytes being copied
    HeldFileBytes held;
    held.m_nSize = DYNAMIC_BUFFER_RUN_SIZE;
    int64_t nRecords = 0, nBytes = 0, nRunStart = 0;
    bool bFill = false, bFileCopy = false;
    struNodeBlock* pCursor = pFirst;  // the old piece that holds nCursorStart
    int64_t nCursorStart = nHead;

    auto record = [&](int64_t nLength) -> struNodeBlock* {
        if (!bFill) {
            ++nRecords;
            return nullptr;
        }
        struBlockEditRecord& r = pRecords[nRecords++];
        r.m_link.m_nVersion = nVersion;
        r.m_link.m_nFlags = nIS_BLOCK_EDIT_RECORD;
        r.m_link.m_pNext = nullptr;
        r.m_link.m_pOlder = nullptr;
        r.m_link.m_pNewer = nullptr;
        r.m_block.m_pData = nullptr;
        r.m_block.m_nLength = nLength;
        r.m_block.m_nVersion = nVersion;
        r.m_block.m_nFlags = nIS_BLOCK_EDIT_RECORD;
        r.m_block.m_pLink = &r.m_link;
        return &r.m_block;
    };
    auto flushRun = [&] {
        if (nBytes > nRunStart) {
            if (struNodeBlock* p = record(nBytes - nRunStart))
                p->m_pData = pBytes + nRunStart;
        }
        nRunStart = nBytes;
    };
    // Moves the cursor onto the old piece that holds nOffset.
    auto seek = [&](int64_t nOffset) {
        while (pCursor != pAfter && nCursorStart + pCursor->m_nLength <= nOffset) {
            nCursorStart += pCursor->m_nLength;
            pCursor = pCursor->m_pLink->m_pNext;
        }
    };
    auto readFile = [&](const struNodeBlock* p, int64_t nIn, int64_t n, char* pDest) {
        const FileSlot& file = SlotOf(p);
        held.m_pBlock = block.Get();
        int64_t nFile = p->m_nFileOffset + nIn;
        while (n > 0) {
            // What cannot be read is counted: the edit is then refused
            // below, so no zeros standing in for the file's bytes become
            // text.
            const int64_t k = std::min(n, HoldFileBytesOrZeros(held, file, nFile, n));
            std::memcpy(pDest, held.m_pData + (nFile - held.m_nBase), size_t(k));
            pDest += k;
            nFile += k;
            n -= k;
        }
    };
    // The old text [nFrom, nTo) between two replacements: copied into the
    // run when short, else new pieces over the old ones' bytes.
    auto keepOld = [&](int64_t nFrom, int64_t nTo) {
        const bool bCopy = nTo - nFrom <= nCOPY_GAP_BYTES;
        if (!bCopy)
            flushRun();
        for (int64_t x = nFrom; x < nTo;) {
            seek(x);
            const int64_t nIn = x - nCursorStart;
            const int64_t n = std::min(pCursor->m_nLength - nIn, nTo - x);
            const bool bFile = (pCursor->m_nFlags & nIS_FILE_MAPPING_BLOCK) != 0;
            if (bCopy) {
                if (!bFill)
                    bFileCopy |= bFile;
                else if (bFile)
                    readFile(pCursor, nIn, n, pBytes + nBytes);
                else
                    std::memcpy(pBytes + nBytes, pCursor->m_pData + nIn, size_t(n));
                nBytes += n;
            } else if (struNodeBlock* p = record(n)) {
                if (bFile) {
                    p->m_nFileOffset = pCursor->m_nFileOffset + nIn;
                    p->m_nFlags |= pCursor->m_nFlags & (nIS_FILE_MAPPING_BLOCK | nFILE_SLOT_MASK);
                } else {
                    // Shares the old piece's bytes, which live as long as
                    // the version that made it, an older one than this.
                    p->m_pData = pCursor->m_pData + nIn;
                }
            }
            x += n;
        }
    };
    auto lay = [&] {
        nRecords = nBytes = nRunStart = 0;
        pCursor = pFirst;
        nCursorStart = nHead;
        int64_t nAt = nHead;
        for (const struReplacement& r : aReplacements) {
            if (r.m_nTo == r.m_nFrom && r.m_nBytes == 0)
                continue;
            keepOld(nAt, r.m_nFrom);
            if (r.m_nBytes > 0) {
                if (bFill)
                    std::memcpy(pBytes + nBytes, r.m_pBytes, size_t(r.m_nBytes));
                nBytes += r.m_nBytes;
                if (nBytes - nRunStart >= nRUN_BYTES)
                    flushRun();
            }
            nAt = r.m_nTo;
        }
        flushRun();
    };
    lay();

    const int64_t nRecordCount = nRecords, nByteCount = nBytes;
    bool bHave = nRecordCount <= std::numeric_limits<int64_t>::max() / int64_t(sizeof(struBlockEditRecord));
    if (bHave && nRecordCount > 0) {
        pRecords = static_cast<struBlockEditRecord*>(std::malloc(size_t(nRecordCount) * sizeof(struBlockEditRecord)));
        bHave = pRecords != nullptr;
    }
    if (bHave && nByteCount > 0) {
        pBytes = static_cast<char*>(std::malloc(size_t(nByteCount)));
        bHave = pBytes != nullptr;
    }
    if (bHave && bFileCopy) {
        bHave = block.Allocate(size_t(DYNAMIC_BUFFER_RUN_SIZE));
    }
    if (bHave) {
        try {
            if (m_aBlockEdits.size() == m_aBlockEdits.capacity())
                m_aBlockEdits.reserve(std::max<size_t>(8, 2 * m_aBlockEdits.size()));
        } catch (const std::bad_alloc&) {
            bHave = false;
        }
    }
    struNodeLink* pLink = bHave ? NewLink(nVersion) : nullptr;
    if (!pLink) {
        std::free(pRecords);
        std::free(pBytes);
        if (bHave)
            return 0;  // NewLink said so
        ShowMessageBox(QStringLiteral("m_memoryDepot.Malloc failed!"), MB_OK);
        return 0;
    }
    const uint64_t nFailuresBefore = m_readFailure.m_nCount;
    bFill = true;
    lay();
    if (m_readFailure.m_nCount != nFailuresBefore) {
        // The file could not be read (another program cut it): the hook
        // reports it, and the text stays as it was.
        std::free(pRecords);
        std::free(pBytes);
        FreeLink(pLink);
        return 0;
    }

    int64_t nNewLength = 0;
    for (int64_t i = 0; i < nRecordCount; ++i) {
        struNodeBlock& b = pRecords[i].m_block;
        pRecords[i].m_link.m_pNext = i + 1 < nRecordCount ? &pRecords[i + 1].m_block : pAfter;
        nNewLength += b.m_nLength;
        if (b.m_nFlags & nIS_FILE_MAPPING_BLOCK)
            CountFilePiece(b.m_nFlags & nFILE_SLOT_MASK, 1);
    }
    CountBlockEditRecords(nRecordCount);
    m_aBlockEdits.push_back({nVersion, pRecords, nRecordCount, pBytes});
    pLink->m_pNext = nRecordCount > 0 ? &pRecords[0].m_block : pAfter;
    pLink->m_pOlder = pBefore->m_pLink;
    pBefore->m_pLink->m_pNewer = pLink;
    pBefore->m_pLink = pLink;

    NoteReplaced(pBefore, nVersion, nHead, nNewLength - (nEnd - nHead));
    return 1;
}

void CDynamicBuffer::FreeBlockEdits(int nVersion)
{
    size_t nKept = 0;
    for (size_t k = 0; k < m_aBlockEdits.size(); ++k) {
        const BlockEdit e = m_aBlockEdits[k];
        if (e.m_nVersion <= nVersion) {
            m_aBlockEdits[nKept++] = e;
            continue;
        }
        for (int64_t i = 0; i < e.m_nRecords; ++i) {
            struNodeBlock* p = &e.m_pRecords[i].m_block;
            // Links later versions gave it (the one a split left it among
            // them); its own is in the array.
            if (p->m_pLink)
                CutChain(p, nVersion);
            ForgetPiece(p);
        }
        CountBlockEditRecords(-e.m_nRecords);
        std::free(e.m_pRecords);
        std::free(e.m_pBytes);
    }
    m_aBlockEdits.resize(nKept);
}
