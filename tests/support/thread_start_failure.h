#pragma once

// Thread creation that fails on demand, as when the system has no memory or
// threads to spare: while a NoThreadStarts lives, this program's
// pthread_create answers EAGAIN, for std::thread (which then throws
// std::system_error) and Qt's threads alike. It defines pthread_create:
// include it in one source file of a test program only.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

inline std::atomic<bool> g_bNoThreadStarts{false};

extern "C" int pthread_create(pthread_t* pThread, const pthread_attr_t* pAttr, void* (*fn)(void*), void* pArg)
{
    if (g_bNoThreadStarts.load())
        return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create s_real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return s_real ? s_real(pThread, pAttr, fn, pArg) : EAGAIN;
}

class NoThreadStarts {
public:
    NoThreadStarts() { g_bNoThreadStarts.store(true); }
    ~NoThreadStarts() { g_bNoThreadStarts.store(false); }
    NoThreadStarts(const NoThreadStarts&) = delete;
    NoThreadStarts& operator=(const NoThreadStarts&) = delete;
};
