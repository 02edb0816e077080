// Find Next, Find Previous and Find All of the editor windows, with the
// buffer's prepared byte search or the pattern engine, and the find panel's
// preset from the selection.

#include "editor/doc_line_source.h"
#include "platform/installation_points.h"
#include "editor/edit_base.h"
#include "editor/edit_progress.h"
#include "editor/edit_text.h"
#include "editor/pattern_engine.h"

#include "core/global_component.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/utf8_sequence.h"
#include "platform/window_messages.h"
#include "text/buffer_search.h"
#include "text/scan_observer.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

namespace {

std::atomic<CPatternEngine*> g_pPatternEngine{nullptr};

// The line handed to the output window (it expands tabs in place). One
// search runs at a time.
char16_t s_szOutputLine[OUTPUT_LINE_CAPACITY];

// A listed line of Find All shows at most this much of its row.
constexpr int64_t FIND_ALL_LINE_UNITS = 990;

void WriteOutputLine(CDlgOutputWindow* pOutput, const QString& strLine)
{
    const qsizetype n = std::min<qsizetype>(strLine.size(), OUTPUT_LINE_CAPACITY - 1);
    std::memcpy(s_szOutputLine, strLine.utf16(), size_t(n) * sizeof(char16_t));
    s_szOutputLine[n] = 0;
    OutputWindowAddLine(pOutput, s_szOutputLine);
}

QString CurrentFindText()
{
    return ReportEntryText(g_pCurFindData);
}


} // namespace

void SetPatternEngine(CPatternEngine* pEngine) { g_pPatternEngine.store(pEngine); }

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("pattern engine", [] { return g_pPatternEngine.load() != nullptr; });
} // namespace

CPatternEngine* GetPatternEngine() { return g_pPatternEngine.load(); }

namespace {
// Small: the cost of a search backwards then grows with how far back the
// match lies, not with the first window.
std::atomic<int64_t> g_nFindPreviousWindow{int64_t(1) << 10};
} // namespace

void SetFindPreviousWindow(int64_t nBytes) { g_nFindPreviousWindow.store(std::max<int64_t>(nBytes, 1)); }

int64_t GetFindPreviousWindow() { return g_nFindPreviousWindow.load(); }

// ---------------------------------------------------------------------------
// Common steps

void CEditBase::GetSelectionOffsets(int64_t* pnFirst, int64_t* pnLast)
{
    const int64_t nAnchor = PositionToOffset(m_nAnchorLine, m_nAnchorByte);
    const int64_t nCaret = PositionToOffset(m_nCaretLine, m_nCaretByte);
    *pnFirst = std::min(nAnchor, nCaret);
    *pnLast = std::max(nAnchor, nCaret);
}

CPatternEngine* CEditBase::GetBoundPatternEngine(CDocLineSource** ppSource)
{
    // The hex window has no lines to match in: it never searches, and never
    // reads the text of a window the engine may still be bound to.
    CDocLineSource* pSource = dynamic_cast<CDocLineSource*>(this);
    CPatternEngine* pEngine = GetPatternEngine();
    if (!pSource || !pEngine || pEngine->GetBoundText() != pSource)
        return nullptr;
    if (ppSource)
        *ppSource = pSource;
    return pEngine;
}

void CEditBase::DocPositionToHit(int64_t nLine, int64_t nColumn, int bRaw, int64_t* pnRow, int64_t* pnPosition,
                                 int64_t* pnOffset)
{
    if (bRaw)
        DocToShownPositionRaw(&nLine, &nColumn);
    else
        DocToShownPosition(&nLine, &nColumn);
    *pnRow = nLine;
    *pnPosition = nColumn;
    *pnOffset = LinePositionToOffset(nLine, nColumn);
}

bool CEditBase::FindPatternFromShown(CPatternEngine* pEngine, int64_t nRow, int64_t nPosition, int bRaw,
                                     struPatternHit* pHit)
{
    if (bRaw)
        ShownToDocPositionRaw(&nRow, &nPosition);
    else
        ShownToDocPosition(&nRow, &nPosition);
    int64_t nEndLine = INT64_MAX, nEndColumn = INT64_MAX;
    if (!pEngine->Find(nRow, nPosition, nEndLine, nEndColumn))
        return false;
    DocPositionToHit(nRow, nPosition, bRaw, &pHit->nBeginRow, &pHit->nBeginPos, &pHit->nBegin);
    DocPositionToHit(nEndLine, nEndColumn, bRaw, &pHit->nEndRow, &pHit->nEndPos, &pHit->nEnd);
    return true;
}

