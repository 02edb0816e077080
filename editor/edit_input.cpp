// Caret moves, keys, the mouse and the caret-placing commands of the
// editor windows.

#include "editor/edit_base.h"
#include "platform/installation_points.h"
#include "editor/edit_bin.h"
#include "editor/edit_host.h"

#include "core/global_component.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"

#include <algorithm>

namespace {

// A row's text for the surrogate tests; apart from the buffers the text
// readers and the drawing fill.
constexpr int nINPUT_TEXT_UNITS = 65536;
// One scratch row shared by KeepCaretOffPairs, StepInRow and OnLButtonDblClk. Its content holds
// only until the next of them reads a row, so no text may be kept here across a call to another.
char16_t s_szInputText[nINPUT_TEXT_UNITS + 2];

bool DefaultCapsLockQuery() { return false; }
// Never null: SetCapsLockQuery puts the default back in place of a null pointer, so IsCapsLockOn
// calls it without a test.
bool (*g_pfnIsCapsLockOn)() = DefaultCapsLockQuery;

} // namespace

void CEditBase::SetCapsLockQuery(bool (*pfnIsCapsLockOn)())
{
    g_pfnIsCapsLockOn = pfnIsCapsLockOn ? pfnIsCapsLockOn : DefaultCapsLockQuery;
}

bool CEditBase::IsCapsLockOn() { return g_pfnIsCapsLockOn(); }

namespace {
// The bool exists for the side effect of its initialiser, which registers the check during static
// initialisation. The check reports true once a query other than the default is in place.
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("Caps Lock query", [] { return g_pfnIsCapsLockOn != DefaultCapsLockQuery; });
} // namespace

// ---- Notifications ----

void CEditBase::SendViewUpdate(uint32_t nBits)
{
    if (m_pHost)
        m_pHost->SendViewMessage(WM_VIEW_UPDATE, nBits, 0);
}

// Posted rather than sent, so callers can ask for it in the middle of handling a key without the
// view acting on it at once.
void CEditBase::PostRefreshTitle()
{
    if (m_pHost)
        m_pHost->PostViewMessage(WM_REFRESH_TITLE, 0, 0);
}

void CEditBase::NotifyCompareFrame()
{
    if (m_pHost)
        m_pHost->SendFrameMessage(WM_SHOW_COMPARED_LINES, 0, 0);
}

// Without a host Ctrl counts as released, so CaretUp and CaretDown then move the caret instead of
// scrolling.
bool CEditBase::IsControlHeld() const { return m_pHost && m_pHost->IsControlDown(); }

// ---- Anchor ----

void CEditBase::AnchorFollowsCaret()
{
    // With Shift down the anchor stays where it is and the moved caret extends the selection;
    // otherwise the selection collapses onto the caret.
    if (m_nEditFlags & EF_SHIFT_DOWN)
        return;
    DropSelection();
}

void CEditBase::DropSelection()
{
    // The old anchor row is saved before it is overwritten. Row, position and column of the anchor
    // then move together, so that both normal and column selections become empty.
    m_nPrevAnchorLine = m_nAnchorLine;
    m_nAnchorLine = m_nCaretLine;
    m_nAnchorByte = m_nCaretByte;
    m_nAnchorColumn = m_nCaretColumn;
}

// Columns are not compared. The anchor may lie before or after the caret; either order counts as a
// selection.
bool CEditBase::HasSelection() const { return m_nAnchorLine != m_nCaretLine || m_nAnchorByte != m_nCaretByte; }

// A caret carried onto another row never splits a surrogate pair there.
void CEditBase::KeepCaretOffPairs()
{
    if (m_nCaretByte <= 0)
        return;
    const int64_t n = std::clamp<int64_t>(GetRowTextW(m_nCaretLine, s_szInputText), 0, nINPUT_TEXT_UNITS);
    // With a pair at units 4 and 5, a caret carried to 5 goes back to 4 and its column is
    // recomputed. A caret at or past the end of the row has no unit under it and is left as it is.
    if (m_nCaretByte < n && QChar::isLowSurrogate(s_szInputText[m_nCaretByte]) &&
        QChar::isHighSurrogate(s_szInputText[m_nCaretByte - 1])) {
        --m_nCaretByte;
        m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    }
}

