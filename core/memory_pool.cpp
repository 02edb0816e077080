#include "core/memory_pool.h"

#include "core/error_processor.h"
#include "platform/memory_pages.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Process-wide identifier counter; the first pool gets 1, after 255 it wraps.
// Atomic only so that pools built on two threads at once are no data race.
std::atomic<uint8_t> s_nPoolIdCounter{0};

bool (*s_pfnSystemAllocFailure)(uint64_t) = nullptr;

constexpr uint64_t kAllOnes = ~0ull;
constexpr uint64_t kTableEntries = MEMORY_POOL_MAX_UNIT_SIZE + 1;

inline bool IsValidTier(uint64_t nType)
{
    return nType == MEMORY_POOL_BLOCK_SMALL || nType == MEMORY_POOL_BLOCK_MEDIUM ||
           nType == MEMORY_POOL_BLOCK_LARGE || nType == MEMORY_POOL_BLOCK_HUGE;
}

// Where a block's bitmap words lie, per number of levels. Level 0 is the
// top; level L-1 is the leaf level, whose words have one bit per unit.
// Offsets count words after the seven common header words.
template <int L>
struct Tier;
template <>
struct Tier<1> {
    static constexpr uint64_t kFull[1] = {0};
    static constexpr uint64_t kUsed[1] = {0};
    static constexpr uint64_t kCursor = 0;
};
template <>
struct Tier<2> {
    static constexpr uint64_t kFull[1] = {0};
    static constexpr uint64_t kUsed[1] = {0};
    static constexpr uint64_t kLeaf = 0;
    static constexpr uint64_t kCursor = 64;
};
template <>
struct Tier<3> {
    static constexpr uint64_t kFull[2] = {0, 0};
    static constexpr uint64_t kUsed[2] = {0, 64};
    static constexpr uint64_t kLeaf = 128;
    static constexpr uint64_t kCursor = 128 + 4096;
};
template <>
struct Tier<4> {
    static constexpr uint64_t kFull[3] = {0, 0, 128};
    static constexpr uint64_t kUsed[3] = {0, 64, 128 + 4096};
    static constexpr uint64_t kLeaf = 128 + 8192;
    static constexpr uint64_t kCursor = 128 + 8192 + 262144;
};

inline uint64_t* Extra(struPoolBlock* b)
{
    return reinterpret_cast<uint64_t*>(b + 1);
}

// Full and used words of level i (< L-1); level 0 is in the common header.
template <int L>
inline uint64_t* FullWords(struPoolBlock* b, int i)
{
    return i == 0 ? &b->m_nTopFull : Extra(b) + Tier<L>::kFull[i];
}

template <int L>
inline uint64_t* UsedWords(struPoolBlock* b, int i)
{
    return i == 0 ? &b->m_nTopUsed : Extra(b) + Tier<L>::kUsed[i];
}

template <int L>
inline uint64_t* LeafWords(struPoolBlock* b)
{
    if constexpr (L == 1)
        return &b->m_nTopFull;  // the top full word is the leaf word
    else
        return Extra(b) + Tier<L>::kLeaf;
}

// Word index and bit of unit u at level i.
template <int L>
inline uint64_t WordAt(uint64_t u, int i)
{
    return u >> (6 * (L - i));
}

template <int L>
inline uint64_t BitAt(uint64_t u, int i)
{
    return 1ull << ((u >> (6 * (L - 1 - i))) & 63);
}

// Units are handed out in groups of this many, each made present at once
// (PrefaultGroup) before its first unit is taken.
constexpr uint64_t kPrefaultUnits = 4096;

// The units of the group that starts at unit u.
[[gnu::noinline]] void PrefaultGroup(struPoolBlock* b, uint64_t u, uint64_t nUnits)
{
    PrefaultForWriting(b->m_pFirstUnit + u * b->m_nStride, std::min(kPrefaultUnits, nUnits - u) * b->m_nStride);
}

// PrefaultGroup for an allocation that returns p, as a tail call.
[[gnu::noinline]] void* PrefaultGroupFor(struPoolBlock* b, uint64_t u, uint64_t nUnits, void* p)
{
    PrefaultGroup(b, u, nUnits);
    return p;
}

