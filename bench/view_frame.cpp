// The view and the program as a user meets them, offscreen, on the 2 GiB log
// (bench/make_log.sh; CV_BENCH_LOG_SIZE sets the size, CV_BENCH_LOG an
// existing file). Each figure is a ratio against the same in a small file,
// measured in the same run:
// - thumb drags of the view's vertical bar to 25, 50, 75 and 100 % and back
//   to the top, each with the repaint of the text window, against the same
//   in a 1 MB log;
// - the start-up as main runs it, from the application object to the first
//   painted rows of the text window, against the same for a 1 KB file; and
//   that difference against `wc -l` of the log (page cache warm for both),
//   with word wrap off and on, the line index built on every core the
//   process may use (run it under `taskset -c 0,1` for two) and, for
//   reference, on one;
// - the same start as a process of its own (this program started again as
//   a child), from the fork to the first painted rows, median of three,
//   against the same for the 1 KB file.

#include "app/main_menu.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "bench/bench_app.h"
#include "bench/bench_child.h"
#include "bench/bench_log.h"
#include "core/global_component.h"
#include "core/wait_progress.h"
#include "document/open_document.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_flags.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/ui/editor_font.h"
#include "platform/app_services.h"
#include "text/syntax_record.h"
#include "text/text_adapter.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using benchlog::Now;
using benchlog::Run;

benchapp::OffscreenApp& Env()
{
    static benchapp::OffscreenApp env("bench_view_frame");
    return env;
}

std::string MakeLog(const char* name, const char* size)
{
    std::string script = __FILE__;
    script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
    const std::string path = Env().Path(name);
    if (access(path.c_str(), R_OK) != 0 && !Run("bash '" + script + "' '" + path + "' " + size))
        return std::string();
    return path;
}

std::string BigLog()
{
    Env();
    benchlog::LogFile& log = benchlog::TheLog();
    return log.ok ? log.path : std::string();
}

// A document opened from a file and shown in its view, loaded as an open
// loads it.
struct ShownDocument {
    std::unique_ptr<CVorlindelDoc> doc;
    std::unique_ptr<CVorlindelView> view;
    bool ok = false;
    explicit ShownDocument(const std::string& path)
    {
        const QString strPath = QString::fromStdString(path);
        if (OpenDocumentData(strPath) != 1)
            return;
        doc = std::make_unique<CVorlindelDoc>();
        view = std::make_unique<CVorlindelView>(doc.get());
        view->resize(1200, 800);
        doc->SetTitle(strPath);
        doc->OnNewDocument(0);
        view->show();
        QApplication::processEvents();
        ok = view->GetTextEdit()->GetLineCount() > 1;
    }
    ~ShownDocument()
    {
        view.reset();
        doc.reset();
    }
};

double ThumbDrags(ShownDocument& shown, int nRounds, bool bRepaint = true)
{
    QScrollBar* pBar = shown.view->GetVertBar();
    CEditHostWidget* pHost = shown.view->GetTextHost();
    const int nMax = pBar->maximum();
    const double t = Now();
    for (int r = 0; r < nRounds; ++r) {
        for (int nPercent : {25, 50, 75, 100, 0}) {
            pBar->setSliderDown(true);
            pBar->setSliderPosition(nMax * nPercent / 100);
            if (bRepaint)
                pHost->repaint();
            pBar->setSliderDown(false);
        }
    }
    return Now() - t;
}

void BM_ThumbDrag(benchmark::State& state)
{
    const std::string big = BigLog(), small = MakeLog("small.txt", "1M");
    if (big.empty() || small.empty()) {
        state.SkipWithError("cannot make the logs");
        return;
    }
    InitFileTypeDefaults();
    CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono"));
    ShownDocument bigDoc(big);
    ShownDocument smallDoc(small);
    if (!bigDoc.ok || !smallDoc.ok) {
        state.SkipWithError("cannot open the logs");
        return;
    }
    double tBig = 0, tSmall = 0, tBigMove = 0, tSmallMove = 0;
    for (auto _ : state) {
        tSmall = ThumbDrags(smallDoc, 50);
        tBig = ThumbDrags(bigDoc, 50);
        // The row lookup alone, without the repaint.
        tSmallMove = ThumbDrags(smallDoc, 500, false);
        tBigMove = ThumbDrags(bigDoc, 500, false);
    }
    state.counters["log_ms_per_drag"] = tBig * 1e3 / 250;
    state.counters["log_vs_1MB"] = tBig / tSmall;
    state.counters["lookup_us_per_drag"] = tBigMove * 1e6 / 2500;
    state.counters["lookup_log_vs_1MB"] = tBigMove / tSmallMove;
}
BENCHMARK(BM_ThumbDrag)->Iterations(1)->Unit(benchmark::kMillisecond);

