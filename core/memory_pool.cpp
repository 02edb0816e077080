#include "core/memory_pool.h"

#include <cstdlib>

// Interim: plain heap allocations until the block tiers land.
CMemoryPool::CMemoryPool(int bNoFree) : m_bNoFree(bNoFree), m_nPoolId(0) {}
CMemoryPool::~CMemoryPool() {}
void CMemoryPool::SetNoFree() { m_bNoFree = 1; }
void* CMemoryPool::Malloc(uint64_t nSize) { ++m_nRequestCount; return std::malloc(nSize ? nSize : 1); }
void CMemoryPool::Free(void* p) { if (!m_bNoFree) std::free(p); }
void CMemoryPool::FreeAll() {}
void CMemoryPool::SetObjectReleaser(CMemeryReleaserBase* p) { m_pObjectReleaser = p; }
void* CMemoryPool::RegisterObject(void* p) { return p; }
int CMemoryPool::UnregisterObject(void* p)
{
    if (p && m_pObjectReleaser)
        m_pObjectReleaser->Release(p);
    return 1;
}
