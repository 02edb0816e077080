#pragma once

#include <QString>

// The help file's name: the translated "Corvantis.chm" when it is a plain
// file name (no "/" or "\", not "." or "..") of a regular file in the
// program folder (not followed through a link), else "Corvantis.chm". So a
// language file can name its own help file but no other file.
QString HelpFileName();

// The Help command of the main frame and the compare windows: opens the
// program folder's help file with the desktop's program for it; when the
// file is missing or the open fails, an error box (caption "Error") names
// the file and nothing is started.
void OpenHelpFile();
