// Painting, scrolling and the caret blink of the editor windows. Qt paints
// only in a paint event, so every repaint entry point asks the host for an
// update of exactly the rows it would have drawn, and OnPaint draws them.

#include "editor/edit_base.h"
#include "platform/installation_points.h"
#include "editor/compare_alignment.h"
#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "editor/edit_host.h"

#include <algorithm>
#include <climits>

namespace {

CEditFrameServices* g_pEditFrameServices = nullptr;

} // namespace

void SetEditFrameServices(CEditFrameServices* pServices) { g_pEditFrameServices = pServices; }

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("editor frame services", [] { return g_pEditFrameServices != nullptr; });
} // namespace
CEditFrameServices* GetEditFrameServices() { return g_pEditFrameServices; }

int CEditBase::GetRowsPerPage() const { return g_nRowHeight > 0 ? m_nClientHeight / g_nRowHeight : 0; }

// ---- Repaint requests ----

void CEditBase::InvalidateAll()
{
    if (m_pHost)
        m_pHost->InvalidateRect(0, 0, m_nClientWidth, m_nClientHeight);
}

void CEditBase::InvalidateRows(int64_t nFirstRow, int64_t nLastRow)
{
    if (!m_pHost || nLastRow < nFirstRow)
        return;
    const int nTop = int((nFirstRow - m_nFirstVisibleLine) * g_nRowHeight);
    const int nBottom = int((nLastRow - m_nFirstVisibleLine + 1) * g_nRowHeight);
    m_pHost->InvalidateRect(0, nTop, m_nClientWidth, std::min(nBottom, m_nClientHeight));
}

// Rows outside the list are drawn whole with flags 0, so a plain request
// only drops what an earlier one asked for; the last request of a row
// decides its flags, as the last draw would on a screen drawn at once. A
// span joins an earlier span and never narrows a whole-row request.
void CEditBase::RequestRows(int64_t nFirstRow, int64_t nLastRow, int nFlags, int bSpan)
{
    nFirstRow = std::max(nFirstRow, m_nFirstVisibleLine);
    nLastRow = std::min(nLastRow, m_nFirstVisibleLine + GetRowsPerPage());
    if (nLastRow < nFirstRow || !m_pHost)
        return;
    const int64_t nSpanFrom = std::min(m_nDragPrevCaretByte, m_nCaretByte);
    const int64_t nSpanTo = std::max(m_nDragPrevCaretByte, m_nCaretByte);
    for (int64_t r = nFirstRow; r <= nLastRow; ++r) {
        auto it = std::find_if(m_vPaintRequests.begin(), m_vPaintRequests.end(),
                               [r](const struPaintRequest& q) { return q.nRow == r; });
        if (!bSpan && nFlags == 0) {
            if (it != m_vPaintRequests.end())
                m_vPaintRequests.erase(it);
            continue;
        }
        if (it == m_vPaintRequests.end()) {
            if (m_vPaintRequests.capacity() == 0)
                m_vPaintRequests.reserve(64);
            m_vPaintRequests.push_back({r, nFlags, bSpan, nSpanFrom, nSpanTo});
            continue;
        }
        it->nFlags = nFlags;
        if (!bSpan) {
            it->bSpanOnly = 0;
        } else if (it->bSpanOnly) {
            it->nSpanFrom = std::min(it->nSpanFrom, nSpanFrom);
            it->nSpanTo = std::max(it->nSpanTo, nSpanTo);
        }
    }
    InvalidateRows(nFirstRow, nLastRow);
}

void CEditBase::RedrawVisible()
{
    if (IsBusy() || !(m_nEditFlags & EF_LOADED))
        return;
    if (m_nEditFlags & EF_COMPARE_MODE) {
        DrawCompareRows();
        return;
    }
    m_vPaintRequests.clear();
    InvalidateAll();
}

void CEditBase::DrawRows(int64_t nFirstRow, int64_t nLastRow, int nFlags)
{
    if (IsBusy() || !(m_nEditFlags & EF_LOADED))
        return;
    if (m_nEditFlags & EF_COMPARE_MODE) {
        DrawCompareRows();
        return;
    }
    RequestRows(nFirstRow, nLastRow, nFlags, 0);
}