// The start-up of main with the file, to the first paint of the text
// window's rows; then File, Exit. *pAt: the moment of that paint (Now()).
double StartToFirstRows(const std::string& path, double* pAt = nullptr)
{
    const double t = Now();
    double tPainted = -1;
    CVorlindelApp app({QString::fromStdString(path)});
    struct Watcher : QObject {
        double* pPainted = nullptr;
        bool eventFilter(QObject* pObject, QEvent* pEvent) override
        {
            auto* pHost = qobject_cast<CEditHostWidget*>(pObject);
            if (pEvent->type() != QEvent::Paint || !pHost || *pPainted >= 0)
                return false;
            CMainFrame* pFrame = GetMainFrame();
            CVorlindelView* pView = pFrame ? pFrame->GetActiveView() : nullptr;
            if (!pView || pView->GetTextHost() != pHost)
                return false;
            // A large file loads on a worker behind the progress dialog, whose
            // loop paints the window meanwhile: only a paint after the load
            // counts. Exiting from inside that loop would close the document
            // under the worker, and its line count is the worker's until then.
            CEditText* pEdit = pView->GetTextEdit();
            if (!(pEdit->m_nEditFlags & EF_LOADED) || pEdit->IsBusy() || g_pWaitingProgress.load() ||
                pEdit->GetLineCount() <= 1)
                return false;
            *pPainted = 0;
            // After the paint itself.
            QTimer::singleShot(0, [this] {
                *pPainted = Now();
                if (CMainFrame* pFrame = GetMainFrame())
                    pFrame->GetCommand(ID_APP_EXIT)->trigger();
            });
            return false;
        }
    } watcher;
    watcher.pPainted = &tPainted;
    qApp->installEventFilter(&watcher);
    const int nExit = app.Run();
    qApp->removeEventFilter(&watcher);
    if (pAt)
        *pAt = tPainted;
    return nExit == 0 && tPainted > 0 ? tPainted - t : -1;
}

// The same as a user meets it: this program started again as a child
// process with the file, from the fork to the first painted rows, so the
// process's start, the window library's and the program's are in it.
// The child (CV_BENCH_START_FILE set) runs the start and prints the
// moment of the paint on the shared monotonic clock.
void StartChild(benchmark::State& state)
{
    for (auto _ : state) {
    }
    double tAt = -1;
    Env();
    if (StartToFirstRows(std::getenv("CV_BENCH_START_FILE"), &tAt) < 0)
        tAt = -1;
    std::printf("painted %.6f\n", tAt);
}
[[maybe_unused]] const bool s_bStartChild =
    std::getenv("CV_BENCH_START_FILE") &&
    benchmark::RegisterBenchmark("StartChild", StartChild)->Iterations(1) != nullptr;

double ProcessStartToFirstRows(const std::string& path)
{
    setenv("CV_BENCH_START_FILE", path.c_str(), 1);
    setenv("CV_BENCH_HOME", Env().Root().c_str(), 1);
    const double t = Now();
    const bench::ChildResult r = bench::RunChild({bench::SelfPath(), "--benchmark_filter=^StartChild/"}, true);
    unsetenv("CV_BENCH_START_FILE");
    unsetenv("CV_BENCH_HOME");
    const size_t at = r.output.find("painted ");
    const double tAt = at == std::string::npos ? -1 : std::atof(r.output.c_str() + at + 8);
    return r.ok && tAt > t ? tAt - t : -1;
}

