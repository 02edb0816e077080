// Compare engine figures, each as a ratio against a reference measured in the
// same run, each side a child process of its own measured with wait4 (wall
// time; peak resident set):
//   Scattered   two 256 MiB logs that differ by 20 scattered edits, against
//               `diff`: "time_vs_diff" (goal <= 1), "mem_vs_diff" (goal
//               <= 0.5 at a prefetch of 100,000, <= 1 at the default),
//               "same_as_diff" (1 when the lines outside identical rows are
//               exactly those diff reports removed and added)
//   Block       the same log with one inserted block of 1.5 windows
//   Growth      at a prefetch of 100,000: the peak of the whole scattered
//               pair over that of its first 1,500,000 lines (goal < 1.1);
//               "compare_growth" the same less what opening the two files
//               takes (each file compared with itself: no window is built)
//   Identical   the log against a copy of itself: time against `cmp`
//   Window      the scattered pair opened as documents with their views, as
//               the editor has them: from Compare to the summary shown,
//               through the worker behind the progress dialog, against
//               `diff` ("window_vs_diff"), beside the engine child's
//               comparison alone in the same run ("engine_vs_diff"; both
//               leave out opening the files, which happens before Compare);
//               goal: window_vs_diff at most 0.1 above engine_vs_diff.
//               "longest_gap_ticks": the longest gap between ticks of a
//               50 ms UI timer during the run, in ticks (goal below 2)
// The compare child opens both files as the editor does (text buffer, text
// window, line index), compares the two windows, prints the lines outside
// identical rows and exits; its time includes opening both files,
// "compare_only" is the comparison alone. The figures are taken with the
// default settings (prefetch 1,000,000 lines, capacity 3) and with a
// prefetch of 100,000 lines.
//
// Files: CV_BENCH_COMPARE_FILE (a log made with bench/make_log.sh); by
// default a 256 MiB log and its variants are generated once in $TMPDIR.

#include "compare/compare_engine.h"
#include "core/app_settings.h"
#include "editor/edit_text.h"
#include "text/dynamic_buffer.h"
#include "text/syntax_record.h"

#include "bench/bench_app.h"
#include "bench/bench_child.h"
#include "bench/bench_common.h"
#include "compare/ui/cmp_frame.h"
#include "compare/ui/dlg_cmp_detail_bar.h"
#include "core/main_frame_services.h"
#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "document/open_document.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "compare/compare_alignment.h"
#include "editor/ui/editor_font.h"
#include "platform/message_box.h"
#include "tests/document/ui/view_fakes.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bench;

// ---- The compare child ----

// A file opened as the editor opens a large one: a text buffer over the file
// and a text window whose line index the plain-text scan builds. The window
// is the compare's line source, as a compare pane is.
struct OpenedFile {
    explicit OpenedFile(const char* path) : fd(open(path, O_RDONLY))
    {
        buffer.AttachFile(fd);
        buffer.Recount();
        window.m_pBuffer = &buffer;
        window.SetTreeBuffer(&buffer);
        window.m_nClientWidth = 1200;
        window.m_nEditFlags =
            ApplyFileFormat(window.m_nEditFlags, MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX)) |
            EF_ENCODING_CHOSEN;
        window.m_pLineBreak = &g_LineBreakTable[ENCODING_ANSI][LINE_END_UNIX];
        window.m_pLineTree->Reset();
        window.m_pActiveAdapter->ScanLines(&window, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    }
    ~OpenedFile()
    {
        window.DeleteLineTrees();
        buffer.Release();
        close(fd);
    }

    int fd;
    CDynamicBuffer buffer;
    CEditText window;
};

