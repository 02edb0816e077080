// Replace, Replace All and Replace All to a file of the editor windows, with
// the buffer's prepared byte search or the pattern engine.

#include "editor/doc_line_source.h"
#include "editor/edit_base.h"
#include "editor/edit_host.h"
#include "editor/edit_progress.h"
#include "editor/pattern_engine.h"

#include "core/buffered_writer.h"
#include "core/global_component.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "text/buffer_search.h"
#include "text/dynamic_buffer.h"
#include "text/file_format.h"
#include "text/scan_observer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>

int64_t g_nSavedSelectionHead = 0;
int64_t g_nSavedSelectionTail = 0;

namespace {

// Unchanged stretches go to the file in pieces of this size.
constexpr int64_t COPY_PIECE_BYTES = 100000;
char s_aCopyPiece[COPY_PIECE_BYTES];

char16_t s_szReportLine[OUTPUT_LINE_CAPACITY];

// Replace All: a hit further than this from the last starts a new piece
// (copying longer stretches between hits took more memory than a piece of
// their own, on a log with a hit every kilobyte or so); a run's text goes to
// the buffer at the latest when it is this long.
constexpr int64_t REPLACE_RUN_GAP = 64;
constexpr size_t REPLACE_RUN_BYTES = size_t(16) << 20;

// Painting off for the time of a run of edits, and on again on every path.
class CRedrawOff {
public:
    explicit CRedrawOff(CEditWindowHost* pHost) : m_pHost(pHost)
    {
        if (m_pHost)
            m_pHost->SetRedraw(0);
    }
    ~CRedrawOff()
    {
        if (m_pHost)
            m_pHost->SetRedraw(1);
    }
    CRedrawOff(const CRedrawOff&) = delete;
    CRedrawOff& operator=(const CRedrawOff&) = delete;

private:
    CEditWindowHost* m_pHost;
};

QString EntryText(const struFRData* pData)
{
    return ReportEntryText(pData);
}

// The replace entry's bytes (in the document's encoding).
const char* PlainReplacement(int64_t* pnCount)
{
    const bool bHas = g_pCurReplaceData && g_pCurReplaceData->m_pBytes && g_pCurReplaceData->m_nByteCount > 0;
    *pnCount = bHas ? g_pCurReplaceData->m_nByteCount : 0;
    return bHas ? g_pCurReplaceData->m_pBytes : "";
}

// The bytes [nFrom, nTo) of the buffer to the file. A short or failed read
// (a file that shrank under the document reads as zeros) fails like a
// write: a result short by a byte, or with zeros for text, would silently
// replace the user's file.
bool CopyToFile(CDynamicBuffer* pBuffer, int fd, int64_t nFrom, int64_t nTo)
{
    const uint64_t nFailures = pBuffer->GetReadFailure().m_nCount;
    while (nFrom < nTo) {
        const int64_t nWant = std::min(nTo - nFrom, COPY_PIECE_BYTES);
        if (pBuffer->ReadData(nFrom, s_aCopyPiece, nWant) != nWant
            || pBuffer->GetReadFailure().m_nCount != nFailures) {
            errno = EIO;
            return false;
        }
        if (BufferedWrite(fd, s_aCopyPiece, uint32_t(nWant)) != 1)
            return false;
        nFrom += nWant;
    }
    return true;
}

bool WriteToFile(int fd, const char* pBytes, int64_t nCount)
{
    while (nCount > 0) {
        const int64_t nPiece = std::min<int64_t>(nCount, INT_MAX);
        if (BufferedWrite(fd, pBytes, uint32_t(nPiece)) != 1)
            return false;
        pBytes += nPiece;
        nCount -= nPiece;
    }
    return true;
}

void StoppedUnfinished(CDlgOutputWindow* pOutput)
{
    const QString strLine = CGlobalComponent::TranslateText(QStringLiteral("The operation was stopped unfinished."));
    const qsizetype n = std::min<qsizetype>(strLine.size(), OUTPUT_LINE_CAPACITY - 1);
    std::memcpy(s_szReportLine, strLine.utf16(), size_t(n) * sizeof(char16_t));
    s_szReportLine[n] = 0;
    OutputWindowAddLine(pOutput, s_szReportLine);
}

} // namespace

// ---------------------------------------------------------------------------
// Common steps

void CEditBase::GetSelectionStart(int64_t* pnRow, int64_t* pnPosition)
{
    const bool bAnchorFirst =
        m_nAnchorLine < m_nCaretLine || (m_nAnchorLine == m_nCaretLine && m_nAnchorByte < m_nCaretByte);
    *pnRow = bAnchorFirst ? m_nAnchorLine : m_nCaretLine;
    *pnPosition = bAnchorFirst ? m_nAnchorByte : m_nCaretByte;
}

