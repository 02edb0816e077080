/*
 * Tests a binary trie that maps byte-string keys to chains of 64-bit values. Walker rebuilds the
 * keys from the raw nodes bit by bit, and the tests compare its output, or the chain found for one
 * key, with literal lists or a std::map model. A tree takes keys after Init and has no root after
 * Clear until the next Init. The simulated allocation failure is a static setting of the pool, so
 * a test that switches it on must switch it off again.
 */
#include "core/ztree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Defaulted equality lets a whole walk be compared as one vector, keys and value order together.
struct Entry {
    std::string key;
    std::vector<int64_t> values;
    bool operator==(const Entry&) const = default;
};

// A null chunk gives an empty vector, so a missing key shows up as an ordinary mismatch instead of
// a crash.
std::vector<int64_t> ChainValues(const ZTREE_VALUE_CHUNK* c)
{
    std::vector<int64_t> out;
    for (; c; c = c->m_pNextChunk)
        for (int i = 0; i < CZTree::GetValueCount(c); ++i)
            out.push_back(c->m_nValues[i]);
    return out;
}

// Reads keys back the way the line tools do: the bits built so far travel
// down the walk; a run's bits are merged in from its byte array.
class Walker {
public:
    explicit Walker(bool ascending) : m_ascending(ascending) {}

    std::vector<Entry> Walk(void* root)
    {
        m_out.clear();
        // One zero byte is enough to start with, since SetBit grows the buffer as the walk goes
        // deeper.
        m_bits.assign(1, 0);
        Visit(root, 0);
        return m_out;
    }

private:
    void SetBit(uint32_t pos, uint32_t bit)
    {
        if (m_bits.size() <= pos / 8)
            m_bits.resize(pos / 8 + 1, 0);
        // Bits count from the top of each byte: position 10 is byte 1 with mask 0x80 >> 2 = 0x20.
        // This makes bit order agree with unsigned byte order.
        uint8_t mask = static_cast<uint8_t>(0x80 >> (pos % 8));
        // Clearing matters as much as setting, because the buffer still holds bits from a sibling
        // path walked earlier.
        m_bits[pos / 8] = static_cast<uint8_t>(bit ? (m_bits[pos / 8] | mask) : (m_bits[pos / 8] & ~mask));
    }
    void Emit(void* head, uint32_t nBits)
    {
        if (!head)
            return;
        // Keys are whole bytes, so a value at any other depth means a broken trie. The assertion
        // leaves Emit alone; the walk goes on.
        ASSERT_EQ(nBits % 8, 0u);
        m_out.push_back({std::string(reinterpret_cast<const char*>(m_bits.data()), nBits / 8),
                         ChainValues(static_cast<ZTREE_VALUE_CHUNK*>(head))});
    }
    // nBits is the depth in bits, which is also how much of m_bits is valid for this node.
    void Visit(void* node, uint32_t nBits)
    {
        if (!node)
            return;
        if (IsZTreeBranchNode(node)) {
            auto* b = static_cast<ZTREE_BRANCH_NODE*>(node);
            // A key that ends here is a prefix of those below it, so it comes before them
            // ascending and after them descending.
            if (m_ascending)
                Emit(b->m_pValueHead, nBits);
            for (int i = 0; i < 2; ++i) {
                int c = m_ascending ? i : 1 - i;
                if (b->m_pChild[c]) {
                    // The child index is itself the next key bit; a branch stores no bits of its
                    // own.
                    SetBit(nBits, static_cast<uint32_t>(c));
                    Visit(b->m_pChild[c], nBits + 1);
                }
            }
            if (!m_ascending)
                Emit(b->m_pValueHead, nBits);
            return;
        }
        auto* r = static_cast<ZTREE_KEY_NODE*>(node);
        EXPECT_EQ(r->m_nBitLevelStart, nBits % 8);  // the walkers rely on this
        uint32_t len = r->m_nBitLevelEnd - r->m_nBitLevelStart;
        for (uint32_t k = 0; k < len; ++k) {
            // Run levels are bit offsets into the run's own byte array. With start 3 and end 16
            // the run has 13 bits, and k = 5 reads pos 8, the top bit of byte 1.
            uint32_t pos = r->m_nBitLevelStart + k;
            SetBit(nBits + k, (r->m_pSharedKeys[pos / 8] >> (7 - pos % 8)) & 1u);
        }
        // A run's value belongs to the key that ends after its last bit, hence the depth nBits +
        // len.
        if (m_ascending) {
            Emit(r->m_pValueHead, nBits + len);
            Visit(r->m_pNext, nBits + len);
        } else {
            Visit(r->m_pNext, nBits + len);
            Emit(r->m_pValueHead, nBits + len);
        }
    }

