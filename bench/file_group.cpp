// File groups at scale.
// BM_LoadFileGroups: LoadFileGroups of a FILE_GROUP.DATA of 100,000 groups,
// against `iconv -f UTF-8 -t UTF-16LE` of the same file (best of three each):
// "ratio" is our time over iconv's.
// BM_Manager: the manager with N groups: its opening (from DoModal to the
// first event of its loop), Move Up and Delete of every other entry, each
// per group, against the same with 1,000 groups (best of five) in the same
// run: "ratio_*" near 1 means the step costs the same per group however many
// there are.

#include "bench/bench_app.h"
#include "bench/bench_common.h"
#include "panes/file_group.h"
#include "panes/ui/dlg_file_group_manager.h"
#include "panes/ui/manager_controls.h"
#include "platform/app_services.h"
#include "platform/message_box.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kReferenceGroups = 1000;

// The function-local static is built on the first call and kept until the process exits, so every
// later run in either benchmark shares the same environment.
void EnsureApp()
{
    static benchapp::OffscreenApp env("bench_file_group");
    (void)env;
}

// Fills the two parallel lists: entry i of one belongs to entry i of the other, so both are
// cleared first to drop what an earlier run left. Each path list has three CR LF separated paths,
// one with a non-ASCII letter. The mode number cycles through 1 to 977: group 976 gets 977, group
// 977 gets 1 again.
void MakeGroups(int nCount)
{
    g_arrFileGroupNames.clear();
    g_arrFileGroupPathLists.clear();
    for (int i = 0; i < nCount; ++i) {
        g_arrFileGroupNames << QStringLiteral("Group %1").arg(i);
        g_arrFileGroupPathLists << QStringLiteral("/home/user/project/src/file_%1.cpp<TEXT_MODE:%2>\r\n"
                                                  "/home/user/project/include/file_%1.h\r\n"
                                                  "/home/user/data/r\u00e9sultat_%1.bin<HEX_MODE:3>")
                                       .arg(i)
                                       .arg(i % 977 + 1);
    }
}

// RunManager returns these as seconds per group; BM_Manager also uses the type to add up such
// values over its iterations.
struct struSteps {
    double dOpen = 0;
    double dMove = 0;
    double dDelete = 0;
};

// Every other row marked, starting with the second.
std::vector<char> EveryOther(int nCount)
{
    std::vector<char> marks(size_t(nCount), 0);
    // With five rows this marks 1 and 3; with one row it marks nothing.
    for (int i = 1; i < nCount; i += 2)
        marks[size_t(i)] = 1;
    return marks;
}

// Seconds per group of each step with nCount groups.
struSteps RunManager(int nCount)
{
    EnsureApp();
    // Refilled before each dialog is built, because the previous run deleted half of the groups.
    MakeGroups(nCount);
    struSteps steps;
    CDlgFileGroupManager dlg;
    bool bDeleting = false;
    // The handler answers Yes only while OnDelete runs and No at other times. It holds a reference
    // to a local, so it is cleared before this function returns.
    SetMessageBoxHandler([&bDeleting](const QString&, const QString&, unsigned) { return bDeleting ? IDYES : IDNO; });
    const auto start = bench::Clock::now();
    // DoModal blocks, so the steps are queued beforehand and run from inside its event loop; the
    // delay until this fires is the opening time.
    QTimer::singleShot(0, [&] {
        steps.dOpen = bench::Since(start);
        auto* pList = dlg.GetWindow()->findChild<CManagerList*>(QStringLiteral("1224"));
        pList->SelectRows(EveryOther(pList->GetCount()));
        auto t = bench::Clock::now();
        dlg.OnMove(true);
        steps.dMove = bench::Since(t);
        // The marks are set anew so that deletion also starts from every other row, whatever the
        // move left selected. The clock restarts afterwards, keeping the selection out of the
        // figure.
        pList->SelectRows(EveryOther(pList->GetCount()));
        bDeleting = true;
        t = bench::Clock::now();
        dlg.OnDelete();
        steps.dDelete = bench::Since(t);
        bDeleting = false;
        // Closes the dialog so that DoModal returns.
        dlg.OnCancel();
    });
    dlg.DoModal();
    SetMessageBoxHandler({});
    // Divides by all groups, not just the marked half: deleting 50,000 of 100,000 in 0.1 s counts
    // as 1 µs per group.
    steps.dOpen /= nCount;
    steps.dMove /= nCount;
    steps.dDelete /= nCount;
    return steps;
}

