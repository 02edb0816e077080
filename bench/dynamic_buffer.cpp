// Text buffer figures, each as a ratio against a reference measured in the
// same run:
//   Attach      open + attach + reads at the start and the middle: time
//               against the same on a 4 MB copy of the file's start ("ratio"
//               near 1: no growth with size)
//   Walk        sequential read through GetNextBlock: speed against
//               `cat FILE > /dev/null` ("speed_vs_cat", goal >= 0.5)
//   Edits       insert, delete, undo, redo at the middle after 100,000
//               earlier edits: microseconds against the same on the 1 MB
//               copy ("*_ratio", goal 1)
//   Search      an absent literal, case-sensitive and not: speed against
//               `grep -c` and `rg -c` into a pipe ("speed_vs_grep", goal >= 1)
//   TypeUndo    typing two characters and undoing one, again and again:
//               the insert right after an undo (it discards the undone
//               version) after 30,000 rounds against after 1,000 rounds
//               ("after_undo_ratio", goal <= 1.5)
//   Window      filling 1 MB windows with pread against mapping them
//               ("mmap_over_pread" above 1: pread is faster)
//
// Files: CV_BENCH_FILES="a:b:c" (make them with bench/make_log.sh, e.g. at
// 20M, 200M and 2G); by default a 20 MB log is generated in $TMPDIR.

#include "bench/bench_common.h"
#include "bench/bench_buffer.h"
#include "text/buffer_search.h"
#include "text/dynamic_buffer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Attached;
using bench::Clock;
using bench::FileSize;
using bench::Quote;
using bench::Since;
using bench::TempDir;

double TimeCommand(const std::string& cmd)
{
    const auto t = Clock::now();
    if (std::system(cmd.c_str()) == -1)
        return -1;
    return Since(t);
}

bool HaveCommand(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A copy of the first megabytes of a file, the reference for size growth.
std::string ReferenceCopy(const std::string& path, int megabytes)
{
    const std::string ref = TempDir() + "/cv_bench_ref_" + std::to_string(megabytes) + "M.log";
    std::system(("head -c " + std::to_string(megabytes * 1048576) + " " + Quote(path) + " > " +
                 Quote(ref)).c_str());
    return ref;
}

double AttachAndRead(const std::string& path)
{
    char block[4096];
    const auto t = Clock::now();
    Attached a(path);
    const int64_t total = a.buffer->GetTotalLength();
    a.buffer->ReadData(0, block, sizeof block);
    a.buffer->ReadData(total / 2, block, sizeof block);
    benchmark::DoNotOptimize(block);
    return Since(t);
}

void BM_Attach(benchmark::State& state, std::string path)
{
    // 4 MB, so that both reads fill a window of their own there too.
    const std::string ref = ReferenceCopy(path, 4);
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        mine += AttachAndRead(path);
        theirs += AttachAndRead(ref);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["us"] = mine / n * 1e6;
    state.counters["ref_4M_us"] = theirs / n * 1e6;
    state.counters["ratio"] = mine / theirs;
    unlink(ref.c_str());
}

void BM_Walk(benchmark::State& state, std::string path)
{
    double mine = 0, cat = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        cat += TimeCommand("cat " + Quote(path) + " > /dev/null");
        Attached a(path);
        const auto t = Clock::now();
        unsigned sum = 0;
        if (a.buffer->SeekToOffset(0, 1) > 0) {
            for (struNodeBlock* p = a.buffer->m_pCurBlock; p; p = a.buffer->GetNextBlock(p, 1, 0)) {
                if (p->m_nLength > 0)
                    sum += static_cast<unsigned char>(p->m_pData[p->m_nLength - 1]);
                bytes += p->m_nLength;
            }
        }
        benchmark::DoNotOptimize(sum);
        mine += Since(t);
    }
    state.counters["GB_per_s"] = static_cast<double>(bytes) / mine / 1e9;
    state.counters["speed_vs_cat"] = cat / mine;
}

