#pragma once

#include "core/menu_row.h"

#include <cstddef>

// The compare window's tool bars, their button texts and its keys, as
// tables. The command ids and English texts are shared with its menu
// (cmp_menu.h), so one language-file entry serves both.

// "Standard" (154) and "Find" (9191), in creation order.
extern const struToolBar g_aCmpToolBars[2];

// A button's tooltip and its description (the status-bar prompt), English.
struct struCmpButtonText {
    int nID;
    const char* pszTooltip;
    const char* pszDescription;
};
extern const struCmpButtonText g_aCmpButtonTexts[];
extern const size_t g_nCmpButtonTexts;

// One key of the window's accelerator table, in QKeySequence's portable
// text, and its command.
struct struCmpAccelerator {
    const char* pszKey;
    int nID;
};
extern const struCmpAccelerator g_aCmpAccelerators[];
extern const size_t g_nCmpAccelerators;

// Commands the compare window carries out itself (besides those of the
// active pane, which the view answers).
constexpr int ID_CMP_SYNC_VERTICAL = 32799;
constexpr int ID_CMP_SYNC_HORIZONTAL = 32801;
constexpr int ID_CMP_PREV_DIFFERENT_BLOCK = 32930;
constexpr int ID_CMP_NEXT_DIFFERENT_BLOCK = 32931;
constexpr int ID_CMP_ALL_DIFFERENT_BLOCKS = 32932;
constexpr int ID_CMP_PREV_IDENTICAL_BLOCK = 32933;
constexpr int ID_CMP_NEXT_IDENTICAL_BLOCK = 32934;
constexpr int ID_CMP_ALL_IDENTICAL_BLOCKS = 32935;
constexpr int ID_CMP_RESULT_PANE = 32884;
constexpr int ID_CMP_OUTPUT_PANE = 32826;
constexpr int ID_CMP_TOOLBAR_STANDARD = 32896;
constexpr int ID_CMP_TOOLBAR_SEARCH = 32972;
constexpr int ID_CMP_STATUS_BAR = 59393;
constexpr int ID_CMP_EXIT = 32834;
constexpr int ID_CMP_HELP = 57670;
constexpr int ID_CMP_NEXT_PANE = 57680;
constexpr int ID_CMP_PREV_PANE = 57681;
constexpr int ID_CMP_ABOUT = 57664;
// The tool bars' ids.
constexpr int ID_CMP_BAR_STANDARD = 154;
constexpr int ID_CMP_BAR_FIND = 9191;