void BM_Manager(benchmark::State& state)
{
    const int nCount = int(state.range(0));
    struSteps total, reference;
    RunManager(kReferenceGroups);   // the first window pays for fonts and styles
    for (auto _ : state) {
        const struSteps s = RunManager(nCount);
        total.dOpen += s.dOpen;
        total.dMove += s.dMove;
        total.dDelete += s.dDelete;
        // This run plus the four below make the five. The minimum is taken for each step
        // separately, so the three figures may come from different runs.
        struSteps best = RunManager(kReferenceGroups);
        for (int i = 0; i < 4; ++i) {
            const struSteps r = RunManager(kReferenceGroups);
            best.dOpen = std::min(best.dOpen, r.dOpen);
            best.dMove = std::min(best.dMove, r.dMove);
            best.dDelete = std::min(best.dDelete, r.dDelete);
        }
        reference.dOpen += best.dOpen;
        reference.dMove += best.dMove;
        reference.dDelete += best.dDelete;
    }
    const double rounds = double(state.iterations());
    state.counters["open_ns_per_group"] = total.dOpen / rounds * 1e9;
    state.counters["move_ns_per_group"] = total.dMove / rounds * 1e9;
    state.counters["delete_ns_per_group"] = total.dDelete / rounds * 1e9;
    state.counters["ref_open_ns"] = reference.dOpen / rounds * 1e9;
    state.counters["ref_move_ns"] = reference.dMove / rounds * 1e9;
    state.counters["ref_delete_ns"] = reference.dDelete / rounds * 1e9;
    // Both sums cover the same number of rounds, so the round count cancels out.
    state.counters["ratio_open"] = total.dOpen / reference.dOpen;
    state.counters["ratio_move"] = total.dMove / reference.dMove;
    state.counters["ratio_delete"] = total.dDelete / reference.dDelete;
}
BENCHMARK(BM_Manager)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadFileGroups(benchmark::State& state)
{
    EnsureApp();
    const std::string strDir = bench::TempDir() + "/cv_bench_file_group";
    QDir().mkpath(QString::fromStdString(strDir));
    // Set before saving, so that the groups are written to and read from the temporary directory.
    g_szDataDir = QString::fromStdString(strDir);
    MakeGroups(int(state.range(0)));
    SaveFileGroups();
    const std::string strFile = strDir + "/FILE_GROUP.DATA";
    const std::string strIconv = "iconv -f UTF-8 -t UTF-16LE " + bench::Quote(strFile) + " > /dev/null";
    double dLoad = 0, dIconv = 0;
    for (auto _ : state) {
        // Start values far above any real time, so the first measurement replaces them.
        double dBestLoad = 1e9, dBestIconv = 1e9;
        for (int i = 0; i < 3; ++i) {
            auto t = bench::Clock::now();
            LoadFileGroups();
            dBestLoad = std::min(dBestLoad, bench::Since(t));
            t = bench::Clock::now();
            // The measured time includes starting the shell and iconv.
            if (std::system(strIconv.c_str()) != 0)
                state.SkipWithError("iconv failed");
            dBestIconv = std::min(dBestIconv, bench::Since(t));
        }
        dLoad += dBestLoad;
        dIconv += dBestIconv;
    }
    // Checks the list after the last load: a load that dropped groups, or added to the old ones
    // instead of replacing them, would change the count.
    if (g_arrFileGroupNames.size() != state.range(0))
        state.SkipWithError("groups lost");
    const double rounds = double(state.iterations());
    state.counters["MB"] = double(bench::FileSize(strFile)) / 1e6;
    state.counters["load_ms"] = dLoad / rounds * 1e3;
    state.counters["iconv_ms"] = dIconv / rounds * 1e3;
    state.counters["ratio"] = dLoad / dIconv;
    QDir(QString::fromStdString(strDir)).removeRecursively();
}
BENCHMARK(BM_LoadFileGroups)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