void CEditBase::DrawRowSpans(int64_t nFirstRow, int64_t nLastRow, int nFlags)
{
    if (IsBusy() || !(m_nEditFlags & EF_LOADED))
        return;
    if (m_nEditFlags & EF_COMPARE_MODE) {
        DrawCompareRows();
        return;
    }
    RequestRows(nFirstRow, nLastRow, nFlags, 1);
}

void CEditBase::RedrawSelectionChange()
{
    if (m_nAnchorLine != m_nPrevAnchorLine) {
        DrawRows(std::min(m_nPrevAnchorLine, m_nPrevCaretLine), std::max(m_nPrevAnchorLine, m_nPrevCaretLine), 0);
        DrawRows(std::min(m_nAnchorLine, m_nCaretLine), std::max(m_nAnchorLine, m_nCaretLine), 0);
        return;
    }
    int64_t nFirst = std::min(m_nPrevCaretLine, m_nCaretLine);
    int64_t nLast = std::max(m_nPrevCaretLine, m_nCaretLine);
    // A column block changes width on every row it spans.
    if (m_nEditFlags & EF_COLUMN_MODE) {
        nFirst = std::min(nFirst, m_nAnchorLine);
        nLast = std::max(nLast, m_nAnchorLine);
    }
    DrawRows(nFirst, nLast, 0);
}

void CEditBase::PaintVisible(CEditDC* pDC)
{
    const struPaintBand band{0, m_nClientHeight};
    m_vPaintRequests.clear();
    OnPaint(pDC, &band, 1);
}

// ---- Painting ----

void CEditBase::PaintRow(CEditDC* pDC, int64_t nRow, int nFlags, const struPaintRequest* pRequest)
{
    const int nY = int((nRow - m_nFirstVisibleLine) * g_nRowHeight);
    int64_t nCount = 0, nLine = 0;
    uint32_t nAttr = 0;
    uint32_t crBack = g_crColors[COLOR_EDITOR_BACKGROUND];
    bool bRead = true;
    if (m_nEditFlags & EF_COMPARE_MODE) {
        // A gap shows no line of this side and differs; rows past the
        // alignment show nothing and count as identical.
        bool bIdentical = true;
        bRead = false;
        if (nRow < m_nCmpRowCount) {
            CCmpAlignmentReader* pReader = GetCmpAlignmentReader();
            const int64_t v = pReader && m_pCmpIndex ? pReader->GetLineOfRow(m_pCmpIndex, nRow, m_nCmpSide != 0) : -1;
            bRead = v >= 0;
            bIdentical = bRead && (v & CMP_ALIGNED_ROW_IDENTICAL) != 0;
        }
        if (!bRead)
            nFlags |= DR_NO_LINE;
        if (!bIdentical) {
            nFlags |= DR_CMP_DIFFERENT;
            crBack = g_crColors[COLOR_CMP_DIFFERENT_BACKGROUND];
        }
    }
    if (bRead) {
        nCount = std::max<int64_t>(GetRowBytes(nRow, g_szRowBytes), 0);
        nLine = GetRowLineInfo(nRow, &nAttr) + 1;
    } else {
        g_szRowBytes[0] = g_szRowBytes[1] = g_szRowBytes[2] = g_szRowBytes[3] = 0;
    }
    if (nRow == m_nCaretLine) {
        nFlags |= DR_CARET_ROW;
        crBack = g_crColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND];
    }
    if (pRequest && pRequest->bSpanOnly) {
        m_nPaintSpanFrom = pRequest->nSpanFrom;
        m_nPaintSpanTo = pRequest->nSpanTo;
        DrawRowSpan(pDC, m_nScrollX, nY, g_szRowBytes, nCount, crBack, nLine, nAttr, nRow, nFlags);
    } else {
        DrawRow(pDC, m_nScrollX, nY, g_szRowBytes, nCount, crBack, nLine, nAttr, nRow, nFlags);
    }
}

