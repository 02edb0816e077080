// Line keys of the line tools, each figure against a reference measured in
// the same run whose output is identical:
//   SortLines     the log's lines, whole-line keys, built, walked and written
//                 ascending to a file; speed against `LC_ALL=C sort -s
//                 --parallel=1` ("speed_vs_sort1", goal >= 0.5) and against
//                 the default parallel sort, for the record
//   SortIntegers  integer keys over a file of random non-negative numbers made
//                 in the run, against `LC_ALL=C sort -s -n`, for the record
//   RemovalMemory duplicate removal's keys of the log (lines longer than 64
//                 bytes), peak resident bytes per line without and with the
//                 digest
//   LineTool      each whole operation of the dialog (SortLines,
//                 RemoveDuplicateLines, ListDuplicateLines with the job the
//                 dialog makes, the export question answered Yes) over the
//                 log and over its first half twice (half its lines
//                 repeat; the log itself has no repeated line): removal
//                 against `awk '!seen[$0]++'` ("speed_vs_awk", goal >= 1),
//                 the listing (texts only, group summaries left out) against
//                 `LC_ALL=C sort | uniq -D` ("speed_vs_sort_uniq", goal >=
//                 0.5), sort against `LC_ALL=C sort -s --parallel=1`; peak
//                 resident bytes of the whole child, removal without and
//                 with the digest
//   CancelLatency from the cancel request to the operation's return, while
//                 the keys are stored and while the export is written (goal
//                 < 1 s); the export file must be gone
// Our side runs in a child process that opens the file as the editor does
// (text buffer, text window, line index) and times only the line tools'
// work; peaks come from wait4. The log's CR LF lines read without their CR,
// so the reference reads the log with CR removed; a final line end makes an
// empty last line in the document, so the reference gets one more empty line
// then. Outputs are compared with `cmp` (ours gets the final LF sort writes).
//
// Input: the log of bench/make_log.sh, CV_BENCH_LOG_SIZE (here 1G) or
// CV_BENCH_LOG; CV_BENCH_INTEGER_LINES numbers (default 5,000,000).

#include "core/app_settings.h"
#include "core/buffered_writer.h"
#include "core/global_component.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "search/line_key_tree.h"
#include "search/line_keys.h"
#include "search/line_tools.h"

#include "bench/bench_child.h"
#include "bench/bench_common.h"
#include "bench/bench_log.h"
#include "bench/bench_text_window.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;

// ---- The child: one line-tools operation over a file opened as the editor
// opens a large one ----

// argv: --line-keys-child MODE INPUT OUTPUT, MODE sort, integer, remove or
// remove-digest. Prints: lines, resident bytes after the index, peak
// resident bytes after the keys, seconds of the keys, seconds of the walk
// and write (its 100 MB write buffer comes after the keys' peak).
int LineKeysChild(char** argv)
{
    ResetAppSettings();
    InitDynamicBuffer();
    const std::string mode = argv[2];
    benchlog::IndexedText file(argv[3], ENCODING_UTF8, LINE_END_UNIX);
    if (!file.ok)
        return 1;
    CEditText& w = *file.w;
    const int64_t nLines = w.GetDocLineCount();
    const int64_t nIndexed = benchlog::ResidentBytes();

    struLineKeyOptions opt;
    opt.m_nKeyFlags = LINE_KEY_CASE_SENSITIVE | (mode == "integer" ? LINE_KEY_INTEGER : 0);
    const bool bRemove = mode.rfind("remove", 0) == 0;
    CLineKeyTree tree;
    const auto t0 = Clock::now();
    if (!tree.Init(nLines, bRemove, mode == "remove-digest"))
        return 1;
    for (int64_t n = 0; n < nLines; ++n) {
        uint32_t nSpanned = 0;
        int64_t nUnits = 0;
        BuildLineKey(opt, &w, n, &nSpanned, &nUnits);
        if (tree.AddLineKey(g_pWorkBufferW, nUnits, n) < 0)
            return 1;
    }
    if (bRemove && tree.ConfirmDigestDuplicates(opt, &w) != LINE_WRITE_DONE)
        return 1;
    const double dKeys = Since(t0);
    const int64_t nKeysPeak = PeakResidentBytes();

    const auto t1 = Clock::now();
    const int fd = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return 1;
    BeginBufferedWrite();
    struLineFileOutput out;
    out.m_nFd = fd;
    out.m_nLineEnd = w.GetLineEndStyle();
    out.m_encoder = MakeLineEncoder(&w);
    out.m_nTotal = nLines;
    g_nLineToolItemCount = 0;
    int r;
    if (bRemove)
        r = tree.WriteUniqueLinesToFile(&w, out);
    else if (tree.KeysAreLines(opt))
        r = tree.WriteKeysAscendingToFile(out);
    else
        r = tree.WriteLinesAscendingToFile(&w, out);
    if (!EndBufferedWrite(fd) || r != LINE_WRITE_DONE)
        return 1;
    close(fd);
    const double dWrite = Since(t1);
    std::printf("%lld %lld %lld %.3f %.3f\n", static_cast<long long>(nLines), static_cast<long long>(nIndexed),
                static_cast<long long>(nKeysPeak), dKeys, dWrite);
    std::fflush(stdout);
    // The process ends here; the pools go with it.
    _exit(0);
}

