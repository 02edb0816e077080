// Typing in the text window: the text a key inserts (auto-indent), the
// block openers of the file type, and InsertText for column blocks and the
// row-start edits of several rows. A block edit is one buffer version and
// one re-index, whatever the number of rows.

#include "editor/edit_text.h"

#include "core/global_component.h"
#include "editor/edit_progress.h"
#include "text/dynamic_buffer.h"
#include "text/syntax_record.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Row texts read here; PositionToOffset and the column conversions use the
// shared row buffers, so a row kept across them lives in its own.
char16_t s_szTypingRow[ROW_TEXT_SIZE];

// Splits a text at every CR LF, CR and LF.
std::vector<std::u16string> SplitLines(const std::u16string& text)
{
    std::vector<std::u16string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back().push_back(c);
        }
    }
    return lines;
}

} // namespace

// ---- The text a key inserts ----

int CEditText::IsIndentOpenChar(char16_t ch)
{
    return ch == u'{' && m_pSyntaxRecord && m_pSyntaxRecord->m_pFileTagMap &&
           m_pSyntaxRecord->m_pFileTagMap->contains(QStringLiteral("{"));
}

int CEditText::IsIndentCloseChar(char16_t ch)
{
    return ch == u'}' && m_pSyntaxRecord && m_pSyntaxRecord->m_pFileTagMap &&
           m_pSyntaxRecord->m_pFileTagMap->contains(QStringLiteral("}"));
}

int CEditText::TranslateTypedChar(char16_t ch, char16_t* pOut)
{
    if (ch == u'\t' && UseSpacesForTab()) {
        const int n = std::clamp(m_nTabWidth, 1, 128);
        std::fill(pOut, pOut + n, u' ');
        return n;
    }
    if (ch != u'\r') {
        pOut[0] = ch;
        return 1;
    }
    const char16_t* pBreak = GetLineBreakText();
    int n = 0;
    while (pBreak[n] != 0 && n < 2) {
        pOut[n] = pBreak[n];
        ++n;
    }
    if (!UseAutoIndent())
        return n;

    // The first row of the selection, up to where the selection starts.
    int64_t nRow = m_nAnchorLine, nPosition = m_nAnchorByte;
    if (m_nCaretLine < m_nAnchorLine || (m_nCaretLine == m_nAnchorLine && m_nCaretByte < m_nAnchorByte)) {
        nRow = m_nCaretLine;
        nPosition = m_nCaretByte;
    }
    const int64_t nLength = std::max<int64_t>(0, GetRowTextW(nRow, s_szTypingRow));
    nPosition = std::clamp<int64_t>(nPosition, 0, nLength);

    // An opener as the row's last character before the caret opens a block:
    // the new row gets one indent more.
    int64_t nLast = nLength - 1;
    while (nLast >= 0 && IsBlank(s_szTypingRow[nLast]))
        --nLast;
    const bool bExtra = nLast >= 0 && IsIndentOpenChar(s_szTypingRow[nLast]) &&
                        nLast < std::max(m_nCaretByte, m_nAnchorByte);

    for (int64_t i = 0; i < nPosition; ++i) {
        const char16_t c = s_szTypingRow[i];
        if (IsBlank(c)) {
            pOut[n++] = c;
            continue;
        }
        if (IsIndentOpenChar(c) || bExtra) {
            if (UseSpacesForIndent()) {
                const int nIndent = std::clamp(m_nIndentWidth, 1, 128);
                std::fill(pOut + n, pOut + n + nIndent, u' ');
                n += nIndent;
            } else {
                pOut[n++] = u'\t';
            }
        }
        break;
    }
    return n;
}

// ---- Column blocks ----

bool CEditText::RowShowsLine(int64_t nRow)
{
    if (nRow < 0 || nRow >= GetLineCount())
        return false;
    return !(m_nEditFlags & EF_COMPARE_MODE) || ShownRowToViewLine(nRow) >= 0;
}

