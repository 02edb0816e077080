/*
 * Keeps lists of pointers under byte-string keys in a binary trie whose nodes either branch on one
 * bit or stand for a run of bits. Insertion walks down by the key's bits, splits a run where the
 * key leaves it, and hands back the address of the value slot, where the class then hangs a chain
 * of chunks. Lookup follows the same path without changing nodes and can record the latest eight
 * in a ring, which removal uses to find the parents of the nodes it prunes. The root is a branch
 * node made by Init, and without it insertion and lookup both give null.
 */
#include "core/memory_ztree.h"

#include "core/error_processor.h"
#include "core/memery_releaser.h"

#include <cstdlib>
#include <cstring>

namespace {

// Nodes are reached through this union so that a run node can turn into a
// branch node in place without type-punning through unrelated pointers.
union ZNode {
    // Overlays the m_nBitLevelEnd that both node structs begin with, so neither may get another
    // member in front of it.
    uint32_t m_nKind;
    MEM_ZTREE_BRANCH_NODE branch;
    MEM_ZTREE_KEY_NODE run;
};

inline ZNode* AsNode(void* p)
{
    return static_cast<ZNode*>(p);
}

inline bool IsBranch(const ZNode* p)
{
    return p->m_nKind == 0;
}

inline void* NewNode(const ztree::NodeAllocator& al, size_t size)
{
    return al.pfnAlloc(al.ctx, size);
}

inline void DropNode(const ztree::NodeAllocator& al, void* p)
{
    if (p && al.pfnFree)
        al.pfnFree(al.ctx, p);
}

// Moves a run's first bit on by k, keeping m_nBitLevelStart below 8.
void AdvanceStart(MEM_ZTREE_KEY_NODE& run, uint32_t k)
{
    run.m_nBitLevelStart += k;
    uint32_t bytes = run.m_nBitLevelStart >> 3;
    if (bytes) {
        run.m_pSharedKeys += bytes;
        run.m_nBitLevelStart -= 8 * bytes;
        run.m_nBitLevelEnd -= 8 * bytes;
    }
}

// A run node for key positions pos .. b - 1 with its own copy of the bytes.
void* NewRunFromKey(const ztree::NodeAllocator& al, const uint8_t* key, uint32_t pos, uint32_t b)
{
    uint32_t first = pos >> 3;
    uint32_t nBytes = ((b + 7) >> 3) - first;
    void* p = NewNode(al, sizeof(MEM_ZTREE_KEY_NODE) + nBytes);
    if (!p)
        return nullptr;
    ZNode* n = AsNode(p);
    uint8_t* copy = static_cast<uint8_t*>(p) + sizeof(MEM_ZTREE_KEY_NODE);
    std::memcpy(copy, key + first, nBytes);
    n->run.m_pSharedKeys = copy;
    n->run.m_nBitLevelStart = pos & 7;
    n->run.m_nBitLevelEnd = b - 8 * first;
    n->run.m_pNext = nullptr;
    n->run.m_pValueHead = nullptr;
    return p;
}

// Turns a run node into an empty branch node in place. The key bytes after
// the node stay where they are: split-off runs may still point into them.
void ToBranch(ZNode* n)
{
    // Wipes the run's values, next node and bit position, so callers save what they still need
    // first. Clearing the larger struct is within bounds because the node was allocated as a run.
    std::memset(static_cast<void*>(n), 0, sizeof(MEM_ZTREE_KEY_NODE));
    n->branch.m_nBitLevelEnd = 0;
}

inline uint32_t RunLength(const ZNode* n)
{
    return n->run.m_nBitLevelEnd - n->run.m_nBitLevelStart;
}

inline uint32_t RunFirstBit(const ZNode* n)
{
    return ztree::KeyBit(n->run.m_pSharedKeys, n->run.m_nBitLevelStart);
}

// Whether building the carried node of values v and following node n needs
// a new branch node.
bool CarriedNeedsNode(void* v, void* n)
{
    while (v) {
        if (!n)
            return true;
        ZNode* node = AsNode(n);
        if (IsBranch(node))
            return false;
        if (RunLength(node) != 1)
            return true;
        v = node->run.m_pValueHead;
        n = node->run.m_pNext;
    }
    return false;
}

// The node for the position right after a parting bit that holds values v
// and leads on to n. pSpare is a zeroed branch node for the one case that
// needs a new node (see CarriedNeedsNode).
void* Carried(void* v, void* n, void* pSpare)
{
    if (!v)
        return n;
    if (!n) {
        AsNode(pSpare)->branch.m_pValueHead = v;
        return pSpare;
    }
    ZNode* node = AsNode(n);
    if (IsBranch(node)) {
        // The slot is free: while a run stood in front of this branch, a key ending at this
        // position stopped at the run, and its values were kept there.
        node->branch.m_pValueHead = v;
        return n;
    }
    // A one-bit run can become the branch itself, which pushes its own values and next node one
    // bit further down, where the same question arises again. For a run of the single bit 1 with
    // values w and nothing after it, the node ends up holding v, and its child 1 is pSpare holding
    // w.
    if (RunLength(node) == 1) {
        void* oldValues = node->run.m_pValueHead;
        void* oldNext = node->run.m_pNext;
        uint32_t bit = RunFirstBit(node);
        ToBranch(node);
        node->branch.m_pValueHead = v;
        node->branch.m_pChild[bit] = Carried(oldValues, oldNext, pSpare);
        return n;
    }
    // A longer run stays a run but gives its first bit to the new branch: 1011 becomes child 1 of
    // pSpare and goes on as 011. The bit has to be read before AdvanceStart moves past it.
    ZNode* b = AsNode(pSpare);
    b->branch.m_pValueHead = v;
    b->branch.m_pChild[RunFirstBit(node)] = n;
    AdvanceStart(node->run, 1);
    return pSpare;
}

}  // namespace

