// Inserting around the selection: snippets, dates and code-block marks go in
// as one undo version, either wrapping the selection or replacing it.

#include "editor/edit_text.h"

#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The lines of a text split at CR LF only: a lone CR or LF stays inside its
// line.
std::vector<std::u16string_view> SplitAtCrLf(std::u16string_view text)
{
    // Pieces are views into the caller's text, so that text must outlive them. "a\r\nb" gives "a"
    // and "b", "a\r\n" gives "a" and an empty line, and an empty text gives one empty line. The
    // result therefore always holds a line, which lets BuildWrappedText read lines[0] unchecked.
    std::vector<std::u16string_view> lines;
    size_t nStart = 0;
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number on an empty
    // text.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'\r' && text[i + 1] == u'\n') {
            lines.push_back(text.substr(nStart, i - nStart));
            nStart = i + 2;
            ++i;
        }
    lines.push_back(text.substr(nStart));
    return lines;
}

// The length comes from size(), not from a terminator, so text behind an embedded NUL is kept and
// the NUL itself becomes one blank.
std::u16string NulsAsBlanks(const QString& str)
{
    std::u16string out(reinterpret_cast<const char16_t*>(str.utf16()), size_t(str.size()));
    std::replace(out.begin(), out.end(), u'\0', u' ');
    return out;
}

} // namespace

// Gives generous figures for sizing a buffer, not exact ones: one line more than the longer text
// has, and two units more than the widest line of each. For "ab\r\ncdef" and "x" that is 2 + 1 = 3
// lines and (4 + 2) + (1 + 2) = 9 units.
void MeasureWrapTexts(std::u16string_view first, std::u16string_view second, int64_t* pnLines, int64_t* pnWidth)
{
    int64_t nLines = 0, nWidth = 0;
    for (std::u16string_view text : {first, second}) {
        const std::vector<std::u16string_view> lines = SplitAtCrLf(text);
        size_t nWidest = 0;
        for (std::u16string_view line : lines)
            nWidest = std::max(nWidest, line.size());
        nLines = std::max(nLines, int64_t(lines.size()) + 1);
        nWidth += int64_t(nWidest) + 2;
    }
    *pnLines = nLines;
    *pnWidth = nWidth;
}

// Adds to the end of strOut, so calls can be chained to build one insert. No text counts as
// success; a false return leaves strOut as it was. Running out of memory throws, which the caller
// has to catch.
bool CEditText::AppendInDocumentForm(const char16_t* pText, int64_t nCount, std::string& strOut)
{
    if (nCount <= 0)
        return true;
    const std::u16string strText = ConvertLineEnds(pText, size_t(nCount), GetLineBreakText());
    // The conversion below takes its lengths as int.
    if (strText.size() > size_t(INT_MAX - 1))
        return false;
    const int nUnits = int(strText.size());
    // This first call has no output buffer and only asks for the size.
    const int nBytes = WideToBytes(0, 0, strText.data(), nUnits, nullptr, 0, nullptr, nullptr, 0);
    if (nBytes < 0)
        return false;
    const size_t nOld = strOut.size();
    // The ten spare bytes are offered to the second call as well; the last resize cuts off
    // whatever it did not use.
    strOut.resize(nOld + size_t(nBytes) + 10);
    const int nDone = WideToBytes(0, 0, strText.data(), nUnits, strOut.data() + nOld, nBytes + 10, nullptr, nullptr, 0);
    if (nDone < 0) {
        strOut.resize(nOld);
        return false;
    }
    strOut.resize(nOld + size_t(nDone));
    return true;
}

