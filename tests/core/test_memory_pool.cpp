#include "core/error_processor.h"
#include "core/memory_pool.h"

#include "platform/message_box.h"
#include "tests/support/error_report_test.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads the bookkeeping the public interface does not show.
class PoolProbe : public CMemoryPool {
public:
    using CMemoryPool::CMemoryPool;
    struPoolBlock* Head(uint64_t n) const { return m_ppBlockLists ? m_ppBlockLists[n] : nullptr; }
    bool OwnsSystemMemory(void* p) { return m_treeSystemMemory.Find(&p, sizeof(p)) != nullptr; }
    bool InList(uint64_t n, struPoolBlock* b) const
    {
        for (struPoolBlock* c = Head(n); c; c = c->m_pNext)
            if (c == b)
                return true;
        return false;
    }
    void SetLiveCount(uint64_t n, uint64_t count) { m_pLiveCounts[n] = count; }
    void Unlink(uint64_t n, struPoolBlock* b)
    {
        for (struPoolBlock** link = &m_ppBlockLists[n]; *link; link = &(*link)->m_pNext)
            if (*link == b) {
                *link = b->m_pNext;
                b->m_pNext = nullptr;
                return;
            }
    }
    // Size lists: no block twice, only the head may be full, every block
    // still owned by the pool.
    bool ListsAreSound(uint64_t n)
    {
        std::vector<struPoolBlock*> seen;
        for (struPoolBlock* c = Head(n); c; c = c->m_pNext) {
            if (std::find(seen.begin(), seen.end(), c) != seen.end())
                return false;
            if ((c != Head(n) && c->m_nTopFull == ~0ull) || !OwnsSystemMemory(c) || c->m_nUnitSize != n)
                return false;
            seen.push_back(c);
        }
        return true;
    }
};

uintptr_t Owner(const void* p)
{
    uintptr_t r;
    std::memcpy(&r, static_cast<const uint8_t*>(p) - 8, sizeof(r));
    return r;
}

bool IsHeap(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) - Owner(p) < 64;
}

struPoolBlock* BlockOf(const void* p)
{
    return reinterpret_cast<struPoolBlock*>(Owner(p));
}

uint64_t UnitIndex(const void* p)
{
    const struPoolBlock* b = BlockOf(p);
    return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - 8 - b->m_pFirstUnit) / b->m_nStride;
}

class MemoryPoolTest : public ErrorReportTest {
protected:
    // Brings size n of a new pool to the stage where it is served from blocks:
    // the five warm-up requests and five live heap allocations of n.
    static std::vector<void*> WarmUp(CMemoryPool& pool, uint64_t n)
    {
        std::vector<void*> held;
        for (int i = 0; i < 10; ++i)
            held.push_back(pool.Malloc(n));
        return held;
    }
};

using Reports = std::vector<std::string>;