int CompareChild(char** argv)
{
    ResetAppSettings();
    g_nCmpPrefetchingLineNumber = std::atoll(argv[4]);
    g_nCmpCapacityToPrefetchingLineNumber = std::atoi(argv[5]);
    InitDynamicBuffer();
    InitFileTypeDefaults();
    std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 8);
    ApplyCharWidthTable(widths.data(), 16, 4);
    const auto t0 = Clock::now();
    OpenedFile left(argv[2]);
    OpenedFile right(argv[3]);
    const double dIndex = Since(t0);
    CCmpEngine engine;
    engine.m_pLeftSource = &left.window;
    engine.m_pRightSource = &right.window;
    engine.m_LineIndex.Init();
    const auto t1 = Clock::now();
    if (!PrepareCompareSlots(left.window.GetViewLineCount(), right.window.GetViewLineCount()))
        return 1;
    const int64_t nIdentical = engine.CompareFiles();
    const double dCompare = Since(t1);
    std::printf("%lld %lld %lld %.3f %.3f\n", static_cast<long long>(nIdentical),
                static_cast<long long>(engine.m_LineIndex.GetRowCount()),
                static_cast<long long>(left.window.GetViewLineCount()), dIndex, dCompare);
    // The lines outside identical rows, as diff names them (1-based): "<"
    // removed left lines, ">" added right lines.
    CCmpLineIndex& index = engine.m_LineIndex;
    for (bool bMore = index.GetRowCount() > 0 && index.SeekRow(0); bMore; bMore = index.NextRun()) {
        const uint64_t nRun = index.GetCurRun();
        if (nRun & CMP_RUN_IDENTICAL)
            continue;
        const int64_t nFirst = index.GetCurRunRow();
        for (int64_t r = nFirst; r < nFirst + static_cast<int64_t>(nRun & CMP_RUN_LENGTH_MASK); ++r) {
            for (int bLeft : {1, 0}) {
                const int64_t nLine = index.GetLineOfRow(r, bLeft);
                if (nLine >= 0)
                    std::printf("%c%lld\n", bLeft ? '<' : '>', static_cast<long long>(nLine + 1));
            }
        }
    }
    std::fflush(stdout);
    // The process ends here; the pools go with it.
    _exit(0);
}

// ---- Inputs ----

std::string BaseFile()
{
    if (const char* p = std::getenv("CV_BENCH_COMPARE_FILE"))
        return p;
    const std::string path = TempDir() + "/cv_bench_cmp_256M.log";
    if (FileSize(path) != 256LL << 20) {
        std::string script = __FILE__;
        script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
        if (std::system(("bash " + Quote(script) + " " + Quote(path) + " 256M").c_str()) != 0)
            return {};
    }
    return path;
}

// Writes a copy of the base with edits at fixed line numbers, streaming, so
// the benchmark process itself stays small. nBlock > 0: one inserted block
// of that many new lines in the middle; else 20 scattered edits (a changed
// line, a removed line, an added line in turn).
std::string MakeVariant(const std::string& base, const std::string& name, int64_t nLines, int64_t nBlock)
{
    const std::string path = base + "." + name;
    if (FileSize(path) > 0)
        return path;
    std::ifstream in(base, std::ios::binary);
    std::ofstream out(path, std::ios::binary);
    std::string line;
    int64_t n = 0;
    int nEdit = 0;
    const int64_t nStride = nLines / 21;
    while (std::getline(in, line)) {
        const bool bLast = in.eof();
        if (nBlock > 0 && n == nLines / 2) {
            for (int64_t k = 0; k < nBlock; ++k)
                out << "2024-07-01 00:00:00.000 [INFO ] inserted    (thread-0) block line " << k << " of the bench\n";
        } else if (nBlock == 0 && nStride > 0 && n > 0 && n % nStride == 0 && nEdit < 20) {
            switch (nEdit++ % 3) {
            case 0:
                line = "changed line " + std::to_string(n) + " " + line;
                break;
            case 1:
                ++n;
                continue;
            default:
                out << "added line " << n << "\n";
                break;
            }
        }
        out << line << (bLast ? "" : "\n");
        ++n;
    }
    return path;
}

int64_t CountLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    int64_t n = 0;
    std::string line;
    while (std::getline(in, line))
        ++n;
    return n;
}

struct Inputs {
    std::string base, scattered, block, copy;
    int64_t nLines = 0;
};

const Inputs& GetInputs()
{
    static Inputs in = [] {
        Inputs i;
        i.base = BaseFile();
        if (i.base.empty())
            return i;
        i.nLines = CountLines(i.base);
        i.scattered = MakeVariant(i.base, "scattered", i.nLines, 0);
        // 1.5 windows at a prefetch of 100,000 lines (windows of 300,000).
        i.block = MakeVariant(i.base, "block", i.nLines, 450000);
        i.copy = i.base + ".copy";
        if (FileSize(i.copy) != FileSize(i.base))
            std::system(("cp " + Quote(i.base) + " " + Quote(i.copy)).c_str());
        return i;
    }();
    return in;
}

// Lines outside identical rows: removed (left) and added (right), 1-based.
struct Differences {
    std::vector<int64_t> removed, added;
    bool operator==(const Differences&) const = default;
};

// The hunk headers of diff's normal output: L1[,L2]{a,c,d}R1[,R2].
Differences ParseDiff(const std::string& path)
{
    Differences d;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] < '0' || line[0] > '9')
            continue;
        long long l1, l2, r1, r2;
        char op;
        int n = 0;
        const char* p = line.c_str();
        auto Range = [&p, &n](long long& from, long long& to) {
            if (std::sscanf(p, "%lld%n", &from, &n) != 1)
                return false;
            p += n;
            to = from;
            if (*p == ',') {
                if (std::sscanf(p + 1, "%lld%n", &to, &n) != 1)
                    return false;
                p += 1 + n;
            }
            return true;
        };
        if (!Range(l1, l2) || (*p != 'a' && *p != 'c' && *p != 'd'))
            continue;
        op = *p++;
        if (!Range(r1, r2))
            continue;
        if (op != 'a')
            for (long long k = l1; k <= l2; ++k)
                d.removed.push_back(k);
        if (op != 'd')
            for (long long k = r1; k <= r2; ++k)
                d.added.push_back(k);
    }
    return d;
}

