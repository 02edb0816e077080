// The text window's line index: loading (on a worker behind the progress
// dialog for large texts), re-indexing after a change with the walk that
// follows lexer states, the quick-mode re-index, replacing the whole text,
// and word wrap over a byte range around the view.

#include "editor/edit_host.h"
#include "editor/edit_progress.h"
#include "editor/edit_text.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "core/wait_progress.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Disables the folds while rows must count view lines.
class CFoldsOff {
public:
    explicit CFoldsOff(CCollapseLineIndex& index) : m_index(index) { m_index.Disable(); }
    ~CFoldsOff() { m_index.Enable(); }
    CFoldsOff(const CFoldsOff&) = delete;
    CFoldsOff& operator=(const CFoldsOff&) = delete;

private:
    CCollapseLineIndex& m_index;
};

// The file name of a path: after its last "\", or its last "/" when it has
// no "\".
QString FileNameOf(const QString& strPath)
{
    qsizetype n = strPath.lastIndexOf(u'\\');
    if (n < 0)
        n = strPath.lastIndexOf(u'/');
    return strPath.mid(n + 1);
}

} // namespace

CEditText* CEditText::GetIndexingWindow()
{
    if ((m_nEditFlags & EF_COMPARE_MODE) && m_pCmpSourceText && m_pCmpSourceText != this)
        return m_pCmpSourceText;
    return nullptr;
}

int CEditText::ScanRange(int64_t nFrom, int64_t nTo, int bWrap, uint32_t nAttr, int bStartsDocLine)
{
    if (!m_pActiveAdapter)
        return 0;
    return m_pActiveAdapter->ScanLines(this, nFrom, nTo, bWrap, int(nAttr & 0x20000000), int(nAttr & 0x10000000),
                                       int(nAttr & 0x8000000), int(nAttr & 0x4000000), int(nAttr & 0x2000000),
                                       int(nAttr & 0x1000000), bStartsDocLine, 0, 0);
}

// ---------------------------------------------------------------------------
// Loading

int CEditText::LoadText()
{
    if (CEditText* pSource = GetIndexingWindow())
        return pSource->LoadText();

    m_nEditFlags = ApplyFileFormat(m_nEditFlags, DetectEncoding());
    if (m_nEditFlags & EF_WORD_WRAP)
        m_nMaxRowWidth = 0;
    m_pLineTree->SetOwner(this);
    m_pLineTree->Reset();
    m_nEarlyRows.store(EARLY_ROWS_NONE);
    m_bEarlyRowsTried = false;

    const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    int nResult = 1;
    // Busy from here, on this thread, until the window is whole again: the
    // dialog's loop delivers resizes and timers before the worker runs and
    // while it scans, and they wait for the last EndBusy.
    bool bOnWorker = false;
    if (m_bIndexInForeground || !EditJobRunsOnWorker(nTotal)) {
        nResult = ScanRange(0, INT64_MAX, 0, 0, 1);
    } else {
        bOnWorker = true;
        BeginBusy();
        const QString strTask =
            CGlobalComponent::TranslateText(QStringLiteral("Loading file: ")) + FileNameOf(m_strFilePath);
        bool bRan = false;
        GetEditProgressRunner()->Run(this, strTask, nTotal, [this, &bRan] {
            bRan = true;
            LoadTextThreadProc();
        });
        // Without a worker nothing was indexed (the user has been told): the
        // text window refuses the text, as when its index finds no memory.
        nResult = bRan ? 1 : 0;
        InvalidateAll();
    }

    if (m_pBuffer)
        m_pBuffer->SetVersionFormat(m_nEditFlags & EF_FORMAT_MASK);
    MeasureCaret(m_nCaretLine, m_nCaretByte);
    m_nEditFlags |= EF_LOADED;
    if (bOnWorker)
        EndBusy();
    if (m_pHost)
        m_pHost->SendViewMessage(WM_TEXT_RELOADED, 0, 0);
    return nResult;
}

