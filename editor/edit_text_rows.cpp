// The text window's rows: reading view lines, shown rows and document lines
// as bytes and UTF-16 text, and converting between rows, positions and byte
// offsets. Nothing here allocates except the growth of the document-line
// work buffers.

#include "editor/compare_alignment.h"
#include "editor/edit_text.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "platform/utf8_sequence.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/scan_observer.h"

#include <QChar>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <typeinfo>

namespace {

// What a line text filter's bytes were made for: the encoding, and for ANSI
// the page.
int LineTextFilterKey(int nEncoding)
{
    return nEncoding == ENCODING_ANSI ? ENCODING_ANSI + 8 * GetAnsiCodePage() : nEncoding;
}

const QString& ViewLineReadError()
{
    static const NoDestructor<QString> s(QStringLiteral("CEditText::GetViewLineByIndex: nBufferOffsetForLine < 0"));
    return *s;
}

// Removes at most two line-end units from the end of a row's bytes; the
// removed bytes become zero. Returns the bytes left. Where only CR breaks
// lines, an LF is text: the caret goes past it, never between CR and LF.
int64_t StripLineEnd(char* pBytes, int64_t nCount, int nEncoding, bool bCrOnly)
{
    auto isBreak = [bCrOnly](char c) { return c == '\r' || (c == '\n' && !bCrOnly); };
    for (int k = 0; k < 2; ++k) {
        int nUnit = 0;
        switch (nEncoding) {
        case ENCODING_ANSI:
        case ENCODING_UTF8:
            if (nCount >= 1 && isBreak(pBytes[nCount - 1]))
                nUnit = 1;
            break;
        case ENCODING_UTF16LE:
            if (nCount >= 2 && isBreak(pBytes[nCount - 2]) && pBytes[nCount - 1] == 0)
                nUnit = 2;
            break;
        case ENCODING_UTF16BE:
            if (nCount >= 2 && pBytes[nCount - 2] == 0 && isBreak(pBytes[nCount - 1]))
                nUnit = 2;
            break;
        case ENCODING_UTF32LE:
            if (nCount >= 4 && isBreak(pBytes[nCount - 4]))
                nUnit = 4;
            break;
        case ENCODING_UTF32BE:
            if (nCount >= 4 && isBreak(pBytes[nCount - 1]))
                nUnit = 4;
            break;
        default:
            break;
        }
        if (nUnit == 0)
            break;
        nCount -= nUnit;
        std::memset(pBytes + nCount, 0, size_t(nUnit));
    }
    return nCount;
}

} // namespace

// ---------------------------------------------------------------------------
// Counts, starts and the mapping of rows

int64_t CEditText::GetLineCount()
{
    if (m_nEditFlags & EF_COMPARE_MODE)
        return m_nCmpRowCount;
    if (m_collapseIndex.IsInUse())
        return m_collapseIndex.GetCollpasedViewLineNumber();
    return GetViewLineCount();
}

int64_t CEditText::KeptLineStart(LineStarts& c, int64_t nLine, int nSelector)
{
    if (c.nCount > 0 && nLine >= c.nFirst && nLine < c.nFirst + c.nCount &&
        c.nTreeId == m_pLineTree->GetTreeId() && c.nChangeCount == m_pLineTree->GetChangeCount())
        return c.anStart[nLine - c.nFirst];
    const int64_t nLines =
        nSelector == nSELECT_DOC_LINES ? m_pLineTree->GetDocLineCount() : m_pLineTree->GetViewLineCount();
    if (IsPlainIndex() && nLine >= 0 && nLine < nLines) {
        c.nCount = nSelector == nSELECT_DOC_LINES ? m_pLineTree->GetDocLineStarts(nLine, LineStarts::kLines, c.anStart)
                                                  : m_pLineTree->GetRowStarts(nLine, LineStarts::kLines, c.anStart);
        c.nFirst = nLine;
        c.nTreeId = m_pLineTree->GetTreeId();
        c.nChangeCount = m_pLineTree->GetChangeCount();
        if (c.nCount > 0)
            return c.anStart[0];
    }
    int64_t nDocLine = 0;
    int nAttr = 0;
    return m_pLineTree->GetAttrByLineIndex(nLine, nSelector, nDocLine, nAttr);
}

bool CEditText::IsPlainIndex() const
{
    // The quick-mode index fills its blocks in as they are asked for, and
    // answers through its own queries.
    return m_pLineTree && typeid(*m_pLineTree) == typeid(CDynamicTree);
}

int64_t CEditText::GetDocLineStartOffset(int64_t nLine)
{
    if (nLine == 0 && m_nBomLength > 0)
        return m_nBomLength;
    if (!m_pLineTree)
        return 0;
    return KeptLineStart(m_docLineStarts, nLine, nSELECT_DOC_LINES);
}

int64_t CEditText::GetViewLineStartOffset(int64_t nViewLine)
{
    if (nViewLine == 0 && m_nBomLength > 0)
        return m_nBomLength;
    if (!m_pLineTree)
        return 0;
    return KeptLineStart(m_viewLineStarts, nViewLine, nSELECT_VIEW_LINES);
}

int64_t CEditText::GetViewLineOfOffset(int64_t nOffset)
{
    int64_t nDocLine = 0, nViewLine = 0, nStart = 0;
    GetRowByOffset(nOffset, &nDocLine, &nViewLine, &nStart);
    return nViewLine;
}

int CEditText::GetRowByOffset(int64_t nOffset, int64_t* pnDocLine, int64_t* pnRow, int64_t* pnRowStart)
{
    int64_t nDocLine = 0, nViewLine = 0, nStart = 0;
    int nAttr = 0;
    if (m_pLineTree)
        m_pLineTree->GetAttrByOffset(nOffset, nDocLine, nAttr, nViewLine, nStart);
    if (pnDocLine)
        *pnDocLine = nDocLine;
    if (pnRow)
        *pnRow = nViewLine;
    if (pnRowStart)
        *pnRowStart = nStart;
    return 1;
}

int64_t CEditText::CmpLineOfRow(int64_t nRow)
{
    CCmpAlignmentReader* pReader = GetCmpAlignmentReader();
    if (!m_pCmpIndex || !pReader)
        return nRow >= 0 && nRow < GetViewLineCount() ? nRow : -1;
    const int64_t nLine = pReader->GetLineOfRow(m_pCmpIndex, nRow, m_nCmpSide != 0);
    return nLine < 0 ? -1 : (nLine & CMP_ALIGNED_LINE_MASK);
}

int64_t CEditText::ShownRowToViewLine(int64_t nRow)
{
    if (m_nEditFlags & EF_COMPARE_MODE) {
        nRow = CmpLineOfRow(nRow);
        if (nRow < 0)
            return -1;
    }
    if (m_collapseIndex.IsInUse())
        return m_collapseIndex.CollapseShownLineToViewLine(nRow);
    return nRow;
}

int64_t CEditText::ShownRowToViewLineForward(int64_t nRow)
{
    nRow = std::max<int64_t>(0, nRow);
    if (m_nEditFlags & EF_COMPARE_MODE) {
        const int64_t nLast = std::max<int64_t>(0, GetViewLineCount() - 1);
        CCmpAlignmentReader* pReader = GetCmpAlignmentReader();
        int64_t nLine;
        if (nRow >= m_nCmpRowCount) {
            return nLast;
        } else if (!m_pCmpIndex || !pReader) {
            nLine = nRow;
        } else {
            const int bLeft = m_nCmpSide != 0;
            nLine = pReader->GetLineOfRow(m_pCmpIndex, nRow, bLeft);
            if (nLine < 0) {
                // A gap row: the line of the first row after the gap, which
                // is the count of the side's lines before it.
                nLine = pReader->GetNearestLineOfRow(m_pCmpIndex, nRow, bLeft);
                if (nLine < 0 || nLine >= pReader->GetLineCount(m_pCmpIndex, bLeft))
                    return nLast;
            }
            nLine &= CMP_ALIGNED_LINE_MASK;
        }
        nRow = nLine;
    }
    if (m_collapseIndex.IsInUse())
        return m_collapseIndex.CollapseShownLineToViewLine(nRow);
    return nRow;
}