void CEditBase::OnPaint(CEditDC* pDC, const struPaintBand* pBands, int nBands)
{
    // A job on a worker has the text: what was drawn stays, as do the first
    // rows of a load. A window still loading has drawn nothing else, and the
    // screen would keep whatever was there before it. While the first rows
    // are drawn the loading worker waits, so the index holds still.
    const int nEarly = m_nEarlyRows.load();
    const bool bEarlyNow = nEarly == EARLY_ROWS_DRAWING && g_nRowHeight > 0;
    if (IsBusy() && ((m_nEditFlags & EF_LOADED) || nEarly == EARLY_ROWS_SHOWN))
        return;
    if (!bEarlyNow && (IsBusy() || !(m_nEditFlags & EF_LOADED) || g_nRowHeight <= 0)) {
        // Nothing of the text yet; the window shows its background.
        pDC->FillSolidRect(0, 0, m_nClientWidth, m_nClientHeight, g_crColors[COLOR_EDITOR_BACKGROUND]);
        return;
    }

    const int nRows = GetRowsPerPage();
    for (int i = 0; i < nRows; ++i) {
        const int nTop = i * g_nRowHeight;
        const int nBottom = nTop + g_nRowHeight;
        bool bMeets = false;
        for (int b = 0; b < nBands && !bMeets; ++b)
            bMeets = pBands[b].nTop < nBottom && nTop < pBands[b].nBottom;
        if (!bMeets)
            continue;
        const int64_t nRow = m_nFirstVisibleLine + i;
        auto it = std::find_if(m_vPaintRequests.begin(), m_vPaintRequests.end(),
                               [nRow](const struPaintRequest& q) { return q.nRow == nRow; });
        if (it == m_vPaintRequests.end()) {
            PaintRow(pDC, nRow, 0, nullptr);
        } else {
            const struPaintRequest request = *it;
            m_vPaintRequests.erase(it);
            PaintRow(pDC, nRow, request.nFlags, &request);
        }
    }
    // Requests for rows no longer on the page are void.
    const int64_t nFirst = m_nFirstVisibleLine;
    const int64_t nLast = m_nFirstVisibleLine + nRows;
    std::erase_if(m_vPaintRequests, [=](const struPaintRequest& q) { return q.nRow < nFirst || q.nRow > nLast; });

    // Below the last whole row, and the strip between gutter and text.
    const int nBelow = nRows * g_nRowHeight;
    const uint32_t crBack = g_crColors[COLOR_EDITOR_BACKGROUND];
    if (nBelow < m_nClientHeight) {
        pDC->FillSolidRect(0, nBelow, m_nGutterWidth - 2, m_nClientHeight, g_crLineIndexBackground);
        pDC->FillSolidRect(m_nGutterWidth - 2, nBelow, m_nClientWidth, m_nClientHeight, crBack);
    }
    pDC->FillSolidRect(m_nGutterWidth - 2, 0, m_nGutterWidth, m_nClientHeight, crBack);
    DrawAfterRows(pDC);

    int l, t, r, b;
    uint32_t crCaret;
    if (m_bCaretBarDrawn && GetCaretBar(&l, &t, &r, &b, &crCaret))
        pDC->FillSolidRect(l, t, r, b, crCaret);
    DrawSecondCaret(m_nCaretLine, pDC);
}

// ---- The caret ----

bool CEditBase::GetCaretBar(int* pnLeft, int* pnTop, int* pnRight, int* pnBottom, uint32_t* pcrColor)
{
    const int64_t nRow = m_nCaretLine;
    if (nRow < m_nFirstVisibleLine || nRow >= m_nFirstVisibleLine + GetRowsPerPage())
        return false;
    const bool bOverwrite = (m_nEditFlags & EF_OVERWRITE) != 0;
    int nWidth = 2;
    if (bOverwrite)
        nWidth = (m_nEditFlags & EF_HEX_WINDOW) && (m_nEditFlags & EF_HEX_AREA) ? 2 * g_nDigitWidth : g_nDigitWidth;
    const int nLeft = m_nCaretX + m_nScrollX + m_nGutterWidth;
    const int nTop = int((nRow - m_nFirstVisibleLine) * g_nRowHeight);
    const int nRight = nLeft + nWidth;
    if (nLeft < m_nGutterWidth || nRight > m_nClientWidth)
        return false;

    uint32_t cr = g_crColors[COLOR_CURSOR_INSERT_MODE];
    if (bOverwrite) {
        cr = g_crColors[COLOR_CURSOR_OVERWRITE_MODE];
    } else {
        // On a selected character the bar takes the background, as the
        // selection's colours are inverted.
        bool bSelectedAfter;
        if (m_nEditFlags & EF_COLUMN_MODE)
            bSelectedAfter = m_nCaretByte < m_nAnchorByte && !(m_nCaretByte == 0 && GetRowLength(nRow) == 0);
        else
            bSelectedAfter = m_nCaretLine < m_nAnchorLine ||
                             (m_nCaretLine == m_nAnchorLine && m_nCaretByte < m_nAnchorByte);
        if (bSelectedAfter)
            cr = g_crColors[COLOR_EDITOR_BACKGROUND];
    }
    *pnLeft = nLeft;
    *pnTop = nTop;
    *pnRight = nRight;
    *pnBottom = nTop + g_nRowHeight;
    *pcrColor = cr;
    return true;
}