// Takes a unit of a block that has a free one and marks it used; returns
// its index, or ~0 when the block turns out to be full. newGroup tells that
// the cursor has entered a new group of units, which the caller makes
// present (PrefaultGroup) once the unit is handed out: a call in here would
// make every allocation save registers.
template <int L>
[[gnu::always_inline]] inline uint64_t TakeUnit(struPoolBlock* b, bool& newGroup)
{
    uint64_t* c = Extra(b) + Tier<L>::kCursor;
    uint64_t* leaf = LeafWords<L>(b);
    uint64_t u = 0;
    bool taken = false;
    if (c[0] < 64) {
        for (int i = 0; i < L; ++i)
            u = u * 64 + c[i];
        if (!(leaf[u >> 6] & (1ull << (u & 63)))) {
            taken = true;
            if (++c[L - 1] == 64) [[unlikely]] {
                for (int i = L - 1; i > 0 && c[i] == 64; --i) {
                    c[i] = 0;
                    ++c[i - 1];
                }
                // The cursor enters a new group of units (the first group
                // was made present with the block).
                if constexpr (L >= 3)
                    newGroup = c[L - 2] == 0 && c[0] < 64;
            }
        }
    }
    if (!taken) {
        // The lowest free unit, from the top level down.
        u = 0;
        for (int i = 0; i < L - 1; ++i) {
            uint64_t w = FullWords<L>(b, i)[u];
            if (w == kAllOnes)
                return kAllOnes;
            u = u * 64 + static_cast<uint64_t>(__builtin_ctzll(~w));
        }
        uint64_t w = leaf[u];
        if (w == kAllOnes)
            return kAllOnes;
        u = u * 64 + static_cast<uint64_t>(__builtin_ctzll(~w));
    }

    uint64_t& leafWord = leaf[u >> 6];
    const uint64_t oldLeaf = leafWord;
    const uint64_t newLeaf = oldLeaf | (1ull << (u & 63));
    leafWord = newLeaf;
    if constexpr (L == 1) {
        b->m_nTopUsed |= 1ull << u;
    } else {
        bool full = newLeaf == kAllOnes;
        for (int i = L - 2; i >= 0 && full; --i) {
            uint64_t& w = FullWords<L>(b, i)[WordAt<L>(u, i)];
            w |= BitAt<L>(u, i);
            full = w == kAllOnes;
        }
        // A leaf word that had a used unit has its used bits set above.
        if (oldLeaf == 0) {
            for (int i = L - 2; i >= 0; --i)
                UsedWords<L>(b, i)[WordAt<L>(u, i)] |= BitAt<L>(u, i);
        }
    }
    return u;
}

// The tier code of a tier of L levels.
constexpr uint64_t TierCode(int L)
{
    return L == 1 ? MEMORY_POOL_BLOCK_SMALL
           : L == 2 ? MEMORY_POOL_BLOCK_MEDIUM
           : L == 3 ? MEMORY_POOL_BLOCK_LARGE
                    : MEMORY_POOL_BLOCK_HUGE;
}

// Clears the bits of unit u, which is marked used.
template <int L>
[[gnu::always_inline]] inline void ReleaseUnitBits(struPoolBlock* b, uint64_t u)
{
    uint64_t& leafWord = LeafWords<L>(b)[u >> 6];
    const uint64_t bit = 1ull << (u & 63);
    // Kept in a register: reading the word back after the stores below
    // would wait for them.
    const uint64_t oldLeaf = leafWord;
    const uint64_t newLeaf = oldLeaf & ~bit;
    leafWord = newLeaf;
    if constexpr (L == 1) {
        b->m_nTopUsed &= ~bit;
    } else {
        // Above a leaf word that was not full no full bit is set.
        if (oldLeaf == kAllOnes) {
            for (int i = L - 2; i >= 0; --i)
                FullWords<L>(b, i)[WordAt<L>(u, i)] &= ~BitAt<L>(u, i);
        }
        if (newLeaf == 0) {
            for (int i = L - 2; i >= 0; --i) {
                uint64_t& w = UsedWords<L>(b, i)[WordAt<L>(u, i)];
                w &= ~BitAt<L>(u, i);
                if (w)
                    break;
            }
        }
    }
}

// ReleaseUnitBits for a block that was full: every word on u's path was
// all ones, so the new values are known without reading them, and the used
// words keep u's bits (the other units of its leaf word are in use).
template <int L>
inline void ReleaseFullBits(struPoolBlock* b, uint64_t u)
{
    if constexpr (L == 1) {
        b->m_nTopFull = ~(1ull << u);
        b->m_nTopUsed = ~(1ull << u);
    } else {
        LeafWords<L>(b)[u >> 6] = ~(1ull << (u & 63));
        for (int i = L - 2; i >= 0; --i)
            FullWords<L>(b, i)[WordAt<L>(u, i)] = ~BitAt<L>(u, i);
    }
}