int64_t CEditBase::BuildPatternReplacement(CPatternEngine* pEngine, const char** ppBytes)
{
    char* pBytes = nullptr;
    const char16_t* pText = nullptr;
    const int64_t nUnits = pEngine->GetReplaceString(&pBytes, &pText);
    *ppBytes = pBytes;
    if (nUnits <= 0 || !pBytes)
        return 0;
    if (nUnits > INT_MAX / 8 - 100)
        return -1;
    const int n = WideToBytes(0, 0, pText, int(nUnits), pBytes, int((nUnits + 100) * 8), nullptr, nullptr, 0);
    return n < 0 ? -1 : n;
}

void CEditBase::WriteReplaceReport(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags,
                                   int64_t nCount, int bPattern)
{
    const long long n = static_cast<long long>(nCount);
    QString strText;
    if (bPattern && (nFlags & FR_FROM_SCRIPT))
        strText = CvFormat(CGlobalComponent::TranslateText(QStringLiteral("%I64d occurrences have been processed.")), {n});
    else if (bPattern && (nFlags & FR_BLANK_LINES))
        strText = CvFormat(CGlobalComponent::TranslateText(QStringLiteral("%I64d blank lines have been removed.")), {n});
    else
        strText = CvFormat(
            CGlobalComponent::TranslateText(QStringLiteral("%I64d occurrences of \"%s\" have been replaced to \"%s\".")),
            {n, EntryText(g_pCurFindData), EntryText(g_pCurReplaceData)});
    const QString strLine = CvFormat(CGlobalComponent::TranslateText(QStringLiteral("%s: %s")), {strPath, strText});
    const qsizetype nLength = std::min<qsizetype>(strLine.size(), OUTPUT_LINE_CAPACITY - 1);
    std::memcpy(s_szReportLine, strLine.utf16(), size_t(nLength) * sizeof(char16_t));
    s_szReportLine[nLength] = 0;
    OutputWindowAddLine(pOutput, s_szReportLine);
    g_nTotalMatches += nCount;
}

void CEditBase::UndoStoppedReplaceAll()
{
    // The version the run pushed goes back whole and leaves no redo: a
    // stopped Replace All changes nothing, and its partial work cannot come
    // back.
    StepVersion(false, false);
    if (m_pBuffer)
        m_pBuffer->DiscardRedo();
    CheckSavedVersion();
}

void CEditBase::EndReplaceAll(int bSelectAgain, int64_t nHead, int64_t nTail)
{
    if (!bSelectAgain) {
        DropSelection();
        return;
    }
    const int64_t nLength = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    SetCaretByOffset(nHead, 1);
    SetCaretByOffset(nLength - nTail, 0);
    m_nCaretOffset = nLength - nTail;
}

void CEditBase::RestoreSavedSelection()
{
    const int64_t nLength = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    SetCaretByOffset(g_nSavedSelectionHead, 1);
    SetCaretByOffset(nLength - g_nSavedSelectionTail, 0);
}

uint32_t CEditBase::RedetectFormat()
{
    // Without a mark the detection knows only UTF-8 and the ANSI page: a
    // document read as UTF-16 without a mark keeps its encoding.
    const uint32_t nEncodingBits = m_nEditFlags & EF_ENCODING_MASK;
    uint32_t nFormat = DetectEncoding();
    if (m_nBomLength == 0) {
        nFormat = (nFormat & ~EF_ENCODING_MASK) | nEncodingBits;
        m_nEditFlags = (m_nEditFlags & ~EF_ENCODING_MASK) | nEncodingBits;
    }
    return nFormat;
}

void CEditBase::CheckSavedVersion()
{
    CheckLostCharacters();
    if (m_pHost)
        m_pHost->SendViewMessage(WM_CHECK_SAVED_VERSION, 0, 0);
}

// ---------------------------------------------------------------------------
// Replace

void CEditBase::ReplaceNext(CDlgOutputWindow* pOutput, const QString& strPath, const char*, uint32_t nFlags)
{
    if (nFlags & FR_REGULAR_EXPRESSION) {
        ReplaceNextPattern(pOutput, strPath, nFlags);
        return;
    }
    int64_t nFirst = 0, nLast = 0;
    GetSelectionOffsets(&nFirst, &nLast);
    bool bReplaced = false;
    const int64_t nPattern = GetBufferSearchPatternLength();
    if (m_pBuffer && nPattern > 0 && nLast - nFirst == nPattern && FindNextPlain(nFirst) == nFirst) {
        int64_t nCount = 0;
        const char* pReplacement = PlainReplacement(&nCount);
        ReplaceOneRange(nFirst, nLast, pReplacement, nCount);
        SetCaretByOffset(m_nCaretOffset, 1);
        RedrawVisible();
        UpdateCaret(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_SHOW_CARET);
        PostRefreshTitle();
        bReplaced = true;
    }
    // The box only when the selection was no hit and there is no next one.
    FindNext(pOutput, strPath, bReplaced ? nFlags & ~uint32_t(FR_REPORT_NOT_FOUND) : nFlags | FR_REPORT_NOT_FOUND);
}

