// Compare engine figures, each as a ratio against a reference measured in the
// same run:
//   Scattered   two 256 MiB logs that differ by 20 scattered edits: wall
//               time and peak memory against `diff` ("time_vs_diff", goal
//               <= 1; "mem_vs_diff", goal <= 0.5)
//   Block       the same log with one inserted block of 1.5 windows
//   Identical   the log against a copy of itself: time against `cmp`
// Each side runs in a child process of its own: the compare child opens both
// files as the editor does (text buffer, text window, line index), compares
// the two windows and exits; its peak resident set and diff's come from
// wait4, its wall time includes opening both files. The figures are taken with the default settings (prefetch
// 1,000,000 lines, capacity 3) and with a prefetch of 100,000 lines.
//
// Files: CV_BENCH_COMPARE_FILE (a log made with bench/make_log.sh); by
// default a 256 MiB log and its variants are generated once in $TMPDIR.

#include "compare/compare_engine.h"
#include "core/app_settings.h"
#include "editor/edit_text.h"
#include "text/dynamic_buffer.h"
#include "text/syntax_record.h"

#include "bench/bench_child.h"
#include "bench/bench_common.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bench;

// ---- The compare child ----

// A file opened as the editor opens a large one: a text buffer over the file
// and a text window whose line index the plain-text scan builds. The window
// is the compare's line source, as a compare pane is.
struct OpenedFile {
    explicit OpenedFile(const char* path) : fd(open(path, O_RDONLY))
    {
        buffer.AttachFile(fd);
        buffer.Recount();
        window.m_pBuffer = &buffer;
        window.SetTreeBuffer(&buffer);
        window.m_nClientWidth = 1200;
        window.m_nEditFlags =
            ApplyFileFormat(window.m_nEditFlags, MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX)) |
            EF_ENCODING_CHOSEN;
        window.m_pLineBreak = &g_LineBreakTable[ENCODING_ANSI][LINE_END_UNIX];
        window.m_pLineTree->Reset();
        window.m_pActiveAdapter->ScanLines(&window, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    }
    ~OpenedFile()
    {
        window.DeleteLineTrees();
        buffer.Release();
        close(fd);
    }

    int fd;
    CDynamicBuffer buffer;
    CEditText window;
};

int CompareChild(char** argv)
{
    ResetAppSettings();
    g_nCmpPrefetchingLineNumber = std::atoll(argv[4]);
    g_nCmpCapacityToPrefetchingLineNumber = std::atoi(argv[5]);
    InitDynamicBuffer();
    InitFileTypeDefaults();
    std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 8);
    ApplyCharWidthTable(widths.data(), 16, 4);
    const auto t0 = Clock::now();
    OpenedFile left(argv[2]);
    OpenedFile right(argv[3]);
    const double dIndex = Since(t0);
    CCmpEngine engine;
    engine.m_pLeftSource = &left.window;
    engine.m_pRightSource = &right.window;
    engine.m_LineIndex.Init();
    const auto t1 = Clock::now();
    if (!PrepareCompareSlots(left.window.GetViewLineCount(), right.window.GetViewLineCount()))
        return 1;
    const int64_t nIdentical = engine.CompareFiles();
    const double dCompare = Since(t1);
    std::printf("%lld %lld %lld %.3f %.3f\n", static_cast<long long>(nIdentical),
                static_cast<long long>(engine.m_LineIndex.GetRowCount()),
                static_cast<long long>(left.window.GetViewLineCount()), dIndex, dCompare);
    std::fflush(stdout);
    // The process ends here; the pools go with it.
    _exit(0);
}

// ---- Inputs ----

std::string BaseFile()
{
    if (const char* p = std::getenv("CV_BENCH_COMPARE_FILE"))
        return p;
    const std::string path = TempDir() + "/cv_bench_cmp_256M.log";
    if (FileSize(path) != 256LL << 20) {
        std::string script = __FILE__;
        script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
        if (std::system(("bash " + Quote(script) + " " + Quote(path) + " 256M").c_str()) != 0)
            return {};
    }
    return path;
}