int CEditBase::SelectFoundRange(int64_t nBegin, int64_t nEnd, uint32_t nFlags, int bViewOffsets, int bRedrawFirst)
{
    const int64_t nOldRow = m_nCaretLine;
    const bool bSeveralRows = m_nAnchorLine != m_nCaretLine;
    if (bRedrawFirst && m_pHost)
        RedrawRow(nOldRow, 0, 0);
    DropSelection();
    m_nCaretOffset = nBegin;
    if (bViewOffsets)
        SetCaretByViewOffset(nBegin, 1);
    else
        SetCaretByOffset(nBegin, 1);
    m_nCaretOffset = nEnd;
    if (bViewOffsets)
        SetCaretByViewOffset(nEnd, 0);
    else
        SetCaretByOffset(nEnd, 0);
    if (!m_pHost)
        return 1;
    RedrawRow(nOldRow, 0, 0);
    if (nFlags & FR_SHOW_CARET)
        UpdateCaret(VU_SHOW_CARET);
    if (bSeveralRows || m_nAnchorLine != m_nCaretLine) {
        SendViewUpdate(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW);
        PostRefreshTitle();
        RestartCaretBlink();
    }
    HighlightCurrentWord();
    return 1;
}

int CEditBase::ReportNotFound(uint32_t nFlags)
{
    DropSelection();
    m_nCaretOffset = PositionToOffset(m_nCaretLine, m_nCaretByte);
    if (nFlags & FR_REPORT_NOT_FOUND)
        ShowMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Search string not found.")),
                       MB_OK | MB_ICONINFORMATION);
    return 0;
}

// ---------------------------------------------------------------------------
// Plain step searches

int64_t CEditBase::FindNextPlain(int64_t nOffset) { return m_pBuffer ? m_pBuffer->FindNext(nOffset) : -1; }

int64_t CEditBase::FindPreviousPlain(int64_t nOffset) { return m_pBuffer ? m_pBuffer->FindPrevious(nOffset) : -1; }

int CEditBase::FindNext(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags)
{
    if (nFlags & FR_REGULAR_EXPRESSION)
        return FindNextPattern(pOutput, strPath, nFlags);
    int64_t nStart = m_nCaretOffset;
    if ((nFlags & FR_FROM_START) || !(nFlags & (FR_SINGLE_STEP | FR_FROM_CARET)))
        nStart = 0;
    const int64_t nHit = FindNextPlain(nStart);
    if (nHit >= 0)
        return SelectFoundRange(nHit, nHit + GetBufferSearchPatternLength(), nFlags, 0, 0);
    // One wrap: from the top of the document.
    if (nFlags & FR_SINGLE_STEP)
        return FindNext(pOutput, strPath, nFlags & ~uint32_t(FR_SINGLE_STEP));
    return ReportNotFound(nFlags);
}

int CEditBase::FindPrevious(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags)
{
    if (nFlags & FR_REGULAR_EXPRESSION)
        return FindPreviousPattern(pOutput, strPath, nFlags);
    int64_t nStart = std::min(m_nCaretOffset, PositionToOffset(m_nAnchorLine, m_nAnchorByte));
    if (!(nFlags & (FR_SINGLE_STEP | FR_FROM_CARET)))
        nStart = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    const int64_t nHit = FindPreviousPlain(nStart);
    if (nHit >= 0 && nHit < nStart)
        return SelectFoundRange(nHit, nHit + GetBufferSearchPatternLength(), nFlags, 0, 1);
    // One wrap: from the end of the document.
    if (nFlags & FR_SINGLE_STEP)
        return FindPrevious(pOutput, strPath, nFlags & ~uint32_t(FR_SINGLE_STEP));
    return ReportNotFound(nFlags);
}

// ---------------------------------------------------------------------------
// Pattern step searches