TEST_F(MemoryPoolTest, ElevenRequestsOf40BytesTenFromHeapThenAUnit)
{
    PoolProbe pool;
    std::vector<void*> p;
    for (int i = 0; i < 11; ++i)
        p.push_back(pool.Malloc(40));
    for (int i = 0; i < 10; ++i) {
        auto* user = static_cast<uint8_t*>(p[i]);
        ASSERT_TRUE(IsHeap(user)) << i;
        EXPECT_EQ(Owner(user), reinterpret_cast<uintptr_t>(user - 16));
        uint64_t size;
        std::memcpy(&size, user - 16, 8);
        EXPECT_EQ(size, 40u);
        EXPECT_EQ(user[40], pool.GetPoolId());
    }
    ASSERT_FALSE(IsHeap(p[10]));
    struPoolBlock* b = BlockOf(p[10]);
    EXPECT_EQ(b->m_nType, MEMORY_POOL_BLOCK_SMALL);
    EXPECT_EQ(b->m_nUnitSize, 40u);
    EXPECT_EQ(b->m_pFirstUnit, reinterpret_cast<uint8_t*>(b) + 8 * 8);
    EXPECT_EQ(static_cast<uint8_t*>(p[10]), b->m_pFirstUnit + 8);
    EXPECT_EQ(static_cast<uint8_t*>(p[10])[40], pool.GetPoolId());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p[10]) % 8, 0u);
    EXPECT_EQ(pool.GetRequestCount(), 11u);
    EXPECT_EQ(pool.GetLiveCount(40), 6u);  // the warm-up requests are not counted
    for (void* q : p)
        pool.Free(q);
    EXPECT_EQ(pool.GetLiveCount(40), 0u);
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(MemoryPoolTest, UpTo1024BytesFromBlocksLargerAlwaysFromHeap)
{
    CMemoryPool pool;
    std::vector<void*> held = WarmUp(pool, 1024);
    for (uint64_t n : {uint64_t{0}, uint64_t{1024}}) {
        for (int i = 0; i < 5; ++i)
            held.push_back(pool.Malloc(n));
        void* p = pool.Malloc(n);
        held.push_back(p);
        EXPECT_FALSE(IsHeap(p)) << n;
        EXPECT_EQ(BlockOf(p)->m_nUnitSize, n);
    }
    for (int i = 0; i < 200; ++i) {
        void* p = pool.Malloc(1025);
        held.push_back(p);
        EXPECT_TRUE(IsHeap(p));
    }
    EXPECT_EQ(pool.GetLiveCount(1025), 0u);
    for (void* p : held)
        pool.Free(p);
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(MemoryPoolTest, UnitsComeInAddressOrderAndFreedOnesWaitForTheCursor)
{
    PoolProbe pool;
    std::vector<void*> held = WarmUp(pool, 40);
    std::vector<void*> units;
    for (int i = 0; i < 10; ++i)
        units.push_back(pool.Malloc(40));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(UnitIndex(units[i]), uint64_t(i));
    struPoolBlock* b = BlockOf(units[0]);
    pool.Free(units[5]);
    pool.Free(units[2]);
    for (uint64_t i = 10; i < 64; ++i) {
        void* p = pool.Malloc(40);
        ASSERT_EQ(BlockOf(p), b);
        ASSERT_EQ(UnitIndex(p), i);
        units.push_back(p);
    }
    // Cursor exhausted: the lowest free units come first.
    void* a = pool.Malloc(40);
    void* c = pool.Malloc(40);
    EXPECT_EQ(a, units[2]);
    EXPECT_EQ(c, units[5]);
    EXPECT_EQ(b->m_nTopFull, ~0ull);
    // The full block is unlinked at the next request and a new one made.
    void* d = pool.Malloc(40);
    EXPECT_NE(BlockOf(d), b);
    EXPECT_EQ(pool.Head(40), BlockOf(d));
    EXPECT_FALSE(pool.InList(40, b));
    // Releasing a unit of the full block links it in right after the head.
    pool.Free(units[30]);
    EXPECT_EQ(pool.Head(40)->m_pNext, b);
    EXPECT_TRUE(pool.InList(40, b));
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(MemoryPoolTest, MisuseIsReportedWordForWord)
{
    CMemoryPool pool;
    CMemoryPool other;
    std::vector<void*> held = WarmUp(pool, 40);
    std::vector<void*> heldOther = WarmUp(other, 40);
    void* unit = pool.Malloc(40);
    void* spare = pool.Malloc(40);
    ASSERT_FALSE(IsHeap(unit));

    // Overrun by one byte: reported, released all the same.
    static_cast<uint8_t*>(unit)[40] ^= 0xFF;
    uint64_t live = pool.GetLiveCount(40);
    pool.Free(unit);
    EXPECT_EQ(TakeReports(), Reports{"Memory Pool: The check code of the memory allocated from pool is wrong. There may be buffer overflow."});
    EXPECT_EQ(pool.GetLiveCount(40), live - 1);

    // Second release of a unit: the live count drops only once.
    unit = pool.Malloc(40);
    live = pool.GetLiveCount(40);
    pool.Free(unit);
    EXPECT_EQ(TakeReports(), Reports{});
    pool.Free(unit);
    EXPECT_EQ(TakeReports(), Reports{"Memory Pool: The memory was not allocated from pool or the memory has already been freed."});
    EXPECT_EQ(pool.GetLiveCount(40), live - 1);

    // Heap allocation overrun.
    void* big = pool.Malloc(2000);
    static_cast<uint8_t*>(big)[2000] ^= 0xFF;
    pool.Free(big);
    EXPECT_EQ(TakeReports(), Reports{"Memory Pool: The check code of memory allocated from system is wrong. The memory is not allocated from system or it was freed twice or there was buffer overflow."});

    // Pointers of another pool: reported, nothing released there.
    void* foreignUnit = other.Malloc(40);
    void* foreignHeap = other.Malloc(2000);
    uint64_t otherLive = other.GetLiveCount(40);
    pool.Free(foreignUnit);
    pool.Free(foreignHeap);
    EXPECT_EQ(TakeReports(), (Reports{
        "Memory Pool: The memory pool doesn't exist. The memory is not allocated from pool or it was freed twice or there was buffer overflow.",
        "Memory Pool: The memory allocated from system doesn't exist. The memory is not allocated from system or it was freed twice or there was buffer overflow.",
    }));
    EXPECT_EQ(other.GetLiveCount(40), otherLive);
    other.Free(foreignUnit);
    other.Free(foreignHeap);
    EXPECT_EQ(other.GetLiveCount(40), otherLive - 1);

    // A pointer inside a unit whose preceding bytes name the block: it is
    // not a unit start, so no bitmap word is touched.
    struPoolBlock* block = BlockOf(spare);
    std::memcpy(spare, &block, sizeof(block));
    pool.Free(static_cast<uint8_t*>(spare) + 8);
    pool.Free(nullptr);
    EXPECT_EQ(TakeReports(), Reports{"Memory Pool: The memory was not allocated from pool or the memory has already been freed."});
    pool.Free(spare);
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(MemoryPoolTest, LastEmptyBlockIsKeptOthersGoBackToTheHeap)
{
    PoolProbe pool;
    std::vector<void*> held = WarmUp(pool, 40);
    std::vector<void*> first;
    for (int i = 0; i < 64; ++i)
        first.push_back(pool.Malloc(40));
    struPoolBlock* b1 = BlockOf(first[0]);
    void* second = pool.Malloc(40);
    struPoolBlock* b2 = BlockOf(second);
    ASSERT_NE(b1, b2);
    pool.Free(first[0]);  // b1 linked in after the head b2
    ASSERT_EQ(pool.Head(40), b2);
    ASSERT_EQ(b2->m_pNext, b1);

    // b2 is empty but has a successor: back to the heap.
    pool.Free(second);
    EXPECT_FALSE(pool.OwnsSystemMemory(b2));
    EXPECT_EQ(pool.Head(40), b1);
    EXPECT_FALSE(pool.InList(40, b2));

    // b1, now the only block, stays when empty and serves the next request.
    for (int i = 1; i < 64; ++i)
        pool.Free(first[i]);
    EXPECT_TRUE(pool.OwnsSystemMemory(b1));
    EXPECT_EQ(pool.Head(40), b1);
    EXPECT_EQ(b1->m_nTopUsed, 0u);
    void* again = pool.Malloc(40);
    EXPECT_EQ(BlockOf(again), b1);
    EXPECT_EQ(TakeReports(), Reports{});
}

// The tier of each new block follows the live count at the moment it is made.
TEST_F(MemoryPoolTest, TierFollowsTheLiveCountAsASizeGrows)
{
    PoolProbe pool;
    std::vector<void*> held = WarmUp(pool, 40);
    std::vector<std::pair<uint64_t, uint64_t>> made;  // live count, tier
    struPoolBlock* last = nullptr;
    for (int i = 0; i < 21000; ++i) {
        void* p = pool.Malloc(40);
        ASSERT_NE(p, nullptr);
        if (BlockOf(p) != last) {
            last = BlockOf(p);
            made.emplace_back(pool.GetLiveCount(40), last->m_nType);
        }
        held.push_back(p);
    }
    ASSERT_GT(made.size(), 3u);
    for (auto [live, tier] : made) {
        uint64_t expected = live >= 20480 ? MEMORY_POOL_BLOCK_LARGE
                            : live >= 320 ? MEMORY_POOL_BLOCK_MEDIUM
                                          : MEMORY_POOL_BLOCK_SMALL;
        EXPECT_EQ(tier, expected) << "block made at live count " << live;
    }
    EXPECT_EQ(made.back().second, MEMORY_POOL_BLOCK_LARGE);
    EXPECT_EQ(made[5].second, MEMORY_POOL_BLOCK_MEDIUM);
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(MemoryPoolTest, TierChoiceAtTheThresholds)
{
    struct Case {
        uint64_t size;
        uint64_t live;  // the live count including the request being served
        uint64_t tier;
    };
    const Case cases[] = {
        {40, 319, MEMORY_POOL_BLOCK_SMALL},     {40, 320, MEMORY_POOL_BLOCK_MEDIUM},
        {1024, 320, MEMORY_POOL_BLOCK_MEDIUM},  {512, 20479, MEMORY_POOL_BLOCK_MEDIUM},
        {512, 20480, MEMORY_POOL_BLOCK_LARGE},  {513, 20480, MEMORY_POOL_BLOCK_MEDIUM},
        {32, 1310719, MEMORY_POOL_BLOCK_LARGE}, {32, 1310720, MEMORY_POOL_BLOCK_HUGE},
        {33, 1310720, MEMORY_POOL_BLOCK_LARGE}, {513, 1310720, MEMORY_POOL_BLOCK_MEDIUM},
        {0, 1310720, MEMORY_POOL_BLOCK_HUGE},
    };
    for (const Case& c : cases) {
        PoolProbe pool;
        std::vector<void*> held = WarmUp(pool, c.size);
        pool.SetLiveCount(c.size, c.live - 1);
        void* p = pool.Malloc(c.size);
        ASSERT_NE(p, nullptr);
        struPoolBlock* b = BlockOf(p);
        EXPECT_EQ(b->m_nType, c.tier) << c.size << " at " << c.live;
        EXPECT_EQ(b->m_pFirstUnit, reinterpret_cast<uint8_t*>(b) + 8 * MemoryPoolHeaderWords(c.tier));
        EXPECT_EQ(UnitIndex(p), 0u);
        // Size 32 in a huge block: the header and 16,777,216 units of stride 48.
        if (c.tier == MEMORY_POOL_BLOCK_HUGE && c.size == 32) {
            EXPECT_EQ(b->m_nStride, 48u);
        }
    }
    EXPECT_EQ(TakeReports(), Reports{});
}

uint64_t g_failFromBytes = 0;  // system takes of at least this many bytes fail

bool FailLargeTakes(uint64_t nBytes)
{
    return nBytes >= g_failFromBytes;
}

uint64_t BlockBytes(uint64_t tier, uint64_t stride)
{
    return MemoryPoolHeaderWords(tier) * 8 + tier / 5 * stride;
}

// A tier that cannot be had falls back to the next smaller one whose
// condition holds; only the medium tier's failure is reported, and when not
// even a small block can be made the request fails.
TEST_F(MemoryPoolTest, BlocksThatCannotBeHadFallBackTierByTier)
{
    constexpr uint64_t kStride = 48;  // 32 user bytes
    struct Case {
        uint64_t failFrom;
        uint64_t tier;  // 0: the request fails
        Reports reports;
    };
    const Case cases[] = {
        {BlockBytes(MEMORY_POOL_BLOCK_HUGE, kStride), MEMORY_POOL_BLOCK_LARGE, {}},
        {BlockBytes(MEMORY_POOL_BLOCK_LARGE, kStride), MEMORY_POOL_BLOCK_MEDIUM, {}},
        {BlockBytes(MEMORY_POOL_BLOCK_MEDIUM, kStride), MEMORY_POOL_BLOCK_SMALL,
         {"Memory Pool: Fail to allocate 4096 units memory pool. Will allocate 64 bit units memory pool!"}},
        {BlockBytes(MEMORY_POOL_BLOCK_SMALL, kStride), 0,
         {"Memory Pool: Fail to allocate 4096 units memory pool. Will allocate 64 bit units memory pool!",
          "Memory Pool: Create Momery Pool Block error!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failFrom);
        PoolProbe pool;
        std::vector<void*> held = WarmUp(pool, 32);
        pool.SetLiveCount(32, 1310719);
        g_failFromBytes = c.failFrom;
        CMemoryPool::SetSystemAllocFailureForTests(&FailLargeTakes);
        void* p = pool.Malloc(32);
        CMemoryPool::SetSystemAllocFailureForTests(nullptr);
        EXPECT_EQ(TakeReports(), c.reports);
        if (c.tier == 0) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(pool.GetLiveCount(32), 1310719u);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(BlockOf(p)->m_nType, c.tier);
        EXPECT_EQ(pool.GetLiveCount(32), 1310720u);
    }

    // A heap allocation the heap cannot give: null, nothing reported.
    CMemoryPool pool;
    g_failFromBytes = 2000;
    CMemoryPool::SetSystemAllocFailureForTests(&FailLargeTakes);
    EXPECT_EQ(pool.Malloc(2000), nullptr);
    CMemoryPool::SetSystemAllocFailureForTests(nullptr);
    EXPECT_EQ(TakeReports(), Reports{});
}

// With large pages, blocks of 2 MiB and more start on a 2 MiB boundary and
// serve their units like any other; smaller blocks and the failure seam are
// as without.
TEST_F(MemoryPoolTest, LargePagesAlignBigBlocksOnly)
{
    PoolProbe pool;
    pool.SetLargePages();
    std::vector<void*> held = WarmUp(pool, 1024);
    std::vector<void*> small = WarmUp(pool, 40);
    std::vector<void*> units;
    for (int i = 0; i < 5000; ++i) {
        units.push_back(pool.Malloc(1024));
        ASSERT_NE(units.back(), nullptr);
        std::memset(units.back(), i & 0xFF, 1024);
        small.push_back(pool.Malloc(40));
    }
    const struPoolBlock* pBig = BlockOf(units.back());
    ASSERT_EQ(pBig->m_nType, MEMORY_POOL_BLOCK_MEDIUM);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pBig) % (2 << 20), 0u);
    EXPECT_EQ(BlockOf(small.back())->m_nType, MEMORY_POOL_BLOCK_MEDIUM);
    EXPECT_LT(BlockBytes(MEMORY_POOL_BLOCK_MEDIUM, BlockOf(small.back())->m_nStride), uint64_t(2 << 20));
    for (size_t i = 0; i < units.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char*>(units[i])[1023], i & 0xFF) << i;
    std::shuffle(units.begin(), units.end(), std::mt19937(3));
    for (void* p : units)
        pool.Free(p);
    EXPECT_TRUE(pool.ListsAreSound(1024));
    EXPECT_EQ(TakeReports(), Reports{});

    // A block the heap cannot give falls back to the small tier.
    g_failFromBytes = 2 << 20;
    CMemoryPool::SetSystemAllocFailureForTests(&FailLargeTakes);
    for (int i = 0; i < 4200; ++i)
        units[size_t(i)] = pool.Malloc(1024);
    CMemoryPool::SetSystemAllocFailureForTests(nullptr);
    EXPECT_EQ(BlockOf(units[4199])->m_nType, MEMORY_POOL_BLOCK_SMALL);
    const Reports reports = TakeReports();
    ASSERT_FALSE(reports.empty());
    for (const std::string& r : reports)
        EXPECT_EQ(r, "Memory Pool: Fail to allocate 4096 units memory pool. Will allocate 64 bit units memory pool!");
}

// Blocks whose tier code was overwritten, and a list that lost a block.
TEST_F(MemoryPoolTest, DamagedBlocksAreReportedWordForWord)
{
    PoolProbe pool;
    std::vector<void*> held = WarmUp(pool, 40);
    std::vector<void*> first;
    for (int i = 0; i < 64; ++i)
        first.push_back(pool.Malloc(40));
    struPoolBlock* b = BlockOf(first[0]);
    void* second = pool.Malloc(40);
    struPoolBlock* c = BlockOf(second);
    ASSERT_EQ(pool.Head(40), c);

    c->m_nType = 7;
    uint64_t live = pool.GetLiveCount(40);
    EXPECT_EQ(pool.Malloc(40), nullptr);
    EXPECT_EQ(TakeReports(), Reports{"Memory Pool: Invalid Memory Pool Type!"});
    pool.Free(second);
    EXPECT_EQ(TakeReports(), Reports{"Memory Pool: Free: Invalid Memory Pool Type! Fail to free."});
    EXPECT_EQ(pool.GetLiveCount(40), live);

    // b emptied behind a damaged head: the walk that unlinks b reports it.
    for (void* p : first)
        pool.Free(p);
    EXPECT_EQ(TakeReports(), Reports{"Memory Pool: Can't mix MEMORY_POOL_BLOCK_SMALL, MEMORY_POOL_BLOCK_MEDIUM and MEMORY_POOL_BLOCK_HUGE."});
    EXPECT_FALSE(pool.OwnsSystemMemory(b));
    c->m_nType = MEMORY_POOL_BLOCK_SMALL;

    // A block missing from its list is still released when it empties.
    first.clear();
    for (int i = 0; i < 65; ++i)
        first.push_back(pool.Malloc(40));
    struPoolBlock* d = BlockOf(first.back());
    ASSERT_NE(d, c);
    ASSERT_EQ(BlockOf(first[63]), d);
    pool.Unlink(40, d);
    pool.Free(first[63]);
    pool.Free(first[64]);
    EXPECT_EQ(TakeReports(), Reports{"Memory Pool: Remove Pool From List failed."});
    EXPECT_FALSE(pool.OwnsSystemMemory(d));
}

// In every tier a block goes back to the heap exactly when its last unit in
// use is released (it is not the only block of its size).
TEST_F(MemoryPoolTest, EveryTierEmptiesExactlyAtItsLastRelease)
{
    struct Case {
        uint64_t tier;
        uint64_t size;
        uint64_t live;
        uint64_t units;  // allocated from the block, spanning its bitmap levels
    };
    const Case cases[] = {
        {MEMORY_POOL_BLOCK_SMALL, 40, 100, 64},
        {MEMORY_POOL_BLOCK_MEDIUM, 40, 320, 4096},
        {MEMORY_POOL_BLOCK_LARGE, 40, 20480, 2 * 4096 + 130},
        {MEMORY_POOL_BLOCK_HUGE, 32, 1310720, 262144 + 4096 + 70},
    };
    std::mt19937_64 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        PoolProbe pool;
        std::vector<void*> held = WarmUp(pool, c.size);
        std::vector<void*> small;
        for (int i = 0; i < 64; ++i)
            small.push_back(pool.Malloc(c.size));
        struPoolBlock* y = BlockOf(small[0]);
        ASSERT_EQ(y->m_nType, MEMORY_POOL_BLOCK_SMALL);
        pool.SetLiveCount(c.size, c.live - 1);
        std::vector<void*> units{pool.Malloc(c.size)};
        struPoolBlock* x = BlockOf(units[0]);
        ASSERT_EQ(x->m_nType, c.tier);
        pool.Free(small[0]);  // y follows x in the list
        ASSERT_EQ(x->m_pNext, y);
        while (units.size() < c.units)
            units.push_back(pool.Malloc(c.size));
        ASSERT_EQ(BlockOf(units.back()), x);

        std::shuffle(units.begin(), units.end(), rng);
        for (size_t i = 0; i + 1 < units.size(); ++i) {
            pool.Free(units[i]);
            ASSERT_NE(x->m_nTopUsed, 0u) << i;
        }
        ASSERT_TRUE(pool.OwnsSystemMemory(x));
        pool.Free(units.back());
        EXPECT_FALSE(pool.OwnsSystemMemory(x));
        EXPECT_EQ(pool.Head(c.size), y);
    }
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(MemoryPoolTest, FreeAllKeepsCountsAndDeletesEverything)
{
    CMemoryPool pool;
    std::vector<void*> held = WarmUp(pool, 40);
    for (int i = 0; i < 20600; ++i)
        held.push_back(pool.Malloc(40));
    held.push_back(pool.Malloc(5000));
    uint64_t requests = pool.GetRequestCount();
    uint64_t live = pool.GetLiveCount(40);
    pool.FreeAll();
    EXPECT_EQ(pool.GetRequestCount(), requests);
    EXPECT_EQ(pool.GetLiveCount(40), live);
    // No warm-up again: the next request of 40 opens a large block at once.
    void* p = pool.Malloc(40);
    ASSERT_FALSE(IsHeap(p));
    EXPECT_EQ(BlockOf(p)->m_nType, MEMORY_POOL_BLOCK_LARGE);
    EXPECT_EQ(UnitIndex(p), 0u);
    pool.Free(p);
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(MemoryPoolTest, NoFreeModeIgnoresReleasesAndKeepsUnitsBare)
{
    PoolProbe pool;
    pool.SetNoFree();
    EXPECT_EQ(pool.IsNoFree(), 1);
    for (int i = 0; i < 10; ++i)
        pool.Malloc(8);  // warm-up and the first five live of size 8
    void* a = pool.Malloc(8);
    void* b = pool.Malloc(8);
    void* c = pool.Malloc(20);
    struPoolBlock* block = pool.Head(8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(a), block->m_pFirstUnit);
    EXPECT_EQ(static_cast<uint8_t*>(b), block->m_pFirstUnit + 8);  // stride n, no back pointer
    EXPECT_EQ(block->m_nStride, 8u);
    EXPECT_EQ(pool.GetLiveCount(8), 7u);
    pool.Free(a);
    pool.Free(c);
    EXPECT_EQ(pool.GetLiveCount(8), 7u);
    EXPECT_EQ(block->m_nTopUsed, 0b11u);
    EXPECT_EQ(pool.Malloc(8), block->m_pFirstUnit + 16);
    EXPECT_EQ(pool.GetLiveCount(8), 8u);
    EXPECT_EQ(TakeReports(), Reports{});
}

// Random allocations and releases against a simple model: addresses never
// overlap, contents survive, and the live counts follow the rules.
TEST_F(MemoryPoolTest, RandomisedAgainstAModel)
{
    const uint64_t sizes[] = {0, 1, 7, 8, 24, 40, 100, 512, 1024, 1025, 3000};
    struct Live {
        uint64_t size;
        uint8_t fill;
    };
    PoolProbe pool;
    std::map<uint8_t*, Live> live;
    std::map<uint64_t, uint64_t> modelCounts;
    uint64_t requests = 0;
    std::mt19937_64 rng(2026);

    auto check = [&](uint8_t* p, const Live& l) {
        for (uint64_t i = 0; i < l.size; ++i)
            if (p[i] != static_cast<uint8_t>(l.fill + i))
                return false;
        return true;
    };
    for (int step = 0; step < 60000; ++step) {
        if (step == 30000) {
            pool.FreeAll();
            live.clear();
        }
        bool alloc = live.empty() || rng() % 100 < 55;
        if (alloc) {
            uint64_t n = sizes[rng() % std::size(sizes)];
            auto* p = static_cast<uint8_t*>(pool.Malloc(n));
            ASSERT_NE(p, nullptr);
            if (requests++ >= 5 && n <= 1024)
                ++modelCounts[n];
            // No overlap with a live neighbour (a zero-size one included).
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_GT(next->first, p + std::max<uint64_t>(n, 1) - 1);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LT(prev->first + std::max<uint64_t>(prev->second.size, 1) - 1, p);
            }
            Live l{n, static_cast<uint8_t>(rng())};
            for (uint64_t i = 0; i < n; ++i)
                p[i] = static_cast<uint8_t>(l.fill + i);
            live[p] = l;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            ASSERT_TRUE(check(it->first, it->second)) << "step " << step;
            uint64_t n = it->second.size;
            pool.Free(it->first);
            if (n <= 1024 && modelCounts[n] > 0)
                --modelCounts[n];
            live.erase(it);
        }
        if (step % 1000 == 0) {
            for (uint64_t n : sizes) {
                ASSERT_EQ(pool.GetLiveCount(n), n <= 1024 ? modelCounts[n] : 0u) << "size " << n << " step " << step;
                if (n <= 1024) {
                    ASSERT_TRUE(pool.ListsAreSound(n)) << "size " << n << " step " << step;
                }
            }
        }
    }
    for (auto& [p, l] : live)
        ASSERT_TRUE(check(p, l));
    EXPECT_EQ(pool.GetRequestCount(), requests);
    EXPECT_EQ(TakeReports(), Reports{});
}

// Which unit each request gets, kept apart from the pool's bitmaps: the
// head (full heads dropped at the request) hands out its cursor's unit, else
// its lowest free one; a block comes back right after the head at its first
// release and goes when it empties unless it is the only one in the list.
class UnitChoiceModel {
public:
    // The block and unit the next request must get; a null block: a new one.
    std::pair<struPoolBlock*, uint64_t> Next()
    {
        while (!m_list.empty() && m_blocks[m_list.front()].used == m_blocks[m_list.front()].units)
            m_list.erase(m_list.begin());
        if (m_list.empty())
            return {nullptr, 0};
        Block& b = m_blocks[m_list.front()];
        return {m_list.front(), b.cursor < b.units ? b.cursor : *b.freed.begin()};
    }
    // What Next would give, without dropping full heads; a null block when
    // the head is full or there is none.
    std::pair<struPoolBlock*, uint64_t> Peek()
    {
        if (m_list.empty() || m_blocks[m_list.front()].used == m_blocks[m_list.front()].units)
            return {nullptr, 0};
        Block& b = m_blocks[m_list.front()];
        return {m_list.front(), b.cursor < b.units ? b.cursor : *b.freed.begin()};
    }
    void Take(struPoolBlock* pb, uint64_t u)
    {
        if (m_list.empty()) {
            m_blocks[pb].units = pb->m_nType / 5;
            m_list.push_back(pb);
        }
        Block& b = m_blocks[pb];
        if (u == b.cursor)
            ++b.cursor;
        else
            b.freed.erase(u);
        b.bits.insert(u);
        ++b.used;
    }
    void Release(struPoolBlock* pb, uint64_t u)
    {
        Block& b = m_blocks[pb];
        b.bits.erase(u);
        b.freed.insert(u);
        --b.used;
        auto at = std::find(m_list.begin(), m_list.end(), pb);
        if (b.used == 0) {
            if (m_list.size() == 1 && at != m_list.end())
                return;
            if (at != m_list.end())
                m_list.erase(at);
            m_blocks.erase(pb);
        } else if (at == m_list.end()) {
            m_list.insert(m_list.empty() ? m_list.end() : m_list.begin() + 1, pb);
        }
    }
    // The leaf word of unit u as the model has it.
    uint64_t LeafWord(struPoolBlock* pb, uint64_t u)
    {
        uint64_t w = 0;
        const std::set<uint64_t>& bits = m_blocks[pb].bits;
        for (auto it = bits.lower_bound(u & ~63ull); it != bits.end() && *it < (u | 63); ++it)
            w |= 1ull << (*it & 63);
        if (bits.count(u | 63))
            w |= 1ull << 63;
        return w;
    }
    bool Owns(struPoolBlock* pb) const { return m_blocks.count(pb) != 0; }

private:
    struct Block {
        uint64_t units = 0;
        uint64_t cursor = 0;
        uint64_t used = 0;
        std::set<uint64_t> freed;  // free units below the cursor
        std::set<uint64_t> bits;   // used units
    };
    std::map<struPoolBlock*, Block> m_blocks;
    std::vector<struPoolBlock*> m_list;
};

// Shows the release the pool keeps pending: a released unit of the head
// block that the next request gets, whose bits are still set.
class PendingProbe : public PoolProbe {
public:
    struPoolBlock* PendingBlock() const { return m_pSoleBlock; }
    uint64_t PendingUnit() const { return UnitIndex(m_pSoleUnit + 8); }
};

// The words on unit u's path: the leaf word as the model has it (a pending
// release still marked used), and every full and used word above it
// summing up the words below.
::testing::AssertionResult PathWordsAgree(struPoolBlock* b, uint64_t u, UnitChoiceModel& model, const PendingProbe& pool)
{
    auto* extra = reinterpret_cast<uint64_t*>(b + 1);
    auto fail = [&](const char* what) { return ::testing::AssertionFailure() << what << " of unit " << u; };
    uint64_t leaf = model.LeafWord(b, u);
    if (pool.PendingBlock() == b && pool.PendingUnit() >> 6 == u >> 6)
        leaf |= 1ull << (pool.PendingUnit() & 63);
    if (b->m_nType == MEMORY_POOL_BLOCK_SMALL)
        return b->m_nTopFull == leaf && b->m_nTopUsed == leaf ? ::testing::AssertionSuccess() : fail("top words");
    // Full and used words of one level from the 64 words below them.
    auto sums = [](const uint64_t* full, const uint64_t* used, uint64_t& f, uint64_t& d) {
        f = d = 0;
        for (int i = 0; i < 64; ++i) {
            f |= uint64_t(full[i] == ~0ull) << i;
            d |= uint64_t(used[i] != 0) << i;
        }
    };
    uint64_t f, d;
    if (b->m_nType == MEMORY_POOL_BLOCK_MEDIUM) {
        if (extra[u >> 6] != leaf)
            return fail("leaf word");
        sums(extra, extra, f, d);
        return b->m_nTopFull == f && b->m_nTopUsed == d ? ::testing::AssertionSuccess() : fail("top words");
    }
    if (b->m_nType != MEMORY_POOL_BLOCK_LARGE)
        return fail("tier");
    const uint64_t* leaves = extra + 128;
    const uint64_t g = u >> 12;
    if (leaves[u >> 6] != leaf)
        return fail("leaf word");
    sums(leaves + 64 * g, leaves + 64 * g, f, d);
    if (extra[g] != f || extra[64 + g] != d)
        return fail("second-level words");
    sums(extra, extra + 64, f, d);
    return b->m_nTopFull == f && b->m_nTopUsed == d ? ::testing::AssertionSuccess() : fail("top words");
}

// Random requests and releases, kept near a target that moves between
// "almost empty" and "just past a full block", so that blocks fill, come
// back with a single free unit (handed out again without a search), empty
// and go. Every unit choice follows the model, every bitmap word on the
// touched path agrees, a release is left pending only when its unit is
// what the next request gets and only until the next step, and double
// releases and overruns interleaved with it are reported as always.
TEST_F(MemoryPoolTest, UnitChoiceFollowsTheRuleUnderInterleavings)
{
    struct Case {
        uint64_t liveFrom;  // live count set before the first block: its tier
        uint64_t units;     // units of a block of that tier
        uint64_t prefill;   // units taken before the random steps
        int steps;
    };
    const Case cases[] = {
        {0, 64, 0, 40000},
        {400, 4096, 0, 120000},
        {20480, 262144, 262144 - 300, 60000},
    };
    const std::string kFreedTwice = "Memory Pool: The memory was not allocated from pool or the memory has already been freed.";
    const std::string kOverrun = "Memory Pool: The check code of the memory allocated from pool is wrong. There may be buffer overflow.";
    std::mt19937_64 rng(43);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        PendingProbe pool;
        std::vector<void*> warm = WarmUp(pool, 40);  // held: every later request is a unit
        if (c.liveFrom)
            pool.SetLiveCount(40, c.liveFrom);
        uint64_t live = pool.GetLiveCount(40);
        UnitChoiceModel model;
        std::vector<void*> held;
        void* lastFreed = nullptr;
        bool lastOverrun = false;
        int pending = 0;
        const std::vector<uint64_t> targets =
            c.prefill ? std::vector<uint64_t>{c.units - 1, c.units, c.units + 2, c.units - 150, c.units, c.units + 1}
                      : std::vector<uint64_t>{3, c.units - 1, c.units, c.units + 2, c.units / 2, c.units, c.units + 1, 1};
        uint64_t target = targets[0];
        bool takeNext = false;  // a request right after a release
        for (int step = -static_cast<int>(c.prefill); step < c.steps; ++step) {
            if (step >= 0 && step % (c.steps / 16) == 0)
                target = targets[(step / (c.steps / 16)) % targets.size()];
            const uint64_t r = rng() % 100;
            // At the target a release, mostly followed by a request.
            const bool take = step < 0 || held.empty() || takeNext ||
                              (held.size() != target && (held.size() < target ? r < 90 : r < 10));
            if (take) {
                takeNext = false;
                auto [block, unit] = model.Next();
                void* p = pool.Malloc(40);
                ASSERT_NE(p, nullptr);
                if (block) {
                    ASSERT_EQ(BlockOf(p), block) << "step " << step;
                    ASSERT_EQ(UnitIndex(p), unit) << "step " << step;
                } else {
                    ASSERT_FALSE(model.Owns(BlockOf(p))) << "step " << step;
                    ASSERT_EQ(UnitIndex(p), 0u) << "step " << step;
                }
                model.Take(BlockOf(p), UnitIndex(p));
                ASSERT_EQ(pool.PendingBlock(), nullptr) << "step " << step;
                ASSERT_TRUE(PathWordsAgree(BlockOf(p), UnitIndex(p), model, pool)) << "step " << step;
                held.push_back(p);
                ++live;
                lastFreed = nullptr;
            } else if (lastFreed && r % 16 == 0) {
                // The unit just released, again: reported, nothing changes
                // (its check code too, if it was overrun).
                pool.Free(lastFreed);
                const Reports expected = lastOverrun ? Reports{kOverrun, kFreedTwice} : Reports{kFreedTwice};
                ASSERT_EQ(TakeReports(), expected) << "step " << step;
                ASSERT_EQ(pool.PendingBlock(), nullptr) << "step " << step;
            } else {
                size_t k = rng() % held.size();
                // Often a unit of a full head block: the release is left pending.
                struPoolBlock* head = pool.Head(40);
                if (head && head->m_nTopFull == ~0ull && r % 3 == 0)
                    for (size_t i = 0; i < held.size() && BlockOf(held[k]) != head; ++i)
                        k = (k + 1) % held.size();
                void* p = held[k];
                held[k] = held.back();
                held.pop_back();
                const bool overrun = r % 23 == 0;
                if (overrun)
                    static_cast<uint8_t*>(p)[40] ^= 0x5A;
                struPoolBlock* b = BlockOf(p);
                const uint64_t u = UnitIndex(p);
                pool.Free(p);
                ASSERT_EQ(TakeReports(), overrun ? Reports{kOverrun} : Reports{}) << "step " << step;
                model.Release(b, u);
                // Left pending only when it is what the next request gets.
                if (pool.PendingBlock()) {
                    ++pending;
                    ASSERT_EQ(pool.PendingBlock(), b) << "step " << step;
                    ASSERT_EQ(pool.PendingUnit(), u) << "step " << step;
                    ASSERT_EQ(model.Peek(), std::make_pair(b, u)) << "step " << step;
                }
                if (model.Owns(b)) {
                    ASSERT_TRUE(PathWordsAgree(b, u, model, pool)) << "step " << step;
                    ASSERT_TRUE(pool.OwnsSystemMemory(b));
                } else {
                    ASSERT_FALSE(pool.OwnsSystemMemory(b)) << "step " << step;
                }
                --live;
                lastFreed = model.Owns(b) ? p : nullptr;
                lastOverrun = overrun;
                takeNext = r % 5 != 0;
            }
            ASSERT_EQ(pool.GetLiveCount(40), live) << "step " << step;
        }
        EXPECT_TRUE(pool.ListsAreSound(40));
        EXPECT_GT(pending, c.steps / 100);
    }
    EXPECT_EQ(TakeReports(), Reports{});
}

// A release from a full head block is left pending; whatever comes next
// (the request that takes it back, a second release of it or of another
// unit, an overrun report, a request of another size, a damaged header, a
// reset) finds the unit, the reports and the counts as without it.
TEST_F(MemoryPoolTest, PendingReleaseMeetsEveryNextStep)
{
    struct Tier {
        uint64_t liveFrom;
        uint64_t units;
    };
    const Tier tiers[] = {{0, 64}, {400, 4096}, {20480, 262144}};
    const std::string kFreedTwice = "Memory Pool: The memory was not allocated from pool or the memory has already been freed.";
    const std::string kOverrun = "Memory Pool: The check code of the memory allocated from pool is wrong. There may be buffer overflow.";
    enum Next { TakeBack, SameAgain, Another, Overrun, OtherSize, DamagedHeader, Reset };
    for (const Tier& t : tiers) {
        for (Next next : {TakeBack, SameAgain, Another, Overrun, OtherSize, DamagedHeader, Reset}) {
            SCOPED_TRACE(::testing::Message() << t.units << " units, next step " << next);
            PendingProbe pool;
            std::vector<void*> warm = WarmUp(pool, 40);
            if (t.liveFrom)
                pool.SetLiveCount(40, t.liveFrom);
            std::vector<void*> units;
            for (uint64_t i = 0; i < t.units; ++i)
                units.push_back(pool.Malloc(40));
            struPoolBlock* b = BlockOf(units[0]);
            ASSERT_EQ(BlockOf(units.back()), b);
            // A first release and request, so that later ones take the
            // common path.
            pool.Free(units[1]);
            ASSERT_EQ(pool.Malloc(40), units[1]);
            ASSERT_EQ(b->m_nTopFull, ~0ull);
            const uint64_t live = pool.GetLiveCount(40);
            void* u = units[t.units / 2 + 3];
            void* v = units[5];
            if (next == Overrun)
                static_cast<uint8_t*>(u)[40] ^= 0x33;
            pool.Free(u);
            EXPECT_EQ(TakeReports(), next == Overrun ? Reports{kOverrun} : Reports{});
            EXPECT_EQ(pool.GetLiveCount(40), live - 1);
            if (next != Overrun) {
                EXPECT_EQ(pool.PendingBlock(), b);
            }
            switch (next) {
            case TakeBack:
            case Overrun:
                break;
            case SameAgain:
                pool.Free(u);
                EXPECT_EQ(TakeReports(), Reports{kFreedTwice});
                break;
            case Another:
                pool.Free(v);
                EXPECT_EQ(pool.Malloc(40), v);  // the lowest free unit first
                break;
            case OtherSize:
                warm.push_back(pool.Malloc(48));
                EXPECT_TRUE(IsHeap(warm.back()));
                break;
            case DamagedHeader:
                b->m_nType = 7;
                EXPECT_EQ(pool.Malloc(40), nullptr);
                EXPECT_EQ(TakeReports(), Reports{"Memory Pool: Invalid Memory Pool Type!"});
                b->m_nType = t.units * 5;
                break;
            case Reset:
                pool.FreeAll();
                EXPECT_EQ(pool.GetLiveCount(40), live - 1);
                EXPECT_EQ(UnitIndex(pool.Malloc(40)), 0u);
                EXPECT_EQ(pool.PendingBlock(), nullptr);
                continue;
            }
            EXPECT_EQ(pool.PendingBlock(), next == TakeBack ? b : nullptr);
            EXPECT_EQ(pool.Malloc(40), u);
            EXPECT_EQ(pool.PendingBlock(), nullptr);
            EXPECT_EQ(pool.GetLiveCount(40), live);
            // Full again: every word on u's path is all ones.
            EXPECT_EQ(b->m_nTopFull, ~0ull);
            EXPECT_EQ(b->m_nTopUsed, ~0ull);
            const uint64_t k = UnitIndex(u);
            if (t.units >= 4096) {
                const uint64_t* leaves = reinterpret_cast<uint64_t*>(b + 1) + (t.units == 4096 ? 0 : 128);
                EXPECT_EQ(leaves[k >> 6], ~0ull);
            }
            if (t.units == 262144) {
                EXPECT_EQ(reinterpret_cast<uint64_t*>(b + 1)[k >> 12], ~0ull);
            }
            // And the next request opens a new block.
            EXPECT_NE(BlockOf(pool.Malloc(40)), b);
            EXPECT_EQ(TakeReports(), Reports{});
        }
    }
}

// The release of the last unit in use of a head block is never left
// pending: the block goes back to the heap at once when another follows it.
TEST_F(MemoryPoolTest, HeadBlockEmptiedByItsLowestUnitGoesAtOnce)
{
    PendingProbe pool;
    std::vector<void*> held = WarmUp(pool, 40);
    std::vector<void*> a, b;
    for (int i = 0; i < 64; ++i)
        a.push_back(pool.Malloc(40));
    for (int i = 0; i < 64; ++i)
        b.push_back(pool.Malloc(40));
    struPoolBlock* blockA = BlockOf(a[0]);
    struPoolBlock* blockB = BlockOf(b[0]);
    ASSERT_NE(blockA, blockB);
    ASSERT_EQ(pool.Head(40), blockB);
    pool.Free(a[7]);  // A comes back after the head
    for (int i = 63; i >= 1; --i)
        pool.Free(b[static_cast<size_t>(i)]);
    pool.Free(b[0]);
    EXPECT_EQ(pool.PendingBlock(), nullptr);
    EXPECT_FALSE(pool.OwnsSystemMemory(blockB));
    EXPECT_EQ(pool.Head(40), blockA);
    EXPECT_EQ(pool.Malloc(40), a[7]);
    EXPECT_EQ(TakeReports(), Reports{});
}

}  // namespace
