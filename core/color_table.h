#pragma once

#include <cstdint>

// The 39 colours the program draws with, COLORREF values (0x00BBGGRR),
// numbered 0 to 38; each is one COLOR_ setting stored as "%d".
constexpr int COLOR_COUNT = 39;

enum ColorNumber {
    COLOR_EDITOR_BACKGROUND = 0,
    COLOR_EDITOR_TEXT,
    COLOR_EDITOR_COMMENTS,
    COLOR_EDITOR_KEY_WORDS,
    COLOR_EDITOR_TEXT_IN_QUOTATION_MARK,
    COLOR_EDITOR_ACTIVE_LINE_BACKGROUND,
    COLOR_EDITOR_SELECTED_TEXT_BACKGROUND,
    COLOR_EDITOR_SELECTED_TEXT,
    COLOR_EDITOR_WEB_SERVER_PAGE_TEXT,
    COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2003,
    COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2007,
    COLOR_EDITOR_LINE_INDEX_BACKGROUND_VISUAL_STUDIO,
    COLOR_EDITOR_LINE_INDEX_BACKGROUND_WINDOWS_CLASSIC,
    COLOR_EDITOR_LINE_INDEX_TEXT,
    COLOR_EDITOR_TEXT_BLOCK_BACKGROUND,
    COLOR_EDITOR_TEXT_BLOCK_SHAPE,
    COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_OFFICE2003,
    COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_OFFICE2007,
    COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_VISUAL_STUDIO,
    COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_WINDOWS_CLASSIC,
    COLOR_EDITOR_HEX_MODE_TEXT,
    COLOR_WINDOW_FILE_LIST_TREE_TEXT,
    COLOR_WINDOW_FILE_LIST_TREE_BACKGROUND,
    COLOR_WINDOW_STRING_TABLE_TEXT,
    COLOR_WINDOW_STRING_TABLE_BACKGROUND,
    COLOR_WINDOW_FILE_GROUP_TEXT,
    COLOR_WINDOW_FILE_GROUP_BACKGROUND,
    COLOR_WINDOW_OUTPUT1_TEXT,
    COLOR_WINDOW_OUTPUT1_BACKGROUND,
    COLOR_WINDOW_OUTPUT2_TEXT,
    COLOR_WINDOW_OUTPUT2_BACKGROUND,
    COLOR_WINDOW_FILE_MRU_TEXT,
    COLOR_WINDOW_FILE_MRU_BACKGROUND,
    COLOR_CMP_DIFFERENT_BACKGROUND,
    COLOR_CMP_WINDOW_OUTPUT_TEXT,
    COLOR_CMP_WINDOW_OUTPUT_BACKGROUND,
    COLOR_CURSOR_INSERT_MODE,
    COLOR_CURSOR_OVERWRITE_MODE,
    COLOR_HIGHLIGHTED_SELECTED_WORDS_BACKGROUND,
};

// One colour setting: its key, its English description (shown translated)
// and its default.
struct struColorSetting {
    const char* m_pszKey;
    const char* m_pszDescription;
    uint32_t m_crDefault;
};
extern const struColorSetting g_aColorSettings[COLOR_COUNT];

// The colours in use, read by every drawing routine; the defaults until the
// start-up reads the settings.
extern uint32_t g_crColors[COLOR_COUNT];

// The theme in force (1 Office 2003, 2 Office 2007, 3 Visual Studio,
// 4 Windows Classic) and the copies of its line-number margin and hex text
// panel backgrounds that the drawing code reads.
constexpr int THEME_OFFICE2003 = 1;
constexpr int THEME_OFFICE2007 = 2;
constexpr int THEME_VISUAL_STUDIO = 3;
constexpr int THEME_WINDOWS_CLASSIC = 4;
extern int g_nTheme;
extern uint32_t g_crLineIndexBackground;
extern uint32_t g_crHexTextBackground;

// The colour numbers of a theme's two backgrounds (Office 2003 for a number
// out of range).
int ThemeLineIndexColor(int nTheme);
int ThemeHexTextColor(int nTheme);
// Copies the theme's two backgrounds from g_crColors.
void SelectThemeColors(int nTheme);