// The child's summary and its lines outside identical rows.
struct CompareRun {
    ChildResult child;
    long long nIdentical = 0, nRows = 0, nLeftLines = 0;
    double dIndex = 0, dCompare = 0;
    Differences differences;
    bool ok = false;
};

CompareRun RunCompareChild(const std::string& left, const std::string& right, int64_t nPrefetch)
{
    CompareRun run;
    run.child = RunChild({SelfPath(), "--compare-child", left, right, std::to_string(nPrefetch), "3"}, true);
    std::istringstream out(run.child.output);
    std::string line;
    if (!std::getline(out, line) || std::sscanf(line.c_str(), "%lld %lld %lld %lf %lf", &run.nIdentical, &run.nRows,
                                                &run.nLeftLines, &run.dIndex, &run.dCompare) != 5)
        return run;
    while (std::getline(out, line)) {
        if (line.size() > 1)
            (line[0] == '<' ? run.differences.removed : run.differences.added).push_back(std::atoll(line.c_str() + 1));
    }
    run.ok = true;
    return run;
}

void Compare(benchmark::State& state, const std::string& left, const std::string& right, int64_t nPrefetch,
             const char* pszReference)
{
    if (left.empty() || right.empty()) {
        state.SkipWithError("no input files");
        return;
    }
    const std::string ref_name = pszReference;
    const std::string refOutput = TempDir() + "/cv_bench_cmp_reference.out";
    for (auto _ : state) {
        const ChildResult ref = RunChild({pszReference, left, right}, false, refOutput);
        const CompareRun mine = RunCompareChild(left, right, nPrefetch);
        if (!mine.ok) {
            state.SkipWithError("the compare child failed");
            return;
        }
        state.counters["time_vs_" + ref_name] = mine.child.seconds / ref.seconds;
        state.counters["mem_vs_" + ref_name] = mine.child.peakMB / ref.peakMB;
        state.counters["compare_only_vs_" + ref_name] = mine.dCompare / ref.seconds;
        state.counters[ref_name + "_s"] = ref.seconds;
        state.counters[ref_name + "_MB"] = ref.peakMB;
        state.counters["mine_s"] = mine.child.seconds;
        state.counters["mine_MB"] = mine.child.peakMB;
        state.counters["identical"] = static_cast<double>(mine.nIdentical);
        state.counters["different_rows"] = static_cast<double>(mine.nRows - mine.nIdentical);
        if (ref_name == "diff")
            state.counters["same_as_diff"] = mine.differences == ParseDiff(refOutput) ? 1 : 0;
    }
    std::remove(refOutput.c_str());
}

void BM_Scattered(benchmark::State& state)
{
    Compare(state, GetInputs().base, GetInputs().scattered, state.range(0), "diff");
}

void BM_Block(benchmark::State& state)
{
    Compare(state, GetInputs().base, GetInputs().block, state.range(0), "diff");
}

void BM_Identical(benchmark::State& state)
{
    Compare(state, GetInputs().base, GetInputs().copy, state.range(0), "cmp");
}

// The first nLines lines of a file, made once beside it.
std::string Prefix(const std::string& path, int64_t nLines)
{
    const std::string prefix = path + ".first" + std::to_string(nLines);
    if (FileSize(prefix) <= 0)
        std::system(("head -n " + std::to_string(nLines) + " " + Quote(path) + " > " + Quote(prefix)).c_str());
    return prefix;
}

void BM_Growth(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    if (in.base.empty()) {
        state.SkipWithError("no input files");
        return;
    }
    const int64_t nPrefetch = state.range(0);
    const std::string baseHead = Prefix(in.base, 1500000);
    const std::string scatteredHead = Prefix(in.scattered, 1500000);
    for (auto _ : state) {
        const CompareRun head = RunCompareChild(baseHead, scatteredHead, nPrefetch);
        const CompareRun whole = RunCompareChild(in.base, in.scattered, nPrefetch);
        // Opening the two files and reading every line once, no window.
        const CompareRun headOpen = RunCompareChild(baseHead, baseHead, nPrefetch);
        const CompareRun wholeOpen = RunCompareChild(in.base, in.base, nPrefetch);
        if (!head.ok || !whole.ok || !headOpen.ok || !wholeOpen.ok) {
            state.SkipWithError("a compare child failed");
            return;
        }
        state.counters["peak_growth"] = whole.child.peakMB / head.child.peakMB;
        state.counters["compare_growth"] =
            (whole.child.peakMB - wholeOpen.child.peakMB) / (head.child.peakMB - headOpen.child.peakMB);
        state.counters["head_MB"] = head.child.peakMB;
        state.counters["whole_MB"] = whole.child.peakMB;
        state.counters["head_open_MB"] = headOpen.child.peakMB;
        state.counters["whole_open_MB"] = wholeOpen.child.peakMB;
    }
}

