// The view and the program as a user meets them, offscreen, on the 2 GiB log
// (bench/make_log.sh; CV_BENCH_LOG_SIZE sets the size, CV_BENCH_LOG an
// existing file). Each figure is a ratio against the same in a small file,
// measured in the same run:
// - thumb drags of the view's vertical bar to 25, 50, 75 and 100 % and back
//   to the top, each with the repaint of the text window, against the same
//   in a 1 MB log;
// - the start-up as main runs it, from the application object to the first
//   painted rows of the text window, against the same for a 1 KB file, in
//   this process and from the start of a process of its own (the median of
//   three, the goal ≤ 2); the first rows of a large file are drawn while the
//   rest still loads;
// - the start to the rows painted after the whole load, less the 1 KB
//   start, against `wc -l` of the log (page cache warm for both), with word
//   wrap off and on, the line index built on every core the process may use
//   (run it under `taskset -c 0,1` for two) and, for reference, on one.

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
// window's rows; then File, Exit once the load is over. bEarly: the first
// rows drawn while a large file still loads count; else only a paint after
// the load. *pPaintedAt: the clock at the paint.
double StartToFirstRows(const std::string& path, bool bEarly = true, double* pPaintedAt = nullptr)
{
    const double t = Now();
    double tPainted = -1;
    CVorlindelApp app({QString::fromStdString(path)});
    struct Watcher : QObject {
        double* pPainted = nullptr;
        bool bEarly = true;
        QTimer exitTimer;
        static CEditText* ActiveText(QObject* pObject)
        {
            auto* pHost = qobject_cast<CEditHostWidget*>(pObject);
            CMainFrame* pFrame = GetMainFrame();
            CVorlindelView* pView = pFrame && pHost ? pFrame->GetActiveView() : nullptr;
            return pView && pView->GetTextHost() == pHost ? pView->GetTextEdit() : nullptr;
        }
        static bool Loaded(CEditText* pEdit)
        {
            return (pEdit->m_nEditFlags & EF_LOADED) && !pEdit->IsBusy() && !g_pWaitingProgress.load();
        }
        bool eventFilter(QObject* pObject, QEvent* pEvent) override
        {
            if (pEvent->type() != QEvent::Paint || *pPainted >= 0)
                return false;
            CEditText* pEdit = ActiveText(pObject);
            if (!pEdit)
                return false;
            // A large file loads on a worker behind the progress dialog,
            // whose loop paints the window meanwhile: there a paint counts
            // only while it draws the first rows (the worker waits, so the
            // index holds still). Exiting from inside that loop would close
            // the document under the worker: the exit waits for the load.
            const bool bEarlyRows = bEarly && pEdit->GetEarlyRows() == CEditBase::EARLY_ROWS_DRAWING;
            if (!bEarlyRows && (!Loaded(pEdit) || pEdit->GetLineCount() <= 1))
                return false;
            *pPainted = 0;
            // After the paint itself.
            QTimer::singleShot(0, [this] { *pPainted = Now(); });
            exitTimer.setInterval(5);
            QObject::connect(&exitTimer, &QTimer::timeout, [this, pEdit] {
                if (!Loaded(pEdit) || *pPainted <= 0)
                    return;
                exitTimer.stop();
                if (CMainFrame* pFrame = GetMainFrame())
                    pFrame->GetCommand(ID_APP_EXIT)->trigger();
            });
            exitTimer.start();
            return false;
        }
    } watcher;
    watcher.pPainted = &tPainted;
    watcher.bEarly = bEarly;
    qApp->installEventFilter(&watcher);
    const int nExit = app.Run();
    qApp->removeEventFilter(&watcher);
    if (pPaintedAt)
        *pPaintedAt = tPainted;
    return nExit == 0 && tPainted > 0 ? tPainted - t : -1;
}

// The child side of ProgramStart: main's start-up in a process of its own,
// the sandbox (home, temporary folder, offscreen) inherited from the parent.
// Like the start in the parent's process it asks no language question.
void BM_StartChild(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_view_frame";
    static char* argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    double tPaintedAt = -1;
    for (auto _ : state)
        StartToFirstRows(std::getenv("CV_BENCH_START_CHILD"), true, &tPaintedAt);
    std::printf("painted_at %.6f\n", tPaintedAt);
    std::fflush(stdout);
}
[[maybe_unused]] const bool s_bStartChild =
    std::getenv("CV_BENCH_START_CHILD") &&
    benchmark::RegisterBenchmark("BM_StartChild", BM_StartChild)->Iterations(1) != nullptr;

