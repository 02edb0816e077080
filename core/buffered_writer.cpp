#include "core/buffered_writer.h"

#include "core/memory_pool.h"
#include "platform/file_io.h"
#include "platform/memory_pages.h"
#include "platform/no_destructor.h"
#include "platform/read_buffer.h"

#include <cerrno>
#include <cstring>

namespace {

// Never destroyed: a save's or a job's worker may still write into the buffer
// while exit() runs the destructors of static objects.
NoDestructor<CMemoryPool> s_poolWriterStorage;
CMemoryPool& s_poolWriter = *s_poolWriterStorage;

// What the pool gave, and the buffer at its first page boundary: a producer
// that reads a file into its room from a page boundary of the file (file
// encryption) then gets the kernel's fast copy, not its misaligned one.
uint8_t* s_pBlock = nullptr;
uint8_t* s_pBuffer = nullptr;
uint64_t s_nCapacity = 0;
uint64_t s_nFill = 0;
uint64_t s_nCapacityForTests = 0;

}  // namespace

void SetBufferedWriteCapacityForTests(uint64_t nCapacity)
{
    s_nCapacityForTests = nCapacity;
}

void BeginBufferedWrite()
{
    if (!s_pBuffer) {
        s_nCapacity = s_nCapacityForTests ? s_nCapacityForTests : BUFFERED_WRITE_CAPACITY;
        s_pBlock = static_cast<uint8_t*>(s_poolWriter.Malloc(s_nCapacity + READ_PAGE_SIZE - 1));
        s_pBuffer = s_pBlock ? reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(s_pBlock) + READ_PAGE_SIZE - 1) &
                                                          ~uintptr_t(READ_PAGE_SIZE - 1))
                             : nullptr;
        // New for every sequence: in 4 KiB pages its first filling costs a
        // fault every 4 KiB, more than the copying.
        if (s_pBuffer)
            AdviseLargePages(s_pBuffer, s_nCapacity);
        // Without a buffer every piece goes straight to the file.
        if (!s_pBuffer)
            s_nCapacity = 0;
    }
    s_nFill = 0;
}

int BufferedWrite(int fd, const void* pData, uint32_t nCount)
{
    if (!s_pBuffer)
        return WriteAll(fd, pData, nCount) ? 1 : 0;
    if (s_nFill + nCount < s_nCapacity) {
        std::memcpy(s_pBuffer + s_nFill, pData, nCount);
        s_nFill += nCount;
        return 1;
    }
    if (s_nFill > 0) {
        if (!WriteAll(fd, s_pBuffer, s_nFill))
            return 0;
        s_nFill = 0;
    }
    if (nCount < s_nCapacity) {
        std::memcpy(s_pBuffer, pData, nCount);
        s_nFill = nCount;
        return 1;
    }
    return WriteAll(fd, pData, nCount) ? 1 : 0;
}

int BufferedWriteReserve(int fd, uint32_t nCount, uint8_t** ppSpace)
{
    *ppSpace = nullptr;
    if (!s_pBuffer || nCount >= s_nCapacity)
        return 1;
    if (s_nFill + nCount >= s_nCapacity) {
        if (!WriteAll(fd, s_pBuffer, s_nFill))
            return 0;
        s_nFill = 0;
    }
    *ppSpace = s_pBuffer + s_nFill;
    return 1;
}

void BufferedWriteCommit(uint32_t nCount)
{
    s_nFill += nCount;
}

int BufferedWriteFlush(int fd)
{
    if (s_nFill == 0)
        return 1;
    if (!WriteAll(fd, s_pBuffer, s_nFill))
        return 0;
    s_nFill = 0;
    return 1;
}

int EndBufferedWrite(int fd)
{
    if (!s_pBuffer)
        return 1;
    bool ok = s_nFill == 0 || WriteAll(fd, s_pBuffer, s_nFill);
    int savedErrno = errno;
    // The sequence is over either way; the buffer is not kept for the next.
    s_poolWriter.Free(s_pBlock);
    s_pBlock = nullptr;
    s_pBuffer = nullptr;
    s_nCapacity = 0;
    s_nFill = 0;
    errno = savedErrno;
    return ok ? 1 : 0;
}