// Steps one position right (+1) or left (-1) from nPos in the row, over a
// surrogate pair whole.
int64_t CEditBase::StepInRow(int64_t nRow, int64_t nPos, int nDirection)
{
    // The length is clamped to the buffer, so a negative result reads as an empty row and the
    // tests below stay inside the text read.
    const int64_t n = std::clamp<int64_t>(GetRowTextW(nRow, s_szInputText), 0, nINPUT_TEXT_UNITS);
    if (nDirection > 0) {
        // With a pair at units 3 and 4, a step right from 3 gives 5. The result is not held to the
        // row: the caller first checks that there is a position to step to.
        if (nPos + 1 < n && QChar::isHighSurrogate(s_szInputText[nPos]) &&
            QChar::isLowSurrogate(s_szInputText[nPos + 1]))
            return nPos + 2;
        return nPos + 1;
    }
    // The mirror case: from 5, with the pair at 3 and 4, the step gives 3. The test against n
    // keeps the read of the unit before nPos within the row.
    if (nPos - 2 >= 0 && nPos <= n && QChar::isLowSurrogate(s_szInputText[nPos - 1]) &&
        QChar::isHighSurrogate(s_szInputText[nPos - 2]))
        return nPos - 2;
    return nPos - 1;
}

// ---- Caret moves ----

void CEditBase::CaretRight()
{
    // Wrapping comes before the row length is read, because it can change where rows end. The last
    // argument is 1 for moves towards the end of the text and 0 for moves towards its start.
    RewrapAroundCaret(m_nFirstVisibleLine, 1);
    const int64_t nLength = GetRowLength(m_nCaretLine);
    // The caret may stand past the end of its row, since vertical moves keep its position and
    // column mode can push it there. At position 20 in a row of 8 it is first taken to 8, and
    // Right then goes to the start of the next row.
    m_nCaretByte = std::min(m_nCaretByte, nLength);
    if (m_nCaretByte < nLength) {
        m_nCaretByte = StepInRow(m_nCaretLine, m_nCaretByte, 1);
    } else if (m_nCaretLine < GetLineCount() - 1) {
        ++m_nCaretLine;
        m_nCaretByte = 0;
    }
    m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    AnchorFollowsCaret();
}

void CEditBase::CaretLeft()
{
    RewrapAroundCaret(m_nFirstVisibleLine, 0);
    // From position 20 in a row of 8 the caret is first taken to 8, so one Left lands on 7, or on
    // 6 when the row ends in a surrogate pair.
    m_nCaretByte = std::min(m_nCaretByte, GetRowLength(m_nCaretLine));
    if (m_nCaretByte > 0) {
        m_nCaretByte = StepInRow(m_nCaretLine, m_nCaretByte, -1);
    } else if (m_nCaretLine > 0) {
        --m_nCaretLine;
        m_nCaretByte = GetRowLength(m_nCaretLine);
    }
    m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    AnchorFollowsCaret();
}

void CEditBase::CaretDown(int64_t nRows)
{
    const int64_t nLast = std::max<int64_t>(GetLineCount() - 1, 0);
    if (!IsControlHeld()) {
        m_nPrevCaretLine = m_nCaretLine;
        // Only the row is limited to the text. The position is not cut to the new row's length
        // here, so a move through a short row does not by itself lose the place in a longer one.
        m_nCaretLine = std::min(m_nCaretLine + nRows, nLast);
        KeepCaretOffPairs();
        AnchorFollowsCaret();
        UpdateCaretMinScroll(VU_SHOW_CARET);
        return;
    }
    // With Ctrl the text scrolls under a caret that stays in view. With first row 10, caret 15 and
    // 3 rows to go, the first row becomes 13 and the caret stays on 15.
    if (m_nCaretLine - m_nFirstVisibleLine >= nRows && m_nFirstVisibleLine < nLast - nRows) {
        m_nFirstVisibleLine += nRows;
        SendViewUpdate(15);
        return;
    }
    if (m_nFirstVisibleLine >= nLast)
        return;
    // The caret would leave at the top, so it is taken along as the first row: with first row 10,
    // caret 11 and 3 rows to go, both end on 13.
    m_nFirstVisibleLine = std::min(m_nFirstVisibleLine + nRows, nLast);
    m_nPrevCaretLine = m_nCaretLine;
    m_nCaretLine = m_nFirstVisibleLine;
    KeepCaretOffPairs();
    AnchorFollowsCaret();
    UpdateCaretMinScroll(VU_SHOW_CARET);
    // The first row was changed before UpdateCaretMinScroll, which compares only with the value it
    // finds on entry and may see no scroll. The view is therefore told here.
    SendViewUpdate(15);
}

void CEditBase::CaretUp(int64_t nRows)
{
    if (!IsControlHeld()) {
        m_nPrevCaretLine = m_nCaretLine;
        m_nCaretLine = std::max<int64_t>(m_nCaretLine - nRows, 0);
        KeepCaretOffPairs();
        AnchorFollowsCaret();
        UpdateCaretMinScroll(VU_SHOW_CARET);
        return;
    }
    const int nPage = GetRowsPerPage();
    // With first row 10, a page of 20 and 3 rows to go, a caret on 25 stays while the first row
    // becomes 7. A caret on 28 would fall below the new page, whose last row is 26.
    if (m_nFirstVisibleLine + nPage - m_nCaretLine > nRows && m_nFirstVisibleLine >= nRows) {
        m_nFirstVisibleLine -= nRows;
        SendViewUpdate(15);
        return;
    }
    if (m_nFirstVisibleLine == 0)
        return;
    m_nFirstVisibleLine = std::max<int64_t>(m_nFirstVisibleLine - nRows, 0);
    m_nPrevCaretLine = m_nCaretLine;
    // The caret becomes the last row of the new page, or the last row of a shorter text. The inner
    // maximum keeps the upper bound from going below 0 when there are no rows.
    m_nCaretLine = std::clamp<int64_t>(m_nFirstVisibleLine + nPage - 1, 0, std::max<int64_t>(GetLineCount() - 1, 0));
    KeepCaretOffPairs();
    AnchorFollowsCaret();
    UpdateCaretMinScroll(VU_SHOW_CARET);
    SendViewUpdate(15);
}

