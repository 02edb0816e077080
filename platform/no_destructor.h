#pragma once

#include <new>
#include <type_traits>
#include <utility>

// An object of static storage duration that is made once and never
// destroyed. The process can end through exit() while a job's worker runs
// (the toolkit calls it when its display connection breaks), and exit()
// runs the destructors of static objects on its own thread: whatever the
// worker still used of them would be freed under it. So no static object
// has a destructor that does anything; one whose type needs a destructor
// is kept in this wrapper, which builds it in its own storage and leaves
// it to the system at the end. What its destructor did at a normal end
// belongs in the exit steps.
//
//   NoDestructor<QString> s_strName(QStringLiteral("name"));
//   s_strName->isEmpty(); *s_strName = other;
//
// A global that other files name is a reference to one, so its users stay
// as they are:
//   NoDestructor<QString> g_szDataDirStorage;
//   QString& g_szDataDir = *g_szDataDirStorage;
//
// The build's static check (tools/check_static_destructors.sh) keeps the
// rule: any other static object with a destructor fails it.
template <class T>
class NoDestructor {
public:
    static_assert(!std::is_trivially_destructible_v<T>, "an object without a destructor needs no wrapper");

    template <class... Args>
    explicit NoDestructor(Args&&... args)
    {
        new (m_storage) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;
    ~NoDestructor() = default;

    T* get() { return std::launder(reinterpret_cast<T*>(m_storage)); }
    const T* get() const { return std::launder(reinterpret_cast<const T*>(m_storage)); }
    T& operator*() { return *get(); }
    const T& operator*() const { return *get(); }
    T* operator->() { return get(); }
    const T* operator->() const { return get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

// A thread_local object is destroyed when its own thread ends (exit()
// destroys only the calling thread's), so no other thread can be using it
// then. The check above cannot tell it from a static object: a thread's own
// object with a destructor is declared through this, which adds
// thread_local and nothing else.
//   CV_THREAD_LOCAL(QString t_strTask);
#if defined(__clang__)
#define CV_THREAD_LOCAL(...)                                                     \
    _Pragma("clang diagnostic push")                                             \
    _Pragma("clang diagnostic ignored \"-Wexit-time-destructors\"")              \
    thread_local __VA_ARGS__                                                     \
    _Pragma("clang diagnostic pop")
#else
#define CV_THREAD_LOCAL(...) thread_local __VA_ARGS__
#endif
