// The compare run: comparing two documents into the window, re-comparing
// after a save, undo, redo or reload, the summary and the block lists.

#include "compare/ui/cmp_frame.h"

#include "compare/ui/dlg_cmp_detail_bar.h"
#include "editor/cmp_line_source.h"
#include "core/global_component.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/dlg_waiting_progress.h"
#include "document/ui/vorlindel_view.h"
#include "editor/edit_flags.h"
#include "editor/edit_bin.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "text/dynamic_buffer.h"

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

int64_t DocumentLength(CVorlindelView* pView) { return pView->GetBuffer() ? pView->GetBuffer()->GetTotalLength() : 0; }

// One run at a time: the slot arrays and windows of the engine are shared.
bool g_bCompareRunning = false;

} // namespace

int CCmpFrame::StartCompare(CVorlindelView* pLeft, CVorlindelView* pRight)
{
    if (!pLeft || !pRight || !m_pLeftPane || m_bClosed || g_bCompareRunning)
        return 0;
    g_bCompareRunning = true;
    // Window work stays on the UI thread: the panes are attached here, and
    // only the comparison itself may run on the worker.
    AttachSourceViews(pLeft, pRight);
    if (m_bClosed) {
        g_bCompareRunning = false;
        return 0;
    }
    for (CVorlindelView* pPane : {m_pLeftPane, m_pRightPane}) {
        pPane->GetTextEdit()->m_nEditFlags |= EF_COMPARE_MODE;
        pPane->GetHexEdit()->m_nEditFlags |= EF_COMPARE_MODE;
    }
    m_LineIndex.Clear();
    m_LineIndex.Init();
    const int64_t nLeftLines = m_pLeftSource->GetViewLineCount();
    const int64_t nRightLines = m_pRightSource->GetViewLineCount();
    // The slot arrays of large files take long to clear: the worker gets
    // them, so the window keeps painting.
    bool bSlots = false;
    bool bNoWorker = false;
    auto run = [this, &bSlots, nLeftLines, nRightLines] {
        bSlots = PrepareCompareSlots(nLeftLines, nRightLines) != 0;
        if (bSlots)
            RunCompare();
        m_KeyTree.Clear();
    };

    const bool bDirect = DocumentLength(pLeft) < CMP_DIRECT_RUN_BYTES && DocumentLength(pRight) < CMP_DIRECT_RUN_BYTES;
    {
        CDlgWaitingProgress dlg(pLeft->window());
        g_pWaitingProgress = &dlg;
        dlg.m_pFrame = this;
        dlg.m_pFirstView = pLeft;
        dlg.m_pSecondView = pRight;
        if (bDirect) {
            run();
        } else {
            hide();
            for (CVorlindelView* pSource : {pLeft, pRight}) {
                pSource->GetTextEdit()->BeginBusy();
                pSource->HideCompareFrames();
            }
            dlg.SetUnitBytes(0);
            dlg.SetPhaseCount(1);
            dlg.SetCurrentPhase(0);
            dlg.SetTotal(pLeft->GetTextEdit()->GetLineCount());
            dlg.SetTaskText(Tr("Comparing files."));
            // Cancel ends the run and the window: a half-made alignment is
            // no result to show.
            dlg.EnableCancel(QStringLiteral("Do you want to stop the operation?"));
            SetCancelRequested(0);
            m_bStoppable = 1;
            bNoWorker = dlg.RunWorker(run) == WORKER_NOT_STARTED;
            m_bStoppable = 0;
            for (CVorlindelView* pSource : {pLeft, pRight}) {
                pSource->GetTextEdit()->EndBusy();
                pSource->ShowCompareFrames();
            }
            if (!WasCompareStopped())
                show();
        }
    }
    if (bSlots && WasCompareStopped()) {
        SetCancelRequested(0);
        g_bCompareRunning = false;
        close();
        return 0;
    }
    if (!bSlots) {
        // Without the slots nothing was compared; the documents are
        // untouched and the window goes.
        g_bCompareRunning = false;
        // A worker that could not start has said so already.
        if (!bNoWorker)
            PlatformMessageBox(Tr("Fail to allocate memory!"), Tr("Error"), MB_OK | MB_ICONERROR);
        close();
        return 0;
    }
    g_bCompareRunning = false;
    ShowAlignment();
    WriteCompareSummary();
    return 1;
}

