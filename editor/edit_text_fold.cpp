// The text window's folding: the level commands, Mark as Code Block and the
// tag selection, fold clicks in the gutter, and the overlays' state (the
// selected word and the framed block tags) with the selection status.

#include "editor/edit_flags.h"
#include "editor/edit_host.h"
#include "editor/edit_text.h"

#include "core/global_component.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"
#include "text/syntax_record.h"
#include "text/text_adapter.h"

#include <algorithm>

namespace {

// Folds and unfolds blocks of text, wraps a selection in block tags, and keeps the selected word,
// the framed tags and the status text in step with the selection. Caret, anchor and first visible
// line are shown rows, which leave out collapsed lines, while m_codeBlockTree is asked in view
// lines; m_collapseIndex converts between the two. A fold command saves caret and anchor as text
// offsets, changes the tree, rebuilds the index from it, and only then sets the positions again,
// because the rebuild renumbers the shown rows. The view update and HighlightCurrentWord come
// last, when the positions are final.
constexpr uint32_t VU_SCROLL_AND_REDRAW = VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW;
// The status text counts at most this many lines past the first.
constexpr int64_t nSTATUS_MAX_LINES = 100;

// The row the selected word is read from; the drawing has its own buffers.
char16_t s_szWordRow[ROW_TEXT_SIZE];

} // namespace

// ---- Selected word and block tags ----

QString CEditText::GetSelectedWord()
{
    // A word never spans rows, so a selection over several rows counts as none, like an empty one.
    if (m_nAnchorLine != m_nCaretLine || m_nAnchorByte == m_nCaretByte)
        return QString();
    const int64_t n = std::max<int64_t>(GetRowTextW(m_nCaretLine, s_szWordRow), 0);
    // The selection may have been made backwards; s is its left end and e the place after its
    // right end.
    const int64_t s = std::min(m_nAnchorByte, m_nCaretByte), e = std::max(m_nAnchorByte, m_nCaretByte);
    if (e > n)
        return QString();
    // Only a whole word counts. In "int foo;" the selection 4 to 7 gives "FOO", while 4 to 6 is
    // refused below because the unit at 6 is still a word character.
    if (s > 0 && CGlobalComponent::IsWordChar(s_szWordRow[s - 1]))
        return QString();
    if (e < n && CGlobalComponent::IsWordChar(s_szWordRow[e]))
        return QString();
    for (int64_t i = s; i < e; ++i)
        if (!CGlobalComponent::IsWordChar(s_szWordRow[i]))
            return QString();
    // The result is a copy, since s_szWordRow is shared and the next reader overwrites it. Upper
    // case makes words that differ only in case compare equal.
    return QString::fromUtf16(s_szWordRow + s, qsizetype(e - s)).toUpper();
}

// Called once the caret has settled: takes the word now selected and has the adapter look for the
// block at the caret. RefreshHighlights does the same for the word but clears the block tags
// instead.
void CEditText::HighlightCurrentWord()
{
    // Texts over the code collapse limit get neither word nor tag highlights; the stored word
    // stays as it was.
    if (m_pBuffer && m_pBuffer->GetTotalLength() > g_nMaxFileSizeForCodeCollapse.load())
        return;
    const QString strWord = GetSelectedWord();
    // The full redraw is paid for only when the word changes, so moving the caret with nothing
    // selected costs none.
    if (strWord != m_strSelectedWord) {
        m_strSelectedWord = strWord;
        RedrawVisible();
    }
    UpdateTagFrames(true);
}

void CEditText::RefreshHighlights()
{
    if (m_pBuffer && m_pBuffer->GetTotalLength() > g_nMaxFileSizeForCodeCollapse.load())
        return;
    const QString strWord = GetSelectedWord();
    if (strWord != m_strSelectedWord) {
        m_strSelectedWord = strWord;
        RedrawVisible();
    }
    UpdateTagFrames(false);
}