// From the start of a process of its own (this program again) to its first
// painted rows; the clock is the system's monotonic one in both.
double ProgramStart(const std::string& path)
{
    setenv("CV_BENCH_START_CHILD", path.c_str(), 1);
    const double t = Now();
    const bench::ChildResult r = bench::RunChild({bench::SelfPath(), "--benchmark_filter=^BM_StartChild/"}, true);
    unsetenv("CV_BENCH_START_CHILD");
    const size_t at = r.output.find("painted_at ");
    if (!r.ok || at == std::string::npos)
        return -1;
    const double tPainted = std::atof(r.output.c_str() + at + 11);
    return tPainted > t ? tPainted - t : -1;
}

double Median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

void BM_StartToFirstRows(benchmark::State& state)
{
    const std::string big = BigLog(), small = MakeLog("tiny.txt", "1K");
    if (big.empty() || small.empty()) {
        state.SkipWithError("cannot make the logs");
        return;
    }
    // The first start writes the data folder's files and the font cache.
    StartToFirstRows(small);
    double tBig = 0, tSmall = 0, tBigLoaded = 0;
    for (auto _ : state) {
        tSmall = StartToFirstRows(small);
        tBig = StartToFirstRows(big);
        tBigLoaded = StartToFirstRows(big, false);
    }
    // From the start of a process, as a user starts the program: the median
    // of three each, in turns.
    ProgramStart(small);
    std::vector<double> programSmall, programBig;
    for (int i = 0; i < 3; ++i) {
        programSmall.push_back(ProgramStart(small));
        programBig.push_back(ProgramStart(big));
    }
    const double tProgramSmall = Median3(programSmall[0], programSmall[1], programSmall[2]);
    const double tProgramBig = Median3(programBig[0], programBig[1], programBig[2]);
    // The same with the quick-mode line index (a setting of the user).
    CGlobalComponent::SetConfigValue(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QStringLiteral("Y"));
    StartToFirstRows(small);
    const double tSmallQuick = StartToFirstRows(small);
    const double tBigQuick = StartToFirstRows(big);
    CGlobalComponent::SetConfigValue(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QStringLiteral("N"));
    if (tBig < 0 || tSmall < 0 || tBigLoaded < 0 || tBigQuick < 0 || tSmallQuick < 0 ||
        *std::min_element(programSmall.begin(), programSmall.end()) < 0 ||
        *std::min_element(programBig.begin(), programBig.end()) < 0) {
        state.SkipWithError("the program did not show the rows");
        return;
    }
    state.counters["log_ms"] = tBig * 1e3;
    state.counters["1KB_ms"] = tSmall * 1e3;
    state.counters["log_vs_1KB"] = tBig / tSmall;
    state.counters["loaded_log_ms"] = tBigLoaded * 1e3;
    state.counters["program_log_ms"] = tProgramBig * 1e3;
    state.counters["program_1KB_ms"] = tProgramSmall * 1e3;
    state.counters["program_log_vs_1KB"] = tProgramBig / tProgramSmall;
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
        const double tS = StartToFirstRows(small, false);
        const double tB = StartToFirstRows(big, false);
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
    std::printf("first painted rows, 2 GiB log against 1 KB: from a process's start %.2f (%.0f ms against %.0f ms; "
                "runs %.0f/%.0f/%.0f against %.0f/%.0f/%.0f ms), in this process %.2f (%.0f against %.0f ms); "
                "the rows after the whole load %.0f ms\n",
                tProgramBig / tProgramSmall, tProgramBig * 1e3, tProgramSmall * 1e3, programBig[0] * 1e3,
                programBig[1] * 1e3, programBig[2] * 1e3, programSmall[0] * 1e3, programSmall[1] * 1e3,
                programSmall[2] * 1e3, tBig / tSmall, tBig * 1e3, tSmall * 1e3, tBigLoaded * 1e3);
    std::printf("start less the 1 KB start against wc -l (%.0f ms): wrap off %.2f (%.0f ms), wrap on %.2f (%.0f ms), "
                "one core %.2f (%.0f ms)\n",
                tWc * 1e3, tOff / tWc, tOff * 1e3, tOn / tWc, tOn * 1e3, tOneCore / tWc, tOneCore * 1e3);
}
BENCHMARK(BM_StartToFirstRows)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