void BM_ProcessStartToFirstRows(benchmark::State& state)
{
    const std::string big = BigLog(), small = MakeLog("tiny.txt", "1K");
    if (big.empty() || small.empty()) {
        state.SkipWithError("cannot make the logs");
        return;
    }
    // The data folder's files, the font cache and the page cache.
    ProcessStartToFirstRows(small);
    ProcessStartToFirstRows(big);
    std::vector<double> vBig, vSmall;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            vSmall.push_back(ProcessStartToFirstRows(small));
            vBig.push_back(ProcessStartToFirstRows(big));
        }
    }
    std::sort(vBig.begin(), vBig.end());
    std::sort(vSmall.begin(), vSmall.end());
    if (vBig.front() < 0 || vSmall.front() < 0) {
        state.SkipWithError("the program did not show the rows");
        return;
    }
    const double tBig = vBig[vBig.size() / 2], tSmall = vSmall[vSmall.size() / 2];
    double tWc = Now();
    Run("wc -l '" + big + "' > /dev/null");
    tWc = Now() - tWc;
    state.counters["log_ms"] = tBig * 1e3;
    state.counters["1KB_ms"] = tSmall * 1e3;
    state.counters["log_vs_1KB"] = tBig / tSmall;
    state.counters["wc_l_ms"] = tWc * 1e3;
}
BENCHMARK(BM_ProcessStartToFirstRows)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StartToFirstRows(benchmark::State& state)
{
    const std::string big = BigLog(), small = MakeLog("tiny.txt", "1K");
    if (big.empty() || small.empty()) {
        state.SkipWithError("cannot make the logs");
        return;
    }
    // The first start writes the data folder's files and the font cache.
    StartToFirstRows(small);
    double tBig = 0, tSmall = 0;
    for (auto _ : state) {
        tSmall = StartToFirstRows(small);
        tBig = StartToFirstRows(big);
    }
    // The same with the quick-mode line index (a setting of the user).
    CGlobalComponent::SetConfigValue(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QStringLiteral("Y"));
    StartToFirstRows(small);
    const double tSmallQuick = StartToFirstRows(small);
    const double tBigQuick = StartToFirstRows(big);
    CGlobalComponent::SetConfigValue(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QStringLiteral("N"));
    if (tBig < 0 || tSmall < 0 || tBigQuick < 0 || tSmallQuick < 0) {
        state.SkipWithError("the program did not show the rows");
        return;
    }
    state.counters["log_ms"] = tBig * 1e3;
    state.counters["1KB_ms"] = tSmall * 1e3;
    state.counters["log_vs_1KB"] = tBig / tSmall;
    state.counters["quick_log_ms"] = tBigQuick * 1e3;
    state.counters["quick_log_vs_1KB"] = tBigQuick / tSmallQuick;

    // Against `wc -l`, the cache warm for both: the start less the 1 KB
    // start, wrap off and on, then the same built on one core.
    Run("cat '" + big + "' > /dev/null");
    double tWc = Now();
    Run("wc -l '" + big + "' > /dev/null");
    tWc = Now() - tWc;
    auto startLess = [&] {
        StartToFirstRows(small);
        const double tS = StartToFirstRows(small);
        const double tB = StartToFirstRows(big);
        return tS < 0 || tB < 0 ? -1.0 : tB - tS;
    };
    const double tOff = startLess();
    CGlobalComponent::SetConfigValue(QStringLiteral("ENABLE_WORD_WRAP_BY_DEFAULT"), QStringLiteral("Y"));
    const double tOn = startLess();
    CGlobalComponent::SetConfigValue(QStringLiteral("ENABLE_WORD_WRAP_BY_DEFAULT"), QStringLiteral("N"));
    SetParallelScanOptions(1, -1);
    const double tOneCore = startLess();
    SetParallelScanOptions(-1, -1);
    state.counters["wc_l_ms"] = tWc * 1e3;
    state.counters["less_1KB_vs_wc_l"] = tOff / tWc;
    state.counters["wrap_less_1KB_vs_wc_l"] = tOn / tWc;
    state.counters["one_core_less_1KB_vs_wc_l"] = tOneCore / tWc;
    std::printf("start less the 1 KB start against wc -l (%.0f ms): wrap off %.2f (%.0f ms), wrap on %.2f (%.0f ms), "
                "one core %.2f (%.0f ms)\n",
                tWc * 1e3, tOff / tWc, tOff * 1e3, tOn / tWc, tOn * 1e3, tOneCore / tWc, tOneCore * 1e3);
}
BENCHMARK(BM_StartToFirstRows)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