void CEditBase::UpdateCaretScrolling(uint32_t nBits, bool bCentre)
{
    const int64_t nBytes = MeasureCaret(m_nCaretLine, m_nCaretByte);
    // The caret's offset in the document is the start of its row plus the bytes that MeasureCaret
    // counts before it.
    m_nCaretOffset = RowToOffset(m_nCaretLine) + nBytes;

    const int nOldScrollX = m_nScrollX;
    const int64_t nOldFirst = m_nFirstVisibleLine;
    const int w = m_nClientWidth - m_nGutterWidth;
    // m_nScrollX is 0 or negative and is added to the caret's x. With a text width of 800 and a
    // caret at 850, the scroll becomes -100 and the caret shows at 750, which is 50 from the right
    // edge.
    if (m_nCaretX + m_nScrollX > w - 10)
        m_nScrollX = w - m_nCaretX - 50;
    // A caret left of the text area is brought to 30 from its edge: at x 500 with scroll -600 the
    // scroll becomes -470. Close to the start of the row the minimum stops it at 0.
    if (m_nCaretX + m_nScrollX < 0)
        m_nScrollX = std::min(0, 30 - m_nCaretX);
    const int nPage = GetRowsPerPage();
    // A caret above the page becomes its first row in both modes. Below it, with a page of 20 and
    // the caret on row 100, centring gives first row 90 and the smallest scroll gives 81.
    if (m_nCaretLine < m_nFirstVisibleLine)
        m_nFirstVisibleLine = m_nCaretLine;
    else if (m_nCaretLine >= m_nFirstVisibleLine + nPage)
        m_nFirstVisibleLine = bCentre ? m_nCaretLine - nPage / 2 : m_nCaretLine - nPage + 1;
    m_nFirstVisibleLine = std::max<int64_t>(m_nFirstVisibleLine, 0);

    // A scroll moves everything, so the view gets one message that includes a redraw. Without a
    // scroll nothing is sent, and only the parts asked for in nBits are repainted directly.
    if (m_nScrollX != nOldScrollX || m_nFirstVisibleLine != nOldFirst) {
        SendViewUpdate(nBits | VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW);
    } else {
        if (nBits & VU_REDRAW)
            RedrawSelectionChange();
        if (nBits & VU_SHOW_CARET) {
            RedrawRow(m_nCaretLine, 0, 0);
            RestartCaretBlink();
        }
    }
    if (!IsBusy())
        if (CEditFrameServices* pFrame = GetEditFrameServices())
            pFrame->SetStatusPosition(this, m_nCaretLine, m_nCaretByte);
}

// The two differ only when the caret is below the page: this one puts its row in the middle,
// UpdateCaretMinScroll puts it on the last row.
void CEditBase::UpdateCaret(int nNotify) { UpdateCaretScrolling(uint32_t(nNotify), true); }
void CEditBase::UpdateCaretMinScroll(int nNotify) { UpdateCaretScrolling(uint32_t(nNotify), false); }

// ---- Keyboard ----

void CEditBase::DeleteByKey(int nFlag)
{
    // What decides between repainting the rows of the selection and all
    // rows: the row count, and the row after the caret's state and its
    // distance from the end of the text.
    struct struProbe {
        int64_t nCount;
        uint32_t nAttr;
        int64_t nDistance;
        bool operator==(const struProbe&) const = default;
    };
    auto probe = [this] {
        uint32_t nAttr = 0;
        GetRowLineInfo(m_nCaretLine + 1, &nAttr);
        const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
        // The distance is measured from the end of the text, so a deletion inside the caret's row
        // leaves it equal. With 1000 bytes and the next row at 200 it is 800; after one byte is
        // deleted it is 999 - 199, again 800.
        return struProbe{GetLineCount(), nAttr & 0x2F000000, nTotal - RowToOffset(m_nCaretLine + 1)};
    };
    const struProbe before = probe();
    // Cleared before the edit, so the region read below cannot be left over from an earlier one.
    m_nChangeHead = 0;
    m_nChangeTail = 0;
    const int nVersion = m_pBuffer ? m_pBuffer->GetCurrentVersion() : 0;
    InsertText(nullptr, 0, nFlag);
    // A stopped block edit made no version: the region is the older one's.
    if (m_pBuffer && m_pBuffer->GetCurrentVersion() != nVersion)
        m_pBuffer->SetChangedRegion(uint64_t(std::max<int64_t>(m_nChangeHead, 0)),
                                    uint64_t(std::max<int64_t>(m_nChangeTail, 0)));
    // Word wrap and hex rows can reflow after the caret, so they repaint in full without regard to
    // the probe. Other windows do so only if the probe shows that rows beyond the edit changed.
    if ((m_nEditFlags & (EF_WORD_WRAP | EF_HEX_WINDOW)) || !(probe() == before))
        RedrawVisible();
    else
        RedrawSelectionChange();
    RefreshHighlights();
    PostRefreshTitle();
    RestartCaretBlink();
}