// ---- The child of the whole operations ----

FILE* g_pListing = nullptr;
std::atomic<int> g_nCancelAt{0};  // 1 during the keys, 2 during the write
std::atomic<double> g_dCancelDelay{0};
std::atomic<double> g_dCancelledAt{0};
std::atomic<int> g_bWriting{0};

// argv: --line-tool-child OP INPUT OUTPUT DIGEST CANCEL DELAY. OP sort,
// remove or find; CANCEL none, keys or write. Prints: lines, result, seconds
// of the operation, cancel latency (-1 without one), 1 when the output file
// is there.
int LineToolChild(char** argv)
{
    ResetAppSettings();
    InitDynamicBuffer();
    const std::string op = argv[2];
    const std::string output = argv[4];
    const std::string cancel = argv[6];
    g_nCancelAt = cancel == "keys" ? 1 : cancel == "write" ? 2 : 0;
    g_dCancelDelay = std::atof(argv[7]);
    benchlog::IndexedText file(argv[3], ENCODING_UTF8, LINE_END_UNIX);
    if (!file.ok)
        return 1;
    CEditText& w = *file.w;
    const int64_t nLines = w.GetDocLineCount();

    // The export question is answered Yes; any other box is a failure the
    // parent sees in the result.
    SetMessageBoxHandler([](const QString& text, const QString&, unsigned type) {
        if ((type & MB_TYPEMASK) == MB_YESNO)
            return IDYES;
        std::fprintf(stderr, "box: %s\n", text.toUtf8().constData());
        return IDOK;
    });
    // The output window: its lines into the output file.
    if (op == "find") {
        g_pListing = std::fopen(output.c_str(), "wb");
        if (!g_pListing)
            return 1;
        InstallOutputWindowCalls({[](CDlgOutputWindow*, char16_t* pszLine) {
                                      const QByteArray line = QString::fromUtf16(pszLine).toUtf8();
                                      std::fwrite(line.constData(), 1, size_t(line.size()), g_pListing);
                                      std::fputc('\n', g_pListing);
                                      return 1;
                                  },
                                  [](CDlgOutputWindow*, int) {}});
        g_bExportDataOnly = 1;
    }
    int nWindow = 0;
    struLineToolJob job;
    job.m_pEdit = &w;
    job.m_opt.m_nKeyFlags = LINE_KEY_CASE_SENSITIVE;
    job.m_opt.m_bLineKeyDigest = std::atoi(argv[5]);
    job.m_pOutput = reinterpret_cast<CDlgOutputWindow*>(&nWindow);
    job.m_strPath = QString::fromStdString(argv[3]);
    job.m_strFileName = LineToolFileName(job.m_strPath);
    job.m_fnChooseExportPath = [&output] {
        g_bWriting = 1;
        return QString::fromStdString(output);
    };

    // Cancels as the user would: a request from another thread.
    std::atomic<bool> bDone{false};
    const auto t0 = Clock::now();
    std::thread canceller([&] {
        if (!g_nCancelAt)
            return;
        while (!bDone && g_nCancelAt == 2 && !g_bWriting)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto tFrom = Clock::now();
        while (!bDone && Since(tFrom) < g_dCancelDelay)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (bDone)
            return;
        g_dCancelledAt = Since(t0);
        SetCancelRequested(1);
    });
    const int r = op == "sort" ? SortLines(job) : op == "remove" ? RemoveDuplicateLines(job) : ListDuplicateLines(job);
    const double dOp = Since(t0);
    bDone = true;
    canceller.join();
    const double dLatency = g_dCancelledAt > 0 ? dOp - g_dCancelledAt : -1;
    if (g_pListing)
        std::fclose(g_pListing);
    std::printf("%lld %d %.3f %.3f %d\n", static_cast<long long>(nLines), r, dOp, dLatency,
                access(output.c_str(), F_OK) == 0 ? 1 : 0);
    std::fflush(stdout);
    _exit(0);
}

