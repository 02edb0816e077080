#pragma once

// Root of the framework's polymorphic objects; only the virtual destructor
// matters, so pools and registries can delete through a base pointer.
class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
    virtual ~CObject();
};

// Root of the remote-session library's objects (kept apart from CObject so
// the release strategies can tell the two families apart).
class CkObject {
public:
    CkObject() = default;
    CkObject(const CkObject&) = default;
    CkObject& operator=(const CkObject&) = default;
    virtual ~CkObject();
};
