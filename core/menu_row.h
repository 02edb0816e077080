#pragma once

#include <cstddef>

// One entry of a menu-bar caption table. The tables list every popup and
// command of a menu bar with its English texts, which are the language
// file's keys; the main frame, the compare window and the toolkit's
// resource file share them.

enum MenuRowKind { MENU_POPUP, MENU_COMMAND, MENU_SEPARATOR };

// The position path names the popup (a popup row: the popup itself; a
// command or separator: the popup that holds it directly), e.g. "1.15" =
// control 15 of the popup at position 1; separators take no position.
// "\t" in a caption starts the shortcut text; a description may hold "\n"
// between the status text and the tooltip.
struct struMenuRow {
    const char* pszPosition;
    MenuRowKind nKind;
    int nID;
    const char* pszCaption;
    const char* pszDescription;
};

// One tool bar: its translated title's English text, its id, and its
// buttons (0 a separator).
struct struToolBar {
    const char* pszTitle;
    int nID;
    const int* pButtons;
    size_t nButtons;
};
