#pragma once

#include "core/menu_row.h"
#include "document/view_commands.h"

#include <QString>

#include <cstddef>

// The main frame's menu bar, tool bars and docking panes as tables.

// The main menu bar (menu 128), one row per entry in menu order.
extern const struMenuRow g_aMainMenuRows[];
extern const size_t g_nMainMenuRows;

extern const struToolBar g_aToolBars[3];

// The tool-bar buttons' English tooltips and status-bar descriptions, per
// tool bar, the language file's keys. A description may differ from the
// menu's for the same command.
struct struToolBarText {
    int nBar;
    int nID;
    const char* pszTooltip;
    const char* pszDescription;
};
extern const struToolBarText g_aToolBarTexts[41];

// The docking panes: id (also the command of its View > Windows toggle),
// English title, and whether it docks on the left (else at the bottom).
struct struPane {
    int nID;
    const char* pszTitle;
    bool bLeft;
};
// In creation order: 32825, 32883, 32917 on the left, 32864, 32826, 32910
// at the bottom.
extern const struPane g_aPanes[6];
// The order in which the pane titles are set.
extern const int g_aPaneTitleOrder[6];

// Command ids the main frame handles itself.
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_VIEW_TOOLBAR_STANDARD = 32896;
constexpr int ID_VIEW_TOOLBAR_ENCRYPTION = 32908;
constexpr int ID_VIEW_TOOLBAR_EDIT = 32909;
constexpr int ID_THEME_OFFICE2003 = 32914;
constexpr int ID_THEME_OFFICE2007 = 32920;
constexpr int ID_THEME_VISUAL_STUDIO = 32915;
constexpr int ID_THEME_WINDOWS_CLASSIC = 32979;
constexpr int ID_SET_FONT = 32832;
constexpr int ID_SET_PRINT_FONT = 33027;
constexpr int ID_OPTIONS = 32921;
constexpr int ID_PRINT_PAGE_SETUP = 32992;
constexpr int ID_WINDOW_CASCADE = 57650;
constexpr int ID_WINDOW_TILE = 57651;
constexpr int ID_FILE_CLOSE = 57602;
constexpr int ID_FILE_CLOSE_ALL = 32779;
constexpr int ID_FILE_SAVE_ALL = 32782;
constexpr int ID_HELP = 57670;
constexpr int ID_FTP_ACCOUNT = 32833;
constexpr int ID_CHANGE_LANGUAGE = 32851;
constexpr int ID_FIND_IN_FILES = 32922;
constexpr int ID_REPLACE_IN_FILES = 32923;
constexpr int ID_COMPARE_FILES = 32797;
constexpr int ID_PANE_FILE_TREE = 32825;
constexpr int ID_PANE_STRING = 32883;
constexpr int ID_PANE_FILE_GROUP = 32917;
constexpr int ID_PANE_OUTPUT = 32826;
constexpr int ID_PANE_OUTPUT2 = 32910;
constexpr int ID_PANE_RECENT_FILES = 32864;

// The theme of a theme command (1 to 4), 0 for another id; and back.
int ThemeOfCommand(int nID);
int CommandOfTheme(int nTheme);
// The stored CORVANTIS_THEME value of a theme (1 to 4).
const char* ThemeSettingValue(int nTheme);