bool CEditText::BuildWrappedText(const std::u16string& strFirst, const std::u16string& strSecond,
                                 std::u16string& strOut)
{
    // Only the columns are put in order, and in the members themselves, so this stays even when
    // the build fails. The lines are ordered in local copies.
    if (m_nAnchorColumn > m_nCaretColumn)
        std::swap(m_nAnchorColumn, m_nCaretColumn);
    const int64_t nLeft = m_nAnchorColumn, nRight = m_nCaretColumn;
    const int64_t r0 = std::min(m_nAnchorLine, m_nCaretLine), r1 = std::max(m_nAnchorLine, m_nCaretLine);

    const std::vector<std::u16string_view> first = SplitAtCrLf(strFirst), second = SplitAtCrLf(strSecond);
    // A text without CR LF goes on every row; one with CR LF gives one line
    // a row until its lines are used up.
    const bool bFirstRepeats = first.size() == 1, bSecondRepeats = second.size() == 1;
    size_t nFirst = 0, nSecond = 0;
    auto nextLine = [](const std::vector<std::u16string_view>& lines, bool bRepeats, size_t& nNext) {
        if (bRepeats)
            return lines[0];
        // Once its lines are used up, a text adds nothing to the remaining rows, which then hold
        // just their block part.
        return nNext < lines.size() ? lines[nNext++] : std::u16string_view();
    };

    int64_t nLines = 0, nWidth = 0;
    MeasureWrapTexts(strFirst, strSecond, &nLines, &nWidth);
    try {
        strOut.clear();
        // Rows times the width of one row with its CR LF. Three rows over columns 4 to 10 with the
        // texts measured above reserve 3 * (6 + 9 + 2) + 1 = 52 units. It is only a reservation:
        // the string still grows if a row needs more.
        strOut.reserve(size_t(std::max(nLines, r1 - r0 + 1) * (nRight - nLeft + nWidth + 2) + 1));
        bool bFirstRow = true;
        // The rows the block edit fills: in a compare pane only those that
        // show a line of this side.
        for (int64_t nRow = r0; nRow <= r1; ++nRow) {
            if (!RowShowsLine(nRow))
                continue;
            if (!bFirstRow)
                strOut += u"\r\n";
            bFirstRow = false;
            strOut += nextLine(first, bFirstRepeats, nFirst);
            AppendBlockPartText(nRow, nLeft, nRight, strOut);
            strOut += nextLine(second, bSecondRepeats, nSecond);
        }
        // A text with more lines than the block has rows goes on below it. Four lines around two
        // rows add two further rows, without block text and without the text that repeats.
        while ((!bFirstRepeats && nFirst < first.size()) || (!bSecondRepeats && nSecond < second.size())) {
            strOut += u"\r\n";
            strOut += bFirstRepeats ? std::u16string_view() : nextLine(first, false, nFirst);
            strOut += bSecondRepeats ? std::u16string_view() : nextLine(second, false, nSecond);
        }
    } catch (const std::exception&) {
        strOut.clear();
        return false;
    }
    return true;
}

// Mode 0 wraps the selection; every other mode replaces it with strBefore and ignores strAfter.
// All the returns of 0 come before InsertText, so the document is then unchanged.
int CEditText::InsertAroundSelection(int nMode, QString strBefore, QString strAfter)
{
    if (!m_pBuffer || IsBusy())
        return 0;
    const bool bWrap = nMode == 0;
    if (!bWrap && strBefore.isEmpty())
        return 0;
    const bool bColumn = (m_nEditFlags & EF_COLUMN_MODE) != 0;
    std::string strBytes;
    int64_t nInnerStart = 0, nInnerTail = 0;
    try {
        const std::u16string strFirst = NulsAsBlanks(strBefore);
        const std::u16string strSecond = bWrap ? NulsAsBlanks(strAfter) : std::u16string();
        if (bWrap && bColumn) {
            std::u16string strText;
            if (!BuildWrappedText(strFirst, strSecond, strText) ||
                !AppendInDocumentForm(strText.data(), int64_t(strText.size()), strBytes))
                return 0;
        } else if (bWrap) {
            // The selection goes back byte for byte between the two texts, so
            // that exactly it stays selected, whatever it holds.
            int64_t r0, p0, r1, p1;
            GetEditRange(&r0, &p0, &r1, &p1);
            // The max keeps E - S from going negative, since it is used as a size below.
            const int64_t S = PositionToOffset(r0, p0), E = std::max(S, PositionToOffset(r1, p1));
            if (!AppendInDocumentForm(strFirst.data(), int64_t(strFirst.size()), strBytes))
                return 0;
            const int64_t B = int64_t(strBytes.size());
            strBytes.resize(size_t(B + (E - S)));
            // A short read gives up here, before incomplete bytes could replace the selection.
            if (E > S && m_pBuffer->ReadData(S, strBytes.data() + B, E - S) != E - S)
                return 0;
            const size_t nBeforeSecond = strBytes.size();
            if (!AppendInDocumentForm(strSecond.data(), int64_t(strSecond.size()), strBytes))
                return 0;
            const int64_t A = int64_t(strBytes.size() - nBeforeSecond);
            // The start is counted from the front and the end from the back of the document. With
            // 100 bytes, a selection from 20 to 30, B = 3 and A = 4, the start is 23 and the tail
            // 74. The new length is 107, so the selection ends at 107 - 74 = 33 and again spans 10
            // bytes.
            nInnerStart = S + B;
            nInnerTail = m_pBuffer->GetTotalLength() - E + A;
        } else if (!AppendInDocumentForm(strFirst.data(), int64_t(strFirst.size()), strBytes)) {
            return 0;
        }
    } catch (const std::exception&) {
        return 0;
    }

    // The columns may be stale after a change of word wrap; a block keeps
    // its own.
    if (!bColumn) {
        m_nAnchorColumn = CharToColumn(m_nAnchorLine, m_nAnchorByte);
        m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    }
    InsertText(strBytes.data(), int64_t(strBytes.size()), INSERT_TEXT | INSERT_AS_GIVEN);
    if (bWrap && !bColumn) {
        // The start has to be set first, with 1, and the end second, with 0: together they leave
        // the inner text selected with the caret at its end.
        SetCaretByOffset(nInnerStart, 1);
        SetCaretByOffset(m_pBuffer->GetTotalLength() - nInnerTail, 0);
    }
    HighlightCurrentWord();
    SendViewUpdate(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW);
    PostRefreshTitle();
    RestartCaretBlink();
    return 1;
}
