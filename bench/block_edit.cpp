// Edits over every row of a file read in place, each done twice: Increase
// Indent of the whole text, and Delete of a column block (columns 0 to 5)
// over every row. The first run leaves a piece a row, which the second has
// to find its way through. Figures, each against one in the same run:
//   second_over_first   the second run's time over the first's (goal <= 3)
//   second_over_100k    the second run's time over the same at 100,000
//                       lines (goal: 200,000 <= 2.5, 1,000,000 <= 12)
//   second_over_awk     the second run over `awk` doing the same edit on
//                       the file into another one
// Times are the thread's processor time (the edit runs on it alone), so a
// loaded machine moves them less than wall-clock time; awk's is its
// wall-clock time.
// CV_BENCH_BLOCK_ROWS="a:b:c" sets the line counts (default 100000,
// 200000, 1000000; the first is the reference for the others).

#include "bench/bench_common.h"
#include "bench/bench_text_window.h"
#include "editor/edit_flags.h"
#include "platform/window_messages.h"
#include "text/file_format.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Quote;
using bench::Since;
using bench::TempDir;

std::vector<int64_t> RowCounts()
{
    std::vector<int64_t> rows;
    const char* p = std::getenv("CV_BENCH_BLOCK_ROWS");
    std::string s = p && *p ? p : "100000:200000:1000000";
    for (size_t at = 0; at <= s.size();) {
        const size_t end = std::min(s.find(':', at), s.size());
        if (end > at)
            rows.push_back(std::atoll(s.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return rows;
}

// Lines like "line 000123 some text here".
std::string MakeFile(int64_t nRows)
{
    const std::string path = TempDir() + "/cv_bench_block_" + std::to_string(nRows) + ".txt";
    const std::string cmd = "awk 'BEGIN{for(i=1;i<=" + std::to_string(nRows) +
                            ";i++) printf \"line %06d some text here\\n\", i}' > " + Quote(path);
    (void)std::system(cmd.c_str());
    return path;
}

double TimeAwk(const std::string& program, const std::string& path)
{
    const auto t = Clock::now();
    (void)std::system(("awk " + Quote(program) + " " + Quote(path) + " > " + Quote(path + ".awk")).c_str());
    return Since(t);
}

// The whole text selected, as Ctrl+A leaves it.
void SelectAll(CEditText& w, bool bColumn, int64_t nLeft, int64_t nRight)
{
    const int64_t nLast = w.GetLineCount() - 1;
    if (bColumn) {
        w.m_nEditFlags |= EF_COLUMN_MODE;
        w.m_nAnchorLine = 0;
        w.m_nAnchorColumn = nLeft;
        w.m_nAnchorByte = w.ColumnToChar(0, nLeft);
        w.m_nCaretLine = nLast;
        w.m_nCaretColumn = nRight;
        w.m_nCaretByte = w.ColumnToChar(nLast, nRight);
    } else {
        w.m_nEditFlags &= ~EF_COLUMN_MODE;
        w.m_nAnchorLine = w.m_nAnchorByte = w.m_nAnchorColumn = 0;
        w.m_nCaretLine = nLast;
        w.m_nCaretByte = std::max<int64_t>(0, w.GetRowLength(nLast));
        w.m_nCaretColumn = w.CharToColumn(nLast, w.m_nCaretByte);
    }
    w.m_nCaretOffset = w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte);
}

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::map<std::pair<int, int64_t>, double> g_second;

void Run(benchmark::State& state, int nJob)
{
    const std::vector<int64_t> rows = RowCounts();
    const int64_t nRows = rows.at(size_t(state.range(0)));
    const std::string path = MakeFile(nRows);
    benchlog::IndexedText text(path, ENCODING_ANSI, LINE_END_UNIX);
    if (!text.ok) {
        state.SkipWithError("cannot load the file");
        return;
    }
    CEditText& w = *text.w;
    double aTimes[2] = {0, 0};
    for (auto _ : state) {
        for (double& t : aTimes) {
            const double start = ThreadSeconds();
            if (nJob == 0) {
                SelectAll(w, false, 0, 0);
                w.IncreaseIndent();
            } else {
                SelectAll(w, true, 0, 5);
                w.OnKeyDown(VK_DELETE, 1, 0);
            }
            t = ThreadSeconds() - start;
        }
        state.SetIterationTime(aTimes[0] + aTimes[1]);
    }
    const double awk = TimeAwk(nJob == 0 ? "{print \"\\t\\t\" $0}" : "{print substr($0, 11)}", path);
    g_second[{nJob, nRows}] = aTimes[1];
    state.counters["first_s"] = aTimes[0];
    state.counters["second_s"] = aTimes[1];
    state.counters["second_over_first"] = aTimes[1] / aTimes[0];
    state.counters["second_over_awk"] = aTimes[1] / awk;
    if (const auto it = g_second.find({nJob, rows.front()}); it != g_second.end() && it->second > 0)
        state.counters["second_over_100k"] = aTimes[1] / it->second;
    std::remove((path + ".awk").c_str());
    std::remove(path.c_str());
}

void BM_IndentAllTwice(benchmark::State& state) { Run(state, 0); }
void BM_ColumnDeleteTwice(benchmark::State& state) { Run(state, 1); }

void Sizes(benchmark::internal::Benchmark* b)
{
    for (size_t i = 0; i < RowCounts().size(); ++i)
        b->Arg(int64_t(i));
}

} // namespace

BENCHMARK(BM_IndentAllTwice)->Apply(Sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnDeleteTwice)->Apply(Sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