// ---- Inputs and references ----

bool EndsWithLineFeed(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0)
        return false;
    in.seekg(-1, std::ios::end);
    return in.get() == '\n';
}

// What the reference sorts: the text without CR, with one more LF when the
// text ends with one (the document's empty last line).
std::string ReferenceInput(const std::string& path, const std::string& name)
{
    const std::string ref = TempDir() + "/cv_bench_line_keys_" + name + ".in";
    if (!benchlog::Run("tr -d '\\r' < " + Quote(path) + " > " + Quote(ref)))
        return {};
    if (EndsWithLineFeed(path))
        std::ofstream(ref, std::ios::binary | std::ios::app) << '\n';
    return ref;
}

// Ours with the final LF a sort writes, against the sort's output.
bool SameOutput(const std::string& ours, const std::string& sorted)
{
    std::ofstream(ours, std::ios::binary | std::ios::app) << '\n';
    return benchlog::Run("cmp -s " + Quote(ours) + " " + Quote(sorted));
}

// Our child on the input; false (with the error set) when it failed.
bool RunOurs(benchmark::State& state, const std::string& mode, const std::string& input, const std::string& output,
             ChildResult& child, long long& nLines, long long& nIndexed, long long& nKeysPeak, double& dKeys,
             double& dWrite)
{
    child = RunChild({SelfPath(), "--line-keys-child", mode, input, output}, true);
    if (!child.ok || std::sscanf(child.output.c_str(), "%lld %lld %lld %lf %lf", &nLines, &nIndexed, &nKeysPeak, &dKeys,
                                 &dWrite) != 5) {
        state.SkipWithError("the line-keys child failed");
        return false;
    }
    return true;
}

// The log, 1 GiB unless CV_BENCH_LOG_SIZE says otherwise; null (with the
// error set) when it could not be made.
const benchlog::LogFile* Log(benchmark::State& state)
{
    if (!std::getenv("CV_BENCH_LOG_SIZE"))
        setenv("CV_BENCH_LOG_SIZE", "1G", 1);
    const benchlog::LogFile& log = benchlog::TheLog();
    if (log.ok)
        return &log;
    state.SkipWithError("no log");
    return nullptr;
}

double TimeCommand(const std::string& cmd)
{
    const auto t = Clock::now();
    return benchlog::Run(cmd) ? Since(t) : -1;
}

