#include "core/error_processor.h"
#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "core/memory_ztree.h"

#include "platform/cobject.h"
#include "platform/message_box.h"
#include "tests/support/error_report_test.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Reports = std::vector<std::string>;

class RecordingTest : public ErrorReportTest {};

// Counts what a tree releases.
struct CountingReleaser : CMemeryReleaserBase {
    std::vector<void*> released;
    void Release(void* p) override { released.push_back(p); }
};

// Values for the trie tests: distinct non-null pointers.
void* V(uintptr_t n)
{
    return reinterpret_cast<void*>(n * 16 + 16);
}

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

std::vector<void*> Values(CMemoryZTree& t, const std::string& key)
{
    std::vector<void*> out;
    for (MEM_ZTREE_VALUE_CHUNK* c = t.Find(key.data(), static_cast<uint32_t>(key.size())); c; c = c->m_pNextChunk)
        out.push_back(c->m_pValue);
    return out;
}

using MemoryZTreeTest = RecordingTest;

TEST_F(MemoryZTreeTest, InitTwiceReportsAndKeepsTheTree)
{
    CMemoryZTree t;
    t.Init();
    ASSERT_EQ(t.Insert("ab", 2, V(1)), 1);
    void* root = t.GetRoot();
    t.Init();
    EXPECT_EQ(TakeReports(), Reports{"CMemoryZTree alredy initialized."});
    EXPECT_EQ(t.GetRoot(), root);
    EXPECT_EQ(Values(t, "ab"), std::vector<void*>{V(1)});
    t.Clear(0);
    EXPECT_EQ(t.GetRoot(), nullptr);
    EXPECT_EQ(t.Find("ab", 2), nullptr);
}

// Prefixes and the split shapes: a key parting from a run at its last bit,
// at its first bit and in its middle; keys that end where a run ends or
// inside a branch.
TEST_F(MemoryZTreeTest, SplitShapesKeepEveryKeyAndValue)
{
    const std::vector<std::string> keys = {
        Bytes({0x61, 0x62, 0x63}),
        Bytes({0x61, 0x62, 0x62}),  // parts at the run's last bit
        Bytes({0xE1}),              // parts at the first bit below the root
        Bytes({0x61, 0x22}),        // parts in the middle of a run
        Bytes({0x61}),              // ends where a run ends
        Bytes({0x61, 0x62}),        // a prefix of others
        Bytes({0x61, 0x62, 0x63, 0x00, 0x01}),
        Bytes({0x60}),
        Bytes({0x61, 0x63}),
        std::string(),  // the empty key ends at the root
    };
    CMemoryZTree t;
    t.Init();
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(t.Insert(keys[i].data(), static_cast<uint32_t>(keys[i].size()), V(i)), 1);
        for (size_t j = 0; j <= i; ++j)
            ASSERT_EQ(Values(t, keys[j]), std::vector<void*>{V(j)}) << "after " << i << " key " << j;
    }
    // A key that parts from the first one in its first bit after the root:
    // two children, each a single run.
    CMemoryZTree u;
    u.Init();
    u.Insert("\x10\x20", 2, V(1));
    u.Insert("\x90\x20", 2, V(2));
    auto* root = static_cast<MEM_ZTREE_BRANCH_NODE*>(u.GetRoot());
    ASSERT_NE(root->m_pChild[0], nullptr);
    ASSERT_NE(root->m_pChild[1], nullptr);
    for (void* child : root->m_pChild) {
        ASSERT_FALSE(IsZTreeBranchNode(child));
        auto* run = static_cast<MEM_ZTREE_KEY_NODE*>(child);
        EXPECT_EQ(run->m_nBitLevelEnd - run->m_nBitLevelStart, 15u);
        EXPECT_EQ(run->m_pNext, nullptr);
        EXPECT_NE(run->m_pValueHead, nullptr);
    }
    t.Clear(0);
    u.Clear(0);
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(MemoryZTreeTest, SameKeyTwiceGivesTwoValuesRemovedTogether)
{
    CountingReleaser rel;
    CMemoryZTree t;
    t.SetReleaser(&rel);
    t.Init();
    t.Insert("\x01\x02", 2, V(1));
    t.Insert("\x01\x02", 2, V(2));
    EXPECT_EQ(Values(t, "\x01\x02"), (std::vector<void*>{V(1), V(2)}));
    EXPECT_EQ(t.RemoveKeyValue("\x01\x03", 2, 1), 0);
    EXPECT_TRUE(rel.released.empty());
    EXPECT_EQ(t.RemoveKeyValue("\x01\x02", 2, 1), 1);
    EXPECT_EQ(rel.released, (std::vector<void*>{V(1), V(2)}));
    // The root stays, an empty branch node.
    auto* root = static_cast<MEM_ZTREE_BRANCH_NODE*>(t.GetRoot());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_pChild[0], nullptr);
    EXPECT_EQ(root->m_pChild[1], nullptr);
    EXPECT_EQ(root->m_pValueHead, nullptr);
    t.Clear(1);
    EXPECT_EQ(TakeReports(), Reports{});
}

