// The hex window: rows of a fixed number of bytes, their geometry, drawing,
// caret placing and status texts.

#include "editor/edit_bin.h"
#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "editor/edit_host.h"

#include "core/global_component.h"
#include "platform/format.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <cstring>

int g_nHexBytesPerLine = 16;

namespace {

// What GetRowTextW converts at most.
constexpr int nHEX_ROW_TEXT_UNITS = 50000;
// x that SetCaretFromPoint gives a point below the last row: the row's end
// in the character area.
constexpr int nFAR_RIGHT = 100000000;

int BytesPerRow() { return std::max(1, g_nHexBytesPerLine); }

// n written in base 10 or 16 (lower-case digits, or upper-case), zero-padded
// to nWidth; the count of units.
int FormatRowNumber(int64_t n, int nBase, int nWidth, char16_t* pOut, bool bUpper = false)
{
    char16_t digits[24];
    int k = 0;
    uint64_t u = n < 0 ? 0 : uint64_t(n);
    do {
        const int d = int(u % unsigned(nBase));
        digits[k++] = char16_t(d < 10 ? u'0' + d : (bUpper ? u'A' : u'a') + d - 10);
        u /= unsigned(nBase);
    } while (u != 0);
    int len = 0;
    for (int i = k; i < nWidth; ++i)
        pOut[len++] = u'0';
    while (k > 0)
        pOut[len++] = digits[--k];
    return len;
}

int CountDigits(int64_t n, int nBase)
{
    char16_t buf[24];
    return FormatRowNumber(n, nBase, 0, buf);
}

} // namespace

CEditBin::CEditBin()
{
    m_nEditFlags = EF_HEX_WINDOW;
    ComputeAreaWidths();
    m_bIBeamCursor = 1;
}

CEditBin::~CEditBin() = default;

void CEditBin::ComputeAreaWidths()
{
    m_nHexAreaWidth = BytesPerRow() * 3 * g_nDigitWidth;
    m_nCharAreaX = (3 * BytesPerRow() + 1) * g_nDigitWidth;
}

int64_t CEditBin::GetTotal() const { return m_pBuffer ? m_pBuffer->GetTotalLength() : 0; }

int CEditBin::LoadText()
{
    m_nMaxRowWidth = (4 * BytesPerRow() + 24) * g_nDigitWidth;
    ComputeAreaWidths();
    m_nEditFlags |= EF_LOADED;
    if (CGlobalComponent::GetConfigValue(QStringLiteral("EDIT_HEX_LINE_NUM_IN_HEX")) == QLatin1String("Y"))
        m_nEditFlags |= EF_HEX_ROW_NUMBERS_IN_HEX;
    else
        m_nEditFlags &= ~EF_HEX_ROW_NUMBERS_IN_HEX;
    // Clicks before the first paint find the gutter the rows will have.
    UpdateGutterWidth();
    return 1;
}

// ---- Rows and positions ----

int64_t CEditBin::GetLineCount()
{
    const int64_t nTotal = GetTotal();
    const int B = BytesPerRow();
    return nTotal <= 0 ? 1 : (nTotal + B - 1) / B;
}

int64_t CEditBin::GetRowLength(int64_t nRow)
{
    const int64_t nCount = GetLineCount();
    if (nRow < 0 || nRow >= nCount)
        return 0;
    const int B = BytesPerRow();
    return nRow < nCount - 1 ? B : GetTotal() - nRow * B;
}

// The row after the last, where a document whose length is a multiple of B
// ends, starts at the end of the text: the caret's offset stays right there.
int64_t CEditBin::RowToOffset(int64_t nRow)
{
    const int64_t nCount = GetLineCount();
    if (nRow >= 0 && nRow < nCount)
        return nRow * BytesPerRow();
    if (nRow == nCount && nRow * BytesPerRow() == GetTotal())
        return GetTotal();
    return -1;
}

int64_t CEditBin::PositionToOffset(int64_t nRow, int64_t nPosition)
{
    // Any row may come in (a typed Go To line): the sum is taken in 128 bits
    // and held to the text before it narrows.
    const __int128 nOffset = __int128(nRow) * BytesPerRow() + nPosition;
    return int64_t(std::clamp<__int128>(nOffset, 0, GetTotal()));
}

