// Typing, insertion, Cut, Undo and Redo: every change of the text is one
// InsertText call and one buffer version.

#include "editor/edit_base.h"
#include "editor/edit_clipboard.h"
#include "editor/edit_host.h"
#include "editor/edit_text.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"

#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// Carries typing, Cut, Undo and Redo through to the buffer, the row index, the caret and the view.
// OnChar and Cut both end in InsertText, which settles the range to replace, opens a buffer
// version, deletes and inserts in it, reindexes the rows and places the caret. Undo and Redo go
// through StepVersion, which moves between versions and reindexes from the region stored with
// them. That region is m_nChangeHead, the unchanged bytes at the front, and m_nChangeTail, the
// unchanged bytes at the end, so one pair fits both the old and the new length.
bool CEditBase::HasLineBreakBytes(const char* p, int64_t n)
{
    if (!p)
        return false;
    const int nEncoding = GetEncoding();
    // UTF-16 is tested by whole units: in a byte search a character such as U+0A05 would pass for
    // a line feed because one of its bytes is 0x0A.
    if (nEncoding == ENCODING_UTF16LE || nEncoding == ENCODING_UTF16BE) {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        // An odd last byte is no whole unit and is left out, so b[i + 1] stays inside the n bytes.
        for (int64_t i = 0; i + 1 < n; i += 2) {
            const char16_t u = nEncoding == ENCODING_UTF16LE ? char16_t(b[i] | (b[i + 1] << 8))
                                                             : char16_t((b[i] << 8) | b[i + 1]);
            if (u == u'\r' || u == u'\n')
                return true;
        }
        return false;
    }
    for (int64_t i = 0; i < n; ++i)
        if (p[i] == '\r' || p[i] == '\n')
            return true;
    return false;
}

// ---- Positions that never split a surrogate pair ----

int64_t CEditBase::PositionBefore(int64_t nRow, int64_t nPosition)
{
    if (nPosition <= 0)
        return 0;
    if (!(m_nEditFlags & EF_HEX_WINDOW) && nPosition >= 2) {
        char16_t aText[ROW_TEXT_SIZE];
        const int64_t n = GetRowTextW(nRow, aText);
        // With a pair at units 4 and 5, position 6 steps back to 4, while position 5 steps to 4 as
        // usual. The test against n comes first, so no unit beyond those read is looked at.
        if (nPosition <= n && QChar::isLowSurrogate(aText[nPosition - 1]) &&
            QChar::isHighSurrogate(aText[nPosition - 2]))
            return nPosition - 2;
    }
    return nPosition - 1;
}

// The counterpart of PositionBefore: with a pair at units 4 and 5, position 4 steps to 6. The
// result is not held to the row, so from the end of a row it lies one past the length.
int64_t CEditBase::PositionAfter(int64_t nRow, int64_t nPosition)
{
    if (!(m_nEditFlags & EF_HEX_WINDOW)) {
        char16_t aText[ROW_TEXT_SIZE];
        const int64_t n = GetRowTextW(nRow, aText);
        if (nPosition + 1 < n && QChar::isHighSurrogate(aText[nPosition]) &&
            QChar::isLowSurrogate(aText[nPosition + 1]))
            return nPosition + 2;
    }
    return nPosition + 1;
}

// Moves a position that falls between the halves of a pair: with the pair at units 4 and 5,
// position 5 becomes 4, or 6 with bUp. Other positions come back unchanged. A range whose start
// moves down and whose end moves up takes the pair whole.
int64_t CEditBase::PositionOffPair(int64_t nRow, int64_t nPosition, bool bUp)
{
    if ((m_nEditFlags & EF_HEX_WINDOW) || nPosition <= 0)
        return nPosition;
    char16_t aText[ROW_TEXT_SIZE];
    const int64_t n = GetRowTextW(nRow, aText);
    if (nPosition < n && QChar::isLowSurrogate(aText[nPosition]) && QChar::isHighSurrogate(aText[nPosition - 1]))
        return bUp ? nPosition + 1 : nPosition - 1;
    return nPosition;
}

uint32_t CEditBase::DetectFormatAfterEdit()
{
    // The edit may have written or removed a byte-order mark, so the mark is
    // read again. A document without one keeps its encoding (detection
    // alone would turn a UTF-16 document into ANSI), and the line end stays
    // the document's: the detection reads the breaks in the encoding it
    // guessed, and an edit inserts the document's own breaks.
    const uint32_t nBefore = m_nEditFlags & EF_FORMAT_MASK;
    uint32_t nFormat = DetectEncoding();
    if (m_nBomLength == 0) {
        nFormat = (nFormat & ~EF_ENCODING_MASK) | (nBefore & EF_ENCODING_MASK);
        // The returned format and m_nEditFlags have to name the same encoding, so both take it
        // from the value saved before the detection ran.
        m_nEditFlags = (m_nEditFlags & ~EF_ENCODING_MASK) | (nBefore & EF_ENCODING_MASK);
    }
    return (nFormat & ~EF_LINE_END_MASK) | (nBefore & EF_LINE_END_MASK);
}