void CEditBase::OnKeyDown(int nKey, int nRepeat, int nFlags)
{
    if (IsBusy())
        return;
    m_nPrevCaretLine = m_nCaretLine;
    if (nKey == VK_CONTROL)
        return;
    const int64_t nLast = std::max<int64_t>(GetLineCount() - 1, 0);
    // A block over several rows: Left and Right then stay in the caret's row, and Right may go
    // past its end.
    const bool bColumnBlock =
        (m_nEditFlags & EF_COLUMN_MODE) && (m_nEditFlags & EF_SHIFT_DOWN) && m_nAnchorLine != m_nCaretLine;

    // The common end of Home, End, Left and Right.
    auto finishHorizontal = [this](bool bHighlightFirst) {
        if (bHighlightFirst) {
            HighlightCurrentWord();
            RedrawSelectionChange();
        } else {
            RedrawSelectionChange();
            HighlightCurrentWord();
        }
        UpdateCaret(VU_SHOW_CARET);
        PostRefreshTitle();
        RestartCaretBlink();
    };
    // Page Up (-1) and Page Down (1): the text moves by the page the caret
    // moves, so the caret keeps its place on the screen. Moving the caret
    // alone scrolled only as far as the caret needed: the first Page Down
    // from the top showed one new row. With Ctrl held the keys scroll their
    // own way (CaretUp, CaretDown).
    auto caretPage = [this](int nDirection) {
        const int nPage = GetRowsPerPage();
        const int64_t nOldFirst = m_nFirstVisibleLine;
        if (!IsControlHeld()) {
            // The last page is a full one.
            const int64_t nLastFirst = std::max<int64_t>(GetLineCount() - nPage, 0);
            if (nDirection < 0)
                m_nFirstVisibleLine = std::max<int64_t>(m_nFirstVisibleLine - nPage, 0);
            else if (m_nFirstVisibleLine < nLastFirst)
                m_nFirstVisibleLine = std::min(m_nFirstVisibleLine + nPage, nLastFirst);
        }
        const int64_t nPagedFirst = m_nFirstVisibleLine;
        if (nDirection < 0)
            CaretUp(nPage);
        else
            CaretDown(nPage);
        // The caret's update found the text scrolled already and told
        // nothing; when it scrolled further itself, it told.
        if (nPagedFirst != nOldFirst && m_nFirstVisibleLine == nPagedFirst)
            SendViewUpdate(VU_SHOW_CARET | VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW);
    };
    // A page move changes every visible row, a single step only the rows touched by the caret and
    // selection. Only these vertical moves tell the compare frame.
    auto finishVertical = [this](bool bPage) {
        HighlightCurrentWord();
        if (bPage)
            RedrawVisible();
        else
            RedrawSelectionChange();
        PostRefreshTitle();
        RestartCaretBlink();
        NotifyCompareFrame();
    };

    // The hex window's pending digit goes first; the key does nothing else.
    if ((nKey == VK_BACK || nKey == VK_DELETE) && (m_nEditFlags & EF_HEX_WINDOW) && IsHexInputBarVisible()) {
        ShowHexInputBar(0, QString());
        return;
    }

    switch (nKey) {
    case VK_BACK:
        // Without a selection nothing is deleted at the start of the text or inside its byte order
        // mark; a selection is still deleted.
        if (!HasSelection() && m_nCaretOffset <= m_nBomLength)
            break;
        if (!HasSelection()) {
            // A caret past the end of its row would delete from a place without text. Caret and
            // anchor are equal here and get the same limit, so they stay equal: 20 in a row of 8
            // becomes 8 for both.
            const int64_t nLength = GetRowLength(m_nCaretLine);
            m_nCaretByte = std::min(m_nCaretByte, nLength);
            m_nAnchorByte = std::min(m_nAnchorByte, nLength);
        }
        DeleteByKey(INSERT_BACKSPACE);
        break;
    case VK_DELETE:
        if (!HasSelection() && m_pBuffer && m_nCaretOffset == m_pBuffer->GetTotalLength())
            break;
        DeleteByKey(INSERT_DELETE);
        break;
    case VK_SHIFT:
        // A held key repeats its key-down, so the title refresh is posted only when the flag
        // changes.
        if (!(m_nEditFlags & EF_SHIFT_DOWN)) {
            m_nEditFlags |= EF_SHIFT_DOWN;
            PostRefreshTitle();
        }
        break;
    case VK_CAPITAL:
        PostRefreshTitle();
        break;
    case VK_PRIOR:
        if (m_nCaretLine > 0) {
            // The row being left is repainted while m_nCaretLine still names it.
            RedrawRow(m_nCaretLine, 0, 0);
            // The page above is wrapped before it is shown.
            RewrapAroundCaret(m_nFirstVisibleLine, 0);
            caretPage(-1);
            finishVertical(true);
        }
        break;
    case VK_NEXT:
        if (m_nCaretLine < nLast) {
            RedrawRow(m_nCaretLine, 0, 0);
            RewrapAroundCaret(m_nFirstVisibleLine, 1);
            caretPage(1);
            finishVertical(true);
        }
        break;
    case VK_HOME:
    case VK_END:
        if (nKey == VK_HOME) {
            m_nCaretByte = 0;
            m_nCaretColumn = 0;
        } else {
            m_nCaretByte = GetRowLength(m_nCaretLine);
            m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
        }
        AnchorFollowsCaret();
        finishHorizontal(false);
        break;
    case VK_LEFT:
        if (bColumnBlock) {
            if (m_nCaretByte <= 0)
                break;
            m_nEditFlags |= EF_SKIP_BLINK;
            const int64_t nLength = GetRowLength(m_nCaretLine);
            if (m_nCaretByte >= nLength)
                RedrawRow(m_nCaretLine, 0, 0);
            // Past the end of the row there are no units to test for a pair, so the caret just
            // goes back by one: 12 in a row of 8 becomes 11. At 8 or less it steps through the
            // text.
            m_nCaretByte = m_nCaretByte > nLength ? m_nCaretByte - 1 : StepInRow(m_nCaretLine, m_nCaretByte, -1);
            m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
        } else {
            if (m_nCaretLine == 0 && m_nCaretByte == 0)
                break;
            m_nEditFlags |= EF_SKIP_BLINK;
            if (m_nCaretByte == 0)
                RedrawRow(m_nCaretLine, 0, 0);
            CaretLeft();
        }
        finishHorizontal(true);
        break;
    case VK_RIGHT: {
        const int64_t nLength = GetRowLength(m_nCaretLine);
        if (bColumnBlock) {
            m_nEditFlags |= EF_SKIP_BLINK;
            if (m_nCaretByte >= nLength)
                RedrawRow(m_nCaretLine, 0, 0);
            // In a block the caret does not go on to the next row: at 8 in a row of 8 it moves to
            // 9, past the text.
            m_nCaretByte = m_nCaretByte >= nLength ? m_nCaretByte + 1 : StepInRow(m_nCaretLine, m_nCaretByte, 1);
            m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
        } else {
            if (m_nCaretLine >= nLast && m_nCaretByte >= nLength)
                break;
            m_nEditFlags |= EF_SKIP_BLINK;
            if (m_nCaretByte >= nLength)
                RedrawRow(m_nCaretLine, 0, 0);
            CaretRight();
        }
        finishHorizontal(true);
        break;
    }
    case VK_UP:
        if (m_nCaretLine > 0) {
            RedrawRow(m_nCaretLine, 0, 0);
            CaretUp(1);
            finishVertical(false);
        }
        break;
    case VK_DOWN:
        if (m_nCaretLine < nLast) {
            RedrawRow(m_nCaretLine, 0, 0);
            CaretDown(1);
            finishVertical(false);
        }
        break;
    case VK_INSERT:
        m_nEditFlags ^= EF_OVERWRITE;
        PostRefreshTitle();
        break;
    default:
        break;
    }
    // A break above leaves only the switch, so this is reached even by keys that had nothing to
    // do. Ctrl alone and a key that cancels the pending hex digit have returned before it.
    OnKeyDownExtra(nKey, nRepeat, nFlags);
}

