// Bytes into and out of the hex window: the private clipboard block, hex
// text, and typing with the popup that holds the first digit of a byte.

#include "editor/edit_bin.h"
#include "editor/edit_clipboard.h"
#include "editor/edit_host.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "core/search_flags.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"

#include <algorithm>
#include <cstring>

char16_t g_szHexDigits[3];

namespace {

// The count field of a private block is 32 bits wide.
constexpr int64_t nMAX_PRIVATE_COUNT = 0xFFFFFFFFLL;

CHexInputBar* GetHexInputBar()
{
    CEditFrameServices* pFrame = GetEditFrameServices();
    return pFrame ? pFrame->GetHexInputBar() : nullptr;
}

} // namespace

void ShowHexInputBar(int nMode, const QString& strText)
{
    if (!(nMode & 5))
        g_szHexDigits[0] = 0;
    if (CEditFrameServices* pFrame = GetEditFrameServices())
        pFrame->ShowHexInputBar(nMode, strText);
}

// Without a popup the pending digit waits in g_szHexDigits alone.
int IsHexInputBarVisible()
{
    if (CHexInputBar* pBar = GetHexInputBar())
        return pBar->IsVisible() ? 1 : 0;
    return g_szHexDigits[0] != 0 ? 1 : 0;
}

// ---- Clipboard ----

int CEditBin::GetClipboardData(CMemoryPool* pPool, char** ppData, int64_t* pnSize, uint32_t* pnFormat, int)
{
    *ppData = nullptr;
    *pnSize = 0;
    int64_t a, b;
    GetSelectionOffsets(&a, &b);
    // The count could not say how many bytes follow.
    if (b - a > nMAX_PRIVATE_COUNT) {
        ShowFailToAllocateMemory();
        return 0;
    }
    char* pData = static_cast<char*>(pPool->Malloc(uint64_t(b - a + 4)));
    if (!pData)
        return 0;
    const int64_t nRead = b > a && m_pBuffer ? std::max<int64_t>(m_pBuffer->ReadData(a, pData + 4, b - a), 0) : 0;
    const uint32_t nCount = uint32_t(nRead);
    const unsigned char field[4] = {uint8_t(nCount), uint8_t(nCount >> 8), uint8_t(nCount >> 16),
                                    uint8_t(nCount >> 24)};
    std::memcpy(pData, field, 4);
    *ppData = pData;
    *pnSize = nRead + 4;
    *pnFormat = CF_BINARY_CLIPBOARD;
    return 1;
}

// Another program may offer the format name with any content: the bytes
// taken never reach past the block, and a block too short for its count
// field counts as absent.
bool CEditBin::ReadPrivateBlock(const QByteArray& block, const char** ppBytes, int64_t* pnCount)
{
    if (block.size() < 4)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(block.constData());
    const int64_t nCount = int64_t(p[0]) | int64_t(p[1]) << 8 | int64_t(p[2]) << 16 | int64_t(p[3]) << 24;
    *ppBytes = block.constData() + 4;
    *pnCount = std::min<int64_t>(nCount, block.size() - 4);
    return true;
}

void CEditBin::InsertPasted(const char* pBytes, int64_t nCount)
{
    InsertText(pBytes, nCount, INSERT_TEXT | INSERT_AS_GIVEN);
    SendViewUpdate(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW);
    PostRefreshTitle();
    RestartCaretBlink();
}

