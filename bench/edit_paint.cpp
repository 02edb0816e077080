// Painting the text window and moving its caret, offscreen, on an indexed
// 2 GiB log (bench/make_log.sh; CV_BENCH_LOG_SIZE sets the size, CV_BENCH_LOG
// an existing file). Each figure is a ratio against a reference taken in the
// same run:
// - a full screen of 60 rows of 200 columns (selected-word highlight on) at
//   the top and at the end of the log, against one QPainter::drawText per
//   row of the same text; and rows of 10,000 bytes scrolled to their middle
//   against drawText of the visible part of each row;
// - 1,000 Page Down presses and Ctrl+End then Ctrl+Home, each with the
//   repaint it asks for, in the log against the same in a 1 MB log;
// - keystrokes (a character, Backspace, Enter, Undo) through OnChar or
//   OnKeyDown, InsertText, the re-index and the repaint, at the start, the
//   middle and the end of the log after 10,000 earlier edits (CV_BENCH_EDITS
//   sets the count), against the same in a 1 MB log after the same edits.

#include "bench/bench_log.h"
#include "editor/edit_base.h"
#include "editor/edit_dc.h"
#include "editor/edit_host.h"
#include "editor/edit_text.h"
#include "editor/ui/editor_font.h"
#include "editor/ui/painter_dc.h"
#include "platform/app_services.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"

#include <benchmark/benchmark.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kRows = 60;
constexpr int kColumns = 200;

using benchlog::Now;
using benchlog::Run;

// The application, the font and a scratch folder, once per run.
struct Environment {
    QTemporaryDir dir;
    std::unique_ptr<QGuiApplication> app;
    Environment()
    {
        static int argc = 1;
        static char name[] = "bench_edit_paint";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QGuiApplication>(argc, argv);
        g_szDataDir = dir.path();
        // The line-end table the scans read; without it no line ends at all.
        InitFileTypeDefaults();
        CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono"));
    }
    std::string Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
};

Environment& Env()
{
    static Environment env;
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
    benchlog::LogFile& log = benchlog::TheLog();
    return log.ok ? log.path : std::string();
}

// The host side of a window: repaint requests collected into one band.
class Host : public CEditWindowHost {
public:
    int top = INT32_MAX, bottom = INT32_MIN;
    void InvalidateRect(int, int t, int, int b) override
    {
        top = std::min(top, t);
        bottom = std::max(bottom, b);
    }
    int HasFocus() override { return 1; }
    int IsControlDown() override { return ctrl; }
    int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t) override
    {
        if (nMessage == WM_VIEW_UPDATE && (wParam & VU_REDRAW))
            win->RedrawVisible();
        return 0;
    }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
    CEditBase* win = nullptr;
    int ctrl = 0;
};

// A text window over a file, indexed, with an offscreen screen.
struct Screen {
    CDynamicBuffer buffer;
    CEditText win;
    Host host;
    QImage image;
    bool ok = false;

    explicit Screen(const std::string& path)
    {
        Env();
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || !buffer.AttachFile(fd))
            return;
        win.m_pBuffer = &buffer;
        win.SetTreeBuffer(&buffer);
        // Rows are the log's lines, as in bench_text_index. (Detection would
        // take CR LF from the first line and end rows only at the one line in
        // fifty that has it.)
        win.m_nEditFlags =
            ApplyFileFormat(win.m_nEditFlags, MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX)) |
            EF_ENCODING_CHOSEN;
        win.m_pLineBreak = &g_LineBreakTable[ENCODING_ANSI][LINE_END_UNIX];
        win.UpdateBomLength();
        win.m_pLineTree->Reset();
        win.m_pActiveAdapter->ScanLines(&win, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        win.m_nEditFlags |= EF_LOADED;
        host.win = &win;
        win.SetHost(&host);
        win.SetClientSize(win.m_nGutterWidth + kColumns * g_nDigitWidth, kRows * g_nRowHeight);
        image = QImage(win.m_nClientWidth, win.m_nClientHeight, QImage::Format_RGB32);
        ok = win.GetLineCount() > kRows;
    }
    // Paints what the requests since the last paint asked for.
    void Paint()
    {
        if (host.top >= host.bottom)
            return;
        QPainter painter(&image);
        CPainterDC dc(&painter, *g_fontEditor, g_anCharWidth);
        const CEditBase::struPaintBand band{host.top, host.bottom};
        win.OnPaint(&dc, &band, 1);
        host.top = INT32_MAX;
        host.bottom = INT32_MIN;
    }
    void PaintAll()
    {
        host.top = 0;
        host.bottom = win.m_nClientHeight;
        Paint();
    }
    // One drawText a row of the visible text, from nFirst on.
    void PaintReference(const std::vector<QString>& rows)
    {
        QPainter painter(&image);
        painter.setFont(*g_fontEditor);
        painter.fillRect(image.rect(), Qt::white);
        const int ascent = QFontMetrics(*g_fontEditor).ascent();
        for (int i = 0; i < int(rows.size()); ++i)
            painter.drawText(QPoint(win.m_nGutterWidth, i * g_nRowHeight + ascent), rows[i]);
    }
    std::vector<QString> VisibleText(int64_t nFirst, int64_t nSkip)
    {
        static char16_t text[70000];
        std::vector<QString> rows;
        for (int64_t r = nFirst; r < nFirst + kRows; ++r) {
            const int64_t n = win.GetRowTextW(r, text);
            const int64_t from = std::min(n, nSkip);
            rows.push_back(QString::fromUtf16(text + from, int(std::min<int64_t>(n - from, kColumns))));
        }
        return rows;
    }
};

