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
        if (!HasSelection())
            return nullptr;
        int64_t r0, p0, r1, p1;
        GetEditRange(&r0, &p0, &r1, &p1);
        const int64_t nFrom = PositionToOffset(r0, p0);
        const int64_t nTo = PositionToOffset(r1, p1);
        if (nTo <= nFrom)
            return nullptr;
        // Never more units than bytes: a range that fits the count gives a
        // text that does.
        const int64_t nBytes = nTo - nFrom;
        if (nBytes > nMAX_SELECTION_UNITS) {
            ShowFailToAllocateMemory();
            return nullptr;
        }
        char* pBytes = static_cast<char*>(pPool->Malloc(uint64_t(nBytes + 11)));
        if (!pBytes) {
            ShowFailToAllocateMemory();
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
            ShowFailToAllocateMemory();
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
    std::u16string text;
    if (!BuildWrappedText({}, {}, text) || int64_t(text.size()) > nMAX_SELECTION_UNITS) {
        ShowFailToAllocateMemory();
        return nullptr;
    }
    const int64_t nLeft = m_nAnchorColumn, nRight = m_nCaretColumn;
    const int64_t r0 = std::min(m_nAnchorLine, m_nCaretLine), r1 = std::max(m_nAnchorLine, m_nCaretLine);
    const int64_t n = int64_t(text.size());
    const int64_t nCapacity =
        std::clamp<int64_t>((r1 - r0 + 1) * (nRight - nLeft + 2) + 1, n + 1, nMAX_SELECTION_UNITS);
    auto* pText = static_cast<char16_t*>(pPool->Malloc(uint64_t(nCapacity + 5) * sizeof(char16_t)));
    if (!pText) {
        ShowFailToAllocateMemory();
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
        ShowFailToAllocateMemory();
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
    char16_t* pText = nullptr;
    if (nMode == COPY_SELECTION)
        pText = GetSelectedTextW(pPool, 0, &n);
    else if (nMode == COPY_DIFFERENT_LINES || nMode == COPY_IDENTICAL_LINES)
        pText = GetCompareLinesText(pPool, nMode, &n);
    if (!pText)
        return 0;
    if (n == 0) {
        pPool->Free(pText);
        return 0;
    }
    pText = TakeWithCRLF(pPool, pText, &n);
    if (!pText)
        return 0;
    // The clipboard block's size is a 32-bit count.
    if ((n + 1) * int64_t(sizeof(char16_t)) > INT_MAX) {
        pPool->Free(pText);
        ShowFailToAllocateMemory();
        return 0;
    }
    *ppData = reinterpret_cast<char*>(pText);
    *pnSize = (n + 1) * int64_t(sizeof(char16_t));
    if (pnFormat)
        *pnFormat = CF_UNICODETEXT;
    return 1;
}