int64_t CEditText::ViewLineToShownRow(int64_t nViewLine)
{
    if (m_collapseIndex.IsInUse())
        nViewLine = m_collapseIndex.ViewLineToCollapseShownLine(nViewLine);
    if (m_nEditFlags & EF_COMPARE_MODE)
        nViewLine = LineToAlignedRow(nViewLine);
    return nViewLine;
}

// A compare row to the view line it shows (-1 for a gap); a view line
// outside compare mode.
int64_t CEditText::AlignedRowToViewLine(int64_t nRow)
{
    if (m_nEditFlags & EF_COMPARE_MODE)
        return CmpLineOfRow(nRow);
    return nRow;
}

int64_t CEditText::SetCompareAlignment(CCmpLineIndex* pIndex, uint32_t nSide)
{
    m_pCmpIndex = pIndex;
    m_nCmpSide = nSide;
    CCmpAlignmentReader* pReader = GetCmpAlignmentReader();
    m_nCmpRowCount = pIndex && pReader ? pReader->GetRowCount(pIndex) : 0;
    int64_t nLines = pIndex && pReader ? pReader->GetLineCount(pIndex, nSide != 0) : 0;
    int nDigits = 1;
    while (nLines >= 10) {
        nLines /= 10;
        ++nDigits;
    }
    m_nGutterWidth = g_nDigitWidth * nDigits + 10;
    return m_nCmpRowCount;
}

int64_t CEditText::CountCompareLines(int64_t* pnIdentical, int64_t* pnDifferent)
{
    int64_t nIdentical = 0, nDifferent = 0;
    CCmpAlignmentReader* pReader = GetCmpAlignmentReader();
    if (m_pCmpIndex && pReader && m_nCmpRowCount == pReader->GetRowCount(m_pCmpIndex) &&
        pReader->CountLines(m_pCmpIndex, m_nCmpSide != 0, &nIdentical, &nDifferent)) {
        // Counted from the alignment's totals.
    } else if (m_pCmpIndex && pReader) {
        for (int64_t nRow = 0; nRow < m_nCmpRowCount; ++nRow) {
            const int64_t nLine = pReader->GetLineOfRow(m_pCmpIndex, nRow, m_nCmpSide != 0);
            if (nLine < 0)
                continue;
            if (nLine & CMP_ALIGNED_ROW_IDENTICAL)
                ++nIdentical;
            else
                ++nDifferent;
        }
    }
    if (pnIdentical)
        *pnIdentical = nIdentical;
    if (pnDifferent)
        *pnDifferent = nDifferent;
    return m_nCmpRowCount;
}

int64_t CEditText::RowToOffset(int64_t nRow) { return GetViewLineStartOffset(ShownRowToViewLineForward(nRow)); }

void CEditText::SetFirstVisibleByOffset(int64_t nOffset)
{
    const int64_t nRow = ViewLineToShownRow(GetViewLineOfOffset(nOffset));
    m_nFirstVisibleLine = std::max<int64_t>(0, nRow);
}

int64_t CEditText::GetRowLineInfo(int64_t nRow, uint32_t* pnAttr)
{
    const int64_t nViewLine = ShownRowToViewLineForward(nRow);
    int64_t nDocLine = 0;
    int nAttr = 0;
    if (m_pLineTree)
        m_pLineTree->GetAttrByLineIndex(nViewLine, nSELECT_VIEW_LINES, nDocLine, nAttr);
    if (pnAttr)
        *pnAttr = uint32_t(nAttr);
    return nDocLine;
}

// ---------------------------------------------------------------------------
// Byte readers

void CEditText::HoldText(int bHold)
{
    m_bTextHeld = bHold;
    m_heldStarts.clear();
    if (!bHold)
        m_heldStarts.shrink_to_fit();
}

void CEditText::HeldLineBounds(int64_t nViewLine, int64_t* pnStart, int64_t* pnEnd)
{
    // Lines are read forwards, or near the lines read before: one walk along
    // the index gives the next block.
    constexpr int64_t kBlock = 1024;
    const int64_t nLines = GetViewLineCount();
    const int64_t nAt = nViewLine - m_nHeldFirst;
    const bool bHeld = nAt >= 0 && nAt + 1 < static_cast<int64_t>(m_heldStarts.size());
    const bool bLastHeld = nAt >= 0 && nAt < static_cast<int64_t>(m_heldStarts.size()) && nViewLine + 1 == nLines;
    if (!bHeld && !bLastHeld) {
        m_heldStarts.resize(static_cast<size_t>(kBlock) + 1);
        const int64_t nGot = m_pLineTree->GetRowStarts(nViewLine, kBlock + 1, m_heldStarts.data());
        m_heldStarts.resize(static_cast<size_t>(std::max<int64_t>(nGot, 0)));
        m_nHeldFirst = nViewLine;
        if (nGot <= 0) {
            *pnStart = *pnEnd = -1;
            return;
        }
    }
    const size_t k = static_cast<size_t>(nViewLine - m_nHeldFirst);
    *pnStart = m_heldStarts[k];
    *pnEnd = k + 1 < m_heldStarts.size() ? m_heldStarts[k + 1] : m_pLineTree->GetTotalBytes();
}

bool CEditText::ViewLineByteRange(int64_t nViewLine, int64_t* pnStart, int64_t* pnCount)
{
    if (!m_pLineTree || !m_pBuffer || nViewLine < 0 || nViewLine >= GetViewLineCount())
        return false;
    int64_t nStart = 0;
    int64_t nEnd = 0;
    if (m_bTextHeld) {
        HeldLineBounds(nViewLine, &nStart, &nEnd);
        if (nViewLine == 0 && m_nBomLength > 0 && nStart >= 0)
            nStart = m_nBomLength;
    } else {
        nStart = GetViewLineStartOffset(nViewLine);
        nEnd = nViewLine + 1 < GetViewLineCount() ? GetViewLineStartOffset(nViewLine + 1)
                                                  : m_pLineTree->GetTotalBytes();
    }
    if (nStart < 0) {
        ShowMessageBox(ViewLineReadError(), MB_OK);
        return false;
    }
    *pnStart = nStart;
    // A row never holds more than a line entry can count.
    *pnCount = std::clamp<int64_t>(nEnd - nStart, 0, ROW_MAX_BYTES);
    return true;
}

int64_t CEditText::ReadViewLineBytes(int64_t nViewLine, char* pOut, int bKeepLineEnd)
{
    std::memset(pOut, 0, 4);
    int64_t nStart = 0;
    int64_t nWant = 0;
    if (!ViewLineByteRange(nViewLine, &nStart, &nWant))
        return 0;
    int64_t n = nWant > 0 ? m_pBuffer->ReadData(nStart, pOut, nWant) : 0;
    n = std::clamp<int64_t>(n, 0, nWant);
    std::memset(pOut + n, 0, 4);
    if (!bKeepLineEnd)
        n = StripLineEnd(pOut, n, GetEncoding(), GetLineEndStyle() == LINE_END_MAC);
    return n;
}

int64_t CEditText::GetViewLineByIndex(int64_t nViewLine, char* pOut) { return ReadViewLineBytes(nViewLine, pOut, 1); }

int64_t CEditText::GetViewLineBytes(int64_t nViewLine, std::string& strBytes)
{
    int64_t nStart = 0;
    int64_t nWant = 0;
    if (!ViewLineByteRange(nViewLine, &nStart, &nWant)) {
        strBytes.clear();
        return 0;
    }
    strBytes.resize(static_cast<size_t>(nWant));
    const int64_t n = nWant > 0 ? m_pBuffer->ReadData(nStart, strBytes.data(), nWant) : 0;
    strBytes.resize(static_cast<size_t>(std::clamp<int64_t>(n, 0, nWant)));
    return static_cast<int64_t>(strBytes.size());
}

int64_t CEditText::GetViewLineBytesNoEol(int64_t nViewLine, char* pOut)
{
    return ReadViewLineBytes(nViewLine, pOut, 0);
}

