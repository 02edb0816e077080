/*
 * Passes advice about a block's pages to the kernel through madvise and ignores its result; where
 * the headers lack the flag, the call does nothing.
 */
#include "platform/memory_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr uintptr_t nSMALL_PAGE = 4096;
constexpr uintptr_t nLARGE_PAGE = 2 * 1024 * 1024;

} // namespace

void AdviseLargePages(void* p, size_t n)
{
#if defined(MADV_HUGEPAGE)
    // Rounded inwards: 4 MiB from address 3 MiB gives a = 4 MiB and e = 6 MiB. In a small block e
    // can fall below a, where e - a would wrap.
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + nLARGE_PAGE - 1) & ~(nLARGE_PAGE - 1);
    const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n) & ~(nLARGE_PAGE - 1);
    if (e > a)
        madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

void PrefaultForWriting(void* p, size_t n)
{
#if defined(MADV_POPULATE_WRITE)
    // Rounded outwards: the first and last pages hold bytes of the block,
    // so they are mapped.
    if (n == 0)
        return;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p) & ~(nSMALL_PAGE - 1);
    const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n + nSMALL_PAGE - 1) & ~(nSMALL_PAGE - 1);
    madvise(reinterpret_cast<void*>(a), e - a, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}