// Whether unit u, marked used in a block whose cursor is exhausted, is
// below every free unit and its leaf word has another used unit: released,
// it is what the next request gets, and the block stays in use.
template <int L>
[[gnu::always_inline]] inline bool IsBelowEveryFreeUnit(struPoolBlock* b, uint64_t u, uint64_t leaf)
{
    auto fullBelow = [](uint64_t w, uint64_t i) { return (~w & ((1ull << i) - 1)) == 0; };
    if (Extra(b)[Tier<L>::kCursor] < 64 || leaf == (1ull << (u & 63)) || !fullBelow(leaf, u & 63))
        return false;
    for (int i = 0; i < L - 1; ++i) {
        if (!fullBelow(FullWords<L>(b, i)[WordAt<L>(u, i)], (u >> (6 * (L - 1 - i))) & 63))
            return false;
    }
    return true;
}

// Exact division of a unit offset (below 2^40) by a stride (a multiple of
// 8 up to 1040) without a divide instruction.
struct StrideMagic {
    uint64_t m[256];
    constexpr StrideMagic() : m()
    {
        for (uint64_t k = 1; k < 131; ++k)
            m[k] = ~0ull / (8 * k) + 1;
    }
};
constexpr StrideMagic kStrideMagic;

// Any stride may be given: one that is not a multiple of 8 from 8 to 1040
// gives a wrong quotient (0 outside the table), which the caller's check
// quotient * stride == offset then refuses.
inline uint64_t DivideByStride(uint64_t offset, uint64_t stride)
{
    return static_cast<uint64_t>((static_cast<unsigned __int128>(offset) * kStrideMagic.m[(stride >> 3) & 255]) >> 64);
}

// Units are 8-byte aligned, so callers may keep pointers and 64-bit
// numbers in them.
inline uint64_t StrideFor(uint64_t nSize, bool bNoFree)
{
    uint64_t raw = bNoFree ? nSize : nSize + 9;
    return (raw + 7) & ~7ull;
}
}  // namespace

CMemoryPool::CMemoryPool(int bNoFree) : m_bNoFree(bNoFree), m_nPoolId(static_cast<uint8_t>(s_nPoolIdCounter.fetch_add(1, std::memory_order_relaxed) + 1))
{
    m_treeSystemMemory.SetReleaser(&m_releaserFree);
    m_treeObjects.SetReleaser(m_pObjectReleaser);
    InitIndexes();
}

CMemoryPool::~CMemoryPool()
{
    ReleaseEverything();
    std::free(m_ppBlockLists);
    std::free(m_pLiveCounts);
    m_ppBlockLists = nullptr;
    m_pLiveCounts = nullptr;
}

void CMemoryPool::InitIndexes()
{
    m_treeSystemMemory.Init();
    m_treeObjects.Init();
}

void CMemoryPool::ReleaseEverything()
{
    // Objects first: their destructors may still give memory back to us.
    m_treeObjects.Clear(1);
    for (struPoolBlock*& b : m_pKnownBlocks)
        b = nullptr;
    m_pSoleBlock = nullptr;
    m_treeSystemMemory.Clear(1);
}

void CMemoryPool::SetNoFree()
{
    m_bNoFree = 1;
}

void CMemoryPool::FreeAll()
{
    ReleaseEverything();
    InitIndexes();
    m_pFullBlocks = nullptr;
    if (m_ppBlockLists)
        std::memset(m_ppBlockLists, 0, kTableEntries * sizeof(struPoolBlock*));
}

void CMemoryPool::FreeAllKeepingBlocks()
{
    if (!m_bNoFree || !m_ppBlockLists) {
        FreeAll();
        return;
    }
    // Blocks that took a unit leave the system-memory index, so that its
    // clearing releases only the heap allocations and the unused blocks.
    std::vector<struPoolBlock*> kept;
    auto take = [&](struPoolBlock* b) {
        for (; b; b = b->m_pNext) {
            if (b->m_nTopUsed != 0 && m_treeSystemMemory.RemoveKeyValue(&b, sizeof(b), 0))
                kept.push_back(b);
        }
    };
    for (uint64_t n = 0; n < kTableEntries; ++n)
        take(m_ppBlockLists[n]);
    take(m_pFullBlocks);
    ReleaseEverything();
    InitIndexes();
    m_pFullBlocks = nullptr;
    std::memset(m_ppBlockLists, 0, kTableEntries * sizeof(struPoolBlock*));
    for (struPoolBlock* b : kept) {
        // As MakeBlock leaves a new block: no unit used, the cursor at 0.
        b->m_nTopFull = 0;
        b->m_nTopUsed = 0;
        std::memset(b + 1, 0, (MemoryPoolHeaderWords(b->m_nType) - 7) * sizeof(uint64_t));
        if (!m_treeSystemMemory.Insert(&b, sizeof(b), b)) {
            ReportError("Memory Pool: MallocFromSystem: Fail to insert node into tree! This may cause memory leak! ");
            continue;
        }
        b->m_pNext = m_ppBlockLists[b->m_nUnitSize];
        m_ppBlockLists[b->m_nUnitSize] = b;
    }
}