int CEditBin::GetRowByOffset(int64_t nOffset, int64_t* pnDocLine, int64_t* pnRow, int64_t* pnRowStart)
{
    nOffset = std::clamp<int64_t>(nOffset, 0, GetTotal());
    const int64_t nRow = nOffset / BytesPerRow();
    if (pnDocLine)
        *pnDocLine = nRow;
    if (pnRow)
        *pnRow = nRow;
    if (pnRowStart)
        *pnRowStart = nRow * BytesPerRow();
    return 1;
}

int64_t CEditBin::GetRowBytes(int64_t nRow, char* pOut)
{
    int64_t n = 0;
    if (m_pBuffer && nRow >= 0 && nRow < GetLineCount())
        n = std::max<int64_t>(m_pBuffer->ReadData(nRow * BytesPerRow(), pOut, BytesPerRow()), 0);
    pOut[n] = 0;
    return n;
}

// The text is the row's bytes up to the first zero byte in the ANSI code
// page. The result is its units (the base's word and column walks read it).
int64_t CEditBin::GetRowTextW(int64_t nRow, char16_t* pOut)
{
    const int64_t nBytes = GetRowBytes(nRow, g_szRowBytes);
    const int nText = int(strnlen(g_szRowBytes, size_t(nBytes)));
    const int n = nText > 0 ? BytesToWide(0, 0, g_szRowBytes, nText, pOut, nHEX_ROW_TEXT_UNITS) : 0;
    const int nUnits = std::clamp(n, 0, nHEX_ROW_TEXT_UNITS);
    pOut[nUnits] = 0;
    return nUnits;
}

int64_t CEditBin::GetLineTextW(int64_t nRow, char16_t* pOut) { return GetRowTextW(nRow, pOut); }

// The row's text for a Find All line: a row runs across line ends, which
// would break the output line, so they read as blanks here.
int64_t CEditBin::GetLineBytesAndTextW(int64_t nRow, char* pRawOut, char16_t* pOut)
{
    const int64_t nBytes = GetRowBytes(nRow, pRawOut);
    const int nText = int(strnlen(pRawOut, size_t(nBytes)));
    const int n = nText > 0 ? BytesToWide(0, 0, pRawOut, nText, pOut, nHEX_ROW_TEXT_UNITS) : 0;
    const int nUnits = std::clamp(n, 0, nHEX_ROW_TEXT_UNITS);
    pOut[nUnits] = 0;
    std::replace_if(pOut, pOut + nUnits, [](char16_t c) { return c == u'\r' || c == u'\n'; }, u' ');
    return nUnits;
}

// ---- Geometry and the caret ----

int CEditBin::ActiveAreaX(int64_t nPosition) const
{
    if (m_nEditFlags & EF_HEX_AREA)
        return int(nPosition * 3 * g_nDigitWidth);
    return int(nPosition * g_nDigitWidth) + m_nCharAreaX;
}

int CEditBin::OtherAreaX(int64_t nPosition) const
{
    if (m_nEditFlags & EF_HEX_AREA)
        return int(nPosition * g_nDigitWidth) + m_nCharAreaX;
    return int(nPosition * 3 * g_nDigitWidth);
}

int CEditBin::ClipPrintCell(int* pnLeft, int* pnRight) const
{
    const int nLeft = g_nPrintLeftMargin + m_nPrintGutterWidth, nRight = g_nPrintLeftMargin + m_nPrintWidth;
    if (*pnLeft >= nRight)
        return -1;
    if (*pnRight <= nLeft)
        return 0;
    *pnLeft = std::max(*pnLeft, nLeft);
    *pnRight = std::min(*pnRight, nRight);
    return 1;
}

int CEditBin::ClipCell(int* pnLeft, int* pnRight) const
{
    if (*pnLeft >= m_nClientWidth)
        return -1;
    if (*pnRight <= m_nGutterWidth)
        return 0;
    *pnLeft = std::max(*pnLeft, m_nGutterWidth);
    *pnRight = std::min(*pnRight, m_nClientWidth);
    return 1;
}

int64_t CEditBin::ByteAtX(const char16_t*, int64_t nCount, int nX)
{
    const int dw = std::max(1, g_nDigitWidth);
    nX = std::max(nX, 0);
    int64_t nPosition;
    if (nX > m_nHexAreaWidth) {
        // The gap counts as the first character (the division truncates).
        nPosition = std::max((nX - m_nCharAreaX) / dw, 0);
        m_nEditFlags &= ~EF_HEX_AREA;
        ShowHexInputBar(0, QString());
    } else {
        // A byte's blank after its digits belongs to the next byte.
        nPosition = (nX + dw) / (3 * dw);
        m_nEditFlags |= EF_HEX_AREA;
    }
    return std::min(nPosition, nCount);
}

