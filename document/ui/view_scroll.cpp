// The view's scroll bars, the caret blink tick, the title mark and the
// status panes.

#include "document/ui/vorlindel_view.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "document/ui/view_frame_services.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_bin.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"
#include "text/dynamic_buffer.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

// Keeps the view's scroll bars, visible text, caret blink, title and status panes in step with the
// active editor window. Bar actions and wheel turns become SB_ codes for OnVScroll and OnHScroll,
// which work out the new place, move the text and set the bar. When the row range exceeds
// VIEW_SCALED_RANGE the vertical bar is scaled, and a stored maximum at that limit tells the
// handlers to convert between rows and bar steps. Ranges have to be set before positions, because
// Qt holds a value to the range in force. While m_bSettingBar is up, OnBarAction ignores actions
// caused by the code's own bar changes.
int ScaleRowToBar(int64_t nRow, int64_t nMaxRow)
{
    // An empty range has one place, 0; leaving here also keeps the division below from dividing by
    // zero.
    if (nMaxRow <= 0)
        return 0;
    // Held to the range first; the product is taken in 128 bits, so no row
    // count can overflow it.
    const __int128 nScaled = __int128(std::clamp<int64_t>(nRow, 0, nMaxRow)) * VIEW_SCALED_RANGE;
    __int128 p = nScaled / nMaxRow;
    // Rounds to the nearest bar step, an exact half going down: with nMaxRow 4, a remainder of 3
    // adds one and a remainder of 2 does not.
    if (nScaled % nMaxRow > nMaxRow / 2)
        ++p;
    return int(p);
}

// ---- The bars ----

// Bars keep the range and page as set; as with the system's bars the thumb
// reaches max - page + 1 at most.
void CVorlindelView::SetBarRange(QScrollBar* pBar, int nMax, int nPage, bool bSetPage)
{
    struBarRange& range = pBar == m_wndVertBar ? m_vertRange : m_horzRange;
    range.nMax = std::max(0, nMax);
    // Without bSetPage the page from the last full update stays and still counts in the range
    // below; RecomputeVertRange relies on this.
    if (bSetPage)
        range.nPage = std::max(0, nPage);
    m_bSettingBar = true;
    // Qt's maximum is the last thumb position, not the end of the range: nMax 100 with a page of
    // 20 gives 100 - 19 = 81.
    pBar->setRange(0, std::max(0, range.nMax - std::max(range.nPage - 1, 0)));
    pBar->setPageStep(std::max(1, range.nPage));
    pBar->setSingleStep(1);
    m_bSettingBar = false;
}

// Qt limits nPos to the bar's range, so the bar may end up elsewhere; callers that must know read
// it back with BarPos.
void CVorlindelView::SetBarPos(QScrollBar* pBar, int nPos)
{
    m_bSettingBar = true;
    pBar->setSliderPosition(nPos);
    pBar->setValue(nPos);
    m_bSettingBar = false;
}

int CVorlindelView::BarPos(QScrollBar* pBar) const { return pBar->value(); }

// The maximum as it was set, not pBar->maximum(), which is smaller by the page less one.
int CVorlindelView::BarMax(QScrollBar* pBar) const { return pBar == m_wndVertBar ? m_vertRange.nMax : m_horzRange.nMax; }

CVorlindelView::struBarInfo CVorlindelView::GetBarInfo(bool bVertical) const
{
    const struBarRange& range = bVertical ? m_vertRange : m_horzRange;
    return {0, range.nMax, range.nPage, (bVertical ? m_wndVertBar : m_wndHorzBar)->value()};
}

void CVorlindelView::OnBarAction(QScrollBar* pBar, int nAction)
{
    if (m_bSettingBar)
        return;
    // The bar has moved its thumb by the action already; the handlers decide
    // where it goes, from where it was.
    const int nTrack = pBar->sliderPosition();
    // Qt reports an action after moving the slider position but before changing the value, so
    // value() is still the old place. The tracked position has to be read before this line, which
    // puts the thumb back.
    SetBarPos(pBar, pBar->value());
    int nCode;
    switch (nAction) {
    case QAbstractSlider::SliderSingleStepSub:
        nCode = SB_LINEUP;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        nCode = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        nCode = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        nCode = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderToMinimum:
        nCode = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        nCode = SB_BOTTOM;
        break;
    case QAbstractSlider::SliderMove:
        nCode = SB_THUMBTRACK;
        break;
    default:
        return;
    }
    // Only a thumb drag carries a position. The 0 sent with the other codes makes a line step move
    // by one. OnHScroll reads the same codes by their left and right names, so both sets need
    // equal values.
    if (pBar == m_wndVertBar)
        OnVScroll(nCode, nCode == SB_THUMBTRACK ? nTrack : 0);
    else
        OnHScroll(nCode, nCode == SB_THUMBTRACK ? nTrack : 0);
}

