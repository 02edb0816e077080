#pragma once

#include "core/ui/translate_menu_bar.h"

class QMenuBar;

// Builds the compare window's menu bar (menu 154) on an empty bar with the
// English texts of its table, in menu order, with separators between the
// groups. onCommand sees each command action as it is made. The window then
// gives it the chosen language's texts with TranslateMenuBar over
// g_aCmpMenuRows, as the last step of its creation.
void CreateCmpMenuBar(QMenuBar* pBar, const MenuCommandHook& onCommand = {});

// Items whose caption's key text names no key show the key the window's
// accelerator table gives their command; after every translation.
void ShowCmpMenuKeys(QMenuBar* pBar);