void CEditBase::OnKeyUp(int nKey)
{
    // Unlike the key-down this does not test IsBusy, so a Shift released during a long operation
    // does not stay set.
    if (nKey == VK_SHIFT)
        m_nEditFlags &= ~EF_SHIFT_DOWN;
}

// Once the focus is gone the release of Shift goes to another window, so the flag is dropped here
// as well as in OnKeyUp.
void CEditBase::OnKillFocus()
{
    // The load dialog takes the focus while a worker reads and may set the
    // flags word (the encoding it proves): only a flag that is set is
    // cleared, so losing the focus does not write it back over the worker's.
    if (m_nEditFlags & EF_SHIFT_DOWN)
        m_nEditFlags &= ~EF_SHIFT_DOWN;
    if ((m_nEditFlags & EF_SKIP_BLINK) || !(m_nEditFlags & EF_LOADED) || (m_nEditFlags & EF_COMPARE_MODE))
        return;
    // The caret bar is marked as not drawn before the row is repainted, so the repaint starts from
    // that state.
    m_bCaretBarDrawn = false;
    RedrawRow(m_nCaretLine, 0, 0);
}

// ---- Mouse ----

int64_t CEditBase::RowAtY(int nY) const
{
    // With first row 10 and a height of 20, y 45 gives row 12. A pointer above the window, at y
    // -45, gives row 8. The result is not held to the text, and a height of 0 gives the first
    // visible row.
    return m_nFirstVisibleLine + (g_nRowHeight > 0 ? nY / g_nRowHeight : 0);
}