// Random inserts and removals of address-like keys against a map.
TEST_F(MemoryZTreeTest, RandomisedAgainstAMap)
{
    CountingReleaser rel;
    CMemoryZTree t;
    t.SetReleaser(&rel);
    t.Init();
    std::map<std::string, std::vector<void*>> model;
    std::mt19937_64 rng(99);
    uintptr_t next = 1;
    auto randomKey = [&] {
        // Shared prefixes and suffixes make splits and prunes at every depth.
        uint64_t v = (rng() % 64) | ((rng() % 4) << 20) | ((rng() % 3) << 45);
        std::string k(8, '\0');
        std::memcpy(k.data(), &v, 8);
        return k;
    };
    for (int step = 0; step < 20000; ++step) {
        std::string k = randomKey();
        if (rng() % 3) {
            void* v = V(next++);
            ASSERT_EQ(t.Insert(k.data(), 8, v), 1);
            model[k].push_back(v);
        } else {
            size_t before = rel.released.size();
            int had = model.count(k) ? 1 : 0;
            ASSERT_EQ(t.RemoveKeyValue(k.data(), 8, 1), had);
            if (had) {
                ASSERT_EQ(std::vector<void*>(rel.released.begin() + before, rel.released.end()), model[k]);
                model.erase(k);
            }
        }
        if (step % 500 == 0) {
            for (auto& [key, vals] : model)
                ASSERT_EQ(Values(t, key), vals);
        }
    }
    size_t remaining = 0;
    for (auto& kv : model)
        remaining += kv.second.size();
    size_t before = rel.released.size();
    t.Clear(1);
    EXPECT_EQ(rel.released.size() - before, remaining);
    EXPECT_EQ(TakeReports(), Reports{});
}

// Objects that count their deletions.
struct Tracked : CObject {
    explicit Tracked(int* count) : m_count(count) {}
    ~Tracked() override { ++*m_count; }
    int* m_count;
};

// CObject is not the first base: the registry must hand the releaser the
// CObject part.
struct Other {
    virtual ~Other() = default;
    long m_pad = 7;
};
struct MixedTracked : Other, CObject {
    explicit MixedTracked(int* count) : m_count(count) {}
    ~MixedTracked() override { ++*m_count; }
    int* m_count;
};

struct SessionObject : CkObject {
    explicit SessionObject(int* count) : m_count(count) {}
    ~SessionObject() override { ++*m_count; }
    int* m_count;
};

using PoolRegistryTest = RecordingTest;

TEST_F(PoolRegistryTest, RegisteredObjectsAreDeletedOnceAtTheEnd)
{
    int deleted = 0;
    {
        CMemoryPool pool;
        pool.SetObjectReleaser(&g_releaserCObject);
        EXPECT_EQ(pool.AddObject(nullptr), nullptr);
        EXPECT_EQ(pool.DeleteObject(nullptr), 1);
        auto* a = pool.AddObject(new Tracked(&deleted));
        auto* b = pool.AddObject(new MixedTracked(&deleted));
        EXPECT_EQ(pool.AddObject(a), a);
        EXPECT_EQ(TakeReports(), Reports{"Memory Pool: The object already exists in the memory pool!"});
        EXPECT_EQ(pool.DeleteObject(b), 1);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(pool.DeleteObject(b), 0);
        EXPECT_EQ(TakeReports(), Reports{"Memory Pool: The object to delete doesn't exist. The object was not added to memory pool or has already been deleted."});
        EXPECT_EQ(deleted, 1);

        // Not registered: reported, not touched.
        Tracked outside(&deleted);
        EXPECT_EQ(pool.DeleteObject(&outside), 0);
        EXPECT_EQ(TakeReports().size(), 1u);
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 3);  // a at destruction, `outside` leaving scope
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(PoolRegistryTest, FreeAllDeletesObjectsAndThePoolStaysUsable)
{
    int deleted = 0;
    CMemoryPool pool;
    pool.SetObjectReleaser(&g_releaserCObject);
    for (int i = 0; i < 10; ++i)
        pool.AddObject(new Tracked(&deleted));
    pool.FreeAll();
    EXPECT_EQ(deleted, 10);
    auto* t = pool.AddObject(new Tracked(&deleted));
    EXPECT_EQ(pool.DeleteObject(t), 1);
    EXPECT_EQ(deleted, 11);
    EXPECT_EQ(TakeReports(), Reports{});
}

TEST_F(PoolRegistryTest, SessionObjectsGoThroughTheirOwnReleaser)
{
    int deleted = 0;
    {
        CMemoryPool pool;
        pool.SetObjectReleaser(&g_releaserCkObject);
        pool.AddObject(new SessionObject(&deleted));
        auto* s = pool.AddObject(new SessionObject(&deleted));
        EXPECT_EQ(pool.DeleteObject(s), 1);
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(TakeReports(), Reports{});
}

// Registered objects go before the memory: their destructors may still
// release memory to the same pool.
struct HoldsPoolMemory : CObject {
    HoldsPoolMemory(CMemoryPool* pool, int* count) : m_pool(pool), m_count(count)
    {
        for (int i = 0; i < 20; ++i)
            m_blocks.push_back(pool->Malloc(48));
    }
    ~HoldsPoolMemory() override
    {
        for (void* p : m_blocks)
            m_pool->Free(p);
        ++*m_count;
    }
    CMemoryPool* m_pool;
    int* m_count;
    std::vector<void*> m_blocks;
};

TEST_F(PoolRegistryTest, ObjectDestructorsMayReleasePoolMemory)
{
    int deleted = 0;
    {
        CMemoryPool pool;
        pool.SetObjectReleaser(&g_releaserCObject);
        pool.AddObject(new HoldsPoolMemory(&pool, &deleted));
        pool.AddObject(new HoldsPoolMemory(&pool, &deleted));
        pool.FreeAll();
        EXPECT_EQ(deleted, 2);
        pool.AddObject(new HoldsPoolMemory(&pool, &deleted));
    }
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(TakeReports(), Reports{});
}

}  // namespace