namespace ztree {

uint32_t MatchRun(const MEM_ZTREE_KEY_NODE* pRun, const uint8_t* key, uint32_t a, uint32_t b)
{
    const uint8_t* r = pRun->m_pSharedKeys;
    uint32_t s = pRun->m_nBitLevelStart;
    uint32_t len = pRun->m_nBitLevelEnd - s;
    // The result can fall short of the run's length for two reasons: a bit differs, or the key
    // ends inside the run. InsertPath splits the run in both cases.
    uint32_t n = b - a < len ? b - a : len;
    uint32_t i = 0;
    // Both positions agree modulo 8: bits up to the byte boundary, then
    // whole bytes, then the rest.
    while (i < n && ((a + i) & 7)) {
        if (KeyBit(key, a + i) != KeyBit(r, s + i))
            return i;
        ++i;
    }
    while (n - i >= 8) {
        uint8_t x = key[(a + i) >> 3] ^ r[(s + i) >> 3];
        // The byte is widened to 32 bits, which adds 24 leading zeros. For x = 0x10 the count is
        // 27, so the first differing bit is number 3 of the byte. The zero test above is needed
        // because __builtin_clz is undefined for 0.
        if (x)
            return i + static_cast<uint32_t>(__builtin_clz(x)) - 24;
        i += 8;
    }
    while (i < n) {
        if (KeyBit(key, a + i) != KeyBit(r, s + i))
            return i;
        ++i;
    }
    return i;
}

// Each pass either moves down, returns, or reshapes the current node so that the next pass can go
// on from it. A reshaping step gets all its nodes before it changes a link, so a failed allocation
// leaves the stored keys reachable as they were.
void** InsertPath(void* pRoot, const uint8_t* key, uint32_t nKeyLen, const NodeAllocator& al)
{
    // The length limit keeps the bit count within 32 bits: 0x1FFFFFFF bytes are 0xFFFFFFF8 bits,
    // and rounding up by 7 in NewRunFromKey still fits.
    if (!pRoot || nKeyLen > 0x1FFFFFFFu)
        return nullptr;
    const uint32_t b = nKeyLen * 8;
    uint32_t a = 0;
    void** link = nullptr;  // where the current node hangs (null for the root)
    ZNode* node = AsNode(pRoot);
    for (;;) {
        if (IsBranch(node)) {
            if (a == b)
                return &node->branch.m_pValueHead;
            uint32_t c = KeyBit(key, a);
            if (node->branch.m_pChild[c]) {
                link = &node->branch.m_pChild[c];
                node = AsNode(*link);
                ++a;
                continue;
            }
            // Bit a is used up by the child link. If it was the last one, no bits are left for a
            // run, so the key ends at an empty branch node, which zeroed memory already is.
            void* fresh = (a + 1 == b) ? NewNode(al, sizeof(MEM_ZTREE_BRANCH_NODE))
                                       : NewRunFromKey(al, key, a + 1, b);
            if (!fresh)
                return nullptr;
            node->branch.m_pChild[c] = fresh;
            ZNode* f = AsNode(fresh);
            return IsBranch(f) ? &f->branch.m_pValueHead : &f->run.m_pValueHead;
        }

        MEM_ZTREE_KEY_NODE& run = node->run;
        const uint32_t s = run.m_nBitLevelStart;
        const uint32_t e = run.m_nBitLevelEnd;
        const uint32_t len = e - s;
        const uint32_t m = MatchRun(&run, key, a, b);
        if (m == len) {
            a += len;
            if (a == b)
                return &run.m_pValueHead;
            if (!run.m_pNext) {
                void* fresh = NewRunFromKey(al, key, a, b);
                if (!fresh)
                    return nullptr;
                run.m_pNext = fresh;
                return &AsNode(fresh)->run.m_pValueHead;
            }
            link = &run.m_pNext;
            node = AsNode(run.m_pNext);
            continue;
        }

        // The old rest of the run goes under child x of a branch at this position. The key then
        // takes the other child on a later pass, or, if it ended here, puts its values in the
        // branch or in the shortened run before it.
        const uint32_t x = KeyBit(run.m_pSharedKeys, s + m);
        // No bits remain after the parting one to carry the run's values and next node, so Carried
        // finds them a place.
        if (s + m + 1 == e) {
            // The parting bit is the run's last one.
            void* spare = nullptr;
            if (CarriedNeedsNode(run.m_pValueHead, run.m_pNext)) {
                spare = NewNode(al, sizeof(MEM_ZTREE_BRANCH_NODE));
                if (!spare)
                    return nullptr;
            }
            // Converting the node in place keeps its address, so the parent's link stays right.
            if (len == 1) {
                void* values = run.m_pValueHead;
                void* next = run.m_pNext;
                ToBranch(node);
                node->branch.m_pChild[x] = Carried(values, next, spare);
                continue;  // on at this node as a branch, same position
            }
            void* fork = NewNode(al, sizeof(MEM_ZTREE_BRANCH_NODE));
            if (!fork) {
                DropNode(al, spare);
                return nullptr;
            }
            AsNode(fork)->branch.m_pChild[x] = Carried(run.m_pValueHead, run.m_pNext, spare);
            run.m_nBitLevelEnd -= 1;
            run.m_pValueHead = nullptr;
            run.m_pNext = fork;
            continue;  // the shortened run now matches whole
        }
        if (m > 0) {
            // The middle of a run splits in three: with 10 bits and m = 3, the run keeps 3, the
            // fork takes one and the tail gets the last 6. The tail borrows the run's key bytes,
            // which works because it hangs below the run and nodes are freed only after everything
            // under them.
            void* tail = NewNode(al, sizeof(MEM_ZTREE_KEY_NODE));
            void* fork = tail ? NewNode(al, sizeof(MEM_ZTREE_BRANCH_NODE)) : nullptr;
            if (!fork) {
                DropNode(al, tail);
                return nullptr;
            }
            MEM_ZTREE_KEY_NODE& t = AsNode(tail)->run;
            t.m_pSharedKeys = run.m_pSharedKeys;
            t.m_nBitLevelStart = s;
            t.m_nBitLevelEnd = e;
            t.m_pNext = run.m_pNext;
            t.m_pValueHead = run.m_pValueHead;
            AdvanceStart(t, m + 1);
            run.m_nBitLevelEnd = s + m;
            // The values belong to the full old run and have moved to the tail. Left here, they
            // would also answer for the shorter key that ends after m bits.
            run.m_pValueHead = nullptr;
            run.m_pNext = fork;
            AsNode(fork)->branch.m_pChild[x] = tail;
            continue;
        }
        // The run parts at its first bit and is longer than one bit.
        void* fork = NewNode(al, sizeof(MEM_ZTREE_BRANCH_NODE));
        if (!fork)
            return nullptr;
        if (!link)  // cannot happen: the root is a branch node
            return nullptr;
        *link = fork;
        AsNode(fork)->branch.m_pChild[x] = node;
        AdvanceStart(run, 1);
        node = AsNode(fork);
    }
}

void* FindValueHead(void* pRoot, const uint8_t* key, uint32_t nKeyLen, void** pRing, int* pRingIndex)
{
    if (pRing) {
        for (int i = 0; i < 8; ++i)
            pRing[i] = nullptr;
        *pRingIndex = 0;
    }
    if (!pRoot || nKeyLen > 0x1FFFFFFFu)
        return nullptr;
    const uint32_t b = nKeyLen * 8;
    uint32_t a = 0;
    ZNode* node = AsNode(pRoot);
    while (node) {
        if (pRing) {
            // The index names the next slot to write, so the last node visited is one slot back,
            // and paths of more than eight nodes overwrite their oldest entries.
            pRing[*pRingIndex] = node;
            *pRingIndex = (*pRingIndex + 1) & 7;
        }
        if (IsBranch(node)) {
            if (a == b)
                return node->branch.m_pValueHead;
            node = AsNode(node->branch.m_pChild[KeyBit(key, a)]);
            ++a;
        } else {
            uint32_t len = RunLength(node);
            // Also covers a key that ends before or inside the run: fewer bits than the run's
            // length can match, so a never passes b.
            if (MatchRun(&node->run, key, a, b) < len)
                return nullptr;
            a += len;
            if (a == b)
                return node->run.m_pValueHead;
            node = AsNode(node->run.m_pNext);
        }
    }
    return nullptr;
}

}  // namespace ztree