void CEditBase::OnLButtonDown(QPoint pt)
{
    if (IsBusy())
        return;
    // Tested before EF_DRAGGING is set, so a click that toggles a fold starts no drag and places
    // no caret from the point.
    if (ToggleFoldAtPoint(pt)) {
        RedrawVisible();
        return;
    }
    m_nEditFlags |= EF_DRAGGING;
    RedrawRow(m_nCaretLine, 0, 0);
    // Client x becomes x in the text: 200 with scroll -100 and a gutter of 40 gives 260. The other
    // mouse handlers use the same conversion.
    SetCaretFromPoint(RowAtY(pt.y()), pt.x() - m_nScrollX - m_nGutterWidth);
    MeasureCaret(m_nCaretLine, m_nCaretByte);
    AnchorFollowsCaret();
    HighlightCurrentWord();
    UpdateCaret(15);
    NotifyCompareFrame();
}

void CEditBase::OnLButtonUp(QPoint)
{
    if (IsBusy())
        return;
    m_nEditFlags &= ~EF_DRAGGING;
}

void CEditBase::UpdateSelectedWordAfterMouse()
{
    m_nPrevAnchorLine = m_nAnchorLine;
    const QString strWord = GetSelectedWord();
    // A drag calls this on each move, so the whole window is repainted only when the selected word
    // has changed.
    if (strWord != m_strSelectedWord) {
        m_strSelectedWord = strWord;
        RedrawVisible();
    }
}

void CEditBase::OnMouseMove(QPoint pt)
{
    // The first move after a size change is swallowed, so it neither drags nor updates the gutter
    // cursor.
    if (m_nEditFlags & EF_SIZE_CHANGED) {
        m_nEditFlags &= ~EF_SIZE_CHANGED;
        return;
    }
    if (!(m_nEditFlags & EF_DRAGGING)) {
        TrackGutterCursor(pt);
        return;
    }
    m_nEditFlags |= EF_DRAG_MOVED;
    m_nPrevCaretLine = m_nCaretLine;
    m_nDragPrevCaretByte = m_nCaretByte;
    const int w = GetCaretRowWidth(m_nCaretLine);

    const int nOldScrollX = m_nScrollX;
    const int64_t nOldFirst = m_nFirstVisibleLine;
    // Near the left edge the view jumps straight back to 0. Near the right edge each move scrolls
    // by 50 while the row's end is out of reach: with a client width of 800 and a row of 1000 it
    // stops at -250.
    if (pt.x() < 30 && m_nScrollX < 0)
        m_nScrollX = 0;
    else if (pt.x() > m_nClientWidth - 30 && m_nScrollX + w > m_nClientWidth - 30)
        m_nScrollX -= 50;

    const int64_t nOldRow = m_nCaretLine, nOldPos = m_nCaretByte;
    // Done after the horizontal scroll, because the text x depends on the new m_nScrollX.
    SetCaretFromPoint(RowAtY(pt.y()), pt.x() - m_nScrollX - m_nGutterWidth);

    const int nPage = GetRowsPerPage();
    const int64_t nCount = GetLineCount();
    // A drag keeps one row in view beyond the caret. With first row 10 and a page of 20, a caret
    // on row 10 makes the first row 9, and a caret on row 29 makes it 11.
    if (m_nCaretLine <= m_nFirstVisibleLine + 1 && m_nFirstVisibleLine > 0) {
        m_nFirstVisibleLine = std::max<int64_t>(m_nCaretLine - 1, 0);
    } else if (m_nCaretLine >= m_nFirstVisibleLine + nPage - 1 && m_nFirstVisibleLine < nCount - 1) {
        m_nFirstVisibleLine = m_nCaretLine - nPage + 2;
        if (m_nFirstVisibleLine >= nCount)
            m_nFirstVisibleLine = nCount - 3;
        m_nFirstVisibleLine = std::max<int64_t>(m_nFirstVisibleLine, 0);
    }

    if (m_nScrollX != nOldScrollX || m_nFirstVisibleLine != nOldFirst) {
        MeasureCaret(m_nCaretLine, m_nCaretByte);
        SendViewUpdate(13);
    } else if (m_nCaretLine != nOldRow || m_nCaretByte != nOldPos) {
        // A new row, or a block over several rows, changes the selection on more than one row.
        // Otherwise the change is inside the caret's row and that row alone is drawn.
        if (m_nCaretLine != nOldRow || ((m_nEditFlags & EF_COLUMN_MODE) && m_nCaretLine != m_nAnchorLine)) {
            MeasureCaret(m_nCaretLine, m_nCaretByte);
            RedrawSelectionChange();
            RestartCaretBlink();
        } else {
            m_nEditFlags |= EF_SKIP_BLINK;
            MeasureCaret(m_nCaretLine, m_nCaretByte);
            DrawRowSpans(m_nCaretLine, m_nCaretLine, DR_SINGLE_ROW);
        }
    }
    if (CEditFrameServices* pFrame = GetEditFrameServices())
        pFrame->SetStatusPosition(this, m_nCaretLine, m_nCaretByte);
    UpdateSelectedWordAfterMouse();
}

