// Find in files over the 2 GiB log (bench/bench_log.h) and over a tree of
// 10,000 files of 100 KB cut from it, each figure against grep in the same
// run, with equal results:
//   LogVsGrep       a sparse literal in the log, as speed against
//                   `grep -rnF` (goal >= 0.3; the hit lines must be equal)
//   TreeVsGrep      the same literal in the 10,000 files (goal >= 0.3)
//   PatternVsGrep   "a[0-9]+;" in pattern mode over the tree, against
//                   `grep -rcE` (for the record; the totals must be equal)
//   LogMemoryStop   peak resident memory while the log is searched (the
//                   line index, never the file), and the time from Stop to
//                   the worker's end
// Replace in files, each on fresh copies, the output compared with `cmp`
// against the reference's:
//   ReplaceLogVsSed     a sparse and a dense literal in a copy of the log,
//                       as speed against `sed -i 's/old/new/g'` on another
//                       copy (goal >= 1), with the peak resident memory
//   ReplaceTreeVsSed    the same in a copy of the 10,000 files, against
//                       `find | xargs sed -i` (goal >= 1); the sparse case
//                       is also the time of files without hits
//   ReplaceUtf16        a 1 GiB UTF-16 LE file (the loaded text window),
//                       for the record; checked against sed and iconv

#include "bench/bench_log.h"
#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "core/batch_job.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "search/find_in_files.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "text/file_type.h"
#include "text/syntax_record.h"

#include <benchmark/benchmark.h>

#include <QSet>
#include <QTemporaryDir>
#include <QString>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace benchlog;

namespace {

struct Setup {
    Setup()
    {
        g_poolEditor.SetObjectReleaser(&g_releaserCObject);
        InitFileTypeDefaults();
        std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 7);
        ApplyCharWidthTable(widths.data(), 14, 4);
    }
};

// The tree of 10,000 files of 100 KB, cut from the log's first gigabyte.
const std::string& TheTree()
{
    static QTemporaryDir treeDir;
    static std::string tree = [] {
        const std::string dir = treeDir.path().toStdString() + "/tree";
        Run("mkdir -p '" + dir + "/0' '" + dir + "/1' && head -c 1024000000 '" + TheLog().path +
            "' | split -b 102400 -d -a 5 - '" + dir + "/0/f' && mv '" + dir + "'/0/f0[5-9]* '" + dir + "/1/'");
        return dir;
    }();
    return tree;
}

struct Result {
    QStringList lines;
    int64_t nTotal = 0;
    double seconds = 0;
};

// One run of the worker on the calling thread; the lines from the queue.
// A replacement text (not null) makes it a replacement.
Result RunWorker(const QString& strItems, const QString& strFind, int nFlags, std::atomic<PARAM_FTP*>* ppJob = nullptr,
                 const QString& strReplace = QString())
{
    static Setup setup;
    const bool bFind = strReplace.isNull();
    FreeSearchHistories();
    RecordSearchHistory(nullptr, 0, strFind, strReplace, strItems, QStringLiteral("*.*"));
    g_nSearchFlags = nFlags;
    g_regularParser.Reset();
    if (nFlags & FR_REGULAR_EXPRESSION)
        g_regularParser.ParseRegularExpression(strFind);
    PARAM_FTP job;
    job.BeginJob();
    SetUpFindReplaceJob(job, strItems, QStringLiteral("*.*"), bFind ? 1 : 0,
                        uint32_t(bFind ? nFlags : nFlags | FR_REPLACE_ALL));
    g_nTotalMatches = 0;
    g_bQueueOutputLines.store(1);
    ClearQueuedOutputLines();
    if (ppJob)
        ppJob->store(&job);
    const double t = Now();
    FindReplaceInFilesThread(&job);
    Result r;
    r.seconds = Now() - t;
    if (ppJob)
        ppJob->store(nullptr);
    for (const QString& l : TakeQueuedOutputLines())
        if (!l.startsWith(QStringLiteral("- ")) && l.contains(QStringLiteral("]: ")))
            r.lines << l;
    g_bQueueOutputLines.store(0);
    r.nTotal = g_nTotalMatches;
    return r;
}

