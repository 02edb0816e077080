#pragma once

#include "document/view_commands.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

// File groups (also bookmarks): a name and a path-list text of lines
// separated by CR LF, one file a line with an optional position tag. Index
// 0 is group 1. The committed list serves the panes, menus, opener and file;
// the manager edits the working copy.
extern QStringList& g_arrFileGroupNames;
extern QStringList& g_arrFileGroupPathLists;
extern QStringList& g_arrFileGroupNamesEdit;
extern QStringList& g_arrFileGroupPathListsEdit;

// The most groups the manager adds; the file may hold more.
constexpr int nMAX_FILE_GROUPS = 1000;

// Start-up: the committed list := the groups of FILE_GROUP.DATA, or the five default
// groups when there is no such file. A file that is there but cannot be
// read gives no groups, and from then on every save shows the write error
// instead of replacing it.
void LoadFileGroups();
// Appends the records of a file's bytes (a leading UTF-8 mark skipped).
void ParseFileGroupData(const char* pData, size_t nSize, QStringList& names, QStringList& pathLists);
// The file's bytes: the mark, then "%s<<>>\r\n%s<<<>>>\r\n" a group.
QByteArray FormatFileGroupData(const QStringList& names, const QStringList& pathLists);
// Writes the committed list; on failure the old file stays whole and
// "Fail to open and write to the output file." is shown. 1 when written.
int SaveFileGroups();
// Whether the file could not be read at start-up (saves then refuse).
bool IsFileGroupFileUnreadable();
// Replaces one group's path-list text and writes the file; an index that
// names no group changes nothing.
void SetFileGroupPathList(int nIndex, const QString& strPathList);
void CommitFileGroupEdits();
void CopyFileGroupsToEdit();

// One line of a path list. The tag begins at the last "<" of a trimmed line
// that ends with ">", unless that "<" is the line's first character.
struct struFileGroupLine {
    QString strPath;
    bool bTag = false;
    bool bHexMode = false;   // the tag holds "HEX_MODE" after its "<"
    int64_t nLine = 0;       // 0-based line or hex row: the tag's number - 1, at least 0
};
// False for a line that is empty once blanks and tabs are trimmed.
bool ParseFileGroupLine(QStringView line, struFileGroupLine& out);
// The lines of a path list (CR LF separated) that name a file, in order.
std::vector<struFileGroupLine> ParseFileGroupPathList(const QString& strPathList);

// The names as shown: a byte that is not UTF-8 (names keep their bytes, as
// file names do) shows as U+FFFD.
QStringList FileGroupDisplayNames(const QStringList& names);

// Whether a path list would not read back as written: "<<<>>>" at a line end.
bool HasFileGroupMarker(const QString& strPathList);

// The "Add to File Group/Bookmark" submenu: 33061 + k - 1 with the name of
// group k for each of the first ten groups, a separator (id 0) and 33071
// with the translated "More File Group/Bookmark...".
struct struFileGroupMenuItem {
    int nID;
    QString strText;
};
std::vector<struFileGroupMenuItem> FileGroupMenuItems();