void BM_SortLines(benchmark::State& state)
{
    const benchlog::LogFile* log = Log(state);
    if (!log)
        return;
    const std::string ref = ReferenceInput(log->path, "log");
    const std::string ours = TempDir() + "/cv_bench_line_keys_sorted.txt";
    const std::string sorted1 = TempDir() + "/cv_bench_line_keys_sort1.txt";
    const std::string sortedN = TempDir() + "/cv_bench_line_keys_sortn.txt";
    for (auto _ : state) {
        ChildResult child;
        long long nLines = 0, nIndexed = 0, nKeysPeak = 0;
        double dKeys = 0, dWrite = 0;
        if (!RunOurs(state, "sort", log->path, ours, child, nLines, nIndexed, nKeysPeak, dKeys, dWrite))
            return;
        const double dSort1 =
            TimeCommand("LC_ALL=C sort -s --parallel=1 -T " + Quote(TempDir()) + " -o " + Quote(sorted1) + " " + Quote(ref));
        const double dSortN = TimeCommand("LC_ALL=C sort -s -T " + Quote(TempDir()) + " -o " + Quote(sortedN) + " " + Quote(ref));
        const double dOurs = dKeys + dWrite;
        state.counters["lines"] = double(nLines);
        state.counters["ours_s"] = dOurs;
        state.counters["keys_s"] = dKeys;
        state.counters["write_s"] = dWrite;
        state.counters["sort1_s"] = dSort1;
        state.counters["sortN_s"] = dSortN;
        state.counters["speed_vs_sort1"] = dSort1 / dOurs;
        state.counters["speed_vs_sortN"] = dSortN / dOurs;
        state.counters["peak_B_per_line"] = (child.peakMB * 1048576.0) / double(nLines);
        state.counters["keys_B_per_line"] = double(nKeysPeak - nIndexed) / double(nLines);
        state.counters["same_output"] = SameOutput(ours, sorted1) && benchlog::Run("cmp -s " + Quote(sorted1) + " " + Quote(sortedN));
    }
    std::remove(ref.c_str());
    std::remove(ours.c_str());
    std::remove(sorted1.c_str());
    std::remove(sortedN.c_str());
}

void BM_SortIntegers(benchmark::State& state)
{
    const char* pszLines = std::getenv("CV_BENCH_INTEGER_LINES");
    const int64_t nCount = pszLines ? std::atoll(pszLines) : 5000000;
    const std::string input = TempDir() + "/cv_bench_line_keys_numbers.txt";
    {
        std::mt19937_64 rng(60);
        std::ofstream out(input, std::ios::binary);
        std::string text;
        for (int64_t i = 0; i < nCount; ++i) {
            // Numbers of every length, with repeats.
            const uint64_t nDigits = 1 + rng() % 15;
            uint64_t nLimit = 1;
            for (uint64_t k = 0; k < nDigits; ++k)
                nLimit *= 10;
            text += std::to_string(rng() % nLimit);
            if (i + 1 < nCount)
                text += '\n';
            if (text.size() > (1 << 20)) {
                out << text;
                text.clear();
            }
        }
        out << text;
    }
    const std::string ours = TempDir() + "/cv_bench_line_keys_numbers_sorted.txt";
    const std::string sorted = TempDir() + "/cv_bench_line_keys_numbers_sort.txt";
    for (auto _ : state) {
        ChildResult child;
        long long nLines = 0, nIndexed = 0, nKeysPeak = 0;
        double dKeys = 0, dWrite = 0;
        if (!RunOurs(state, "integer", input, ours, child, nLines, nIndexed, nKeysPeak, dKeys, dWrite))
            return;
        const double dSort = TimeCommand("LC_ALL=C sort -s -n -T " + Quote(TempDir()) + " -o " + Quote(sorted) + " " + Quote(input));
        const double dOurs = dKeys + dWrite;
        state.counters["lines"] = double(nLines);
        state.counters["ours_s"] = dOurs;
        state.counters["keys_s"] = dKeys;
        state.counters["write_s"] = dWrite;
        state.counters["sort_n_s"] = dSort;
        state.counters["speed_vs_sort_n"] = dSort / dOurs;
        state.counters["same_output"] = SameOutput(ours, sorted);
    }
    std::remove(input.c_str());
    std::remove(ours.c_str());
    std::remove(sorted.c_str());
}

void BM_RemovalMemory(benchmark::State& state)
{
    const benchlog::LogFile* log = Log(state);
    if (!log)
        return;
    const std::string ours = TempDir() + "/cv_bench_line_keys_unique.txt";
    for (auto _ : state) {
        for (const char* pszMode : {"remove", "remove-digest"}) {
            ChildResult child;
            long long nLines = 0, nIndexed = 0, nKeysPeak = 0;
            double dKeys = 0, dWrite = 0;
            if (!RunOurs(state, pszMode, log->path, ours, child, nLines, nIndexed, nKeysPeak, dKeys, dWrite))
                return;
            const std::string name = pszMode;
            state.counters[name + "_peak_B_per_line"] = (child.peakMB * 1048576.0) / double(nLines);
            state.counters[name + "_keys_B_per_line"] = double(nKeysPeak - nIndexed) / double(nLines);
            state.counters[name + "_s"] = dKeys + dWrite;
            state.counters["lines"] = double(nLines);
        }
    }
    std::remove(ours.c_str());
}