void CVorlindelView::UpdateScrollBars(uint64_t nBits)
{
    CEditBase* pEdit = m_pActiveEdit;
    if (!pEdit || PutOffWhileBusy(CEditBase::IDLE_REFRESH))
        return;
    const int nDigit = std::max(1, g_nDigitWidth), nRowHeight = std::max(1, g_nRowHeight);
    if (nBits & VU_SCROLL_RANGES) {
        int64_t nColumns = 0, M = 0;
        pEdit->GetScrollRange(&nColumns, &M);
        SetBarRange(m_wndHorzBar, int(std::min<int64_t>(nColumns, INT32_MAX)), width() / nDigit, true);
        const int64_t P = height() / nRowHeight;
        // The page shrinks in the same ratio as the rows: 50 visible rows in a range of twice
        // VIEW_SCALED_RANGE give a page of 25. It is held to at least 1.
        if (M > VIEW_SCALED_RANGE)
            SetBarRange(m_wndVertBar, int(VIEW_SCALED_RANGE), int(std::max<int64_t>(1, P * VIEW_SCALED_RANGE / M)),
                        true);
        else
            SetBarRange(m_wndVertBar, int(M), int(P), true);
        m_wndHorzBar->update();
        m_wndVertBar->update();
    }
    if (nBits & VU_SCROLL_POSITIONS) {
        int64_t nColumn = 0, nRow = 0;
        pEdit->GetScrollPosition(&nColumn, &nRow);
        int nVert = int(std::min<int64_t>(nRow, INT32_MAX));
        // The regime is read from the stored range, so the ranges step above must come first when
        // both bits are set. A range of exactly VIEW_SCALED_RANGE also comes here, and
        // ScaleRowToBar then returns the row unchanged.
        if (m_vertRange.nMax >= VIEW_SCALED_RANGE) {
            int64_t nColumns = 0, M = 0;
            pEdit->GetScrollRange(&nColumns, &M);
            nVert = ScaleRowToBar(nRow, M);
        }
        SetBarPos(m_wndHorzBar, int(std::min<int64_t>(nColumn, INT32_MAX)));
        SetBarPos(m_wndVertBar, nVert);
    }
    if (nBits & VU_REDRAW)
        pEdit->RedrawVisible();
    if (nBits & VU_SHOW_CARET)
        pEdit->RestartCaretBlink();
}

int CVorlindelView::RecomputeVertRange()
{
    if (!m_pActiveEdit || PutOffWhileBusy(CEditBase::IDLE_REFRESH))
        return 1;
    const int64_t nRows = (height() - m_wndHorzBar->height()) / std::max(1, g_nRowHeight);
    // The extra rows let the last line scroll up to the top of the window: 100 lines with 30
    // visible rows give a range of 129.
    const int64_t M = m_pActiveEdit->GetLineCount() + nRows - 1;
    // The same threshold as UpdateScrollBars, so range and positions always
    // agree on the regime.
    SetBarRange(m_wndVertBar, int(M > VIEW_SCALED_RANGE ? VIEW_SCALED_RANGE : std::max<int64_t>(M, 0)), 0, false);
    m_wndVertBar->update();
    return 1;
}