int CEditBase::FindNextPattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags)
{
    CPatternEngine* pEngine = GetBoundPatternEngine(nullptr);
    int64_t nRow = m_nCaretLine, nPosition = m_nCaretByte;
    if (!(nFlags & (FR_SINGLE_STEP | FR_FROM_CARET)))
        nRow = nPosition = 0;
    struPatternHit hit{};
    bool bFound = pEngine && FindPatternFromShown(pEngine, nRow, nPosition, 0, &hit);
    // An empty match where the caret stands would hold the caret there for
    // ever: search on from one position further.
    if (bFound && (nFlags & FR_SINGLE_STEP) && !(nFlags & FR_FROM_CARET) && hit.nEndRow == m_nCaretLine &&
        hit.nEndPos == m_nCaretByte) {
        nRow = m_nCaretLine;
        nPosition = m_nCaretByte;
        if (nPosition + 1 > GetRowLength(nRow)) {
            ++nRow;
            nPosition = 0;
        } else {
            nPosition = StepInRow(nRow, nPosition, 1);
        }
        bFound = nRow < GetLineCount() && FindPatternFromShown(pEngine, nRow, nPosition, 0, &hit);
    }
    if (bFound)
        return SelectFoundRange(hit.nBegin, hit.nEnd, nFlags, 1, 0);
    if (nFlags & FR_SINGLE_STEP)
        return FindNextPattern(pOutput, strPath, nFlags & ~uint32_t(FR_SINGLE_STEP));
    return ReportNotFound(nFlags);
}

int CEditBase::FindPreviousPattern(CDlgOutputWindow*, const QString&, uint32_t nFlags)
{
    CDocLineSource* pSource = nullptr;
    CPatternEngine* pEngine = GetBoundPatternEngine(&pSource);
    const int64_t nLength = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    int64_t nLimit = std::min(m_nCaretOffset, PositionToOffset(m_nAnchorLine, m_nAnchorByte));
    if (!(nFlags & (FR_SINGLE_STEP | FR_FROM_CARET)))
        nLimit = nLength + 1;
    m_nCaretOffset = 0;
    if (!pEngine)
        return ReportNotFound(nFlags);

    // The engine only searches forwards: scan windows that end at the limit
    // and begin at the start of a document line, growing backwards from
    // the window size, doubling, up to the top. The matches that end before
    // the limit are kept; a window's last one is taken once the next larger
    // window's matches meet them (from a common match on, both scans are
    // the same, so the scan from the top is too): a match across a window's
    // start is found by the larger one. Ends are compared by document line
    // first; only one on the limit's line is converted to an offset.
    using Match = std::array<int64_t, 4>;
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
        int64_t nLimitLine = INT64_MAX;
        if (nLimit <= nLength) {
            int64_t nRow = 0, nRowStart = 0;
            GetRowByOffset(nLimit, &nLimitLine, &nRow, &nRowStart);
        }
        const auto endsBeforeLimit = [&](int64_t nEndLine, int64_t nEndColumn) {
            if (nEndLine != nLimitLine)
                return nEndLine < nLimitLine;
            struPatternHit end{};
            DocPositionToHit(nEndLine, nEndColumn, 0, &end.nEndRow, &end.nEndPos, &end.nEnd);
            return end.nEnd >= 0 && end.nEnd < nLimit;
        };
        bool bAny = false, bKept = false;
        Match kept{};
        std::vector<Match> last, matches;
        const int64_t nWindowEnd = std::min(nLimit, nLength);
        int64_t nStartLine = 0, nWindow = std::max<int64_t>(GetFindPreviousWindow(), 1);
        do {
            // The window's first line; the top once the window reaches it.
            nStartLine = 0;
            if (nWindowEnd - nWindow > 0) {
                int64_t nRow = 0, nRowStart = 0;
                GetRowByOffset(nWindowEnd - nWindow, &nStartLine, &nRow, &nRowStart);
            }
            nWindow = nWindow > INT64_MAX / 2 ? INT64_MAX : 2 * nWindow;
            matches.clear();
            int64_t nLine = nStartLine, nColumn = 0;
            for (;;) {
                int64_t nEndLine = INT64_MAX, nEndColumn = INT64_MAX;
                if (!pEngine->Find(nLine, nColumn, nEndLine, nEndColumn))
                    break;
                bAny = true;
                if (!endsBeforeLimit(nEndLine, nEndColumn))
                    break;
                const Match m{nLine, nColumn, nEndLine, nEndColumn};
                if (std::binary_search(last.begin(), last.end(), m)) {
                    kept = last.back();
                    bKept = true;
                    break;
                }
                matches.push_back(m);
                const bool bEmpty = nLine == nEndLine && nColumn == nEndColumn;
                nLine = nEndLine;
                nColumn = nEndColumn;
                if (bEmpty && !pSource->StepDocPosition(nLine, nColumn))
                    break;
            }
            if (!bKept && nStartLine == 0 && !matches.empty()) {
                kept = matches.back();
                bKept = true;
            }
            last.swap(matches);
        } while (!bKept && nStartLine > 0);
        if (bKept) {
            struPatternHit hit{};
            DocPositionToHit(kept[0], kept[1], 0, &hit.nBeginRow, &hit.nBeginPos, &hit.nBegin);
            DocPositionToHit(kept[2], kept[3], 0, &hit.nEndRow, &hit.nEndPos, &hit.nEnd);
            return SelectFoundRange(hit.nBegin, hit.nEnd, nFlags, 1, 1);
        }
        if (!bAny || !(nFlags & FR_SINGLE_STEP) || nAttempt > 0)
            break;
        nLimit = nLength + 1;
    }
    return ReportNotFound(nFlags);
}

