// Copies of the text window, each figure against a reference of the same run:
//   CopySelection       a 200 MB UTF-8 log selected whole and copied:
//                       "time_vs_iconv" = our time / `iconv -f UTF-8 -t
//                       UTF-16LE` of the same bytes (goal <= 3), and the
//                       peak memory the copy adds as a multiple of the text's
//                       UTF-16 size ("peak_x_utf16", goal <= 3).
//   CopyDifferentLines  "Copy All Different Lines" in a pane over a 500 MB
//                       log whose every other line differs from the other
//                       side: the peak memory the copy adds as a multiple of
//                       the two files' size ("peak_x_files"). The copy reads
//                       only its own side, so the other file is not written.
// The clipboard is a stand-in that takes the text into a QString, as the Qt
// clipboard does. CV_BENCH_LOG_200M names an existing 200 MB log
// (bench/make_log.sh OUT 200M) to copy instead of making one.

#include "bench/bench_common.h"
#include "bench/bench_log.h"
#include "bench/bench_text_window.h"

#include "editor/compare_alignment.h"
#include "editor/edit_clipboard.h"
#include "platform/message_box.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace benchlog;

using bench::PeakResidentBytes;
using bench::Quote;
using bench::ResetPeakResident;

class StringClipboard : public CEditClipboard {
public:
    QString text;
    void SetData(uint32_t, const char* pData, int64_t nSize) override
    {
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(pData), qsizetype(nSize / 2 - 1));
    }
    void SetText(QString strText) override { text = std::move(strText); }
    int IsFormatAvailable(uint32_t) override { return 0; }
    bool GetData(uint32_t, QByteArray*) override { return false; }
};

// Rows of one side: line i, marked identical when i is even.
class AlternateAlignment : public CCmpAlignmentReader {
public:
    int64_t nLines = 0;
    int64_t GetRowCount(const CCmpLineIndex*) override { return nLines; }
    int64_t GetLineCount(const CCmpLineIndex*, int) override { return nLines; }
    int64_t GetLineOfRow(const CCmpLineIndex*, int64_t nRow, int) override
    {
        if (nRow < 0 || nRow >= nLines)
            return -1;
        return nRow % 2 == 0 ? (nRow | CMP_ALIGNED_ROW_IDENTICAL) : nRow;
    }
    int64_t GetNearestLineOfRow(const CCmpLineIndex*, int64_t nRow, int) override { return nRow; }
    int64_t GetRowOfLine(const CCmpLineIndex*, int64_t nLine, int) override { return nLine; }
};

bool MakeLog(const std::string& path, const char* pszSize)
{
    std::string script = __FILE__;
    script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
    return Run("bash " + Quote(script) + " " + Quote(path) + " " + pszSize);
}

void BM_CopySelection(benchmark::State& state)
{
    QTemporaryDir dir;
    std::string path = dir.filePath(QStringLiteral("doc.txt")).toStdString();
    if (const char* p = std::getenv("CV_BENCH_LOG_200M"))
        path = p;
    else if (!MakeLog(path, "200M"))
        path.clear();
    if (path.empty() || access(path.c_str(), R_OK) != 0) {
        state.SkipWithError("no input");
        return;
    }
    StringClipboard clipboard;
    SetEditClipboard(&clipboard);
    for (auto _ : state) {
        state.PauseTiming();
        IndexedText doc(path, ENCODING_UTF8, LINE_END_UNIX);
        doc.w->SelectAll();
        clipboard.text = QString();
        ResetPeakResident();
        const int64_t nBefore = ResidentBytes();
        state.ResumeTiming();
        const double t0 = Now();
        doc.w->CopyToClipboard(COPY_SELECTION);
        const double dMine = Now() - t0;
        state.PauseTiming();
        const int64_t nPeak = PeakResidentBytes();
        const double t1 = Now();
        Run("iconv -f UTF-8 -t UTF-16LE " + Quote(path) + " > /dev/null");
        const double dIconv = Now() - t1;
        state.counters["time_vs_iconv"] = dMine / dIconv;
        state.counters["mine_s"] = dMine;
        state.counters["iconv_s"] = dIconv;
        state.counters["peak_x_utf16"] = double(nPeak - nBefore) / (2.0 * double(clipboard.text.size()));
        state.ResumeTiming();
    }
    SetEditClipboard(nullptr);
}

void BM_CopyDifferentLines(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("left.txt")).toStdString();
    if (!MakeLog(path, "500M")) {
        state.SkipWithError("no input");
        return;
    }
    StringClipboard clipboard;
    SetEditClipboard(&clipboard);
    SetMessageBoxHandler([](const QString&, const QString&, unsigned) { return IDOK; });
    AlternateAlignment alignment;
    SetCmpAlignmentReader(&alignment);
    for (auto _ : state) {
        state.PauseTiming();
        IndexedText doc(path, ENCODING_UTF8, LINE_END_UNIX);
        alignment.nLines = doc.w->GetViewLineCount();
        doc.w->m_nEditFlags |= EF_COMPARE_MODE;
        doc.w->SetCompareAlignment(reinterpret_cast<CCmpLineIndex*>(&alignment), 1);
        clipboard.text = QString();
        ResetPeakResident();
        const int64_t nBefore = ResidentBytes();
        state.ResumeTiming();
        const double t0 = Now();
        doc.w->CopyToClipboard(COPY_DIFFERENT_LINES);
        const double dMine = Now() - t0;
        state.PauseTiming();
        const int64_t nPeak = PeakResidentBytes();
        state.counters["mine_s"] = dMine;
        state.counters["peak_x_files"] = double(nPeak - nBefore) / (2.0 * double(doc.buffer.GetTotalLength()));
        state.counters["copied_MB"] = 2.0 * double(clipboard.text.size()) / 1048576.0;
        state.ResumeTiming();
    }
    SetCmpAlignmentReader(nullptr);
    SetMessageBoxHandler({});
    SetEditClipboard(nullptr);
}

BENCHMARK(BM_CopySelection)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyDifferentLines)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