void CEditBase::ReplaceOneRange(int64_t nBegin, int64_t nEnd, const char* pBytes, int64_t nCount)
{
    const int64_t nOldLength = m_pBuffer->GetTotalLength();
    int64_t nTail = nOldLength - nEnd;
    int64_t nHead = nBegin;
    m_nMinChangeHead = std::min(m_nMinChangeHead, nHead);
    m_nMinChangeTail = std::min(m_nMinChangeTail, nTail);
    m_nEditVersion = m_pBuffer->PushVersion(uint64_t(nHead), uint64_t(nTail));
    // Insert behind the old bytes first: a failed insert leaves them.
    if (m_pBuffer->InsertData(m_nEditVersion, nEnd, pBytes, nCount))
        m_pBuffer->DeleteRange(m_nEditVersion, nBegin, nEnd);
    m_nCaretOffset = m_pBuffer->GetTotalLength() - nTail;
    const uint32_t nFormat = RedetectFormat();
    ReindexRange(nOldLength, &nHead, &nTail, (m_nEditFlags & EF_WORD_WRAP) != 0, nFormat, 1);
    CheckSavedVersion();
}

int CEditBase::ReplaceNextPattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags)
{
    int64_t nRow0 = 0, nPos0 = 0;
    GetSelectionStart(&nRow0, &nPos0);
    const bool bAnchorFirst = nRow0 == m_nAnchorLine && nPos0 == m_nAnchorByte;
    const int64_t nRow1 = bAnchorFirst ? m_nCaretLine : m_nAnchorLine;
    const int64_t nPos1 = bAnchorFirst ? m_nCaretByte : m_nAnchorByte;
    const int64_t nBegin = LinePositionToOffset(nRow0, nPos0);
    const int64_t nEnd = LinePositionToOffset(nRow1, nPos1);
    m_nCaretOffset = nBegin;
    m_nCaretLine = m_nAnchorLine = nRow0;
    m_nCaretByte = m_nAnchorByte = nPos0;

    if (!FindNextPattern(pOutput, strPath, nFlags))
        return 0;
    // Only a selection that is exactly the next (non-empty) match is
    // replaced; otherwise that match stays selected.
    if (m_nAnchorLine != nRow0 || m_nCaretLine != nRow1 || m_nAnchorByte != nPos0 || m_nCaretByte != nPos1 ||
        nBegin == nEnd)
        return 0;
    CPatternEngine* pEngine = GetBoundPatternEngine(nullptr);
    if (!pEngine || !m_pBuffer)
        return 0;
    pEngine->ProcessMatch();
    const char* pBytes = nullptr;
    const int64_t nBytes = BuildPatternReplacement(pEngine, &pBytes);
    if (nBytes < 0)
        return 0;
    ReplaceOneRange(nBegin, nEnd, pBytes, nBytes);
    SetCaretByViewOffset(m_nCaretOffset, 1);
    UpdateCaret(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_SHOW_CARET);
    PostRefreshTitle();
    FindNextPattern(pOutput, strPath, nFlags & ~uint32_t(FR_REPORT_NOT_FOUND));
    return 1;
}

// ---------------------------------------------------------------------------
// Replace All in the buffer