void CEditBase::OnLButtonDblClk(QPoint)
{
    if (IsBusy())
        return;
    // The drag ends here, so a small move before the button is released does not alter the
    // selected word.
    m_nEditFlags &= ~EF_DRAGGING;
    const int64_t n = std::clamp<int64_t>(GetRowTextW(m_nCaretLine, s_szInputText), 0, nINPUT_TEXT_UNITS);
    m_nAnchorByte = std::min(m_nAnchorByte, n);
    // The anchor walks left and the caret right over word characters. In "one two three" with both
    // at 5, the anchor stops at 4 and the caret at 7, which selects "two".
    while (m_nAnchorByte > 0 && CGlobalComponent::IsWordChar(s_szInputText[m_nAnchorByte - 1]))
        --m_nAnchorByte;
    m_nAnchorColumn = CharToColumn(m_nAnchorLine, m_nAnchorByte);
    GetRowTextW(m_nCaretLine, s_szInputText);
    while (m_nCaretByte < n && CGlobalComponent::IsWordChar(s_szInputText[m_nCaretByte]))
        ++m_nCaretByte;
    m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    MeasureCaret(m_nCaretLine, m_nCaretByte);
    // UpdateCaret is not called on this path, so the offset is set here.
    m_nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    UpdateSelectedWordAfterMouse();
    SendViewUpdate(15);
    if (CEditFrameServices* pFrame = GetEditFrameServices())
        pFrame->SetStatusPosition(this, m_nCaretLine, m_nCaretByte);
}

void CEditBase::OnRButtonDown(QPoint pt)
{
    // An existing selection is kept wherever the click lands; only without one does the click
    // place the caret.
    if (HasSelection())
        return;
    RedrawRow(m_nCaretLine, 0, 0);
    SetCaretFromPoint(RowAtY(pt.y()), pt.x() - m_nScrollX - m_nGutterWidth);
    MeasureCaret(m_nCaretLine, m_nCaretByte);
    AnchorFollowsCaret();
    HighlightCurrentWord();
    UpdateCaret(15);
}

void CEditBase::OnSetCursor()
{
    if (m_pHost)
        m_pHost->UpdateCursor();
}

// ---- Commands and caret placing ----

void CEditBase::OnSelectLine()
{
    m_nEditFlags &= ~EF_DRAGGING;
    m_nAnchorByte = 0;
    m_nAnchorColumn = 0;
    m_nCaretByte = GetRowLength(m_nCaretLine);
    m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    MeasureCaret(m_nCaretLine, m_nCaretByte);
    m_nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    SendViewUpdate(15);
}

void CEditBase::ToggleColumnMode()
{
    // Column mode works with columns, normal mode with positions, and they differ in rows with
    // tabs: if a leading tab is four columns wide, position 1 is column 4. Both ends are converted
    // before the flag flips, so the selection keeps its place.
    if (m_nEditFlags & EF_COLUMN_MODE) {
        m_nAnchorByte = ColumnToChar(m_nAnchorLine, m_nAnchorColumn);
        m_nCaretByte = ColumnToChar(m_nCaretLine, m_nCaretColumn);
    } else {
        m_nAnchorColumn = CharToColumn(m_nAnchorLine, m_nAnchorByte);
        m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    }
    m_nEditFlags ^= EF_COLUMN_MODE;
    RedrawVisible();
}

