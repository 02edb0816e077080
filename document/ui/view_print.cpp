// Printing and print preview of the view's active editor window: the print
// handlers (dialog, job, preview) and the view's print steps.

#include "document/ui/dlg_print_preview.h"
#include "document/ui/view_frame_services.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"

#include "core/app_settings.h"
#include "core/date_time_format.h"
#include "core/global_component.h"
#include "core/ui/dlg_waiting_progress.h"
#include "core/wait_progress.h"
#include "editor/edit_bin.h"
#include "editor/edit_progress.h"
#include "editor/edit_text.h"
#include "editor/ui/editor_font.h"
#include "editor/ui/painter_dc.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/ui/print_info.h"
#include "text/dynamic_buffer.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromLatin1(psz)); }

QString Setting(const char* pszKey) { return CGlobalComponent::GetConfigValue(QLatin1String(pszKey)); }

int SlotSetting(const char* pszKey) { return Setting(pszKey).trimmed().toInt(); }

// A margin in inches times the device's pixels per inch, truncated.
int MarginPixels(const char* pszKey, int nDpi) { return int(Setting(pszKey).trimmed().toDouble() * nDpi); }

// The printer resolution the print font was made for: a printer of
// another resolution makes it again.
int g_nPrinterFontDpi = 0;

// Pages printed behind the progress dialog go out for about this long
// between two turns of the events.
constexpr qint64 nPRINT_SLICE_MS = 40;

// The file name a header or footer shows: after the last "/" or "\".
QString NameAfterSeparator(const QString& strPath)
{
    const qsizetype n = std::max(strPath.lastIndexOf(u'/'), strPath.lastIndexOf(u'\\'));
    return strPath.mid(n + 1);
}

} // namespace

QPrinter* CVorlindelView::GetPrinter()
{
    if (CViewFrameServices* pFrame = GetViewFrameServices())
        if (QPrinter* pPrinter = pFrame->GetPrinter())
            return pPrinter;
    if (!m_pOwnPrinter)
        m_pOwnPrinter = std::make_unique<QPrinter>();
    return m_pOwnPrinter.get();
}

// ---- The handlers ----

void CVorlindelView::OnFilePrint(int bDirect)
{
    if (m_bPrinting || !m_pActiveEdit)
        return;
    QPrinter* pPrinter = GetPrinter();
    CPrintInfo info;
    info.m_bDirect = bDirect;
    if (!OnPreparePrinting(&info) || !OnBeginPrinting(pPrinter, &info))
        return;
    const PrintRun run = PrintPages(pPrinter, &info);
    OnEndPrinting(&info);
    if (run == PrintRun::NotStarted)
        ShowMessageBox(Tr("The print job could not be started."), MB_OK | MB_ICONERROR);
}

