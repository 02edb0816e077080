// The editor windows' side of printing: the print job's caret parking, the
// page body, the text window's print index and the hex window's page
// geometry. The view drives the job and sets the print fields.

#include "editor/edit_bin.h"
#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "editor/edit_text.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "text/dynamic_tree.h"

#include <algorithm>
#include <climits>

// ---- The job ----

void CEditBase::BeginPrintJob()
{
    m_nSavedAnchorLine = m_nAnchorLine;
    m_nSavedAnchorByte = m_nAnchorByte;
    m_nSavedAnchorColumn = m_nAnchorColumn;
    m_nSavedCaretLine = m_nCaretLine;
    m_nSavedCaretByte = m_nCaretByte;
    m_nSavedCaretColumn = m_nCaretColumn;
    m_nAnchorLine = m_nAnchorByte = m_nAnchorColumn = 0;
    m_nCaretLine = m_nCaretByte = m_nCaretColumn = 0;
    m_bPrintJob = 1;
}

void CEditBase::EndPrintJob()
{
    if (!m_bPrintJob)
        return;
    m_bPrintJob = 0;
    m_nAnchorLine = m_nSavedAnchorLine;
    m_nAnchorByte = m_nSavedAnchorByte;
    m_nAnchorColumn = m_nSavedAnchorColumn;
    m_nCaretLine = m_nSavedCaretLine;
    m_nCaretByte = m_nSavedCaretByte;
    m_nCaretColumn = m_nSavedCaretColumn;
}

void CEditBase::PrintPage(CEditDC* pDC, int nPage)
{
    const int rh = g_nPrintRowHeight;
    if (!pDC || !m_bPrintJob || !(m_nEditFlags & EF_LOADED) || rh <= 0)
        return;
    const int nRows = m_nPrintHeight / rh;
    const int64_t nFirst = nPage > 0 ? int64_t(nPage - 1) * nRows : 0;
    const uint32_t crBack = g_crColors[COLOR_EDITOR_BACKGROUND];
    // Rows past the end of the document read as empty.
    if (!(m_nEditFlags & EF_COMPARE_MODE)) {
        for (int i = 0; i < nRows; ++i) {
            const int64_t nRow = nFirst + i;
            const int64_t nCount = std::max<int64_t>(GetRowBytes(nRow, g_szRowBytes), 0);
            uint32_t nAttr = 0;
            const int64_t nLine = GetRowLineInfo(nRow, &nAttr) + 1;
            PrintRow(pDC, m_nPrintScrollX, g_nPrintTextTop + i * rh, g_szRowBytes, nCount, crBack, nLine, nAttr,
                     nRow, 0);
        }
    }
    const int L = g_nPrintLeftMargin;
    pDC->FillSolidRect(L, g_nPrintTextTop + nRows * rh, L + m_nPrintWidth, g_nPrintTextTop + m_nPrintHeight, crBack);
    pDC->FillSolidRect(L + m_nPrintGutterWidth - 2, g_nPrintTextTop, L + m_nPrintGutterWidth,
                       g_nPrintTextTop + m_nPrintHeight, crBack);
    PrintAfterRows(pDC);
}

// ---- The text window ----

int CEditText::BuildPrintIndex()
{
    if (!m_pPrintTree) {
        // Always the full index, also when the window's own is the quick
        // kind: the page count needs every row.
        m_pPrintTree = g_poolEditor.AddObject(new CDynamicTree);
        if (!m_pPrintTree)
            return 1;
    }
    m_pPrintTree->SetBuffer(m_pBuffer);
    m_pPrintTree->SetOwner(this);
    m_pPrintTree->Reset();
    m_nPrintGutterWidth = 0;
    if (g_bShowLineNumbers) {
        int64_t nLines = m_pLineTree ? m_pLineTree->GetDocLineCount() : 0;
        int nDigits = 1;
        while (nLines >= 10) {
            nLines /= 10;
            ++nDigits;
        }
        m_nPrintGutterWidth = g_nPrintDigitWidth * nDigits + 10;
    }
    // The gap between the line-number column and the text is left off the
    // wrap width too.
    m_nPrintGutterWidth += 10;
    const int nResult =
        m_pActiveAdapter ? m_pActiveAdapter->BuildPrintLineIndex(this, 0, INT64_MAX, 1, 0, 0, 0, 0, 0, 0) : 1;
    m_nPrintGutterWidth -= 10;
    SwapLineTrees();
    return nResult;
}

int CEditText::SwapLineTrees()
{
    // A window that never made its print index keeps its own.
    if (m_pPrintTree)
        std::swap(m_pLineTree, m_pPrintTree);
    return 1;
}

CDynamicTree* CEditText::GetAdapterPrintTree() { return m_pPrintTree; }
const int* CEditText::GetAdapterPrintCharWidths() { return g_arrPrintCharWidths; }
int CEditText::GetAdapterPrintMaxCharWidth() { return g_nPrintMaxCharWidth; }
int CEditText::GetAdapterPrintWidth() { return m_nPrintWidth; }
int CEditText::GetAdapterPrintGutterWidth() { return m_nPrintGutterWidth; }

void CEditText::SetAdapterPrintTabWidth(int nWidth)
{
    g_nPrintTabWidth = nWidth;
    g_arrPrintCharWidths[0x09] = nWidth;
}

// ---- The hex window ----

int CEditBin::BuildPrintIndex()
{
    const int B = std::max(1, g_nHexBytesPerLine);
    m_nPrintHexAreaWidth = B * 3 * g_nPrintDigitWidth;
    m_nPrintCharAreaX = (3 * B + 1) * g_nPrintDigitWidth;
    m_nEditFlags |= EF_LOADED;
    if (CGlobalComponent::GetConfigValue(QStringLiteral("EDIT_HEX_LINE_NUM_IN_HEX")) == QLatin1String("Y"))
        m_nEditFlags |= EF_HEX_ROW_NUMBERS_IN_HEX;
    else
        m_nEditFlags &= ~EF_HEX_ROW_NUMBERS_IN_HEX;
    return 1;
}

void CEditBin::PrintAfterRows(CEditDC* pDC)
{
    // The character column runs down to the bottom of the row area, as on
    // the screen.
    const int rh = g_nPrintRowHeight;
    if (!pDC || rh <= 0)
        return;
    const int nTop = g_nPrintTextTop + m_nPrintHeight / rh * rh;
    const int nBottom = g_nPrintTextTop + m_nPrintHeight;
    if (nTop >= nBottom)
        return;
    const int nSavedGutter = m_nPrintGutterWidth;
    m_nPrintGutterWidth += 10;
    int l = m_nPrintScrollX + g_nPrintLeftMargin + m_nPrintGutterWidth + m_nPrintCharAreaX;
    int r = l + std::max(1, g_nHexBytesPerLine) * g_nPrintDigitWidth;
    if (ClipPrintCell(&l, &r) == 1)
        pDC->FillSolidRect(l, nTop, r, nBottom, g_crHexTextBackground);
    m_nPrintGutterWidth = nSavedGutter;
}
