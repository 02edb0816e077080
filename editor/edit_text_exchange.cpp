// Text between the text window and the clipboard: the lines of a compare
// pane that differ from (or match) the other side, and Paste.

#include "editor/edit_clipboard.h"
#include "editor/edit_host.h"
#include "editor/edit_text.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "editor/compare_alignment.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void ShowErrorBox(const char* pszText)
{
    PlatformMessageBox(CGlobalComponent::TranslateText(QString::fromLatin1(pszText)),
                       CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
}

// A text of this many UTF-16 units or more needs 2^31 bytes: more than the
// clipboard's 32-bit size can say.
constexpr int64_t nMAX_CLIPBOARD_UNITS = (int64_t(1) << 30) - 1;

} // namespace

char16_t* CEditText::GetCompareLinesText(CMemoryPool* pPool, int nMode, int64_t* pnLength)
{
    if (pnLength)
        *pnLength = 0;
    // Every line's units are at most its bytes; a row count more leaves room
    // for blanks, so the appends never grow the text.
    const int64_t nCapacity = (m_pBuffer ? m_pBuffer->GetTotalLength() : 0) + m_nCmpRowCount;
    char16_t* pText = static_cast<char16_t*>(pPool->Malloc(uint64_t(nCapacity) * 2 + 10));
    if (!pText) {
        ShowFailToAllocateMemory();
        return nullptr;
    }
    m_nSelTextCapacity = int(std::min<int64_t>(nCapacity, INT_MAX));
    CCmpAlignmentReader* pReader = GetCmpAlignmentReader();
    const bool bIdentical = nMode == COPY_IDENTICAL_LINES;
    int64_t n = 0, nTaken = 0;
    for (int64_t nRow = 0; pReader && m_pCmpIndex && nRow < m_nCmpRowCount; ++nRow) {
        const int64_t nLine = pReader->GetLineOfRow(m_pCmpIndex, nRow, m_nCmpSide != 0);
        if (nLine < 0 || ((nLine & CMP_ALIGNED_ROW_IDENTICAL) != 0) != bIdentical)
            continue;
        ++nTaken;
        // The line with its line end, by its byte count: a NUL inside it
        // reads as a blank instead of ending it.
        const int64_t nUnits = RowBytesToText(g_szRowBytes, GetAlignedLineBytes(nRow, g_szRowBytes), g_szRowText);
        const int64_t nCopy = std::min(nUnits, nCapacity - n);
        std::memcpy(pText + n, g_szRowText, size_t(nCopy) * sizeof(char16_t));
        n += nCopy;
    }
    pText[n] = 0;
    if (pnLength)
        *pnLength = n;
    if (nTaken == 0)
        ShowErrorBox(bIdentical ? "No identical lines were found!" : "No different lines were found!");
    else if (n == 0)
        ShowErrorBox("Only one empty line was found. It was not copied to the clipboard!");
    return pText;
}

void CEditText::Paste()
{
    CEditClipboard* pClipboard = GetEditClipboard();
    if (!pClipboard || !m_pBuffer || IsBusy())
        return;
    // Word wrap is off while the text goes in, and on again on every path.
    struct struWrapOff {
        CEditText* pEdit;
        bool bWasOn;
        explicit struWrapOff(CEditText* p) : pEdit(p), bWasOn((p->m_nEditFlags & EF_WORD_WRAP) && p->m_pHost)
        {
            if (bWasOn)
                pEdit->m_pHost->SendViewMessage(WM_COMMAND, CMD_EDIT_WORD_WRAP, 0);
        }
        void Restore()
        {
            if (bWasOn && !(pEdit->m_nEditFlags & EF_WORD_WRAP) && pEdit->m_pHost)
                pEdit->m_pHost->SendViewMessage(WM_COMMAND, CMD_EDIT_WORD_WRAP, 0);
            bWasOn = false;
        }
        ~struWrapOff() { Restore(); }
    } wrap(this);

    std::string strBytes;
    try {
        QByteArray block;
        std::u16string strAnsi;
        const char16_t* pText = nullptr;
        int64_t nLength = 0;
        if (pClipboard->IsFormatAvailable(CF_UNICODETEXT) && pClipboard->GetData(CF_UNICODETEXT, &block)) {
            pText = reinterpret_cast<const char16_t*>(block.constData());
            const int64_t nMax = block.size() / int64_t(sizeof(char16_t));
            while (nLength < nMax && pText[nLength] != 0)
                ++nLength;
        } else if (pClipboard->IsFormatAvailable(CF_TEXT) && pClipboard->GetData(CF_TEXT, &block)) {
            const qsizetype nBytes = qsizetype(strnlen(block.constData(), size_t(block.size())));
            const QString strText = AnsiToWide(block.constData(), nBytes);
            strAnsi.assign(reinterpret_cast<const char16_t*>(strText.utf16()), size_t(strText.size()));
            pText = strAnsi.data();
            nLength = int64_t(strAnsi.size());
        } else {
            return;
        }
        // An empty text has nothing to put in; the selection stays.
        if (nLength == 0)
            return;
        if (nLength >= nMAX_CLIPBOARD_UNITS) {
            ShowFailToAllocateMemory();
            return;
        }
        if (!AppendInDocumentForm(pText, nLength, strBytes)) {
            ShowFailToAllocateMemory();
            return;
        }
        NoteLostCharacters(pText, nLength, strBytes.data(), int64_t(strBytes.size()));
    } catch (const std::exception&) {
        ShowFailToAllocateMemory();
        return;
    }

    if (!(m_nEditFlags & EF_COLUMN_MODE)) {
        m_nAnchorColumn = CharToColumn(m_nAnchorLine, m_nAnchorByte);
        m_nCaretColumn = CharToColumn(m_nCaretLine, m_nCaretByte);
    }
    InsertText(strBytes.data(), int64_t(strBytes.size()), INSERT_TEXT | INSERT_AS_GIVEN);
    strBytes = std::string();
    wrap.Restore();
    RefreshHighlights();
    SendViewUpdate(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW);
    PostRefreshTitle();
    RestartCaretBlink();
}
