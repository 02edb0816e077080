// Editing commands of the text window: word moves and deletes, indent and
// outdent, white space at the ends of lines, letter case and Format
// Selection. Every command that changes text makes one undo version: most
// build the new text in memory and hand it to InsertText once; the white
// space and letter-case commands rewrite a stream selection piece by piece
// (CLineRewrite), behind the progress dialog when it is large.

#include "editor/edit_host.h"
#include "editor/edit_text.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "editor/edit_progress.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"
#include "text/syntax_record.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>

namespace {

// The row a word command reads; the row readers it calls in between use the
// shared buffers.
char16_t s_szWordCommandRow[ROW_TEXT_SIZE];

void ShowOutOfMemory()
{
    PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Fail to allocate memory!")),
                       CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
}

bool IsWord(char16_t c) { return CGlobalComponent::IsWordChar(c) != 0; }

} // namespace

// ---- Word moves ----

bool CEditText::GetRightWordTarget(int64_t* pnRow, int64_t* pnPosition)
{
    const int64_t nRows = GetLineCount();
    int64_t r = m_nCaretLine, c = m_nCaretByte;
    bool bSeparator = false;
    while (r >= 0 && r < nRows) {
        const int64_t n = std::max<int64_t>(0, GetRowTextW(r, s_szWordCommandRow));
        c = std::min(c, n);
        for (; c < n; ++c) {
            if (!IsWord(s_szWordCommandRow[c])) {
                bSeparator = true;
            } else if (bSeparator) {
                *pnRow = r;
                *pnPosition = c;
                return true;
            }
        }
        if (r != m_nCaretLine || c != m_nCaretByte) {
            *pnRow = r;
            *pnPosition = c;
            return true;
        }
        // The line end separates too.
        ++r;
        c = 0;
        bSeparator = true;
    }
    return false;
}

bool CEditText::GetLeftWordTarget(int64_t* pnRow, int64_t* pnPosition)
{
    if (m_nCaretByte <= 0) {
        *pnRow = std::max<int64_t>(0, m_nCaretLine - 1);
        *pnPosition = m_nCaretLine > 0 ? GetRowLength(*pnRow) : 0;
        return true;
    }
    const int64_t n = std::max<int64_t>(0, GetRowTextW(m_nCaretLine, s_szWordCommandRow));
    *pnRow = m_nCaretLine;
    *pnPosition = 0;
    bool bWord = false;
    for (int64_t i = std::min(m_nCaretByte, n) - 1; i >= 0; --i) {
        if (IsWord(s_szWordCommandRow[i])) {
            bWord = true;
        } else if (bWord) {
            *pnPosition = i + 1;
            break;
        }
    }
    return true;
}

void CEditText::EndCaretMove()
{
    m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    m_nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    HighlightCurrentWord();
    RedrawSelectionChange();
    UpdateCaret(VU_SHOW_CARET);
    PostRefreshTitle();
    RestartCaretBlink();
}

void CEditText::EndTextChange(uint32_t nViewUpdate)
{
    HighlightCurrentWord();
    SendViewUpdate(nViewUpdate);
    PostRefreshTitle();
    RestartCaretBlink();
}

void CEditText::MoveByWord(bool bRight, int nMode)
{
    if (!m_pBuffer)
        return;
    int64_t nRow = 0, nPosition = 0;
    if (!(bRight ? GetRightWordTarget(&nRow, &nPosition) : GetLeftWordTarget(&nRow, &nPosition)))
        return;
    m_nPrevCaretLine = m_nCaretLine;
    m_nCaretLine = nRow;
    m_nCaretByte = nPosition;
    m_nCaretColumn = CharToColumn(nRow, nPosition);
    if (nMode == 0 && !(m_nEditFlags & EF_SHIFT_DOWN))
        DropSelection();
    if (nMode == 2) {
        const bool bNothing = (m_nCaretLine == m_nAnchorLine && m_nCaretByte == m_nAnchorByte) ||
                              ((m_nEditFlags & EF_COLUMN_MODE) && m_nCaretColumn == m_nAnchorColumn);
        if (!bNothing) {
            InsertText(nullptr, 0, 0);
            EndTextChange(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW);
            return;
        }
    }
    EndCaretMove();
}