void CEditBase::GetEditRange(int64_t* pnRow0, int64_t* pnPos0, int64_t* pnRow1, int64_t* pnPos1)
{
    int64_t r0 = m_nAnchorLine, p0 = m_nAnchorByte, r1 = m_nCaretLine, p1 = m_nCaretByte;
    if (r0 > r1 || (r0 == r1 && p0 > p1)) {
        std::swap(r0, r1);
        std::swap(p0, p1);
    }
    // Emptiness is settled before the positions move. A bare caret at 5, inside a pair at 4 and 5,
    // would otherwise become the range 4 to 6, and typing there would delete the pair.
    const bool bEmpty = r0 == r1 && p0 == p1;
    p0 = PositionOffPair(r0, p0, false);
    p1 = bEmpty ? p0 : PositionOffPair(r1, p1, true);
    *pnRow0 = r0;
    *pnPos0 = p0;
    *pnRow1 = r1;
    *pnPos1 = p1;
}

// ---- InsertText ----

int CEditBase::InsertText(const char* pData, int64_t nCount, int nFlags)
{
    if (!m_pBuffer)
        return 0;
    // Without data the call only deletes the range, which is how Cut uses it.
    if (!pData || nCount < 0)
        nCount = 0;
    if (nCount > 0)
        nFlags |= INSERT_TEXT;
    const bool bHex = (m_nEditFlags & EF_HEX_WINDOW) != 0;
    m_nChangeHead = 0;
    m_nChangeTail = 0;
    const int64_t L0 = m_pBuffer->GetTotalLength();
    m_nEditVersion = m_pBuffer->PushVersion(0, 0);
    const int bWrap = (m_nEditFlags & EF_WORD_WRAP) ? 1 : 0;
    int64_t nTopOffset = 0;
    // The offset returned here goes to SetFirstVisibleByOffset after the edit, because row numbers
    // from before it may no longer fit once the text is wrapped anew.
    if (bWrap)
        nTopOffset = ReloadWordWrap(0, 0, 0);

    int64_t r0, p0, r1, p1;
    GetEditRange(&r0, &p0, &r1, &p1);
    // Only a bare caret is widened by overwrite, Backspace or Delete; a selection is already the
    // range, and those flags take nothing beyond it.
    if (r0 == r1 && p0 == p1) {
        if ((m_nEditFlags & EF_OVERWRITE) && !(nFlags & INSERT_AS_GIVEN)) {
            // Overwrite replaces the next character, but never a line end:
            // at a row end, or with a line break to insert, it inserts.
            if (bHex || (p1 < GetRowLength(r1) && !HasLineBreakBytes(pData, nCount)))
                nFlags |= INSERT_DELETE;
        }
        if (nFlags & INSERT_BACKSPACE) {
            // Backspace at a row start reaches into the row before. From the start of row 3, with
            // 10 units in row 2, the range runs from position 10 of row 2 to position 0 of row 3,
            // which is just the line end. In hex, position 9 is used, so the last byte goes.
            if (p0 == 0 && r0 > 0) {
                --r0;
                const int64_t nLength = GetRowLength(r0);
                p0 = bHex ? std::max<int64_t>(0, nLength - 1) : nLength;
                // A wrapped row continues the row before without a line end
                // between them: its last character goes.
                if (!bHex && p0 > 0 && PositionToOffset(r0, p0) >= PositionToOffset(r0 + 1, 0))
                    p0 = PositionBefore(r0, p0);
            } else if (m_nCaretOffset > 0 && p0 > 0) {
                p0 = PositionBefore(r0, p0);
            }
        }
        if (nFlags & INSERT_DELETE) {
            const int64_t nLength = GetRowLength(r1);
            // Delete at a row end moves the end of the range to the start of the next row, so the
            // line end is removed. If that start is no further on than nEnd, the rows are one
            // wrapped line with nothing between them, and the next row's first character is taken
            // instead.
            if (p1 >= nLength && r1 < GetLineCount() - 1) {
                const int64_t nEnd = PositionToOffset(r1, p1);
                ++r1;
                p1 = 0;
                if (!bHex && PositionToOffset(r1, 0) <= nEnd)
                    p1 = PositionAfter(r1, 0);
            } else {
                p1 = PositionAfter(r1, p1);
            }
        }
    }

    int64_t nFrom = PositionToOffset(r0, p0);
    // The end is never before the start, so the length to delete cannot be negative.
    int64_t nTo = std::max(nFrom, PositionToOffset(r1, p1));
    m_nChangeHead = nFrom;
    // With 100 bytes before the edit and a range of 20 to 25, the head is 20 and the tail is 75.
    m_nChangeTail = L0 - nTo;
    m_nCaretOffset = nFrom;

    // A closing brace typed after a block's indentation takes one indent
    // back, so that it lines up with the block's opener.
    if (nFrom == nTo && (nFlags & INSERT_CLOSING_BRACE) && p1 > 0 && !bHex) {
        char16_t aText[ROW_TEXT_SIZE];
        const int64_t n = GetRowTextW(r1, aText);
        int64_t nBack = 0;
        // With an indent of 4 and the caret at 8, units 4 to 7 must all be spaces; otherwise
        // nothing is taken back. The bounds are tested before the units are read.
        if (UseSpacesForIndent()) {
            if (m_nIndentWidth > 0 && p1 >= m_nIndentWidth && p1 <= n &&
                std::all_of(aText + p1 - m_nIndentWidth, aText + p1, [](char16_t c) { return c == u' '; }))
                nBack = m_nIndentWidth;
        } else if (p1 <= n && aText[p1 - 1] == u'\t') {
            nBack = 1;
        }
        if (nBack > 0) {
            // nTo stays at the caret, so the deletion below removes the indent and the brace goes
            // in under the same version: one Undo reverts both.
            nFrom = PositionToOffset(r1, p1 - nBack);
            m_nChangeHead = nFrom;
            m_nCaretOffset = nFrom;
        }
    }
    if (nFrom < nTo) {
        // Hex overwrite: as many bytes go as come.
        if (bHex && (m_nEditFlags & EF_OVERWRITE) && nCount > 1 && !(nFlags & INSERT_AS_GIVEN))
            nTo = std::min(nFrom + nCount, L0);
        // Hex overwrite may have moved nTo: 3 bytes put in at 20 make it 23, and with 100 bytes
        // before the edit the tail becomes 77.
        m_nChangeTail = L0 - nTo;
        m_pBuffer->DeleteRange(m_nEditVersion, nFrom, nTo);
    }
    if ((nFlags & INSERT_TEXT) && nCount > 0) {
        m_pBuffer->InsertData(m_nEditVersion, nFrom, pData, nCount);
        m_nCaretOffset += nCount;
    }

    // Read after the bytes have changed and before the reindexing, which takes the format as an
    // argument.
    const uint32_t nFormat = DetectFormatAfterEdit();
    // ReindexRange gets the addresses of copies, so the region recorded for Undo stays as computed
    // here.
    int64_t nHead = m_nChangeHead, nTail = m_nChangeTail;
    ReindexRange(L0, &nHead, &nTail, bWrap, nFormat, 1);
    SetCaretByOffset(m_nCaretOffset, 1);
    // In column mode the anchor joins the caret, so no block is left selected over the changed
    // text.
    if (m_nEditFlags & EF_COLUMN_MODE) {
        m_nAnchorLine = m_nCaretLine;
        m_nAnchorByte = m_nCaretByte;
        m_nCaretColumn = m_nAnchorColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    }
    m_pBuffer->SetChangedRegion(uint64_t(m_nChangeHead), uint64_t(std::max<int64_t>(m_nChangeTail, 0)));
    if (bWrap) {
        ReloadWordWrap(1, m_nFirstVisibleLine - 1, m_nFirstVisibleLine + GetRowsPerPage());
        SetFirstVisibleByOffset(nTopOffset);
    }
    UpdateCaretMinScroll(7);
    return FinishEdit();
}