// ---------------------------------------------------------------------------
// Find All

void CEditBase::WriteFindAllLine(CDlgOutputWindow* pOutput, const QString& strPath, int64_t nDocLine,
                                 int64_t nViewLine)
{
    const int64_t n = std::clamp<int64_t>(GetLineBytesAndTextW(nViewLine, g_szRowBytes2, g_szRowText2), 0,
                                          FIND_ALL_LINE_UNITS);
    QString strText = QString::fromUtf16(g_szRowText2, n);
    if (g_bExportDataOnly) {
        OutputWindowSetDashLinksOnly(pOutput, 1);
        WriteOutputLine(pOutput, strText);
        return;
    }
    strText.replace(QChar(0xFFFF), QChar(u' '));
    OutputWindowSetDashLinksOnly(pOutput, 0);
    // "%s[%I64d]: %s", put together directly: there is a line for every hit.
    QString strLine;
    strLine.reserve(strPath.size() + strText.size() + 24);
    strLine.append(strPath).append(u'[').append(QString::number(nDocLine + 1)).append(u"]: ").append(strText);
    WriteOutputLine(pOutput, strLine);
}

void CEditBase::WriteFindAllSummary(CDlgOutputWindow* pOutput, const QString& strPath, int64_t nCount)
{
    if (nCount <= 0)
        return;
    const QString strFound =
        CvFormat(CGlobalComponent::TranslateText(QStringLiteral("Found %I64d occurrences of \"%s\".")),
                 {static_cast<long long>(nCount), CurrentFindText()});
    WriteOutputLine(pOutput, CvFormat(u"- - - - -  - - - - - %s: %s - - - - -  - - - - -        ", {strPath, strFound}));
    WriteOutputLine(pOutput, QString());
    g_nTotalMatches += nCount;
}

void CEditBase::FindAll(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags)
{
    // Behind a job's dialog: its bar, and its Stop between hits far apart.
    const CEditJobScanWatch watch;
    if (nFlags & FR_REGULAR_EXPRESSION) {
        FindAllPattern(pOutput, strPath, nFlags);
        return;
    }
    const int64_t nLength = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    const int64_t nPattern = GetBufferSearchPatternLength();
    const int64_t nSkip = (GetBufferSearchOptions() & FR_WHOLE_WORD) ? 1 : 0;
    int64_t nStart = 0, nEndLimit = nLength;
    if (g_bSearchInSelection)
        GetSelectionOffsets(&nStart, &nEndLimit);
    int64_t nCount = 0, nLastLine = -1;
    bool bStopped = false;
    CEditJobProgress progress;
    ResetThreadScanStopped();
    for (int64_t nHit = FindNextPlain(nStart); nHit >= 0; nHit = FindNextPlain(nStart)) {
        progress.Report(nHit);
        if (g_bSearchInSelection && nHit + nPattern > nEndLimit)
            break;
        if (EditJobStopped()) {
            bStopped = true;
            WriteOutputLine(pOutput, CGlobalComponent::TranslateText(QStringLiteral("The operation was stopped unfinished.")));
            break;
        }
        ++nCount;
        if (!g_bExportCountOnly) {
            int64_t nDocLine = 0, nRow = 0, nRowStart = 0;
            GetRowByOffset(nHit, &nDocLine, &nRow, &nRowStart);
            if (nDocLine != nLastLine) {
                WriteFindAllLine(pOutput, strPath, nDocLine, nRow);
                nLastLine = nDocLine;
            }
        }
        nStart = nHit + nPattern + nSkip;
    }
    // A long stretch without hits is stopped by the thread's observer.
    if (!bStopped && WasThreadScanStopped())
        WriteOutputLine(pOutput, CGlobalComponent::TranslateText(QStringLiteral("The operation was stopped unfinished.")));
    WriteFindAllSummary(pOutput, strPath, nCount);
}