CVorlindelView::PrintRun CVorlindelView::PrintPages(QPrinter* pPrinter, CPrintInfo* pInfo)
{
    QPainter painter;
    if (!painter.begin(pPrinter))
        return PrintRun::NotStarted;
    const unsigned nFirst = std::max(1u, pInfo->m_nFromPage);
    const unsigned nLast = std::min(pInfo->m_nToPage, pInfo->GetMaxPage());
    unsigned nPage = nFirst;
    auto printNext = [&] {
        if (nPage > nFirst)
            pPrinter->newPage();
        pInfo->m_nCurPage = nPage;
        OnPrepareDC(&painter, pInfo);
        OnPrint(&painter, pInfo);
        ++nPage;
    };
    // Where a page starts in the text, for the progress.
    CEditBase* pEdit = m_pActiveEdit;
    const int64_t nRowsPerPage = std::max(1, pEdit->m_nPrintHeight / std::max(1, g_nPrintRowHeight));
    auto pageOffset = [&](unsigned n) {
        const int64_t nRow = std::min(int64_t(n - 1) * nRowsPerPage, pEdit->GetLineCount());
        return nRow >= pEdit->GetLineCount() ? (m_pBuffer ? m_pBuffer->GetTotalLength() : 0) : pEdit->RowToOffset(nRow);
    };
    const int64_t nStart = nLast >= nFirst ? pageOffset(nFirst) : 0;
    const int64_t nBytes = nLast >= nFirst ? pageOffset(nLast + 1) - nStart : 0;
    if (!EditJobRunsOnWorker(nBytes)) {
        while (nPage <= nLast)
            printNext();
    } else {
        // The pages are drawn here, by the row drawers the screen uses too,
        // a few at a time between the events while the dialog is up.
        SetCancelRequested(0);
        CDlgWaitingProgress dlg(this);
        dlg.SetUnitBytes(1);
        dlg.SetTotal(nBytes);
        dlg.SetTaskText(Tr("Printing: ") + FormatPrintSlot(1, 0, 0));
        dlg.EnableCancel(QStringLiteral("Do you want to stop printing?"));
        g_pWaitingProgress.store(&dlg);
        QTimer step;
        step.setInterval(0);
        connect(&step, &QTimer::timeout, &dlg, [&] {
            if (dlg.IsClosable() || dlg.IsStopQuestionOpen() || IsCancelRequested())
                return;
            QElapsedTimer slice;
            slice.start();
            do
                printNext();
            while (nPage <= nLast && slice.elapsed() < nPRINT_SLICE_MS);
            if (nPage <= nLast) {
                dlg.SetProgress(pageOffset(nPage) - nStart);
                return;
            }
            step.stop();
            dlg.FinishWorker();
        });
        step.start();
        dlg.DoModal();
        step.stop();
        SetCancelRequested(0);
    }
    if (nPage <= nLast) {
        // Stopped: what the printer can still take back it drops; the
        // pages printed so far may stay (a PDF keeps them).
        pPrinter->abort();
        painter.end();
        return PrintRun::Stopped;
    }
    painter.end();
    return PrintRun::Done;
}

// The preview's side of the running job: its pages, its layout for the
// printer's page set-up, and printing from the preview.
class CVorlindelView::CPreviewJob final : public CPrintPreviewJob {
public:
    CPreviewJob(CVorlindelView* pView, QPrinter* pPrinter, CPrintInfo* pInfo)
        : m_pView(pView), m_pPrinter(pPrinter), m_pInfo(pInfo), m_laidOutFor(pPrinter->pageLayout())
    {
    }
    unsigned GetPageCount() override { return m_pInfo->GetMaxPage(); }
    void DrawPage(QPainter* pPainter, unsigned nPage) override { m_pView->DrawPrintPage(pPainter, m_pInfo, nPage); }
    PrintRelayout LayOutAgain() override
    {
        const PrintRelayout result = m_pView->LayOutJobAgain(m_pPrinter, m_pInfo);
        if (result == PrintRelayout::Refused)
            m_pPrinter->setPageLayout(m_laidOutFor);
        else
            m_laidOutFor = m_pPrinter->pageLayout();
        return result;
    }
    bool Print() override
    {
        // The print dialog, within the job: a page set-up changed there
        // lays the pages out again before they print.
        CPrintInfo job;
        if (!m_pView->OnPreparePrinting(&job))
            return false;
        switch (LayOutAgain()) {
        case PrintRelayout::Refused:
            return false;
        case PrintRelayout::Stopped:
            return true;
        case PrintRelayout::Done:
            break;
        }
        job.SetMaxPage(m_pInfo->GetMaxPage());
        if (m_pView->PrintPages(m_pPrinter, &job) == PrintRun::NotStarted)
            ShowMessageBox(Tr("The print job could not be started."), MB_OK | MB_ICONERROR);
        return true;
    }

private:
    CVorlindelView* m_pView;
    QPrinter* m_pPrinter;
    CPrintInfo* m_pInfo;
    // The printer's page set-up the pages are laid out for.
    QPageLayout m_laidOutFor;
};

void CVorlindelView::OnFilePrintPreview()
{
    if (m_bPrinting || !m_pActiveEdit)
        return;
    QPrinter* pPrinter = GetPrinter();
    CPrintInfo info;
    info.m_bPreview = 1;
    if (!OnPreparePrinting(&info) || !OnBeginPrinting(pPrinter, &info))
        return;
    // The job begins before the preview opens and ends after it closes;
    // the preview draws the pages as often as it shows them, and only
    // those.
    CPreviewJob job(this, pPrinter, &info);
    CDlgPrintPreview dlg(pPrinter, &job, this);
    dlg.exec();
    OnEndPrinting(&info);
}