double TimeIt(int n, const std::function<void()>& fn)
{
    fn();
    const double t = Now();
    for (int i = 0; i < n; ++i)
        fn();
    return (Now() - t) / n;
}

void BM_RepaintLog(benchmark::State& state)
{
    const std::string path = BigLog();
    if (path.empty()) {
        state.SkipWithError("cannot make the log");
        return;
    }
    static Screen screen(path);
    if (!screen.ok) {
        state.SkipWithError("cannot index the log");
        return;
    }
    CEditText& win = screen.win;
    win.m_strSelectedWord = QStringLiteral("INFO");
    const int64_t nEnd = win.GetLineCount() - kRows;
    double top = 0, end = 0, refTop = 0, refEnd = 0;
    for (auto _ : state) {
        win.m_nFirstVisibleLine = 0;
        top = TimeIt(20, [&] { screen.PaintAll(); });
        const std::vector<QString> rowsTop = screen.VisibleText(0, 0);
        refTop = TimeIt(20, [&] { screen.PaintReference(rowsTop); });
        win.m_nFirstVisibleLine = nEnd;
        end = TimeIt(20, [&] { screen.PaintAll(); });
        const std::vector<QString> rowsEnd = screen.VisibleText(nEnd, 0);
        refEnd = TimeIt(20, [&] { screen.PaintReference(rowsEnd); });
    }
    state.counters["top_ms"] = top * 1e3;
    state.counters["top_vs_drawText"] = top / refTop;
    state.counters["end_vs_drawText"] = end / refEnd;
    state.counters["end_vs_top"] = end / top;
}
BENCHMARK(BM_RepaintLog)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RepaintLongRows(benchmark::State& state)
{
    const std::string path = Env().Path("long.txt");
    {
        std::ofstream out(path, std::ios::binary);
        std::string line;
        for (int i = 0; i < 10000 - 2; ++i)
            line.push_back(char('a' + (i * 7 + i / 13) % 26));
        for (int r = 0; r < 200; ++r)
            out << line.substr(r % 50) << line.substr(0, r % 50) << "\r\n";
    }
    Screen screen(path);
    if (!screen.ok) {
        state.SkipWithError("cannot index the rows");
        return;
    }
    CEditText& win = screen.win;
    win.m_strSelectedWord = QStringLiteral("ABC");
    win.m_nScrollX = -5000 * g_anCharWidth[u'a'];
    double ours = 0, ref = 0;
    for (auto _ : state) {
        ours = TimeIt(20, [&] { screen.PaintAll(); });
        const std::vector<QString> rows = screen.VisibleText(0, 5000);
        ref = TimeIt(20, [&] { screen.PaintReference(rows); });
    }
    state.counters["ms"] = ours * 1e3;
    state.counters["vs_drawText"] = ours / ref;
}
BENCHMARK(BM_RepaintLongRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000 Page Down (from the top again at the end), then Ctrl+End and Ctrl+Home, each with its repaint.
double CaretMoves(Screen& screen)
{
    CEditText& win = screen.win;
    win.GoToDocumentStart();
    screen.PaintAll();
    const double t = Now();
    for (int i = 0; i < 1000; ++i) {
        // Every press moves a page: the small file starts over at its end.
        if (win.m_nCaretLine >= win.GetLineCount() - 1)
            win.GoToDocumentStart();
        win.OnKeyDown(VK_NEXT, 1, 0);
        screen.Paint();
    }
    win.GoToDocumentEnd();
    screen.Paint();
    win.GoToDocumentStart();
    screen.Paint();
    return Now() - t;
}

void BM_CaretMoves(benchmark::State& state)
{
    const std::string big = BigLog(), small = MakeLog("small.txt", "1M");
    if (big.empty() || small.empty()) {
        state.SkipWithError("cannot make the logs");
        return;
    }
    static Screen bigScreen(big);
    Screen smallScreen(small);
    if (!bigScreen.ok || !smallScreen.ok) {
        state.SkipWithError("cannot index the logs");
        return;
    }
    double tBig = 0, tSmall = 0;
    for (auto _ : state) {
        tSmall = CaretMoves(smallScreen);
        tBig = CaretMoves(bigScreen);
    }
    state.counters["log_ms"] = tBig * 1e3;
    state.counters["log_vs_1MB"] = tBig / tSmall;
}
BENCHMARK(BM_CaretMoves)->Iterations(1)->Unit(benchmark::kMillisecond);

// Characters typed at random places, as earlier edits: 10,000, or
// CV_BENCH_EDITS.
int EarlierEditCount()
{
    const char* p = std::getenv("CV_BENCH_EDITS");
    return p ? std::max(0, std::atoi(p)) : 10000;
}

void EarlierEdits(Screen& screen)
{
    CEditText& win = screen.win;
    std::mt19937_64 rng(3);
    const int64_t nTotal = screen.buffer.GetTotalLength();
    const int nEdits = EarlierEditCount();
    for (int i = 0; i < nEdits; ++i) {
        win.SetCaretByOffset(int64_t(rng() % uint64_t(nTotal)), 1);
        win.m_nCaretOffset = win.PositionToOffset(win.m_nCaretLine, win.m_nCaretByte);
        win.OnChar(u'e', 1, 0);
    }
    screen.PaintAll();
}

// The median time of one key with its repaint at a place in the text.
double KeyAt(Screen& screen, double dWhere, const std::function<void()>& prepare, const std::function<void()>& key)
{
    CEditText& win = screen.win;
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        // From byte 1 on: a Backspace at byte 0 has nothing to remove.
        const int64_t nOffset = std::max<int64_t>(1, int64_t(double(screen.buffer.GetTotalLength() - 1) * dWhere));
        win.SetCaretByOffset(nOffset, 1);
        win.m_nCaretOffset = win.PositionToOffset(win.m_nCaretLine, win.m_nCaretByte);
        win.m_nFirstVisibleLine = std::max<int64_t>(0, win.m_nCaretLine - kRows / 2);
        prepare();
        screen.PaintAll();
        const double t = Now();
        key();
        screen.Paint();
        times.push_back(Now() - t);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_Keystroke(benchmark::State& state)
{
    const std::string big = BigLog(), small = MakeLog("small.txt", "1M");
    if (big.empty() || small.empty()) {
        state.SkipWithError("cannot make the logs");
        return;
    }
    Screen bigScreen(big), smallScreen(small);
    if (!bigScreen.ok || !smallScreen.ok) {
        state.SkipWithError("cannot index the logs");
        return;
    }
    EarlierEdits(bigScreen);
    EarlierEdits(smallScreen);
    struct Key {
        const char* name;
        std::function<void(CEditText&)> press;
    };
    const Key keys[] = {
        {"char", [](CEditText& w) { w.OnChar(u'x', 1, 0); }},
        {"backspace", [](CEditText& w) { w.OnKeyDown(VK_BACK, 1, 0); }},
        {"enter", [](CEditText& w) { w.OnChar(13, 1, 0); }},
        {"undo", [](CEditText& w) { w.OnUndo(); }},
    };
    for (auto _ : state) {
        for (const auto& [where, dWhere] : {std::pair{"start", 0.0}, std::pair{"middle", 0.5}, std::pair{"end", 1.0}}) {
            for (const Key& k : keys) {
                // Undo steps back over a character typed just before.
                auto press = [&](Screen& s) {
                    const bool bUndo = std::string(k.name) == "undo";
                    return KeyAt(
                        s, dWhere, [&] { if (bUndo) s.win.OnChar(u'u', 1, 0); }, [&] { k.press(s.win); });
                };
                const double tBig = press(bigScreen), tSmall = press(smallScreen);
                state.counters[std::string(where) + "_" + k.name + "_vs_1MB"] = tBig / tSmall;
                std::printf("%s at the %s: 2 GiB %.1f us, 1 MB %.1f us (%.2f x)\n", k.name, where, tBig * 1e6,
                            tSmall * 1e6, tBig / tSmall);
            }
        }
    }
}
BENCHMARK(BM_Keystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