void CEditBin::SetCaretFromPoint(int64_t nRow, int nX)
{
    const int64_t nCount = GetLineCount();
    if (nRow < 0)
        nRow = 0;
    if (nRow >= nCount) {
        nRow = nCount - 1;
        nX = nFAR_RIGHT;
    }
    m_nPrevCaretLine = m_nCaretLine;
    m_nCaretLine = nRow;
    m_nCaretByte = ByteAtX(nullptr, GetRowLength(nRow), nX);
    m_nCaretColumn = m_nCaretByte;
    m_nCaretOffset = RowToOffset(nRow) + m_nCaretByte;
}

int64_t CEditBin::SetCaretByOffset(int64_t nOffset, int bMoveAnchor)
{
    nOffset = std::max<int64_t>(nOffset, 0);
    m_nPrevCaretLine = m_nCaretLine;
    m_nCaretLine = nOffset / BytesPerRow();
    m_nCaretByte = m_nCaretColumn = nOffset - m_nCaretLine * BytesPerRow();
    MeasureCaret(m_nCaretLine, m_nCaretByte);
    if (bMoveAnchor) {
        m_nPrevAnchorLine = m_nAnchorLine;
        m_nAnchorLine = m_nCaretLine;
        m_nAnchorByte = m_nAnchorColumn = m_nCaretByte;
    }
    return m_nCaretLine;
}

int64_t CEditBin::MeasureCaret(int64_t, int64_t nPosition)
{
    m_nCaretX = ActiveAreaX(nPosition);
    return nPosition;
}

int CEditBin::GetCaretRowWidth(int64_t nRow) { return ActiveAreaX(GetRowLength(nRow)); }

void CEditBin::GetSelectionOffsets(int64_t* pnFrom, int64_t* pnTo)
{
    const int64_t a = PositionToOffset(m_nAnchorLine, m_nAnchorByte);
    const int64_t b = PositionToOffset(m_nCaretLine, m_nCaretByte);
    *pnFrom = std::min(a, b);
    *pnTo = std::max(a, b);
}

// ---- Drawing ----

int CEditBin::UpdateGutterWidth()
{
    if (!g_bShowLineNumbers) {
        m_nGutterWidth = 3;
        return 0;
    }
    const int nDigits = CountDigits(GetLineCount(), (m_nEditFlags & EF_HEX_ROW_NUMBERS_IN_HEX) ? 16 : 10);
    m_nGutterWidth = (nDigits + 1) * g_nDigitWidth;
    return nDigits;
}

void CEditBin::DrawRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t,
                       int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags)
{
    DrawHexRow(pDC, nX, nY, pBytes, nCount, nLineNumber, nLineAttr, nRow, nFlags, false);
}

void CEditBin::PrintRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t,
                        int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags)
{
    DrawHexRow(pDC, nX, nY, pBytes, nCount, nLineNumber, nLineAttr, nRow, nFlags, true);
}