void CEditText::JumpLeftWord() { MoveByWord(false, 0); }
void CEditText::JumpRightWord() { MoveByWord(true, 0); }
void CEditText::SelectLeftWord() { MoveByWord(false, 1); }
void CEditText::SelectRightWord() { MoveByWord(true, 1); }
void CEditText::RemoveLeftWord() { MoveByWord(false, 2); }
void CEditText::RemoveRightWord() { MoveByWord(true, 2); }

// ---- Indent ----

void CEditText::ChangeIndent(bool bIncrease)
{
    if (!m_pBuffer)
        return;
    if (!bIncrease && m_nCaretLine == m_nAnchorLine) {
        int64_t nLine = m_nCaretLine, nPosition = 0;
        ShownToDocPosition(&nLine, &nPosition);
        const int64_t n = GetDocLineByIndex(nLine);
        if (n <= 0 || (g_pWorkBufferW[0] != u' ' && g_pWorkBufferW[0] != u'\t'))
            return;
    }
    const int64_t nCaretLine = m_nCaretLine, nAnchorLine = m_nAnchorLine;
    uint32_t nAttr = 0;
    GetRowLineInfo(m_nCaretLine + 1, &nAttr);
    const int64_t nNextStart = RowToOffset(m_nCaretLine + 1);

    if (bIncrease) {
        char16_t aText[TYPED_TEXT_SIZE];
        const int n = TranslateTypedChar(u'\t', aText);
        char aBytes[4 * 130];
        const int nBytes =
            n > 0 ? WideToBytes(0, 0, aText, n, aBytes, int(sizeof(aBytes)), nullptr, nullptr, 0) : 0;
        if (nBytes <= 0)
            return;
        InsertText(aBytes, nBytes, INSERT_TEXT | INSERT_AT_LINE_STARTS);
    } else {
        InsertText(nullptr, 0, INSERT_REMOVE_INDENT);
    }
    SendViewUpdate(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES);

    uint32_t nAttrAfter = 0;
    GetRowLineInfo(m_nCaretLine + 1, &nAttrAfter);
    const bool bAll = (m_nEditFlags & EF_WORD_WRAP) || RowToOffset(m_nCaretLine + 1) != nNextStart ||
                      (nAttr & 0x2F000000) != (nAttrAfter & 0x2F000000) || m_nCaretLine != nCaretLine ||
                      m_nAnchorLine != nAnchorLine || m_nAnchorLine != m_nCaretLine;
    if (bAll)
        RedrawVisible();
    else
        RedrawSelectionChange();
    HighlightCurrentWord();
    PostRefreshTitle();
    RestartCaretBlink();
}

void CEditText::IncreaseIndent() { ChangeIndent(true); }
void CEditText::DecreaseIndent() { ChangeIndent(false); }

// ---- Shared by the commands that rewrite whole rows ----

uint64_t CEditText::LeaveWrapAndColumnMode()
{
    // The two are never on together.
    uint64_t nCommand = 0;
    uint32_t nFlag = 0;
    if (m_nEditFlags & EF_WORD_WRAP) {
        nCommand = CMD_EDIT_WORD_WRAP;
        nFlag = EF_WORD_WRAP;
    } else if (m_nEditFlags & EF_COLUMN_MODE) {
        nCommand = CMD_EDIT_COLUMN_MODE;
        nFlag = EF_COLUMN_MODE;
    }
    if (!nCommand || !m_pHost)
        return 0;
    m_pHost->SendViewMessage(WM_COMMAND, nCommand, 0);
    // A view that left the mode on is not asked to toggle it back.
    return (m_nEditFlags & nFlag) ? 0 : nCommand;
}

