// Reading the 2 GiB log (bench/bench_log.h; CV_BENCH_LOG_SIZE of at least
// 1G) through the text buffer, against the Unix tools in the same run. Each
// round times the tool and our side back to back, the order alternating
// from round to round; the ratios (speed: tool's time over ours, above 1 we
// are faster) are given as the median, lowest and highest of the rounds
// (CV_BENCH_ROUNDS, default 5). The file is read once before, so every side
// reads it from the page cache.
//   Walk           every piece of the text through GetNextBlock (the 1 MiB
//                  read windows), against `cat FILE > /dev/null` (goal >= 1)
//   AbsentLiteral  FindNext of a literal the log does not hold, case-
//                  sensitive and not, against `LC_ALL=C grep -c -F [-i]`
//                  (goal >= 1)
//   FrequentCount  the hits of a frequent literal counted with FindNext,
//                  against `LC_ALL=C grep -o -F | wc -l` (counts equal), for
//                  the record

#include "bench/bench_common.h"
#include "bench/bench_buffer.h"
#include "bench/bench_log.h"
#include "text/buffer_search.h"
#include "text/dynamic_buffer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Attached;
using bench::Clock;
using bench::Quote;
using bench::Since;

int Rounds()
{
    const char* p = std::getenv("CV_BENCH_ROUNDS");
    return p && std::atoi(p) > 0 ? std::atoi(p) : 5;
}

// Seconds of a shell command, and its standard output.
double TimeCommand(const std::string& cmd, std::string* pOut = nullptr)
{
    const auto t = Clock::now();
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, f))
            out += buf;
        pclose(f);
    }
    const double s = Since(t);
    if (pOut)
        *pOut = out;
    return s;
}

// Median, lowest and highest ratio of the rounds into the counters.
void PutRatios(benchmark::State& state, const std::string& name, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    state.counters[name] = ratios[ratios.size() / 2];
    state.counters[name + "_min"] = ratios.front();
    state.counters[name + "_max"] = ratios.back();
}

// The rounds of tool against ours; ours returns its seconds.
std::vector<double> SideBySide(const std::function<double()>& tool, const std::function<double()>& ours,
                               double* pOurs = nullptr)
{
    std::vector<double> ratios;
    double sumOurs = 0;
    for (int r = 0; r < Rounds(); ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = tool();
            b = ours();
        } else {
            b = ours();
            a = tool();
        }
        ratios.push_back(a / b);
        sumOurs += b;
    }
    if (pOurs)
        *pOurs = sumOurs / Rounds();
    return ratios;
}

bool LogReady(benchmark::State& state)
{
    if (!benchlog::TheLog().ok) {
        state.SkipWithError("no log");
        return false;
    }
    static bool s_bWarm = false;
    if (!s_bWarm) {
        TimeCommand("cat " + Quote(benchlog::TheLog().path) + " > /dev/null");
        s_bWarm = true;
    }
    return true;
}

void BM_Walk(benchmark::State& state)
{
    if (!LogReady(state))
        return;
    const std::string path = benchlog::TheLog().path;
    const double size = double(bench::FileSize(path));
    double ours = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios = SideBySide([&] { return TimeCommand("cat " + Quote(path) + " > /dev/null"); },
                            [&] {
                                Attached a(path);
                                const auto t = Clock::now();
                                unsigned sum = 0;
                                int64_t bytes = 0;
                                if (a.buffer->SeekToOffset(0, 1) > 0) {
                                    for (struNodeBlock* p = a.buffer->m_pCurBlock; p;
                                         p = a.buffer->GetNextBlock(p, 1, 0)) {
                                        if (p->m_nLength > 0)
                                            sum += static_cast<unsigned char>(p->m_pData[p->m_nLength - 1]);
                                        bytes += p->m_nLength;
                                    }
                                }
                                benchmark::DoNotOptimize(sum);
                                const double s = Since(t);
                                if (bytes != int64_t(size))
                                    state.SkipWithError("short walk");
                                return s;
                            },
                            &ours);
        state.SetIterationTime(ours);
    }
    state.counters["GB_per_s"] = size / ours / 1e9;
    PutRatios(state, "speed_vs_cat", ratios);
}
BENCHMARK(BM_Walk)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AbsentLiteral(benchmark::State& state)
{
    if (!LogReady(state))
        return;
    const bool bCase = state.range(0) != 0;
    const std::string path = benchlog::TheLog().path;
    const std::string literal = "XJQZV_absent";
    const double size = double(bench::FileSize(path));
    double ours = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios = SideBySide(
            [&] {
                return TimeCommand("LC_ALL=C grep -c -F " + std::string(bCase ? "" : "-i ") + Quote(literal) + " " +
                                   Quote(path) + " > /dev/null");
            },
            [&] {
                Attached a(path);
                SetBufferSearchPattern(literal.data(), int(literal.size()), bCase ? BUFFER_SEARCH_MATCH_CASE : 0, 0);
                const auto t = Clock::now();
                const int64_t hit = a.buffer->FindNext(0);
                const double s = Since(t);
                if (hit != -1)
                    state.SkipWithError("found the absent literal");
                return s;
            },
            &ours);
        state.SetIterationTime(ours);
    }
    state.counters["GB_per_s"] = size / ours / 1e9;
    PutRatios(state, "speed_vs_grep", ratios);
}
BENCHMARK(BM_AbsentLiteral)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FrequentCount(benchmark::State& state)
{
    if (!LogReady(state))
        return;
    const std::string path = benchlog::TheLog().path;
    const std::string literal = "ERROR";
    double ours = 0;
    int64_t nOurs = 0, nGrep = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios = SideBySide(
            [&] {
                std::string out;
                const double s =
                    TimeCommand("LC_ALL=C grep -o -F " + Quote(literal) + " " + Quote(path) + " | wc -l", &out);
                nGrep = std::atoll(out.c_str());
                return s;
            },
            [&] {
                Attached a(path);
                SetBufferSearchPattern(literal.data(), int(literal.size()), BUFFER_SEARCH_MATCH_CASE, 0);
                const auto t = Clock::now();
                int64_t n = 0;
                for (int64_t hit = a.buffer->FindNext(0); hit >= 0; hit = a.buffer->FindNext(hit + 5))
                    ++n;
                nOurs = n;
                return Since(t);
            },
            &ours);
        state.SetIterationTime(ours);
    }
    if (nOurs != nGrep)
        state.SkipWithError("counts differ");
    state.counters["hits"] = double(nOurs);
    PutRatios(state, "speed_vs_grep", ratios);
}
BENCHMARK(BM_FrequentCount)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
