#pragma once

#include <QString>

#include <atomic>

// Settings the document reads; the start-up and the options sheet set them.

// SHOW_FULL_PATH_IN_DOCUMENT_TITLE: 1 shows the whole path as the title,
// 0 the name after the last "/" or "\".
inline std::atomic<int> g_bShowFullPathInTitle{1};
// The rule of the setting: empty or beginning with "Y" is on.
inline int ShowFullPathFromSetting(const QString& value)
{
    return value.isEmpty() || value.startsWith(u'Y') ? 1 : 0;
}

// BACKUP_OPTION as a number: what becomes of the previous version of a saved
// file.
constexpr int BACKUP_NO = 0;       // nothing is kept
constexpr int BACKUP_ADD_BAK = 1;  // kept as the file's name + ".BAK"
constexpr int BACKUP_TO_DIR = 2;   // kept in the backup folder under its name
inline std::atomic<int> g_nBackupOption{BACKUP_NO};
// BACKUP_TO_DIRECTORY without trailing blanks and separators.
extern QString g_szBackupDir;
// Sets both from the settings' texts: the option compared without regard to
// case ("BACKUP_TO_DIR", "BACKUP_ADD_BAK", anything else no backup); a folder
// of 1 to 1048 characters is used, an empty or longer one is replaced by the
// private temporary folder.
void SetBackupSettings(const QString& strOption, const QString& strFolder);

// REPLACE_ALL_IN_QUICK_MODE: Replace All always goes through a file.
inline std::atomic<int> g_bReplaceAllInQuickMode{0};
