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
    if (p)
        delete static_cast<CkObject*>(p);
}

namespace {
// Storage whose destructor leaves the strategy alone: pools destroyed later
// at exit may still call it.
template <class T>
union NeverDestroyed {
    T m_value;
    constexpr NeverDestroyed() : m_value() {}
    ~NeverDestroyed() {}
};
constinit NeverDestroyed<CMemeryReleaserCObject> s_releaserCObject;
constinit NeverDestroyed<CMemeryReleaserCkObject> s_releaserCkObject;
}  // namespace

CMemeryReleaserCObject& g_releaserCObject = s_releaserCObject.m_value;
CMemeryReleaserCkObject& g_releaserCkObject = s_releaserCkObject.m_value;