void CVorlindelView::OnVScroll(int nCode, int nPosition)
{
    CEditBase* pEdit = m_pActiveEdit;
    if (!pEdit)
        return;
    // S and B are the bar's position and maximum, r and M the first row and the row range. They
    // are the same numbers until the bar is scaled; then a bar step may cover several rows, so r
    // and M are read from the editor.
    int64_t S = BarPos(m_wndVertBar);
    int64_t B = BarMax(m_wndVertBar);
    int64_t r = S, M = B;
    auto readRange = [&] {
        int64_t nColumn = 0;
        pEdit->GetScrollRange(&nColumn, &M);
        pEdit->GetScrollPosition(&nColumn, &r);
    };
    if (B >= VIEW_SCALED_RANGE)
        readRange();
    const int64_t r0 = r;
    const int64_t n = pEdit->GetRowsPerPage();
    const bool bWrap = (pEdit->m_nEditFlags & EF_WORD_WRAP) != 0;
    // Word wrap: the rows around the new place are wrapped first, then the
    // range follows the new row count.
    auto rewrap = [&](int nDirection, int64_t nStep) {
        // Wrapping can change the row count and the number of the first visible line, so the step
        // is added to the line found afterwards. readRange overwrites r, which is why the target
        // is kept in f and assigned last.
        pEdit->SetScrollPosition(-1, r);
        pEdit->RewrapAroundCaret(pEdit->m_nFirstVisibleLine, nDirection);
        const int64_t f = pEdit->m_nFirstVisibleLine + nStep;
        readRange();
        RecomputeVertRange();
        B = BarMax(m_wndVertBar);
        S = r = f;
    };
    auto lineUp = [&](int64_t k) {
        if (bWrap) {
            rewrap(0, -k);
        } else {
            S -= k;
            r -= k;
        }
    };
    auto lineDown = [&](int64_t k) {
        const int64_t nLines = pEdit->GetLineCount();
        // Stops with the last line at the top: with 100 lines and r = 97, a step of 5 is cut to 2
        // and r becomes 99. A single step past the end returns false, and the caller then leaves
        // the bar position unscaled.
        if (r + k >= nLines) {
            if (k == 1)
                return false;
            k = nLines - r - 1;
        }
        if (bWrap) {
            rewrap(1, k);
        } else {
            S += k;
            r += k;
        }
        return true;
    };

    bool bScaleS = true;
    switch (nCode) {
    case SB_LINEUP:
        // For the line codes nPosition is a number of rows, not a place; OnMouseWheel sends 5.
        lineUp(nPosition != 0 ? nPosition : 1);
        break;
    case SB_LINEDOWN:
        bScaleS = lineDown(nPosition != 0 ? nPosition : 1);
        break;
    case SB_PAGEUP:
        lineUp(n);
        break;
    case SB_PAGEDOWN:
        bScaleS = lineDown(n != 0 ? n : 1);
        break;
    case SB_THUMBPOSITION:
        // The text followed the thumb while it moved.
        break;
    case SB_THUMBTRACK: {
        S = nPosition;
        // Undoes the scaling, rounding down: a thumb halfway along a scaled bar gives a row near M
        // / 2. S is worked out again from the final row below.
        r = B >= VIEW_SCALED_RANGE ? int64_t(nPosition) * M / VIEW_SCALED_RANGE : nPosition;
        const int64_t nLines = pEdit->GetLineCount();
        if (r >= nLines)
            r = nLines - 1;
        if (bWrap) {
            pEdit->SetScrollPosition(-1, r);
            pEdit->RewrapAroundCaret(pEdit->m_nFirstVisibleLine, 1);
            readRange();
            RecomputeVertRange();
            B = BarMax(m_wndVertBar);
            r = pEdit->m_nFirstVisibleLine;
        }
        break;
    }
    case SB_TOP:
        pEdit->RewrapAroundCaret(0, 0);
        if (bWrap)
            readRange();
        S = 0;
        r = 0;
        break;
    case SB_BOTTOM: {
        const int64_t nLines = pEdit->GetLineCount();
        // Wrapping the end of the text can change the number of rows, so the line count is taken
        // again for r afterwards.
        pEdit->RewrapAroundCaret(nLines, 1);
        if (bWrap)
            readRange();
        S = B;
        // The last line at the top, as Page Down leaves it; the largest first
        // row would show a page of nothing.
        r = std::max<int64_t>(0, pEdit->GetLineCount() - 1);
        break;
    }
    default:
        return;
    }
    // Taken from the row finally chosen, so that small moves, which may be less than one bar step,
    // do not make bar and text drift apart.
    if (B >= VIEW_SCALED_RANGE && bScaleS)
        S = ScaleRowToBar(r, M);
    S = std::clamp<int64_t>(S, 0, std::max<int64_t>(B, 0));
    if (r >= M && M > 0)
        r = M - 1;
    if (r < 0)
        r = 0;
    // With word wrap the work goes on even for the same row number, since the rows around it may
    // have been wrapped anew.
    if (r == r0 && !bWrap)
        return;
    pEdit->m_nEditFlags |= EF_SKIP_BLINK;
    pEdit->SetScrollPosition(-1, r);
    pEdit->RedrawVisible();
    SetBarPos(m_wndVertBar, int(S));
    if (m_pCmpFrame)
        m_pCmpFrame->SyncScroll(this, -1, -1, int(S), int(int32_t(r)));
}