void CVorlindelView::DrawPrintPage(QPainter* pPainter, CPrintInfo* pInfo, unsigned nPage)
{
    pInfo->m_nCurPage = nPage;
    OnPrepareDC(pPainter, pInfo);
    OnPrint(pPainter, pInfo);
}

PrintRelayout CVorlindelView::LayOutJobAgain(QPrinter* pPrinter, CPrintInfo* pInfo)
{
    if (!m_bPrinting || !m_pActiveEdit)
        return PrintRelayout::Stopped;
    if (PrintDeviceOf(pPrinter) == m_printDevice)
        return PrintRelayout::Done;
    struPrintLayout layout;
    if (!MakePrintLayout(pPrinter, layout, false))
        return PrintRelayout::Refused;
    // The window's own index back for the layout, which counts its lines.
    m_pActiveEdit->SwapLineTrees();
    if (!LayOutPrintPages(layout, pInfo)) {
        pInfo->SetMaxPage(0);
        return PrintRelayout::Stopped;
    }
    m_printDevice = PrintDeviceOf(pPrinter);
    return PrintRelayout::Done;
}

// ---- The print steps ----

int CVorlindelView::OnPreparePrinting(CPrintInfo* pInfo)
{
    if (pInfo->m_bDirect || pInfo->m_bPreview)
        return 1;
    QPrinter* pPrinter = GetPrinter();
    QPrintDialog dlg(pPrinter, this);
    // The page count is known only when the job begins.
    dlg.setMinMax(1, 0xFFFF);
    if (dlg.exec() != QDialog::Accepted)
        return 0;
    if (pPrinter->printRange() == QPrinter::PageRange && pPrinter->fromPage() > 0) {
        pInfo->m_nFromPage = unsigned(pPrinter->fromPage());
        pInfo->m_nToPage = unsigned(std::max(pPrinter->fromPage(), pPrinter->toPage()));
    }
    return 1;
}

void CVorlindelView::OnPrepareDC(QPainter*, CPrintInfo*) {}

CVorlindelView::struPrintDevice CVorlindelView::PrintDeviceOf(QPaintDevice* pDevice)
{
    return {pDevice->width(), pDevice->height(), pDevice->logicalDpiX(), pDevice->logicalDpiY()};
}