void CEditText::ReturnToWrapOrColumnMode(uint64_t nCommand)
{
    if (nCommand && m_pHost)
        m_pHost->SendViewMessage(WM_COMMAND, nCommand, 0);
}

void CEditText::SelectWholeRows()
{
    if (m_nAnchorLine > m_nCaretLine) {
        std::swap(m_nAnchorLine, m_nCaretLine);
        std::swap(m_nAnchorByte, m_nCaretByte);
        std::swap(m_nAnchorColumn, m_nCaretColumn);
    }
    m_nAnchorByte = 0;
    m_nAnchorColumn = 0;
    m_nCaretByte = std::max<int64_t>(0, GetRowLength(m_nCaretLine));
    m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
}

char* CEditText::EncodeForInsert(CMemoryPool* pPool, const char16_t* pText, int64_t nLength, int64_t* pnBytes)
{
    *pnBytes = 0;
    int n = 0;
    if (nLength > 0) {
        n = nLength <= INT_MAX ? WideToBytes(0, 0, pText, int(nLength), nullptr, 0, nullptr, nullptr, 0) : -1;
        if (n < 0 || n > INT_MAX - 10) {
            ShowOutOfMemory();
            return nullptr;
        }
    }
    char* pBytes = static_cast<char*>(pPool->Malloc(uint64_t(n) + 10));
    if (!pBytes) {
        ShowOutOfMemory();
        return nullptr;
    }
    if (n > 0 && WideToBytes(0, 0, pText, int(nLength), pBytes, n + 10, nullptr, nullptr, 0) != n) {
        ShowOutOfMemory();
        return nullptr;
    }
    NoteLostCharacters(pText, nLength, pBytes, n);
    *pnBytes = n;
    return pBytes;
}

// ---- The selection rewritten piece by piece ----

bool CEditText::PlaceRewrite(CLineRewrite& rewrite, int64_t nFrom, int64_t nTo)
{
    const int64_t L0 = m_pBuffer->GetTotalLength();
    const int nBefore = m_pBuffer->GetCurrentVersion();
    const int nVersion = m_pBuffer->PushVersion(0, 0);
    if (nVersion == nBefore)
        return false;
    // Behind the old bytes first: a piece the buffer cannot make leaves them.
    if (!rewrite.Place(*m_pBuffer, nVersion, nTo) ||
        (nTo > nFrom && !m_pBuffer->DeleteRange(nVersion, nFrom, nTo))) {
        uint32_t nIgnored = 0;
        if (m_pBuffer->GetCurrentVersion() == nVersion && m_pBuffer->Undo(nIgnored)) {
            m_pBuffer->Recount();
            m_pBuffer->DiscardRedo();
        }
        return false;
    }
    m_nEditVersion = nVersion;
    m_nChangeHead = nFrom;
    m_nChangeTail = L0 - nTo;
    const uint32_t nFormat = DetectFormatAfterEdit();
    int64_t nHead = nFrom, nTail = L0 - nTo;
    // Unwrapped: the callers took the wrap off around the change and wrap
    // the page again afterwards. Rows wrapped here, outside the window's
    // wrapped range, would be unwrapped row by row at the next re-wrap, on
    // the window's thread, for as long as a scan of the whole change.
    ReindexRange(L0, &nHead, &nTail, 0, nFormat, 1);
    m_pBuffer->SetChangedRegion(uint64_t(nFrom), uint64_t(L0 - nTo));
    return true;
}