void CMemoryPool::SetObjectReleaser(CMemeryReleaserBase* pReleaser)
{
    m_pObjectReleaser = pReleaser;
    m_treeObjects.SetReleaser(pReleaser);
}

void CMemoryPool::SetSystemAllocFailureForTests(bool (*pfnFail)(uint64_t nBytes))
{
    s_pfnSystemAllocFailure = pfnFail;
}

void* CMemoryPool::MallocFromSystem(uint64_t nBytes, bool bZero)
{
    if (s_pfnSystemAllocFailure && s_pfnSystemAllocFailure(nBytes)) [[unlikely]]
        return nullptr;
    void* p = bZero ? std::calloc(1, nBytes) : std::malloc(nBytes);
    if (!p)
        return nullptr;
    if (!m_treeSystemMemory.Insert(&p, sizeof(p), p))
        ReportError("Memory Pool: MallocFromSystem: Fail to insert node into tree! This may cause memory leak! ");
    return p;
}

void* CMemoryPool::MallocFromSystemAligned(uint64_t nBytes, uint64_t nAlign)
{
    if (s_pfnSystemAllocFailure && s_pfnSystemAllocFailure(nBytes)) [[unlikely]]
        return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, nAlign, nBytes) != 0)
        return nullptr;
    if (!m_treeSystemMemory.Insert(&p, sizeof(p), p))
        ReportError("Memory Pool: MallocFromSystem: Fail to insert node into tree! This may cause memory leak! ");
    return p;
}

void* CMemoryPool::MallocHeap(uint64_t nSize)
{
    if (nSize > SIZE_MAX - 17)
        return nullptr;
    auto* start = static_cast<uint8_t*>(MallocFromSystem(nSize + 17, false));
    if (!start)
        return nullptr;
    std::memcpy(start, &nSize, 8);
    std::memcpy(start + 8, &start, 8);
    start[16 + nSize] = m_nPoolId;
    return start + 16;
}

namespace {
inline int KnownSlot(const void* p)
{
    return static_cast<int>((reinterpret_cast<uintptr_t>(p) >> 6) * 0x9E3779B97F4A7C15ull >> 60);
}
}  // namespace

[[gnu::always_inline]] inline bool CMemoryPool::IsKnownBlock(struPoolBlock* b)
{
    return m_pKnownBlocks[KnownSlot(b) % kKnownBlocks] == b || LookUpBlock(b);
}

[[gnu::noinline]] bool CMemoryPool::LookUpBlock(struPoolBlock* b)
{
    if (!m_treeSystemMemory.Find(&b, sizeof(b)))
        return false;
    m_pKnownBlocks[KnownSlot(b) % kKnownBlocks] = b;
    return true;
}

void CMemoryPool::ForgetBlock(struPoolBlock* b)
{
    struPoolBlock*& slot = m_pKnownBlocks[KnownSlot(b) % kKnownBlocks];
    if (slot == b)
        slot = nullptr;
}

[[gnu::always_inline]] inline bool CMemoryPool::IsSoleBlock(const struPoolBlock* b) const
{
    // The tier is compared so that a damaged header is still reported.
    return b == m_pSoleBlock && b->m_nType == m_nSoleType;
}

[[gnu::noinline]] void CMemoryPool::SettleRelease()
{
    struPoolBlock* b = m_pSoleBlock;
    if (!b)
        return;
    m_pSoleBlock = nullptr;
    const uint64_t u = static_cast<uint64_t>(m_pSoleUnit - b->m_pFirstUnit) / b->m_nStride;
    switch (m_nSoleType) {
    case MEMORY_POOL_BLOCK_SMALL: ReleaseUnitBits<1>(b, u); break;
    case MEMORY_POOL_BLOCK_MEDIUM: ReleaseUnitBits<2>(b, u); break;
    case MEMORY_POOL_BLOCK_LARGE: ReleaseUnitBits<3>(b, u); break;
    case MEMORY_POOL_BLOCK_HUGE: ReleaseUnitBits<4>(b, u); break;
    default: break;
    }
}

// Whether a block is linked into its size list (and so in the free-block
// index). A block leaves its list only when it is full, as the head, at the
// next request of its size, and comes back at its first release; units are
// only taken from the head. So a block that was not full before this release
// is linked, and a full one only while it is still the head.
[[gnu::always_inline]] inline bool CMemoryPool::IsLinked(struPoolBlock* b, bool bWasFull) const
{
    return !bWasFull || m_ppBlockLists[b->m_nUnitSize] == b;
}

