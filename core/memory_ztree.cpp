#include "core/memory_ztree.h"

// Interim: filled in by the next commit.
namespace ztree {
uint32_t MatchRun(const MEM_ZTREE_KEY_NODE*, const uint8_t*, uint32_t, uint32_t) { return 0; }
void** InsertPath(void*, const uint8_t*, uint32_t, const NodeAllocator&) { return nullptr; }
void* FindValueHead(void*, const uint8_t*, uint32_t, void**, int*) { return nullptr; }
}  // namespace ztree

void CMemoryZTree::Init() {}
MEM_ZTREE_VALUE_CHUNK* CMemoryZTree::Find(const void*, uint32_t) { return nullptr; }
int CMemoryZTree::Insert(const void*, uint32_t, void*) { return 0; }
int CMemoryZTree::RemoveKeyValue(const void*, uint32_t, int) { return 0; }
void CMemoryZTree::Clear(int) {}