// ---- Whole operations ----

enum { OP_SORT, OP_REMOVE, OP_FIND };
const char* const g_pszOps[] = {"sort", "remove", "find"};

// The first half of the log twice: half of its lines repeat.
const std::string& DoubledLog(const std::string& log)
{
    static std::string path;
    if (path.empty()) {
        const std::string half = std::to_string(FileSize(log) / 2);
        const std::string out = TempDir() + "/cv_bench_line_keys_doubled.txt";
        if (benchlog::Run("head -c " + half + " " + Quote(log) + " > " + Quote(out) + " && head -c " + half + " " +
                          Quote(log) + " >> " + Quote(out)))
            path = out;
    }
    return path;
}

struct ToolRun {
    ChildResult child;
    long long nLines = 0;
    int nResult = -1;
    double dOp = 0, dLatency = -1;
    int bFileLeft = 0;
};

bool RunTool(benchmark::State& state, int nOp, const std::string& input, const std::string& output, int bDigest,
             const char* pszCancel, double dDelay, ToolRun& run)
{
    std::remove(output.c_str());
    run.child = RunChild({SelfPath(), "--line-tool-child", g_pszOps[nOp], input, output, std::to_string(bDigest),
                          pszCancel, std::to_string(dDelay)},
                         true);
    if (!run.child.ok || std::sscanf(run.child.output.c_str(), "%lld %d %lf %lf %d", &run.nLines, &run.nResult,
                                     &run.dOp, &run.dLatency, &run.bFileLeft) != 5) {
        state.SkipWithError("the line-tool child failed");
        return false;
    }
    return true;
}

long long CountLines(const std::string& path)
{
    long long n = -1;
    if (FILE* p = popen(("wc -l < " + Quote(path)).c_str(), "r")) {
        if (std::fscanf(p, "%lld", &n) != 1)
            n = -1;
        pclose(p);
    }
    return n;
}