bool CVorlindelView::MakePrintLayout(QPaintDevice* pPrinter, struPrintLayout& layout, bool bQuiet)
{
    const int nDpiX = pPrinter->logicalDpiX(), nDpiY = pPrinter->logicalDpiY();
    const int nScreenDpiX = std::max(1, logicalDpiX());

    // The font made for the first job (or after "Set Print Font...") stays,
    // unless this printer's resolution differs from the one it was made for.
    if (!g_bPrinterFontMade || !g_fontPrinter || g_nPrinterFontDpi != nDpiX) {
        const int nHeight = int(int64_t(g_nFontHeight[FONT_ENTRY_PRINT]) * nDpiX / nScreenDpiX);
        if (!CSetPrinterFont(pPrinter, nHeight, g_nFontWeight[FONT_ENTRY_PRINT], g_bFontItalic[FONT_ENTRY_PRINT],
                             g_nFontCharSet[FONT_ENTRY_PRINT], g_strFontFace[FONT_ENTRY_PRINT]))
            return false;
        g_bPrinterFontMade = 1;
        g_nPrinterFontDpi = nDpiX;
    }
    const int rh = g_nPrintRowHeight;

    layout.nLeft = MarginPixels("PRINT_LEFT_MARGIN", nDpiX);
    layout.nRight = MarginPixels("PRINT_RIGHT_MARGIN", nDpiX);
    layout.nTop = MarginPixels("PRINT_TOP_MARGIN", nDpiY);
    layout.nBottom = MarginPixels("PRINT_BOTTOM_MARGIN", nDpiY);
    layout.nTextTop = layout.nTop;
    layout.nWidth = pPrinter->width() - layout.nLeft - layout.nRight;
    layout.nHeight = pPrinter->height() - layout.nTop - layout.nBottom;
    // A header takes a row, and one more when it shows a text; so does a
    // footer.
    if (Setting("PRINT_HEADER") == QLatin1String("Y")) {
        layout.nHeight -= rh;
        layout.nTextTop += rh;
        if (SlotSetting("PRINT_HEADER_LEFT_TOP") != 0 || SlotSetting("PRINT_HEADER_RIGHT_TOP") != 0) {
            layout.nHeight -= rh;
            layout.nTextTop += rh;
        }
    }
    if (Setting("PRINT_FOOTER") == QLatin1String("Y")) {
        layout.nHeight -= rh;
        if (SlotSetting("PRINT_HEADER_LEFT_BOTTOM") != 0 || SlotSetting("PRINT_HEADER_RIGHT_BOTTOM") != 0)
            layout.nHeight -= rh;
    }
    if (rh <= 0 || layout.nHeight / rh <= 0 || layout.nWidth <= 0) {
        if (!bQuiet)
            ShowMessageBox(Tr("The print margins, header and footer leave no room for the text on the page."),
                           MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

bool CVorlindelView::LayOutPrintPages(const struPrintLayout& layout, CPrintInfo* pInfo)
{
    CEditBase* pEdit = m_pActiveEdit;
    g_nPrintLeftMargin = layout.nLeft;
    g_nPrintRightMargin = layout.nRight;
    g_nPrintTopMargin = layout.nTop;
    g_nPrintBottomMargin = layout.nBottom;
    g_nPrintTextTop = layout.nTextTop;
    pEdit->m_nPrintWidth = layout.nWidth;
    pEdit->m_nPrintHeight = layout.nHeight;
    pEdit->m_nPrintScrollX = 0;
    pEdit->m_nPrintGutterWidth = 0;
    if (pEdit == m_pTextEdit) {
        // The text is wrapped to the page on a worker behind the progress
        // dialog when it is large; Stop throws the layout away.
        bool bStopped = false;
        SetCancelRequested(0);
        const CEditJobStopOffer stop(QStringLiteral("Do you want to stop printing?"));
        // The file name as the header shows it.
        const QString strTask = Tr("Laying out the pages: ") + FormatPrintSlot(1, 0, 0);
        const int nRun = RunLongJob(strTask, m_pBuffer ? m_pBuffer->GetTotalLength() : 0, [&] {
            const CEditJobScanWatch watch;
            pEdit->BuildPrintIndex();
            // A Stop answered after the last row stops it too.
            bStopped = !EditJobCommits();
        });
        SetCancelRequested(0);
        // Without a worker no page was laid out (the user has been told).
        if (bStopped || nRun < 0)
            return false;
    } else {
        pEdit->BuildPrintIndex();
    }
    const int64_t nPerPage = layout.nHeight / g_nPrintRowHeight;
    const int64_t nPages = (pEdit->GetLineCount() + nPerPage - 1) / nPerPage;
    pInfo->SetMaxPage(unsigned(std::clamp<int64_t>(nPages, 0, UINT_MAX)));
    return true;
}

int CVorlindelView::OnBeginPrinting(QPaintDevice* pPrinter, CPrintInfo* pInfo)
{
    if (m_bPrinting || !m_pActiveEdit || !pPrinter)
        return 0;
    // Everything that can refuse the job comes first: nothing is closed,
    // parked or made busy for a job that does not run.
    struPrintLayout layout;
    if (!MakePrintLayout(pPrinter, layout, false))
        return 0;

    CloseCompareFrames();
    m_bPrinting = 1;
    CEditBase* pEdit = m_pActiveEdit;
    pEdit->BeginBusy();
    if (pEdit == m_pTextEdit) {
        // Collapsed blocks print in full.
        m_pTextEdit->GetCollapseIndex()->Disable();
        m_nEncodingBeforePrint = m_pTextEdit->GetEncoding();
    }
    if (!LayOutPrintPages(layout, pInfo)) {
        // Stopped: the window as it was, as at the end of a job.
        OnEndPrinting(pInfo);
        return 0;
    }
    m_printDevice = PrintDeviceOf(pPrinter);
    pEdit->BeginPrintJob();
    return 1;
}

void CVorlindelView::OnPrint(QPainter* pPainter, CPrintInfo* pInfo)
{
    if (!m_bPrinting || !pPainter || !g_fontPrinter)
        return;
    CEditBase* pEdit = m_pActiveEdit;
    pPainter->save();
    CPainterDC dc(pPainter, *g_fontPrinter, g_arrPrintCharWidths);
    pEdit->PrintPage(&dc, int(pInfo->m_nCurPage));

    // Header and footer: black on white, the right text ending at the
    // print area's right edge, a one-pixel rule.
    const int L = g_nPrintLeftMargin, W = pEdit->m_nPrintWidth, rh = g_nPrintRowHeight;
    const unsigned nPages = pInfo->GetMaxPage();
    auto drawSlots = [&](int nLeftSlot, int nRightSlot, int y) {
        for (int nSide = 0; nSide < 2; ++nSide) {
            const int nSlot = nSide == 0 ? nLeftSlot : nRightSlot;
            if (nSlot <= 0)
                continue;
            const QString strText = FormatPrintSlot(nSlot, pInfo->m_nCurPage, nPages);
            const auto* pText = reinterpret_cast<const char16_t*>(strText.utf16());
            const int nWidth = m_pTextEdit->MeasureString(pText, strText.size());
            const int x = nSide == 0 ? L : L + W - nWidth;
            dc.TextOut(x, y, x, y, x + nWidth, y + rh, pText, int(strText.size()), 0x000000, 0xFFFFFF);
        }
    };
    auto drawRule = [&](int y) { pPainter->fillRect(L, y, W, 1, Qt::black); };
    int h = 0;
    if (Setting("PRINT_HEADER") == QLatin1String("Y")) {
        const int y = g_nPrintTopMargin;
        const int nLeftSlot = SlotSetting("PRINT_HEADER_LEFT_TOP"), nRightSlot = SlotSetting("PRINT_HEADER_RIGHT_TOP");
        if (nLeftSlot > 0 || nRightSlot > 0) {
            drawSlots(nLeftSlot, nRightSlot, y);
            drawRule(y + rh + (2 * rh) / 5);
            h += rh;
        }
        h += rh;
    }
    if (Setting("PRINT_FOOTER") == QLatin1String("Y")) {
        const int nLeftSlot = SlotSetting("PRINT_HEADER_LEFT_BOTTOM"),
                  nRightSlot = SlotSetting("PRINT_HEADER_RIGHT_BOTTOM");
        if (nLeftSlot > 0 || nRightSlot > 0) {
            const int b = g_nPrintTopMargin + h + pEdit->m_nPrintHeight;
            drawRule(b + (3 * rh) / 5);
            drawSlots(nLeftSlot, nRightSlot, b + rh);
        }
    }
    pPainter->restore();
}

void CVorlindelView::OnEndPrinting(CPrintInfo*)
{
    if (!m_bPrinting)
        return;
    m_bPrinting = 0;
    CEditBase* pEdit = m_pActiveEdit;
    // The window's own index comes back as it was: its rows, word wrap and
    // folds need no new scan.
    pEdit->SwapLineTrees();
    const bool bText = pEdit == m_pTextEdit;
    if (bText)
        m_pTextEdit->GetCollapseIndex()->Enable();
    else
        m_pHexEdit->LoadText();
    pEdit->EndPrintJob();
    pEdit->EndBusy();
    if (bText && m_pTextEdit->GetEncoding() != m_nEncodingBeforePrint) {
        // The print scan proved the text UTF-8: the window's rows are
        // measured again in it, word wrap left and taken up again around it.
        const bool bWrap = (m_pTextEdit->m_nEditFlags & EF_WORD_WRAP) != 0;
        if (bWrap)
            OnWordWrap();
        m_pTextEdit->LoadText();
        if (bWrap)
            OnWordWrap();
    }
    UpdateScrollBars(VU_SCROLL_RANGES | VU_SCROLL_POSITIONS | VU_REDRAW);
}

QString CVorlindelView::FormatPrintSlot(int nSlot, unsigned nPage, unsigned nPageCount)
{
    switch (nSlot) {
    case 1: {
        if (!m_pDocument)
            return QString();
        // A remote document shows the name of its remote file.
        if (m_pDocument->m_bRemote && !m_pDocument->m_strRemotePath.isEmpty())
            return NameAfterSeparator(m_pDocument->m_strRemotePath);
        return NameAfterSeparator(m_pDocument->GetFilePath());
    }
    case 2:
        return FormatCurrentDateTime(QStringLiteral("%c"));
    case 3:
        return CvFormat(Tr("Page: %d / %d"), {nPage, nPageCount});
    default:
        return QString();
    }
}