// 100,000 edits typed in 100 places spread over the file, one version each.
void EarlierEdits(CDynamicBuffer& b, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int cluster = 0; cluster < 100; ++cluster) {
        int64_t at = static_cast<int64_t>(rng() % static_cast<uint64_t>(b.GetTotalLength() + 1));
        for (int i = 0; i < 1000; ++i) {
            const int v = b.PushVersion(0, 0);
            if (rng() % 10 == 0 && at > 0) {
                b.DeleteRange(v, at - 1, at);
                --at;
            } else {
                const char c = static_cast<char>('a' + rng() % 26);
                b.InsertData(v, at, &c, 1);
                ++at;
            }
        }
    }
}

struct EditTimes {
    double insert = 0, erase = 0, undo = 0, redo = 0;
};

EditTimes EditsAtMiddle(const std::string& path, int rounds)
{
    Attached a(path);
    CDynamicBuffer& b = *a.buffer;
    EarlierEdits(b, 77);
    EditTimes e;
    uint32_t format;
    for (int i = 0; i < rounds; ++i) {
        const int64_t mid = b.GetTotalLength() / 2;
        auto t = Clock::now();
        int v = b.PushVersion(0, 0);
        b.InsertData(v, mid, "inserted", 8);
        e.insert += Since(t);
        t = Clock::now();
        v = b.PushVersion(0, 0);
        b.DeleteRange(v, mid + 100, mid + 140);
        e.erase += Since(t);
        t = Clock::now();
        b.Undo(format);
        b.Recount();
        e.undo += Since(t);
        t = Clock::now();
        b.Redo(format);
        b.Recount();
        e.redo += Since(t);
    }
    const double n = rounds / 1e6;
    return {e.insert / n, e.erase / n, e.undo / n, e.redo / n};
}

void BM_Edits(benchmark::State& state, std::string path)
{
    const std::string ref = ReferenceCopy(path, 1);
    EditTimes mine, theirs;
    for (auto _ : state) {
        mine = EditsAtMiddle(path, 200);
        theirs = EditsAtMiddle(ref, 200);
    }
    state.counters["insert_us"] = mine.insert;
    state.counters["delete_us"] = mine.erase;
    state.counters["undo_us"] = mine.undo;
    state.counters["redo_us"] = mine.redo;
    state.counters["insert_ratio"] = mine.insert / theirs.insert;
    state.counters["delete_ratio"] = mine.erase / theirs.erase;
    state.counters["undo_ratio"] = mine.undo / theirs.undo;
    state.counters["redo_ratio"] = mine.redo / theirs.redo;
    unlink(ref.c_str());
}

void BM_Search(benchmark::State& state, std::string path, std::string literal, bool matchCase)
{
    const std::string flags = matchCase ? "" : "-i ";
    double mine = 0, grep = 0, rg = 0;
    int64_t hit = 0;
    for (auto _ : state) {
        grep += TimeCommand("LC_ALL=C grep -c -F " + flags + Quote(literal) + " " + Quote(path) + " | cat > /dev/null");
        if (HaveCommand("rg"))
            rg += TimeCommand("rg -c -F " + flags + Quote(literal) + " " + Quote(path) + " | cat > /dev/null");
        Attached a(path);
        SetBufferSearchPattern(literal.data(), static_cast<int>(literal.size()),
                               matchCase ? BUFFER_SEARCH_MATCH_CASE : 0, 0);
        const auto t = Clock::now();
        hit = a.buffer->FindNext(0);
        mine += Since(t);
    }
    const double bytes = static_cast<double>(FileSize(path)) * static_cast<double>(state.iterations());
    state.counters["found_at"] = static_cast<double>(hit);
    state.counters["GB_per_s"] = bytes / mine / 1e9;
    state.counters["speed_vs_grep"] = grep / mine;
    if (rg > 0)
        state.counters["speed_vs_rg"] = rg / mine;
}

