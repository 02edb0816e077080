/*
 * Makes a language-specific copy of the toolkit's XML resource template with the program's command
 * strings and main menu inserted. WriteToolkitResourceFile reads the template as bytes, has
 * BuildToolkitResourceStrings turn the menu rows into XML text, converts that text to the code
 * page chosen from the template's path and puts it where the marker stands. The rows must come in
 * menu order, because nesting is derived from their sequence and position paths.
 */
#include "translation/toolkit_resource_file.h"

#include "core/global_component.h"
#include "platform/code_page.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>

// Has to match the template byte for byte, leading tab included; a template without it is copied
// unchanged.
const char g_szToolkitResourceMarker[] = "\t<menu id=\"9121\">";

namespace {

const char kEnglishName[] = "ToolkitPro.ResourceEn.xml";

// For texts that end up inside quoted attribute values.
QString Xml(const char* psz) { return CGlobalComponent::TranslateTextForXml(QString::fromUtf8(psz)); }

// The block differs from the main menu in a few texts.
const char* StringText(const struMenuRow& row)
{
    return row.nID == 32918 ? "Edit File Group/Bookmark" : row.pszDescription;
}

// These four commands get their own captions in the kit's menu; other rows keep the caption of the
// main menu.
const char* MenuCaption(const struMenuRow& row)
{
    switch (row.nID) {
    case 33033:
        return "Mark as code block";
    case 33037:
        return "Expand all";
    case 33038:
        return "Collapse all";
    case 33039:
        return "Expand/collapse...";
    default:
        return row.pszCaption;
    }
}

// A position with a dot, such as "3.2", lies below a top-level popup such as "3".
bool IsSubPopupPath(const char* pszPosition) { return std::strchr(pszPosition, '.') != nullptr; }

}  // namespace

QString ToolkitResourceFileName()
{
    const QString name = CGlobalComponent::TranslateText(QString::fromLatin1(kEnglishName));
    // Without a slash the name stays a single path component; "." and ".." would name folders, and
    // a zero character would end the path early in system calls.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return QString::fromLatin1(kEnglishName);
    return name;
}

int ToolkitResourceCodePage(const QString& templatePath)
{
    static const struct {
        const char* pszName;
        int nCodePage;
    } kPages[] = {
        {"ToolkitPro.ResourceZhCn.xml", 936}, {"ToolkitPro.ResourceZhTw.xml", 950},
        {"ToolkitPro.ResourceDe.xml", 1252},  {"ToolkitPro.ResourceFr.xml", 1252},
        {"ToolkitPro.ResourceJa.xml", 932},   {"ToolkitPro.ResourceKo.xml", 949},
        {"ToolkitPro.ResourceRu.xml", 1251},
    };
    // Searches the whole path, case-sensitively, and the first hit wins. A path ending in
    // "ToolkitPro.ResourceJa.xml" gives 932; the English name is not listed and falls through to
    // the ANSI code page.
    for (const auto& page : kPages)
        if (templatePath.contains(QLatin1String(page.pszName), Qt::CaseSensitive))
            return page.nCodePage;
    return GetAnsiCodePage();
}

QString BuildToolkitResourceStrings(const struMenuRow* pRows, size_t nRows)
{
    QString block;
    // The number is filled in before the text, so a "%1" or "%2" inside a translated text is not
    // taken for a placeholder. The same order is used for the menu lines below.
    for (size_t i = 0; i < nRows; ++i)
        if (pRows[i].nKind == MENU_COMMAND)
            block += QStringLiteral("\t<string id=\"%1\" value=\"%2\"/>\r\n").arg(pRows[i].nID).arg(Xml(StringText(pRows[i])));

    block += QStringLiteral("<menu id=\"128\">\r\n");
    bool bTopOpen = false;
    const char* pszSub = nullptr;  // the open sub-popup's path
    int nPreviousID = 0;
    // Does nothing when no sub-popup is open, so it can be called before every change of level.
    auto closeSub = [&] {
        if (pszSub)
            block += QStringLiteral("        </menuitem>\r\n");
        pszSub = nullptr;
    };
    for (size_t i = 0; i < nRows; ++i) {
        const struMenuRow& row = pRows[i];
        if (row.nKind == MENU_POPUP) {
            // A new popup of either level ends an open sub-popup; a top-level one also ends the
            // previous top-level popup, in that order, to keep the XML nested properly.
            closeSub();
            if (IsSubPopupPath(row.pszPosition)) {
                block += QStringLiteral("        <menuitem caption=\"%1\">\r\n").arg(Xml(row.pszCaption));
                pszSub = row.pszPosition;
            } else {
                if (bTopOpen)
                    block += QStringLiteral("    </menuitem>\r\n");
                block += QStringLiteral("    <menuitem caption=\"%1\">\r\n").arg(Xml(row.pszCaption));
                bTopOpen = true;
            }
            nPreviousID = 0;
            continue;
        }
        // With "3.2" open, a row at "3.2" stays inside and is indented by 12 blanks; a row at "3"
        // belongs to the parent again, so the sub-popup is closed and the indent is 8.
        if (pszSub && std::strcmp(pszSub, row.pszPosition) != 0)
            closeSub();
        const QString indent(pszSub ? 12 : 8, u' ');
        if (row.nKind == MENU_SEPARATOR) {
            // The kit's View menu has none between the status bar and the code blocks.
            const bool bSkip = nPreviousID == 59393 && i + 1 < nRows && pRows[i + 1].nID == 33033;
            if (!bSkip)
                block += indent + QStringLiteral("<menuitem/>\r\n");
            nPreviousID = 0;
            continue;
        }
        block += indent + QStringLiteral("<menuitem id=\"%1\" caption=\"%2\"/>\r\n").arg(row.nID).arg(Xml(MenuCaption(row)));
        nPreviousID = row.nID;
    }
    // The last popups have no following row to close them.
    closeSub();
    if (bTopOpen)
        block += QStringLiteral("    </menuitem>\r\n");
    block += QStringLiteral("</menu>\r\n");
    block += QString::fromLatin1(g_szToolkitResourceMarker);
    return block;
}

int WriteToolkitResourceFile(const QString& templatePath, const QString& outputPath, const struMenuRow* pRows,
                             size_t nRows)
{
    QFile input(templatePath);
    if (!input.open(QIODevice::ReadOnly))
        return 0;
    QByteArray text = input.readAll();
    input.close();

    const QByteArray marker(g_szToolkitResourceMarker);
    if (text.contains(marker)) {
        // Just the block is converted; the template's own bytes are never decoded, so they pass
        // through unchanged.
        const QByteArray block =
            WideToAnsi(BuildToolkitResourceStrings(pRows, nRows), ToolkitResourceCodePage(templatePath));
        // The block itself ends with the marker, but replace does not search inserted text again,
        // so this ends after the markers of the template.
        text.replace(marker, block);
    }

    // Another program holding the output open does not stop the rename;
    // a failed write leaves the old file, and no message is shown.
    QSaveFile output(outputPath);
    // A short write counts as a failure. The old output is replaced only by commit, after all
    // bytes were accepted.
    if (output.open(QIODevice::WriteOnly) && output.write(text) == text.size())
        output.commit();
    else
        output.cancelWriting();
    return 1;
}