void CEditBase::FindAllPattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t)
{
    CDocLineSource* pSource = nullptr;
    CPatternEngine* pEngine = GetBoundPatternEngine(&pSource);
    if (!pEngine)
        return;
    int64_t nLine = 0, nColumn = 0, nEndLimit = INT64_MAX;
    if (g_bSearchInSelection) {
        int64_t nFirst = 0;
        GetSelectionOffsets(&nFirst, &nEndLimit);
        const bool bAnchorFirst =
            m_nAnchorLine < m_nCaretLine || (m_nAnchorLine == m_nCaretLine && m_nAnchorByte < m_nCaretByte);
        nLine = bAnchorFirst ? m_nAnchorLine : m_nCaretLine;
        nColumn = bAnchorFirst ? m_nAnchorByte : m_nCaretByte;
        ShownToDocPositionRaw(&nLine, &nColumn);
    }
    int64_t nCount = 0, nLastLine = -1;
    bool bStopped = false;
    ResetThreadScanStopped();
    for (;;) {
        int64_t nEndLine = INT64_MAX, nEndColumn = INT64_MAX;
        if (!pEngine->Find(nLine, nColumn, nEndLine, nEndColumn))
            break;
        if (g_bSearchInSelection) {
            int64_t nRow = 0, nPosition = 0, nEnd = 0;
            DocPositionToHit(nEndLine, nEndColumn, 1, &nRow, &nPosition, &nEnd);
            if (nEnd > nEndLimit)
                break;
        }
        if (EditJobStopped()) {
            bStopped = true;
            WriteOutputLine(pOutput, CGlobalComponent::TranslateText(QStringLiteral("The operation was stopped unfinished.")));
            break;
        }
        ++nCount;
        if (!g_bExportCountOnly && nLine != nLastLine) {
            // The first row of the line where the match begins.
            int64_t nViewLine = FirstViewLineOfDocLine(nLine);
            if (nViewLine < 0) {
                int64_t nRow = 0, nPosition = 0, nOffset = 0;
                DocPositionToHit(nLine, 0, 1, &nRow, &nPosition, &nOffset);
                int64_t nDocLine = 0, nRowStart = 0;
                GetRowByOffset(nOffset, &nDocLine, &nViewLine, &nRowStart);
            }
            WriteFindAllLine(pOutput, strPath, nLine, nViewLine);
            nLastLine = nLine;
        }
        const bool bEmpty = nLine == nEndLine && nColumn == nEndColumn;
        nLine = nEndLine;
        nColumn = nEndColumn;
        if (bEmpty && !pSource->StepDocPosition(nLine, nColumn))
            break;
    }
    if (!bStopped && WasThreadScanStopped())
        WriteOutputLine(pOutput, CGlobalComponent::TranslateText(QStringLiteral("The operation was stopped unfinished.")));
    WriteFindAllSummary(pOutput, strPath, nCount);
}

// ---------------------------------------------------------------------------
// The find panel's preset

uint32_t CEditBase::GetSelectionForSearch(const struFindPreset& preset)
{
    // The offsets first: measuring reads rows into the first buffer pair.
    int64_t nFirst = 0, nLast = 0;
    const bool bSelection = HasSelection() && m_pBuffer;
    if (bSelection)
        GetSelectionOffsets(&nFirst, &nLast);
    *preset.pnBytes = 0;
    *preset.pnChars = 0;
    preset.pBytes[0] = 0;
    preset.pText[0] = 0;
    if (!bSelection)
        return m_nEditFlags;
    const int64_t nLength = nLast - nFirst;
    if (nLength <= 0 || nLength >= FIND_PRESET_MAX_BYTES)
        return m_nEditFlags;
    const int64_t nRead = std::clamp<int64_t>(m_pBuffer->ReadData(nFirst, preset.pBytes, nLength), 0, nLength);
    // Two zero bytes end a UTF-16 text too.
    preset.pBytes[nRead] = 0;
    preset.pBytes[nRead + 1] = 0;
    *preset.pnBytes = int(nRead);
    int n = nRead > 0 ? BytesToWide(0, 0, preset.pBytes, int(nRead), preset.pText, FIND_PRESET_TEXT_UNITS - 1) : 0;
    if (n < 0 || n > FIND_PRESET_TEXT_UNITS - 1)
        n = 0;
    preset.pText[n] = 0;
    *preset.pnChars = n;
    return m_nEditFlags;
}

// ---------------------------------------------------------------------------
// The text window's character check

