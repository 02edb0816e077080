/*
 * Loads and saves the editor and print fonts as small XML files. ReadFontSettings calls ReadInto
 * for each entry, which reads through ReadFontFile and copies the result into the global font
 * arrays. A file that gives no usable font is replaced by the defaults, so the arrays get a full
 * set of values either way.
 */
#include "app/font_file.h"

#include "app/startup_settings.h"
#include "core/app_settings.h"
#include "core/xml_parser.h"
#include "platform/app_services.h"

#include <QFile>

#include <algorithm>
#include <climits>

namespace {

// Each character is replaced once in a single pass, so the "&" of an inserted entity is not
// escaped again: A&B becomes A&amp;B.
QString EscapeAttribute(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\'': out += QStringLiteral("&apos;"); break;
        default: out += c; break;
        }
    }
    return out;
}

int AttributeNumber(const struXMLElement* pElement, const char16_t* pszName)
{
    const int64_t n = ReadWholeNumber(CXMLParser::GetAttribute(pElement, pszName));
    // Clamped before the cast, so 3000000000 becomes 2147483647 and does not wrap.
    return static_cast<int>(std::clamp<int64_t>(n, INT_MIN, INT_MAX));
}

void ReadInto(int nEntry, const QString& fileName, const QString& strWidthCache)
{
    struFontValues values;
    // The result is not needed: values is filled from the file or with the defaults.
    ReadFontFile(g_szDataDir + u'/' + fileName, values, strWidthCache);
    g_strFontFace[nEntry] = values.m_strFace;
    g_nFontWeight[nEntry] = values.m_nWeight;
    g_bFontItalic[nEntry] = values.m_bItalic;
    g_nFontHeight[nEntry] = values.m_nHeight;
    g_nFontCharSet[nEntry] = values.m_nCharSet;
}

}  // namespace

struFontValues DefaultFontValues()
{
    return {QStringLiteral("Courier New"), 400, 0, -13, 0};
}

QString FontFileText(const struFontValues& v)
{
    return QStringLiteral("<CV Name=\"%1\" Weight=\"%2\" Italic=\"%3\" Height=\"%4\" CharSet=\"%5\"/>")
        .arg(EscapeAttribute(v.m_strFace))
        .arg(v.m_nWeight)
        .arg(v.m_bItalic)
        .arg(v.m_nHeight)
        .arg(v.m_nCharSet);
}

int WriteFontFile(const QString& path, const struFontValues& values)
{
    return CXMLParser::WriteAnsiFile(path, FontFileText(values));
}

int ReadFontFile(const QString& path, struFontValues& values, const QString& strWidthCache)
{
    struXMLElement* pRoot = CXMLParser::LoadFile(path);
    bool bTaken = false;
    if (pRoot) {
        // The fields are filled before the Height test, so a rejected file leaves its values here
        // until the defaults overwrite all of them below.
        values.m_strFace = CXMLParser::GetAttribute(pRoot, u"Name");
        values.m_nWeight = AttributeNumber(pRoot, u"Weight");
        values.m_bItalic = AttributeNumber(pRoot, u"Italic");
        values.m_nHeight = AttributeNumber(pRoot, u"Height");
        values.m_nCharSet = AttributeNumber(pRoot, u"CharSet");
        // A height this small is no readable font.
        bTaken = values.m_nHeight < -7 || values.m_nHeight > 7;
        CXMLParser::DeleteElement(pRoot);
    }
    if (bTaken)
        return 1;
    values = DefaultFontValues();
    // The outcome of this write does not change the result; the caller gets the defaults and 0.
    WriteFontFile(path, values);
    if (!strWidthCache.isEmpty())
        QFile::remove(strWidthCache);
    return 0;
}

void ReadFontSettings()
{
    ReadInto(FONT_ENTRY_EDITOR, QStringLiteral("FONT.XML"), g_szDataDir + QStringLiteral("/FONT_WIDTH.DATA"));
    ReadInto(FONT_ENTRY_PRINT, QStringLiteral("PRINT_FONT.XML"), QString());
}
