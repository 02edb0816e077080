/*
 * Maps byte-string keys to chains of value chunks, with trie nodes and chunks drawn from the
 * tree's own pool. An add walks or builds the key's path, makes a value head when the path's slot
 * is empty, and appends at the chain's recorded tail. Units are not given back one by one, so a
 * clear drops the root and all the memory together. Init must run before the first add and again
 * after each clear.
 */
#include "core/ztree.h"

#include <cstring>

CZTree::CZTree() : CMemoryPool(0)
{
    SetNoFree();
}

void* CZTree::AllocNode(void* ctx, size_t size)
{
    // Zeroed memory gives a new node null links and counts.
    void* p = static_cast<CZTree*>(ctx)->Malloc(size);
    if (p)
        std::memset(p, 0, size);
    return p;
}

void CZTree::Init()
{
    m_pRootNode = AllocNode(this, sizeof(ZTREE_BRANCH_NODE));
}

void CZTree::Clear()
{
    // The root lies in pool memory, so the pointer goes before that memory does.
    m_pRootNode = nullptr;
    FreeAll();
    ForgetLiveCounts();
}

void CZTree::ClearForRefill()
{
    m_pRootNode = nullptr;
    FreeAllKeepingBlocks();
    ForgetLiveCounts();
}

void CZTree::ForgetLiveCounts()
{
    // No unit is live any more. Counts kept from earlier fills would only
    // grow (no-free mode) and give every key length ever larger blocks.
    if (m_pLiveCounts)
        std::memset(m_pLiveCounts, 0, (MEMORY_POOL_MAX_UNIT_SIZE + 1) * sizeof(uint64_t));
}

ZTREE_VALUE_HEAD* CZTree::FindOrAddHead(const void* pKey, int32_t nKeyLen)
{
    const ztree::NodeAllocator alloc = {&CZTree::AllocNode, nullptr, this};
    // The slot is the place at the end of the key's path that holds its value head; a null content
    // means the key is new.
    void** slot = ztree::InsertPath(m_pRootNode, static_cast<const uint8_t*>(pKey),
                                    static_cast<uint32_t>(nKeyLen), alloc);
    if (!slot)
        return nullptr;
    auto* head = static_cast<ZTREE_VALUE_HEAD*>(*slot);
    if (!head) {
        head = static_cast<ZTREE_VALUE_HEAD*>(Malloc(sizeof(ZTREE_VALUE_HEAD) + m_nHeadExtra));
        if (!head)
            return nullptr;
        // The owner's extra bytes start right behind the head, at head + 1.
        std::memset(head + 1, 0, m_nHeadExtra);
        head->m_chunk.m_pNextChunk = nullptr;
        for (int64_t& v : head->m_chunk.m_nValues)
            v = -1;
        head->m_pLastChunk = &head->m_chunk;
        *slot = head;
    }
    return head;
}

int CZTree::AppendValue(ZTREE_VALUE_HEAD* head, int64_t nValue)
{
    ZTREE_VALUE_CHUNK* last = head->m_pLastChunk;
    // Slots fill in order, so a used fourth slot means a full chunk. A fifth value goes to slot 0
    // of a new chunk.
    if (last->m_nValues[3] >= 0) {
        auto* chunk = static_cast<ZTREE_VALUE_CHUNK*>(Malloc(sizeof(ZTREE_VALUE_CHUNK)));
        if (!chunk)
            return 0;
        // The chunk is completed before it is linked, so a failed allocation leaves the chain
        // unchanged.
        chunk->m_pNextChunk = nullptr;
        for (int64_t& v : chunk->m_nValues)
            v = -1;
        last->m_pNextChunk = chunk;
        head->m_pLastChunk = chunk;
        last = chunk;
    }
    for (int64_t& slotValue : last->m_nValues) {
        if (slotValue < 0) {
            slotValue = nValue;
            break;
        }
    }
    return 1;
}

int CZTree::AddKeyValue(const void* pKey, int32_t nKeyLen, int64_t nValue, uint64_t* pBitset)
{
    if (nKeyLen < 0 || nValue < 0 || (!pKey && nKeyLen > 0))
        return -1;
    ZTREE_VALUE_HEAD* head = FindOrAddHead(pKey, nKeyLen);
    if (!head)
        return -1;
    // A head can exist without values when an earlier append failed, so the first slot decides,
    // not the head.
    if (pBitset && head->m_chunk.m_nValues[0] >= 0) {
        SetBit(pBitset, static_cast<uint64_t>(nValue), 1);
        return 0;
    }
    if (!AppendValue(head, nValue))
        return -1;
    // Clearing the bit of a stored value means its word needs no earlier zeroing for this bit. The
    // bitset must reach bit nValue.
    if (pBitset)
        SetBit(pBitset, static_cast<uint64_t>(nValue), 0);
    return 1;
}

ZTREE_VALUE_CHUNK* CZTree::AddKeyValueChunk(const void* pKey, int32_t nKeyLen, int64_t nValue)
{
    if (nKeyLen < 0 || nValue < 0 || (!pKey && nKeyLen > 0))
        return nullptr;
    ZTREE_VALUE_HEAD* head = FindOrAddHead(pKey, nKeyLen);
    if (!head || !AppendValue(head, nValue))
        return nullptr;
    return &head->m_chunk;
}

ZTREE_VALUE_CHUNK* CZTree::GetKeyValue(const void* pKey, int32_t nKeyLen) const
{
    if (nKeyLen < 0 || (!pKey && nKeyLen > 0))
        return nullptr;
    return static_cast<ZTREE_VALUE_CHUNK*>(
        ztree::FindValueHead(m_pRootNode, static_cast<const uint8_t*>(pKey), static_cast<uint32_t>(nKeyLen)));
}

int CZTree::GetValueCount(const ZTREE_VALUE_CHUNK* pChunk)
{
    if (!pChunk)
        return 0;
    int n = 0;
    while (n < 4 && pChunk->m_nValues[n] >= 0)
        ++n;
    return n;
}

int TestBit(const uint64_t* pBitset, uint64_t nBit)
{
    return static_cast<int>((pBitset[nBit >> 6] >> (nBit & 63)) & 1u);
}

void SetBit(uint64_t* pBitset, uint64_t nBit, uint8_t bSet)
{
    // Bit 70, for example, is bit 6 of word 1.
    const uint64_t mask = 1ull << (nBit & 63);
    if (bSet)
        pBitset[nBit >> 6] |= mask;
    else
        pBitset[nBit >> 6] &= ~mask;
}