void CEditBin::DrawHexRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, int64_t nLineNumber,
                          uint32_t nLineAttr, int64_t nRow, int nFlags, bool bPrint)
{
    const int rh = bPrint ? g_nPrintRowHeight : g_nRowHeight;
    const int dw = bPrint ? g_nPrintDigitWidth : g_nDigitWidth;
    const int nCharAreaX = bPrint ? m_nPrintCharAreaX : m_nCharAreaX;
    const int B = BytesPerRow();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pBytes);
    nCount = std::clamp<int64_t>(nCount, 0, B);
    auto clip = [&](int* pnLeft, int* pnRight) {
        return bPrint ? ClipPrintCell(pnLeft, pnRight) : ClipCell(pnLeft, pnRight);
    };

    // 1. The row number, as wide as the row count's. On a page it stands
    // at the left margin, and the cells start 10 pixels after its column.
    int x0;
    if (bPrint) {
        const int L = g_nPrintLeftMargin;
        if (g_bShowLineNumbers) {
            const int nBase = (m_nEditFlags & EF_HEX_ROW_NUMBERS_IN_HEX) ? 16 : 10;
            const int nDigits = CountDigits(GetLineCount(), nBase);
            m_nPrintGutterWidth = (nDigits + 1) * dw;
            char16_t number[24];
            int nUnits = 0;
            if (!(nLineAttr & 0x400))
                nUnits = FormatRowNumber(nLineNumber, nBase, nDigits, number, true);
            pDC->TextOut(L + 2, nY, L, nY, L + m_nPrintGutterWidth - 2, nY + rh, number, nUnits,
                         g_crColors[COLOR_EDITOR_LINE_INDEX_TEXT], g_crLineIndexBackground);
        } else {
            m_nPrintGutterWidth = 0;
        }
        m_nPrintGutterWidth += 10;
        x0 = nX + L + m_nPrintGutterWidth;
    } else {
        const int nDigits = UpdateGutterWidth();
        if (g_bShowLineNumbers) {
            const int nBase = (m_nEditFlags & EF_HEX_ROW_NUMBERS_IN_HEX) ? 16 : 10;
            char16_t number[24];
            int nUnits = 0;
            if (!(nLineAttr & 0x400))
                nUnits = FormatRowNumber(nLineNumber, nBase, nDigits, number);
            pDC->TextOut(2, nY, 0, nY, m_nGutterWidth - 2, nY + rh, number, nUnits,
                         g_crColors[COLOR_EDITOR_LINE_INDEX_TEXT], g_crLineIndexBackground);
        } else {
            // The column left of the strip would otherwise never be painted.
            pDC->FillSolidRect(0, nY, m_nGutterWidth - 2, nY + rh, g_crLineIndexBackground);
        }
        x0 = nX + m_nGutterWidth;
    }

    // 2. The selected bytes of the row; nothing is selected while a print
    // job runs, and a page has no caret row.
    int64_t nFrom = 0, nTo = -1;
    if (!bPrint)
        GetSelectionInRow(nRow, &nFrom, &nTo, B);
    auto selected = [&](int i) { return i >= nFrom && i < nTo; };
    const bool bCaretRow = !bPrint && (nFlags & DR_CARET_ROW) != 0;
    const uint32_t crActive = g_crColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND];
    const uint32_t crSelBack = g_crColors[COLOR_EDITOR_SELECTED_TEXT_BACKGROUND];

    // 3. Hex cells: two digits and two blanks cut by the cell.
    static const char16_t s_szDigits[] = u"0123456789ABCDEF";
    for (int i = 0; i < B; ++i) {
        const int nCellLeft = x0 + 3 * i * dw;
        int l = nCellLeft, r = nCellLeft + 3 * dw;
        const int nClip = clip(&l, &r);
        if (nClip < 0)
            break;
        if (nClip == 0)
            continue;
        char16_t cell[4] = {u' ', u' ', u' ', u' '};
        if (i < nCount) {
            cell[0] = s_szDigits[p[i] >> 4];
            cell[1] = s_szDigits[p[i] & 0xF];
        }
        uint32_t crText = g_crColors[COLOR_EDITOR_TEXT];
        uint32_t crBack = bCaretRow ? crActive : g_crColors[COLOR_EDITOR_BACKGROUND];
        if (selected(i)) {
            crText = g_crColors[COLOR_EDITOR_SELECTED_TEXT];
            crBack = crSelBack;
        }
        pDC->TextOut(nCellLeft, nY, l, nY, r, nY + rh, cell, 4, crText, crBack);
    }

    // 4. The gap between the two areas.
    {
        int l = x0 + 3 * B * dw, r = x0 + nCharAreaX;
        if (clip(&l, &r) == 1)
            pDC->FillSolidRect(l, nY, r, nY + rh, g_crColors[COLOR_EDITOR_BACKGROUND]);
    }

    // 5. Character cells: a byte below 0x20 shows a full stop, any other
    // the unit of the same value, whatever the document's encoding.
    for (int i = 0; i < B; ++i) {
        const int nCellLeft = x0 + nCharAreaX + i * dw;
        int l = nCellLeft, r = nCellLeft + dw;
        const int nClip = clip(&l, &r);
        if (nClip < 0)
            break;
        if (nClip == 0)
            continue;
        char16_t ch = u' ';
        if (i < nCount)
            ch = p[i] < 0x20 ? u'.' : char16_t(p[i]);
        uint32_t crText = g_crColors[COLOR_EDITOR_HEX_MODE_TEXT];
        uint32_t crBack = bCaretRow ? crActive : g_crHexTextBackground;
        if (selected(i)) {
            crText = bPrint ? g_crColors[COLOR_EDITOR_BACKGROUND] : crActive;
            crBack = crSelBack;
        }
        pDC->TextOut(nCellLeft, nY, l, nY, r, nY + rh, &ch, 1, crText, crBack);
    }

    // 6. The rest of the row.
    {
        int l = x0 + nCharAreaX + B * dw, r = bPrint ? g_nPrintLeftMargin + m_nPrintWidth : m_nClientWidth;
        if (clip(&l, &r) == 1)
            pDC->FillSolidRect(l, nY, r, nY + rh, g_crColors[COLOR_EDITOR_BACKGROUND]);
    }
    if (bPrint)
        m_nPrintGutterWidth -= 10;
}