bool CEditText::RewriteSelection(CLineRewrite::Kind nKind, bool bTabs, int64_t nFrom, int64_t nTo)
{
    nTo = std::min(nTo, m_pBuffer->GetTotalLength());
    enum class Outcome { Done, Stopped, NoMemory, Refused };
    Outcome outcome = Outcome::Done;
    int64_t nNew = 0;
    // Only a job behind the dialog can be stopped: a cancel flag left over
    // from another never ends a change made here.
    const bool bJob = EditJobRunsOnWorker(this, nTo - nFrom);
    // Everything that can fail or be stopped comes before the text is
    // touched; the re-index goes with the job, as long as the rewrite.
    auto job = [&] {
        CLineRewrite rewrite(*this, nKind, bTabs);
        CLineRewrite::Result result = CLineRewrite::Result::NoMemory;
        try {
            result = rewrite.Build(nFrom, nTo, bJob);
        } catch (const std::bad_alloc&) {
        }
        switch (result) {
        case CLineRewrite::Result::Done:
            break;
        case CLineRewrite::Result::Stopped:
            outcome = Outcome::Stopped;
            return;
        case CLineRewrite::Result::ShortRead:
        case CLineRewrite::Result::Unreadable:
            // Said already: by the read, or by the read-failure report, as
            // for a block edit that met the cut file.
            outcome = Outcome::Refused;
            return;
        default:
            outcome = Outcome::NoMemory;
            return;
        }
        // A Stop answered now still finds the text as it was.
        if (bJob && !EditJobCommits()) {
            outcome = Outcome::Stopped;
            return;
        }
        nNew = rewrite.Size();
        if (!PlaceRewrite(rewrite, nFrom, nTo))
            outcome = Outcome::Refused;
    };
    {
        const CEditJobStopOffer stop(QStringLiteral("Do you want to stop the operation?"));
        if (RunEditJob({this}, CGlobalComponent::TranslateText(QStringLiteral("Editing the text")), nTo - nFrom,
                       job) < 0)
            return false;
    }
    if (outcome != Outcome::Done) {
        if (outcome == Outcome::NoMemory)
            ShowOutOfMemory();
        // What was noted as lost never went in.
        CheckLostCharacters();
        return false;
    }
    m_nCaretOffset = nFrom + nNew;
    SetCaretByOffset(m_nCaretOffset, 1);
    return true;
}

// ---- White space at the ends of lines ----

void CEditText::RemoveWhiteSpace(bool bTabs, bool bLeading)
{
    if (!m_pBuffer)
        return;
    const uint64_t nMode = LeaveWrapAndColumnMode();
    SelectWholeRows();
    int64_t nFrom = 0, nTo = 0;
    if (!GetSelectedByteRange(&nFrom, &nTo)) {
        ReturnToWrapOrColumnMode(nMode);
        return;
    }
    m_nAnchorColumn = CharToColumn(m_nAnchorLine, m_nAnchorByte);
    m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    const bool bDone =
        RewriteSelection(bLeading ? CLineRewrite::Kind::Leading : CLineRewrite::Kind::Trailing, bTabs, nFrom, nTo);
    if (bDone) {
        UpdateCaretMinScroll(7);
        FinishEdit();
    }
    ReturnToWrapOrColumnMode(nMode);
    if (bDone)
        EndTextChange(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW);
    else
        RedrawVisible();
}

void CEditText::RemoveLeadingSpaces() { RemoveWhiteSpace(false, true); }
void CEditText::RemoveLeadingTabsAndSpaces() { RemoveWhiteSpace(true, true); }
void CEditText::RemoveTrailingSpaces() { RemoveWhiteSpace(false, false); }
void CEditText::RemoveTrailingTabsAndSpaces() { RemoveWhiteSpace(true, false); }

// ---- Letter case ----

