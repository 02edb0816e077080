// Indexing in the text window, against references measured in the same run:
// - a one-line edit and its ReindexRange at the start, middle and end of the
//   2 GiB log (bench/bench_log.h), against the same edit in a 1 MB log
//   (goal: at most 1.5);
// - word wrap on and off in a 1 GiB file of 1 MB lines, against a 10 MB file
//   of such lines (goal: about 1);
// - LoadText of the 2 GiB log through the worker and the progress dialog,
//   against the adapter's scan alone (goal: at most 1.05);
// - the quick-mode index at node size 512 against a full index of the log:
//   memory (goal: at most 0.05), load time (goal: at most 1.1) and 10,000
//   random row lookups.
// The generated files live in a temporary folder for the run.

#include "bench/bench_log.h"
#include "core/global_component.h"
#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "editor/edit_progress.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_progress_runner.h"
#include "platform/code_page.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/dynamic_tree_dummy_nodes.h"
#include "text/syntax_record.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace benchlog;

namespace {

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

std::string MakeLog(const char* pszName, const char* pszSize)
{
    const std::string path = TempDir().filePath(QString::fromLatin1(pszName)).toStdString();
    if (access(path.c_str(), R_OK) != 0) {
        std::string script = __FILE__;
        script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
        Run("bash '" + script + "' '" + path + "' " + pszSize);
    }
    return path;
}

// nLines lines of 1 MB of words each.
std::string MakeLongLines(const char* pszName, int nLines)
{
    const std::string path = TempDir().filePath(QString::fromLatin1(pszName)).toStdString();
    if (access(path.c_str(), R_OK) == 0)
        return path;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return path;
    std::string line;
    std::mt19937 rng(5);
    while (line.size() < 1048575) {
        line += "word" + std::to_string(rng() % 1000);
        line += ' ';
    }
    line.resize(1048575);
    line += '\n';
    for (int i = 0; i < nLines; ++i)
        std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    return path;
}

void InitEditor()
{
    static const bool s_bDone = [] {
        g_poolEditor.SetObjectReleaser(&g_releaserCObject);
        InitFileTypeDefaults();
        std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 7);
        ApplyCharWidthTable(widths.data(), 14, 4);
        g_bConfigLoaded = 1;
        return true;
    }();
    (void)s_bDone;
}

// A text window over one file.
struct Window {
    int fd = -1;
    CDynamicBuffer buffer;
    std::unique_ptr<CEditText> w;

    explicit Window(const std::string& path)
    {
        InitEditor();
        Run("cat '" + path + "' > /dev/null");
        fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0)
            buffer.AttachFile(fd);
        buffer.Recount();
        w = std::make_unique<CEditText>();
        w->m_pBuffer = &buffer;
        w->SetTreeBuffer(&buffer);
        w->m_nClientWidth = 1200;
        w->m_nClientHeight = 40 * g_nRowHeight;
        w->m_nEditFlags |= EF_ENCODING_CHOSEN | MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX);
        w->m_pLineBreak = &g_LineBreakTable[0][LINE_END_UNIX];
        w->m_bIndexInForeground = 1;
    }
    ~Window()
    {
        w->DeleteLineTrees();
        w.reset();
        buffer.Release();
        if (fd >= 0)
            close(fd);
    }
    bool Load()
    {
        w->LoadText();
        return w->GetViewLineCount() > 0;
    }
    // Types one character at an offset and re-indexes; returns the seconds.
    double TypeAt(int64_t nOffset)
    {
        const double t = Now();
        const int64_t nOld = buffer.GetTotalLength();
        const int v = buffer.PushVersion(0, 0);
        buffer.InsertData(v, nOffset, "x", 1);
        buffer.Recount();
        int64_t nHead = nOffset, nTail = nOld - nOffset;
        w->ReindexRange(nOld, &nHead, &nTail, 0, w->m_nEditFlags & EF_FORMAT_MASK, 1);
        return Now() - t;
    }
};