    bool m_ascending;
    std::vector<uint8_t> m_bits;
    std::vector<Entry> m_out;
};

// Takes numbers because a string literal would end at a 0x00 byte when converted.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Passes the length explicitly, so zero bytes count as part of the key. The tests expect 1 for
// stored, 0 for a duplicate and -1 for failure.
int Add(CZTree& t, const std::string& key, int64_t v, uint64_t* bits = nullptr)
{
    return t.AddKeyValue(key.data(), static_cast<int32_t>(key.size()), v, bits);
}

ZTREE_VALUE_CHUNK* Get(const CZTree& t, const std::string& key)
{
    return t.GetKeyValue(key.data(), static_cast<int32_t>(key.size()));
}

TEST(ZTreeTest, WalksInUnsignedByteOrderBothWays)
{
    CZTree t;
    t.Init();
    // Added out of order, with "ab" a prefix of two others. 0x7F and 0x80 differ in the first bit,
    // and signed comparison would put 0x80 before 0x00.
    const std::vector<std::string> keys = {B({0x61, 0x62, 0x63}), B({0x61, 0x62}), B({0x61, 0x62, 0x64}),
                                           B({0x80}), B({0x7F, 0xFF}), B({0xFF}), B({0x00})};
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(Add(t, keys[i], static_cast<int64_t>(i)), 1);
    const std::vector<Entry> ascending = {
        {B({0x00}), {6}}, {B({0x61, 0x62}), {1}}, {B({0x61, 0x62, 0x63}), {0}}, {B({0x61, 0x62, 0x64}), {2}},
        {B({0x7F, 0xFF}), {4}}, {B({0x80}), {3}}, {B({0xFF}), {5}},
    };
    EXPECT_EQ(Walker(true).Walk(t.GetRoot()), ascending);
    EXPECT_EQ(Walker(false).Walk(t.GetRoot()), std::vector<Entry>(ascending.rbegin(), ascending.rend()));
}

// Random keys with shared prefixes, high bytes and repeats: the walks give
// the order of a map with unsigned comparison, values in insertion order.
TEST(ZTreeTest, RandomKeysWalkLikeASortedMap)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 rng(5);
    std::map<std::string, std::vector<int64_t>> model;  // std::string compares as unsigned char
    CZTree t;
    // The second round fills the same tree object again after Clear, with the generator running on
    // to other keys.
    for (int round = 0; round < 2; ++round) {
        t.Init();
        model.clear();
        for (int64_t v = 0; v < 5000; ++v) {
            std::string k;
            // Lengths run from 0 to 5, so the empty key occurs too and collects a long chain.
            size_t len = rng() % 6;
            for (size_t i = 0; i < len; ++i) {
                static const int alphabet[] = {0x00, 0x01, 0x61, 0x62, 0x7F, 0x80, 0xC3, 0xFF};
                k.push_back(static_cast<char>(alphabet[rng() % 8]));
            }
            if (rng() % 10 == 0)
                k += std::string(40 + rng() % 30, static_cast<char>('a' + rng() % 3));  // long runs
            ASSERT_EQ(Add(t, k, v), 1);
            model[k].push_back(v);
        }
        std::vector<Entry> expected;
        for (auto& [k, v] : model)
            expected.push_back({k, v});
        ASSERT_EQ(Walker(true).Walk(t.GetRoot()), expected);
        ASSERT_EQ(Walker(false).Walk(t.GetRoot()), std::vector<Entry>(expected.rbegin(), expected.rend()));
        for (auto& [k, v] : model)
            ASSERT_EQ(ChainValues(Get(t, k)), v);
        t.Clear();
    }
}

TEST(ZTreeTest, DuplicateBitsetKeepsTheFirstValue)
{
    CZTree t;
    t.Init();
    // Starts with all bits on: storing value 3 turns bit 3 off, while the refused 7 and 9 end with
    // their bits on.
    uint64_t bits[1] = {~0ull};
    EXPECT_EQ(Add(t, "line", 3, bits), 1);
    EXPECT_EQ(Add(t, "line", 7, bits), 0);
    EXPECT_EQ(Add(t, "line", 9, bits), 0);
    EXPECT_EQ(TestBit(bits, 3), 0);
    EXPECT_EQ(TestBit(bits, 7), 1);
    EXPECT_EQ(TestBit(bits, 9), 1);
    EXPECT_EQ(ChainValues(Get(t, "line")), std::vector<int64_t>{3});

    // Without a bitset a repeated key is no duplicate; its values are appended.
    CZTree u;
    u.Init();
    for (int64_t v : {3, 7, 9})
        EXPECT_EQ(Add(u, "line", v), 1);
    EXPECT_EQ(ChainValues(Get(u, "line")), (std::vector<int64_t>{3, 7, 9}));

    uint64_t wide[3] = {};
    SetBit(wide, 130, 1);
    // Bit 130 is word 130 / 64 = 2, bit 2, so the word reads 4. These bits count from the low end,
    // unlike key bits.
    EXPECT_EQ(wide[2], 4u);
    EXPECT_EQ(TestBit(wide, 130), 1);
    SetBit(wide, 130, 0);
    EXPECT_EQ(wide[2], 0u);
}