// ---- The compare window's run ----

class BenchMainServices : public CMainFrameServices {
public:
    int OpenFileAtLine(const QString&, int64_t) override { return 0; }
    CDlgOutputWindow* GetOutputWindow(int) override { return &output; }
    void ShowOutputPane(int) override {}
    QFont* GetEditorFont() override { return nullptr; }
    CDlgOutputWindow output;
};

struct OpenedDoc {
    std::unique_ptr<CVorlindelDoc> doc;
    std::unique_ptr<CVorlindelView> view;
    ~OpenedDoc()
    {
        view.reset();
        doc.reset();
    }
    bool Open(const std::string& path)
    {
        const QString strPath = QString::fromStdString(path);
        if (OpenDocumentData(strPath) != 1)
            return false;
        doc = std::make_unique<CVorlindelDoc>();
        view = std::make_unique<CVorlindelView>(doc.get());
        view->resize(1200, 800);
        doc->SetTitle(strPath);
        doc->OnNewDocument(0);
        return view->GetTextEdit()->GetLineCount() > 1;
    }
};

void BM_Window(benchmark::State& state)
{
    const Inputs& in = GetInputs();
    if (in.base.empty()) {
        state.SkipWithError("no input files");
        return;
    }
    static benchapp::OffscreenApp env("bench_compare_engine");
    SetMessageBoxHandler([](const QString& text, const QString&, unsigned) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        return IDOK;
    });
    g_poolEditor.SetObjectReleaser(&g_releaserCObject);
    InitFileTypeDefaults();
    CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono"));
    static FakeFrame frameServices;
    static BenchMainServices mainServices;
    SetViewFrameServices(&frameServices);
    SetMainFrameServices(&mainServices);
    InstallCmpAlignmentReader();
    const std::string refOutput = TempDir() + "/cv_bench_cmp_reference.out";
    for (auto _ : state) {
        OpenedDoc left, right;
        if (!left.Open(in.base) || !right.Open(in.scattered)) {
            state.SkipWithError("cannot open the pair");
            return;
        }
        const ChildResult ref = RunChild({"diff", in.base, in.scattered}, false, refOutput);
        const CompareRun engine = RunCompareChild(in.base, in.scattered, 1000000);
        if (!engine.ok) {
            state.SkipWithError("the compare child failed");
            return;
        }
        auto* frame = new CCmpFrame;
        if (frame->LoadFrame() != 1) {
            state.SkipWithError("no compare window");
            return;
        }
        QElapsedTimer since;
        qint64 nLastTick = 0, nLongest = 0, nLongestAt = 0;
        QTimer tick;
        tick.setInterval(50);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = since.elapsed();
            if (now - nLastTick > nLongest) {
                nLongest = now - nLastTick;
                nLongestAt = nLastTick;
            }
            nLastTick = now;
        });
        const auto t = Clock::now();
        since.start();
        tick.start();
        const int nResult = frame->StartCompare(left.view.get(), right.view.get());
        if (since.elapsed() - nLastTick > nLongest) {
            nLongest = since.elapsed() - nLastTick;
            nLongestAt = nLastTick;
        }
        tick.stop();
        const double dWindow = Since(t);
        const QString strSummary =
            static_cast<QLabel*>(frame->GetDetailBar()->Control(CDlgCmpDetailBar::IDC_SUMMARY))->text();
        frame->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (nResult != 1 || strSummary.isEmpty()) {
            state.SkipWithError("the compare run failed");
            return;
        }
        state.counters["window_vs_diff"] = dWindow / ref.seconds;
        state.counters["engine_vs_diff"] = engine.dCompare / ref.seconds;
        state.counters["window_s"] = dWindow;
        state.counters["diff_s"] = ref.seconds;
        state.counters["longest_gap_ticks"] = double(nLongest) / 50.0;
        state.counters["longest_gap_from_s"] = double(nLongestAt) / 1000.0;
    }
    std::remove(refOutput.c_str());
}

BENCHMARK(BM_Scattered)->Arg(1000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Block)->Arg(1000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Growth)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Identical)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Window)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--compare-child") == 0)
        return CompareChild(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