// Args: operation, input (1 the log, 2 its first half twice).
void BM_LineTool(benchmark::State& state)
{
    const benchlog::LogFile* log = Log(state);
    if (!log)
        return;
    const int nOp = int(state.range(0));
    const std::string input = state.range(1) == 2 ? DoubledLog(log->path) : log->path;
    if (input.empty()) {
        state.SkipWithError("no doubled log");
        return;
    }
    state.SetLabel(std::string(g_pszOps[nOp]) + (state.range(1) == 2 ? ", first half twice" : ", the log"));
    const std::string ref = ReferenceInput(input, "tool");
    const std::string ours = TempDir() + "/cv_bench_line_keys_tool_ours.txt";
    const std::string theirs = TempDir() + "/cv_bench_line_keys_tool_ref.txt";
    const std::string tmp = " -T " + Quote(TempDir()) + " ";
    for (auto _ : state) {
        ToolRun run;
        if (!RunTool(state, nOp, input, ours, 0, "none", 0, run))
            return;
        state.counters["lines"] = double(run.nLines);
        state.counters["ours_s"] = run.dOp;
        state.counters["peak_MB"] = run.child.peakMB;
        state.counters["peak_B_per_line"] = run.child.peakMB * 1048576.0 / double(run.nLines);
        bool bSame = false;
        if (nOp == OP_SORT) {
            const double d = TimeCommand("LC_ALL=C sort -s --parallel=1" + tmp + "-o " + Quote(theirs) + " " + Quote(ref));
            state.counters["sort1_s"] = d;
            state.counters["speed_vs_sort1"] = d / run.dOp;
            bSame = run.nResult == LINE_TOOL_EXPORTED && SameOutput(ours, theirs);
        } else if (nOp == OP_REMOVE) {
            const double d = TimeCommand("LC_ALL=C awk '!seen[$0]++' " + Quote(ref) + " > " + Quote(theirs));
            state.counters["awk_s"] = d;
            state.counters["speed_vs_awk"] = d / run.dOp;
            // Without a repeated line the document stays as it was and awk
            // writes every line.
            if (run.nResult == LINE_TOOL_UNCHANGED)
                bSame = CountLines(theirs) == run.nLines;
            else
                bSame = run.nResult == LINE_TOOL_EXPORTED && SameOutput(ours, theirs);
            state.counters["kept_lines"] = double(CountLines(theirs));
            ToolRun digest;
            if (!RunTool(state, nOp, input, ours, 1, "none", 0, digest))
                return;
            state.counters["digest_s"] = digest.dOp;
            state.counters["digest_peak_MB"] = digest.child.peakMB;
            state.counters["digest_peak_B_per_line"] = digest.child.peakMB * 1048576.0 / double(digest.nLines);
            if (digest.nResult == LINE_TOOL_UNCHANGED)
                bSame = bSame && run.nResult == LINE_TOOL_UNCHANGED;
            else
                bSame = bSame && digest.nResult == LINE_TOOL_EXPORTED && SameOutput(ours, theirs);
        } else {
            const double d = TimeCommand("LC_ALL=C sort" + tmp + Quote(ref) + " | uniq -D > " + Quote(theirs));
            state.counters["sort_uniq_s"] = d;
            state.counters["speed_vs_sort_uniq"] = d / run.dOp;
            // The texts of the listing without the groups' summaries, and the
            // groups counted on both sides.
            const std::string texts = ours + ".texts";
            const bool bTexts = benchlog::Run("grep -v '^- - - - -  - - - - - ' " + Quote(ours) + " > " + Quote(texts) +
                                              "; test $? -le 1");
            const std::string groupsOurs = ours + ".groups", groupsTheirs = theirs + ".groups";
            benchlog::Run("grep -c '^- - - - -  - - - - - ' " + Quote(ours) + " > " + Quote(groupsOurs) + "; uniq " +
                          Quote(theirs) + " | wc -l > " + Quote(groupsTheirs));
            state.counters["listed_lines"] = double(CountLines(theirs));
            bSame = run.nResult == LINE_TOOL_UNCHANGED && bTexts &&
                    benchlog::Run("cmp -s " + Quote(texts) + " " + Quote(theirs)) &&
                    benchlog::Run("test $(cat " + Quote(groupsOurs) + ") -eq $(cat " + Quote(groupsTheirs) + ")");
            std::remove(texts.c_str());
            std::remove(groupsOurs.c_str());
            std::remove(groupsTheirs.c_str());
        }
        state.counters["same_output"] = bSame;
    }
    std::remove(ref.c_str());
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
}

// Cancel while the keys are stored (after 5 s) and while the export is
// written (after 1 s of it): the time to the operation's return, and whether
// the document was left and no file.
void BM_CancelLatency(benchmark::State& state)
{
    const benchlog::LogFile* log = Log(state);
    if (!log)
        return;
    const std::string input = DoubledLog(log->path);
    const std::string ours = TempDir() + "/cv_bench_line_keys_cancel.txt";
    for (auto _ : state) {
        bool bClean = true;
        for (const int nOp : {OP_SORT, OP_REMOVE}) {
            for (const char* pszWhen : {"keys", "write"}) {
                ToolRun run;
                if (!RunTool(state, nOp, input, ours, 0, pszWhen, std::strcmp(pszWhen, "keys") == 0 ? 5 : 1, run))
                    return;
                state.counters[std::string(g_pszOps[nOp]) + "_" + pszWhen + "_latency_s"] = run.dLatency;
                bClean = bClean && run.nResult == LINE_TOOL_CANCELLED && !run.bFileLeft && run.dLatency >= 0;
            }
        }
        state.counters["cancelled_clean"] = bClean;
    }
    std::remove(ours.c_str());
}

BENCHMARK(BM_SortLines)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SortIntegers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RemovalMemory)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LineTool)
    ->Args({OP_SORT, 1})
    ->Args({OP_REMOVE, 1})
    ->Args({OP_REMOVE, 2})
    ->Args({OP_FIND, 1})
    ->Args({OP_FIND, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_CancelLatency)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--line-keys-child") == 0)
        return LineKeysChild(argv);
    if (argc == 8 && std::strcmp(argv[1], "--line-tool-child") == 0)
        return LineToolChild(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