void CEditBase::ReplaceAll(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags)
{
    if (nFlags & FR_REGULAR_EXPRESSION) {
        ReplaceAllPattern(pOutput, strPath, nFlags);
        return;
    }
    if (!m_pBuffer)
        return;
    CRedrawOff redrawOff(m_pHost);
    if (nFlags & FR_FROM_START)
        m_nCaretOffset = 0;
    int64_t nHead = 0, nLast = 0;
    GetSelectionOffsets(&nHead, &nLast);
    const int64_t nOldLength = m_pBuffer->GetTotalLength();
    const int64_t nSelTail = nOldLength - nLast;
    const bool bScope = g_bSearchInSelection != 0;
    const int64_t nPattern = GetBufferSearchPatternLength();
    const int64_t nSkip = (GetBufferSearchOptions() & FR_WHOLE_WORD) ? 1 : 0;
    int64_t nReplacement = 0;
    const char* pReplacement = PlainReplacement(&nReplacement);
    auto endsInside = [&](int64_t nHit) {
        return !bScope || nHit + nPattern <= m_pBuffer->GetTotalLength() - nSelTail;
    };

    int64_t nHit = FindNextPlain(bScope ? nHead : 0);
    if (nHit >= 0 && !endsInside(nHit))
        nHit = -1;
    int64_t nCount = 0;
    if (nHit >= 0 && EditJobStopped()) {
        StoppedUnfinished(pOutput);
        WriteReplaceReport(pOutput, strPath, nFlags, 0, 0);
    } else if (nHit < 0) {
        if (nFlags & FR_REPORT_NOT_FOUND)
            ShowMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Search string not found.")),
                           MB_OK | MB_ICONINFORMATION);
    } else {
        const int64_t nFirst = nHit;
        int64_t nLastTail = 0;
        bool bStopped = false;
        bool bVersion = false;
        CEditJobProgress progress;
        // Hits close together form a run: its new text is gathered here and
        // replaces the run's old bytes as one piece, so memory follows the
        // text written rather than the number of hits. A hit further off
        // starts a new run.
        std::string strRun;
        int64_t nRunStart = -1, nRunEnd = 0, nRunHits = 0;
        auto flushRun = [&] {
            if (nRunStart < 0)
                return true;
            if (!bVersion) {
                m_nEditVersion = m_pBuffer->PushVersion(0, 0);
                bVersion = true;
            }
            const int64_t nLength = m_pBuffer->GetTotalLength();
            const bool bDone = m_pBuffer->InsertData(m_nEditVersion, nRunEnd, strRun.data(), int64_t(strRun.size()));
            if (bDone) {
                m_pBuffer->DeleteRange(m_nEditVersion, nRunStart, nRunEnd);
                nLastTail = nLength - nRunEnd;
                // The index is re-made once at the end; the character check
                // reads past the replacements through the shift.
                m_nIndexStaleFrom = nRunStart + int64_t(strRun.size());
                m_nIndexShift = m_pBuffer->GetTotalLength() - nOldLength;
                nCount += nRunHits;
            }
            strRun.clear();
            nRunStart = -1;
            nRunHits = 0;
            return bDone;
        };
        for (; nHit >= 0 && endsInside(nHit); nHit = FindNextPlain(nHit + nPattern + nSkip)) {
            if (nCount + nRunHits > 0 && EditJobStopped()) {
                bStopped = true;
                break;
            }
            if (nRunStart >= 0 && (nHit - nRunEnd > REPLACE_RUN_GAP || strRun.size() >= REPLACE_RUN_BYTES)) {
                // The hit lies behind the run: it moves with the run's new length.
                const int64_t nLength = m_pBuffer->GetTotalLength();
                if (!flushRun())
                    break;
                nHit += m_pBuffer->GetTotalLength() - nLength;
            }
            progress.Report(nHit - m_nIndexShift);
            const size_t nMark = strRun.size();
            const int64_t nGap = nRunStart < 0 ? 0 : nHit - nRunEnd;
            try {
                strRun.resize(nMark + size_t(nGap));
                if (nGap > 0 && m_pBuffer->ReadData(nRunEnd, strRun.data() + nMark, nGap) != nGap) {
                    strRun.resize(nMark);
                    break;
                }
                strRun.append(pReplacement, size_t(nReplacement));
            } catch (const std::bad_alloc&) {
                // Out of memory: the hits gathered so far are replaced.
                strRun.resize(nMark);
                break;
            }
            if (nRunStart < 0)
                nRunStart = nHit;
            nRunEnd = nHit + nPattern;
            ++nRunHits;
        }
        // A stopped run's last gathered hits never reach the buffer.
        if (!bStopped)
            flushRun();
        m_nIndexStaleFrom = INT64_MAX;
        m_nIndexShift = 0;
        // A Stop answered after the last hit takes the whole run back too.
        if (!bStopped && !EditJobCommits())
            bStopped = true;
        // Stopped, it reports nothing replaced, as the form to a file does.
        if (bStopped)
            StoppedUnfinished(pOutput);
        WriteReplaceReport(pOutput, strPath, nFlags, bStopped ? 0 : nCount, 0);
        // Nothing written (stopped before the first piece): no version, and
        // any redo there was stays.
        if (bVersion) {
            CheckSavedVersion();
            m_nMinChangeHead = std::min(m_nMinChangeHead, nFirst);
            m_nMinChangeTail = std::min(m_nMinChangeTail, nLastTail);
            // One re-index from the first hit to the last. A hidden window's
            // index must follow its text too.
            const uint32_t nFormat = RedetectFormat();
            int64_t nIndexHead = nFirst, nIndexTail = nLastTail;
            ReindexRange(nOldLength, &nIndexHead, &nIndexTail, (m_nEditFlags & EF_WORD_WRAP) != 0, nFormat, 1);
            m_pBuffer->SetChangedRegion(uint64_t(nFirst), uint64_t(nLastTail));
            m_nCaretOffset = m_pBuffer->GetTotalLength() - nLastTail;
            SetCaretByOffset(m_nCaretOffset, 1);
            RedrawVisible();
            UpdateCaret(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_SHOW_CARET);
            PostRefreshTitle();
            HighlightCurrentWord();
            if (bStopped)
                UndoStoppedReplaceAll();
        }
        if (bStopped)
            nCount = 0;
    }
    EndReplaceAll(bScope || nCount == 0, nHead, nSelTail);
}

