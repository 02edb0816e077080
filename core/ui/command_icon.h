#pragma once

#include <QIcon>

class QAction;

// The icon theme the program falls back on when the desktop's theme lacks
// a name (Debian's tango-icon-theme, installed by run.sh and test.sh).
inline constexpr char kFallbackIconTheme[] = "Tango";

// The freedesktop icon name of a command, or nullptr when no standard icon
// fits it.
const char* CommandIconName(int nID);
// The command's icon from the icon theme (the fallback theme is set on the
// first call); a null icon when the command has no name or the themes have
// no such icon, so a tool-bar button shows its caption as text.
QIcon CommandIcon(int nID);