void CEditText::LoadTextThreadProc()
{
    // Give the dialog a moment to come up, so that it shows the progress
    // from the start. It is up within milliseconds: a coarse step here
    // would delay every load by the whole step.
    if (g_pWaitingProgress.load()) {
        const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!g_bWaitingProgressReady.load() && std::chrono::steady_clock::now() < tGiveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    BeginBusy();
    m_bLoadingOnWorker.store(true);
    ScanRange(0, INT64_MAX, 0, 0, 1);
    m_bLoadingOnWorker.store(false);
    EndBusy();
    // The runner closes the dialog and marks the job done, also when the
    // dialog came up only after the scan.
}

void CEditText::OnAdapterRowsJoined(int64_t nJoinedTo)
{
    // The first screen of a large text is drawn as soon as its rows are in,
    // not after the whole text: once, and only from the loading worker,
    // which waits here until the UI thread has drawn them, so the index
    // holds still meanwhile. The hand-over goes through a mutex of our own,
    // which orders the worker's rows before the drawing and the drawing
    // before the next rows. (A quick-mode index would fill in its blocks
    // from the drawing thread.)
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!m_bLoadingOnWorker.load() || m_bEarlyRowsTried || !pApp || QThread::currentThread() == pApp->thread() ||
        m_pLineTree->IsQuickMode())
        return;
    struct Handshake {
        std::mutex mutex;
        std::condition_variable done;
        int nResult = -1;
    };
    auto pHandshake = std::make_shared<Handshake>();
    const int64_t nRows = GetLineCount();
    std::unique_lock<std::mutex> lock(pHandshake->mutex);
    QMetaObject::invokeMethod(
        pApp,
        [this, pHandshake, nRows, nJoinedTo] {
            {
                std::lock_guard<std::mutex> hold(pHandshake->mutex);
                pHandshake->nResult = DrawEarlyRows(nRows, nJoinedTo);
            }
            pHandshake->done.notify_all();
        },
        Qt::QueuedConnection);
    pHandshake->done.wait(lock, [&] { return pHandshake->nResult >= 0; });
    // Too few rows for the page yet: the next join asks again.
    m_bEarlyRowsTried = pHandshake->nResult != EARLY_ROWS_NOT_YET;
}

int CEditText::DrawEarlyRows(int64_t nRows, int64_t nJoinedTo)
{
    // The worker waits for this: the frame's first layout, put off while
    // the window is busy loading, can size the window for the first screen.
    TakeIdleClientSize();
    // Only at the top of a window on screen that shows nothing yet.
    if (!m_pHost || (m_nEditFlags & EF_LOADED) || m_nFirstVisibleLine != 0 || m_nClientHeight <= 0 ||
        g_nRowHeight <= 0)
        return EARLY_ROWS_NEVER;
    if (nRows <= int64_t(GetRowsPerPage()) + 1)
        return EARLY_ROWS_NOT_YET;
    // The line numbers as wide as the whole text will likely need, so that
    // the rows keep their place when the load ends.
    const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    if (nJoinedTo > 0 && nTotal > nJoinedTo)
        m_nGutterWidth = GutterWidthForLines(
            int64_t(static_cast<long double>(m_pLineTree->GetDocLineCount()) * nTotal / nJoinedTo), g_nDigitWidth);
    m_nEarlyRows.store(EARLY_ROWS_DRAWING);
    m_pHost->InvalidateRect(0, 0, m_nClientWidth, m_nClientHeight);
    const bool bPainted = m_pHost->PaintNow() != 0;
    // A window not on screen keeps showing its background when it comes up.
    m_nEarlyRows.store(bPainted ? EARLY_ROWS_SHOWN : EARLY_ROWS_NONE);
    return bPainted ? EARLY_ROWS_DRAWN : EARLY_ROWS_NEVER;
}

// ---------------------------------------------------------------------------
// Re-indexing

