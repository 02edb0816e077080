// The selection of the text window as UTF-16 text: what the clipboard
// copies and what the editing commands rewrite.

#include "editor/clipboard_text.h"
#include "editor/edit_clipboard.h"
#include "editor/edit_text.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "platform/message_box.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace {

// A selection text is a 32-bit count of units with a terminator and the
// reserve of the line-end conversion after it.
constexpr int64_t nMAX_SELECTION_UNITS = INT_MAX - 16;
// The clipboard's block of units and terminator has a 32-bit byte count.
constexpr int64_t nMAX_CLIPBOARD_UNITS = INT_MAX / 2 - 1;

// Replaces in place, so the count stays n and the terminator at pText[n], outside the range, is
// left alone. Without it, a reader that goes by the terminator would stop at the first NUL inside
// the text.
void BlanksForNul(char16_t* pText, int64_t n)
{
    std::replace(pText, pText + n, char16_t(0), u' ');
}

} // namespace

// The returned block comes from pPool and is the caller's to free there. A null result means
// either nothing to copy or a failure, and the length is then 0; only failures of size or memory
// show the message. The length leaves out the terminator, and m_nSelTextCapacity changes only on
// success.
char16_t* CEditText::GetSelectedTextW(CMemoryPool* pPool, int bKeepNul, int64_t* pnLength)
{
    if (pnLength)
        *pnLength = 0;
    if (!m_pBuffer || !pPool)
        return nullptr;

    if (!(m_nEditFlags & EF_COLUMN_MODE)) {
        int64_t nFrom, nTo;
        if (!GetSelectedByteRange(&nFrom, &nTo))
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
        // This first pass has no output buffer and only measures; the pass below converts into a
        // block of the measured size. Both use nRead, which may be less than nBytes, and the limit
        // tested above keeps it within an int.
        const int nUnits = nRead > 0 ? BytesToWide(0, 0, pBytes, int(nRead), nullptr, 0) : 0;
        if (nUnits <= 0) {
            pPool->Free(pBytes);
            return nullptr;
        }
        // Room for the clipboard's CR LF conversion as the callers have
        // always had it.
        const int64_t w = int64_t(nUnits) + 1;
        // One extra unit per document line, but never more than w. With 100 units and 8 lines, w
        // is 101 and e is 8, so 114 units are allocated. The size limit keeps w at INT_MAX - 15 or
        // less, so the upper bound stays above 0.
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
        // The capacity leaves out the 5 spare units: 109 of the 114 in the example above.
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
    // Three rows between columns 10 and 20 give 3 * 12 + 1 = 37, the 2 being each row's CR LF. The
    // columns are not sorted here, so the product can be too small or even negative; the lower
    // bound n + 1 still leaves room for the text and its terminator.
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

// True only for a range of at least one byte. Without a selection the outputs are not written, so
// callers must test the result before reading them.
bool CEditText::GetSelectedByteRange(int64_t* pnFrom, int64_t* pnTo)
{
    if (!HasSelection())
        return false;
    int64_t r0, p0, r1, p1;
    GetEditRange(&r0, &p0, &r1, &p1);
    *pnFrom = PositionToOffset(r0, p0);
    *pnTo = PositionToOffset(r1, p1);
    return *pnTo > *pnFrom;
}

// A column block is not one contiguous byte range, so it has to go through GetSelectedTextW.
// WriteSelectionForClipboard does not repeat the mode and encoding tests; ask here first.
bool CEditText::CanWriteSelectionForClipboard() const
{
    return m_pBuffer && !(m_nEditFlags & EF_COLUMN_MODE) && CClipboardTextWriter::Handles(GetEncoding());
}

// Returns the units written, 0 when nothing is selected, or -1 once the failure message has been
// shown. fnAlloc is called at most once and its buffer stays the caller's, also when the result is
// -1.
int64_t CEditText::WriteSelectionForClipboard(const std::function<char16_t*(int64_t)>& fnAlloc)
{
    int64_t nFrom, nTo;
    if (!m_pBuffer || !GetSelectedByteRange(&nFrom, &nTo))
        return 0;
    const int64_t nBytes = nTo - nFrom;
    if (nBytes > nMAX_SELECTION_UNITS) {
        ShowFailToAllocateMemory();
        return -1;
    }
    // Room for the most the bytes can give, up to what the clipboard takes:
    // only the pages written become resident.
    const int nEncoding = GetEncoding();
    // Even a full buffer of 1073741822 units plus terminator takes 2147483646 bytes, which still
    // passes the size check in GetClipboardData.
    const int64_t nCapacity = std::min(CClipboardTextWriter::MaxUnits(nEncoding, nBytes), nMAX_CLIPBOARD_UNITS);
    char16_t* pOut = fnAlloc(nCapacity);
    if (!pOut) {
        ShowFailToAllocateMemory();
        return -1;
    }
    CClipboardTextWriter writer(nEncoding, pOut, nCapacity);
    // The bytes go to the writer run by run, so no second copy of the whole selection is needed.
    // Length is read only after Finish has succeeded.
    m_pBuffer->ReadRuns(nFrom, nBytes, [&writer](const char* p, int64_t n) { return writer.Add(p, n); });
    if (!writer.Finish()) {
        ShowFailToAllocateMemory();
        return -1;
    }
    return writer.Length();
}

int CEditText::CopyToClipboard(int nMode)
{
    // Other modes, column blocks and encodings the writer does not handle are left to the base
    // class.
    if (nMode != COPY_SELECTION || !CanWriteSelectionForClipboard())
        return CEditBase::CopyToClipboard(nMode);
    QString strText;
    const int64_t n = WriteSelectionForClipboard([&strText](int64_t nUnits) -> char16_t* {
        try {
            // Filling the string would touch every page of a buffer sized for the worst case. The
            // exception becomes a null pointer so that WriteSelectionForClipboard reports it like
            // any failed allocation.
            strText = QString(qsizetype(nUnits), Qt::Uninitialized);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return reinterpret_cast<char16_t*>(strText.data());
    });
    if (n <= 0)
        return 0;
    // Shrinking gives back the untouched room without copying the text.
    strText.resize(qsizetype(n));
    strText.squeeze();
    if (CEditClipboard* pClipboard = GetEditClipboard())
        pClipboard->SetText(std::move(strText));
    return 1;
}

// Takes over pText and frees it whether or not the conversion succeeds, so callers may use only
// the returned pointer. *pnLength is the old length going in and the new one coming out; a null
// pText passes through and leaves it unchanged.
char16_t* CEditText::TakeWithLineEnds(CMemoryPool* pPool, char16_t* pText, int64_t* pnLength,
                                      const char16_t* pLineBreak)
{
    if (!pText)
        return nullptr;
    const std::u16string converted = ConvertLineEnds(pText, size_t(*pnLength), pLineBreak);
    // The converted string is a separate copy, so the old block can go before the new one is
    // requested.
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
    // TakeWithLineEnds needs a length to read and write, while pnLength may be null.
    int64_t n = 0;
    char16_t* pText = GetSelectedTextW(pPool, bKeepNul, &n);
    pText = TakeWithLineEnds(pPool, pText, &n, u"\r\n");
    if (pnLength)
        *pnLength = pText ? n : 0;
    return pText;
}

// On 1 the caller owns *ppData, and *pnSize is in bytes with the terminator: 5 units give 12. On 0
// both outputs are null and zero.
int CEditText::GetClipboardData(CMemoryPool* pPool, char** ppData, int64_t* pnSize, uint32_t* pnFormat, int nMode)
{
    *ppData = nullptr;
    *pnSize = 0;
    int64_t n = 0;
    char16_t* pText = nullptr;
    if (nMode == COPY_SELECTION && CanWriteSelectionForClipboard()) {
        n = WriteSelectionForClipboard([pPool, &pText](int64_t nUnits) {
            // The extra unit keeps the terminator written below inside the block even when the
            // writer fills its whole capacity.
            pText = static_cast<char16_t*>(pPool->Malloc(uint64_t(nUnits + 1) * sizeof(char16_t)));
            return pText;
        });
        if (n <= 0) {
            // A run that fails after the allocation leaves its block here to be freed.
            pPool->Free(pText);
            return 0;
        }
        pText[n] = 0;
    } else {
        if (nMode == COPY_SELECTION)
            pText = GetSelectedTextW(pPool, 0, &n);
        else if (nMode == COPY_DIFFERENT_LINES || nMode == COPY_IDENTICAL_LINES)
            pText = GetCompareLinesText(pPool, nMode, &n);
        if (!pText)
            return 0;
        // A column block can give a non-null text of length 0, which counts as nothing to copy.
        if (n == 0) {
            pPool->Free(pText);
            return 0;
        }
        pText = TakeWithLineEnds(pPool, pText, &n, CLIPBOARD_LINE_END);
        if (!pText)
            return 0;
    }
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