// Redraws just the rows whose tag frames may change: the two lines handed out by TakeBlockTagLines
// and those of the current start and end tag.
void CEditText::UpdateTagFrames(bool bFind)
{
    if (!m_pActiveAdapter || !m_pSyntaxRecord || m_pSyntaxRecord == &g_DefaultSyntaxRecord)
        return;
    if (bFind)
        m_pActiveAdapter->FindBlockAtCaret(this);
    else
        m_pActiveAdapter->ClearBlockTags();
    // A line of -1 means no tag. Entries that the calls below leave alone keep it and are skipped
    // in the loop.
    int64_t aLines[4] = {-1, -1, -1, -1};
    if (!m_pActiveAdapter->TakeBlockTagLines(&aLines[0], &aLines[1]))
        return;
    int nColumn = 0, nAfter = 0;
    m_pActiveAdapter->GetBlockStartTag(&aLines[2], &nColumn, &nAfter);
    m_pActiveAdapter->GetBlockEndTag(&aLines[3], &nColumn, &nAfter);
    const bool bFolds = m_collapseIndex.IsInUse() != 0;
    for (int i = 0; i < 4; ++i) {
        if (aLines[i] < 0)
            continue;
        // The adapter's tag lines are view lines and DrawRows is given shown rows, so they are
        // converted while folds are in use.
        if (bFolds)
            aLines[i] = m_collapseIndex.ViewLineToCollapseShownLine(aLines[i]);
        // A row is drawn once even if it occurs twice: {4, 9, 4, 12} draws 4, 9 and 12. The search
        // looks at entries already converted, so two lines that map to one shown row also count as
        // the same.
        if (std::find(aLines, aLines + i, aLines[i]) == aLines + i)
            DrawRows(aLines[i], aLines[i], DR_SINGLE_ROW);
    }
}

// ---- Selection status ----

QString CEditText::GetSelectionStatus()
{
    if (!HasSelection())
        return QString();
    int64_t r1 = m_nAnchorLine, p1 = m_nAnchorByte, r2 = m_nCaretLine, p2 = m_nCaretByte;
    int64_t nCount = 0;
    // In column mode the selection is a rectangle, so rows and columns are put in order
    // separately; otherwise row and position are swapped as a pair.
    if (m_nEditFlags & EF_COLUMN_MODE) {
        if (r2 < r1)
            std::swap(r1, r2);
        if (p2 < p1)
            std::swap(p1, p2);
        // Rows are counted one by one, so the limit bounds the work; a larger selection shows no
        // status.
        if (r2 - r1 > nSTATUS_MAX_LINES)
            return QString();
        const int64_t nEol = GetLineEndStyle() == LINE_END_DOS ? 2 : 1;
        for (int64_t j = r1; j <= r2; ++j) {
            const int64_t n = GetRowLength(j);
            // A row that ends inside the rectangle adds only what it has, and one that ends before
            // it adds nothing. With columns 2 to 5 and rows of 10, 4 and 1, the count is 3 + 2 +
            // 0, plus two line ends: 9 in a CR LF text.
            if (n >= p2)
                nCount += p2 - p1;
            else if (n >= p1)
                nCount += n - p1;
            if (j < r2)
                nCount += nEol;
        }
    } else {
        if (r2 < r1 || (r2 == r1 && p2 < p1)) {
            std::swap(r1, r2);
            std::swap(p1, p2);
        }
        // Folded and wrapped rows would give misleading numbers, so both ends become document
        // positions before the limit is checked and the lines are counted.
        ShownToDocPosition(&r1, &p1);
        ShownToDocPosition(&r2, &p2);
        if (r2 - r1 > nSTATUS_MAX_LINES)
            return QString();
        for (int64_t j = r1; j < r2; ++j)
            nCount += std::max<int64_t>(GetDocLineByIndexCRLF(j), 0);
        // The loop added the lines from their starts, so the part before p1 comes off and the part
        // before p2 goes on. From position 4 of a line of 10, over a line of 8, to position 3
        // gives 10 + 8 + 3 - 4 = 17. The difference may be negative by itself.
        nCount += p2 - p1;
    }
    const QString strFormat = CGlobalComponent::TranslateText(
        QStringLiteral("From [%I64d, %I64d] to (%I64d, %I64d), %I64d characters."));
    // Lines and positions are held from 0 and shown from 1.
    return CvFormat(strFormat, {r1 + 1, p1 + 1, r2 + 1, p2 + 1, nCount}).left(1050);
}

