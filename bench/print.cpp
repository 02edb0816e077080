// Printing the 2 GiB log (bench/bench_log.h), against references measured
// in the same run:
// - the print line index of the text window (BuildPrintIndex: the whole
//   text wrapped to a Letter page at 600 dpi in a fixed-pitch printer font)
//   against the window's LoadText of the same file (goal: at most 1.2), and
//   against the window scan wrapped at the same number of characters;
// - page 1 to PDF through the view's print steps, from the start of the job
//   to its end (print font, layout, index, page, end of the PDF, the
//   window's own index back), against one LoadText;
// - Print Preview: from the command to its first page on screen, against
//   one LoadText, and the peak resident memory above the open document
//   while it shows its first and last pages, against that of printing page
//   1 (the same layout, one page drawn): about 1, however many pages.

#include "bench/bench_app.h"
#include "bench/bench_common.h"
#include "bench/bench_log.h"
#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "document/open_document.h"
#include "document/ui/dlg_print_preview.h"
#include "document/ui/vorlindel_view.h"
#include "document/view_commands.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_text.h"
#include "editor/ui/editor_font.h"
#include "platform/message_box.h"
#include "platform/ui/print_info.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace benchlog;

namespace {

void SetPrintSettings()
{
    g_bConfigLoaded = 1;
    for (const auto& [key, value] :
         {std::pair{"PRINT_LEFT_MARGIN", "0.30"}, {"PRINT_TOP_MARGIN", "0.30"}, {"PRINT_RIGHT_MARGIN", "0.30"},
          {"PRINT_BOTTOM_MARGIN", "0.30"}, {"PRINT_HEADER", "Y"}, {"PRINT_FOOTER", "Y"},
          {"PRINT_HEADER_LEFT_TOP", "1"}, {"PRINT_HEADER_RIGHT_TOP", "0"}, {"PRINT_HEADER_LEFT_BOTTOM", "0"},
          {"PRINT_HEADER_RIGHT_BOTTOM", "3"}})
        g_mapConfig.insert(QString::fromLatin1(key), QString::fromLatin1(value));
}

benchapp::OffscreenApp& Env()
{
    static benchapp::OffscreenApp& env = *new benchapp::OffscreenApp("bench_print");
    return env;
}

// The log open in a view, the print settings and fonts set.
struct OpenLog {
    std::unique_ptr<CVorlindelDoc> doc;
    std::unique_ptr<CVorlindelView> view;
    bool Open(benchmark::State& state)
    {
        Env();
        SetMessageBoxHandler([](const QString& text, const QString&, unsigned) {
            std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
            return IDOK;
        });
        LogFile& log = TheLog();
        if (!log.ok) {
            state.SkipWithError("cannot make the log");
            return false;
        }
        InitFileTypeDefaults();
        SetPrintSettings();
        CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono"));
        g_strFontFace[FONT_ENTRY_PRINT] = QStringLiteral("DejaVu Sans Mono");
        g_nFontHeight[FONT_ENTRY_PRINT] = -13;
        Run("cat '" + log.path + "' > /dev/null");
        const QString path = QString::fromStdString(log.path);
        if (OpenDocumentData(path) != 1) {
            state.SkipWithError("cannot open the log");
            return false;
        }
        doc = std::make_unique<CVorlindelDoc>();
        view = std::make_unique<CVorlindelView>(doc.get());
        view->resize(1200, 800);
        doc->SetTitle(path);
        doc->OnNewDocument(0);
        view->GetTextEdit()->m_bIndexInForeground = 1;
        return true;
    }
};

void BM_PrintLineIndex(benchmark::State& state)
{
    g_poolEditor.SetObjectReleaser(&g_releaserCObject);
    InitFileTypeDefaults();
    std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 7);
    ApplyCharWidthTable(widths.data(), 14, 4);
    // Courier-like at 600 dpi: 50 pixels a character, 8 inches of text.
    std::vector<int> printWidths(CHAR_WIDTH_TABLE_SIZE, 50);
    ApplyPrintCharWidthTable(printWidths.data(), 100, 4);
    LogFile& log = TheLog();
    const int fd = log.ok ? ::open(log.path.c_str(), O_RDONLY) : -1;
    CDynamicBuffer buffer;
    if (fd < 0 || !buffer.AttachFile(fd)) {
        state.SkipWithError("cannot read the log");
        return;
    }
    Run("cat '" + log.path + "' > /dev/null");
    buffer.Recount();
    auto w = std::make_unique<CEditText>();
    w->m_pBuffer = &buffer;
    w->SetTreeBuffer(&buffer);
    w->m_nClientWidth = 1200;
    w->m_nEditFlags |= EF_ENCODING_CHOSEN | MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX);
    w->m_pLineBreak = &g_LineBreakTable[0][LINE_END_UNIX];
    w->m_bIndexInForeground = 1;
    for (auto _ : state) {
        // Twice each, alternating; the second of each counts (the first
        // build also pays for the trees' nodes).
        double tLoad = 0, tPrint = 0, tWrapped = 0;
        int64_t nPrintRows = 0, nWrappedRows = 0;
        for (int i = 0; i < 2; ++i) {
            // The window scan wrapped at the same number of characters as
            // the page (94 of 7 pixels against 94 of 50): the same rows.
            w->m_pLineTree->Reset();
            double t = Now();
            w->m_pActiveAdapter->ScanLines(w.get(), 0, INT64_MAX, 1, 0, 0, 0, 0, 0, 0, 1, 0, 94 * 7 - 1);
            tWrapped = Now() - t;
            nWrappedRows = w->GetLineCount();
            t = Now();
            w->LoadText();
            tLoad = Now() - t;
            w->m_nPrintWidth = 4800;
            t = Now();
            w->BuildPrintIndex();
            tPrint = Now() - t;
            nPrintRows = w->GetLineCount();
            w->SwapLineTrees();
        }
        state.SetIterationTime(tLoad + tPrint);
        state.counters["print_index_x_load"] = tPrint / tLoad;
        state.counters["print_index_x_wrapped_scan"] = tPrint / tWrapped;
        std::printf("print index %.2f s (%lld rows), LoadText %.2f s (%lld rows): %.3f x; window scan wrapped to "
                    "the page's characters %.2f s (%lld rows): %.3f x\n",
                    tPrint, static_cast<long long>(nPrintRows), tLoad, static_cast<long long>(w->GetLineCount()),
                    tPrint / tLoad, tWrapped, static_cast<long long>(nWrappedRows), tPrint / tWrapped);
    }
    w->DeleteLineTrees();
    w.reset();
    buffer.Release();
    ::close(fd);
}
BENCHMARK(BM_PrintLineIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PrintFirstPageToPdf(benchmark::State& state)
{
    OpenLog open;
    if (!open.Open(state))
        return;
    CVorlindelView* view = open.view.get();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(Env().Path("page1.pdf")));
    for (auto _ : state) {
        double tLoad = 0, tJob = 0;
        for (int i = 0; i < 2; ++i) {
            g_bPrinterFontMade = 0;   // every job makes the font, as the first does
            double t = Now();
            view->GetTextEdit()->LoadText();
            tLoad = Now() - t;
            t = Now();
            CPrintInfo info;
            info.m_bDirect = 1;
            if (!view->OnBeginPrinting(&printer, &info)) {
                state.SkipWithError("the job was refused");
                return;
            }
            {
                QPainter painter(&printer);
                view->OnPrint(&painter, &info);
            }
            view->OnEndPrinting(&info);
            tJob = Now() - t;
        }
        state.SetIterationTime(tLoad + tJob);
        state.counters["page1_x_load"] = tJob / tLoad;
        std::printf("page 1 to PDF %.2f s, LoadText %.2f s: %.3f x\n", tJob, tLoad, tJob / tLoad);
    }
}
BENCHMARK(BM_PrintFirstPageToPdf)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PreviewMemory(benchmark::State& state)
{
    std::vector<unsigned> drawn;
    CDlgPrintPreview::SetPageDrawnHookForTests([&drawn](unsigned n) { drawn.push_back(n); });
    for (auto _ : state) {
        // Each job the first of its view, so that each pays for the nodes
        // of its print index.
        OpenLog preview, reference;
        if (!preview.Open(state) || !reference.Open(state))
            return;
        double t = Now();
        preview.view->GetTextEdit()->LoadText();
        const double tLoad = Now() - t;

        // The preview: its first page on screen, then its last.
        double tOpen = 0;
        unsigned nPages = 0;
        bool bShown = false;
        bench::ResetPeakResident();
        int64_t nBase = ResidentBytes();
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* pPreview = qobject_cast<CDlgPrintPreview*>(QApplication::activeModalWidget());
            if (!pPreview || drawn.empty())
                return;
            if (!bShown) {
                bShown = true;
                tOpen = Now() - t;
                nPages = pPreview->GetPageCount();
                drawn.clear();
                pPreview->GoToPage(nPages);
                return;
            }
            poll.stop();
            pPreview->reject();
        });
        poll.start();
        drawn.clear();
        t = Now();
        preview.view->OnCommand(ID_FILE_PRINT_PREVIEW);
        poll.stop();
        const int64_t nPreviewPeak = bench::PeakResidentBytes() - nBase;
        if (!bShown) {
            state.SkipWithError("the preview did not show");
            return;
        }

        // Page 1 to PDF on the same page in the other view.
        QPrinter* pPrinter = reference.view->GetPrinter();
        pPrinter->setOutputFormat(QPrinter::PdfFormat);
        pPrinter->setOutputFileName(QString::fromStdString(Env().Path("preview-reference.pdf")));
        bench::ResetPeakResident();
        nBase = ResidentBytes();
        CPrintInfo info;
        info.m_bDirect = 1;
        if (!reference.view->OnBeginPrinting(pPrinter, &info)) {
            state.SkipWithError("the job was refused");
            return;
        }
        {
            QPainter painter(pPrinter);
            reference.view->OnPrint(&painter, &info);
        }
        reference.view->OnEndPrinting(&info);
        const int64_t nPrintPeak = bench::PeakResidentBytes() - nBase;

        const double dRatio = double(std::max<int64_t>(nPreviewPeak, 1)) / double(std::max<int64_t>(nPrintPeak, 1));
        state.SetIterationTime(tOpen);
        state.counters["open_x_load"] = tOpen / tLoad;
        state.counters["preview_peak_x_page1_peak"] = dRatio;
        std::printf("preview of %u pages: first page on screen %.2f s, LoadText %.2f s: %.3f x; peak memory above "
                    "the document %.1f MB, printing page 1 %.1f MB: %.3f x\n",
                    nPages, tOpen, tLoad, tOpen / tLoad, nPreviewPeak / 1048576.0, nPrintPeak / 1048576.0, dRatio);
    }
    CDlgPrintPreview::SetPageDrawnHookForTests({});
}
BENCHMARK(BM_PreviewMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
