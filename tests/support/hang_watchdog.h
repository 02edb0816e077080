#pragma once

// Ends the test program when the UI thread does not come back from a step:
// a hang fails the run at once instead of holding up the whole suite. The
// limit counts the CPU time the UI thread spends in the step (a spinning
// loop uses it up; a loaded machine barely adds to it) and, for a thread
// that blocks, a far longer wall-clock limit.

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class HangWatchdog {
public:
    explicit HangWatchdog(std::chrono::milliseconds cpuLimit = std::chrono::milliseconds(1000),
                          std::chrono::milliseconds wallLimit = std::chrono::seconds(60))
        : m_cpuLimit(cpuLimit), m_wallLimit(wallLimit)
    {
        pthread_getcpuclockid(pthread_self(), &m_clock);
        m_thread = std::thread([this] { Run(); });
    }
    ~HangWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    // Called on the watched (UI) thread before and after the step.
    void Arm(std::string what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_what = std::move(what);
        m_cpuStart = CpuNow();
        m_wallStart = std::chrono::steady_clock::now();
        m_bArmed = true;
    }
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bArmed = false;
    }

private:
    std::chrono::nanoseconds CpuNow() const
    {
        timespec ts{};
        clock_gettime(m_clock, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_bStop) {
            m_wake.wait_for(lock, std::chrono::milliseconds(50));
            if (!m_bArmed || m_bStop)
                continue;
            const auto cpu = CpuNow() - m_cpuStart;
            const auto wall = std::chrono::steady_clock::now() - m_wallStart;
            if (cpu > m_cpuLimit || wall > m_wallLimit) {
                std::fprintf(stderr, "HANG: %s did not return to the event loop (%lld ms CPU, %lld ms)\n",
                             m_what.c_str(),
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()),
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()));
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const std::chrono::nanoseconds m_cpuLimit;
    const std::chrono::nanoseconds m_wallLimit;
    clockid_t m_clock{};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_what;
    std::chrono::nanoseconds m_cpuStart{};
    std::chrono::steady_clock::time_point m_wallStart;
    bool m_bArmed = false;
    bool m_bStop = false;
    std::thread m_thread;
};
