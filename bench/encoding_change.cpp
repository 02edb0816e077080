// Change of encoding, each figure against iconv measured in the same run:
//   InMemory  a log (600 MB, or CV_BENCH_ENCODING_SIZE as make_log.sh takes
//             it, e.g. 64M) converted from UTF-8 to UTF-16 LE in memory
//             (one undo version), /0 with the document held in memory, /1
//             read in place from its file: "speed_vs_iconv" = iconv's time
//             / ours; "peak_x_doc" = the peak memory the conversion adds
//             above the open document, as a multiple of the document's text
//             (goal <= 2.5); "kept_x_doc" = what stays afterwards (the
//             converted text, 2 for ASCII to UTF-16, and its line index).
//             The C library's mmap threshold is raised first, as a program
//             that has run a while has it.
//   Export    the 2 GiB log exported to UTF-16 LE with DOS line ends:
//             "speed_vs_iconv" = `iconv -f UTF-8 -t UTF-16LE` time / ours
//             (goal >= 0.5). CV_BENCH_LOG / CV_BENCH_LOG_SIZE as for the
//             other benchmarks.

#include "bench/bench_common.h"
#include "bench/bench_log.h"
#include "bench/bench_text_window.h"

#include "editor/encoding_change.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace benchlog;

using bench::PeakResidentBytes;
using bench::Quote;
using bench::ResetPeakResident;

double TimeIconv(const std::string& in, const std::string& out)
{
    const double t0 = Now();
    Run("iconv -f UTF-8 -t UTF-16LE " + Quote(in) + " > " + Quote(out));
    return Now() - t0;
}

void BM_InMemory(benchmark::State& state)
{
    const bool bInPlace = state.range(0) != 0;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("doc.txt")).toStdString();
    std::string script = __FILE__;
    script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
    const char* pSize = std::getenv("CV_BENCH_ENCODING_SIZE");
    if (!Run("bash " + Quote(script) + " " + Quote(path) + " " + (pSize && *pSize ? pSize : "600M"))) {
        state.SkipWithError("no input");
        return;
    }
    const int64_t nSize = int64_t(QFileInfo(QString::fromStdString(path)).size());
    for (auto _ : state) {
        state.PauseTiming();
        IndexedText doc(path, ENCODING_UTF8, LINE_END_UNIX);
        if (!bInPlace) {
            // Held in memory, as an edited document is.
            QFile file(QString::fromStdString(path));
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            const int v = doc.buffer.PushVersion(0, 0);
            doc.buffer.InsertData(v, doc.buffer.GetTotalLength(), bytes.constData(), bytes.size());
            doc.buffer.DeleteRange(v, 0, bytes.size());
            doc.buffer.Recount();
        }
        g_nFileFormat = MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_UNIX);
        g_bRelabelOnly = 0;
        // As in a program that has run a while: a large block freed raises
        // the C library's mmap threshold, so that blocks of a few MB come
        // from the heap and what is freed of them may stay there.
        void* pRaise = std::malloc(size_t(16) << 20);
        benchmark::DoNotOptimize(pRaise);
        std::free(pRaise);
        ResetPeakResident();
        const int64_t nBefore = ResidentBytes();
        state.ResumeTiming();
        const double t0 = Now();
        doc.w->ChangeFileEncoding();
        const double dMine = Now() - t0;
        state.PauseTiming();
        const int64_t nPeak = PeakResidentBytes();
        const int64_t nAfter = ResidentBytes();
        const double dIconv = TimeIconv(path, dir.filePath(QStringLiteral("iconv.txt")).toStdString());
        std::remove(dir.filePath(QStringLiteral("iconv.txt")).toStdString().c_str());
        if (doc.buffer.GetTotalLength() <= nSize) {
            state.SkipWithError("not converted");
            return;
        }
        state.counters["doc_mb"] = double(nSize) / 1e6;
        state.counters["speed_vs_iconv"] = dIconv / dMine;
        state.counters["mine_s"] = dMine;
        state.counters["iconv_s"] = dIconv;
        state.counters["peak_x_doc"] = double(nPeak - nBefore) / double(nSize);
        state.counters["kept_x_doc"] = double(nAfter - nBefore) / double(nSize);
        std::printf("%s: %.0f MB, peak above the open document %.2f x its text, kept %.2f x, %.2f s (iconv %.2f s)\n",
                    bInPlace ? "read in place" : "held in memory", double(nSize) / 1e6,
                    double(nPeak - nBefore) / double(nSize), double(nAfter - nBefore) / double(nSize), dMine,
                    dIconv);
        state.ResumeTiming();
    }
}

void BM_Export(benchmark::State& state)
{
    if (!TheLog().ok) {
        state.SkipWithError("no log");
        return;
    }
    QTemporaryDir dir;
    IndexedText doc(TheLog().path, ENCODING_UTF8, LINE_END_UNIX);
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    for (auto _ : state) {
        const double t0 = Now();
        const int nError = WriteConvertedFile(doc.w.get(), out, MakeFileFormat(ENCODING_UTF16LE, BOM_NONE, LINE_END_DOS));
        const double dMine = Now() - t0;
        QFile::remove(out);
        const std::string ref = dir.filePath(QStringLiteral("iconv.txt")).toStdString();
        const double dIconv = TimeIconv(TheLog().path, ref);
        std::remove(ref.c_str());
        if (nError) {
            state.SkipWithError("export failed");
            return;
        }
        state.counters["speed_vs_iconv"] = dIconv / dMine;
        state.counters["mine_s"] = dMine;
        state.counters["iconv_s"] = dIconv;
    }
}

BENCHMARK(BM_InMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