void CEditBase::DrawCaret(int64_t nRow)
{
    if (IsBusy() || !m_pHost || !m_pHost->HasFocus())
        return;
    if (m_nEditFlags & EF_SKIP_BLINK) {
        m_nEditFlags &= ~EF_SKIP_BLINK;
        return;
    }
    if (nRow < m_nFirstVisibleLine || nRow >= m_nFirstVisibleLine + GetRowsPerPage())
        return;
    if (m_nEditFlags & EF_CARET_SHOWN) {
        int l, t, r, b;
        uint32_t cr;
        if (!GetCaretBar(&l, &t, &r, &b, &cr))
            return;
        m_bCaretBarDrawn = true;
        m_pHost->InvalidateRect(l, t, r, b);
    } else {
        m_bCaretBarDrawn = false;
        RedrawRow(nRow, 0, 0);
    }
    DrawSecondCaret(nRow, nullptr);
    m_nEditFlags ^= EF_CARET_SHOWN;
}

void CEditBase::RestartCaretBlink()
{
    m_nEditFlags |= EF_CARET_SHOWN;
    m_nEditFlags &= ~EF_SKIP_BLINK;
    DrawCaret(m_nCaretLine);
    m_nEditFlags |= EF_SKIP_BLINK;
}

void CEditBase::BlinkTick()
{
    if (!IsBusy() && !(m_nEditFlags & EF_DRAG_MOVED))
        DrawCaret(m_nCaretLine);
    m_nEditFlags &= ~EF_DRAG_MOVED;
}

// ---- Scrolling ----

void CEditBase::GetScrollPosition(int64_t* pnColumn, int64_t* pnRow) const
{
    if (pnColumn)
        *pnColumn = g_nDigitWidth > 0 ? -m_nScrollX / g_nDigitWidth : 0;
    if (pnRow)
        *pnRow = m_nFirstVisibleLine;
}

void CEditBase::GetScrollRange(int64_t* pnColumn, int64_t* pnRow)
{
    // Wrapped rows fit the window: the widest row measured before the wrap
    // would only let the bar push the start of every row out of sight. The
    // width is kept for when the wrap ends.
    const int64_t nWidest =
        (m_nEditFlags & EF_WORD_WRAP) ? 0 : std::atomic_ref<int>(m_nMaxRowWidth).load(std::memory_order_relaxed);
    const int nClientWidth = std::atomic_ref<int>(m_nClientWidth).load(std::memory_order_relaxed);
    if (pnColumn)
        *pnColumn = g_nDigitWidth > 0 ? (nWidest + nClientWidth) / g_nDigitWidth : 0;
    if (pnRow)
        *pnRow = GetLineCount() + GetRowsPerPage() - 1;
}

void CEditBase::SetScrollPosition(int64_t nColumn, int64_t nRow)
{
    if (nColumn >= 0)
        m_nScrollX = int(std::max<int64_t>(-std::min<int64_t>(nColumn, INT32_MAX) * g_nDigitWidth, INT32_MIN / 2));
    if (nRow >= 0)
        m_nFirstVisibleLine = nRow;
}

void CEditBase::SaveTopOffset() { g_nSavedTopOffset = RowToOffset(m_nFirstVisibleLine); }