TEST(ZTreeTest, ValueChainsFillChunksOfFour)
{
    CZTree t;
    t.Init();
    for (int64_t v = 0; v < 5; ++v)
        Add(t, "k", v * 10);
    ZTREE_VALUE_CHUNK* first = Get(t, "k");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CZTree::GetValueCount(first), 4);
    ASSERT_NE(first->m_pNextChunk, nullptr);
    EXPECT_EQ(CZTree::GetValueCount(first->m_pNextChunk), 1);
    // A free slot holds -1, so the count and not the array size must bound a read.
    EXPECT_EQ(first->m_pNextChunk->m_nValues[1], -1);
    // The first chunk is also the start of the value head, which keeps a pointer to the chain's
    // last chunk.
    EXPECT_EQ(reinterpret_cast<ZTREE_VALUE_HEAD*>(first)->m_pLastChunk, first->m_pNextChunk);
    EXPECT_EQ(ChainValues(first), (std::vector<int64_t>{0, 10, 20, 30, 40}));
}

TEST(ZTreeTest, AddingWithTheChunkAnswersTheKeysFirstChunk)
{
    CZTree t;
    t.Init();
    ZTREE_VALUE_CHUNK* first = t.AddKeyValueChunk("k", 1, 7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, Get(t, "k"));
    // With 7 already stored, 11 is the fifth value and goes to a second chunk, yet the answer is
    // still the first one.
    for (int64_t v = 8; v < 12; ++v)
        EXPECT_EQ(t.AddKeyValueChunk("k", 1, v), first);
    EXPECT_EQ(ChainValues(first), (std::vector<int64_t>{7, 8, 9, 10, 11}));
    EXPECT_EQ(t.AddKeyValueChunk("k", 1, -1), nullptr);
    EXPECT_EQ(t.AddKeyValueChunk("k", -1, 1), nullptr);
    EXPECT_EQ(ChainValues(first), (std::vector<int64_t>{7, 8, 9, 10, 11}));
}

TEST(ZTreeTest, EmptyKeyPrefixesAndLongerKeys)
{
    CZTree t;
    t.Init();
    Add(t, "", 1);
    Add(t, "abc", 2);
    Add(t, "abd", 3);
    auto* root = static_cast<ZTREE_BRANCH_NODE*>(t.GetRoot());
    EXPECT_EQ(root->m_pValueHead, Get(t, ""));
    EXPECT_EQ(ChainValues(Get(t, "")), std::vector<int64_t>{1});
    // "ab" lies on the path to both longer keys but carries no value, so reaching a node is not
    // enough for a match.
    EXPECT_EQ(Get(t, "ab"), nullptr);
    EXPECT_EQ(Get(t, "a"), nullptr);
    EXPECT_EQ(Get(t, "abcd"), nullptr);
    EXPECT_EQ(Get(t, "abe"), nullptr);
}

TEST(ZTreeTest, ClearAndInitForgetEverything)
{
    CZTree t;
    t.Init();
    for (int64_t v = 0; v < 3000; ++v)
        Add(t, "key" + std::to_string(v), v);
    t.Clear();
    EXPECT_EQ(t.GetRoot(), nullptr);
    EXPECT_EQ(Add(t, "key1", 1), -1);  // no root until Init
    t.Init();
    for (int64_t v = 0; v < 3000; ++v)
        ASSERT_EQ(Get(t, "key" + std::to_string(v)), nullptr);
    Add(t, "key1", 5);
    EXPECT_EQ(ChainValues(Get(t, "key1")), std::vector<int64_t>{5});
    EXPECT_EQ(Walker(true).Walk(t.GetRoot()).size(), 1u);
}