// grep's "path:n:text" lines as "path[n]: text".
QSet<QString> GrepLines(const std::string& cmd, double* pSeconds)
{
    const double t = Now();
    QByteArray all;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            all.append(buf, qsizetype(n));
        pclose(p);
    }
    *pSeconds = Now() - t;
    QSet<QString> out;
    for (const QByteArray& l : all.split('\n')) {
        if (l.isEmpty())
            continue;
        const qsizetype a = l.indexOf(':');
        const qsizetype b = l.indexOf(':', a + 1);
        QString text = QString::fromUtf8(l.mid(b + 1));
        if (text.endsWith(u'\r'))
            text.chop(1);
        out << QString::fromUtf8(l.left(a)) + u'[' + QString::fromUtf8(l.mid(a + 1, b - a - 1)) + QStringLiteral("]: ") + text;
    }
    return out;
}

QSet<QString> AsSet(const QStringList& lines)
{
    QSet<QString> out;
    for (QString l : lines) {
        while (l.endsWith(u'\r'))
            l.chop(1);
        out << l;
    }
    return out;
}

// A literal found a few times in the log: the id of a line near its end.
std::string SparseLiteral()
{
    FILE* f = std::fopen(TheLog().path.c_str(), "rb");
    std::string lit = "id=";
    if (!f)
        return lit;
    std::fseek(f, 0, SEEK_END);
    std::fseek(f, std::ftell(f) - 4000, SEEK_SET);
    char tail[4001] = {};
    const size_t n = std::fread(tail, 1, 4000, f);
    std::fclose(f);
    const std::string s(tail, n);
    const size_t p = s.find("id=");
    return p == std::string::npos ? lit : s.substr(p, 11);
}

void CompareWithGrep(benchmark::State& state, const std::string& path, const char* what)
{
    if (!TheLog().ok) {
        state.SkipWithError("no log");
        return;
    }
    const std::string lit = SparseLiteral();
    for (auto _ : state) {
        double tGrep = 0;
        const QSet<QString> grep = GrepLines("LC_ALL=C grep -rHnF '" + lit + "' '" + path + "'", &tGrep);
        const Result r = RunWorker(QString::fromStdString(path), QString::fromStdString(lit), FR_MATCH_CASE);
        state.SetIterationTime(r.seconds);
        state.counters["speed_vs_grep"] = tGrep / r.seconds;
        state.counters["lines_equal"] = AsSet(r.lines) == grep;
        std::printf("%s \"%s\": %lld lines in %.2f s, grep -rnF %lld lines in %.2f s: %.2f\n", what, lit.c_str(),
                    static_cast<long long>(r.lines.size()), r.seconds, static_cast<long long>(grep.size()), tGrep,
                    tGrep / r.seconds);
    }
}