void CEditBase::ReplaceAllPattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags)
{
    CDocLineSource* pSource = nullptr;
    CPatternEngine* pEngine = GetBoundPatternEngine(&pSource);
    if (!m_pBuffer)
        return;
    CRedrawOff redrawOff(m_pHost);
    int64_t nHead = 0, nLast = 0;
    GetSelectionOffsets(&nHead, &nLast);
    const int64_t nSelTail = m_pBuffer->GetTotalLength() - nLast;
    const bool bScope = g_bSearchInSelection != 0;
    int64_t nLine = 0, nColumn = 0;
    if (bScope) {
        GetSelectionStart(&nLine, &nColumn);
        ShownToDocPositionRaw(&nLine, &nColumn);
    }
    struPatternHit hit{};
    int64_t nEndLine = 0, nEndColumn = 0;
    // A position's buffer offset: on the line being edited from the
    // window's copy of it, elsewhere through the (then current) index.
    auto toOffset = [&](int64_t nL, int64_t nC, int64_t* pnRow, int64_t* pnPosition, int64_t* pnOffset) {
        if (nL == EditedLine())
            *pnOffset = LineEditOffset(nC);
        else
            DocPositionToHit(nL, nC, 1, pnRow, pnPosition, pnOffset);
    };
    // Where the search goes on after a replacement of a line run, as the
    // distance from the text's end, and whether it steps past an empty hit.
    int64_t nResumeTail = -1;
    bool bResumeStep = false;
    // The next match from (nLine, nColumn), when it ends inside the scope.
    auto findNext = [&] {
        for (;;) {
            const bool bPending = LineEditsPending();
            nEndLine = nEndColumn = INT64_MAX;
            const bool bFound = pEngine && pEngine->Find(nLine, nColumn, nEndLine, nEndColumn);
            // The hits of one line are edited in the window's copy of it, and
            // the run of such lines goes on without re-indexing: each hit costs
            // its distance from the last, and the index and the caret follow
            // once, at the end. A match over several lines needs the index of
            // the text.
            if (bFound && nLine == nEndLine)
                BeginLineEdits(nLine);
            else if (bFound)
                EndLineEdits();
            // A re-index while or after the lines were read (the quick-mode
            // index at each line left) may number them anew (the edits changed
            // the line end the text is read with): the search is made again
            // from the same place in the lines the index now has.
            if (bPending && !LineEditsPending() && nResumeTail >= 0) {
                SetCaretByViewOffset(m_pBuffer->GetTotalLength() - nResumeTail, 1);
                nLine = m_nCaretLine;
                nColumn = m_nCaretByte;
                ShownToDocPositionRaw(&nLine, &nColumn);
                nResumeTail = -1;
                if (bResumeStep && !pSource->StepDocPosition(nLine, nColumn))
                    return false;
                continue;
            }
            if (!bFound)
                return false;
            nResumeTail = -1;
            toOffset(nEndLine, nEndColumn, &hit.nEndRow, &hit.nEndPos, &hit.nEnd);
            return !bScope || hit.nEnd <= m_pBuffer->GetTotalLength() - nSelTail;
        }
    };

    int64_t nCount = 0;
    if (!findNext()) {
        if (nFlags & FR_REPORT_NOT_FOUND)
            ShowMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Search string not found.")),
                           MB_OK | MB_ICONINFORMATION);
        EndReplaceAll(1, nHead, nSelTail);
        return;
    }
    if (EditJobStopped()) {
        StoppedUnfinished(pOutput);
        WriteReplaceReport(pOutput, strPath, nFlags, 0, 1);
        EndReplaceAll(1, nHead, nSelTail);
        return;
    }
    m_nEditVersion = m_pBuffer->PushVersion(0, 0);
    CheckSavedVersion();
    int64_t nFirst = -1, nLastTail = 0;
    bool bStopped = false;
    CEditJobProgress progress;
    do {
        if (nCount > 0 && EditJobStopped()) {
            bStopped = true;
            break;
        }
        toOffset(nLine, nColumn, &hit.nBeginRow, &hit.nBeginPos, &hit.nBegin);
        if (nFirst < 0)
            nFirst = hit.nBegin;
        progress.Report(hit.nBegin);
        const int64_t nOldLength = m_pBuffer->GetTotalLength();
        pEngine->ProcessMatch();
        const char* pBytes = nullptr;
        const int64_t nBytes = BuildPatternReplacement(pEngine, &pBytes);
        if (nBytes < 0)
            break;
        const int64_t nUnits = EditedLine() >= 0 ? PrepareLineEdit(nColumn, nEndColumn, pBytes, nBytes) : -1;
        if (nUnits < 0)
            EndLineEdits();
        if (!m_pBuffer->InsertData(m_nEditVersion, hit.nEnd, pBytes, nBytes))
            break;
        m_pBuffer->DeleteRange(m_nEditVersion, hit.nBegin, hit.nEnd);
        ++nCount;
        nLastTail = nOldLength - hit.nEnd;
        const bool bEmpty = nLine == nEndLine && nColumn == nEndColumn;
        if (EditedLine() >= 0) {
            ApplyLineEdit(nColumn, nEndColumn, hit.nBegin, hit.nEnd, nOldLength);
            if ((nFlags & FR_KEEP_CARET) && m_pBuffer->GetTotalLength() < nOldLength) {
                nResumeTail = m_pBuffer->GetTotalLength() - hit.nBegin;
                bResumeStep = false;
                continue;
            }
            // Where the caret would stand: right after the replacement.
            m_nCaretOffset = m_pBuffer->GetTotalLength() - nLastTail;
            nResumeTail = nLastTail;
            bResumeStep = bEmpty;
            nColumn += nUnits;
            if (bEmpty && !pSource->StepDocPosition(nLine, nColumn))
                break;
            continue;
        }
        int64_t nIndexHead = hit.nBegin, nIndexTail = nLastTail;
        ReindexRange(nOldLength, &nIndexHead, &nIndexTail, (m_nEditFlags & EF_WORD_WRAP) != 0, RedetectFormat(), 1);
        // Going on from the replacement's start suits only replacements
        // that shorten the text; any other would be matched for ever.
        if ((nFlags & FR_KEEP_CARET) && m_pBuffer->GetTotalLength() < nOldLength)
            continue;
        m_nCaretOffset = m_pBuffer->GetTotalLength() - nLastTail;
        SetCaretByViewOffset(m_nCaretOffset, 1);
        nLine = m_nCaretLine;
        nColumn = m_nCaretByte;
        ShownToDocPositionRaw(&nLine, &nColumn);
        if (bEmpty && !pSource->StepDocPosition(nLine, nColumn))
            break;
    } while (findNext());
    EndLineEdits();
    if (!bStopped && !EditJobCommits())
        bStopped = true;

    if (bStopped)
        StoppedUnfinished(pOutput);
    WriteReplaceReport(pOutput, strPath, nFlags, bStopped ? 0 : nCount, 1);
    if (nFirst >= 0) {
        m_nMinChangeHead = std::min(m_nMinChangeHead, nFirst);
        m_nMinChangeTail = std::min(m_nMinChangeTail, nLastTail);
        RedetectFormat();
        m_pBuffer->SetChangedRegion(uint64_t(nFirst), uint64_t(nLastTail));
    }
    m_nCaretOffset = m_pBuffer->GetTotalLength() - nLastTail;
    SetCaretByViewOffset(m_nCaretOffset, 1);
    RedrawVisible();
    UpdateCaret(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_SHOW_CARET);
    PostRefreshTitle();
    HighlightCurrentWord();
    if (bStopped) {
        UndoStoppedReplaceAll();
        nCount = 0;
    }
    EndReplaceAll(bScope || nCount == 0, nHead, nSelTail);
}