void CVorlindelView::OnHScroll(int nCode, int nPosition)
{
    CEditBase* pEdit = m_pActiveEdit;
    if (!pEdit)
        return;
    int64_t H = BarPos(m_wndHorzBar);
    const int64_t H0 = H;
    const int64_t X = BarMax(m_wndHorzBar);
    const int64_t w = pEdit->GetTextAreaWidth() / std::max(1, g_nDigitWidth);
    // For the line codes a position of 2 or more is a number of columns; 0 and 1 both mean one
    // column.
    const int64_t nStep = nPosition >= 2 ? nPosition : 1;
    switch (nCode) {
    case SB_LINELEFT:
        H -= nStep;
        break;
    case SB_LINERIGHT:
        H += nStep;
        break;
    case SB_PAGELEFT:
        H -= w;
        break;
    case SB_PAGERIGHT:
        H += w;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        H = nPosition;
        break;
    case SB_LEFT:
        H = 0;
        break;
    case SB_RIGHT:
        H = X;
        break;
    default:
        return;
    }
    H = std::clamp<int64_t>(H, 0, std::max<int64_t>(X, 0));
    if (H == H0)
        return;
    SetBarPos(m_wndHorzBar, int(H));
    // A position the bar does not take leaves the text where it is.
    if (BarPos(m_wndHorzBar) != H)
        return;
    pEdit->m_nEditFlags |= EF_SKIP_BLINK;
    pEdit->SetScrollPosition(H, -1);
    pEdit->RedrawVisible();
    if (m_pCmpFrame)
        m_pCmpFrame->SyncScroll(this, int(H), H, -1, -1);
}

// Returns 1 or -1 when a notch is complete, otherwise 0. Deltas of 50, 50 and 30 reach 130 and
// give one step, and the 10 left over is dropped. A change of direction discards what was
// gathered, so 50 followed by -30 leaves -30.
int CVorlindelView::TakeWheelSteps(int nDelta)
{
    // Fine-grained wheels send many small deltas: they add up to one step
    // per notch (120); one large delta is still one step.
    if ((nDelta > 0) != (m_nWheelSum > 0) && m_nWheelSum != 0)
        m_nWheelSum = 0;
    m_nWheelSum += nDelta;
    if (m_nWheelSum >= 120 || m_nWheelSum <= -120) {
        const int nStep = m_nWheelSum > 0 ? 1 : -1;
        m_nWheelSum = 0;
        return nStep;
    }
    return 0;
}

void CVorlindelView::wheelEvent(QWheelEvent* pEvent)
{
    pEvent->accept();
    const int nDelta = pEvent->angleDelta().y();
    // A purely sideways turn must not reach TakeWheelSteps, which would take 0 for a change of
    // direction and drop a positive sum.
    if (nDelta == 0)
        return;
    if (const int nSteps = TakeWheelSteps(nDelta))
        OnMouseWheel(nSteps > 0 ? 120 : -120, pEvent->globalPosition().toPoint());
}

bool CVorlindelView::OnMouseWheel(int nDelta, QPoint pt)
{
    // The event's point is in screen coordinates, so the bar's rectangle is mapped to them before
    // the test.
    const QRect barRect(m_wndHorzBar->mapToGlobal(QPoint(0, 0)), m_wndHorzBar->size());
    if (g_bMouseWheelOverHorizontalBar && barRect.contains(pt))
        OnHScroll(nDelta < 0 ? SB_LINERIGHT : SB_LINELEFT, 5);
    else
        OnVScroll(nDelta < 0 ? SB_LINEDOWN : SB_LINEUP, 5);
    return true;
}

// Applies a scroll decided elsewhere, without calling SyncScroll itself. Bar position and row or
// column come separately because a scaled bar's position is not a row number. A negative bar
// position leaves that direction alone. Sideways the text moves only if the bar accepts the
// position; vertically the text moves first and the bar follows.
void CVorlindelView::SetScrollPositions(int nHorzPos, int64_t nColumn, int nVertPos, int64_t nRow)
{
    CEditBase* pEdit = m_pActiveEdit;
    if (!pEdit)
        return;
    if (nHorzPos >= 0) {
        SetBarPos(m_wndHorzBar, nHorzPos);
        if (BarPos(m_wndHorzBar) == nHorzPos) {
            pEdit->m_nEditFlags |= EF_SKIP_BLINK;
            pEdit->SetScrollPosition(nColumn, -1);
            pEdit->RedrawVisible();
        }
    }
    if (nVertPos >= 0) {
        pEdit->m_nEditFlags |= EF_SKIP_BLINK;
        pEdit->SetScrollPosition(-1, nRow);
        pEdit->RedrawVisible();
        SetBarPos(m_wndVertBar, nVertPos);
    }
}