// Writes a copy of the base with edits at fixed line numbers, streaming, so
// the benchmark process itself stays small. nBlock > 0: one inserted block
// of that many new lines in the middle; else 20 scattered edits (a changed
// line, a removed line, an added line in turn).
std::string MakeVariant(const std::string& base, const std::string& name, int64_t nLines, int64_t nBlock)
{
    const std::string path = base + "." + name;
    if (FileSize(path) > 0)
        return path;
    std::ifstream in(base, std::ios::binary);
    std::ofstream out(path, std::ios::binary);
    std::string line;
    int64_t n = 0;
    int nEdit = 0;
    const int64_t nStride = nLines / 21;
    while (std::getline(in, line)) {
        const bool bLast = in.eof();
        if (nBlock > 0 && n == nLines / 2) {
            for (int64_t k = 0; k < nBlock; ++k)
                out << "2024-07-01 00:00:00.000 [INFO ] inserted    (thread-0) block line " << k << " of the bench\n";
        } else if (nBlock == 0 && nStride > 0 && n > 0 && n % nStride == 0 && nEdit < 20) {
            switch (nEdit++ % 3) {
            case 0:
                line = "changed line " + std::to_string(n) + " " + line;
                break;
            case 1:
                ++n;
                continue;
            default:
                out << "added line " << n << "\n";
                break;
            }
        }
        out << line << (bLast ? "" : "\n");
        ++n;
    }
    return path;
}

int64_t CountLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    int64_t n = 0;
    std::string line;
    while (std::getline(in, line))
        ++n;
    return n;
}

struct Inputs {
    std::string base, scattered, block, copy;
    int64_t nLines = 0;
};

const Inputs& GetInputs()
{
    static Inputs in = [] {
        Inputs i;
        i.base = BaseFile();
        if (i.base.empty())
            return i;
        i.nLines = CountLines(i.base);
        i.scattered = MakeVariant(i.base, "scattered", i.nLines, 0);
        // 1.5 windows at a prefetch of 100,000 lines (windows of 300,000).
        i.block = MakeVariant(i.base, "block", i.nLines, 450000);
        i.copy = i.base + ".copy";
        if (FileSize(i.copy) != FileSize(i.base))
            std::system(("cp " + Quote(i.base) + " " + Quote(i.copy)).c_str());
        return i;
    }();
    return in;
}

void Compare(benchmark::State& state, const std::string& left, const std::string& right, int64_t nPrefetch,
             const char* pszReference)
{
    if (left.empty() || right.empty()) {
        state.SkipWithError("no input files");
        return;
    }
    for (auto _ : state) {
        const ChildResult ref = RunChild({pszReference, left, right}, false);
        const ChildResult mine =
            RunChild({SelfPath(), "--compare-child", left, right, std::to_string(nPrefetch), "3"}, true);
        long long nIdentical = 0, nRows = 0, nLeftLines = 0;
        double dIndex = 0, dCompare = 0;
        if (std::sscanf(mine.output.c_str(), "%lld %lld %lld %lf %lf", &nIdentical, &nRows, &nLeftLines, &dIndex,
                        &dCompare) != 5) {
            state.SkipWithError("the compare child failed");
            return;
        }
        const std::string ref_name = pszReference;
        state.counters["time_vs_" + ref_name] = mine.seconds / ref.seconds;
        state.counters["mem_vs_" + ref_name] = mine.peakMB / ref.peakMB;
        state.counters["compare_only_vs_" + ref_name] = dCompare / ref.seconds;
        state.counters[ref_name + "_s"] = ref.seconds;
        state.counters[ref_name + "_MB"] = ref.peakMB;
        state.counters["mine_s"] = mine.seconds;
        state.counters["mine_MB"] = mine.peakMB;
        state.counters["identical"] = static_cast<double>(nIdentical);
        state.counters["different_rows"] = static_cast<double>(nRows - nIdentical);
    }
}

void BM_Scattered(benchmark::State& state)
{
    Compare(state, GetInputs().base, GetInputs().scattered, state.range(0), "diff");
}

void BM_Block(benchmark::State& state)
{
    Compare(state, GetInputs().base, GetInputs().block, state.range(0), "diff");
}

void BM_Identical(benchmark::State& state)
{
    Compare(state, GetInputs().base, GetInputs().copy, state.range(0), "cmp");
}

BENCHMARK(BM_Scattered)->Arg(1000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Block)->Arg(1000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Identical)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--compare-child") == 0)
        return CompareChild(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