bool CEditText::NeedsCharacterCheck()
{
    if (GetBufferSearchOptions() & FR_HEX_MODE)
        return false;
    // A pattern of as many bytes as characters cannot start inside a
    // character of UTF-8 or a single-byte page; it can start on the second
    // byte of a double-byte character.
    if (g_pCurFindData && g_pCurFindData->m_nByteCount <= g_pCurFindData->m_nCharCount)
        return GetEncoding() == ENCODING_ANSI && IsDBCSLeadByte(CP_ACP, 0x81);
    return true;
}

bool CEditText::StartsCharacter(int64_t nOffset)
{
    // Behind a Replace All's edits the index still describes the old text:
    // find the row there, and start no earlier than the last replacement's
    // end, itself a character start.
    const bool bStale = nOffset >= m_nIndexStaleFrom;
    const int64_t nShift = bStale ? m_nIndexShift : 0;
    int64_t nDocLine = 0, nViewLine = 0, nRowStart = 0;
    GetRowByOffset(nOffset - nShift, &nDocLine, &nViewLine, &nRowStart);
    nRowStart += nShift;
    if (bStale)
        nRowStart = std::max(nRowStart, m_nIndexStaleFrom);
    const int nEncoding = GetEncoding();
    if (nEncoding == ENCODING_UTF16LE || nEncoding == ENCODING_UTF16BE) {
        // Converting the row's first bytes to units and back gives them all
        // exactly when their count is even (an odd last byte is no unit), in
        // the text and in the line end alike; the mark is two bytes.
        return nOffset >= nRowStart && (nOffset - nRowStart) % 2 == 0;
    }
    int64_t nPrefix = 0, nBytes = 0;
    if (bStale) {
        // The row's bytes up to a little past the hit: enough to convert
        // the character there whole.
        nPrefix = nOffset - nRowStart;
        if (nPrefix < 0 || nPrefix > ROW_MAX_BYTES - 8)
            return false;
        nBytes = m_pBuffer->ReadData(nRowStart, g_szRowBytes, nPrefix + 8);
    } else {
        nPrefix = nOffset - GetViewLineStartOffset(nViewLine);
        if (nPrefix <= 0)
            return nPrefix == 0;
        nBytes = GetViewLineBytesNoEol(nViewLine, g_szRowBytes);
    }
    if (nPrefix <= 0)
        return nPrefix == 0;
    // In the line end, whose units are single bytes.
    if (nPrefix >= nBytes)
        return true;
    if (nEncoding == ENCODING_UTF8) {
        // Stepped as the decoder reads them: a byte that is no UTF-8 is a
        // character of its own, which converting back would not give.
        const auto* p = reinterpret_cast<const unsigned char*>(g_szRowBytes);
        size_t i = 0;
        while (i < size_t(nPrefix))
            i = p[i] < 0x80 ? i + 1 : DecodeUtf8Sequence(p, i, size_t(nBytes), true, [](char16_t) {});
        return i == size_t(nPrefix);
    }
    const int n = BytesToWide(0, 0, g_szRowBytes, int(nPrefix), nullptr, 0);
    const int nAll = BytesToWide(0, 0, g_szRowBytes, int(nBytes), g_szRowText, ROW_TEXT_SIZE - 1);
    if (n < 0 || nAll <= 0 || nAll > ROW_TEXT_SIZE - 1)
        return false;
    const int nBack = n > 0 ? WideToBytes(0, 0, g_szRowText, std::min(n, nAll), nullptr, 0, nullptr, nullptr, 0) : 0;
    return nBack == nPrefix;
}

int64_t CEditText::FindNextPlain(int64_t nOffset)
{
    if (!m_pBuffer)
        return -1;
    int64_t nHit = m_pBuffer->FindNext(nOffset);
    if (nHit < 0 || !NeedsCharacterCheck())
        return nHit;
    // The 16-bit form finds whole units only.
    const int64_t nStep = (GetBufferSearchOptions() & BUFFER_SEARCH_UTF16) ? 2 : 1;
    while (nHit >= 0 && !StartsCharacter(nHit))
        nHit = m_pBuffer->FindNext(nHit + nStep);
    return nHit;
}

int64_t CEditText::FindPreviousPlain(int64_t nOffset)
{
    if (!m_pBuffer)
        return -1;
    int64_t nHit = m_pBuffer->FindPrevious(nOffset);
    if (nHit < 0 || !NeedsCharacterCheck())
        return nHit;
    while (nHit >= 0 && !StartsCharacter(nHit))
        nHit = m_pBuffer->FindPrevious(nHit);
    return nHit;
}
