#pragma once

#include "core/memery_releaser.h"
#include "core/memory_ztree.h"
#include "platform/cobject.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Block tiers; the code is five times the tier's unit count.
constexpr uint64_t MEMORY_POOL_BLOCK_SMALL = 320;        // 64 units, 1 level
constexpr uint64_t MEMORY_POOL_BLOCK_MEDIUM = 20480;     // 4,096 units, 2 levels
constexpr uint64_t MEMORY_POOL_BLOCK_LARGE = 1310720;    // 262,144 units, 3 levels
constexpr uint64_t MEMORY_POOL_BLOCK_HUGE = 83886080;    // 16,777,216 units, 4 levels

// Largest request served from blocks; larger ones come from the heap.
constexpr uint64_t MEMORY_POOL_MAX_UNIT_SIZE = 1024;

// Header of a block of equal units. The tier's bitmap words and cursor follow
// these seven words; then the units. A unit is a back pointer to this header,
// the user bytes and the check code (in no-free mode just the user bytes).
struct struPoolBlock {
    uint64_t m_nType;        // MEMORY_POOL_BLOCK_*
    uint64_t m_nTopFull;     // bit i: group i below completely used
    uint64_t m_nTopUsed;     // bit i: group i below has a used unit
    uint64_t m_nUnitSize;    // user bytes per unit, 0 to 1024
    uint64_t m_nStride;      // bytes from one unit to the next
    uint8_t* m_pFirstUnit;
    struPoolBlock* m_pNext;  // next block in the list of its size
};
static_assert(sizeof(struPoolBlock) == 7 * 8);

// Header words of each tier (including the seven above).
constexpr uint64_t MemoryPoolHeaderWords(uint64_t nType)
{
    return nType == MEMORY_POOL_BLOCK_SMALL    ? 8
           : nType == MEMORY_POOL_BLOCK_MEDIUM ? 73
           : nType == MEMORY_POOL_BLOCK_LARGE  ? 4234
           : nType == MEMORY_POOL_BLOCK_HUGE   ? 270475
                                               : 0;
}

// Size-class allocator. Requests of 0 to 1024 bytes in steady use come from
// blocks of equal units; the pool's first five requests, sizes with at most
// five live allocations and larger requests come from the heap with a
// 16-byte header. Every allocation carries the pool's 8-bit identifier as a
// check code after the user bytes, so releases to the wrong pool, double
// releases and overruns are reported (ReportError), never thrown.
// Not thread-safe: one thread at a time.
//
// The pool also owns registered objects (AddObject) and deletes what is
// still registered when it is reset or destroyed.
class CMemoryPool {
public:
    explicit CMemoryPool(int bNoFree = 0);
    CMemoryPool(const CMemoryPool&) = delete;
    CMemoryPool& operator=(const CMemoryPool&) = delete;
    ~CMemoryPool();

    // Switches to no-free mode (before the first request): single releases
    // are ignored, units are bare, memory goes only with FreeAll.
    void SetNoFree();

    // Blocks of 2 MiB and more then come from memory aligned for large
    // pages, which the kernel is asked to use, and only their headers are
    // zeroed: for a pool that fills many blocks in order, where a fault per
    // 4 KB page costs more than the work done in it.
    void SetLargePages() { m_bLargePages = 1; }

    // n user bytes, not initialised; null on failure.
    void* Malloc(uint64_t nSize);
    // Releases what Malloc of this pool returned; null is ignored.
    void Free(void* p);
    // Deletes registered objects and releases all memory; the pool stays
    // usable and keeps its request and live counts.
    void FreeAll();
    // In no-free mode, for a pool that is filled and emptied again and
    // again with units of much the same sizes: as FreeAll, but every block
    // that took a unit since the last call is kept, emptied, for the next
    // fill (blocks that took none go back to the heap). So a refill reuses
    // pages that are already there instead of leaving holes in the heap
    // and faulting new ones in. In normal mode it is FreeAll.
    void FreeAllKeepingBlocks();

    // Registers a newly made object, which the pool deletes through its
    // object releaser at DeleteObject, FreeAll or destruction. Returns it.
    std::nullptr_t AddObject(std::nullptr_t) { return nullptr; }
    template <class T>
    T* AddObject(T* pObject)
    {
        RegisterObject(RegisteredAddress(pObject));
        return pObject;
    }
    // Deletes a registered object now: 1, or 0 (reported) when it is not
    // registered. Null gives 1.
    int DeleteObject(std::nullptr_t) { return 1; }
    template <class T>
    int DeleteObject(T* pObject)
    {
        return UnregisterObject(RegisteredAddress(pObject));
    }
    // The strategy that deletes registered objects (g_releaserCObject or
    // g_releaserCkObject).
    void SetObjectReleaser(CMemeryReleaserBase* pReleaser);

    // Raw forms of the registry: the address is what the releaser is given.
    void* RegisterObject(void* pObject);
    int UnregisterObject(void* pObject);

