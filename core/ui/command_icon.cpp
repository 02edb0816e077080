#include "core/ui/command_icon.h"

#include <QStandardPaths>
#include <QStringList>

namespace {

struct struCommandIcon {
    int nID;
    const char* pszName;
};

// Only names whose picture says what the command does; within one tool bar
// no two commands share a name.
const struCommandIcon kIcons[] = {
    {57600, "document-new"},           // New
    {57601, "document-open"},          // Open
    {32785, "folder-remote"},          // Open FTP file
    {57603, "document-save"},          // Save
    {57604, "document-save-as"},       // Save As
    {57607, "document-print"},         // Print
    {57609, "document-print-preview"}, // Print Preview
    {57606, "document-properties"},    // Print Setup
    {57665, "application-exit"},       // Exit
    {57643, "edit-undo"},
    {57644, "edit-redo"},
    {57635, "edit-cut"},
    {57634, "edit-copy"},
    {57637, "edit-paste"},
    {57642, "edit-select-all"},
    {32961, "format-indent-more"},
    {32962, "format-indent-less"},
    {32781, "edit-find"},
    {32843, "go-up"},   // Find Previous
    {32784, "go-down"}, // Find Next
    {32845, "go-jump"}, // Go To Line
    {32780, "edit-find-replace"},
    {57670, "help-contents"},
    {57664, "help-about"},
};

} // namespace

const char* CommandIconName(int nID)
{
    for (const struCommandIcon& icon : kIcons)
        if (icon.nID == nID)
            return icon.pszName;
    return nullptr;
}

namespace {

// Desktops hand Qt their theme and its folders; without one (a bare X
// server, offscreen) Qt searches only its resources and names no theme.
void UseIconThemes()
{
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
        if (!paths.contains(dir))
            paths << dir;
    QIcon::setThemeSearchPaths(paths);
    const QString fallback = QString::fromLatin1(kFallbackIconTheme);
    QIcon::setFallbackThemeName(fallback);
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(fallback);
}

} // namespace

QIcon CommandIcon(int nID)
{
    static const bool s_bThemes = (UseIconThemes(), true);
    (void)s_bThemes;
    const char* pszName = CommandIconName(nID);
    return pszName ? QIcon::fromTheme(QString::fromLatin1(pszName)) : QIcon();
}
