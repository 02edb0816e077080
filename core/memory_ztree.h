#pragma once

#include <cstddef>
#include <cstdint>

class CMemeryReleaserBase;

// Node layout shared by CMemoryZTree and CZTree. Keys are byte strings read
// as bits, most significant bit of each byte first. The first 32-bit word
// tells the kinds apart: 0 for a branch node, the (non-zero) end bit level
// for a run node.
struct MEM_ZTREE_BRANCH_NODE {
    uint32_t m_nBitLevelEnd;  // always 0
    void* m_pChild[2];        // subtrees of keys whose next bit is 0 / 1
    void* m_pValueHead;       // values of the key that ends at this node
};

// A run of key bits that no other key shares. It stands for bits
// m_nBitLevelStart .. m_nBitLevelEnd - 1 of the byte array m_pSharedKeys;
// m_nBitLevelStart is always below 8 and equals the key position of the
// run's first bit modulo 8. A run made from a key is followed in the same
// allocation by its copy of the key bytes; one split off another points
// into the array of the node it came from.
struct MEM_ZTREE_KEY_NODE {
    uint32_t m_nBitLevelEnd;  // never 0
    uint8_t* m_pSharedKeys;
    uint32_t m_nBitLevelStart;
    void* m_pNext;            // the node after the run
    void* m_pValueHead;       // values of the key that ends right after the run
};

static_assert(sizeof(MEM_ZTREE_BRANCH_NODE) <= sizeof(MEM_ZTREE_KEY_NODE));

inline bool IsZTreeBranchNode(const void* pNode)
{
    return *static_cast<const uint32_t*>(pNode) == 0;
}

// CMemoryZTree's values: one pointer per chunk. The first chunk of a chain
// also records the chain's last chunk.
struct MEM_ZTREE_VALUE_CHUNK {
    MEM_ZTREE_VALUE_CHUNK* m_pNextChunk;
    void* m_pValue;
};
struct MEM_ZTREE_VALUE_HEAD {
    MEM_ZTREE_VALUE_CHUNK m_chunk;
    MEM_ZTREE_VALUE_CHUNK* m_pLastChunk;
};

// The walk and insertion steps the two tries share.
namespace ztree {

// Node memory for the insertion: returns zeroed memory of the given size, or
// null. ctx is passed through.
struct NodeAllocator {
    void* (*pfnAlloc)(void* ctx, size_t size);
    void (*pfnFree)(void* ctx, void* p);  // null when single nodes are never freed
    void* ctx;
};

inline uint32_t KeyBit(const uint8_t* key, uint32_t pos)
{
    return (key[pos >> 3] >> (7 - (pos & 7))) & 1u;
}

// Number of leading bits (at most the run's length and the remaining key
// bits) in which the key from bit position a agrees with the run.
uint32_t MatchRun(const MEM_ZTREE_KEY_NODE* pRun, const uint8_t* key, uint32_t a, uint32_t b);

// Walks down from pRoot (a branch node) to the node where the key ends,
// creating and splitting nodes as needed, and returns the address of that
// node's m_pValueHead. Null when node memory could not be had; the trie then
// holds the same keys as before.
void** InsertPath(void* pRoot, const uint8_t* key, uint32_t nKeyLen, const NodeAllocator& alloc);

// The m_pValueHead of the node where the key ends, or null. When pRing is
// given, the visited nodes are recorded in the ring of 8 (index *pRingIndex).
void* FindValueHead(void* pRoot, const uint8_t* key, uint32_t nKeyLen, void** pRing = nullptr,
                    int* pRingIndex = nullptr);

}  // namespace ztree

// A binary trie from short byte strings to lists of pointers, with nodes and
// chunks from the system heap. The pool keys its three indexes by the 8
// bytes of an address. Not thread-safe: every lookup rewrites the path ring.
class CMemoryZTree {
public:
    CMemoryZTree() = default;
    CMemoryZTree(const CMemoryZTree&) = delete;
    CMemoryZTree& operator=(const CMemoryZTree&) = delete;
    // Does nothing: the owner clears the tree first.
    ~CMemoryZTree() = default;

    void SetReleaser(CMemeryReleaserBase* pReleaser) { m_pReleaser = pReleaser; }
    // Makes the empty root; reports "CMemoryZTree alredy initialized." when
    // there is one already.
    void Init();
    // First value chunk of the key, or null when absent. Fills the path ring.
    MEM_ZTREE_VALUE_CHUNK* Find(const void* pKey, uint32_t nKeyLen);
    // Appends the value to the key's chain: 1, or 0 without memory.
    int Insert(const void* pKey, uint32_t nKeyLen, void* pValue);
    // Removes the key with all its values (released when bRelease): 1, or 0
    // when the key was absent.
    int RemoveKeyValue(const void* pKey, uint32_t nKeyLen, int bRelease);
    // Removes every node and chunk; Init must follow before the next use.
    void Clear(int bRelease);

    void* GetRoot() const { return m_pRoot; }

private:
    void ClearSubtree(void* pNode, int bRelease);
    void ReleaseChain(MEM_ZTREE_VALUE_CHUNK* pChunk, int bRelease);

    void* m_pRoot = nullptr;
    void* m_pPathRing[8] = {};
    int m_nRingIndex = 0;
    CMemeryReleaserBase* m_pReleaser = nullptr;
};
