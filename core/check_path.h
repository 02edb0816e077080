#pragma once

#include <QString>
#include <QStringView>

// The folder picker's check of a typed folder path.

// CheckPath results.
constexpr int PATH_VALID = 0;
constexpr int PATH_INVALID = 1;
constexpr int PATH_CANNOT_CREATE = 2;

// False when the name is empty, starts or ends with a TAB, a blank or ".",
// or holds any of " * / : < > ? \ |.
bool IsValidFolderName(QStringView name);

// An absolute path: "/" alone (valid when it exists), or "/" followed by
// components separated by single "/" and no trailing "/", each a valid
// folder name. A malformed path is PATH_INVALID and nothing is created.
// With bCreate every level is made in turn from the root down; the first
// that is no folder afterwards gives PATH_CANNOT_CREATE, and the levels made
// before it stay. The path is never cut.
int CheckPath(const QString& path, bool bCreate);

// True when the path names an existing folder (through links).
bool IsExistingFolder(const QString& path);