// ---- Fold marks in the gutter ----

// Without line numbers the gutter is a 3-pixel strip that shows no marks:
// its points select text.
bool CEditText::InFoldColumn(QPoint pt) const { return g_bShowLineNumbers && pt.x() <= m_nGutterWidth - 3; }

// Tells whether a click on this shown row can toggle a fold. For a row outside the text *pbStart
// is not written, so callers set it beforehand.
bool CEditText::IsFoldMarkRow(int64_t nRow, bool* pbStart)
{
    if (nRow < 0 || nRow >= GetLineCount())
        return false;
    int bStarts = 0, bCollapsed = 0, nEnclosing = 0, nContinuing = 0, nBits = 0;
    m_codeBlockTree.GetBlockInfoAtLine(m_collapseIndex.CollapseShownLineToViewLine(nRow), bStarts, bCollapsed,
                                       nEnclosing, nContinuing, nBits);
    if (pbStart)
        *pbStart = (nBits & nBLOCK_STARTS_HERE) != 0;
    // Besides a block's start, a row has a mark when fewer blocks continue than enclose it: with 3
    // enclosing and 2 continuing, one ends here.
    return (nBits & nBLOCK_STARTS_HERE) || nContinuing < nEnclosing;
}

void CEditText::TrackGutterCursor(QPoint pt)
{
    if (m_nEditFlags & EF_COMPARE_MODE)
        return;
    bool bHand = false;
    if (InFoldColumn(pt)) {
        if (!m_collapseIndex.IsInUse())
            return;
        bHand = IsFoldMarkRow(RowAtY(pt.y()), nullptr);
    }
    // The flag is 1 for the I-beam and 0 for the hand, so equality here means the wrong cursor is
    // showing. Mouse moves that change nothing do not set the cursor again.
    if (m_bIBeamCursor == (bHand ? 1 : 0)) {
        m_bIBeamCursor = bHand ? 0 : 1;
        OnSetCursor();
    }
}

// Valid only right after SetCaretByOffset was called with the same offset. If the caret's row then
// shows another view line than the one holding the offset, that line is inside a collapsed block.
bool CEditText::IsOffsetHidden(int64_t nOffset)
{
    return m_collapseIndex.IsInUse() && GetViewLineOfOffset(nOffset) != ShownRowToViewLine(m_nCaretLine);
}

// Moves the caret to the start of the next shown row, or to the end of the last row when there is
// none, so that a selection ending in a collapsed block takes in the block's whole row.
void CEditText::CaretPastHiddenPlace()
{
    if (m_nCaretLine + 1 < GetLineCount()) {
        ++m_nCaretLine;
        m_nCaretByte = 0;
        m_nCaretColumn = 0;
    } else {
        m_nCaretByte = GetRowLength(m_nCaretLine);
        m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    }
    MeasureCaret(m_nCaretLine, m_nCaretByte);
}

