#include "document/doc_settings.h"

#include "platform/file_io.h"

QString g_szBackupDir;

void SetBackupSettings(const QString& strOption, const QString& strFolder)
{
    if (strOption.compare(QStringLiteral("BACKUP_TO_DIR"), Qt::CaseInsensitive) == 0)
        g_nBackupOption = BACKUP_TO_DIR;
    else if (strOption.compare(QStringLiteral("BACKUP_ADD_BAK"), Qt::CaseInsensitive) == 0)
        g_nBackupOption = BACKUP_ADD_BAK;
    else
        g_nBackupOption = BACKUP_NO;
    // Backups must not land in a folder others can read: the default is the
    // private temporary folder, not the shared one.
    QString dir = strFolder.size() >= 1 && strFolder.size() <= 1048 ? strFolder : PrivateTempDir();
    while (!dir.isEmpty() && (dir.endsWith(u' ') || dir.endsWith(u'\t') || dir.endsWith(u'/') || dir.endsWith(u'\\')))
        dir.chop(1);
    g_szBackupDir = dir;
}