void CEditText::ChangeCase(int nMode)
{
    if (!m_pBuffer)
        return;
    static constexpr CLineRewrite::Kind kKinds[] = {CLineRewrite::Kind::Upper, CLineRewrite::Kind::Lower,
                                                    CLineRewrite::Kind::Capitalize, CLineRewrite::Kind::Invert};
    const CLineRewrite::Kind nKind = kKinds[std::clamp(nMode, 0, 3)];
    const int64_t nAnchorOffset = PositionToOffset(m_nAnchorLine, m_nAnchorByte);
    const int64_t nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    if (m_nEditFlags & EF_COLUMN_MODE) {
        // A block goes back row by row: its text is read whole.
        CMemoryPool pool;
        int64_t n = 0;
        char16_t* p = GetSelectedTextW(&pool, 1, &n);
        if (!p)
            return;
        CLineRewrite::ChangeCase(nKind, p, n);
        int64_t nBytes = 0;
        const char* pBytes = EncodeForInsert(&pool, p, n, &nBytes);
        if (!pBytes)
            return;
        InsertText(pBytes, nBytes, INSERT_TEXT | INSERT_AS_GIVEN);
    } else {
        int64_t nFrom = 0, nTo = 0;
        if (!GetSelectedByteRange(&nFrom, &nTo))
            return;
        // As an insert does: word wrap off around the change, the rows on
        // the page wrapped again after it.
        const bool bWrap = (m_nEditFlags & EF_WORD_WRAP) != 0;
        const int64_t nTopOffset = bWrap ? ReloadWordWrap(0, 0, 0) : 0;
        const bool bDone = RewriteSelection(nKind, false, nFrom, nTo);
        if (bWrap) {
            ReloadWordWrap(1, m_nFirstVisibleLine - 1, m_nFirstVisibleLine + GetRowsPerPage());
            SetFirstVisibleByOffset(nTopOffset);
        }
        if (bDone) {
            UpdateCaretMinScroll(7);
            FinishEdit();
        }
    }
    SetCaretByOffset(nAnchorOffset, 1);
    SetCaretByOffset(nCaretOffset, 0);
    RedrawVisible();
}

void CEditText::MakeUppercase() { ChangeCase(0); }
void CEditText::MakeLowercase() { ChangeCase(1); }
void CEditText::Capitalize() { ChangeCase(2); }
void CEditText::InvertCase() { ChangeCase(3); }

// ---- Format Selection ----

void CEditText::FormatSelection()
{
    if (!m_pBuffer || !m_pActiveAdapter || !m_pSyntaxRecord || m_pSyntaxRecord == &g_DefaultSyntaxRecord)
        return;
    const uint64_t nMode = LeaveWrapAndColumnMode();
    SelectWholeRows();
    const int64_t nStart = PositionToOffset(m_nAnchorLine, 0);
    const int64_t nDistance = m_pBuffer->GetTotalLength() - PositionToOffset(m_nCaretLine, m_nCaretByte);

    int64_t nFirst = m_nAnchorLine, nLast = m_nCaretLine;
    const bool bFolds = m_collapseIndex.IsInUse();
    if (bFolds) {
        nFirst = m_collapseIndex.CollapseShownLineToViewLine(nFirst);
        nLast = m_collapseIndex.CollapseShownLineToViewLine(nLast);
        m_collapseIndex.Disable();
    }
    CMemoryPool pool;
    int64_t n = 0;
    const char16_t* p = m_pActiveAdapter->FormatSelection(this, &pool, nFirst, nLast, &n);
    if (bFolds)
        m_collapseIndex.Enable();
    if (!p)
        ShowOutOfMemory();
    int64_t nBytes = 0;
    const char* pBytes = p ? EncodeForInsert(&pool, p, n, &nBytes) : nullptr;
    if (!pBytes) {
        ReturnToWrapOrColumnMode(nMode);
        return;
    }
    InsertText(pBytes, nBytes, INSERT_TEXT | INSERT_AS_GIVEN);
    SetCaretByOffset(nStart, 1);
    SetCaretByOffset(m_pBuffer->GetTotalLength() - nDistance, 0);
    if (nMode)
        ReturnToWrapOrColumnMode(nMode);
    else
        RedrawVisible();
}