void CEditText::BlockPartOfRow(int64_t nRow, int64_t nLeftColumn, int64_t nRightColumn, int64_t* pnFrom,
                               int64_t* pnTo, int64_t* pnLength)
{
    // The row is read once; the conversions are ColumnToChar's and
    // PositionToOffset's on its text.
    const int64_t n = std::max<int64_t>(0, GetRowTextW(nRow, s_szTypingRow));
    if (pnLength)
        *pnLength = n;
    const int64_t nTab = std::max(1, m_nTabWidth);
    auto toChar = [n, nTab](int64_t nColumn) {
        int64_t p = 0, c = 0;
        for (; p < n && c < nColumn; ++p)
            c = s_szTypingRow[p] == u'\t' ? (c + nTab) / nTab * nTab : c + 1;
        return c < nColumn ? p + (nColumn - c) : p;
    };
    int64_t f = nLeftColumn > 0 ? toChar(nLeftColumn) : 0;
    int64_t t = nRightColumn > 0 ? toChar(nRightColumn) : 0;
    auto splitsPair = [n](int64_t p) {
        return p > 0 && p < n && QChar::isLowSurrogate(s_szTypingRow[p]) &&
               QChar::isHighSurrogate(s_szTypingRow[p - 1]);
    };
    const bool bZeroWidth = f == t;
    if (splitsPair(f))
        --f;
    if (splitsPair(t))
        t = bZeroWidth ? f : t + 1;
    const int64_t nStart = RowToOffset(nRow);
    auto toOffset = [&](int64_t p) {
        return std::max<int64_t>(nStart + UnitsToBytes(s_szTypingRow, std::clamp<int64_t>(p, 0, n)), m_nBomLength);
    };
    *pnFrom = toOffset(f);
    *pnTo = std::max(*pnFrom, toOffset(t));
}

void CEditText::AppendBlockPartText(int64_t nRow, int64_t nLeftColumn, int64_t nRightColumn, std::u16string& strOut)
{
    int64_t f = 0, t = 0;
    BlockPartOfRow(nRow, nLeftColumn, nRightColumn, &f, &t);
    if (t <= f)
        return;
    // A row holds at most ROW_MAX_BYTES bytes.
    const int64_t nWant = std::min<int64_t>(t - f, ROW_MAX_BYTES);
    const int64_t nRead = std::clamp<int64_t>(m_pBuffer->ReadData(f, g_szRowBytes2, nWant), 0, nWant);
    const int nUnits = nRead > 0 ? BytesToWide(0, 0, g_szRowBytes2, int(nRead), nullptr, 0) : 0;
    if (nUnits <= 0)
        return;
    const size_t nOld = strOut.size();
    strOut.resize(nOld + size_t(nUnits) + 1);
    const int n = BytesToWide(0, 0, g_szRowBytes2, int(nRead), strOut.data() + nOld, nUnits + 1);
    strOut.resize(nOld + size_t(std::max(n, 0)));
}