[[gnu::always_inline]] inline void* CMemoryPool::AllocUnit(struPoolBlock* b)
{
    uint64_t u;
    bool newGroup = false;
    switch (b->m_nType) {
    case MEMORY_POOL_BLOCK_SMALL: u = TakeUnit<1>(b, newGroup); break;
    case MEMORY_POOL_BLOCK_MEDIUM: u = TakeUnit<2>(b, newGroup); break;
    case MEMORY_POOL_BLOCK_LARGE: u = TakeUnit<3>(b, newGroup); break;
    case MEMORY_POOL_BLOCK_HUGE: u = TakeUnit<4>(b, newGroup); break;
    default:
        ReportError("Memory Pool: Invalid Memory Pool Type!");
        return nullptr;
    }
    if (u == kAllOnes) [[unlikely]]
        return nullptr;  // not reached: full blocks are unlinked first
    if (newGroup)
        PrefaultGroup(b, u + 1, b->m_nType / 5);
    uint8_t* unit = b->m_pFirstUnit + u * b->m_nStride;
    if (m_bNoFree)
        return unit;
    std::memcpy(unit, &b, sizeof(b));
    unit[8 + b->m_nUnitSize] = m_nPoolId;
    return unit + 8;
}


template <int L>
[[gnu::always_inline]] inline void CMemoryPool::FreeUnit(void* p, struPoolBlock* b)
{
    constexpr uint64_t kUnits = 1ull << (6 * L);
    const uint64_t n = b->m_nUnitSize;
    const uint64_t stride = b->m_nStride;
    uint8_t* user = static_cast<uint8_t*>(p);
    const uint64_t offset = static_cast<uint64_t>(user - 8 - b->m_pFirstUnit);
    // A pointer that is not the start of one of the block's units would
    // make us touch bitmap words outside the header.
    const uint64_t u = DivideByStride(offset, stride);
    if (u >= kUnits || u * stride != offset || n > MEMORY_POOL_MAX_UNIT_SIZE) [[unlikely]] {
        ReportError("Memory Pool: The memory was not allocated from pool or the memory has already been freed.");
        return;
    }
    if (user[n] != m_nPoolId) [[unlikely]]
        ReportError("Memory Pool: The check code of the memory allocated from pool is wrong. There may be buffer overflow.");

    const bool wasFull = b->m_nTopFull == kAllOnes;
    if (!(LeafWords<L>(b)[u >> 6] & (1ull << (u & 63)))) [[unlikely]] {
        ReportError("Memory Pool: The memory was not allocated from pool or the memory has already been freed.");
    } else {
        ReleaseUnitBits<L>(b, u);
        if (m_pLiveCounts[n] > 0)
            --m_pLiveCounts[n];
    }

    // Usually the block still has units in use and is in its list.
    if (b->m_nTopUsed != 0 && IsLinked(b, wasFull)) [[likely]]
        return;
    AfterUnitRelease(b, wasFull);
}

// A release left the block empty, or freed a unit of a full block that is
// not in its list.
[[gnu::noinline]] void CMemoryPool::AfterUnitRelease(struPoolBlock* b, bool wasFull)
{
    const uint64_t n = b->m_nUnitSize;
    struPoolBlock*& head = m_ppBlockLists[n];
    if (b->m_nTopUsed != 0) {
        if (head) {
            b->m_pNext = head->m_pNext;
            head->m_pNext = b;
        } else {
            head = b;
            b->m_pNext = nullptr;
        }
        return;
    }
    // Empty: the last block of a size stays as a reserve.
    if (head == b && !b->m_pNext)
        return;
    if (IsLinked(b, wasFull))
        RemovePoolFromList(n, b);
    ForgetBlock(b);
    m_treeSystemMemory.RemoveKeyValue(&b, sizeof(b), 1);
}

