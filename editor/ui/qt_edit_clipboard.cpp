/*
 * Translates between the editor's clipboard formats and Qt's MIME data. Each write builds a new
 * QMimeData and hands it to the clipboard. Format checks and reads of text share ReadText, which
 * tells Unicode from ANSI, so both agree on what is available; binary blocks skip it and travel as
 * raw bytes.
 */
#include "editor/ui/qt_edit_clipboard.h"

#include "core/app_settings.h"
#include "platform/code_page.h"
#include "platform/no_destructor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>

#include <cstring>

namespace {

// Looked up on each call, so a block stored under one name is no longer found once
// g_nBinaryClipboardFormat changes.
QString BinaryMimeType()
{
    return g_nBinaryClipboardFormat.isEmpty() ? QString::fromLatin1(BINARY_CLIPBOARD_MIME_TYPE)
                                              : g_nBinaryClipboardFormat;
}

// Null without a GUI application; writes then do nothing and reads report no data.
QClipboard* Clipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

// The clipboard's text. Plain text bytes that are not UTF-8 are no Unicode
// text: they come as ANSI bytes (*pbAnsi set, the bytes in *pAnsi).
bool ReadText(const QMimeData* pMime, QString* pText, bool* pbAnsi, QByteArray* pAnsi)
{
    *pbAnsi = false;
    if (pMime->hasFormat(QStringLiteral("text/plain"))) {
        const QByteArray bytes = pMime->data(QStringLiteral("text/plain"));
        // Stateless makes a sequence cut off at the end an error instead of holding it for a next
        // call: a final lone byte 0xE9 marks the text as ANSI. ConvertInitialBom keeps a leading
        // byte order mark as a character.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                         QStringConverter::Flag::ConvertInitialBom);
        QString strText = decoder.decode(bytes);
        if (decoder.hasError()) {
            *pbAnsi = true;
            if (pAnsi)
                *pAnsi = bytes;
            return true;
        }
        if (pText)
            *pText = std::move(strText);
        return true;
    }
    // Qt can also offer text for data without text/plain, such as a list of URLs.
    if (!pMime->hasText())
        return false;
    if (pText)
        *pText = pMime->text();
    return true;
}

} // namespace

void CQtEditClipboard::SetData(uint32_t nFormat, const char* pData, int64_t nSize)
{
    QClipboard* pClipboard = Clipboard();
    if (!pClipboard || nSize < 0)
        return;
    auto* pMime = new QMimeData;
    if (nFormat == CF_UNICODETEXT) {
        // The text ends at its terminator.
        const char16_t* pUnits = reinterpret_cast<const char16_t*>(pData);
        qsizetype n = 0;
        // The size is the limit when no terminator comes, and an odd last byte is dropped: 5 bytes
        // give at most 2 units.
        const qsizetype nMax = qsizetype(nSize / 2);
        while (n < nMax && pUnits[n] != 0)
            ++n;
        pMime->setText(QString::fromUtf16(pUnits, n));
    } else if (nFormat == CF_TEXT) {
        pMime->setText(AnsiToWide(pData, qsizetype(strnlen(pData, size_t(nSize)))));
    } else if (nFormat == CF_BINARY_CLIPBOARD) {
        pMime->setData(BinaryMimeType(), QByteArray(pData, qsizetype(nSize)));
    } else {
        // Only setMimeData takes ownership, so an unknown format frees the object here and leaves
        // the clipboard as it was.
        delete pMime;
        return;
    }
    pClipboard->setMimeData(pMime);
}

void CQtEditClipboard::SetText(QString strText)
{
    QClipboard* pClipboard = Clipboard();
    if (!pClipboard)
        return;
    auto* pMime = new QMimeData;
    pMime->setText(std::move(strText));
    pClipboard->setMimeData(pMime);
}

int CQtEditClipboard::IsFormatAvailable(uint32_t nFormat)
{
    QClipboard* pClipboard = Clipboard();
    const QMimeData* pMime = pClipboard ? pClipboard->mimeData() : nullptr;
    if (!pMime)
        return 0;
    if (nFormat == CF_UNICODETEXT || nFormat == CF_TEXT) {
        bool bAnsi = false;
        return ReadText(pMime, nullptr, &bAnsi, nullptr) && (nFormat == CF_TEXT || !bAnsi) ? 1 : 0;
    }
    if (nFormat == CF_BINARY_CLIPBOARD)
        return pMime->hasFormat(BinaryMimeType()) ? 1 : 0;
    return 0;
}

// On a false return *pData is untouched.
bool CQtEditClipboard::GetData(uint32_t nFormat, QByteArray* pData)
{
    QClipboard* pClipboard = Clipboard();
    const QMimeData* pMime = pClipboard ? pClipboard->mimeData() : nullptr;
    if (!pMime)
        return false;
    if (nFormat == CF_UNICODETEXT || nFormat == CF_TEXT) {
        QString strText;
        QByteArray ansi;
        bool bAnsi = false;
        if (!ReadText(pMime, &strText, &bAnsi, &ansi) || (bAnsi && nFormat == CF_UNICODETEXT))
            return false;
        // The terminator counts in the size: "ab" gives 6 bytes as CF_UNICODETEXT and 3 as
        // CF_TEXT.
        if (bAnsi) {
            *pData = ansi;
            pData->append('\0');
        } else if (nFormat == CF_UNICODETEXT) {
            *pData = QByteArray(reinterpret_cast<const char*>(strText.utf16()),
                                (strText.size() + 1) * qsizetype(sizeof(char16_t)));
        } else {
            *pData = WideToAnsi(strText);
            pData->append('\0');
        }
        return true;
    }
    if (nFormat == CF_BINARY_CLIPBOARD) {
        if (!pMime->hasFormat(BinaryMimeType()))
            return false;
        *pData = pMime->data(BinaryMimeType());
        return true;
    }
    return false;
}

void InstallQtEditClipboard()
{
    static NoDestructor<CQtEditClipboard> s_clipboard;
    if (!GetEditClipboard())
        SetEditClipboard(s_clipboard.get());
}