// Returns 1 when a fold was toggled and 0 when the point has no fold mark, with nothing changed.
int CEditText::ToggleFoldAtPoint(QPoint pt)
{
    if ((m_nEditFlags & EF_COMPARE_MODE) || !InFoldColumn(pt) || !m_collapseIndex.IsInUse())
        return 0;
    const int64_t nRow = RowAtY(pt.y());
    bool bStart = false;
    if (!IsFoldMarkRow(nRow, &bStart))
        return 0;
    const int64_t nViewLine = m_collapseIndex.CollapseShownLineToViewLine(nRow);
    // Offsets into the text survive the toggle; shown row numbers do not.
    const int64_t a = PositionToOffset(m_nAnchorLine, m_nAnchorByte);
    const int64_t c = PositionToOffset(m_nCaretLine, m_nCaretByte);

    m_codeBlockTree.ToggleBlockAtLine(nViewLine);
    m_codeBlockTree.BuildCollapseLineIndex(&m_collapseIndex, GetViewLineCount());

    const bool bOneRow = m_nAnchorLine == m_nCaretLine;
    const int64_t nNotedLine = m_collapseIndex.CollapseShownLineToViewLine(m_nCaretLine);
    // The smaller offset becomes the anchor, so a backward selection comes out forward. The step
    // below relies on this when it widens the selection downwards from the anchor's row.
    SetCaretByOffset(std::min(a, c), 1);
    SetCaretByOffset(std::max(a, c), 0);
    if (!bOneRow) {
        if (IsOffsetHidden(std::max(a, c))) {
            m_nAnchorByte = 0;
            m_nAnchorColumn = 0;
            CaretPastHiddenPlace();
        }
    } else if (m_collapseIndex.CollapseShownLineToViewLine(m_nCaretLine) != nNotedLine) {
        m_nCaretLine = m_nAnchorLine = m_collapseIndex.ViewLineToCollapseShownLine(nViewLine);
        m_nCaretByte = m_nAnchorByte = 0;
        m_nCaretColumn = m_nAnchorColumn = 0;
        MeasureCaret(m_nCaretLine, 0);
    }

    // A click on an end mark toggles a block that may start far above the window, so its first row
    // is brought to the middle. With r = 40, a height of 600 and rows of 20, the first visible row
    // becomes 40 - 15 = 25.
    if (!bStart) {
        const int64_t r = m_collapseIndex.ViewLineToCollapseShownLine(m_codeBlockTree.GetLastToggledLine());
        const int nPage = GetRowsPerPage();
        if (r < m_nFirstVisibleLine || r > m_nFirstVisibleLine + nPage) {
            const int rh = g_nRowHeight > 0 ? g_nRowHeight : 1;
            m_nFirstVisibleLine = std::max<int64_t>(0, r - (m_nClientHeight / rh) / 2);
        }
    }
    SendViewUpdate(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES);
    HighlightCurrentWord();
    return 1;
}

// ---- Level commands ----

void CEditText::ApplyFoldLevels(int nCommand, int nExpandStart, int nExpandEnd, int nCollapseStart,
                                int nCollapseEnd, int nTagType)
{
    // Taken before the tree changes, as in ToggleFoldAtPoint; a == c further down means that
    // nothing is selected.
    const int64_t a = PositionToOffset(m_nAnchorLine, m_nAnchorByte);
    const int64_t c = PositionToOffset(m_nCaretLine, m_nCaretByte);
    const bool bSeveralRows = m_nAnchorLine != m_nCaretLine;
    int64_t nLine1 = m_nAnchorLine, nLine2 = m_nCaretLine;
    if (m_collapseIndex.IsInUse()) {
        nLine1 = m_collapseIndex.CollapseShownLineToViewLine(nLine1);
        nLine2 = m_collapseIndex.CollapseShownLineToViewLine(nLine2);
    }
    // 1 expands all, 2 collapses all, and any other command goes by the level ranges, which the
    // first two do not read. The selection is passed to all three.
    switch (nCommand) {
    case 1:
        m_codeBlockTree.ExpandAll(nLine1, m_nAnchorByte, nLine2, m_nCaretByte);
        break;
    case 2:
        m_codeBlockTree.CollapseAll(nLine1, m_nAnchorByte, nLine2, m_nCaretByte);
        break;
    default:
        m_codeBlockTree.ExpandCollapseByLevels(nExpandStart, nExpandEnd, nCollapseStart, nCollapseEnd, nTagType,
                                               nLine1, m_nAnchorByte, nLine2, m_nCaretByte);
        break;
    }
    m_codeBlockTree.BuildCollapseLineIndex(&m_collapseIndex, GetViewLineCount());

    // Without a selection the message never appears. With one that held no block, the return
    // leaves caret and scroll position as they were.
    if (a != c && !m_codeBlockTree.WasBlockInRange()) {
        PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral(
                               "When you select some text, Corvantis will only try to exapnd or collapse blocks "
                               "in selection. Please select blocks to expand or collapse!")),
                           CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
        return;
    }

    // Collapsing can hide the selection's end, so the selection is made forward and its end moved
    // out of the fold. The other commands keep its direction.
    if (nCommand == 2) {
        SetCaretByOffset(std::min(a, c), 1);
        SetCaretByOffset(std::max(a, c), 0);
        if (IsOffsetHidden(std::max(a, c))) {
            if (bSeveralRows) {
                CaretPastHiddenPlace();
            } else {
                // The block's first row holds the caret; the place it had is
                // gone, so it takes the row's start.
                m_nCaretByte = m_nAnchorByte = 0;
                m_nCaretColumn = m_nAnchorColumn = 0;
                MeasureCaret(m_nCaretLine, 0);
            }
        }
    } else {
        SetCaretByOffset(a, 1);
        SetCaretByOffset(c, 0);
        if (nCommand == 0 && IsOffsetHidden(c)) {
            m_nCaretByte = 0;
            m_nCaretColumn = 0;
            MeasureCaret(m_nCaretLine, 0);
        }
    }
    // The view scrolls only when the caret has left it, and then puts the caret halfway down: row
    // 100 with 30 rows a page gives first row 85.
    const int nPage = GetRowsPerPage();
    if (m_nCaretLine < m_nFirstVisibleLine || m_nCaretLine > m_nFirstVisibleLine + nPage)
        m_nFirstVisibleLine = std::max<int64_t>(0, m_nCaretLine - nPage / 2);
    SendViewUpdate(VU_SCROLL_AND_REDRAW);
    HighlightCurrentWord();
}