void* CMemoryPool::Malloc(uint64_t nSize)
{
    ++m_nRequestCount;
    // The tables are made only after the pool's first five requests.
    if (nSize > MEMORY_POOL_MAX_UNIT_SIZE || !m_pLiveCounts) [[unlikely]]
        return MallocSlow(nSize, m_nRequestCount - 1);
    // The common case: a size served from blocks whose head has room. It
    // makes no call, so it needs no saved registers; everything else goes
    // to MallocSlow, which redoes the steps in full.
    uint64_t& live = m_pLiveCounts[nSize];
    struPoolBlock* head = m_ppBlockLists[nSize];
    if (live < 5 || !head) [[unlikely]]
        return MallocSlow(nSize, m_nRequestCount - 1);
    if (IsSoleBlock(head)) {
        // The pending release and this request leave the bits as they are.
        m_pSoleBlock = nullptr;
        ++live;
        uint8_t* unit = m_pSoleUnit;  // never in no-free mode: no release is made there
        std::memcpy(unit, &head, sizeof(head));
        unit[8 + nSize] = m_nPoolId;
        return unit + 8;
    }
    if (head->m_nTopFull == kAllOnes) [[unlikely]]
        return MallocSlow(nSize, m_nRequestCount - 1);
    switch (head->m_nType) {
    case MEMORY_POOL_BLOCK_SMALL: return AllocFrom<1>(head, nSize);
    case MEMORY_POOL_BLOCK_MEDIUM: return AllocFrom<2>(head, nSize);
    case MEMORY_POOL_BLOCK_LARGE: return AllocFrom<3>(head, nSize);
    case MEMORY_POOL_BLOCK_HUGE: return AllocFrom<4>(head, nSize);
    default: return MallocSlow(nSize, m_nRequestCount - 1);
    }
}

// A unit of the head block, which has room, for a size past its warm-up.
template <int L>
[[gnu::noinline]] void* CMemoryPool::AllocFrom(struPoolBlock* head, uint64_t nSize)
{
    bool newGroup = false;
    const uint64_t u = TakeUnit<L>(head, newGroup);
    if (u == kAllOnes) [[unlikely]]
        return nullptr;  // not reached: the head is not full
    ++m_pLiveCounts[nSize];
    uint8_t* unit = head->m_pFirstUnit + u * head->m_nStride;
    if (!m_bNoFree) {
        std::memcpy(unit, &head, sizeof(head));
        unit[8 + nSize] = m_nPoolId;
        unit += 8;
    }
    if (newGroup) [[unlikely]]
        return PrefaultGroupFor(head, u + 1, 1ull << (6 * L), unit);
    return unit;
}

// Malloc's steps after the request count, for every case (warm-up, heap
// allocations, a full or missing head).
[[gnu::noinline]] void* CMemoryPool::MallocSlow(uint64_t nSize, uint64_t nBefore)
{
    SettleRelease();
    if (nBefore < 5 || nSize > MEMORY_POOL_MAX_UNIT_SIZE)
        return MallocHeap(nSize);

    if (!m_ppBlockLists) {
        m_ppBlockLists = static_cast<struPoolBlock**>(std::calloc(kTableEntries, sizeof(struPoolBlock*)));
        m_pLiveCounts = static_cast<uint64_t*>(std::calloc(kTableEntries, sizeof(uint64_t)));
        if (!m_ppBlockLists || !m_pLiveCounts) {
            std::free(m_ppBlockLists);
            std::free(m_pLiveCounts);
            m_ppBlockLists = nullptr;
            m_pLiveCounts = nullptr;
            return MallocHeap(nSize);
        }
    }

    uint64_t& live = m_pLiveCounts[nSize];
    ++live;
    if (live <= 5) {
        void* p = MallocHeap(nSize);
        if (!p)
            --live;
        return p;
    }

    struPoolBlock*& head = m_ppBlockLists[nSize];
    while (head && head->m_nTopFull == kAllOnes) {
        struPoolBlock* full = head;
        head = full->m_pNext;
        full->m_pNext = nullptr;
        if (m_bNoFree) {
            full->m_pNext = m_pFullBlocks;
            m_pFullBlocks = full;
        }
    }
    if (!head && (!CreateBlock(nSize) || !head)) {
        ReportError("Memory Pool: Create Momery Pool Block error!");
        --live;
        return nullptr;
    }
    void* p = AllocUnit(head);
    if (!p)
        --live;
    return p;
}

int CMemoryPool::CreateBlock(uint64_t nSize)
{
    uint64_t live = m_pLiveCounts[nSize];
    if (nSize <= 32 && live >= 1310720 && MakeBlock(nSize, MEMORY_POOL_BLOCK_HUGE))
        return 1;
    if (nSize <= 512 && live >= 20480 && MakeBlock(nSize, MEMORY_POOL_BLOCK_LARGE))
        return 1;
    if (live >= 320) {
        if (MakeBlock(nSize, MEMORY_POOL_BLOCK_MEDIUM))
            return 1;
        ReportError("Memory Pool: Fail to allocate 4096 units memory pool. Will allocate 64 bit units memory pool!");
    }
    return MakeBlock(nSize, MEMORY_POOL_BLOCK_SMALL) ? 1 : 0;
}

