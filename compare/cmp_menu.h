#pragma once

#include "core/menu_row.h"

#include <cstddef>

// The compare window's menu bar (menu 154) in the order its rows are
// applied: the View popup lists Status Bar before the Windows popup that
// precedes it in the menu. No separator rows. Its commands share ids and
// English texts with the main menu, so one language-file entry serves both.
extern const struMenuRow g_aCmpMenuRows[];
extern const size_t g_nCmpMenuRows;