int64_t CEditText::GetAlignedLineBytes(int64_t nRow, char* pOut)
{
    const int64_t nViewLine = AlignedRowToViewLine(nRow);
    if (nViewLine < 0) {
        std::memset(pOut, 0, 4);
        return 0;
    }
    return ReadViewLineBytes(nViewLine, pOut, 1);
}

int64_t CEditText::GetRowBytes(int64_t nRow, char* pOut)
{
    const int64_t nViewLine = ShownRowToViewLine(nRow);
    if (nViewLine < 0) {
        std::memset(pOut, 0, 4);
        return 0;
    }
    return ReadViewLineBytes(nViewLine, pOut, 0);
}

int64_t CEditText::GetCompareRowBytes(int64_t nRow, char* pOut)
{
    if (nRow < 0 || nRow >= m_nCmpRowCount) {
        std::memset(pOut, 0, 4);
        return 0;
    }
    return GetAlignedLineBytes(nRow, pOut);
}

// ---------------------------------------------------------------------------
// Text readers

int64_t CEditText::RowBytesToText(const char* pBytes, int64_t nCount, char16_t* pOut)
{
    int n = nCount > 0 ? BytesToWide(0, 0, pBytes, int(nCount), pOut, ROW_TEXT_SIZE - 1) : 0;
    // A failed conversion is an empty text, never a length.
    if (n < 0 || n > ROW_TEXT_SIZE - 1)
        n = 0;
    pOut[n] = 0;
    for (int i = 0; i < n; ++i)
        if (pOut[i] == 0)
            pOut[i] = u' ';
    return n;
}

int64_t CEditText::RowBytesToTextToZero(const char* pBytes, char16_t* pOut)
{
    // The bytes are followed by zero bytes, so the conversion ends there.
    const int n = BytesToWide(0, 0, pBytes, -1, pOut, ROW_TEXT_SIZE);
    if (n <= 0 || n > ROW_TEXT_SIZE) {
        pOut[0] = 0;
        return 0;
    }
    pOut[n - 1] = 0;
    return n - 1;
}

int64_t CEditText::GetRowTextW(int64_t nRow, char16_t* pOut)
{
    return RowBytesToText(g_szRowBytes, GetRowBytes(nRow, g_szRowBytes), pOut);
}

int64_t CEditText::GetRowLength(int64_t nRow) { return GetRowTextW(nRow, g_szRowText); }

int64_t CEditText::GetLineTextW(int64_t nViewLine, char16_t* pOut)
{
    return RowBytesToText(g_szRowBytes, GetViewLineBytesNoEol(nViewLine, g_szRowBytes), pOut);
}

int64_t CEditText::GetLineBytesAndTextW(int64_t nViewLine, char* pRawOut, char16_t* pOut)
{
    return RowBytesToText(pRawOut, GetViewLineBytesNoEol(nViewLine, pRawOut), pOut);
}

int64_t CEditText::GetViewLineTextW(int64_t nViewLine, char16_t* pOut)
{
    GetViewLineByIndex(nViewLine, g_szRowBytes);
    return RowBytesToTextToZero(g_szRowBytes, pOut);
}

int64_t CEditText::GetAlignedLineTextW(int64_t nRow, char16_t* pOut)
{
    GetAlignedLineBytes(nRow, g_szRowBytes);
    return RowBytesToTextToZero(g_szRowBytes, pOut);
}

int64_t CEditText::GetRowTextWithEolW(int64_t nRow, char* pRawOut, char16_t* pOut)
{
    GetAlignedLineBytes(nRow, pRawOut);
    return RowBytesToTextToZero(pRawOut, pOut);
}

int64_t CEditText::GetAlignedRowLength(int64_t nRow) { return GetAlignedLineTextW(nRow, g_szRowText); }

int64_t CEditText::GetViewLineLength(int64_t nViewLine) { return GetViewLineTextW(nViewLine, g_szRowText); }

int64_t CEditText::GetCompareRowText(int64_t nRow, char16_t* pOut)
{
    if (nRow < 0 || nRow >= m_nCmpRowCount) {
        pOut[0] = 0;
        return 0;
    }
    return GetRowTextW(nRow, pOut);
}

// ---------------------------------------------------------------------------
// Document lines

int CEditText::GrowWorkBuffers(int64_t nLength)
{
    // Room for the line and three zero bytes; the units never outnumber
    // the bytes.
    constexpr int64_t kCap = INT_MAX;
    const int64_t nNeed = nLength + 3;
    int64_t nSize = nLength <= (kCap - 8) / 16 ? 16 * nLength + 8 : nNeed;
    if (nNeed > kCap || nLength < 0)
        nSize = -1;
    if (nSize > 0 && nSize <= g_nWorkBufferSize && g_pWorkBufferA && g_pWorkBufferW)
        return 1;
    return CGlobalComponent::GrowWorkBuffers(nSize);
}

int64_t CEditText::GetDocLineByIndexCRLF(int64_t nLine)
{
    if (g_pWorkBufferW && g_nWorkBufferSize > 0)
        g_pWorkBufferW[0] = 0;
    const int64_t nLines = GetDocLineCount();
    if (!m_pLineTree || !m_pBuffer || nLine < 0 || nLine >= nLines)
        return 0;
    const int64_t nStart = GetDocLineStartOffset(nLine);
    if (nStart < 0) {
        ShowMessageBox(QStringLiteral("CEditText::GetDocLineByIndexCRLF: nBufferOffsetForLine < 0"), MB_OK);
        return 0;
    }
    const int64_t nEnd = nLine + 1 < nLines ? GetDocLineStartOffset(nLine + 1) : m_pLineTree->GetTotalBytes();
    const int64_t nLength = std::max<int64_t>(0, nEnd - nStart);
    if (!g_pWorkBufferA || !g_pWorkBufferW || nLength >= int64_t(g_nWorkBufferSize) / 8 - 8) {
        if (!GrowWorkBuffers(nLength))
            return 0;
        g_pWorkBufferW[0] = 0;
    }
    int64_t n = nLength > 0 ? m_pBuffer->ReadData(nStart, g_pWorkBufferA, nLength) : 0;
    n = std::clamp<int64_t>(n, 0, nLength);
    std::memset(g_pWorkBufferA + n, 0, 3);
    // The whole line, zero units included: a pattern sees what the plain
    // search sees.
    const int nUnits = n > 0 ? BytesToWide(0, 0, g_pWorkBufferA, int(n), g_pWorkBufferW, g_nWorkBufferSize - 1) : 0;
    if (nUnits < 0 || nUnits > g_nWorkBufferSize - 1) {
        g_pWorkBufferW[0] = 0;
        return 0;
    }
    g_pWorkBufferW[nUnits] = 0;
    return nUnits;
}

bool CEditText::EditedDocLineRange(int64_t nLine, int64_t* pnStart, int64_t* pnEnd)
{
    const LineEdits& e = m_lineEdits;
    const int64_t nLines = GetDocLineCount();
    // Lines a run of line edits has passed lie where the index no longer
    // knows them. The quick-mode index fills a block in from the buffer
    // when it is first asked, and would read the edited text at the old
    // text's offsets: there no other line is read while a line is edited.
    if (e.nLine >= 0 && ((nLine >= e.nFirstLine && nLine < e.nLine) || (nLine != e.nLine && !IsPlainIndex())))
        return false;
    // Behind the line being edited the index is the old text's, moved by
    // the bytes the edits added.
    const int64_t nShift = e.nLine >= 0 && nLine > e.nLine ? e.nBaseShift + e.nShift : 0;
    *pnStart = GetDocLineStartOffset(nLine) + nShift;
    *pnEnd = (nLine + 1 < nLines ? GetDocLineStartOffset(nLine + 1) : m_pLineTree->GetTotalBytes()) + nShift;
    return true;
}