// Microseconds of an insert that follows an undo, averaged over the 200
// rounds after `rounds` rounds of: insert, insert, undo (the history grows
// by one version a round; each round's first insert discards one).
double InsertAfterUndo(const std::string& path, int rounds)
{
    Attached a(path);
    CDynamicBuffer& b = *a.buffer;
    const int64_t mid = b.GetTotalLength() / 2;
    uint32_t format;
    double timed = 0;
    for (int i = 0; i < rounds + 200; ++i) {
        const auto t = Clock::now();
        int v = b.PushVersion(0, 0);
        b.InsertData(v, mid + i, "a", 1);
        if (i >= rounds)
            timed += Since(t);
        v = b.PushVersion(0, 0);
        b.InsertData(v, mid + i + 1, "b", 1);
        b.Undo(format);
        b.Recount();
    }
    return timed / 200 * 1e6;
}

void BM_TypeUndo(benchmark::State& state, std::string path)
{
    double early = 0, late = 0;
    for (auto _ : state) {
        early = InsertAfterUndo(path, 1000);
        late = InsertAfterUndo(path, 30000);
    }
    state.counters["after_1000_us"] = early;
    state.counters["after_30000_us"] = late;
    state.counters["after_undo_ratio"] = late / early;
}

// Both ways of filling a window, each followed by one scan of its bytes.
void BM_Window(benchmark::State& state, std::string path)
{
    const int64_t size = FileSize(path);
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> window(static_cast<size_t>(DYNAMIC_BUFFER_WINDOW_SIZE));
    double viaPread = 0, viaMmap = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        for (int64_t base = 0; base < size; base += DYNAMIC_BUFFER_WINDOW_SIZE) {
            const int64_t n = std::min<int64_t>(DYNAMIC_BUFFER_WINDOW_SIZE, size - base);
            if (pread(fd, window.data(), static_cast<size_t>(n), base) != n)
                state.SkipWithError("short read");
            benchmark::DoNotOptimize(std::memchr(window.data(), 1, static_cast<size_t>(n)));
        }
        viaPread += Since(t);
        t = Clock::now();
        for (int64_t base = 0; base < size; base += DYNAMIC_BUFFER_WINDOW_SIZE) {
            const int64_t n = std::min<int64_t>(DYNAMIC_BUFFER_WINDOW_SIZE, size - base);
            void* p = mmap(nullptr, static_cast<size_t>(n), PROT_READ, MAP_SHARED, fd, base);
            if (p == MAP_FAILED) {
                state.SkipWithError("mmap failed");
                break;
            }
            benchmark::DoNotOptimize(std::memchr(p, 1, static_cast<size_t>(n)));
            munmap(p, static_cast<size_t>(n));
        }
        viaMmap += Since(t);
    }
    close(fd);
    const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["pread_GB_per_s"] = bytes / viaPread / 1e9;
    state.counters["mmap_GB_per_s"] = bytes / viaMmap / 1e9;
    state.counters["mmap_over_pread"] = viaMmap / viaPread;
}

std::vector<std::string> BenchFiles()
{
    std::vector<std::string> files;
    if (const char* list = std::getenv("CV_BENCH_FILES"); list && *list) {
        std::string s = list;
        for (size_t at = 0; at <= s.size();) {
            const size_t end = std::min(s.find(':', at), s.size());
            if (end > at)
                files.push_back(s.substr(at, end - at));
            at = end + 1;
        }
        return files;
    }
    files.push_back(bench::DefaultLog());
    return files;
}

const bool g_registered = [] {
    for (const std::string& path : BenchFiles()) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        benchmark::RegisterBenchmark(("Attach/" + name).c_str(), BM_Attach, path)
            ->Iterations(20)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Walk/" + name).c_str(), BM_Walk, path)
            ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Edits/" + name).c_str(), BM_Edits, path)
            ->Iterations(1)->Unit(benchmark::kMillisecond);
        for (const char* literal : {"XJQZV_absent", "session expired"}) {
            for (bool matchCase : {true, false}) {
                benchmark::RegisterBenchmark(
                    ("Search/" + name + "/" + literal + (matchCase ? "/case" : "/nocase")).c_str(),
                    BM_Search, path, std::string(literal), matchCase)
                    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
            }
        }
        benchmark::RegisterBenchmark(("TypeUndo/" + name).c_str(), BM_TypeUndo, path)
            ->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Window/" + name).c_str(), BM_Window, path)
            ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return true;
}();

}  // namespace
