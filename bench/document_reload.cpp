// Reloading a document after another program appended to its file, against
// opening it, on the 2 GiB log (bench/make_log.sh; CV_BENCH_LOG_SIZE sets the
// size, CV_BENCH_LOG an existing file, which gets its old size back). The log
// is read where it lies. Both sides load the text window of a real view
// (offscreen), as the program does:
//   open    the open by the size rule, the document and its view, loaded
//   reload  CVorlindelDoc::ReloadDocument after one line was appended
// "reload_vs_open" is the ratio (goal at most 1.1).

#include "bench/bench_app.h"
#include "bench/bench_log.h"
#include "document/open_document.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_text.h"
#include "editor/ui/editor_font.h"
#include "platform/message_box.h"
#include "text/dynamic_buffer.h"
#include "text/syntax_record.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using benchlog::Now;

struct Shown {
    std::unique_ptr<CVorlindelDoc> doc;
    std::unique_ptr<CVorlindelView> view;
    ~Shown()
    {
        view.reset();
        doc.reset();
    }
};

bool Open(const QString& path, Shown& shown)
{
    if (OpenDocumentData(path) != 1)
        return false;
    shown.doc = std::make_unique<CVorlindelDoc>();
    shown.view = std::make_unique<CVorlindelView>(shown.doc.get());
    shown.view->resize(1200, 800);
    shown.doc->SetTitle(path);
    shown.doc->OnNewDocument(0);
    return shown.view->GetTextEdit()->GetLineCount() > 1;
}

bool Append(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0)
        return false;
    const char line[] = "2026-12-14 20:00:00 INFO appended by another program\n";
    const bool ok = ::write(fd, line, sizeof line - 1) == ssize_t(sizeof line - 1);
    return ::close(fd) == 0 && ok;
}

void BM_ReloadAfterAppend(benchmark::State& state)
{
    static benchapp::OffscreenApp env("bench_document_reload");
    SetMessageBoxHandler([](const QString& text, const QString&, unsigned) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        return IDOK;
    });
    benchlog::LogFile& log = benchlog::TheLog();
    if (!log.ok) {
        state.SkipWithError("cannot make the log");
        return;
    }
    InitFileTypeDefaults();
    CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono"));
    const QString path = QString::fromStdString(log.path);
    struct stat st;
    if (::stat(log.path.c_str(), &st) != 0) {
        state.SkipWithError("no log");
        return;
    }
    const off_t nSize = st.st_size;
    {
        // Once untimed, so both sides find the log in the page cache.
        Shown warm;
        if (!Open(path, warm)) {
            state.SkipWithError("cannot open the log");
            return;
        }
    }
    double tOpen = 0, tReload = 0;
    bool bMapped = true;
    for (auto _ : state) {
        Shown shown;
        double t = Now();
        if (!Open(path, shown)) {
            state.SkipWithError("cannot open the log");
            break;
        }
        tOpen += Now() - t;
        bMapped = bMapped && shown.doc->m_bMapped && !shown.doc->m_bTempCopy;
        if (!Append(log.path)) {
            state.SkipWithError("cannot append");
            break;
        }
        t = Now();
        if (shown.doc->ReloadDocument() != 1) {
            state.SkipWithError("reload failed");
            break;
        }
        tReload += Now() - t;
        bMapped = bMapped && shown.doc->m_bMapped && !shown.doc->m_bTempCopy;
        if (shown.doc->m_pBuffer->GetTotalLength() <= nSize) {
            state.SkipWithError("the appended line is missing");
            break;
        }
        if (::truncate(log.path.c_str(), nSize) != 0) {
            state.SkipWithError("cannot restore the log");
            break;
        }
    }
    const double n = double(state.iterations());
    state.counters["open_s"] = tOpen / n;
    state.counters["reload_s"] = tReload / n;
    state.counters["reload_vs_open"] = tReload / tOpen;
    state.counters["mapped_in_place"] = bMapped ? 1 : 0;
    state.counters["log_MiB"] = double(nSize) / 1048576.0;
}

}  // namespace

BENCHMARK(BM_ReloadAfterAppend)->Iterations(3)->Unit(benchmark::kSecond);