// The smaller head and the smaller tail together cover every edit so far: heads of 20 and 50 with
// tails of 75 and 10 leave 20 and 10. Without a host the result is 1.
int CEditBase::FinishEdit()
{
    m_nMinChangeHead = std::min(m_nMinChangeHead, m_nChangeHead);
    m_nMinChangeTail = std::min(m_nMinChangeTail, m_nChangeTail);
    CheckLostCharacters();
    // The view's saved-version check.
    return m_pHost ? int(m_pHost->SendViewMessage(WM_CHECK_SAVED_VERSION, 0, 0)) : 1;
}

// ---- Typing ----

void CEditBase::OnChar(char16_t nChar, int, int)
{
    if (IsBusy() || !m_pBuffer)
        return;
    // Control codes such as Backspace (8) and Escape (27) are not text; of the codes up to 27 only
    // Enter and Tab pass.
    if (nChar <= 27 && nChar != u'\r' && nChar != u'\t')
        return;
    const bool bHex = (m_nEditFlags & EF_HEX_WINDOW) != 0;
    // Taken before and after the edit to choose the redraw. nDistance counts the bytes from the
    // next row to the end: with 100 bytes and the next row at 60 it is 40, and after one more byte
    // in the caret's row it is 101 - 61, still 40. If all fields match, the rows below kept their
    // places and the smaller redraw will do.
    struct struProbe {
        int64_t nCaretLine, nAnchorLine;
        uint32_t nAttr;
        int64_t nDistance;
        bool operator==(const struProbe&) const = default;
    };
    auto probe = [this] {
        uint32_t nAttr = 0;
        GetRowLineInfo(m_nCaretLine + 1, &nAttr);
        return struProbe{m_nCaretLine, m_nAnchorLine, nAttr & 0x2F000000,
                         m_pBuffer->GetTotalLength() - RowToOffset(m_nCaretLine + 1)};
    };
    const struProbe before = probe();

    // The halves of a surrogate pair arrive one by one; the pair is typed
    // whole, and a lone half is never typed.
    static char16_t s_aText[TYPED_TEXT_SIZE];
    // The waiting half is taken and cleared first, so it lasts for one character only: anything
    // but a low half after it drops it, and a second high half replaces it.
    const char16_t chHigh = m_chPendingHighSurrogate;
    m_chPendingHighSurrogate = 0;
    if (QChar::isHighSurrogate(nChar)) {
        m_chPendingHighSurrogate = nChar;
        return;
    }
    int n = 0;
    if (QChar::isLowSurrogate(nChar)) {
        if (!chHigh || (bHex && (m_nEditFlags & EF_HEX_AREA)))
            return;
        s_aText[0] = chHigh;
        s_aText[1] = nChar;
        n = 2;
    } else {
        n = TranslateTypedChar(nChar, s_aText);
    }
    if (n <= 0)
        return;
    const char16_t* aText = s_aText;
    // Four bytes a unit is enough for UTF-8, which needs at most three, and for a code page such
    // as GB18030.
    static char s_aBytes[4 * TYPED_TEXT_SIZE];
    if (bHex && (m_nEditFlags & EF_HEX_AREA)) {
        // Two hex digits make one byte.
        char aDigits[8] = {};
        const int nDigits = WideToBytes(0, 0, aText, std::min(n, 2), aDigits, 7, nullptr, nullptr, 0);
        // The digits are read in base 16: "4F" gives the byte 0x4F and a single "7" gives 0x07.
        const char cByte = char(std::strtoul(std::string(aDigits, size_t(std::max(nDigits, 0))).c_str(), nullptr, 16));
        InsertText(&cByte, 1, INSERT_TEXT);
    } else {
        CEditBase* pEncoder = this;
        // In the text area of a hex window the twin does the encoding when the setting is on, so
        // the bytes follow the twin's encoding.
        if (bHex && m_pTextTwin && g_bAdjustInputEncodingInHexMode)
            pEncoder = m_pTextTwin;
        const int nBytes = pEncoder->WideToBytes(0, 0, aText, n, s_aBytes, int(sizeof(s_aBytes)), nullptr, nullptr, 0);
        if (nBytes <= 0)
            return;
        // This has to come before InsertText, whose FinishEdit calls CheckLostCharacters.
        if (!bHex)
            NoteLostCharacters(aText, n, s_aBytes, nBytes);
        int nFlags = INSERT_TEXT;
        if (nChar == u'\t' && !bHex && m_nAnchorLine != m_nCaretLine)
            nFlags |= INSERT_AT_LINE_STARTS;
        if (IsIndentCloseChar(nChar))
            nFlags |= INSERT_CLOSING_BRACE;
        InsertText(s_aBytes, nBytes, nFlags);
    }
    SendViewUpdate(3);
    const struProbe after = probe();
    if (!(after == before) || before.nAnchorLine != before.nCaretLine || bHex)
        RedrawVisible();
    else
        RedrawSelectionChange();
    RefreshHighlights();
    PostRefreshTitle();
    RestartCaretBlink();
}

