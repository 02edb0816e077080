// Change of encoding, each figure against iconv measured in the same run:
//   InMemory  a 10 MB log converted to UTF-16 LE in memory (one undo
//             version): "speed_vs_iconv" = iconv's time / ours, and the peak
//             memory the conversion adds as a multiple of the document
//             ("peak_x_doc"; about 3 expected).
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

#include <cstdio>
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
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("doc.txt")).toStdString();
    std::string script = __FILE__;
    script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
    if (!Run("bash " + Quote(script) + " " + Quote(path) + " 10M")) {
        state.SkipWithError("no input");
        return;
    }
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        state.PauseTiming();
        IndexedText doc(path, ENCODING_UTF8, LINE_END_UNIX);
        // Held in memory, as a document of this size is.
        const int v = doc.buffer.PushVersion(0, 0);
        doc.buffer.InsertData(v, doc.buffer.GetTotalLength(), bytes.constData(), bytes.size());
        doc.buffer.DeleteRange(v, 0, bytes.size());
        doc.buffer.Recount();
        g_nFileFormat = MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_UNIX);
        g_bRelabelOnly = 0;
        ResetPeakResident();
        const int64_t nBefore = ResidentBytes();
        state.ResumeTiming();
        const double t0 = Now();
        doc.w->ChangeFileEncoding();
        const double dMine = Now() - t0;
        state.PauseTiming();
        const int64_t nPeak = PeakResidentBytes();
        const double dIconv = TimeIconv(path, dir.filePath(QStringLiteral("iconv.txt")).toStdString());
        state.counters["speed_vs_iconv"] = dIconv / dMine;
        state.counters["mine_s"] = dMine;
        state.counters["iconv_s"] = dIconv;
        state.counters["peak_x_doc"] = double(nPeak - nBefore) / double(bytes.size());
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

BENCHMARK(BM_InMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