// ---------------------------------------------------------------------------
// Replace All to a file

int CEditBase::ReplaceAllToFile(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags, int fd)
{
    if (nFlags & FR_REGULAR_EXPRESSION)
        return ReplaceAllToFilePattern(pOutput, strPath, nFlags, fd);
    if (!m_pBuffer)
        return 1;
    int64_t nReplacement = 0;
    const char* pReplacement = PlainReplacement(&nReplacement);
    return ReplaceAllToFileBytes(pOutput, strPath, nFlags, fd, pReplacement, nReplacement, 0);
}

int CEditBase::ReplaceAllToFileBytes(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags, int fd,
                                     const char* pReplacement, int64_t nReplacement, int bPattern)
{
    CRedrawOff redrawOff(m_pHost);
    if (nFlags & FR_FROM_START)
        m_nCaretOffset = 0;
    int64_t nHead = 0, nLast = 0;
    GetSelectionOffsets(&nHead, &nLast);
    const int64_t nLength = m_pBuffer->GetTotalLength();
    const int64_t nSelTail = nLength - nLast;
    const bool bScope = g_bSearchInSelection != 0;
    // Each hit is passed over by the length matched: a find text longer
    // than the search keeps would otherwise drop bytes never matched.
    const int64_t nPattern = GetBufferSearchPatternLength();
    const int64_t nSkip = (GetBufferSearchOptions() & FR_WHOLE_WORD) ? 1 : 0;

    ResetThreadScanStopped();
    int64_t nHit = FindNextPlain(bScope ? nHead : 0);
    if (nHit >= 0 && bScope && nHit + nPattern > nLength - nSelTail)
        nHit = -1;
    int nError = 0;
    int64_t nCount = 0;
    if (nHit < 0) {
        if (nFlags & FR_REPORT_NOT_FOUND)
            ShowMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Search string not found.")),
                           MB_OK | MB_ICONINFORMATION);
    } else {
        int64_t nWritten = 0;
        CEditJobProgress progress;
        for (; nHit >= 0 && (!bScope || nHit + nPattern <= nLength - nSelTail);
             nHit = FindNextPlain(nWritten + nSkip)) {
            if (EditJobStopped()) {
                StoppedUnfinished(pOutput);
                nCount = 0;
                break;
            }
            progress.Report(nHit);
            ++nCount;
            if (!CopyToFile(m_pBuffer, fd, nWritten, nHit) || !WriteToFile(fd, pReplacement, nReplacement)) {
                nError = errno ? errno : EIO;
                break;
            }
            nWritten = nHit + nPattern;
        }
        FinishFileWrite(pOutput, strPath, nFlags, fd, nWritten, nLength, bPattern, &nCount, &nError);
    }
    return EndReplaceAllToFile(bScope, nCount, nError, nHead, nSelTail);
}