void CEditText::ExpandCollapse(int nExpandStart, int nExpandEnd, int nCollapseStart, int nCollapseEnd,
                               int nTagType)
{
    ApplyFoldLevels(0, nExpandStart, nExpandEnd, nCollapseStart, nCollapseEnd, nTagType);
}

void CEditText::ExpandAll()
{
    if (m_collapseIndex.HasNoHiddenLines())
        return;
    ApplyFoldLevels(1, 1, 30, 30, 30, 0);
}

void CEditText::CollapseAll() { ApplyFoldLevels(2, 30, 30, 1, 30, 0); }

// Expands with an empty range at the caret. The selection is given up only after the checks, so it
// survives when there is nothing to expand.
void CEditText::ExpandAroundCaret()
{
    if (m_codeBlockTree.IsEmpty() || !m_collapseIndex.IsInUse() || m_collapseIndex.HasNoHiddenLines())
        return;
    m_nAnchorByte = m_nCaretByte;
    m_nAnchorColumn = m_nCaretColumn;
    m_nAnchorLine = m_nCaretLine;
    ExpandAll();
}

// Index and tree are emptied together, since the index is built from the tree and would otherwise
// describe blocks that are gone.
int CEditText::ResetCodeBlocks()
{
    m_collapseIndex.RemoveAll();
    m_codeBlockTree.RemoveAll();
    return 1;
}

// ---- Mark as Code Block and the tag selection ----