namespace {

void* HeapNodeAlloc(void*, size_t size)
{
    return std::calloc(1, size);
}

void HeapNodeFree(void*, void* p)
{
    std::free(p);
}

// Nodes come from calloc, which is why removal and clearing can pass them straight to std::free.
// Another allocator here would need those calls changed too.
const ztree::NodeAllocator kHeapNodes = {&HeapNodeAlloc, &HeapNodeFree, nullptr};

}  // namespace

void CMemoryZTree::Init()
{
    if (m_pRoot) {
        ReportError("CMemoryZTree alredy initialized.");
        return;
    }
    m_pRoot = std::calloc(1, sizeof(MEM_ZTREE_BRANCH_NODE));
}

MEM_ZTREE_VALUE_CHUNK* CMemoryZTree::Find(const void* pKey, uint32_t nKeyLen)
{
    // The slot holds a MEM_ZTREE_VALUE_HEAD, whose first member is the first chunk, so the same
    // address serves as a chunk pointer.
    return static_cast<MEM_ZTREE_VALUE_CHUNK*>(ztree::FindValueHead(
        m_pRoot, static_cast<const uint8_t*>(pKey), nKeyLen, m_pPathRing, &m_nRingIndex));
}

int CMemoryZTree::Insert(const void* pKey, uint32_t nKeyLen, void* pValue)
{
    void** slot = ztree::InsertPath(m_pRoot, static_cast<const uint8_t*>(pKey), nKeyLen, kHeapNodes);
    if (!slot)
        return 0;
    if (!*slot) {
        auto* head = static_cast<MEM_ZTREE_VALUE_HEAD*>(std::calloc(1, sizeof(MEM_ZTREE_VALUE_HEAD)));
        if (!head)
            return 0;
        head->m_pLastChunk = &head->m_chunk;
        head->m_chunk.m_pValue = pValue;
        *slot = head;
        return 1;
    }
    auto* head = static_cast<MEM_ZTREE_VALUE_HEAD*>(*slot);
    MEM_ZTREE_VALUE_CHUNK* last = head->m_pLastChunk;
    // A last chunk with a null value counts as free and is filled in place. Otherwise a chunk is
    // appended through m_pLastChunk without walking the chain, so values stay in insertion order
    // and equal values are stored again.
    if (last->m_pValue) {
        auto* chunk = static_cast<MEM_ZTREE_VALUE_CHUNK*>(std::calloc(1, sizeof(MEM_ZTREE_VALUE_CHUNK)));
        if (!chunk)
            return 0;
        last->m_pNextChunk = chunk;
        head->m_pLastChunk = chunk;
        last = chunk;
    }
    last->m_pValue = pValue;
    return 1;
}

