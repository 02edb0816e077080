// Caret, selection, keyboard and mouse of the editor windows.

#include "editor/edit_base.h"

#include <algorithm>

namespace {

// Row text for the column conversions; kept apart from the buffers the
// drawing and the text readers fill, so a caller's row stays intact.
constexpr int nCOLUMN_TEXT_UNITS = 65536;
// Both conversions refill it, so its text holds only within one call.
char16_t s_szColumnText[nCOLUMN_TEXT_UNITS + 2];

} // namespace

// ---- Display columns ----

int64_t CEditBase::CharToColumn(int64_t nRow, int64_t nPosition)
{
    if (nPosition <= 0)
        return 0;
    const int64_t nLength = std::clamp<int64_t>(GetRowTextW(nRow, s_szColumnText), 0, nCOLUMN_TEXT_UNITS);
    // Outside column mode a position past the row end counts as the end itself; in column mode the
    // excess stays and adds one column a position.
    if (!(m_nEditFlags & EF_COLUMN_MODE))
        nPosition = std::min(nPosition, nLength);
    const int64_t nTab = std::max(1, m_nTabWidth);
    int64_t c = 0;
    const int64_t nInText = std::min(nPosition, nLength);
    // A tab goes to the next multiple of nTab: with 4, column 5 becomes (5 + 4) / 4 * 4 = 8.
    for (int64_t i = 0; i < nInText; ++i)
        c = s_szColumnText[i] == u'\t' ? (c + nTab) / nTab * nTab : c + 1;
    return c + (nPosition - nInText);
}

int64_t CEditBase::ColumnToChar(int64_t nRow, int64_t nColumn)
{
    if (nColumn <= 0)
        return 0;
    const int64_t nLength = std::clamp<int64_t>(GetRowTextW(nRow, s_szColumnText), 0, nCOLUMN_TEXT_UNITS);
    const int64_t nTab = std::max(1, m_nTabWidth);
    int64_t p = 0, c = 0;
    // A column inside a tab gives the position after it: with width 4 and a leading tab, column 2
    // yields position 1.
    for (; p < nLength && c < nColumn; ++p)
        c = s_szColumnText[p] == u'\t' ? (c + nTab) / nTab * nTab : c + 1;
    // Past the row end every position is one column.
    if (c < nColumn)
        p += nColumn - c;
    return p;
}

// ---- Selection ----

void CEditBase::GetSelectionInRow(int64_t nRow, int64_t* pnFrom, int64_t* pnTo, int64_t nEndValue)
{
    // 0 and -1 tell a row without selection from an empty range at 0.
    int64_t nFrom = 0, nTo = -1;
    const bool bEmpty = m_nAnchorLine == m_nCaretLine && m_nAnchorByte == m_nCaretByte;
    if (!bEmpty && (m_nEditFlags & EF_COLUMN_MODE)) {
        if (nRow >= std::min(m_nAnchorLine, m_nCaretLine) && nRow <= std::max(m_nAnchorLine, m_nCaretLine)) {
            // Converted for each row on its own, since tabs put the same column at different
            // characters. The anchor may lie right of the caret, hence the swap.
            nFrom = ColumnToChar(nRow, m_nAnchorColumn);
            nTo = ColumnToChar(nRow, m_nCaretColumn);
            if (nFrom > nTo)
                std::swap(nFrom, nTo);
        }
    } else if (!bEmpty) {
        const bool bAnchorFirst =
            m_nAnchorLine < m_nCaretLine || (m_nAnchorLine == m_nCaretLine && m_nAnchorByte < m_nCaretByte);
        const int64_t nStartRow = bAnchorFirst ? m_nAnchorLine : m_nCaretLine;
        const int64_t nStartPos = bAnchorFirst ? m_nAnchorByte : m_nCaretByte;
        const int64_t nEndRow = bAnchorFirst ? m_nCaretLine : m_nAnchorLine;
        const int64_t nEndPos = bAnchorFirst ? m_nCaretByte : m_nAnchorByte;
        if (nRow >= nStartRow && nRow <= nEndRow) {
            nFrom = nRow == nStartRow ? nStartPos : 0;
            // nEndValue is the caller's value for a selection that runs on past this row. From row
            // 2, position 5 to row 4, position 3, row 2 gives 5 to nEndValue, row 3 gives 0 to
            // nEndValue and row 4 gives 0 to 3.
            nTo = nRow == nEndRow ? nEndPos : nEndValue;
        }
    }
    if (pnFrom)
        *pnFrom = nFrom;
    if (pnTo)
        *pnTo = nTo;
}