const char16_t* CEditText::ViewDocLineCRLF(int64_t nLine, int64_t* pnLength)
{
    static const char16_t s_empty[1] = {0};
    *pnLength = 0;
    const int64_t nLines = GetDocLineCount();
    if (!m_pLineTree || !m_pBuffer || nLine < 0 || nLine >= nLines)
        return s_empty;
    if (nLine == m_lineEdits.nLine) {
        *pnLength = int64_t(m_lineEdits.text.size());
        return m_lineEdits.text.c_str();
    }
    int64_t nStart = 0, nEnd = 0;
    if (!EditedDocLineRange(nLine, &nStart, &nEnd)) {
        // A line the run of edits has passed: the index is made again.
        EndLineEdits();
        EditedDocLineRange(nLine, &nStart, &nEnd);
    }
    const TextKey key = KeyOf(nStart, std::max<int64_t>(0, nEnd - nStart));
    if (nStart >= 0 && key == m_lineViewKey) {
        *pnLength = int64_t(m_strLineView.size());
        return m_strLineView.c_str();
    }
    m_lineViewKey = {};
    if (nStart < 0 || !ConvertRange(key.nStart, key.nBytes, m_strLineView)) {
        // A search stopped inside the line reads it as empty; otherwise the
        // reader of the work buffer reports what went wrong.
        if (WasThreadScanStopped())
            return s_empty;
        // That reader knows the index only.
        EndLineEdits();
        *pnLength = GetDocLineByIndexCRLF(nLine);
        return g_pWorkBufferW && *pnLength > 0 ? g_pWorkBufferW : s_empty;
    }
    m_lineViewKey = key;
    *pnLength = int64_t(m_strLineView.size());
    return m_strLineView.c_str();
}

int64_t CEditText::IndexedDocLineAt(int64_t nOffset)
{
    const LineStarts& c = m_docLineStarts;
    const int64_t nLines = GetDocLineCount();
    if (c.nCount > 0 && c.nTreeId == m_pLineTree->GetTreeId() && c.nChangeCount == m_pLineTree->GetChangeCount() &&
        nOffset >= c.anStart[0]) {
        // Within the lines kept: the last one that starts at or before it.
        const int64_t j = std::upper_bound(c.anStart, c.anStart + c.nCount, nOffset) - c.anStart - 1;
        if (j < c.nCount - 1 || c.nFirst + c.nCount >= nLines)
            return c.nFirst + j;
    }
    int64_t nDocLine = 0, nViewLine = 0, nRowStart = 0;
    int nAttr = 0;
    m_pLineTree->GetAttrByOffset(nOffset, nDocLine, nAttr, nViewLine, nRowStart);
    return nDocLine;
}

void CEditText::PrepareLineTextFilter(struLineTextFilter& filter, int nEncoding)
{
    filter.nPreparedFor = LineTextFilterKey(nEncoding);
    filter.bBytesUsable = false;
    filter.bytes.clear();
    // An ANSI page of UTF-8 reads as UTF-8 does.
    const bool bUtf8 = nEncoding == ENCODING_UTF8 || (nEncoding == ENCODING_ANSI && GetAnsiCodePage() == CP_UTF8);
    // Any other ANSI page only where each byte is a character of its own:
    // the character of each byte.
    std::u16string page;
    if (nEncoding == ENCODING_ANSI && !bUtf8 && IsSingleByteCodePage(CP_ACP)) {
        char all[256];
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        page.resize(256);
        if (CvMultiByteToWideChar(CP_ACP, all, 256, page.data(), 256) != 256)
            page.clear();
    }
    // The one byte a character is read from; -1 for none or several.
    const auto onlyByte = [&page](char16_t c) {
        int nByte = -1;
        for (int b = 0; b < int(page.size()); ++b) {
            if (page[size_t(b)] != c)
                continue;
            if (nByte >= 0)
                return -1;
            nByte = b;
        }
        return nByte;
    };
    for (const std::u16string& t : filter.texts) {
        // The mark of an unreadable byte stands for bytes of any value.
        if (t.empty() || t.size() > size_t(INT_MAX / 8 - 100) || t.find(u'\uFFFD') != std::u16string::npos)
            return;
        std::string bytes;
        if (bUtf8) {
            // The decoder takes every character from its one encoding only;
            // a lone surrogate does not come back.
            bytes.resize(t.size() * 4 + 8);
            const int n = WideToBytes(0, 0, t.data(), int(t.size()), bytes.data(), int(bytes.size()), nullptr, nullptr, 0);
            if (n <= 0)
                return;
            bytes.resize(size_t(n));
            std::u16string back(t.size() + 8, u'\0');
            if (BytesToWide(0, 0, bytes.data(), n, back.data(), int(back.size())) != int(t.size()) ||
                back.compare(0, t.size(), t) != 0)
                return;
        } else if (nEncoding == ENCODING_UTF16LE || nEncoding == ENCODING_UTF16BE) {
            for (char16_t c : t) {
                const char lo = char(c & 0xFF), hi = char(c >> 8);
                bytes.push_back(nEncoding == ENCODING_UTF16LE ? lo : hi);
                bytes.push_back(nEncoding == ENCODING_UTF16LE ? hi : lo);
            }
        } else if (!page.empty()) {
            // A page need not read ASCII bytes as ASCII (EBCDIC), nor one
            // character from one byte alone. Letters in either case are
            // searched for as their ASCII bytes.
            for (char16_t c : t) {
                const int nByte = onlyByte(c);
                const bool bLetter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
                if (nByte < 0 || (filter.bFoldAscii && bLetter && (nByte != c || onlyByte(c ^ 0x20) != (c ^ 0x20))))
                    return;
                bytes.push_back(char(nByte));
            }
        } else {
            return;
        }
        filter.bytes.push_back(std::move(bytes));
    }
    filter.bBytesUsable = !filter.bytes.empty();
}

int64_t CEditText::NextLineWithText(int64_t nLine, struLineTextFilter& filter)
{
    const int64_t nLines = GetDocLineCount();
    if (nLine < 0 || nLine >= nLines || !m_pBuffer || !m_pLineTree || !IsPlainIndex())
        return nLine;
    const int nEncoding = GetEncoding();
    if (filter.nPreparedFor != LineTextFilterKey(nEncoding))
        PrepareLineTextFilter(filter, nEncoding);
    const LineEdits& e = m_lineEdits;
    // The line being edited (and any the run has passed) is read as it is.
    int64_t nStart = 0, nEnd = 0;
    if (!filter.bBytesUsable || (e.nLine >= 0 && nLine <= e.nLine) || !EditedDocLineRange(nLine, &nStart, &nEnd))
        return nLine;
    int64_t nHit = INT64_MAX;
    for (const std::string& bytes : filter.bytes) {
        const int64_t n = m_pBuffer->FindBytes(nStart, nHit, bytes.data(), int(bytes.size()), filter.bFoldAscii);
        if (n == -2)
            return nLines;
        if (n >= 0)
            nHit = n;
    }
    if (nHit == INT64_MAX)
        return nLines;
    // Behind the edited line the index's offsets are moved by the edits.
    const int64_t nShift = e.nLine >= 0 ? e.nBaseShift + e.nShift : 0;
    return std::clamp<int64_t>(IndexedDocLineAt(nHit - nShift), nLine, nLines);
}

bool CEditText::BeginLineEdits(int64_t nLine)
{
    LineEdits& e = m_lineEdits;
    if (e.nLine >= 0 && nLine == e.nLine)
        return true;
    // A run goes on to a later line; anything else re-indexes first. The
    // quick-mode index fills its blocks in from the text as they are asked
    // for, so there the index follows each line when the run leaves it.
    if (e.nLine >= 0 && (nLine < e.nLine || !IsPlainIndex()))
        EndLineEdits();
    if ((m_nEditFlags & EF_COMPARE_MODE) || m_collapseIndex.IsInUse() || GetIndexingWindow() || !m_pLineTree ||
        !m_pBuffer || nLine < 0 || nLine >= GetDocLineCount()) {
        EndLineEdits();
        return false;
    }
    int64_t nLength = 0;
    ViewDocLineCRLF(nLine, &nLength);
    int64_t nStart = 0, nEnd = 0;
    // Only a line kept whole whose units give back its bytes: offsets are
    // then counted along the units, as the rows count them.
    if (!EditedDocLineRange(nLine, &nStart, &nEnd) || nStart < 0 ||
        !(m_lineViewKey == KeyOf(nStart, std::max<int64_t>(0, nEnd - nStart))) ||
        UnitsToBytes(m_strLineView.data(), int64_t(m_strLineView.size())) != nEnd - nStart) {
        EndLineEdits();
        return false;
    }
    if (e.nLine < 0) {
        // A new run: nothing is stale yet.
        e.nFirstLine = nLine;
        e.nBaseShift = 0;
        e.nOldTotal = m_pBuffer->GetTotalLength();
        e.nHead = e.nTail = INT64_MAX;
    } else {
        // The line left keeps its edits; the index learns them at the end.
        e.nBaseShift += e.nShift;
        if (e.nHead == INT64_MAX)
            e.nFirstLine = nLine;
    }
    e.text.swap(m_strLineView);
    m_strLineView.clear();
    m_lineViewKey = {};
    e.nLine = nLine;
    e.nLineStart = nStart;
    e.nShift = 0;
    e.nCursorUnits = e.nCursorBytes = 0;
    return true;
}