int CCmpFrame::RunCompare()
{
    CWaitingProgress* pProgress = g_pWaitingProgress.load();
    if (!pProgress || !pProgress->m_pFrame)
        return 0;
    pProgress->m_pFrame->CompareFiles();
    return 1;
}

bool CCmpFrame::LastRowPairsEmptyEnds()
{
    const int64_t nRows = m_LineIndex.GetRowCount();
    if (nRows <= 0 || !m_pLeftSource || !m_pRightSource)
        return false;
    const int64_t nLeft = m_LineIndex.GetLineOfRow(nRows - 1, 1);
    const int64_t nRight = m_LineIndex.GetLineOfRow(nRows - 1, 0);
    if (nLeft < 0 || nRight < 0 || !(nLeft & CMP_ROW_IDENTICAL))
        return false;
    std::string strBytes;
    for (auto [pSource, nLine] : {std::pair{m_pLeftSource, nLeft & CMP_ROW_LINE_MASK},
                                  std::pair{m_pRightSource, nRight & CMP_ROW_LINE_MASK}}) {
        if (nLine != pSource->GetViewLineCount() - 1 || pSource->GetViewLineBytes(nLine, strBytes) != 0)
            return false;
    }
    return true;
}

void CCmpFrame::WriteCompareSummary()
{
    int64_t nLeftSame = 0, nLeftDiff = 0, nRightSame = 0, nRightDiff = 0;
    m_pLeftPane->CountCompareRows(&nLeftSame, &nLeftDiff);
    m_pRightPane->CountCompareRows(&nRightSame, &nRightDiff);
    // An empty last line is no line of the text: the one after a final
    // line end, or an empty file's. Paired with its like, it adds no
    // identical line (an empty file against a file ending in a line end
    // has none in common).
    if (LastRowPairsEmptyEnds()) {
        nLeftSame = std::max<int64_t>(0, nLeftSame - 1);
        nRightSame = std::max<int64_t>(0, nRightSame - 1);
    }
    if (nLeftDiff == 0 && nRightDiff == 0) {
        m_pDetailBar->SetSummary(Tr("These two files are identical."));
        return;
    }
    QString strSummary = Tr("These two files are different. Left File: %I64d identical lines, %I64d different lines. "
                            "Right File: %I64d identical lines, %I64d different lines.");
    // The translation keeps the format's four numbers in their order.
    qsizetype nAt = 0;
    for (int64_t n : {nLeftSame, nLeftDiff, nRightSame, nRightDiff}) {
        nAt = strSummary.indexOf(QLatin1String("%I64d"), nAt);
        if (nAt < 0)
            break;
        const QString strNumber = QString::number(n);
        strSummary.replace(nAt, 5, strNumber);
        nAt += strNumber.size();
    }
    m_pDetailBar->SetSummary(strSummary);
}

