// The hex window's row model: rows of g_nHexBytesPerLine bytes computed
// from offsets, with no index.

#include "editor/edit_bin.h"

#include "platform/code_page.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

// Units a hex row's text may take.
constexpr int HEX_ROW_TEXT_UNITS = 50000;

// Never below 1, so the divisions by it cannot fault when g_nHexBytesPerLine is zero or negative.
// The global is read again on each call, so row numbers kept from before a change of width no
// longer match.
int64_t BytesPerRow() { return std::max(1, g_nHexBytesPerLine); }

} // namespace

int CEditBin::ActiveAreaX(int64_t nPosition) const
{
    // A byte takes three digit widths in the hex area and one in the text area: at width 8,
    // position 5 is at x 120 or at 40 + m_nCharAreaX.
    if (m_nEditFlags & EF_HEX_AREA)
        return int(nPosition * 3 * g_nDigitWidth);
    return int(nPosition * g_nDigitWidth) + m_nCharAreaX;
}

int64_t CEditBin::GetLineCount()
{
    const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    // Rounds up: 33 bytes at 16 a row give (33 + 15) / 16 = 3. An empty or missing buffer still
    // has one row, so row 0 stays valid.
    return nTotal <= 0 ? 1 : (nTotal + BytesPerRow() - 1) / BytesPerRow();
}

int64_t CEditBin::RowToOffset(int64_t nRow)
{
    return nRow >= 0 && nRow < GetLineCount() ? nRow * BytesPerRow() : -1;
}

int64_t CEditBin::PositionToOffset(int64_t nRow, int64_t nPosition)
{
    const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    // A position past the end of a short last row gives the end of the data.
    return std::min(nRow * BytesPerRow() + nPosition, nTotal);
}

int64_t CEditBin::GetRowLength(int64_t nRow)
{
    if (nRow < 0 || nRow >= GetLineCount())
        return 0;
    const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    return std::clamp<int64_t>(nTotal - nRow * BytesPerRow(), 0, BytesPerRow());
}

// pOut needs room for BytesPerRow() + 1 bytes, as a zero follows the data. A row out of range or a
// negative read result leaves an empty string.
int64_t CEditBin::GetRowBytes(int64_t nRow, char* pOut)
{
    int64_t n = 0;
    if (m_pBuffer && nRow >= 0 && nRow < GetLineCount())
        n = std::clamp<int64_t>(m_pBuffer->ReadData(nRow * BytesPerRow(), pOut, BytesPerRow()), 0, BytesPerRow());
    pOut[n] = 0;
    return n;
}

int64_t CEditBin::GetLineBytesAndTextW(int64_t nRow, char* pRawOut, char16_t* pOut)
{
    GetRowBytes(nRow, pRawOut);
    // Up to the first zero byte, through the system code page.
    const int n = CvMultiByteToWideChar(CP_ACP, pRawOut, -1, pOut, HEX_ROW_TEXT_UNITS);
    // With length -1 the count includes the terminating zero, so the text ends at n - 1; a failed
    // conversion gives an empty text.
    pOut[n > 0 ? n - 1 : 0] = 0;
    return 0;
}

int64_t CEditBin::GetRowTextW(int64_t nRow, char16_t* pOut) { return GetLineBytesAndTextW(nRow, g_szRowBytes, pOut); }

int64_t CEditBin::GetLineTextW(int64_t nRow, char16_t* pOut) { return GetRowTextW(nRow, pOut); }

int CEditBin::GetRowByOffset(int64_t nOffset, int64_t* pnDocLine, int64_t* pnRow, int64_t* pnRowStart)
{
    const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    const int64_t nRow = std::clamp<int64_t>(nOffset, 0, nTotal) / BytesPerRow();
    if (pnDocLine)
        *pnDocLine = nRow;
    if (pnRow)
        *pnRow = nRow;
    if (pnRowStart)
        *pnRowStart = nRow * BytesPerRow();
    return 1;
}

int64_t CEditBin::MeasureCaret(int64_t, int64_t nPosition)
{
    m_nCaretX = ActiveAreaX(nPosition);
    return nPosition;
}

int64_t CEditBin::SetCaretByOffset(int64_t nOffset, int bMoveAnchor)
{
    m_nPrevCaretLine = m_nCaretLine;
    m_nCaretLine = nOffset / BytesPerRow();
    // Offset 37 at 16 bytes a row is row 2, byte 5.
    m_nCaretByte = m_nCaretColumn = nOffset - m_nCaretLine * BytesPerRow();
    MeasureCaret(m_nCaretLine, m_nCaretByte);
    // Otherwise the anchor stays, and the selection runs from it to the new caret.
    if (bMoveAnchor) {
        m_nPrevAnchorLine = m_nAnchorLine;
        m_nAnchorLine = m_nCaretLine;
        m_nAnchorByte = m_nCaretByte;
        m_nAnchorColumn = m_nCaretColumn;
    }
    return m_nCaretLine;
}