int64_t CEditText::LineEditOffset(int64_t nColumn)
{
    LineEdits& e = m_lineEdits;
    const int64_t nBytes = CursorUnitsToBytes(e.text, nColumn, e.nCursorUnits, e.nCursorBytes);
    return std::max<int64_t>(e.nLineStart + nBytes, m_nBomLength);
}

int64_t CEditText::PrepareLineEdit(int64_t nBeginColumn, int64_t nEndColumn, const char* pBytes, int64_t nBytes)
{
    LineEdits& e = m_lineEdits;
    const std::u16string& t = e.text;
    const int64_t nSize = int64_t(t.size());
    if (e.nLine < 0 || nBeginColumn < 0 || nEndColumn < nBeginColumn || nEndColumn > nSize || nBytes < 0 ||
        nBytes > INT_MAX - 8)
        return -1;
    const auto insidePair = [&t, nSize](int64_t n) {
        return n > 0 && n < nSize && QChar::isHighSurrogate(t[size_t(n - 1)]) && QChar::isLowSurrogate(t[size_t(n)]);
    };
    const auto lineEnd = [](char16_t c) { return c == u'\n' || c == u'\r'; };
    if (insidePair(nBeginColumn) || insidePair(nEndColumn) ||
        std::any_of(t.begin() + nBeginColumn, t.begin() + nEndColumn, lineEnd))
        return -1;
    e.next.resize(size_t(nBytes) + 1);
    const int nUnits = nBytes > 0 ? BytesToWide(0, 0, pBytes, int(nBytes), e.next.data(), int(nBytes) + 1) : 0;
    if (nUnits < 0 || nUnits > nBytes + 1)
        return -1;
    e.next.resize(size_t(nUnits));
    // The replacement must not bring a line end, nor bytes its units do not
    // give back (the offsets count along the units).
    if (std::any_of(e.next.begin(), e.next.end(), lineEnd) || UnitsToBytes(e.next.data(), nUnits) != nBytes)
        return -1;
    e.nNextBytes = nBytes;
    return nUnits;
}

void CEditText::ApplyLineEdit(int64_t nBeginColumn, int64_t nEndColumn, int64_t nBegin, int64_t nEnd, int64_t nOldTotal)
{
    LineEdits& e = m_lineEdits;
    if (e.nLine < 0)
        return;
    const int64_t nBeginBytes = LineEditOffset(nBeginColumn) - e.nLineStart;
    e.text.replace(size_t(nBeginColumn), size_t(nEndColumn - nBeginColumn), e.next);
    e.nCursorUnits = nBeginColumn + int64_t(e.next.size());
    e.nCursorBytes = nBeginBytes + e.nNextBytes;
    e.nShift += e.nNextBytes - (nEnd - nBegin);
    e.nHead = std::min(e.nHead, nBegin);
    e.nTail = std::min(e.nTail, nOldTotal - nEnd);
}

void CEditText::EndLineEdits()
{
    LineEdits& e = m_lineEdits;
    if (e.nLine < 0)
        return;
    const int64_t nLine = e.nLine;
    // The line's end as the index has it, moved by every edit up to it.
    const int64_t nOldEnd = nLine + 1 < GetDocLineCount() ? GetDocLineStartOffset(nLine + 1) : m_pLineTree->GetTotalBytes();
    const int64_t nBytes = nOldEnd + e.nBaseShift + e.nShift - e.nLineStart;
    e.nLine = -1;
    e.nFirstLine = -1;
    e.nBaseShift = e.nShift = 0;
    if (e.nHead != INT64_MAX) {
        // One re-index for every line of the run.
        int64_t nHead = e.nHead, nTail = e.nTail;
        e.nHead = e.nTail = INT64_MAX;
        ReindexRange(e.nOldTotal, &nHead, &nTail, (m_nEditFlags & EF_WORD_WRAP) != 0, RedetectFormat(), 1);
    }
    // The copy is the line's text now: it stays the kept line.
    m_strLineView.swap(e.text);
    e.text.clear();
    m_lineViewKey = KeyOf(e.nLineStart, nBytes);
}

CEditText::TextKey CEditText::KeyOf(int64_t nStart, int64_t nBytes) const
{
    return {m_pBuffer ? m_pBuffer->GetChangeStamp() : 0, nStart, nBytes, GetEncoding()};
}