// The character column runs down to the window's bottom.
void CEditBin::DrawAfterRows(CEditDC* pDC)
{
    const int rh = g_nRowHeight;
    if (rh <= 0)
        return;
    const int nTop = m_nClientHeight / rh * rh;
    if (nTop >= m_nClientHeight)
        return;
    int l = m_nScrollX + m_nGutterWidth + m_nCharAreaX;
    int r = l + BytesPerRow() * g_nDigitWidth;
    if (ClipCell(&l, &r) == 1)
        pDC->FillSolidRect(l, nTop, r, m_nClientHeight, g_crHexTextBackground);
}

bool CEditBin::GetSecondCaretBar(int* pnLeft, int* pnTop, int* pnRight, int* pnBottom)
{
    if (HasSelection())
        return false;
    if (m_nCaretLine < m_nFirstVisibleLine || m_nCaretLine >= m_nFirstVisibleLine + GetRowsPerPage())
        return false;
    const int cx = m_nScrollX + m_nGutterWidth + OtherAreaX(m_nCaretByte);
    if (cx < m_nGutterWidth || cx + 1 > m_nClientWidth)
        return false;
    *pnLeft = cx;
    *pnTop = int((m_nCaretLine - m_nFirstVisibleLine) * g_nRowHeight);
    *pnRight = cx + 1;
    *pnBottom = *pnTop + g_nRowHeight;
    return true;
}

// A caret tick (no device context) asks for the bar's repaint when it draws
// the caret; the paint draws it while the caret bar is on screen. An
// erasing tick repaints the whole row, which takes the bar with it.
void CEditBin::DrawSecondCaret(int64_t, CEditDC* pDC)
{
    int l, t, r, b;
    if (!pDC) {
        if ((m_nEditFlags & EF_CARET_SHOWN) && m_pHost && GetSecondCaretBar(&l, &t, &r, &b))
            m_pHost->InvalidateRect(l, t, r, b);
        return;
    }
    if (!IsCaretBarDrawn() || !GetSecondCaretBar(&l, &t, &r, &b))
        return;
    const int nColor = (m_nEditFlags & EF_OVERWRITE) ? COLOR_CURSOR_OVERWRITE_MODE : COLOR_CURSOR_INSERT_MODE;
    pDC->FillSolidRect(l, t, r, b, g_crColors[nColor]);
}

// ---- Status texts ----

QString CEditBin::GetSelectionStatus()
{
    if (!HasSelection())
        return QString();
    int64_t r1 = m_nAnchorLine, p1 = m_nAnchorByte, r2 = m_nCaretLine, p2 = m_nCaretByte;
    if (r2 < r1 || (r2 == r1 && p2 < p1)) {
        std::swap(r1, r2);
        std::swap(p1, p2);
    }
    const int64_t nCount = p2 + (r2 - r1) * BytesPerRow() - p1;
    const QString strFormat =
        CGlobalComponent::TranslateText(QStringLiteral("From [%I64d, %I64d] to (%I64d, %I64d), %I64d bytes."));
    return CvFormat(strFormat, {r1 + 1, p1 + 1, r2 + 1, p2 + 1, nCount}).left(1050);
}

QString CEditBin::GetPositionTag()
{
    const int nPage = GetRowsPerPage();
    int64_t nRow = m_nFirstVisibleLine + nPage / 2;
    if (m_nCaretLine >= m_nFirstVisibleLine && m_nCaretLine <= m_nFirstVisibleLine + nPage)
        nRow = m_nCaretLine;
    return CvFormat(u"<HEX_MODE:%I64d>", {nRow + 1});
}
