// Bulk reads of the buffer that bypass the read window.

#include "text/dynamic_buffer.h"

#include "platform/app_services.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

namespace {

// Reads exactly nCount bytes at nFileOffset; false after a message when the
// file fails or ends first (it was truncated under us).
bool ReadFileExactly(int hFile, int64_t nFileOffset, char* pDest, int64_t nCount)
{
    int64_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = pread(hFile, pDest + nDone, size_t(nCount - nDone), off_t(nFileOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            ShowLastError();
            return false;
        }
        nDone += n;
    }
    return true;
}

} // namespace

int64_t CDynamicBuffer::ReadRuns(int64_t nOffset, int64_t nCount,
                                 const std::function<bool(const char*, int64_t)>& fnRun, int64_t nBlockSize)
{
    if (nOffset < 0 || nCount <= 0 || nBlockSize <= 0)
        return 0;
    // Unmapped: the seek leaves the cursor on the piece itself.
    if (SeekToOffset(nOffset, 0) <= 0)
        return 0;
    std::unique_ptr<char[]> block;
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
            if (nRest > 0 && !block) {
                block.reset(new (std::nothrow) char[size_t(std::min(nBlockSize, nCount))]);
                if (!block) {
                    errno = ENOMEM;
                    ShowLastError();
                    return nDone;
                }
            }
            int64_t nFile = p->m_nFileOffset + nAt;
            while (nRest > 0) {
                const int64_t n = std::min(nRest, nBlockSize);
                if (!ReadFileExactly(m_hFile, nFile, block.get(), n))
                    return nDone;
                nDone += n;
                if (!fnRun(block.get(), n))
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