bool CEditText::ConvertRange(int64_t nStart, int64_t nBytes, std::u16string& strText)
{
    strText.clear();
    if (nBytes <= 0)
        return true;
    if (!m_pBuffer || nBytes > INT_MAX - 8)
        return false;
    const int nEncoding = GetEncoding();
    const bool bWide = nEncoding == ENCODING_UTF16LE || nEncoding == ENCODING_UTF16BE;
    const bool bDoubleByte = nEncoding == ENCODING_ANSI && IsDBCSLeadByte(CP_ACP, 0x81);
    // Pieces of about a megabyte, each cut between two characters (in a
    // double-byte code page after a byte below 0x40, which no double-byte
    // character holds); the thread's observer may stop a long line between
    // two pieces.
    constexpr int64_t kPiece = int64_t(1) << 20;
    constexpr int64_t kLookBack = 4096;
    try {
        strText.reserve(size_t(bWide ? nBytes / 2 : nBytes) + 1);
        std::string& bytes = m_strConvertBytes;
        int64_t nDone = 0;
        while (nDone < nBytes) {
            // A few bytes more than the piece show where it can be cut.
            const int64_t nWant = std::min(nBytes - nDone, kPiece + 4);
            bytes.resize(size_t(nWant) + 4);
            const int64_t nRead = std::clamp<int64_t>(m_pBuffer->ReadData(nStart + nDone, bytes.data(), nWant), 0, nWant);
            if (nRead == 0)
                break;
            int64_t nTake = nRead;
            if (nRead > kPiece) {
                nTake = kPiece;
                const auto byteAt = [&bytes](int64_t i) { return static_cast<unsigned char>(bytes[size_t(i)]); };
                if (nEncoding == ENCODING_UTF8) {
                    // Before a byte that begins a character.
                    while (nTake > kPiece - 4 && (byteAt(nTake) & 0xC0) == 0x80)
                        --nTake;
                } else if (bDoubleByte) {
                    const int64_t nFloor = kPiece - kLookBack;
                    while (nTake > nFloor && byteAt(nTake - 1) >= 0x40)
                        --nTake;
                    if (byteAt(nTake - 1) >= 0x40) {
                        // No place to cut: the rest in one piece.
                        const int64_t nRest = nBytes - nDone;
                        bytes.resize(size_t(nRest) + 4);
                        nTake = std::clamp<int64_t>(m_pBuffer->ReadData(nStart + nDone, bytes.data(), nRest), 0, nRest);
                    }
                }
            }
            const size_t nOld = strText.size();
            const int64_t nRoom = (bWide ? nTake / 2 : nTake) + 1;
            strText.resize(nOld + size_t(nRoom));
            const int nUnits = BytesToWide(0, 0, bytes.data(), int(nTake), strText.data() + nOld, int(nRoom));
            if (nUnits < 0 || nUnits > nRoom) {
                strText.clear();
                return false;
            }
            strText.resize(nOld + size_t(nUnits));
            nDone += nTake;
            if (nDone < nBytes && !ScanStepAllowed(SCAN_PHASE_SEARCH, nStart + nDone, m_pBuffer->GetTotalLength())) {
                strText.clear();
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        std::u16string().swap(strText);
        return false;
    }
    // A line taken in one piece leaves no large scratch behind.
    if (m_strConvertBytes.capacity() > (size_t(4) << 20))
        std::string().swap(m_strConvertBytes);
    return true;
}

CEditText::RowText* CEditText::ViewLineText(int64_t nViewLine)
{
    int64_t nStart = 0, nBytes = 0;
    if (nViewLine < 0 || !ViewLineByteRange(nViewLine, &nStart, &nBytes))
        return nullptr;
    const TextKey key = KeyOf(nStart, nBytes);
    RowText* pOldest = &m_rowTexts[0];
    for (RowText& r : m_rowTexts) {
        if (r.key == key) {
            r.nLastUse = ++m_nRowTextClock;
            return &r;
        }
        if (r.nLastUse < pOldest->nLastUse)
            pOldest = &r;
    }
    pOldest->key = {};
    pOldest->nCursorUnits = pOldest->nCursorBytes = 0;
    pOldest->nWhole = -1;
    if (!ConvertRange(nStart, nBytes, pOldest->text))
        return nullptr;
    pOldest->key = key;
    pOldest->nLastUse = ++m_nRowTextClock;
    return pOldest;
}

int64_t CEditText::RowUnitsToBytes(RowText& row, int64_t nUnits)
{
    if (row.nWhole < 0)
        row.nWhole = UnitsToBytes(row.text.data(), int64_t(row.text.size())) == row.key.nBytes;
    // A byte that is no character became U+FFFD, which encodes into other
    // bytes: positions behind it are found in the bytes themselves.
    if (!row.nWhole) {
        const int64_t n = DecodedUnitsToBytes(row.key.nStart, row.key.nBytes, nUnits);
        if (n >= 0)
            return n;
    }
    return CursorUnitsToBytes(row.text, nUnits, row.nCursorUnits, row.nCursorBytes);
}

int64_t CEditText::DecodedUnitsToBytes(int64_t nStart, int64_t nBytes, int64_t nUnits)
{
    if (GetEncoding() != ENCODING_UTF8 || !m_pBuffer || nBytes < 0)
        return -1;
    std::string bytes(size_t(nBytes), '\0');
    const int64_t n = std::clamp<int64_t>(nBytes > 0 ? m_pBuffer->ReadData(nStart, bytes.data(), nBytes) : 0, 0, nBytes);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    int64_t nDone = 0;
    size_t i = 0;
    while (i < size_t(n) && nDone < nUnits) {
        if (p[i] < 0x80) {
            ++i;
            ++nDone;
            continue;
        }
        int nMade = 0;
        const size_t nNext = DecodeUtf8Sequence(p, i, size_t(n), true, [&nMade](char16_t) { ++nMade; });
        if (nDone + nMade > nUnits)
            break;
        nDone += nMade;
        i = nNext;
    }
    return int64_t(i);
}

int64_t CEditText::CursorUnitsToBytes(const std::u16string& t, int64_t nUnits, int64_t& nCursorUnits,
                                      int64_t& nCursorBytes)
{
    nUnits = std::clamp<int64_t>(nUnits, 0, int64_t(t.size()));
    // A position inside a surrogate pair is the pair's start: a byte offset
    // never falls inside a character.
    if (nUnits > 0 && nUnits < int64_t(t.size()) && QChar::isHighSurrogate(t[size_t(nUnits - 1)]) &&
        QChar::isLowSurrogate(t[size_t(nUnits)]))
        --nUnits;
    const int nEncoding = GetEncoding();
    if (nEncoding == ENCODING_UTF16LE || nEncoding == ENCODING_UTF16BE)
        return 2 * nUnits;
    // From the cursor, the start or the cursor's place, whichever is nearer:
    // a hit's begin is converted after its end, then the next hit's end.
    if (nUnits >= nCursorUnits)
        nCursorBytes += UnitsToBytes(t.data() + nCursorUnits, nUnits - nCursorUnits);
    else if (nUnits < nCursorUnits - nUnits)
        nCursorBytes = UnitsToBytes(t.data(), nUnits);
    else
        nCursorBytes -= UnitsToBytes(t.data() + nUnits, nCursorUnits - nUnits);
    nCursorUnits = nUnits;
    return nCursorBytes;
}

int64_t CEditText::RowLengthWithEnd(int64_t nViewLine)
{
    const RowText* pRow = nViewLine >= 0 ? ViewLineText(nViewLine) : nullptr;
    return pRow ? int64_t(pRow->text.size()) : 0;
}

int64_t CEditText::GetDocLineByIndex(int64_t nLine)
{
    int64_t n = GetDocLineByIndexCRLF(nLine);
    if (n > 0 && g_pWorkBufferW[n - 1] == u'\n')
        g_pWorkBufferW[--n] = 0;
    if (n > 0 && g_pWorkBufferW[n - 1] == u'\r')
        g_pWorkBufferW[--n] = 0;
    return n;
}

// ---------------------------------------------------------------------------
// Measuring

int CEditText::MeasureString(const char16_t* pText, int64_t nCount)
{
    g_nPrintTabWidth = g_nPrintSpaceWidth * m_nTabWidth;
    g_arrPrintCharWidths[0x09] = g_nPrintTabWidth;
    const int nTab = g_nPrintTabWidth;
    int64_t w = 0;
    for (int64_t i = 0; i < nCount && pText[i] != 0; ++i) {
        if (pText[i] == u'\t' && nTab > 0)
            w = (w + nTab) / nTab * nTab;
        else
            w += g_arrPrintCharWidths[pText[i]];
    }
    return int(std::min<int64_t>(w, INT_MAX));
}

int64_t CEditText::CharAtX(const char16_t* pText, int64_t nCount, int nX)
{
    if (!pText || nCount <= 0)
        return 0;
    const int64_t nTab = TabPixelWidth();
    int64_t nSum = 0;
    int64_t i = 0;
    while (i < nCount) {
        int64_t w;
        if (pText[i] == u'\t')
            w = nTab > 0 ? nTab - nSum % nTab : 0;
        else
            w = g_anCharWidth[pText[i]];
        // Left of a character's middle the position stays before it.
        if (nSum + (w + 1) / 2 >= nX)
            break;
        nSum += w;
        ++i;
    }
    return i;
}

int64_t CEditText::UnitsToBytes(const char16_t* pText, int64_t nUnits)
{
    if (nUnits <= 0)
        return 0;
    if (GetEncoding() == ENCODING_UTF8) {
        // Counted as the encoder writes: a pair four bytes, a lone surrogate
        // the three of U+FFFD. Searches and replacements count every line.
        int64_t n = 0;
        for (int64_t i = 0; i < nUnits; ++i) {
            const char16_t c = pText[i];
            if (c < 0x80)
                n += 1;
            else if (c < 0x800)
                n += 2;
            else if (QChar::isHighSurrogate(c) && i + 1 < nUnits && QChar::isLowSurrogate(pText[i + 1])) {
                n += 4;
                ++i;
            } else
                n += 3;
        }
        return n;
    }
    const int n = WideToBytes(0, 0, pText, int(std::min<int64_t>(nUnits, INT_MAX)), nullptr, 0, nullptr, nullptr, 0);
    return std::max(n, 0);
}

int64_t CEditText::ViewCharToColumn(int64_t nViewLine, int64_t nPosition)
{
    const int64_t n = std::min(nPosition, GetLineTextW(nViewLine, g_szRowText));
    const int64_t nTab = std::max(1, m_nTabWidth);
    int64_t c = 0;
    for (int64_t i = 0; i < n; ++i)
        c = g_szRowText[i] == u'\t' ? (c + nTab) / nTab * nTab : c + 1;
    return c;
}

int64_t CEditText::MeasureViewCaret(int64_t nViewLine, int64_t nPosition)
{
    const int64_t n = GetLineTextW(nViewLine, g_szRowText);
    m_nCaretX = MeasureRowText(g_szRowText, nPosition);
    return UnitsToBytes(g_szRowText, std::clamp<int64_t>(nPosition, 0, n));
}

// The shown row's text in g_szRowText; in column mode padded with blanks to
// COLUMN_MODE_ROW_UNITS, where the caret may stand past the text.
int64_t CEditText::RowTextForCaret(int64_t nRow)
{
    int64_t n = GetRowTextW(nRow, g_szRowText);
    if ((m_nEditFlags & EF_COLUMN_MODE) && n < COLUMN_MODE_ROW_UNITS) {
        std::fill(g_szRowText + n, g_szRowText + COLUMN_MODE_ROW_UNITS, u' ');
        g_szRowText[COLUMN_MODE_ROW_UNITS] = 0;
        n = COLUMN_MODE_ROW_UNITS;
    }
    return n;
}

int64_t CEditText::MeasureCaret(int64_t nRow, int64_t nPosition)
{
    const int64_t n = RowTextForCaret(nRow);
    m_nCaretX = MeasureRowText(g_szRowText, nPosition);
    return UnitsToBytes(g_szRowText, std::clamp<int64_t>(nPosition, 0, n));
}

int CEditText::GetCaretRowWidth(int64_t nRow)
{
    const int64_t n = GetRowTextW(nRow, g_szRowText);
    return MeasureRowText(g_szRowText, n);
}

// ---------------------------------------------------------------------------
// Positions and offsets

int64_t CEditText::ClampRow(int64_t nRow)
{
    const int64_t nCount = GetLineCount();
    if (nRow >= nCount)
        nRow = nCount - 1;
    return std::max<int64_t>(0, nRow);
}

int64_t CEditText::PositionToOffset(int64_t nRow, int64_t nPosition)
{
    nRow = ClampRow(nRow);
    const int64_t n = GetRowTextW(nRow, g_szRowText);
    const int64_t nOffset = RowToOffset(nRow) + UnitsToBytes(g_szRowText, std::clamp<int64_t>(nPosition, 0, n));
    return std::max<int64_t>(nOffset, m_nBomLength);
}

int64_t CEditText::LinePositionToOffset(int64_t nRow, int64_t nPosition)
{
    nRow = ClampRow(nRow);
    const int64_t nViewLine = ShownRowToViewLineForward(nRow);
    RowText* pRow = ViewLineText(nViewLine);
    const int64_t nBytes = pRow ? RowUnitsToBytes(*pRow, nPosition) : 0;
    return std::max<int64_t>(GetViewLineStartOffset(nViewLine) + nBytes, m_nBomLength);
}

void CEditText::SetCaretFromPoint(int64_t nRow, int nX)
{
    if (nRow < 0)
        nRow = 0;
    const int64_t nCount = GetLineCount();
    if (nRow >= nCount) {
        nRow = std::max<int64_t>(0, nCount - 1);
        if (!(m_nEditFlags & EF_COLUMN_MODE))
            nX = 100000000;
    }
    const int64_t n = RowTextForCaret(nRow);
    m_nPrevCaretLine = m_nCaretLine;
    m_nCaretLine = nRow;
    m_nCaretByte = CharAtX(g_szRowText, n, nX);
    // Measured before CharToColumn, which may read the row again.
    m_nCaretOffset = RowToOffset(nRow) + UnitsToBytes(g_szRowText, m_nCaretByte);
    m_nCaretColumn = CharToColumn(nRow, m_nCaretByte);
}

int64_t CEditText::PlaceCaretAtOffset(int64_t nOffset, int bMoveAnchor, int bViewOffset)
{
    EndLineEdits();
    if (nOffset < m_nBomLength)
        nOffset = m_nBomLength;
    int64_t nDocLine = 0, nViewLine = 0, nRowStart = 0;
    GetRowByOffset(nOffset, &nDocLine, &nViewLine, &nRowStart);
    const int64_t nBytes = nOffset - GetViewLineStartOffset(nViewLine);

    char aBytes[ROW_BYTES_SIZE];
    const int64_t nRead = bViewOffset ? GetViewLineByIndex(nViewLine, aBytes) : GetViewLineBytesNoEol(nViewLine, aBytes);
    const int64_t nTake = std::clamp<int64_t>(nBytes, 0, nRead);
    const int nUnits = nTake > 0 ? BytesToWide(0, 0, aBytes, int(nTake), nullptr, 0) : 0;
    m_nCaretByte = std::max(nUnits, 0);
    m_nCaretColumn = ViewCharToColumn(nViewLine, m_nCaretByte);
    MeasureViewCaret(nViewLine, m_nCaretByte);

    int64_t nRow = nViewLine;
    if (bViewOffset) {
        if (m_nEditFlags & EF_COMPARE_MODE)
            nRow = LineToAlignedRow(nRow);
    } else {
        nRow = ViewLineToShownRow(nRow);
    }
    m_nCaretLine = nRow;
    if (bMoveAnchor) {
        m_nAnchorByte = m_nCaretByte;
        m_nAnchorColumn = m_nCaretColumn;
        m_nPrevAnchorLine = m_nAnchorLine;
        m_nAnchorLine = m_nCaretLine;
    }
    return m_nCaretLine;
}

int64_t CEditText::SetCaretByOffset(int64_t nOffset, int bMoveAnchor) { return PlaceCaretAtOffset(nOffset, bMoveAnchor, 0); }

int64_t CEditText::SetCaretByViewOffset(int64_t nOffset, int bMoveAnchor)
{
    return PlaceCaretAtOffset(nOffset, bMoveAnchor, 1);
}

// The length with the line end of a compare row (compare mode) or view line.
// Positions count every unit of a line, zero units too, as its reader does.
int64_t CEditText::AlignedRowLengthIn(int64_t nRow, int)
{
    return RowLengthWithEnd(AlignedRowToViewLine(nRow));
}

int CEditText::ShownToDocPositionIn(int64_t* pnRow, int64_t* pnPosition, int bSecondPair)
{
    EndLineEdits();
    const int64_t nRow = *pnRow;
    const bool bCompare = (m_nEditFlags & EF_COMPARE_MODE) != 0;
    int64_t nIndex = nRow;
    if (bCompare)
        nIndex = AlignedRowToLine(nRow);
    else if (m_collapseIndex.IsInUse())
        nIndex = m_collapseIndex.CollapseShownLineToViewLine(nRow);

    int64_t nDocLine = 0, nViewLine = 0, nStart = 0, nFirst = 0;
    int nAttr = 0;
    if (m_pLineTree) {
        m_pLineTree->GetLineAttribute(nIndex, nSELECT_VIEW_LINES, nDocLine, nAttr, nViewLine, nStart);
        int64_t nDocLine2 = 0;
        m_pLineTree->GetLineAttribute(nDocLine, nSELECT_DOC_LINES, nDocLine2, nAttr, nFirst, nStart);
    }
    // Outside compare mode f and the index count view lines, so they stop at
    // the last view line (the shown count is smaller when rows are folded).
    int64_t nLast = GetViewLineCount() - 1;
    if (bCompare) {
        nIndex = nRow;
        nFirst = LineToAlignedRow(nFirst);
        nLast = GetLineCount() - 1;
    }
    int64_t nPosition = *pnPosition;
    int64_t w = AlignedRowLengthIn(nFirst, bSecondPair);
    nPosition = std::min(nPosition, AlignedRowLengthIn(nIndex, bSecondPair));
    while (nFirst < nIndex && nFirst < nLast) {
        nPosition += w;
        ++nFirst;
        w = AlignedRowLengthIn(nFirst, bSecondPair);
    }
    *pnRow = nDocLine;
    *pnPosition = nPosition;
    return nRow < GetLineCount() ? 1 : 0;
}

int CEditText::ShownToDocPosition(int64_t* pnRow, int64_t* pnPosition) { return ShownToDocPositionIn(pnRow, pnPosition, 0); }

int CEditText::ShownToDocPositionRaw(int64_t* pnRow, int64_t* pnPosition)
{
    return ShownToDocPositionIn(pnRow, pnPosition, 1);
}

// The length with the line end of the view line a shown row shows.
int64_t CEditText::ShownRowLengthIn(int64_t nRow, int)
{
    return RowLengthWithEnd(ShownRowToViewLine(nRow));
}

int CEditText::DocToShownPositionIn(int64_t* pnLine, int64_t* pnPosition, int bSecondPair)
{
    EndLineEdits();
    int64_t nDocLine = 0, nViewLine = 0, nStart = 0;
    int nAttr = 0;
    if (m_pLineTree)
        m_pLineTree->GetLineAttribute(*pnLine, nSELECT_DOC_LINES, nDocLine, nAttr, nViewLine, nStart);
    if (!(m_nEditFlags & EF_COMPARE_MODE) && !m_collapseIndex.IsInUse() && m_pLineTree && m_pBuffer &&
        nViewLine >= 0) {
        // Shown rows are the view lines: the walk goes on from where the
        // last one in this line stopped, so positions met in order along a
        // long line (its view lines are 10,000 bytes) cost their distance.
        const int64_t nLast = GetViewLineCount() - 1;
        const int64_t nLineStart = GetViewLineStartOffset(nViewLine);
        const TextKey key = KeyOf(nLineStart, 0);
        const int64_t nPosition = *pnPosition;
        int64_t v = nViewLine, nBefore = 0;
        WalkCursor& c = m_walkCursor;
        if (c.nStamp == key.nStamp && c.nEncoding == key.nEncoding && c.nLineStart == nLineStart &&
            c.nViewLine >= nViewLine && c.nViewLine <= nLast && GetViewLineStartOffset(c.nViewLine) == c.nRowStart) {
            v = c.nViewLine;
            nBefore = c.nUnitsBefore;
            while (v > nViewLine && nPosition < nBefore)
                nBefore -= RowLengthWithEnd(--v);
        }
        int64_t w = RowLengthWithEnd(v);
        while (v < nLast && nPosition - nBefore >= w) {
            nBefore += w;
            w = RowLengthWithEnd(++v);
        }
        c = {key.nStamp, key.nEncoding, nLineStart, v, GetViewLineStartOffset(v), nBefore};
        *pnLine = v;
        *pnPosition = nPosition - nBefore;
        return 1;
    }
    int64_t r = ViewLineToShownRow(nViewLine);
    int64_t nPosition = *pnPosition;
    // The walk ends on the row of the last view line: the gap rows a compare
    // pane shows after it hold no text to move into.
    const int64_t nLast = std::min(GetLineCount() - 1, ViewLineToShownRow(GetViewLineCount() - 1));
    int64_t w = ShownRowLengthIn(r, bSecondPair);
    while (r < nLast && nPosition >= w) {
        ++r;
        nPosition -= w;
        w = ShownRowLengthIn(r, bSecondPair);
    }
    *pnLine = r;
    *pnPosition = nPosition;
    return 1;
}

int64_t CEditText::DocPositionOffset(int64_t nLine, int64_t nColumn)
{
    if ((m_nEditFlags & EF_COMPARE_MODE) || m_collapseIndex.IsInUse() || !m_pLineTree || !m_pBuffer ||
        m_lineEdits.nLine >= 0 || nLine < 0 || nLine >= GetDocLineCount() || nColumn < 0)
        return -1;
    if (nColumn == 0)
        return GetDocLineStartOffset(nLine);
    int64_t nLength = 0;
    ViewDocLineCRLF(nLine, &nLength);
    const int64_t nStart = GetDocLineStartOffset(nLine);
    const int64_t nEnd = nLine + 1 < GetDocLineCount() ? GetDocLineStartOffset(nLine + 1) : m_pLineTree->GetTotalBytes();
    // Only a line kept whole whose units give back its bytes: its rows
    // then count the same bytes before a position as the line does.
    const TextKey key = KeyOf(nStart, std::max<int64_t>(0, nEnd - nStart));
    if (nStart < 0 || !(m_lineViewKey == key) || nColumn > int64_t(m_strLineView.size()))
        return -1;
    KeptLineBytes& k = m_keptLineBytes;
    if (!(k.key == key)) {
        k.key = key;
        k.bWhole = UnitsToBytes(m_strLineView.data(), int64_t(m_strLineView.size())) == key.nBytes;
        k.nCursorUnits = k.nCursorBytes = 0;
    }
    if (!k.bWhole)
        return -1;
    return std::max<int64_t>(nStart + CursorUnitsToBytes(m_strLineView, nColumn, k.nCursorUnits, k.nCursorBytes),
                             m_nBomLength);
}

int64_t CEditText::FirstViewLineOfDocLine(int64_t nLine)
{
    if ((m_nEditFlags & EF_COMPARE_MODE) || m_collapseIndex.IsInUse() || !m_pLineTree || m_lineEdits.nLine >= 0 ||
        nLine < 0 || nLine >= GetDocLineCount())
        return -1;
    // The view line that starts where the line does, among the view lines
    // kept (the rows of the last hit listed and those after them).
    const LineStarts& c = m_viewLineStarts;
    if (c.nCount > 0 && c.nTreeId == m_pLineTree->GetTreeId() && c.nChangeCount == m_pLineTree->GetChangeCount()) {
        const int64_t nStart = GetDocLineStartOffset(nLine);
        const int64_t* p = std::lower_bound(c.anStart, c.anStart + c.nCount, nStart);
        // Not the first row kept: one before it could start there too.
        if (p != c.anStart + c.nCount && *p == nStart && (p > c.anStart || c.nFirst == 0))
            return c.nFirst + (p - c.anStart);
    }
    int64_t nDocLine = 0, nViewLine = 0, nStart = 0;
    int nAttr = 0;
    m_pLineTree->GetLineAttribute(nLine, nSELECT_DOC_LINES, nDocLine, nAttr, nViewLine, nStart);
    return nViewLine;
}

int CEditText::DocToShownPosition(int64_t* pnLine, int64_t* pnPosition) { return DocToShownPositionIn(pnLine, pnPosition, 0); }

int CEditText::DocToShownPositionRaw(int64_t* pnLine, int64_t* pnPosition)
{
    return DocToShownPositionIn(pnLine, pnPosition, 1);
}

int64_t CEditText::GetTextBetween(char* pBytes, char16_t* pText, int64_t nCapacity, int64_t nLine1, int64_t nPos1,
                                  int64_t nLine2, int64_t nPos2)
{
    int64_t nOffset1 = 0, nOffset2 = 0;
    if (m_lineEdits.nLine >= 0 && nLine1 == m_lineEdits.nLine && nLine2 == m_lineEdits.nLine) {
        nOffset2 = LineEditOffset(nPos2);
        nOffset1 = LineEditOffset(nPos1);
    } else {
        // Elsewhere the index must describe the text.
        EndLineEdits();
        nOffset1 = DocPositionOffset(nLine1, nPos1);
        nOffset2 = DocPositionOffset(nLine2, nPos2);
        if (nOffset1 < 0 || nOffset2 < 0) {
            DocToShownPositionRaw(&nLine1, &nPos1);
            nOffset1 = LinePositionToOffset(nLine1, nPos1);
            DocToShownPositionRaw(&nLine2, &nPos2);
            nOffset2 = LinePositionToOffset(nLine2, nPos2);
        }
    }
    const int64_t nFrom = std::min(nOffset1, nOffset2);
    const int64_t nLength = std::max(nOffset1, nOffset2) - nFrom;
    if (!pText)
        return nLength;
    if (nCapacity <= 0)
        return 0;
    pText[0] = 0;
    if (!pBytes || !m_pBuffer || nLength <= 0 || nLength > INT_MAX)
        return 0;
    nCapacity = std::min<int64_t>(nCapacity, INT_MAX);
    const int64_t nRead = std::clamp<int64_t>(m_pBuffer->ReadData(nFrom, pBytes, nLength), 0, nLength);
    // Room is kept for the terminator; a text that does not fit is none.
    const int n = nRead > 0 && nCapacity > 1 ? BytesToWide(0, 0, pBytes, int(nRead), pText, int(nCapacity - 1)) : 0;
    if (n <= 0 || n > nCapacity - 1) {
        pText[0] = 0;
        return 0;
    }
    pText[n] = 0;
    return n;
}
