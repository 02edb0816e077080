// The open-documents tree at scale: N paths in 100 folders, shown. Per
// document: AddFile of every path, SelectFile 0x08 of every path, one
// left-Shift range over all files, Copy File Path of them, RemoveFile of
// every path; each step includes the event processing that follows it (the
// view's layout and painting). Against the same with 1,000 paths (best of
// five) in the same run: "ratio_*" near 1 means the step costs the same per
// document however many are open.

#include "bench/bench_app.h"
#include "bench/bench_common.h"
#include "panes/ui/dlg_file_list_tree.h"
#include "panes/ui/tree_ctrl_vl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QTreeWidgetItem>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int kReferencePaths = 1000;
constexpr int kFolders = 100;
constexpr int kSteps = 5;
const char* const kStepNames[kSteps] = {"add", "select", "range", "copy", "remove"};

void EnsureApp()
{
    static benchapp::OffscreenApp env("bench_file_list_tree");
    (void)env;
}

using Steps = std::array<double, kSteps>;

// Seconds per document of each step with nCount paths.
Steps RunTree(int nCount)
{
    EnsureApp();
    std::vector<QString> paths;
    paths.reserve(size_t(nCount));
    for (int i = 0; i < nCount; ++i)
        paths.push_back(QStringLiteral("/home/user/project/folder_%1/source_file_%2.cpp").arg(i % kFolders).arg(i));
    CDlgFileListTree pane;
    pane.resize(300, 800);
    pane.show();
    QApplication::processEvents();
    Steps steps{};
    auto timed = [&](int nStep, auto fn) {
        const auto t = bench::Clock::now();
        fn();
        QApplication::processEvents();
        steps[size_t(nStep)] = bench::Since(t) / nCount;
    };
    timed(0, [&] {
        for (const QString& strPath : paths)
            pane.AddFile(strPath);
    });
    timed(1, [&] {
        for (const QString& strPath : paths)
            pane.SelectFile(strPath, 0x08);
    });
    CTreeCtrlVL* pTree = pane.GetTree();
    timed(2, [&] {
        pTree->SetAnchorItem(pTree->topLevelItem(0));
        QTreeWidgetItem* pLastRoot = pTree->topLevelItem(pTree->topLevelItemCount() - 1);
        pTree->SelectVisibleRange(pLastRoot->child(pLastRoot->childCount() - 1));
    });
    timed(3, [&] { pane.OnCommand(CDlgFileListTree::ID_COPY_FILE_PATH); });
    if (QApplication::clipboard()->text().count(u'\n') != nCount)
        steps[3] = -1;
    timed(4, [&] {
        for (const QString& strPath : paths)
            pane.RemoveFile(strPath);
    });
    if (pTree->topLevelItemCount() != 0)
        steps[4] = -1;
    return steps;
}

void BM_FileListTree(benchmark::State& state)
{
    const int nCount = int(state.range(0));
    Steps total{}, reference{};
    RunTree(kReferencePaths);  // the first window pays for fonts and styles
    for (auto _ : state) {
        const Steps s = RunTree(nCount);
        Steps best = RunTree(kReferencePaths);
        for (int i = 0; i < 4; ++i) {
            const Steps r = RunTree(kReferencePaths);
            for (int k = 0; k < kSteps; ++k)
                best[size_t(k)] = std::min(best[size_t(k)], r[size_t(k)]);
        }
        for (int k = 0; k < kSteps; ++k) {
            if (s[size_t(k)] < 0)
                state.SkipWithError("a step lost documents");
            total[size_t(k)] += s[size_t(k)];
            reference[size_t(k)] += best[size_t(k)];
        }
    }
    const double rounds = double(state.iterations());
    for (int k = 0; k < kSteps; ++k) {
        const std::string strName = kStepNames[k];
        state.counters[strName + "_ns_per_doc"] = total[size_t(k)] / rounds * 1e9;
        state.counters["ref_" + strName + "_ns"] = reference[size_t(k)] / rounds * 1e9;
        state.counters["ratio_" + strName] = total[size_t(k)] / reference[size_t(k)];
    }
}
BENCHMARK(BM_FileListTree)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
