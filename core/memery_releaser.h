#pragma once

// Release strategies: a trie calls its releaser for every value it removes
// or clears with release.
class CMemeryReleaserBase {
public:
    constexpr CMemeryReleaserBase() = default;
    virtual void Release(void* p) = 0;

protected:
    // Never deleted through this base, so no strategy has a destructor: the
    // shared ones are static objects made before any other (constinit), which
    // pools still use while the process ends.
    ~CMemeryReleaserBase() = default;
};

// Does nothing (the pool's free-block index).
class CMemeryReleaserNULL : public CMemeryReleaserBase {
public:
    constexpr CMemeryReleaserNULL() = default;
    void Release(void* p) override;
};

// Returns the memory to the system heap (the pool's system-memory index).
class CMemeryReleaserFree : public CMemeryReleaserBase {
public:
    constexpr CMemeryReleaserFree() = default;
    void Release(void* p) override;
};

// Deletes a CObject through its virtual destructor; the pointer must be the
// object's CObject sub-object address (CMemoryPool::AddObject registers it so).
class CMemeryReleaserCObject : public CMemeryReleaserBase {
public:
    constexpr CMemeryReleaserCObject() = default;
    void Release(void* p) override;
};

// Deletes a CkObject (remote-session library object) through its virtual
// destructor.
class CMemeryReleaserCkObject : public CMemeryReleaserBase {
public:
    constexpr CMemeryReleaserCkObject() = default;
    void Release(void* p) override;
};

// The two shared strategies handed to pools at start-up. They are never
// destroyed, so pools torn down at exit can still delete what they hold.
extern CMemeryReleaserCObject& g_releaserCObject;
extern CMemeryReleaserCkObject& g_releaserCkObject;