// The end of both Replace All to a file forms: the text after the last hit
// and the report. A search stopped by the thread's observer leaves the rest
// unwritten and counts nothing.
void CEditBase::FinishFileWrite(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags, int fd,
                                int64_t nWritten, int64_t nLength, int bPattern, int64_t* pnCount, int* pnError)
{
    if (!*pnError && *pnCount > 0 && WasThreadScanStopped()) {
        StoppedUnfinished(pOutput);
        *pnCount = 0;
    }
    if (!*pnError && *pnCount > 0 && !CopyToFile(m_pBuffer, fd, nWritten, nLength))
        *pnError = errno ? errno : EIO;
    // A Stop answered once the file was written: it is dropped all the same.
    if (!*pnError && *pnCount > 0 && !EditJobCommits()) {
        StoppedUnfinished(pOutput);
        *pnCount = 0;
    }
    if (!*pnError)
        WriteReplaceReport(pOutput, strPath, nFlags, *pnCount, bPattern);
}

// The selection comes back when the scope was one, or when nothing was
// replaced or written.
int CEditBase::EndReplaceAllToFile(bool bScope, int64_t nCount, int nError, int64_t nHead, int64_t nSelTail)
{
    if (bScope || nCount == 0 || nError) {
        g_nSavedSelectionHead = nHead;
        g_nSavedSelectionTail = nSelTail;
    }
    EndReplaceAll(bScope || nCount == 0 || nError, nHead, nSelTail);
    errno = nError;
    return nError ? 0 : 1;
}

int CEditBase::ReplaceAllToFileFixed(CPatternEngine* pEngine, CDlgOutputWindow* pOutput, const QString& strPath,
                                     uint32_t nFlags, int fd)
{
    std::u16string strFind, strReplace;
    if (!pEngine || !pEngine->GetFixedReplacement(strFind, strReplace) || strFind.size() > size_t(INT_MAX / 8 - 100) ||
        strReplace.size() > size_t(INT_MAX / 8 - 100))
        return -1;
    // Bytes as the pattern form writes them; the text looked for only when
    // it comes back from them unchanged (an unmappable character would
    // turn into another one).
    auto toBytes = [this](const std::u16string& strText, std::string& bytes) {
        bytes.resize(strText.size() * 8 + 100);
        const int n = strText.empty() ? 0
                                      : WideToBytes(0, 0, strText.data(), int(strText.size()), bytes.data(),
                                                    int(bytes.size()), nullptr, nullptr, 0);
        bytes.resize(size_t(std::max(n, 0)));
        return n >= 0;
    };
    std::string find, with;
    if (!toBytes(strFind, find) || !toBytes(strReplace, with) || find.empty())
        return -1;
    std::u16string back(strFind.size() + 16, u'\0');
    if (BytesToWide(0, 0, find.data(), int(find.size()), back.data(), int(back.size())) != int(strFind.size()) ||
        back.compare(0, strFind.size(), strFind) != 0)
        return -1;
    int nOptions = BUFFER_SEARCH_MATCH_CASE;
    if (GetEncoding() == ENCODING_UTF16LE)
        nOptions |= BUFFER_SEARCH_UTF16 | BUFFER_SEARCH_UTF16_LE;
    else if (GetEncoding() == ENCODING_UTF16BE)
        nOptions |= BUFFER_SEARCH_UTF16 | BUFFER_SEARCH_UTF16_BE;
    const size_t nLimit = (nOptions & BUFFER_SEARCH_UTF16) ? BUFFER_SEARCH_MAX_WIDE_BYTES : BUFFER_SEARCH_MAX_BYTES;
    if (find.size() > nLimit)
        return -1;
    // The text's entry stands for the prepared search meanwhile (the
    // character check reads it); the panel's entry and prepared search come
    // back afterwards.
    const struBufferSearchPattern kept = GetBufferSearchPattern();
    struFRData* pKeptEntry = g_pCurFindData;
    struFRData entry{int32_t(find.size()), find.data(), int32_t(strFind.size()), strFind.data()};
    g_pCurFindData = &entry;
    SetBufferSearchPattern(find.data(), int(find.size()), nOptions, int(m_nBomLength));
    const int nResult =
        ReplaceAllToFileBytes(pOutput, strPath, nFlags, fd, with.data(), int64_t(with.size()), 1);
    g_pCurFindData = pKeptEntry;
    RestoreBufferSearchPattern(kept);
    return nResult;
}

