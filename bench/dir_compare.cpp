// The directory compare job and window, each figure against `diff -rq` on
// the same pair of trees in the same run, warm cache (every tree is walked
// once before it is timed):
//   SmallFilesVsDiff   100,000 files of 40 to 400 bytes in 1,000 folders,
//                      a few changed, added and removed; time of `diff -rq`
//                      over the job's time (goal >= 1/1.2); the one-sided
//                      and different files must agree
//   LargeFilesVsDiff   two pairs of equal 1 GiB files (goal >= 1/1.1)
//   RowMemory          resident memory the rows of 10,000 and of 100,000
//                      files add, in bytes a row (it must not grow with the
//                      count)
//   WindowStall        the Compare Directories window while 100,000 rows
//                      arrive: the longest gap between two turns of the UI
//                      thread's event loop, as a fraction of the 250 ms
//                      tick (goal < 0.4)
// The trees go under $TMPDIR (default /tmp) and are removed afterwards.

#include "compare/dir_compare.h"
#include "compare/ui/dlg_dir_compare.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace {

double Seconds(const std::function<void()>& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Two trees of nFiles small files; every 2,000th file changed, added or
// removed.
void MakeSmallTrees(const QString& a, const QString& b, int nFiles)
{
    std::mt19937 rng(1);
    for (int i = 0; i < nFiles; ++i) {
        const QString rel = QString("/d%1/f%2.txt").arg(i % 1000).arg(i);
        if (i < 1000) {
            QDir().mkpath(a + QString("/d%1").arg(i));
            QDir().mkpath(b + QString("/d%1").arg(i));
        }
        const QByteArray bytes = QByteArray::number(i).repeated(int(10 + rng() % 60));
        const int nKind = i % 2000 == 0 ? int(rng() % 3) + 1 : 0;
        if (nKind != 1)
            WriteFile(a + rel, bytes);
        if (nKind != 2)
            WriteFile(b + rel, nKind == 3 ? bytes + "!" : bytes);
    }
}

int RunJob(const QString& a, const QString& b, DirCompareRows& rows)
{
    PARAM_DIR_COMPARE job;
    job.m_strFirstDir = a;
    job.m_strSecondDir = b;
    job.m_pResults = &rows;
    std::thread worker(DirCompareThreadProc, &job);
    worker.join();
    return job.m_nDifferent.load();
}

int DiffCount(const QString& a, const QString& b)
{
    QProcess diff;
    diff.start("diff", {"-rq", a, b});
    diff.waitForFinished(-1);
    return int(diff.readAllStandardOutput().count('\n'));
}

// Best of three, interleaved, as diff time over job time.
void Ratio(benchmark::State& state, const QString& a, const QString& b)
{
    DirCompareRows warm;
    RunJob(a, b, warm);
    DiffCount(a, b);
    double best = 0, bestJob = 1e9, bestDiff = 1e9;
    int nDifferent = 0, nDiffLines = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            DirCompareRows rows;
            bestJob = std::min(bestJob, Seconds([&] { nDifferent = RunJob(a, b, rows); }));
            bestDiff = std::min(bestDiff, Seconds([&] { nDiffLines = DiffCount(a, b); }));
        }
        best = bestDiff / bestJob;
    }
    state.counters["job_s"] = bestJob;
    state.counters["diff_s"] = bestDiff;
    state.counters["speed_vs_diff"] = best;
    state.counters["different"] = nDifferent;
    state.counters["diff_lines"] = nDiffLines;
}

void SmallFilesVsDiff(benchmark::State& state)
{
    QTemporaryDir tmp;
    const QString a = tmp.path() + "/a", b = tmp.path() + "/b";
    MakeSmallTrees(a, b, 100000);
    Ratio(state, a, b);
}
BENCHMARK(SmallFilesVsDiff)->Iterations(1)->Unit(benchmark::kSecond);

void LargeFilesVsDiff(benchmark::State& state)
{
    QTemporaryDir tmp;
    const QString a = tmp.path() + "/a", b = tmp.path() + "/b";
    QDir().mkpath(a);
    QDir().mkpath(b);
    std::string piece(1 << 20, '\0');
    std::mt19937 rng(2);
    for (char& c : piece)
        c = char(rng());
    for (int nFile = 0; nFile < 2; ++nFile) {
        for (const QString& dir : {a, b}) {
            std::ofstream out((dir + QString("/big%1").arg(nFile)).toStdString(), std::ios::binary);
            for (int i = 0; i < 1024; ++i) {
                piece[0] = char(i);
                out.write(piece.data(), std::streamsize(piece.size()));
            }
        }
    }
    Ratio(state, a, b);
}
BENCHMARK(LargeFilesVsDiff)->Iterations(1)->Unit(benchmark::kSecond);

long ResidentBytes()
{
    long nPages = 0, nResident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        fclose(f);
    }
    return nResident * sysconf(_SC_PAGESIZE);
}

void RowMemory(benchmark::State& state)
{
    const int nFiles = int(state.range(0));
    QTemporaryDir tmp;
    const QString a = tmp.path() + "/a", b = tmp.path() + "/b";
    MakeSmallTrees(a, b, nFiles);
    for (auto _ : state) {
        const long nBefore = ResidentBytes();
        DirCompareRows rows;
        RunJob(a, b, rows);
        const long nAfter = ResidentBytes();
        state.counters["rows"] = double(rows.size());
        state.counters["bytes_per_row"] = double(nAfter - nBefore) / double(rows.size());
    }
}
BENCHMARK(RowMemory)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

void WindowStall(benchmark::State& state)
{
    QTemporaryDir tmp;
    const QString a = tmp.path() + "/a", b = tmp.path() + "/b";
    MakeSmallTrees(a, b, 100000);
    DirCompareRows warm;
    RunJob(a, b, warm);
    for (auto _ : state) {
        CDlgDirCompare dlg;
        dlg.show();
        static_cast<QLineEdit*>(dlg.GetControl(1095))->setText(a);
        static_cast<QLineEdit*>(dlg.GetControl(1096))->setText(b);
        // A zero timer runs at every turn of the loop; the longest gap
        // between two of its runs is the longest stall.
        QElapsedTimer clock;
        qint64 nLast = 0, nLongest = 0;
        QTimer beat;
        beat.setInterval(0);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 nNow = clock.nsecsElapsed();
            nLongest = std::max(nLongest, nNow - nLast);
            nLast = nNow;
        });
        clock.start();
        beat.start();
        dlg.OnCompare();
        while (dlg.IsComparing()) {
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec();
        }
        beat.stop();
        state.counters["rows_shown"] = dlg.GetResultView()->topLevelItemCount();
        state.counters["longest_stall_ms"] = double(nLongest) / 1e6;
        state.counters["stall_of_tick"] = double(nLongest) / 250e6;
    }
}
BENCHMARK(WindowStall)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