int CEditText::InsertText(const char* pData, int64_t nCount, int nFlags)
{
    if (!m_pBuffer)
        return 0;
    if (!pData || nCount < 0)
        nCount = 0;
    if (nCount > 0)
        nFlags |= INSERT_TEXT;
    const bool bColumn = (m_nEditFlags & EF_COLUMN_MODE) != 0;
    const bool bBreak = HasLineBreakBytes(pData, nCount);
    // A single line pasted in column mode is typed into every row.
    if (bColumn && !bBreak)
        nFlags &= ~INSERT_AS_GIVEN;
    const bool bBlockPath = (bColumn && (HasSelection() || (nFlags & INSERT_AS_GIVEN))) ||
                            (nFlags & (INSERT_AT_LINE_STARTS | INSERT_REMOVE_INDENT));
    if (!bBlockPath)
        return CEditBase::InsertText(pData, nCount, nFlags);

    enum { JOB_REMOVE_INDENT, JOB_PASTE_LINES, JOB_TYPE, JOB_DELETE } nJob;
    if (nFlags & INSERT_REMOVE_INDENT)
        nJob = JOB_REMOVE_INDENT;
    else if ((nFlags & INSERT_TEXT) && (nFlags & INSERT_AS_GIVEN) && bColumn)
        nJob = JOB_PASTE_LINES;
    else if (nFlags & INSERT_TEXT)
        nJob = JOB_TYPE;
    else
        nJob = JOB_DELETE;

    m_nChangeHead = 0;
    m_nChangeTail = 0;
    const int64_t L0 = m_pBuffer->GetTotalLength();
    // What a stopped run puts back.
    const int nEditVersionBefore = m_nEditVersion;
    const int64_t aSelection[] = {m_nAnchorLine, m_nAnchorByte, m_nAnchorColumn,
                                  m_nCaretLine,  m_nCaretByte,  m_nCaretColumn};
    if (m_nCaretColumn < m_nAnchorColumn)
        std::swap(m_nCaretColumn, m_nAnchorColumn);
    int64_t nLeft = m_nAnchorColumn, nRight = m_nCaretColumn;

    // Rows are edited as view lines while the folds are off (the paste works
    // on the shown rows).
    const bool bFolds = nJob != JOB_PASTE_LINES && m_collapseIndex.IsInUse();
    if (bFolds) {
        m_nAnchorLine = m_collapseIndex.CollapseShownLineToViewLine(m_nAnchorLine);
        m_nCaretLine = m_collapseIndex.CollapseShownLineToViewLine(m_nCaretLine);
        m_collapseIndex.Disable();
    }
    const int64_t r0 = std::min(m_nAnchorLine, m_nCaretLine), r1 = std::max(m_nAnchorLine, m_nCaretLine);
    // In column mode a block takes the text; without one the row start does.
    const bool bInBlock = bColumn && HasSelection();
    const int64_t nTabWidth = std::max(1, m_nTabWidth);
    // Under word wrap a row that continues a line has no line start to edit.
    auto startsLine = [this](int64_t nRow) {
        if (!(m_nEditFlags & EF_WORD_WRAP))
            return true;
        uint32_t nAttr = 0;
        GetRowLineInfo(nRow, &nAttr);
        return (nAttr & uint32_t(nIS_DOC_LINE_BEG)) != 0;
    };
    int64_t nHead = INT64_MAX, nTail = INT64_MAX;
    auto lower = [&](int64_t f, int64_t t) {
        nHead = std::min(nHead, f);
        nTail = std::min(nTail, L0 - t);
    };
    auto units = [this](const char* p, int64_t n) {
        return n > 0 ? std::max(0, BytesToWide(0, 0, p, int(std::min<int64_t>(n, INT_MAX)), nullptr, 0)) : 0;
    };
    int64_t nBlockStart0 = 0;   // the block's start position on its first row
    int64_t nInsertedUnits = 0; // units put in at the first row
    int64_t nAnchorShrink = 0, nCaretShrink = 0;

    // A run over many rows goes to a worker behind the progress dialog and
    // can be stopped; it looks for Stop and reports every so many rows.
    const int64_t nSpanEnd = RowToOffset(r1);
    const int64_t nSpan = std::max<int64_t>(0, nSpanEnd - RowToOffset(r0));
    const bool bJob = EditJobRunsOnWorker(this, nSpan);
    bool bStopped = false;
    CEditJobProgress progress;
    auto stopAt = [&](int64_t nRow) {
        if (!bJob || ((r1 - nRow) & 1023) != 1023)
            return false;
        progress.Report(nSpanEnd - RowToOffset(nRow));
        bStopped = EditJobStopped();
        return bStopped;
    };

    // The rows' edits are noted first and made once the run can no longer
    // be stopped: a stopped run has then touched neither the text nor its
    // history, and any redo there was stays. The rows go from the last up;
    // the buffer takes them in text order, all at once (ReplaceRanges: one
    // stretch of new pieces, so memory follows the rows and undo moves one
    // link).
    using struReplacement = CDynamicBuffer::struReplacement;
    std::vector<struReplacement> edits;
    edits.reserve(size_t(r1 - r0 + 1));
    std::deque<std::string> keptBytes;
    // [f, t) gives way to the n bytes at p.
    auto replace = [&](int64_t f, int64_t t, const char* p, int64_t n) {
        if (t > f || n > 0)
            edits.push_back({f, std::max(f, t), p, std::max<int64_t>(n, 0)});
    };

    auto editRows = [&] {
        switch (nJob) {
        case JOB_REMOVE_INDENT:
            for (int64_t nRow = r1; nRow >= r0; --nRow) {
                if (stopAt(nRow))
                    break;
                if (!startsLine(nRow))
                    continue;
                const int64_t n = std::max<int64_t>(0, GetRowTextW(nRow, s_szTypingRow));
                int64_t k = 0;
                if (n > 0 && s_szTypingRow[0] == u'\t')
                    k = 1;
                else
                    while (k < n && k < nTabWidth && s_szTypingRow[k] == u' ')
                        ++k;
                if (k == 0)
                    continue;
                const int64_t nStart = RowToOffset(nRow);
                const int64_t f = std::max<int64_t>(nStart, m_nBomLength);
                const int64_t t = std::max<int64_t>(nStart + UnitsToBytes(s_szTypingRow, k), m_nBomLength);
                lower(f, t);
                replace(f, t, nullptr, 0);
                if (nRow == m_nAnchorLine)
                    nAnchorShrink = k;
                if (nRow == m_nCaretLine)
                    nCaretShrink = k;
            }
            break;

        case JOB_PASTE_LINES: {
            const int nUnits = units(pData, nCount);
            std::u16string text(size_t(nUnits), u'\0');
            if (nUnits > 0)
                BytesToWide(0, 0, pData, int(nCount), text.data(), nUnits);
            const std::vector<std::u16string> lines = SplitLines(text);
            const int64_t nRows = GetLineCount();
            // The target row of every line: the next row at or after the
            // block's first that shows a line of this side; nRows when none.
            std::vector<int64_t> targets(lines.size(), nRows);
            int64_t nRow = r0;
            for (size_t k = 0; k < lines.size(); ++k) {
                while (nRow < nRows && !RowShowsLine(nRow))
                    ++nRow;
                targets[k] = std::min(nRow, nRows);
                if (nRow < nRows)
                    ++nRow;
            }
            auto encode = [this](const std::u16string& s) {
                std::string out;
                if (s.empty())
                    return out;
                const int n = WideToBytes(0, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr, 0);
                if (n > 0) {
                    out.resize(size_t(n));
                    WideToBytes(0, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr, 0);
                }
                return out;
            };
            // Lines with no row left are appended as new rows, each after the
            // document's line break, in their order.
            size_t nFirstOut = lines.size();
            while (nFirstOut > 0 && targets[nFirstOut - 1] >= nRows)
                --nFirstOut;
            if (nFirstOut < lines.size()) {
                std::u16string tail;
                for (size_t k = nFirstOut; k < lines.size(); ++k)
                    tail += GetLineBreakText() + lines[k];
                const std::string& bytes = keptBytes.emplace_back(encode(tail));
                lower(L0, L0);
                replace(L0, L0, bytes.data(), int64_t(bytes.size()));
                if (nFirstOut == 0)
                    nInsertedUnits = int64_t(lines[0].size());
            }
            nBlockStart0 = ColumnToChar(r0, nLeft);
            for (size_t k = nFirstOut; k-- > 0;) {
                const int64_t nTarget = targets[k];
                if (stopAt(nTarget))
                    break;
                int64_t f = 0, t = 0;
                BlockPartOfRow(nTarget, nLeft, nRight, &f, &t);
                lower(f, t);
                const std::string& bytes = keptBytes.emplace_back(encode(lines[k]));
                // Rows past the block take the line at the block's right edge.
                replace(nTarget <= r1 ? f : t, t, bytes.data(), int64_t(bytes.size()));
                if (k == 0)
                    nInsertedUnits = int64_t(lines[0].size());
            }
            break;
        }

        case JOB_TYPE: {
            const bool bLineStarts = (nFlags & INSERT_AT_LINE_STARTS) && !bInBlock;
            // Overwrite replaces the column right of a zero-width block.
            if (bInBlock && (m_nEditFlags & EF_OVERWRITE) && nLeft == nRight)
                ++nRight;
            nBlockStart0 = ColumnToChar(r0, nLeft);
            nInsertedUnits = units(pData, nCount);
            for (int64_t nRow = r1; nRow >= r0; --nRow) {
                if (stopAt(nRow))
                    break;
                if (!RowShowsLine(nRow) || (bLineStarts && !startsLine(nRow)))
                    continue;
                int64_t f = 0, t = 0;
                if (bLineStarts)
                    f = t = std::max<int64_t>(RowToOffset(nRow), m_nBomLength);
                else
                    BlockPartOfRow(nRow, nLeft, nRight, &f, &t);
                lower(f, t);
                replace(f, t, pData, nCount);
            }
            break;
        }

        case JOB_DELETE: {
            if (nLeft == nRight && (nFlags & INSERT_BACKSPACE) && nLeft > 0) {
                --nLeft;
                // Inside a tab the two columns meet on one position: the
                // column goes to the tab's start.
                if (nLeft > 0)
                    for (int64_t nRow = r0; nRow <= r1; ++nRow)
                        if (RowShowsLine(nRow) && ColumnToChar(nRow, nLeft) == ColumnToChar(nRow, nRight)) {
                            nLeft = nLeft / nTabWidth * nTabWidth;
                            break;
                        }
            } else if (nLeft == nRight && (nFlags & INSERT_DELETE)) {
                ++nRight;
                for (int64_t nRow = r0; nRow <= r1; ++nRow) {
                    if (!RowShowsLine(nRow))
                        continue;
                    const int64_t p = ColumnToChar(nRow, nRight);
                    if (p <= GetRowLength(nRow) && CharToColumn(nRow, p) != nRight) {
                        nRight = (nRight + nTabWidth - 1) / nTabWidth * nTabWidth;
                        break;
                    }
                }
            }
            for (int64_t nRow = r1; nRow >= r0; --nRow) {
                if (stopAt(nRow))
                    break;
                if (!RowShowsLine(nRow))
                    continue;
                int64_t f = 0, t = 0, nLength = 0;
                BlockPartOfRow(nRow, nLeft, nRight, &f, &t, &nLength);
                if ((nFlags & INSERT_BACKSPACE) && nLength > 0 && ColumnToChar(nRow, nLeft) >= nLength) {
                    // Backspace on a row that ends left of the block takes its
                    // last character.
                    t = PositionToOffset(nRow, nLength);
                    f = PositionToOffset(nRow, PositionBefore(nRow, nLength));
                }
                if (t <= f)
                    continue;
                lower(f, t);
                replace(f, t, nullptr, 0);
            }
            break;
        }
        }
        // A Stop answered after the last row takes the whole run back too.
        if (bJob && !bStopped && !EditJobCommits())
            bStopped = true;
        if (bStopped)
            return;
        m_nEditVersion = m_pBuffer->PushVersion(0, 0);
        std::reverse(edits.begin(), edits.end());
        if (!m_pBuffer->ReplaceRanges(m_nEditVersion, edits)) {
            // No memory for it (said already) or the file could not be
            // read: the text is as it was, and so is the selection. The
            // empty version goes again.
            uint32_t nIgnored = 0;
            if (m_pBuffer->GetCurrentVersion() == m_nEditVersion && m_pBuffer->Undo(nIgnored)) {
                m_pBuffer->Recount();
                m_pBuffer->DiscardRedo();
            }
            bStopped = true;
        }
    };
    if (bJob) {
        const CEditJobStopOffer stop(QStringLiteral("Do you want to stop the operation?"));
        // Without a worker nothing ran: as stopped.
        if (RunEditJob({this}, CGlobalComponent::TranslateText(QStringLiteral("Editing the text")), nSpan, editRows) <
            0)
            bStopped = true;
    } else {
        editRows();
    }
    if (bStopped) {
        // Nothing was edited: the selection goes back as it was, and
        // characters noted as lost for it never went in.
        CheckLostCharacters();
        m_nEditVersion = nEditVersionBefore;
        if (bFolds)
            m_collapseIndex.Enable();
        m_nAnchorLine = aSelection[0];
        m_nAnchorByte = aSelection[1];
        m_nAnchorColumn = aSelection[2];
        m_nCaretLine = aSelection[3];
        m_nCaretByte = aSelection[4];
        m_nCaretColumn = aSelection[5];
        m_nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
        UpdateCaret(7);
        return 0;
    }

    // Typed into every row: so is each character lost on the way.
    if (nJob == JOB_TYPE && nCount > 0)
        ScaleLostCharacters(std::count_if(edits.begin(), edits.end(),
                                          [&](const struReplacement& e) { return e.m_pBytes == pData; }));
    // The buffer holds its own copy: the list's room goes before the
    // re-index needs its own.
    std::vector<struReplacement>().swap(edits);
    keptBytes.clear();
    // One re-index for the whole edit.
    nHead = std::min(nHead, L0);
    nTail = std::min(nTail, L0 - nHead);
    m_nChangeHead = nHead;
    m_nChangeTail = nTail;
    const uint32_t nFormat = DetectFormatAfterEdit();
    const int64_t nAnchorLine = m_nAnchorLine, nCaretLine = m_nCaretLine;
    int64_t h = nHead, t = nTail;
    ReindexRange(L0, &h, &t, (m_nEditFlags & EF_WORD_WRAP) ? 1 : 0, nFormat, 1);
    // The re-index turns the folds back on; the positions below are still
    // on view lines.
    if (bFolds)
        m_collapseIndex.Disable();

    switch (nJob) {
    case JOB_REMOVE_INDENT:
        m_nAnchorByte = std::max<int64_t>(0, m_nAnchorByte - nAnchorShrink);
        m_nCaretByte = std::max<int64_t>(0, m_nCaretByte - nCaretShrink);
        m_nAnchorColumn = CharToColumn(m_nAnchorLine, m_nAnchorByte);
        m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
        break;
    case JOB_TYPE:
        if (bBreak) {
            // Every row of the block was split: the caret goes to the
            // second half of the last one.
            m_nPrevAnchorLine = nAnchorLine;
            m_nPrevCaretLine = nCaretLine;
            m_nAnchorLine = m_nCaretLine = r1 + (r1 - r0) + 1;
            m_nAnchorByte = m_nCaretByte = 0;
            m_nAnchorColumn = m_nCaretColumn = 0;
            break;
        }
        if ((nFlags & INSERT_AT_LINE_STARTS) && !bInBlock) {
            // The selection keeps covering the same text.
            m_nAnchorByte += nInsertedUnits;
            m_nCaretByte += nInsertedUnits;
            m_nAnchorColumn = CharToColumn(m_nAnchorLine, m_nAnchorByte);
            m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
            break;
        }
        [[fallthrough]];
    case JOB_PASTE_LINES: {
        // A block of zero width right of what went into the first row.
        const int64_t nColumn = CharToColumn(r0, nBlockStart0 + nInsertedUnits);
        m_nAnchorColumn = m_nCaretColumn = nColumn;
        m_nAnchorByte = ColumnToChar(m_nAnchorLine, nColumn);
        m_nCaretByte = ColumnToChar(m_nCaretLine, nColumn);
        break;
    }
    case JOB_DELETE: {
        // The block collapses to zero width at its left edge.
        const int64_t nColumn = CharToColumn(m_nAnchorLine, ColumnToChar(m_nAnchorLine, nLeft));
        m_nAnchorColumn = m_nCaretColumn = nColumn;
        m_nAnchorByte = ColumnToChar(m_nAnchorLine, nColumn);
        m_nCaretByte = ColumnToChar(m_nCaretLine, nColumn);
        break;
    }
    }
    m_nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    if (bFolds) {
        m_collapseIndex.Enable();
        m_nAnchorLine = m_collapseIndex.ViewLineToCollapseShownLine(m_nAnchorLine);
        m_nCaretLine = m_collapseIndex.ViewLineToCollapseShownLine(m_nCaretLine);
    }
    m_pBuffer->SetChangedRegion(uint64_t(m_nChangeHead), uint64_t(m_nChangeTail));
    UpdateCaret(7);
    return FinishEdit();
}