struPoolBlock* CMemoryPool::MakeBlock(uint64_t nSize, uint64_t nType)
{
    uint64_t stride = StrideFor(nSize, m_bNoFree != 0);
    uint64_t headerBytes = MemoryPoolHeaderWords(nType) * 8;
    const uint64_t nBytes = headerBytes + nType / 5 * stride;
    constexpr uint64_t kLargePage = 2 << 20;
    struPoolBlock* block;
    if (m_bLargePages && nBytes >= kLargePage) {
        block = static_cast<struPoolBlock*>(MallocFromSystemAligned(nBytes, kLargePage));
        if (!block)
            return nullptr;
        // Asked before the first touch, so that the pages are made large.
        AdviseLargePages(block, nBytes);
        std::memset(block, 0, headerBytes);
    } else {
        block = static_cast<struPoolBlock*>(MallocFromSystem(nBytes, true));
        if (!block)
            return nullptr;
    }
    block->m_nType = nType;
    block->m_nUnitSize = nSize;
    block->m_nStride = stride;
    block->m_pFirstUnit = reinterpret_cast<uint8_t*>(block) + headerBytes;
    block->m_pNext = nullptr;
    if (!m_bLargePages && (nType == MEMORY_POOL_BLOCK_LARGE || nType == MEMORY_POOL_BLOCK_HUGE))
        AdviseLargePages(block, nBytes);
    if (nType != MEMORY_POOL_BLOCK_SMALL)
        PrefaultForWriting(block, headerBytes + std::min(kPrefaultUnits, nType / 5) * stride);
    m_ppBlockLists[nSize] = block;
    return block;
}

void CMemoryPool::Free(void* p)
{
    if (!p || m_bNoFree) [[unlikely]]
        return;
    uint8_t* user = static_cast<uint8_t*>(p);
    uintptr_t owner;
    std::memcpy(&owner, user - 8, sizeof(owner));
    // The check code of a unit of up to 56 bytes lies in this line or the
    // next. Where exactly follows from the unit size in the block header,
    // known only after this load: without the prefetch a unit out of cache
    // would cost two misses one after the other.
    __builtin_prefetch(user + 56);
    if (reinterpret_cast<uintptr_t>(user) - owner < 64) [[unlikely]]
        return FreeHeap(p, reinterpret_cast<uint8_t*>(owner));
    // The common case: a unit of a block lately confirmed, released with
    // nothing to report. Like Malloc's, this path makes no call but tail
    // calls; FreeSlow redoes every step with its checks and reports.
    auto* block = reinterpret_cast<struPoolBlock*>(owner);
    if (m_pKnownBlocks[KnownSlot(block) % kKnownBlocks] != block) [[unlikely]]
        return FreeSlow(p);
    switch (block->m_nType) {
    case MEMORY_POOL_BLOCK_SMALL: return FreeFrom<1>(user, block);
    case MEMORY_POOL_BLOCK_MEDIUM: return FreeFrom<2>(user, block);
    case MEMORY_POOL_BLOCK_LARGE: return FreeFrom<3>(user, block);
    case MEMORY_POOL_BLOCK_HUGE: return FreeFrom<4>(user, block);
    default: return FreeSlow(p);
    }
}

// FreeUnit for a release with nothing to report; anything unusual goes
// untouched to the full path.
template <int L>
[[gnu::noinline]] void CMemoryPool::FreeFrom(uint8_t* user, struPoolBlock* b)
{
    constexpr uint64_t kUnits = 1ull << (6 * L);
    const uint64_t n = b->m_nUnitSize;
    const uint64_t stride = b->m_nStride;
    // The first unit follows the tier's header; taking its place from the
    // tier rather than from the header spares a load on the way to the bits.
    constexpr uint64_t kHeaderBytes = MemoryPoolHeaderWords(TierCode(L)) * 8;
    const uint64_t offset = static_cast<uint64_t>(user - 8 - reinterpret_cast<uint8_t*>(b)) - kHeaderBytes;
    const uint64_t u = DivideByStride(offset, stride);
    if (u >= kUnits || u * stride != offset || n > MEMORY_POOL_MAX_UNIT_SIZE || user[n] != m_nPoolId) [[unlikely]]
        return FreeSlow(user);
    // Not in the common release-and-take pair: the full path settles first.
    if (m_pSoleBlock) [[unlikely]]
        return FreeSlow(user);
    uint64_t& live = m_pLiveCounts[n];
    if (b->m_nTopFull == kAllOnes) {
        // Every unit is in use, this one too; the block stays in use and its
        // cursor is exhausted. A full block is in its list only as the head.
        live -= live != 0;
        if (m_ppBlockLists[n] == b) [[likely]] {
            m_pSoleBlock = b;
            m_nSoleType = TierCode(L);
            m_pSoleUnit = user - 8;
            return;
        }
        ReleaseFullBits<L>(b, u);
        return AfterUnitRelease(b, true);
    }
    const uint64_t leaf = LeafWords<L>(b)[u >> 6];
    if (!(leaf & (1ull << (u & 63)))) [[unlikely]]
        return FreeSlow(user);
    live -= live != 0;
    if (m_ppBlockLists[n] == b && IsBelowEveryFreeUnit<L>(b, u, leaf)) {
        m_pSoleBlock = b;
        m_nSoleType = TierCode(L);
        m_pSoleUnit = user - 8;
        return;
    }
    ReleaseUnitBits<L>(b, u);
    // A block that was not full is in its list.
    if (b->m_nTopUsed == 0) [[unlikely]]
        return AfterUnitRelease(b, false);
}

