#pragma once

// Thread creation that fails on demand, as when the system has no memory or
// threads to spare: while a NoThreadStarts lives, this program's
// pthread_create answers EAGAIN once the starts it allows are used, for
// std::thread (which then throws std::system_error) and Qt's threads alike.
// It defines pthread_create: include it in one source file of a test
// program only.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

// The starts left before creation fails; -1: no limit.
inline std::atomic<int> g_nThreadStartsLeft{-1};

extern "C" int pthread_create(pthread_t* pThread, const pthread_attr_t* pAttr, void* (*fn)(void*), void* pArg)
{
    for (int n = g_nThreadStartsLeft.load(); n >= 0;) {
        if (n == 0)
            return EAGAIN;
        if (g_nThreadStartsLeft.compare_exchange_weak(n, n - 1))
            break;
    }
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create s_real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return s_real ? s_real(pThread, pAttr, fn, pArg) : EAGAIN;
}

class NoThreadStarts {
public:
    explicit NoThreadStarts(int nAllowed = 0) { g_nThreadStartsLeft.store(nAllowed); }
    ~NoThreadStarts() { g_nThreadStartsLeft.store(-1); }
    NoThreadStarts(const NoThreadStarts&) = delete;
    NoThreadStarts& operator=(const NoThreadStarts&) = delete;
};
