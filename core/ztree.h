#pragma once

#include "core/memory_pool.h"
#include "core/memory_ztree.h"

#include <cstdint>

// Node kinds of CZTree: the layout of CMemoryZTree's nodes. A walk tells
// them apart by the first word (IsZTreeBranchNode).
using ZTREE_BRANCH_NODE = MEM_ZTREE_BRANCH_NODE;
using ZTREE_KEY_NODE = MEM_ZTREE_KEY_NODE;

// A key's values: chunks of four slots filled in order, -1 marking an empty
// slot. The first chunk of a chain also records the last chunk.
struct ZTREE_VALUE_CHUNK {
    ZTREE_VALUE_CHUNK* m_pNextChunk;
    int64_t m_nValues[4];
};
struct ZTREE_VALUE_HEAD {
    ZTREE_VALUE_CHUNK m_chunk;
    ZTREE_VALUE_CHUNK* m_pLastChunk;  // the chunk that takes the next value
};

// Byte-string keys to lists of 64-bit values (0 or more), with an optional
// duplicate bitset. Nodes and chunks come from the tree's own pool part in
// no-free mode, so the tree is filled, read and then cleared as a whole.
class CZTree : public CMemoryPool {
public:
    CZTree();
    ~CZTree() = default;

    // Makes a new empty root (an earlier tree becomes unreachable until
    // Clear). Must precede the first AddKeyValue and follow every Clear.
    void Init();
    // Drops every node and chunk at once; Init must follow.
    void Clear();
    // Clear for a trie that is filled again at once with keys much like
    // the last ones: the pool keeps the blocks it used for the next fill.
    void ClearForRefill();

    // Adds the value to the key: 1 when stored, 0 when counted as a
    // duplicate (a bitset is given and the key had a value: bit nValue is
    // set, nothing stored), -1 when memory could not be had or the
    // arguments are unusable (no root, negative length or value). Keys
    // added before stay readable after a failure.
    int AddKeyValue(const void* pKey, int32_t nKeyLen, int64_t nValue, uint64_t* pBitset);
    // AddKeyValue without a bitset that answers the key's first chunk, or
    // null when the value could not be stored.
    ZTREE_VALUE_CHUNK* AddKeyValueChunk(const void* pKey, int32_t nKeyLen, int64_t nValue);
    // The key's first chunk, or null when absent.
    ZTREE_VALUE_CHUNK* GetKeyValue(const void* pKey, int32_t nKeyLen) const;
    // Slots in use at the start of the chunk (0 to 4).
    static int GetValueCount(const ZTREE_VALUE_CHUNK* pChunk);
    void* GetRoot() const { return m_pRootNode; }
    // Bytes each key keeps after its value head for the trie's owner, zeroed
    // when the key is added; set before the first key.
    void SetHeadExtraBytes(uint32_t nBytes) { m_nHeadExtra = nBytes; }

private:
    static void* AllocNode(void* ctx, size_t size);
    void ForgetLiveCounts();
    // The key's value head (made when new), or null without memory.
    ZTREE_VALUE_HEAD* FindOrAddHead(const void* pKey, int32_t nKeyLen);
    int AppendValue(ZTREE_VALUE_HEAD* head, int64_t nValue);

    void* m_pRootNode = nullptr;
    uint32_t m_nHeadExtra = 0;
};

// Bit v of a bitset of 64-bit words: bit v % 64 of word v / 64.
int TestBit(const uint64_t* pBitset, uint64_t nBit);
void SetBit(uint64_t* pBitset, uint64_t nBit, uint8_t bSet);
