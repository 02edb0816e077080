// The selection of the text window as UTF-16 text: what the clipboard
// copies and what the editing commands rewrite.

#include "editor/edit_clipboard.h"
#include "editor/edit_text.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "platform/message_box.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// A selection text is a 32-bit count of units with a terminator and the
// reserve of the line-end conversion after it.
constexpr int64_t nMAX_SELECTION_UNITS = INT_MAX - 16;

void ShowOutOfMemory()
{
    PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Fail to allocate memory!")),
                       CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
}

void BlanksForNul(char16_t* pText, int64_t n)
{
    std::replace(pText, pText + n, char16_t(0), u' ');
}

} // namespace

char16_t* CEditText::GetSelectedTextW(CMemoryPool* pPool, int bKeepNul, int64_t* pnLength)
{
    if (pnLength)
        *pnLength = 0;
    if (!m_pBuffer || !pPool)
        return nullptr;

    if (!(m_nEditFlags & EF_COLUMN_MODE)) {
        // The same range InsertText replaces: a pair cut by an end is taken
        // whole.
        int64_t r0 = m_nAnchorLine, p0 = m_nAnchorByte, r1 = m_nCaretLine, p1 = m_nCaretByte;
        if (r0 > r1 || (r0 == r1 && p0 > p1)) {
            std::swap(r0, r1);
            std::swap(p0, p1);
        }
        if (r0 == r1 && p0 == p1)
            return nullptr;
        p0 = PositionOffPair(r0, p0, false);
        p1 = PositionOffPair(r1, p1, true);
        const int64_t nFrom = PositionToOffset(r0, p0);
        const int64_t nTo = PositionToOffset(r1, p1);
        if (nTo <= nFrom)
            return nullptr;
        // Never more units than bytes: a range that fits the count gives a
        // text that does.
        const int64_t nBytes = nTo - nFrom;
        if (nBytes > nMAX_SELECTION_UNITS) {
            ShowOutOfMemory();
            return nullptr;
        }
        char* pBytes = static_cast<char*>(pPool->Malloc(uint64_t(nBytes + 11)));
        if (!pBytes) {
            ShowOutOfMemory();
            return nullptr;
        }
        const int64_t nRead = m_pBuffer->ReadData(nFrom, pBytes, nBytes);
        const int nUnits = nRead > 0 ? BytesToWide(0, 0, pBytes, int(nRead), nullptr, 0) : 0;
        if (nUnits <= 0) {
            pPool->Free(pBytes);
            return nullptr;
        }
        // Room for the clipboard's CR LF conversion as the callers have
        // always had it.
        const int64_t w = int64_t(nUnits) + 1;
        const int64_t e = std::clamp<int64_t>(std::min(w, GetDocLineCount()), 0, INT_MAX - 5 - w);
        auto* pText = static_cast<char16_t*>(pPool->Malloc(uint64_t(w + e + 5) * sizeof(char16_t)));
        if (!pText) {
            pPool->Free(pBytes);
            ShowOutOfMemory();
            return nullptr;
        }
        const int n = BytesToWide(0, 0, pBytes, int(nRead), pText, int(w));
        pPool->Free(pBytes);
        if (n <= 0) {
            pPool->Free(pText);
            return nullptr;
        }
        pText[n] = 0;
        if (!bKeepNul)
            BlanksForNul(pText, n);
        m_nSelTextCapacity = int(w + e);
        if (pnLength)
            *pnLength = n;
        return pText;
    }

    // Column block: each row's part between the two display columns, rows
    // joined by CR LF, short rows not padded.
    if (m_nAnchorColumn == m_nCaretColumn && m_nAnchorLine == m_nCaretLine)
        return nullptr;
    if (m_nCaretColumn < m_nAnchorColumn)
        std::swap(m_nCaretColumn, m_nAnchorColumn);
    const int64_t nLeft = m_nAnchorColumn, nRight = m_nCaretColumn;
    const int64_t r0 = std::min(m_nAnchorLine, m_nCaretLine), r1 = std::max(m_nAnchorLine, m_nCaretLine);
    std::u16string text;
    std::string bytes;
    std::u16string part;
    bool bFirst = true;
    for (int64_t nRow = r0; nRow <= r1; ++nRow) {
        if (!RowShowsLine(nRow))
            continue;
        if (!bFirst)
            text += u"\r\n";
        bFirst = false;
        int64_t f = 0, t = 0;
        BlockPartOfRow(nRow, nLeft, nRight, &f, &t);
        if (t <= f)
            continue;
        bytes.resize(size_t(t - f));
        const int64_t nRead = m_pBuffer->ReadData(f, bytes.data(), t - f);
        const int nUnits = nRead > 0 ? BytesToWide(0, 0, bytes.data(), int(nRead), nullptr, 0) : 0;
        if (nUnits <= 0)
            continue;
        part.resize(size_t(nUnits) + 1);
        const int n = BytesToWide(0, 0, bytes.data(), int(nRead), part.data(), nUnits + 1);
        if (n > 0)
            text.append(part.data(), size_t(n));
        if (int64_t(text.size()) > nMAX_SELECTION_UNITS) {
            ShowOutOfMemory();
            return nullptr;
        }
    }
    const int64_t n = int64_t(text.size());
    const int64_t nCapacity =
        std::clamp<int64_t>((r1 - r0 + 1) * (nRight - nLeft + 2) + 1, n + 1, nMAX_SELECTION_UNITS);
    auto* pText = static_cast<char16_t*>(pPool->Malloc(uint64_t(nCapacity + 5) * sizeof(char16_t)));
    if (!pText) {
        ShowOutOfMemory();
        return nullptr;
    }
    std::copy(text.begin(), text.end(), pText);
    pText[n] = 0;
    if (!bKeepNul)
        BlanksForNul(pText, n);
    m_nSelTextCapacity = int(nCapacity);
    if (pnLength)
        *pnLength = n;
    return pText;
}