void CMemoryZTree::ReleaseChain(MEM_ZTREE_VALUE_CHUNK* pChunk, int bRelease)
{
    while (pChunk) {
        MEM_ZTREE_VALUE_CHUNK* next = pChunk->m_pNextChunk;
        void* value = pChunk->m_pValue;
        pChunk->m_pValue = nullptr;
        // The first chunk's address is that of the whole head, so this frees either kind. The next
        // pointer and the value are read beforehand, and the value is released only once its chunk
        // is gone.
        std::free(pChunk);
        if (value && bRelease && m_pReleaser)
            m_pReleaser->Release(value);
        pChunk = next;
    }
}

int CMemoryZTree::RemoveKeyValue(const void* pKey, uint32_t nKeyLen, int bRelease)
{
    MEM_ZTREE_VALUE_CHUNK* chain = Find(pKey, nKeyLen);
    if (!chain)
        return 0;

    // Take the chain out and prune first, release afterwards: a releaser
    // that deletes an object must find the tree consistent.
    int last = (m_nRingIndex + 7) & 7;
    ZNode* holder = AsNode(m_pPathRing[last]);
    if (!holder) {
        ReportError("CMemoryZTree::RemoveKeyValue: The last node is null! ");
    } else if (IsBranch(holder)) {
        if (holder->branch.m_pValueHead != chain)
            ReportError("CMemoryZTree::RemoveKeyValue: m_pValueHead of the last MEM_ZTREE_BRANCH_NODE node is null! ");
        else
            holder->branch.m_pValueHead = nullptr;
    } else {
        if (holder->run.m_pValueHead != chain)
            ReportError("CMemoryZTree::RemoveKeyValue: m_pValueHead of the last MEM_ZTREE_KEY_NODE node is null! ");
        else
            holder->run.m_pValueHead = nullptr;
    }

    // Frees emptied nodes from the bottom up, until one still has a child, a next node or values.
    // The root has no recorded parent and stays. The ring covers eight nodes, so one removal
    // prunes at most seven, and remaining nodes are not merged.
    for (;;) {
        int iN = (m_nRingIndex + 7) & 7;
        int iP = (m_nRingIndex + 6) & 7;
        ZNode* n = AsNode(m_pPathRing[iN]);
        ZNode* p = AsNode(m_pPathRing[iP]);
        if (!n || !p)
            break;
        // Clearing the slot ends the loop when the ring was full: once iN reaches the oldest node,
        // iP wraps round to a slot already emptied.
        m_pPathRing[iN] = nullptr;
        m_nRingIndex = iN;
        if (IsBranch(n)) {
            if (n->branch.m_pChild[0] || n->branch.m_pChild[1] || n->branch.m_pValueHead)
                break;
        } else if (n->run.m_pNext || n->run.m_pValueHead) {
            break;
        }
        bool linked = false;
        if (IsBranch(p)) {
            for (void*& child : p->branch.m_pChild) {
                if (child == n) {
                    child = nullptr;
                    linked = true;
                    break;
                }
            }
        } else if (p->run.m_pNext == n) {
            p->run.m_pNext = nullptr;
            linked = true;
        }
        if (!linked) {
            if (IsBranch(n))
                ReportError(IsBranch(p)
                                ? "CMemoryZTree::RemoveKeyValue: The branch node is not the child of the parent branch node! "
                                : "CMemoryZTree::RemoveKeyValue: The branch node is not the child of the parent key node! ");
            else
                ReportError(IsBranch(p)
                                ? "CMemoryZTree::RemoveKeyValue: The key node is not the child of the parent branch node! "
                                : "CMemoryZTree::RemoveKeyValue: The key node is not the child of the parent key node! ");
            break;
        }
        std::free(n);
    }

    ReleaseChain(chain, bRelease);
    return 1;
}

// Children go before their parent, so longer keys are released before the keys they extend. The
// links are read before the node is freed, and its values are released after.
void CMemoryZTree::ClearSubtree(void* pNode, int bRelease)
{
    if (!pNode)
        return;
    ZNode* n = AsNode(pNode);
    void* values;
    if (IsBranch(n)) {
        ClearSubtree(n->branch.m_pChild[0], bRelease);
        ClearSubtree(n->branch.m_pChild[1], bRelease);
        values = n->branch.m_pValueHead;
    } else {
        ClearSubtree(n->run.m_pNext, bRelease);
        values = n->run.m_pValueHead;
    }
    std::free(pNode);
    ReleaseChain(static_cast<MEM_ZTREE_VALUE_CHUNK*>(values), bRelease);
}

void CMemoryZTree::Clear(int bRelease)
{
    // Detached first, so a releaser that calls back into the tree finds it
    // empty rather than half freed.
    void* root = m_pRoot;
    m_pRoot = nullptr;
    // The ring would otherwise keep addresses of nodes about to be freed.
    for (void*& p : m_pPathRing)
        p = nullptr;
    m_nRingIndex = 0;
    ClearSubtree(root, bRelease);
}