void BM_LogVsGrep(benchmark::State& state) { CompareWithGrep(state, TheLog().path, "2 GiB log"); }
BENCHMARK(BM_LogVsGrep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TreeVsGrep(benchmark::State& state) { CompareWithGrep(state, TheTree(), "10,000 files of 100 KB"); }
BENCHMARK(BM_TreeVsGrep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PatternVsGrep(benchmark::State& state)
{
    if (!TheLog().ok) {
        state.SkipWithError("no log");
        return;
    }
    for (auto _ : state) {
        long long nGrep = 0;
        if (FILE* p = popen(("LC_ALL=C grep -roE 'a[0-9]+;' '" + TheTree() + "' | wc -l").c_str(), "r")) {
            if (std::fscanf(p, "%lld", &nGrep) != 1)
                nGrep = -1;
            pclose(p);
        }
        const double t0 = Now();
        Run("LC_ALL=C grep -rcE 'a[0-9]+;' '" + TheTree() + "' > /dev/null");
        const double tGrep = Now() - t0;
        const Result r = RunWorker(QString::fromStdString(TheTree()), QStringLiteral("a[0-9]+;"),
                                   FR_MATCH_CASE | FR_REGULAR_EXPRESSION);
        state.SetIterationTime(r.seconds);
        state.counters["speed_vs_grep"] = tGrep / r.seconds;
        state.counters["totals_equal"] = r.nTotal == nGrep;
        std::printf("pattern a[0-9]+; in the tree: %lld hits in %.2f s, grep -rcE %.2f s (grep -roE: %lld): %.2f\n",
                    static_cast<long long>(r.nTotal), r.seconds, tGrep, nGrep, tGrep / r.seconds);
    }
}
BENCHMARK(BM_PatternVsGrep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs fn while a thread samples the resident memory; the peak growth.
template <class Fn>
int64_t PeakGrowth(Fn fn)
{
    std::atomic<bool> bDone{false};
    std::atomic<int64_t> nPeak{0};
    const int64_t nBefore = ResidentBytes();
    std::thread sampler([&] {
        while (!bDone.load()) {
            nPeak.store(std::max(nPeak.load(), ResidentBytes()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    fn();
    bDone.store(true);
    sampler.join();
    return std::max<int64_t>(0, nPeak.load() - nBefore);
}

void BM_LogMemoryStop(benchmark::State& state)
{
    if (!TheLog().ok) {
        state.SkipWithError("no log");
        return;
    }
    for (auto _ : state) {
        // Peak resident memory over a whole search of the log.
        Result r;
        const int64_t nPeak = PeakGrowth([&] {
            r = RunWorker(QString::fromStdString(TheLog().path), QStringLiteral("no such text"), FR_MATCH_CASE);
        });

        // Stop one second into the search.
        std::atomic<PARAM_FTP*> pJob{nullptr};
        double tStop = 0;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            tStop = Now();
            if (PARAM_FTP* p = pJob.load())
                p->m_bStop.store(1);
            SetCancelRequested(1);
        });
        RunWorker(QString::fromStdString(TheLog().path), QStringLiteral("no such text"), FR_MATCH_CASE, &pJob);
        const double tEnd = Now();
        stopper.join();
        SetCancelRequested(0);
        state.SetIterationTime(r.seconds);
        state.counters["peak_rss_mb"] = double(nPeak) / (1 << 20);
        state.counters["stop_latency_ms"] = (tEnd - tStop) * 1000;
        std::printf("2 GiB log without hits: %.2f s, peak resident memory +%.0f MiB; Stop after 1 s ended the "
                    "worker in %.0f ms\n",
                    r.seconds, double(nPeak) / (1 << 20), (tEnd - tStop) * 1000);
    }
}
BENCHMARK(BM_LogMemoryStop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Replace in files ----

double TimeOf(const std::string& cmd)
{
    const double t = Now();
    Run(cmd);
    return Now() - t;
}

// The literal of a dense replacement: on every line of the log.
constexpr const char* kDenseFind = "thread-";
constexpr const char* kDenseReplace = "th-";

void ReplaceAgainstSed(benchmark::State& state, const std::string& source, bool bTree, const char* what)
{
    if (!TheLog().ok) {
        state.SkipWithError("no log");
        return;
    }
    const bool bDense = state.range(0) != 0;
    const std::string find = bDense ? kDenseFind : SparseLiteral();
    const std::string replace = bDense ? kDenseReplace : "id=replaced";
    QTemporaryDir dir(QString::fromStdString(source.substr(0, source.find_last_of('/'))) + "/replace-XXXXXX");
    const std::string ours = dir.path().toStdString() + "/ours";
    const std::string theirs = dir.path().toStdString() + "/theirs";
    for (auto _ : state) {
        Run("cp -r '" + source + "' '" + ours + "' && cp -r '" + source + "' '" + theirs + "' && sync");
        const std::string sed = "sed -i 's/" + find + "/" + replace + "/g'";
        const double tSed = bTree ? TimeOf("find '" + theirs + "' -type f -print0 | xargs -0 " + sed)
                                  : TimeOf(sed + " '" + theirs + "'");
        Result r;
        const int64_t nPeak = PeakGrowth([&] {
            r = RunWorker(QString::fromStdString(ours), QString::fromStdString(find), FR_MATCH_CASE, nullptr,
                          QString::fromStdString(replace));
        });
        const bool bSame = bTree ? Run("diff -rq '" + ours + "' '" + theirs + "' > /dev/null")
                                 : Run("cmp -s '" + ours + "' '" + theirs + "'");
        state.SetIterationTime(r.seconds);
        state.counters["speed_vs_sed"] = tSed / r.seconds;
        state.counters["same_bytes"] = bSame;
        state.counters["peak_rss_mb"] = double(nPeak) / (1 << 20);
        std::printf("%s, %s literal \"%s\": %lld replaced in %.2f s, sed %.2f s: %.2f; peak resident +%.0f MiB; "
                    "output %s\n",
                    what, bDense ? "dense" : "sparse", find.c_str(), static_cast<long long>(r.nTotal), r.seconds, tSed,
                    tSed / r.seconds, double(nPeak) / (1 << 20), bSame ? "identical" : "DIFFERENT");
        Run("rm -rf '" + ours + "' '" + theirs + "'");
    }
}

void BM_ReplaceLogVsSed(benchmark::State& state) { ReplaceAgainstSed(state, TheLog().path, false, "2 GiB log"); }
BENCHMARK(BM_ReplaceLogVsSed)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReplaceTreeVsSed(benchmark::State& state)
{
    ReplaceAgainstSed(state, TheTree(), true, "10,000 files of 100 KB");
}
BENCHMARK(BM_ReplaceTreeVsSed)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReplaceUtf16(benchmark::State& state)
{
    if (!TheLog().ok) {
        state.SkipWithError("no log");
        return;
    }
    // 512 MiB of the log as UTF-16 LE with its mark: 1 GiB.
    QTemporaryDir dir(QString::fromStdString(TheLog().path.substr(0, TheLog().path.find_last_of('/'))) +
                      "/utf16-XXXXXX");
    const std::string src = dir.path().toStdString() + "/src.txt";
    const std::string ours = dir.path().toStdString() + "/ours.txt";
    const std::string theirs = dir.path().toStdString() + "/theirs.txt";
    Run("head -c 536870912 '" + TheLog().path + "' > '" + src + "'");
    Run("(printf '\\377\\376'; iconv -f UTF-8 -t UTF-16LE '" + src + "') > '" + ours + "'");
    for (auto _ : state) {
        const double tRef = TimeOf("(printf '\\377\\376'; sed 's/" + std::string(kDenseFind) + "/" + kDenseReplace +
                                   "/g' '" + src + "' | iconv -f UTF-8 -t UTF-16LE) > '" + theirs + "'");
        Result r;
        const int64_t nPeak = PeakGrowth([&] {
            r = RunWorker(QString::fromStdString(ours), QString::fromLatin1(kDenseFind), FR_MATCH_CASE, nullptr,
                          QString::fromLatin1(kDenseReplace));
        });
        const bool bSame = Run("cmp -s '" + ours + "' '" + theirs + "'");
        state.SetIterationTime(r.seconds);
        state.counters["same_bytes"] = bSame;
        state.counters["peak_rss_mb"] = double(nPeak) / (1 << 20);
        std::printf("1 GiB UTF-16 LE, dense literal: %lld replaced in %.2f s (%.0f MB/s); sed | iconv %.2f s; peak "
                    "resident +%.0f MiB; output %s\n",
                    static_cast<long long>(r.nTotal), r.seconds, 1073741824.0 / r.seconds / 1e6, tRef,
                    double(nPeak) / (1 << 20), bSame ? "identical" : "DIFFERENT");
    }
}
BENCHMARK(BM_ReplaceUtf16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