// ---- Cut, Undo, Redo ----

void CEditBase::Cut()
{
    if (!HasSelection())
        return;
    // A copy that failed (the text cannot be held) leaves the text where it
    // is: nothing would hold it otherwise.
    if (!CopyToClipboard(COPY_SELECTION))
        return;
    // A block of zero width holds nothing to cut.
    if ((m_nEditFlags & EF_COLUMN_MODE) && m_nAnchorColumn == m_nCaretColumn)
        return;
    m_nChangeHead = 0;
    m_nChangeTail = 0;
    // A different number after InsertText shows that a version was made, and only then is its
    // region written.
    const int nVersion = m_pBuffer ? m_pBuffer->GetCurrentVersion() : 0;
    InsertText(nullptr, 0, 0);
    // A stopped block edit made no version: the region is the older one's.
    if (m_pBuffer && m_pBuffer->GetCurrentVersion() != nVersion)
        m_pBuffer->SetChangedRegion(uint64_t(std::max<int64_t>(m_nChangeHead, 0)),
                                    uint64_t(std::max<int64_t>(m_nChangeTail, 0)));
    HighlightCurrentWord();
    SendViewUpdate(11);
    PostRefreshTitle();
    RestartCaretBlink();
}

// Moves one version back or forward, then rebuilds the rows and the caret from the region stored
// for that step. Returns 1 when the step was made, else 0.
int CEditBase::StepVersion(bool bRedo, bool bCheckFiles)
{
    if (!m_pBuffer)
        return 0;
    const int64_t L0 = m_pBuffer->GetTotalLength();
    uint32_t nFormat = 0;
    uint64_t nHead = 0, nTail = 0;
    // The current record holds the change about to be redone.
    if (bRedo)
        m_pBuffer->GetChangedRegion(nHead, nTail);
    // A version read from a file the document was saved away from is shown
    // only while that file is as it was.
    QString strChanged;
    if (bCheckFiles) {
        if ((bRedo ? m_pBuffer->RedoChecked(nFormat, strChanged) : m_pBuffer->UndoChecked(nFormat, strChanged)) != 1)
            return RefuseChangedVersion(strChanged, bRedo);
    } else {
        if (!(bRedo ? m_pBuffer->Redo(nFormat) : m_pBuffer->Undo(nFormat)))
            return 0;
        m_pBuffer->Recount();
    }
    // After an undo the current record is the one holding the change just undone, so it is read
    // here, while a redo has to read it before the step.
    if (!bRedo)
        m_pBuffer->GetChangedRegion(nHead, nTail);
    m_nChangeHead = int64_t(nHead);
    m_nChangeTail = int64_t(nTail);
    m_nMinChangeHead = std::min(m_nMinChangeHead, m_nChangeHead);
    m_nMinChangeTail = std::min(m_nMinChangeTail, m_nChangeTail);
    // The step may bring back or remove a byte-order mark, so its length is settled before the
    // rows are indexed.
    UpdateBomLength();
    int64_t h = m_nChangeHead, t = m_nChangeTail;
    ReindexRange(L0, &h, &t, (m_nEditFlags & EF_WORD_WRAP) ? 1 : 0, nFormat, 1);
    // The caret lands at the end of the changed region. For 5 bytes typed at 20 into 100 the tail
    // is 80: a redo gives 105 - 80 = 25, behind them, and an undo gives 100 - 80 = 20, where they
    // stood.
    m_nCaretOffset = m_pBuffer->GetTotalLength() - m_nChangeTail;
    SetCaretByOffset(m_nCaretOffset, 1);
    DropSelection();
    UpdateCaret(15);
    return 1;
}

