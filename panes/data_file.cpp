/*
 * Locates files in the data folder, seeds them from the program folder and replaces them whole,
 * reporting a failed write by message box and a return of 0.
 */
#include "panes/data_file.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/message_box.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

QString DataFilePath(const QString& strName) { return g_szDataDir + u'/' + strName; }

void CopyDefaultDataFile(const QString& strName)
{
    if (g_szProgramDir.isEmpty() || g_szDataDir.isEmpty())
        return;
    const QString strTarget = DataFilePath(strName);
    struct stat st;
    // lstat does not follow links, so a dangling link counts as present. Errors other than ENOENT,
    // such as denied access, also prevent the copy.
    if (lstat(QFile::encodeName(strTarget).constData(), &st) != 0 && errno == ENOENT)
        CopyFileIfMissing(g_szProgramDir + u'/' + strName, strTarget);
}

void ShowDataFileWriteError()
{
    PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Fail to open and write to the output file.")),
                       CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
}

int WriteDataFile(const QString& strName, const QByteArray& data)
{
    // Without a data folder the path would begin at the root, so that case counts as a failed
    // write.
    if (!g_szDataDir.isEmpty() && ReplaceFileAtomically(DataFilePath(strName), data))
        return 1;
    ShowDataFileWriteError();
    return 0;
}
