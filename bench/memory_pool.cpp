// Steady-state allocation and release of 32-byte units: the pool against
// malloc/free on the same pattern in the same run. A working set of live
// units (the argument) is kept; each step releases one in a scattered order
// and takes a new one. The counter "speedup" is malloc's time over the
// pool's (above 1: the pool is faster).

#include "core/memory_pool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kStepsPerRound = 1 << 16;

template <class Alloc, class Release>
double Round(std::vector<void*>& live, const std::vector<size_t>& order, Alloc alloc, Release release)
{
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kStepsPerRound; ++i) {
        size_t k = order[i % order.size()];
        release(live[k]);
        live[k] = alloc();
        benchmark::DoNotOptimize(live[k]);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Pool32VsMalloc(benchmark::State& state)
{
    const size_t kLive = static_cast<size_t>(state.range(0));
    std::vector<size_t> order(kLive);
    for (size_t i = 0; i < kLive; ++i)
        order[i] = (i * 2654435761u) % kLive;  // scattered, every slot once (kLive a power of 2)

    CMemoryPool pool;
    std::vector<void*> poolLive(kLive), heapLive(kLive);
    for (auto& p : poolLive)
        p = pool.Malloc(32);
    for (auto& p : heapLive)
        p = std::malloc(32);

    double poolSeconds = 0, heapSeconds = 0;
    for (auto _ : state) {
        poolSeconds += Round(poolLive, order, [&] { return pool.Malloc(32); }, [&](void* p) { pool.Free(p); });
        heapSeconds += Round(heapLive, order, [] { return std::malloc(32); }, [](void* p) { std::free(p); });
    }
    const double steps = static_cast<double>(state.iterations()) * kStepsPerRound;
    state.counters["pool_ns"] = poolSeconds / steps * 1e9;
    state.counters["malloc_ns"] = heapSeconds / steps * 1e9;
    state.counters["speedup"] = heapSeconds / poolSeconds;
    for (void* p : poolLive)
        pool.Free(p);
    for (void* p : heapLive)
        std::free(p);
}
BENCHMARK(BM_Pool32VsMalloc)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