void CEditBin::Paste()
{
    CEditClipboard* pClipboard = GetEditClipboard();
    if (!pClipboard || IsBusy())
        return;
    QByteArray block;
    const char* pBytes = nullptr;
    int64_t nCount = 0;
    if (pClipboard->IsFormatAvailable(CF_BINARY_CLIPBOARD) && pClipboard->GetData(CF_BINARY_CLIPBOARD, &block) &&
        ReadPrivateBlock(block, &pBytes, &nCount)) {
        InsertPasted(pBytes, nCount);
        return;
    }
    if (pClipboard->IsFormatAvailable(CF_TEXT))
        PlatformMessageBox(
            CGlobalComponent::TranslateText(QStringLiteral("Only data copied from HEX mode can be pasted into HEX mode!")),
            CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
}

int CEditBin::GetHexEncoding(CMemoryPool* pPool, char16_t** ppText, int64_t* pnSize, uint32_t* pnFormat)
{
    int64_t a, b;
    GetSelectionOffsets(&a, &b);
    if (a == b)
        return 0;
    const int64_t n = b - a;
    const int B = std::max(1, g_nHexBytesPerLine);
    unsigned char* pBytes = static_cast<unsigned char*>(pPool->Malloc(uint64_t(n + 100)));
    if (!pBytes)
        return 0;
    const int64_t nUnits = 3 * n + 2 * (n / B) + 100;
    char16_t* pText = static_cast<char16_t*>(pPool->Malloc(uint64_t(nUnits) * sizeof(char16_t)));
    if (!pText) {
        pPool->Free(pBytes);
        return 0;
    }
    const int64_t nRead = m_pBuffer ? std::clamp<int64_t>(m_pBuffer->ReadData(a, pBytes, n), 0, n) : 0;
    static const char16_t s_szDigits[] = u"0123456789ABCDEF";
    char16_t* q = pText;
    for (int64_t i = 1; i <= nRead; ++i) {
        const unsigned char c = pBytes[i - 1];
        *q++ = s_szDigits[c >> 4];
        *q++ = s_szDigits[c & 0xF];
        *q++ = u' ';
        // Rows end in LF, as all text on the clipboard (CLIPBOARD_LINE_END).
        if (i % B == 0)
            *q++ = u'\n';
    }
    *q = 0;
    pPool->Free(pBytes);
    *ppText = pText;
    *pnSize = int64_t(q - pText) * int64_t(sizeof(char16_t));
    *pnFormat = CF_UNICODETEXT;
    return 1;
}

void CEditBin::CopyHexEncoding()
{
    CMemoryPool pool;
    char16_t* pText = nullptr;
    int64_t nSize = 0;
    uint32_t nFormat = CF_UNICODETEXT;
    if (!GetHexEncoding(&pool, &pText, &nSize, &nFormat))
        return;
    if (CEditClipboard* pClipboard = GetEditClipboard())
        pClipboard->SetData(nFormat, reinterpret_cast<const char*>(pText), nSize + int64_t(sizeof(char16_t)));
    pool.Free(pText);
}

void CEditBin::PasteHexEncoding()
{
    CEditClipboard* pClipboard = GetEditClipboard();
    if (!pClipboard || IsBusy())
        return;
    QByteArray block;
    const char* pBytes = nullptr;
    int64_t nCount = 0;
    if (pClipboard->IsFormatAvailable(CF_BINARY_CLIPBOARD) && pClipboard->GetData(CF_BINARY_CLIPBOARD, &block) &&
        ReadPrivateBlock(block, &pBytes, &nCount)) {
        InsertPasted(pBytes, nCount);
        return;
    }

    // Hex text: UTF-16 if offered, else bytes of the ANSI code page.
    CMemoryPool pool;
    char16_t* pText = nullptr;
    int64_t nLength = 0;
    if (pClipboard->IsFormatAvailable(CF_UNICODETEXT) && pClipboard->GetData(CF_UNICODETEXT, &block)) {
        const char16_t* pUnits = reinterpret_cast<const char16_t*>(block.constData());
        const int64_t nMax = block.size() / int64_t(sizeof(char16_t));
        while (nLength < nMax && pUnits[nLength] != 0)
            ++nLength;
        pText = static_cast<char16_t*>(pool.Malloc(uint64_t(2 * nLength + 2) * sizeof(char16_t)));
        if (pText)
            std::memcpy(pText, pUnits, size_t(nLength) * sizeof(char16_t));
    } else if (pClipboard->IsFormatAvailable(CF_TEXT) && pClipboard->GetData(CF_TEXT, &block)) {
        const int nBytes = int(strnlen(block.constData(), size_t(std::min<qsizetype>(block.size(), INT32_MAX))));
        const int nNeed = nBytes > 0 ? BytesToWide(0, 0, block.constData(), nBytes, nullptr, 0) : 0;
        pText = static_cast<char16_t*>(pool.Malloc(uint64_t(std::max(nNeed, 0) + 1) * sizeof(char16_t)));
        if (pText)
            nLength = std::max(nNeed > 0 ? BytesToWide(0, 0, block.constData(), nBytes, pText, nNeed) : 0, 0);
    } else {
        return;
    }
    char* pParsed = pText ? static_cast<char*>(pool.Malloc(uint64_t(2 * nLength + 2))) : nullptr;
    if (!pParsed) {
        ShowFailToAllocateMemory();
        return;
    }
    pText[nLength] = 0;
    block.clear();
    const int nParsed = ParseHexText(pText, pParsed);
    InsertPasted(pParsed, nParsed);
}

// ---- Typing ----

void CEditBin::OnKeyDownExtra(int nKey, int, int)
{
    if (nKey == VK_ESCAPE)
        ShowHexInputBar(0, QString());
}

// In the hex digits a byte takes two digits: the first waits in the popup
// (-1, nothing to insert yet), the second comes out with it. Elsewhere the
// character itself is typed.
int CEditBin::TranslateTypedChar(char16_t ch, char16_t* pOut)
{
    if (ch == 13)
        return -1;
    if (!(m_nEditFlags & EF_HEX_AREA)) {
        pOut[0] = ch;
        pOut[1] = 0;
        return 1;
    }
    if (!IsHexDigit(ch))
        return -1;
    // The popup holds the pending digit; without a frame it waits here.
    if (CHexInputBar* pBar = GetHexInputBar()) {
        g_szHexDigits[0] = 0;
        pBar->GetHexText(g_szHexDigits);
    }
    if (g_szHexDigits[0] != 0) {
        pOut[0] = g_szHexDigits[0];
        pOut[1] = ch;
        pOut[2] = 0;
        ShowHexInputBar(0, QString());
        return 2;
    }
    g_szHexDigits[0] = ch;
    g_szHexDigits[1] = 0;
    ShowPendingDigit();
    return -1;
}

void CEditBin::ShowPendingDigit()
{
    const QString strDigit = QString(QChar(g_szHexDigits[0]));
    CHexInputBar* pBar = GetHexInputBar();
    if (pBar && m_pHost) {
        // Under the caret, inside the client area, and never off the screen
        // to the left or the right.
        int x = m_nGutterWidth + m_nCaretX + m_nScrollX;
        x = x < 0 ? 0 : std::min(x, m_nClientWidth - 50);
        const int y = int((m_nCaretLine - m_nFirstVisibleLine + 1) * g_nRowHeight);
        QRect rc(m_pHost->ClientToScreen(QPoint(x, y)), QSize(50, g_nRowHeight + 8));
        const QRect rcScreen = m_pHost->GetScreenArea();
        if (rcScreen.isValid()) {
            if (rc.left() < rcScreen.left())
                rc.moveLeft(rcScreen.left());
            if (rc.right() > rcScreen.right())
                rc.moveRight(rcScreen.right());
        }
        pBar->MoveTo(rc);
    }
    ShowHexInputBar(5, strDigit);
    if (m_pHost)
        m_pHost->SetFocus();
}