// ---- Caret blink ----

void CVorlindelView::OnTimer()
{
    CViewFrameServices* pFrame = GetViewFrameServices();
    CViewCompareFrame* pCompare = pFrame ? pFrame->GetActiveCompareFrame() : nullptr;
    if ((m_pTextEdit->m_nEditFlags & EF_COMPARE_MODE) || !pCompare) {
        BlinkCaret();
        return;
    }
    // The tick goes to the active compare pane instead of this view's caret. The pane must have
    // EF_COMPARE_MODE set on its text window, so that its own OnTimer blinks there and does not
    // forward the tick again.
    if (CVorlindelView* pPane = pCompare->GetActiveCmpView())
        pPane->OnTimer();
}

void CVorlindelView::BlinkCaret()
{
    CEditBase* pEdit = m_pActiveEdit;
    if (!pEdit || pEdit->IsBusy())
        return;
    if (!(m_nViewFlags & VF_SKIP_BLINK) && !(pEdit->m_nEditFlags & EF_DRAG_MOVED)) {
        pEdit->DrawCaret(pEdit->m_nCaretLine);
        m_wndHorzBar->update();
        m_wndVertBar->update();
    }
    // A drag move holds back the blink for one tick only, whereas VF_SKIP_BLINK is not cleared
    // here and lasts until other code removes it.
    pEdit->m_nEditFlags &= ~EF_DRAG_MOVED;
}

// ---- Title and status ----

void CVorlindelView::UpdateTitleAndStatus()
{
    CEditBase* pEdit = m_pActiveEdit;
    if (!pEdit || pEdit->IsBusy())
        return;
    const int nVersion = pEdit->GetUndoVersion();
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (!IsComparePaneView() && m_pDocument) {
        const QString strPath = m_pDocument->GetFilePath();
        // VF_TITLE_MARKED remembers that the star is shown, so title and document entry change
        // only when the state does. Undoing back to the saved version takes the star off again.
        if (nVersion != m_nSavedVersion && !(m_nViewFlags & VF_TITLE_MARKED)) {
            m_pDocument->SetTitle(strPath + QStringLiteral("*"));
            if (pFrame)
                pFrame->ActivateDocumentByPath(strPath, ADP_MARK_MODIFIED);
            m_nViewFlags |= VF_TITLE_MARKED;
        } else if (nVersion == m_nSavedVersion && (m_nViewFlags & VF_TITLE_MARKED)) {
            m_pDocument->SetTitle(strPath);
            if (pFrame)
                pFrame->ActivateDocumentByPath(strPath, ADP_UNMARK_MODIFIED);
            m_nViewFlags &= ~VF_TITLE_MARKED;
        }
        if (pFrame) {
            pFrame->ActivateDocumentByPath(strPath, ADP_REMEMBER_FOLDER | 0x2);
            // Format and encoding describe text, so both panes are emptied for the hex window.
            if (pEdit == m_pHexEdit) {
                pFrame->ClearStatusFormat();
                pFrame->ClearStatusEncoding();
            } else {
                pFrame->SetStatusFormat(pEdit->m_nEditFlags,
                                        CGlobalComponent::TranslateText(pEdit->m_nBomLength > 0 ? QStringLiteral("YES")
                                                                                                : QStringLiteral("NO")));
            }
            pFrame->SetStatusPosition(pEdit->m_nCaretLine, pEdit->m_nCaretByte);
            pFrame->SetStatusInsertMode((pEdit->m_nEditFlags & EF_OVERWRITE) ? 1 : 0);
            pFrame->SetMainWindowText(QStringLiteral("Corvantis"));
        }
    }
    // Outside the block above, so a compare pane also reports its size, though it leaves the title
    // and the other panes alone.
    if (m_pBuffer && pFrame)
        pFrame->SetStatusSize(m_pBuffer->GetTotalLength());
}
