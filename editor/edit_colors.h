#pragma once

#include <cstdint>

// The 39 configurable colours, as COLORREF values (0x00BBGGRR). The number
// of a colour indexes every table below; the settings store each under its
// key as a signed decimal number.
enum : int {
    COLOR_EDITOR_BACKGROUND = 0,
    COLOR_EDITOR_TEXT = 1,
    COLOR_EDITOR_COMMENTS = 2,
    COLOR_EDITOR_KEY_WORDS = 3,
    COLOR_EDITOR_TEXT_IN_QUOTATION_MARK = 4,
    COLOR_EDITOR_ACTIVE_LINE_BACKGROUND = 5,
    COLOR_EDITOR_SELECTED_TEXT_BACKGROUND = 6,
    COLOR_EDITOR_SELECTED_TEXT = 7,
    COLOR_EDITOR_WEB_SERVER_PAGE_TEXT = 8,
    COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2003 = 9,
    COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2007 = 10,
    COLOR_EDITOR_LINE_INDEX_BACKGROUND_VISUAL_STUDIO = 11,
    COLOR_EDITOR_LINE_INDEX_BACKGROUND_WINDOWS_CLASSIC = 12,
    COLOR_EDITOR_LINE_INDEX_TEXT = 13,
    COLOR_EDITOR_TEXT_BLOCK_BACKGROUND = 14,
    COLOR_EDITOR_TEXT_BLOCK_SHAPE = 15,
    COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_OFFICE2003 = 16,
    COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_OFFICE2007 = 17,
    COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_VISUAL_STUDIO = 18,
    COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_WINDOWS_CLASSIC = 19,
    COLOR_EDITOR_HEX_MODE_TEXT = 20,
    COLOR_WINDOW_FILE_LIST_TREE_TEXT = 21,
    COLOR_WINDOW_FILE_LIST_TREE_BACKGROUND = 22,
    COLOR_WINDOW_STRING_TABLE_TEXT = 23,
    COLOR_WINDOW_STRING_TABLE_BACKGROUND = 24,
    COLOR_WINDOW_FILE_GROUP_TEXT = 25,
    COLOR_WINDOW_FILE_GROUP_BACKGROUND = 26,
    COLOR_WINDOW_OUTPUT1_TEXT = 27,
    COLOR_WINDOW_OUTPUT1_BACKGROUND = 28,
    COLOR_WINDOW_OUTPUT2_TEXT = 29,
    COLOR_WINDOW_OUTPUT2_BACKGROUND = 30,
    COLOR_WINDOW_FILE_MRU_TEXT = 31,
    COLOR_WINDOW_FILE_MRU_BACKGROUND = 32,
    COLOR_CMP_DIFFERENT_BACKGROUND = 33,
    COLOR_CMP_WINDOW_OUTPUT_TEXT = 34,
    COLOR_CMP_WINDOW_OUTPUT_BACKGROUND = 35,
    COLOR_CURSOR_INSERT_MODE = 36,
    COLOR_CURSOR_OVERWRITE_MODE = 37,
    COLOR_HIGHLIGHTED_SELECTED_WORDS_BACKGROUND = 38,
    COLOR_COUNT = 39,
};

// The colours in use: the defaults until start-up reads the settings.
extern uint32_t g_crColors[COLOR_COUNT];
extern const uint32_t g_crDefaultColors[COLOR_COUNT];
// The settings key of each colour ("COLOR_EDITOR_BACKGROUND", ...).
extern const char* const g_szColorKeys[COLOR_COUNT];
// The English description of each colour, shown translated on the Color
// page of the options.
extern const char* const g_szColorDescriptions[COLOR_COUNT];

// The line-number margin background in use: the theme's entry (9 to 12),
// copied when a theme is applied. Office 2003's default until then.
extern uint32_t g_crLineIndexBackground;
// The hex window's text panel background in use: the theme's entry (16 to
// 19), copied with the margin's. Office 2003's default until then.
extern uint32_t g_crHexTextBackground;

// The fixed shade of the first row of a collapsed block.
constexpr uint32_t COLOR_COLLAPSED_HEAD = 0xDCDCDC;
