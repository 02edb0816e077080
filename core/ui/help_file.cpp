/*
 * Opens the program's help file through the desktop, or tells the user that this failed. A
 * translated name counts only when it passes a check against the file system; otherwise the
 * built-in name is used. The check runs again just before the open, because the built-in name
 * comes back unchecked.
 */
#include "core/ui/help_file.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "platform/ui/shell_open.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace {

const NoDestructor<QString> kDefaultHelpFileStorage(QStringLiteral("Corvantis.chm"));
const QString& kDefaultHelpFile = *kDefaultHelpFileStorage;

bool IsPlainRegularFile(const QString& strName)
{
    // A null character would end the C string given to lstat early, so the file tested would not
    // be the one named.
    if (strName.isEmpty() || strName == u'.' || strName == QStringLiteral("..") || strName.contains(u'/') ||
        strName.contains(u'\\') || strName.contains(QChar(0)))
        return false;
    struct stat st;
    const QByteArray path = QFile::encodeName(g_szProgramDir + u'/' + strName);
    return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QString HelpFileName()
{
    const QString strName = CGlobalComponent::TranslateText(kDefaultHelpFile);
    return IsPlainRegularFile(strName) ? strName : kDefaultHelpFile;
}

void OpenHelpFile()
{
    // Nothing is started for a help file that is not there.
    const QString strName = HelpFileName();
    if (IsPlainRegularFile(strName) && ShellOpenUrl(QUrl::fromLocalFile(g_szProgramDir + u'/' + strName)))
        return;
    QString strText = CGlobalComponent::TranslateText(QStringLiteral(
        "Can't open file \"Corvantis.chm\"! Please open Corvantis User Manual from Windows start menu."));
    // The text is translated with the built-in name still in it, since that is the lookup key; the
    // real name goes in afterwards.
    strText.replace(kDefaultHelpFile, strName);
    PlatformMessageBox(strText, CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
}