int CEditText::NeedsWholeRescan(uint32_t nFormat) const
{
    const int nOldEncoding = GetFormatEncoding(m_nEditFlags), nNewEncoding = GetFormatEncoding(nFormat);
    const int nOldEnd = GetFormatLineEnd(m_nEditFlags), nNewEnd = GetFormatLineEnd(nFormat);
    auto isUtf16 = [](int n) { return n == ENCODING_UTF16LE || n == ENCODING_UTF16BE; };
    if (nOldEncoding != nNewEncoding && (isUtf16(nOldEncoding) || isUtf16(nNewEncoding)))
        return 1;
    return nOldEnd != nNewEnd && (nOldEnd == LINE_END_MAC || nNewEnd == LINE_END_MAC);
}

void CEditText::TakeFormat(uint32_t nFormat)
{
    if ((nFormat & EF_FORMAT_MASK) != (m_nEditFlags & EF_FORMAT_MASK))
        ApplyFileTypeForFormat(m_strFilePath, nFormat);
    if (m_pBuffer)
        m_pBuffer->SetVersionFormat(nFormat & EF_FORMAT_MASK);
    m_nEditFlags = ApplyFileFormat(m_nEditFlags, nFormat);
}

uint32_t CEditText::RowState(int64_t nRow)
{
    uint32_t nAttr = 0;
    GetRowLineInfo(nRow, &nAttr);
    return nAttr & ROW_STATE_MASK;
}

int CEditText::ReindexRange(int64_t nOldTotal, int64_t* pnHead, int64_t* pnTail, int bWrap, uint32_t nFormat,
                            int bNotify)
{
    if (CEditText* pSource = GetIndexingWindow())
        return pSource->ReindexRange(nOldTotal, pnHead, pnTail, bWrap, nFormat, 1);
    if (m_pLineTree->IsQuickMode())
        return ReindexRangeQuick(nOldTotal, pnHead, pnTail, bWrap, nFormat);

    const int bWhole = NeedsWholeRescan(nFormat);
    if (bWhole) {
        *pnHead = 0;
        *pnTail = 0;
    }
    int64_t nDocLine = 0, nViewLine = 0, nRowStart = 0;
    int nAttr = 0;
    m_pLineTree->GetAttrByOffset(nOldTotal - *pnTail, nDocLine, nAttr, nViewLine, nRowStart);
    const int64_t nNext = nViewLine + 1;

    // The change reaches one byte into the view line after it.
    {
        CFoldsOff folds(m_collapseIndex);
        if (nNext < GetViewLineCount() - 2)
            *pnTail = nOldTotal - (GetViewLineStartOffset(nNext) + 1);
        else
            *pnTail = 0;
    }

    TakeFormat(nFormat);

    // The rescan starts on the first row of the document line that holds
    // the head (the index removes whole document lines), in that row's state.
    int64_t nStart = *pnHead, nEnd = nOldTotal - *pnTail;
    m_pLineTree->GetAttrByOffset(nStart, nDocLine, nAttr, nViewLine, nRowStart);
    if (nDocLine >= 0)
        m_pLineTree->GetAttrByLineIndex(nDocLine, nSELECT_DOC_LINES, nDocLine, nAttr);
    m_pLineTree->DeleteRange(nOldTotal, nStart, nEnd);
    // The rows left after the removed ones, plus one: the walk below starts
    // where the rescan ends, not inside the document lines it has just read.
    int64_t nRowsAfter = 0;
    if (nEnd < nOldTotal) {
        CFoldsOff folds(m_collapseIndex);
        int64_t nLine = 0, nFirstAfter = 0, nAt = 0;
        int nAfterAttr = 0;
        m_pLineTree->GetAttrByOffset(nStart, nLine, nAfterAttr, nFirstAfter, nAt);
        nRowsAfter = GetLineCount() - nFirstAfter + 1;
    }
    const int64_t nNewTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    nEnd = nNewTotal - std::max<int64_t>(0, nOldTotal - nEnd);
    ScanRange(nStart, nEnd, bWrap, uint32_t(nAttr), 1);

    // Rescan the rows after the change while their states keep changing;
    // three unchanged steps in a row, or the end of the text, stop it.
    if (!bWhole && !bWrap && bNotify && nRowsAfter > 1) {
        int k = 0;
        std::array<uint32_t, 3> before{0, 0, 0}, after{1, 1, 1};
        for (;;) {
            if (k >= 2 && before == after)
                break;
            if (before == after)
                ++k;
            else
                k = 0;
            int64_t nRow, nHead;
            {
                CFoldsOff folds(m_collapseIndex);
                --nRowsAfter;
                nRow = GetLineCount() - nRowsAfter;
                if (nRowsAfter >= 1)
                    before = {RowState(nRow), RowState(nRow + 1), RowState(nRow + 2)};
                // From the row before's start, in its state (one byte in
                // would be the next row's start after a row of one byte).
                nHead = GetViewLineStartOffset(nRow - 1);
            }
            int64_t nTail = nNewTotal - nHead;
            ReindexRange(nNewTotal, &nHead, &nTail, bWrap, nFormat, 0);
            CFoldsOff folds(m_collapseIndex);
            if (nRowsAfter < 1)
                break;
            after = {RowState(nRow), RowState(nRow + 1), RowState(nRow + 2)};
        }
    }

    // wParam 1: after an edit, which compares nothing again by itself.
    if (bNotify && m_pHost)
        m_pHost->SendViewMessage(WM_TEXT_RELOADED, 1, 0);
    return 1;
}