TEST(ZTreeTest, ClearStartsTheBlockSizingAfresh)
{
    // Refilled after every Clear, the trie sizes its blocks by one fill, not
    // by all fills so far.
    CZTree t;
    // Each fill needs over 2000 branches, so a count running on through three rounds would pass
    // 6000 and break the upper bound.
    for (int round = 0; round < 3; ++round) {
        t.Init();
        for (int64_t v = 0; v < 3000; ++v)
            ASSERT_EQ(Add(t, "key" + std::to_string(v), v), 1);
        const uint64_t nBranch = t.GetLiveCount(sizeof(ZTREE_BRANCH_NODE));
        EXPECT_GT(nBranch, 2000u);
        EXPECT_LT(nBranch, 6000u) << round;
        t.Clear();
        EXPECT_EQ(t.GetLiveCount(sizeof(ZTREE_BRANCH_NODE)), 0u);
        EXPECT_EQ(t.GetLiveCount(sizeof(ZTREE_VALUE_HEAD)), 0u);
    }
}

TEST(ZTreeTest, RefillReusesTheBlocksOfTheLastFillAndGivesBackUnusedOnes)
{
    CZTree t;
    auto fill = [&t](const std::string& suffix) {
        bool ok = true;
        for (int64_t v = 0; v < 20000; ++v)
            ok = Add(t, "k" + std::to_string(v) + suffix, v) == 1 && ok;
        return ok;
    };
    auto noNewBlocks = [](bool bOn) {
        // Refuses requests of 2048 or more and lets smaller ones through. Without a capture the
        // lambda converts to the plain function pointer the hook takes.
        bool (*pfnFail)(uint64_t) = [](uint64_t n) { return n >= 2048; };
        CMemoryPool::SetSystemAllocFailureForTests(bOn ? pfnFail : nullptr);
    };
    t.Init();
    ASSERT_TRUE(fill(""));
    t.ClearForRefill();
    t.Init();
    noNewBlocks(true);
    EXPECT_TRUE(fill("")) << "the same sizes again need no new block";
    noNewBlocks(false);
    for (int64_t v = 0; v < 20000; v += 997)
        EXPECT_EQ(ChainValues(Get(t, "k" + std::to_string(v))), std::vector<int64_t>{v});
    EXPECT_EQ(Walker(true).Walk(t.GetRoot()).size(), 20000u);

    // Keys of other lengths leave the blocks of the short keys unused, and
    // the next refill gives those back.
    t.ClearForRefill();
    t.Init();
    ASSERT_TRUE(fill(std::string(40, 'x')));
    t.ClearForRefill();
    t.Init();
    noNewBlocks(true);
    // At least one add must now ask for a new block and be refused.
    EXPECT_FALSE(fill(""));
    noNewBlocks(false);
    t.Clear();
}

TEST(ZTreeTest, UnusableArgumentsStoreNothing)
{
    CZTree t;
    t.Init();
    // A negative value and a negative length are both refused, and the key stays absent.
    EXPECT_EQ(Add(t, "a", -1), -1);
    EXPECT_EQ(t.AddKeyValue("a", -1, 1, nullptr), -1);
    EXPECT_EQ(Get(t, "a"), nullptr);
}

}  // namespace

bool FailEveryTake(uint64_t)
{
    return true;
}

// Once the pool has nothing left, adding fails with -1 (never "stored" or
// "duplicate") and the trie keeps exactly the keys added before.
TEST(ZTreeTest, AddWithoutMemoryFailsAndKeepsEarlierKeys)
{
    CZTree t;
    t.Init();
    std::map<std::string, std::vector<int64_t>> model;
    std::mt19937 rng(5);
    auto randomKey = [&] {
        std::string k(1 + rng() % 12, '\0');
        for (char& c : k)
            c = static_cast<char>('a' + rng() % 4);
        return k;
    };
    for (int64_t v = 0; v < 200; ++v) {
        std::string k = randomKey();
        ASSERT_EQ(Add(t, k, v), 1);
        model[k].push_back(v);
    }
    CMemoryPool::SetSystemAllocFailureForTests(&FailEveryTake);
    int failures = 0;
    // Adds can still succeed from memory the pool already holds, so the model keeps growing until
    // 50 have failed.
    for (int64_t v = 200; v < 5000 && failures < 50; ++v) {
        std::string k = randomKey();
        int r = Add(t, k, v);
        ASSERT_NE(r, 0);
        if (r == 1)
            model[k].push_back(v);
        else
            ++failures;
    }
    CMemoryPool::SetSystemAllocFailureForTests(nullptr);
    EXPECT_EQ(failures, 50);

    std::vector<Entry> expected;
    for (auto& [k, values] : model)
        expected.push_back({k, values});
    EXPECT_EQ(Walker(true).Walk(t.GetRoot()), expected);
    for (auto& [k, values] : model)
        ASSERT_EQ(ChainValues(Get(t, k)), values) << k;
    // The tree must remain usable once memory is available again.
    EXPECT_EQ(Add(t, "fresh", 7), 1);
}