void CEditBase::MoveToDocumentEdge(bool bEnd, bool bKeepAnchor)
{
    // Under word wrap only the rows around the view are wrapped: the rows
    // at the edge are wrapped first, as a jump to a line wraps around it.
    int64_t nEdgeRow = bEnd ? std::max<int64_t>(GetLineCount() - 1, 0) : 0;
    RewrapAroundLine(&nEdgeRow);
    m_nPrevCaretLine = m_nCaretLine;
    if (bEnd) {
        // Counted again, because wrapping the rows at the edge can change how many there are.
        m_nCaretLine = std::max<int64_t>(GetLineCount() - 1, 0);
        m_nCaretByte = GetRowLength(m_nCaretLine);
        m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    } else {
        m_nCaretLine = 0;
        m_nCaretByte = 0;
        m_nCaretColumn = 0;
    }
    // DropSelection and not AnchorFollowsCaret: bKeepAnchor alone decides, whatever the state of
    // Shift.
    if (!bKeepAnchor)
        DropSelection();
    UpdateCaret(VU_REDRAW);
}

void CEditBase::GoToDocumentStart() { MoveToDocumentEdge(false, false); }
void CEditBase::GoToDocumentEnd() { MoveToDocumentEdge(true, false); }
void CEditBase::SelectToDocumentStart() { MoveToDocumentEdge(false, true); }
void CEditBase::SelectToDocumentEnd() { MoveToDocumentEdge(true, true); }

void CEditBase::SelectAll()
{
    const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    m_nCaretOffset = nTotal;
    SetCaretByOffset(nTotal, 1);
    // The anchor goes to the start only after SetCaretByOffset, so that call cannot overwrite it.
    // Without a buffer the length is 0 and the selection is empty.
    m_nPrevAnchorLine = m_nAnchorLine;
    m_nAnchorLine = 0;
    m_nAnchorByte = 0;
    m_nAnchorColumn = 0;
    SendViewUpdate(13);
}

// Takes a shown row and position as given, without limiting or wrapping them, and drops the
// selection. The row goes to the middle of the page: row 100 with a page of 20 gives first row 90.
int CEditBase::SetCaretPosition(int64_t nRow, int64_t nPosition)
{
    m_nPrevCaretLine = m_nCaretLine;
    m_nPrevAnchorLine = m_nAnchorLine;
    m_nCaretLine = m_nAnchorLine = nRow;
    m_nCaretByte = m_nAnchorByte = nPosition;
    m_nCaretColumn = m_nAnchorColumn = CharToColumn(nRow, nPosition);
    m_nFirstVisibleLine = std::max<int64_t>(nRow - GetRowsPerPage() / 2, 0);
    m_nCaretOffset = PositionToOffset(nRow, nPosition);
    m_nCaretX = 0;
    SendViewUpdate(15);
    return 1;
}

int CEditBase::GoToLine(int64_t nLine, int64_t nPosition, int bExtend)
{
    // Held to the text before any arithmetic: a line before the first goes
    // to the start, one past the last to the end of the text.
    int64_t nRow = 0, nPos = 0;
    if (nLine >= std::max<int64_t>(GoToLineCount(), 1)) {
        // The end as Ctrl+End finds it: the last row, with no walk along the
        // last line (which may be the whole file).
        nRow = std::max<int64_t>(GetLineCount() - 1, 0);
        RewrapAroundLine(&nRow);
        nRow = std::max<int64_t>(GetLineCount() - 1, 0);
        nPos = GetRowLength(nRow);
    } else {
        // A negative line drops its position too: line -5, position 12 goes to the very start, not
        // to position 12 of the first line.
        if (nLine < 0) {
            nLine = 0;
            nPosition = 0;
        }
        nPosition = std::max<int64_t>(nPosition, 0);
        nRow = nLine;
        nPos = nPosition;
        DocToShownPosition(&nRow, &nPos);
        RewrapAroundLine(&nRow);
        // The first conversion only finds the row to wrap around. Wrapping can shift the rows, and
        // the conversion overwrites its arguments, so it starts again from the document line and
        // position.
        nRow = nLine;
        nPos = nPosition;
        DocToShownPosition(&nRow, &nPos);
    }

    m_nPrevCaretLine = m_nCaretLine;
    m_nCaretLine = nRow;
    m_nCaretByte = nPos;
    if (!bExtend) {
        m_nPrevAnchorLine = m_nAnchorLine;
        m_nAnchorLine = nRow;
        m_nAnchorByte = nPos;
    }
    m_nFirstVisibleLine = std::max<int64_t>(m_nCaretLine - GetRowsPerPage() / 2, 0);
    m_nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    SetCaretByOffset(m_nCaretOffset, !bExtend);
    SendViewUpdate(15);
    if (m_nEditFlags & EF_COMPARE_MODE)
        NotifyCompareFrame();
    return 1;
}

void CEditBase::RestoreTopOffset()
{
    // Zero means nothing is saved. The value is cleared after use, so each saved offset is
    // restored once.
    if (g_nSavedTopOffset == 0)
        return;
    const int64_t nTotal = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    SetCaretByOffset(std::min(g_nSavedTopOffset, nTotal), 1);
    GoToLine(m_nAnchorLine + GetRowsPerPage() / 2, 0, 0);
    g_nSavedTopOffset = 0;
}
