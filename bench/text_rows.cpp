// Reading rows of the text window on the 2 GiB log (bench/bench_log.h):
// RowToOffset and GetRowTextW at 1,000,000 random rows as ratios to
// CDynamicBuffer::ReadData of the same bytes in the same run (goal: at most
// 3), the same rows in text order, and ShownToDocPosition with collapsed
// blocks as a ratio to the same without, on the rows in text order (in
// random order every read refills the buffer's 1 MB window, which hides
// everything else). CV_BENCH_ROWS sets the number of rows.

#include "bench/bench_log.h"
#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "editor/edit_text.h"
#include "platform/code_page.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace benchlog;

namespace {

// Unset, non-numeric, zero and negative settings all fall back to 1,000,000, because atoll gives 0
// for text that does not start with a number; "5000" gives 5000.
int64_t RowCount()
{
    const char* p = std::getenv("CV_BENCH_ROWS");
    const long long n = p ? std::atoll(p) : 0;
    return n > 0 ? n : 1000000;
}

// The log indexed once in a text window.
struct IndexedLog {
    int fd = -1;
    CDynamicBuffer buffer;
    std::unique_ptr<CEditText> w;
    bool ok = false;

    // Each early return leaves ok false and w null, so a caller has to test ok before it touches
    // the window.
    IndexedLog()
    {
        LogFile& log = TheLog();
        if (!log.ok)
            return;
        // Reading the whole file once brings it into the page cache, so that the timed passes
        // measure the code rather than the disk.
        Run("cat '" + log.path + "' > /dev/null");
        g_poolEditor.SetObjectReleaser(&g_releaserCObject);
        InitFileTypeDefaults();
        std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 7);
        ApplyCharWidthTable(widths.data(), 14, 4);
        fd = open(log.path.c_str(), O_RDONLY);
        if (fd < 0 || !buffer.AttachFile(fd))
            return;
        buffer.Recount();
        w = std::make_unique<CEditText>();
        // The window keeps a plain pointer to the buffer member and does not own it, which fixes
        // the order in the destructor.
        w->m_pBuffer = &buffer;
        w->SetTreeBuffer(&buffer);
        w->m_nClientWidth = 1200;
        w->m_nEditFlags |= EF_ENCODING_CHOSEN;
        w->m_pLineTree->Reset();
        w->m_pActiveAdapter->ScanLines(w.get(), 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        // A log without lines counts as a failure too: RandomRows takes a remainder by this count
        // and cannot work with 0.
        ok = w->GetViewLineCount() > 0;
    }
    // Takes things down in reverse: the line trees while the window still exists, then the window,
    // then the buffer it points to, and last the descriptor the buffer was attached to. It also
    // runs after a failed constructor, hence the tests of w and fd.
    ~IndexedLog()
    {
        if (w)
            w->DeleteLineTrees();
        w.reset();
        buffer.Release();
        if (fd >= 0)
            close(fd);
    }
};

IndexedLog& TheIndexedLog()
{
    // Built on the first call and shared by the benchmarks, so the log is indexed once; whatever
    // one of them changes in the window is seen by the next.
    static IndexedLog log;
    return log;
}

// The fixed seed repeats the same rows in every run, so ratios stay comparable. nCount must be
// above 0; a row may come up more than once.
std::vector<int64_t> RandomRows(int64_t nCount, uint32_t nSeed)
{
    std::mt19937_64 rng(nSeed);
    std::vector<int64_t> rows(static_cast<size_t>(RowCount()));
    for (int64_t& r : rows)
        r = int64_t(rng() % uint64_t(nCount));
    return rows;
}

// Arg 0: random order; 1: the same rows in text order.
void BM_ReadRows(benchmark::State& state)
{
    IndexedLog& log = TheIndexedLog();
    if (!log.ok) {
        state.SkipWithError("cannot index the log");
        return;
    }
    CEditText& w = *log.w;
    std::vector<int64_t> rows = RandomRows(w.GetViewLineCount(), 7);
    if (state.range(0))
        std::sort(rows.begin(), rows.end());
    std::vector<int64_t> starts(rows.size()), lengths(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        starts[i] = w.GetViewLineStartOffset(rows[i]);
        // A row ends where the next one starts, and the last row at the total byte count: starts 0
        // and 40 with 100 bytes in all give lengths 40 and 60. This is worked out before the clock
        // starts, so the baseline pays for no lookup.
        const int64_t nEnd = rows[i] + 1 < w.GetViewLineCount() ? w.GetViewLineStartOffset(rows[i] + 1)
                                                                 : w.m_pLineTree->GetTotalBytes();
        lengths[i] = nEnd - starts[i];
    }
    static char bytes[ROW_BYTES_SIZE];
    for (auto _ : state) {
        int64_t nSum = 0;
        double t = Now();
        for (size_t i = 0; i < rows.size(); ++i)
            nSum += log.buffer.ReadData(starts[i], bytes, lengths[i]);
        const double tRead = Now() - t;

        t = Now();
        for (int64_t r : rows)
            nSum += w.RowToOffset(r);
        const double tOffset = Now() - t;

        t = Now();
        for (int64_t r : rows)
            nSum += w.GetRowTextW(r, g_szRowText);
        const double tText = Now() - t;
        // Using the sum keeps the compiler from dropping the loops whose results nobody else
        // reads.
        benchmark::DoNotOptimize(nSum);

        state.SetIterationTime(tRead + tOffset + tText);
        state.counters["RowToOffset_x_ReadData"] = tOffset / tRead;
        state.counters["GetRowTextW_x_ReadData"] = tText / tRead;
        std::printf("%s rows: ReadData %.3f s, RowToOffset %.3f s (%.2f x), GetRowTextW %.3f s (%.2f x)\n",
                    state.range(0) ? "sorted" : "random", tRead, tOffset, tOffset / tRead, tText, tText / tRead);
    }
}
BENCHMARK(BM_ReadRows)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs of five view lines folded away after every fifth shown line.
void BM_ShownToDocPosition(benchmark::State& state)
{
    IndexedLog& log = TheIndexedLog();
    if (!log.ok) {
        state.SkipWithError("cannot index the log");
        return;
    }
    CEditText& w = *log.w;
    const int64_t nViewLines = w.GetViewLineCount();
    w.m_collapseIndex.RemoveAll();
    // A run needs at least one line after it: with 21 view lines runs start at 5 and 15, with 20
    // only at 5, since 15 + 5 < 20 fails.
    for (int64_t v = 5; v + 5 < nViewLines; v += 10)
        w.m_collapseIndex.AddHiddenLines(v, 5);
    w.m_collapseIndex.AddHiddenLines(nViewLines, 0);
    w.m_collapseIndex.Enable();

    for (auto _ : state) {
        int64_t nSum = 0;
        // The line count is asked for while folding is on, and again after Disable for the plain
        // pass, so each pass draws rows within its own range from the same seed.
        std::vector<int64_t> shown = RandomRows(w.GetLineCount(), 11);
        std::sort(shown.begin(), shown.end());
        double t = Now();
        for (int64_t r : shown) {
            // The call works through pointers, so it gets copies and the row list stays as drawn.
            int64_t nRow = r, nPos = 3;
            w.ShownToDocPosition(&nRow, &nPos);
            nSum += nRow + nPos;
        }
        const double tFolded = Now() - t;

        w.m_collapseIndex.Disable();
        std::vector<int64_t> plain = RandomRows(w.GetLineCount(), 11);
        std::sort(plain.begin(), plain.end());
        t = Now();
        for (int64_t r : plain) {
            int64_t nRow = r, nPos = 3;
            w.ShownToDocPosition(&nRow, &nPos);
            nSum += nRow + nPos;
        }
        const double tPlain = Now() - t;
        // Folding goes back on so that a further iteration would again start with the folded pass.
        w.m_collapseIndex.Enable();
        benchmark::DoNotOptimize(nSum);

        state.SetIterationTime(tFolded + tPlain);
        state.counters["folded_x_plain"] = tFolded / tPlain;
        std::printf("ShownToDocPosition: folded %.3f s, plain %.3f s (%.2f x)\n", tFolded, tPlain, tFolded / tPlain);
    }
    // The window outlives this benchmark, so the folds must not stay behind in it.
    w.m_collapseIndex.RemoveAll();
}
BENCHMARK(BM_ShownToDocPosition)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