[[gnu::noinline]] void CMemoryPool::FreeSlow(void* p)
{
    SettleRelease();
    struPoolBlock* block;
    std::memcpy(&block, static_cast<uint8_t*>(p) - 8, sizeof(block));
    if (!IsKnownBlock(block)) {
        ReportError("Memory Pool: The memory pool doesn't exist. The memory is not allocated from pool or it was freed twice or there was buffer overflow.");
        return;
    }
    switch (block->m_nType) {
    case MEMORY_POOL_BLOCK_SMALL: FreeUnit<1>(p, block); break;
    case MEMORY_POOL_BLOCK_MEDIUM: FreeUnit<2>(p, block); break;
    case MEMORY_POOL_BLOCK_LARGE: FreeUnit<3>(p, block); break;
    case MEMORY_POOL_BLOCK_HUGE: FreeUnit<4>(p, block); break;
    default: ReportError("Memory Pool: Free: Invalid Memory Pool Type! Fail to free."); break;
    }
}

[[gnu::noinline]] void CMemoryPool::FreeHeap(void*, uint8_t* start)
{
    if (!m_treeSystemMemory.Find(&start, sizeof(start))) {
        ReportError("Memory Pool: The memory allocated from system doesn't exist. The memory is not allocated from system or it was freed twice or there was buffer overflow.");
        return;
    }
    uint64_t n;
    std::memcpy(&n, start, 8);
    if (start[16 + n] != m_nPoolId)
        ReportError("Memory Pool: The check code of memory allocated from system is wrong. The memory is not allocated from system or it was freed twice or there was buffer overflow.");
    m_treeSystemMemory.RemoveKeyValue(&start, sizeof(start), 1);
    if (n <= MEMORY_POOL_MAX_UNIT_SIZE && m_pLiveCounts && m_pLiveCounts[n] > 0)
        --m_pLiveCounts[n];
}

int CMemoryPool::RemovePoolFromList(uint64_t nSize, struPoolBlock* pBlock)
{
    struPoolBlock* prev = nullptr;
    for (struPoolBlock* cur = m_ppBlockLists[nSize]; cur; prev = cur, cur = cur->m_pNext) {
        if (!IsValidTier(cur->m_nType))
            ReportError("Memory Pool: Can't mix MEMORY_POOL_BLOCK_SMALL, MEMORY_POOL_BLOCK_MEDIUM and MEMORY_POOL_BLOCK_HUGE.");
        if (cur == pBlock) {
            if (prev)
                prev->m_pNext = cur->m_pNext;
            else
                m_ppBlockLists[nSize] = cur->m_pNext;
            cur->m_pNext = nullptr;
            return 1;
        }
    }
    ReportError("Memory Pool: Remove Pool From List failed.");
    return 0;
}

void* CMemoryPool::RegisterObject(void* pObject)
{
    if (!pObject)
        return nullptr;
    if (m_treeObjects.Find(&pObject, sizeof(pObject))) {
        ReportError("Memory Pool: The object already exists in the memory pool!");
        return pObject;
    }
    if (!m_treeObjects.Insert(&pObject, sizeof(pObject), pObject))
        ReportError("Memory Pool: AddObject fail to add object to hash table! ");
    return pObject;
}

int CMemoryPool::UnregisterObject(void* pObject)
{
    if (!pObject)
        return 1;
    if (!m_treeObjects.Find(&pObject, sizeof(pObject))) {
        ReportError("Memory Pool: The object to delete doesn't exist. The object was not added to memory pool or has already been deleted.");
        return 0;
    }
    m_treeObjects.RemoveKeyValue(&pObject, sizeof(pObject), 1);
    return 1;
}