int CEditBase::RefuseChangedVersion(const QString& strChanged, bool bRedo)
{
    // An empty name means no changed file is to blame for the refusal, so it passes without a
    // message.
    if (strChanged.isEmpty())
        return 0;
    ShowMessageBox(CvFormat(CGlobalComponent::TranslateText(
                                bRedo ? QStringLiteral("\"%s\" was changed by another program, and the versions to redo "
                                                       "read their text from it. They can no longer be restored.")
                                      : QStringLiteral("\"%s\" was changed by another program, and the older versions "
                                                       "of the document read their text from it. They can no longer be "
                                                       "restored.")),
                            {strChanged}),
                   MB_OK | MB_ICONEXCLAMATION);
    PostRefreshTitle();
    return 0;
}

int CEditBase::Undo() { return StepVersion(false); }

int CEditBase::Redo() { return StepVersion(true); }

// A step that returns 0 leaves the rows and the caret as they were, so nothing is redrawn; OnRedo
// follows the same rule.
void CEditBase::OnUndo()
{
    if (!Undo())
        return;
    RefreshHighlights();
    InvalidateAll();
    PostRefreshTitle();
    RestartCaretBlink();
}

void CEditBase::OnRedo()
{
    if (!Redo())
        return;
    RefreshHighlights();
    InvalidateAll();
    PostRefreshTitle();
    RestartCaretBlink();
}