int CEditText::ReindexQuickStep(int64_t nOldTotal, int64_t& nStart, int64_t& nEnd, int bWrap, int64_t* pnHead,
                                int64_t* pnTail, int bLowerHead)
{
    AcquireTreeBusy();
    int nFlagWord = 0;
    m_pLineTree->DeleteRange(nOldTotal, nStart, nEnd, &nFlagWord);
    if (bWrap) {
        // The caller's wrapped range covers what was rescanned.
        if (bLowerHead)
            *pnHead = std::min(*pnHead, nStart);
        *pnTail = std::min(*pnTail, nOldTotal - nEnd);
    }
    const int64_t nNewTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    nEnd = nNewTotal - std::max<int64_t>(0, nOldTotal - nEnd);
    m_pLineTree->SetReindexing(1);
    ScanRange(nStart, nEnd, bWrap, uint32_t(nFlagWord), (nFlagWord & nIS_DOC_LINE_BEG) != 0);
    m_pLineTree->SetReindexing(0);
    SetTreeBusy(0);
    return 1;
}

int CEditText::ReindexRangeQuick(int64_t nOldTotal, int64_t* pnHead, int64_t* pnTail, int bWrap, uint32_t nFormat)
{
    if (CEditText* pSource = GetIndexingWindow())
        return pSource->ReindexRange(nOldTotal, pnHead, pnTail, bWrap, nFormat, 1);
    const int bWhole = NeedsWholeRescan(nFormat);
    if (bWhole) {
        *pnHead = 0;
        *pnTail = 0;
    }
    TakeFormat(nFormat);

    int64_t nStart = *pnHead, nEnd = nOldTotal - *pnTail;
    ReindexQuickStep(nOldTotal, nStart, nEnd, bWrap, pnHead, pnTail, 1);

    // One row more at a time while the state stored after the range differs
    // from the one a fresh scan gives there.
    if (!bWhole) {
        const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
        while (nEnd + 1 < nTotal &&
               (m_pLineTree->GetAttrAtOffset(nEnd) & ROW_STATE_MASK) !=
                   (m_pLineTree->RescanAttrAtOffset(nEnd) & ROW_STATE_MASK)) {
            nStart = nEnd - 1;
            nEnd = nEnd + 1;
            ReindexQuickStep(nTotal, nStart, nEnd, bWrap, pnHead, pnTail, 0);
        }
    }

    if (m_pHost)
        m_pHost->SendViewMessage(WM_TEXT_RELOADED, 1, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Replacing the whole text

std::u16string CEditText::TextForSetAllText(const char16_t* pText, size_t nLength) const
{
    // Every line break becomes the document's: CR LF, LF or CR.
    const int nLineEnd = GetLineEndStyle();
    const char16_t* pBreak = nLineEnd == LINE_END_UNIX ? u"\n" : nLineEnd == LINE_END_MAC ? u"\r" : u"\r\n";
    return ConvertLineEnds(pText, nLength, pBreak);
}

int CEditText::SetAllText(const char16_t* pText, int64_t nUnits)
{
    auto refuse = [](const char* pszWhy) {
        PlatformMessageBox(CGlobalComponent::TranslateText(QString::fromLatin1(pszWhy)),
                           CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
        return 0;
    };
    CMemoryPool pool(0);
    // The whole text: a line may hold zero units.
    const size_t nLength = nUnits > 0 ? size_t(nUnits) : 0;
    // Converted into a buffer of the exact size, so the whole text is kept
    // however much the line breaks grow. A text that cannot be converted
    // leaves the document as it is.
    const std::u16string text = TextForSetAllText(pText, nLength);
    if (text.size() > size_t(INT_MAX))
        return refuse("The text is too long.");
    const int nBytes = text.empty() ? 0 : WideToBytes(0, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                                       nullptr, 0);
    if (nBytes < 0 || (nBytes == 0 && !text.empty()))
        return refuse("The text cannot be converted.");
    SelectAll();
    char* pBytes = static_cast<char*>(pool.Malloc(uint64_t(nBytes) + 10));
    if (!pBytes) {
        PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Fail to allocate memory!")),
                           CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
        return 0;
    }
    if (nBytes > 0)
        WideToBytes(0, 0, text.data(), int(text.size()), pBytes, nBytes + 10, nullptr, nullptr, 0);

    m_nAnchorColumn = CharToColumn(m_nAnchorLine, m_nAnchorByte);
    m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    InsertText(pBytes, nBytes, INSERT_TEXT | INSERT_AS_GIVEN);
    pool.Free(pBytes);
    m_nAnchorLine = m_nCaretLine;
    m_nAnchorByte = m_nCaretByte;
    m_nAnchorColumn = m_nCaretColumn;

    if (m_pHost)
        m_pHost->SendViewMessage(WM_VIEW_UPDATE, 11, 0);
    PostRefreshTitle();
    // A line tool holds the window busy, and a busy window's view refreshes
    // nothing: the title mark and the Size pane follow when it ends.
    RefreshViewWhenIdle();
    HighlightCurrentWord();
    RestartCaretBlink();
    return 1;
}

// ---------------------------------------------------------------------------
// Word wrap

int64_t CEditText::ReloadWordWrap(int bWrap, int64_t nFromRow, int64_t nToRow)
{
    const int64_t nOldHead = m_nWrapHeadOffset, nOldTail = m_nWrapTailOffset;
    const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    if (bWrap) {
        const int64_t nCount = GetViewLineCount();
        if (nFromRow >= nCount)
            nFromRow = nCount - 10;
        if (nFromRow < 0)
            nFromRow = 0;
        m_nWrapHeadOffset = RowToOffset(nFromRow);
        m_nWrapTailOffset = std::min(nTotal - RowToOffset(nToRow), nTotal);
    }
    if (m_nWrapHeadOffset < 0 || m_nWrapTailOffset < 0) {
        const QString strText =
            CvFormat(u"(CEditText::ReloadWordWrap)m_nWrapHeadOffset(%I64d) < 0 || m_nWrapTailOffset(%I64d) < 0",
                     {static_cast<long long>(m_nWrapHeadOffset), static_cast<long long>(m_nWrapTailOffset)});
        m_nWrapHeadOffset = nOldHead;
        m_nWrapTailOffset = nOldTail;
        PlatformMessageBox(strText, CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
        return nTotal;
    }

    const int64_t nAnchorOffset = PositionToOffset(m_nAnchorLine, m_nAnchorByte);
    m_nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    const int nRows = GetRowsPerPage();
    int64_t nKeptOffset, nKeptDistance;
    if (m_nCaretLine >= m_nFirstVisibleLine && m_nCaretLine <= m_nFirstVisibleLine + nRows) {
        nKeptOffset = m_nCaretOffset;
        nKeptDistance = m_nCaretLine - m_nFirstVisibleLine;
    } else {
        nKeptOffset = RowToOffset(m_nFirstVisibleLine);
        nKeptDistance = 0;
    }
    const int64_t nResult = RowToOffset(m_nFirstVisibleLine);

    int64_t nHead = m_nWrapHeadOffset, nTail = m_nWrapTailOffset;
    m_codeBlockTree.SetKeepCollapsedState(1);
    ReindexRange(nTotal, &nHead, &nTail, bWrap, m_nEditFlags & EF_FORMAT_MASK, 1);
    m_codeBlockTree.SetKeepCollapsedState(0);

    if (!bWrap) {
        m_nWrapHeadOffset = -1;
        m_nWrapTailOffset = -1;
    } else {
        // The range grows to hold the one still wrapped.
        m_nWrapHeadOffset = nOldHead >= 0 && (nOldHead < nHead || nHead < 0) ? nOldHead : nHead;
        m_nWrapTailOffset = nOldTail >= 0 && (nOldTail < nTail || nTail < 0) ? nOldTail : nTail;
    }

    SetCaretByOffset(nAnchorOffset, 1);
    SetCaretByOffset(m_nCaretOffset, 0);
    m_nFirstVisibleLine = std::max<int64_t>(0, ViewLineToShownRow(GetViewLineOfOffset(nKeptOffset)) - nKeptDistance);
    return nResult;
}

void CEditText::RewrapAroundCaret(int64_t nRow, int bForward)
{
    if (!(m_nEditFlags & EF_WORD_WRAP))
        return;
    const int64_t c = RowToOffset(nRow);
    const int64_t nAnchorOffset = PositionToOffset(m_nAnchorLine, m_nAnchorByte);
    const int64_t nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    ReloadWordWrap(0, 0, 0);
    const int64_t f = ViewLineToShownRow(GetViewLineOfOffset(c + 1));
    const int nRows = GetRowsPerPage();
    if (bForward)
        ReloadWordWrap(1, f, f + 2 * int64_t(nRows));
    else
        ReloadWordWrap(1, f - nRows, f + nRows);
    m_nFirstVisibleLine = std::max<int64_t>(0, ViewLineToShownRow(GetViewLineOfOffset(c)));
    SetCaretByOffset(nAnchorOffset, 1);
    m_nCaretOffset = nCaretOffset;
    SetCaretByOffset(nCaretOffset, 0);
}

void CEditText::RewrapAroundLine(int64_t* pnRow)
{
    if (!(m_nEditFlags & EF_WORD_WRAP))
        return;
    const int64_t nOffset = RowToOffset(*pnRow);
    ReloadWordWrap(0, 0, 0);
    const int64_t nRow = ViewLineToShownRow(GetViewLineOfOffset(nOffset));
    const int nRows = GetRowsPerPage();
    ReloadWordWrap(1, nRow - nRows, nRow + nRows);
    *pnRow = ViewLineToShownRow(GetViewLineOfOffset(nOffset));
}

QString CEditText::GetPositionTag()
{
    const int nRows = GetRowsPerPage();
    int64_t nRow = m_nFirstVisibleLine + nRows / 2;
    if (m_nCaretLine >= m_nFirstVisibleLine && m_nCaretLine <= m_nFirstVisibleLine + nRows)
        nRow = m_nCaretLine;
    int64_t nPosition = 0;
    ShownToDocPosition(&nRow, &nPosition);
    return CvFormat(u"<TEXT_MODE:%I64d>", {static_cast<long long>(nRow + 1)});
}
