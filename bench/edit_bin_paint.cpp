// The hex window over a 4 GiB file mapped in place (sparse, made at run
// time; CV_BENCH_HEX_SIZE sets the size in bytes): opening it and drawing
// its first screen, then Ctrl+End and drawing the last screen, each as a
// ratio to the same for a 1 KB file in the same run.

#include "bench/bench_log.h"
#include "editor/edit_bin.h"
#include "editor/edit_host.h"
#include "editor/ui/editor_font.h"
#include "editor/ui/painter_dc.h"
#include "platform/app_services.h"
#include "text/dynamic_buffer.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using benchlog::Now;

constexpr int kRows = 60;

struct Environment {
    QTemporaryDir dir;
    std::unique_ptr<QGuiApplication> app;
    Environment()
    {
        static int argc = 1;
        static char name[] = "bench_edit_bin_paint";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QGuiApplication>(argc, argv);
        g_szDataDir = dir.path();
        CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono"));
    }
    // A file of that size: a few written bytes at both ends, a hole between.
    std::string MakeFile(const char* name, int64_t nSize) const
    {
        const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0)
            return std::string();
        bool ok = ftruncate(fd, nSize) == 0;
        static const char kText[] = "The quick brown fox jumps over the lazy dog. 0123456789";
        ok = ok && pwrite(fd, kText, sizeof kText, 0) == ssize_t(sizeof kText);
        ok = ok && pwrite(fd, kText, sizeof kText, nSize - int64_t(sizeof kText)) == ssize_t(sizeof kText);
        close(fd);
        return ok ? path : std::string();
    }
};

Environment& Env()
{
    static Environment env;
    return env;
}

class Host : public CEditWindowHost {
public:
    int top = INT32_MAX, bottom = INT32_MIN;
    void InvalidateRect(int, int t, int, int b) override
    {
        top = std::min(top, t);
        bottom = std::max(bottom, b);
    }
    int HasFocus() override { return 1; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
};

// Opens the file in a hex window, draws the first screen, moves to the end
// and draws the last one; the seconds of each half.
bool OpenAndDraw(const std::string& path, double* pOpen, double* pEnd, int64_t* pnTopRow = nullptr)
{
    QImage image(1000, kRows * g_nRowHeight, QImage::Format_RGB32);
    auto paint = [&](CEditBin& win) {
        QPainter painter(&image);
        CPainterDC dc(&painter, *g_fontEditor);
        const CEditBase::struPaintBand band{0, win.m_nClientHeight};
        win.OnPaint(&dc, &band, 1);
    };
    const double t0 = Now();
    const int fd = open(path.c_str(), O_RDONLY);
    CDynamicBuffer buffer;
    if (fd < 0 || !buffer.AttachFile(fd))
        return false;
    buffer.Recount();
    Host host;
    {
        CEditBin win;
        win.m_pBuffer = &buffer;
        win.LoadText();
        win.SetHost(&host);
        win.SetClientSize(image.width(), image.height());
        paint(win);
        const double t1 = Now();
        win.GoToDocumentEnd();
        paint(win);
        *pEnd = Now() - t1;
        if (pnTopRow)
            *pnTopRow = win.m_nFirstVisibleLine;
        *pOpen = t1 - t0;
        win.SetHost(nullptr);
    }
    buffer.Release();
    return true;
}

void BM_HexOpenAndEnd(benchmark::State& state)
{
    const char* size = std::getenv("CV_BENCH_HEX_SIZE");
    const std::string big = Env().MakeFile("big.bin", size ? std::atoll(size) : (int64_t(4) << 30));
    const std::string small = Env().MakeFile("small.bin", 1024);
    if (big.empty() || small.empty()) {
        state.SkipWithError("cannot make the files");
        return;
    }
    double bigOpen = 0, bigEnd = 0, smallOpen = 0, smallEnd = 0;
    for (auto _ : state) {
        // Warm both once, then take the best of five.
        double o, e;
        int64_t nTop = 0;
        if (!OpenAndDraw(small, &o, &e) || !OpenAndDraw(big, &o, &e, &nTop)) {
            state.SkipWithError("cannot open the files");
            return;
        }
        state.counters["last_screen_top_row"] = double(nTop);
        bigOpen = bigEnd = smallOpen = smallEnd = 1e9;
        for (int i = 0; i < 5; ++i) {
            OpenAndDraw(small, &o, &e);
            smallOpen = std::min(smallOpen, o);
            smallEnd = std::min(smallEnd, e);
            OpenAndDraw(big, &o, &e);
            bigOpen = std::min(bigOpen, o);
            bigEnd = std::min(bigEnd, e);
        }
    }
    state.counters["open_ms"] = bigOpen * 1e3;
    state.counters["open_vs_1KB"] = bigOpen / smallOpen;
    state.counters["end_ms"] = bigEnd * 1e3;
    state.counters["end_vs_1KB"] = bigEnd / smallEnd;
}
BENCHMARK(BM_HexOpenAndEnd)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
