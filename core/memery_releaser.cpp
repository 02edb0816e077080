/*
 * Disposes of the values a trie drops, each strategy in its own way.
 */
#include "core/memery_releaser.h"

#include "platform/cobject.h"

#include <cstdlib>

void CMemeryReleaserNULL::Release(void*) {}

void CMemeryReleaserFree::Release(void* p)
{
    std::free(p);
}

void CMemeryReleaserCObject::Release(void* p)
{
    if (p)
        delete static_cast<CObject*>(p);
}

void CMemeryReleaserCkObject::Release(void* p)
{
    // A cast from void* shifts no address, so p must have been stored as a CkObject*.
    if (p)
        delete static_cast<CkObject*>(p);
}

namespace {
// Constant-initialised: pools made during static construction take them.
constinit CMemeryReleaserCObject s_releaserCObject;
constinit CMemeryReleaserCkObject s_releaserCkObject;
}  // namespace

// Bound at constant initialisation too, so usable before any constructor runs.
CMemeryReleaserCObject& g_releaserCObject = s_releaserCObject;
CMemeryReleaserCkObject& g_releaserCkObject = s_releaserCkObject;