int CEditBase::ReplaceAllToFilePattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags, int fd)
{
    CDocLineSource* pSource = nullptr;
    CPatternEngine* pEngine = GetBoundPatternEngine(&pSource);
    if (!m_pBuffer)
        return 1;
    // A fixed text with a fixed replacement: the byte search, as plain
    // Replace All runs, finds the same matches many times faster.
    if (const int nFixed = ReplaceAllToFileFixed(pEngine, pOutput, strPath, nFlags, fd); nFixed >= 0)
        return nFixed;
    CRedrawOff redrawOff(m_pHost);
    if (nFlags & FR_FROM_START)
        m_nCaretOffset = 0;
    int64_t nHead = 0, nLast = 0;
    GetSelectionOffsets(&nHead, &nLast);
    const int64_t nLength = m_pBuffer->GetTotalLength();
    const int64_t nSelTail = nLength - nLast;
    const bool bScope = g_bSearchInSelection != 0;
    int64_t nLine = 0, nColumn = 0;
    if (bScope) {
        GetSelectionStart(&nLine, &nColumn);
        ShownToDocPositionRaw(&nLine, &nColumn);
    }
    struPatternHit hit{};
    int64_t nEndLine = 0, nEndColumn = 0;
    // Each search after a match goes on from its end in the unchanged text:
    // neighbouring matches never share a line.
    int bAfterMatch = 0;
    auto findNext = [&] {
        nEndLine = nEndColumn = INT64_MAX;
        if (!pEngine || !pEngine->Find(nLine, nColumn, nEndLine, nEndColumn, bAfterMatch))
            return false;
        hit.nEnd = DocPositionOffset(nEndLine, nEndColumn);
        if (hit.nEnd < 0)
            DocPositionToHit(nEndLine, nEndColumn, 1, &hit.nEndRow, &hit.nEndPos, &hit.nEnd);
        return !bScope || hit.nEnd <= nLength - nSelTail;
    };

    int nError = 0;
    int64_t nCount = 0;
    ResetThreadScanStopped();
    if (!findNext()) {
        if (nFlags & FR_REPORT_NOT_FOUND)
            ShowMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Search string not found.")),
                           MB_OK | MB_ICONINFORMATION);
    } else {
        int64_t nWritten = 0;
        CEditJobProgress progress;
        do {
            if (EditJobStopped()) {
                StoppedUnfinished(pOutput);
                nCount = 0;
                break;
            }
            ++nCount;
            hit.nBegin = DocPositionOffset(nLine, nColumn);
            if (hit.nBegin < 0)
                DocPositionToHit(nLine, nColumn, 1, &hit.nBeginRow, &hit.nBeginPos, &hit.nBegin);
            progress.Report(hit.nBegin);
            pEngine->ProcessMatch();
            const char* pBytes = nullptr;
            const int64_t nBytes = BuildPatternReplacement(pEngine, &pBytes);
            if (nBytes < 0) {
                nError = EILSEQ;
                break;
            }
            if (!CopyToFile(m_pBuffer, fd, nWritten, hit.nBegin) || !WriteToFile(fd, pBytes, nBytes)) {
                nError = errno ? errno : EIO;
                break;
            }
            nWritten = hit.nEnd;
            const bool bEmpty = nLine == nEndLine && nColumn == nEndColumn;
            nLine = nEndLine;
            nColumn = nEndColumn;
            bAfterMatch = !bEmpty;
            if (bEmpty && !pSource->StepDocPosition(nLine, nColumn))
                break;
        } while (findNext());
        FinishFileWrite(pOutput, strPath, nFlags, fd, nWritten, nLength, 1, &nCount, &nError);
    }
    return EndReplaceAllToFile(bScope, nCount, nError, nHead, nSelTail);
}