double MedianTyping(Window& win, double dWhere, int nTimes)
{
    std::vector<double> v;
    for (int i = 0; i < nTimes; ++i) {
        const int64_t nOffset = int64_t(double(win.buffer.GetTotalLength() - 1) * dWhere);
        v.push_back(win.TypeAt(nOffset));
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_EditAndReindex(benchmark::State& state)
{
    Window big(TheLog().path), small(MakeLog("small.log", "1M"));
    if (!big.Load() || !small.Load()) {
        state.SkipWithError("cannot load the logs");
        return;
    }
    for (auto _ : state) {
        double tTotal = 0;
        // The middle lies 0.3 MB past a boundary of the buffer's 1 MB read
        // window; "boundary" puts the edited line across one, where the
        // scan reads two windows.
        for (const auto& [name, where] : {std::pair{"start", 0.0}, std::pair{"middle", 0.5001}, std::pair{"end", 1.0},
                                          std::pair{"boundary", 0.5}}) {
            const double tBig = MedianTyping(big, where, 21);
            const double tSmall = MedianTyping(small, where, 21);
            tTotal += tBig + tSmall;
            state.counters[std::string(name) + "_x_1MB"] = tBig / tSmall;
            std::printf("edit at the %s: 2 GiB %.1f us, 1 MB %.1f us (%.2f x)\n", name, tBig * 1e6, tSmall * 1e6,
                        tBig / tSmall);
        }
        state.SetIterationTime(tTotal);
    }
}
BENCHMARK(BM_EditAndReindex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Word wrap on around the middle of the file and off again.
double WrapCycle(Window& win)
{
    CEditText& w = *win.w;
    w.m_nEditFlags |= EF_WORD_WRAP;
    const int64_t nMiddle = w.GetLineCount() / 2;
    w.m_nFirstVisibleLine = nMiddle;
    const int nPage = w.GetRowsPerPage();
    const double t = Now();
    w.ReloadWordWrap(1, nMiddle - 1, nMiddle + nPage);
    w.ReloadWordWrap(0, 0, 0);
    const double d = Now() - t;
    w.m_nEditFlags &= ~EF_WORD_WRAP;
    return d;
}

void BM_WordWrapLongLines(benchmark::State& state)
{
    Window big(MakeLongLines("long_1g.txt", 1024)), small(MakeLongLines("long_10m.txt", 10));
    if (!big.Load() || !small.Load()) {
        state.SkipWithError("cannot load the files");
        return;
    }
    for (auto _ : state) {
        std::vector<double> vBig, vSmall;
        for (int i = 0; i < 5; ++i) {
            vBig.push_back(WrapCycle(big));
            vSmall.push_back(WrapCycle(small));
        }
        std::sort(vBig.begin(), vBig.end());
        std::sort(vSmall.begin(), vSmall.end());
        const double tBig = vBig[2], tSmall = vSmall[2];
        state.SetIterationTime(tBig + tSmall);
        state.counters["1GiB_x_10MB"] = tBig / tSmall;
        std::printf("word wrap on and off: 1 GiB %.1f ms, 10 MB %.1f ms (%.2f x)\n", tBig * 1e3, tSmall * 1e3,
                    tBig / tSmall);
    }
}
BENCHMARK(BM_WordWrapLongLines)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadBehindTheDialog(benchmark::State& state)
{
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    InstallEditProgressRunner();
    Window win(TheLog().path);
    for (auto _ : state) {
        // Twice each, alternating; the second of each counts (the first
        // build also pays for the tree's nodes).
        double tScan = 0, tLoad = 0;
        for (int i = 0; i < 2; ++i) {
            // The adapter's scan alone.
            double t = Now();
            win.w->m_pLineTree->Reset();
            win.w->m_pActiveAdapter->ScanLines(win.w.get(), 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
            tScan = Now() - t;
            // The whole load: worker, dialog, polling.
            win.w->m_bIndexInForeground = 0;
            t = Now();
            win.w->LoadText();
            tLoad = Now() - t;
            win.w->m_bIndexInForeground = 1;
        }
        state.SetIterationTime(tScan + tLoad);
        state.counters["load_x_scan"] = tLoad / tScan;
        std::printf("LoadText behind the dialog %.2f s, scan alone %.2f s (%.3f x), %lld rows\n", tLoad, tScan,
                    tLoad / tScan, static_cast<long long>(win.w->GetViewLineCount()));
    }
    SetEditProgressRunner(nullptr);
}
BENCHMARK(BM_LoadBehindTheDialog)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Bytes of the nodes a line index holds (the quick-mode dummy leaf aside).
int64_t IndexBytes(const CDynamicTree& tree)
{
    int64_t nNodes = 0;
    std::vector<const struTreeNode*> stack{tree.GetRoot()};
    while (!stack.empty()) {
        const struTreeNode* p = stack.back();
        stack.pop_back();
        if (!p || p == CDynamicTreeDummyNodes::GetDummyLeaf())
            continue;
        ++nNodes;
        if (!p->IsLeaf())
            for (uint32_t i = 0; i < p->m_nChildCount; ++i)
                stack.push_back(const_cast<struTreeNode*>(p)->Children()[i]);
    }
    return nNodes * tree.GetNodeSize();
}

void BM_QuickMode(benchmark::State& state)
{
    InitEditor();
    auto setMode = [](bool bQuick) {
        g_mapConfig.insert(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), bQuick ? QStringLiteral("Y") : QStringLiteral("N"));
        g_mapConfig.insert(QStringLiteral("DYNAMIC_TREE_BOOK_MARK_SIZE"), QStringLiteral("512"));
        LoadDynamicTreeSettings();
    };
    for (auto _ : state) {
        double tLoad[2], tLookups[2];
        int64_t nMemory[2], nRows[2];
        for (int bQuick = 0; bQuick <= 1; ++bQuick) {
            setMode(bQuick != 0);
            Window win(TheLog().path);
            win.Load();  // the nodes' first use out of the way
            double t = Now();
            win.Load();
            tLoad[bQuick] = Now() - t;
            nMemory[bQuick] = IndexBytes(*win.w->m_pLineTree);
            nRows[bQuick] = win.w->GetViewLineCount();
            std::mt19937_64 rng(3);
            int64_t nSum = 0;
            t = Now();
            for (int i = 0; i < 10000; ++i)
                nSum += win.w->RowToOffset(int64_t(rng() % uint64_t(nRows[bQuick])));
            tLookups[bQuick] = Now() - t;
            benchmark::DoNotOptimize(nSum);
        }
        setMode(false);
        state.SetIterationTime(tLoad[0] + tLoad[1]);
        state.counters["memory_quick_x_full"] = double(nMemory[1]) / double(nMemory[0]);
        state.counters["load_quick_x_full"] = tLoad[1] / tLoad[0];
        state.counters["lookups_quick_x_full"] = tLookups[1] / tLookups[0];
        std::printf("quick mode (512) against a full index, %lld rows: memory %.1f MB / %.1f MB (%.4f x), load %.2f s "
                    "/ %.2f s (%.3f x), 10,000 random lookups %.3f s / %.3f s (%.1f x)\n",
                    static_cast<long long>(nRows[0]), double(nMemory[1]) / 1e6, double(nMemory[0]) / 1e6,
                    double(nMemory[1]) / double(nMemory[0]), tLoad[1], tLoad[0], tLoad[1] / tLoad[0], tLookups[1],
                    tLookups[0], tLookups[1] / tLookups[0]);
    }
}
BENCHMARK(BM_QuickMode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