char16_t* CEditText::TakeWithCRLF(CMemoryPool* pPool, char16_t* pText, int64_t* pnLength)
{
    if (!pText)
        return nullptr;
    const std::u16string converted = ConvertLineEnds(pText, size_t(*pnLength), u"\r\n");
    pPool->Free(pText);
    const int64_t n = int64_t(converted.size());
    auto* pOut = n <= nMAX_SELECTION_UNITS
                     ? static_cast<char16_t*>(pPool->Malloc(uint64_t(n + 1) * sizeof(char16_t)))
                     : nullptr;
    if (!pOut) {
        ShowOutOfMemory();
        *pnLength = 0;
        return nullptr;
    }
    std::copy(converted.begin(), converted.end(), pOut);
    pOut[n] = 0;
    *pnLength = n;
    return pOut;
}

char16_t* CEditText::GetSelectedTextCRLF(CMemoryPool* pPool, int bKeepNul, int64_t* pnLength)
{
    int64_t n = 0;
    char16_t* pText = GetSelectedTextW(pPool, bKeepNul, &n);
    pText = TakeWithCRLF(pPool, pText, &n);
    if (pnLength)
        *pnLength = pText ? n : 0;
    return pText;
}

int CEditText::GetClipboardData(CMemoryPool* pPool, char** ppData, int64_t* pnSize, uint32_t* pnFormat, int nMode)
{
    *ppData = nullptr;
    *pnSize = 0;
    int64_t n = 0;
    char16_t* pText = nMode == COPY_SELECTION ? GetSelectedTextW(pPool, 0, &n) : nullptr;
    if (!pText)
        return 0;
    if (n == 0) {
        pPool->Free(pText);
        return 0;
    }
    pText = TakeWithCRLF(pPool, pText, &n);
    if (!pText)
        return 0;
    *ppData = reinterpret_cast<char*>(pText);
    *pnSize = (n + 1) * int64_t(sizeof(char16_t));
    if (pnFormat)
        *pnFormat = CF_UNICODETEXT;
    return 1;
}