void CCmpFrame::Recompare(CVorlindelView* pView)
{
    if (!pView || !m_pLeftPane || m_bClosed)
        return;
    // A pane stands for the document its source view shows.
    if (pView->IsComparePaneView() && pView->GetSourceView())
        pView = pView->GetSourceView();
    // The run copies the sources' flag words into the panes; column mode and
    // overwrite are the panes' own.
    const uint32_t nKeep = EF_COLUMN_MODE | EF_OVERWRITE;
    const uint32_t nLeftKeep = m_pLeftPane->GetTextEdit()->m_nEditFlags & nKeep;
    const uint32_t nRightKeep = m_pRightPane->GetTextEdit()->m_nEditFlags & nKeep;
    // The side goes by view, not by path: two paths that differ only in
    // case are two files.
    const int nResult = pView == m_pLeftSourceView ? StartCompare(pView, m_pRightSourceView)
                                                   : StartCompare(m_pLeftSourceView, pView);
    if (!nResult || m_bClosed)
        return;
    for (auto [pPane, nBits] : {std::pair{m_pLeftPane, nLeftKeep}, std::pair{m_pRightPane, nRightKeep}}) {
        CEditText* pText = pPane->GetTextEdit();
        pText->m_nEditFlags = (pText->m_nEditFlags & ~nKeep) | nBits;
        pPane->update();
        pPane->GetTextHost()->update();
    }
}

bool CCmpFrame::BlockSideText(CVorlindelView* pPane, int64_t nRow, int bLeft, QString& strText, int64_t* pnLine)
{
    if (m_LineIndex.GetLineOfRow(nRow, bLeft) < 0)
        return false;
    CEditText* pText = pPane->GetTextEdit();
    int64_t nLine = nRow, nPosition = 0;
    pText->ShownToDocPosition(&nLine, &nPosition);
    const int64_t n = pText->GetDocLineByIndex(nLine);
    const bool bCut = n >= CMP_BLOCK_TEXT_LIMIT;
    strText = QString::fromUtf16(g_pWorkBufferW, qsizetype(bCut ? CMP_BLOCK_TEXT_LIMIT : std::max<int64_t>(n, 0)));
    if (bCut)
        strText += QLatin1String("...");
    *pnLine = nLine + 1;
    return true;
}

void CCmpFrame::ListBlocks(bool bIdentical)
{
    if (!m_pLeftPane || !m_pOutput)
        return;
    m_pOutput->ClearLines();
    const int64_t nFirstLine = m_LineIndex.GetLineOfRow(0, 1);
    const bool bFirstIdentical = nFirstLine >= 0 && (nFirstLine & CMP_ROW_IDENTICAL) != 0;
    int64_t nRow = 0;
    if (m_LineIndex.GetRowCount() == 0)
        nRow = -1;
    else if (bIdentical != bFirstIdentical)
        nRow = bIdentical ? m_LineIndex.FindNextIdenticalBlock(0) : m_LineIndex.FindNextDifferentBlock(0);
    int nLines = 0;
    int64_t nPrevious = -1;
    // The searches wrap around: a start not past the one before ends the
    // list.
    while (nRow >= 0 && nRow > nPrevious) {
        QString strLeft, strRight;
        int64_t nLeftLine = 0, nRightLine = 0;
        const bool bLeft = BlockSideText(m_pLeftPane, nRow, 1, strLeft, &nLeftLine);
        const bool bRight = BlockSideText(m_pRightPane, nRow, 0, strRight, &nRightLine);
        const QString strRow = strLeft + QLatin1String("<-->") + strRight;
        QString strLine;
        if (bLeft && bRight)
            strLine = QStringLiteral("[%1]<-->[%2]: %3").arg(nLeftLine).arg(nRightLine).arg(strRow);
        else if (bRight)
            strLine = QStringLiteral("[]<-->[%1]: %2").arg(nRightLine).arg(strRow);
        else
            strLine = QStringLiteral("[%1]<-->[]: %2").arg(nLeftLine).arg(strRow);
        m_pOutput->AddText(strLine);
        ++nLines;
        nPrevious = nRow;
        nRow = bIdentical ? m_LineIndex.FindNextIdenticalBlock(nRow) : m_LineIndex.FindNextDifferentBlock(nRow);
    }
    if (nLines > 0) {
        m_pOutput->UpdateHorizontalExtent();
        ShowOutputWindow();
        return;
    }
    PlatformMessageBox(Tr(bIdentical ? "No identical lines were found!" : "No different lines were found!"), Tr("Error"),
                       MB_OK | MB_ICONERROR);
}