    // Bookkeeping, for diagnostics and tests.
    uint8_t GetPoolId() const { return m_nPoolId; }
    uint64_t GetRequestCount() const { return m_nRequestCount; }
    uint64_t GetLiveCount(uint64_t nSize) const
    {
        return (m_pLiveCounts && nSize <= MEMORY_POOL_MAX_UNIT_SIZE) ? m_pLiveCounts[nSize] : 0;
    }
    int IsNoFree() const { return m_bNoFree; }

    // Tests only: when set, every take from the system heap (heap
    // allocations and blocks) whose byte count it returns true for fails.
    static void SetSystemAllocFailureForTests(bool (*pfnFail)(uint64_t nBytes));

protected:
    // Takes memory from the system heap (zeroed when bZero) and records it
    // in the system-memory index.
    void* MallocFromSystem(uint64_t nBytes, bool bZero);
    // The same, not zeroed, at an address that is a multiple of nAlign (a
    // power of two); still released with free.
    void* MallocFromSystemAligned(uint64_t nBytes, uint64_t nAlign);
    void* MallocHeap(uint64_t nSize);
    int CreateBlock(uint64_t nSize);
    struPoolBlock* MakeBlock(uint64_t nSize, uint64_t nType);
    void FreeHeap(void* p, uint8_t* pStart);
    int RemovePoolFromList(uint64_t nSize, struPoolBlock* pBlock);
    void ForgetBlock(struPoolBlock* pBlock);
    void ReleaseEverything();
    void InitIndexes();

    // The releasers delete through CObject* or CkObject*, so that is the
    // address registered (it differs from p when the base is not the first).
    template <class T>
    static void* RegisteredAddress(T* p)
    {
        static_assert(std::is_void_v<T> || std::is_base_of_v<CObject, T> || std::is_base_of_v<CkObject, T>,
                      "only CObject or CkObject objects can be registered");
        if constexpr (std::is_base_of_v<CObject, T>)
            return static_cast<CObject*>(p);
        else if constexpr (std::is_base_of_v<CkObject, T>)
            return static_cast<CkObject*>(p);
        else
            return static_cast<void*>(p);
    }

    int m_bNoFree;
    int m_bLargePages = 0;
    CMemoryZTree m_treeSystemMemory;   // every heap piece: key and value its address
    CMemeryReleaserFree m_releaserFree;
    // Whether a block is linked into its size list follows from the list
    // itself (see IsLinked), so no index of linked blocks is kept: relinking
    // and unlinking full blocks never calls the heap.
    CMemoryZTree m_treeObjects;        // the object registry
    CMemeryReleaserBase* m_pObjectReleaser = nullptr;
    uint8_t m_nPoolId;
    uint64_t m_nRequestCount = 0;
    struPoolBlock** m_ppBlockLists = nullptr;  // 1,025 list heads, by size
    uint64_t* m_pLiveCounts = nullptr;         // 1,025 live counts, by size
    // Blocks lately confirmed to be in the system-memory index (direct
    // mapped); spares the lookup on most releases. A block leaves it when it
    // goes back to the heap.
    static constexpr int kKnownBlocks = 16;
    struPoolBlock* m_pKnownBlocks[kKnownBlocks] = {};
    // A pending release: the head block of a size, its tier and a unit of
    // it released while the block's cursor was exhausted and every unit
    // below it in use (a full block's only free unit, for one), so that it
    // is exactly what the search would give the next request; its bits
    // still show it used. That request takes it back and leaves the bitmap
    // as it is; every other step that reads or changes a block's bits or
    // its list settles the release first (SettleRelease).
    struPoolBlock* m_pSoleBlock = nullptr;
    uint64_t m_nSoleType = 0;
    uint8_t* m_pSoleUnit = nullptr;
    // No-free mode: the blocks taken out of their size lists when full,
    // chained by m_pNext (no unit of them is ever released), so that
    // FreeAllKeepingBlocks finds every block.
    struPoolBlock* m_pFullBlocks = nullptr;

private:
    // Clears the bits of a pending release, if there is one.
    void SettleRelease();
    // The hot paths, defined inline in memory_pool.cpp; the rarer steps
    // are kept out of line so the common ones stay short.
    void* AllocUnit(struPoolBlock* pBlock);
    bool IsSoleBlock(const struPoolBlock* pBlock) const;
    template <int L>
    void FreeUnit(void* p, struPoolBlock* pBlock);
    bool IsLinked(struPoolBlock* pBlock, bool bWasFull) const;
    bool IsKnownBlock(struPoolBlock* pBlock);
    bool LookUpBlock(struPoolBlock* pBlock);
    template <int L>
    void* AllocFrom(struPoolBlock* pHead, uint64_t nSize);
    template <int L>
    void FreeFrom(uint8_t* pUser, struPoolBlock* pBlock);
    void FreeSlow(void* p);
    void* MallocSlow(uint64_t nSize, uint64_t nBefore);
    void AfterUnitRelease(struPoolBlock* pBlock, bool bWasFull);
};