void CEditText::MarkAsCodeBlock()
{
    // Word wrap and column mode never hold together: the one turned off is
    // turned on again.
    uint64_t nLeft = 0;
    if (m_nEditFlags & EF_WORD_WRAP)
        nLeft = CMD_EDIT_WORD_WRAP;
    else if (m_nEditFlags & EF_COLUMN_MODE)
        nLeft = CMD_EDIT_COLUMN_MODE;
    // The commands are toggles, so the same one sent again at the end turns the mode back on. This
    // comes before any position is read, because leaving word wrap renumbers the rows.
    if (nLeft && m_pHost)
        m_pHost->SendViewMessage(WM_COMMAND, nLeft, 0);

    // Only the rows need ordering: both byte positions are replaced below, so a backward selection
    // within one row needs no swap.
    if (m_nAnchorLine > m_nCaretLine) {
        std::swap(m_nAnchorLine, m_nCaretLine);
        std::swap(m_nAnchorByte, m_nCaretByte);
        std::swap(m_nAnchorColumn, m_nCaretColumn);
    }
    const int64_t n = std::max<int64_t>(GetRowTextW(m_nAnchorLine, s_szWordRow), 0);
    int64_t nIndent = 0;
    while (nIndent < n && (s_szWordRow[nIndent] == u' ' || s_szWordRow[nIndent] == u'\t'))
        ++nIndent;
    // The tags take the indent of the selection's first row. It is copied out of the shared row
    // buffer here.
    const QString strIndent = QString::fromUtf16(s_szWordRow, qsizetype(nIndent));
    const int nLineEnd = GetLineEndStyle();
    const QString strBreak = nLineEnd == LINE_END_UNIX ? QStringLiteral("\n")
                             : nLineEnd == LINE_END_MAC ? QStringLiteral("\r")
                                                         : QStringLiteral("\r\n");
    const QString strStartTag = m_pSyntaxRecord && m_pSyntaxRecord->m_pszCodeBlockStartTag
                                    ? QString::fromUtf16(m_pSyntaxRecord->m_pszCodeBlockStartTag)
                                    : QString();
    const QString strEndTag = m_pSyntaxRecord && m_pSyntaxRecord->m_pszCodeBlockEndTag
                                  ? QString::fromUtf16(m_pSyntaxRecord->m_pszCodeBlockEndTag)
                                  : QString();

    const QString strBefore = strIndent + strStartTag + strBreak;
    QString strAfter;
    m_nAnchorByte = 0;
    m_nAnchorColumn = 0;
    // The selection grows to whole rows. If a row follows, the caret goes to its start and the end
    // tag is inserted there with its own line break. The last row has no line end to rely on, so
    // the break comes before the end tag.
    if (m_nCaretLine + 1 < GetLineCount()) {
        ++m_nCaretLine;
        m_nCaretByte = 0;
        m_nCaretColumn = 0;
        strAfter = strIndent + strEndTag + strBreak;
    } else {
        m_nCaretByte = GetRowLength(m_nCaretLine);
        m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
        strAfter = strBreak + strIndent + strEndTag;
    }
    MeasureCaret(m_nCaretLine, m_nCaretByte);
    InsertAroundSelection(0, strBefore, strAfter);
    m_codeBlockTree.BuildCollapseLineIndex(&m_collapseIndex, GetViewLineCount());

    if (nLeft && m_pHost) {
        m_pHost->SendViewMessage(WM_COMMAND, nLeft, 0);
    } else {
        SendViewUpdate(VU_SCROLL_AND_REDRAW);
        HighlightCurrentWord();
    }
}

void CEditText::SelectBetweenTags()
{
    if (!m_pActiveAdapter)
        return;
    int64_t nStartLine = -1, nEndLine = -1;
    int nStartColumn = -1, nStartAfter = -1, nEndColumn = -1, nEndAfter = -1;
    m_pActiveAdapter->GetBlockStartTag(&nStartLine, &nStartColumn, &nStartAfter);
    m_pActiveAdapter->GetBlockEndTag(&nEndLine, &nEndColumn, &nEndAfter);
    // Both tags must be known; with one missing the selection is left untouched.
    if (nStartLine < 0 || nEndLine < 0)
        return;
    if (m_collapseIndex.IsInUse()) {
        nStartLine = m_collapseIndex.ViewLineToCollapseShownLine(nStartLine);
        nEndLine = m_collapseIndex.ViewLineToCollapseShownLine(nEndLine);
    }
    m_nAnchorLine = m_nPrevAnchorLine = nStartLine;
    m_nAnchorByte = nStartColumn;
    m_nAnchorColumn = CharToColumn(m_nAnchorLine, m_nAnchorByte);
    m_nCaretLine = m_nPrevCaretLine = nEndLine;
    m_nCaretByte = nEndAfter;
    m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    // Derived from the caret's new row and byte, so it has to follow them.
    m_nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    MeasureCaret(m_nCaretLine, m_nCaretByte);
    SendViewUpdate(VU_SCROLL_POSITIONS | VU_SHOW_CARET | VU_REDRAW);
}
