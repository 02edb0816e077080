/*
 * Holds the colour settings with their defaults, the colours in use, and two backgrounds that
 * depend on the theme. The colours in use start as copies of the defaults. SelectThemeColors turns
 * a theme number into two colour numbers and copies those entries of g_crColors into the two
 * background variables. These are copies, so it has to be called again after the theme or one of
 * its colours in g_crColors changes.
 */
#include "core/color_table.h"

// The position of a row is its colour number, so the rows must stay in the order of ColorNumber.
// The defaults are decimal COLORREF values with red in the lowest byte: 16711680 is 0xFF0000 and
// therefore blue, not red, and 65535 is 0x00FFFF, yellow.
const struColorSetting g_aColorSettings[COLOR_COUNT] = {
    {"COLOR_EDITOR_BACKGROUND", "The background color of the editor", 16777215},
    {"COLOR_EDITOR_TEXT", "The text color of the editor", 0},
    {"COLOR_EDITOR_COMMENTS", "The text color of the comments", 32768},
    {"COLOR_EDITOR_KEY_WORDS", "The text color of the key words", 16711680},
    {"COLOR_EDITOR_TEXT_IN_QUOTATION_MARK", "The color of the text in the quotation mark", 16711935},
    {"COLOR_EDITOR_ACTIVE_LINE_BACKGROUND", "The background color of the active line", 65535},
    {"COLOR_EDITOR_SELECTED_TEXT_BACKGROUND", "The background color of the selected text", 0},
    {"COLOR_EDITOR_SELECTED_TEXT", "The color of the selected text", 16777215},
    {"COLOR_EDITOR_WEB_SERVER_PAGE_TEXT", "The text color of the code in web server pages", 8388736},
    {"COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2003", "The line index background color of theme Office 2003",
     16767935},
    {"COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2007", "The line index background color of theme Office 2007",
     16770505},
    {"COLOR_EDITOR_LINE_INDEX_BACKGROUND_VISUAL_STUDIO", "The line index background color of theme Visual Studio",
     14215660},
    {"COLOR_EDITOR_LINE_INDEX_BACKGROUND_WINDOWS_CLASSIC",
     "The line index background color of theme Windows Classic", 14215660},
    {"COLOR_EDITOR_LINE_INDEX_TEXT", "The line index text color", 0},
    {"COLOR_EDITOR_TEXT_BLOCK_BACKGROUND", "The background color of text blocks (reserved for future use)",
     8421504},
    {"COLOR_EDITOR_TEXT_BLOCK_SHAPE", "The color of the shape for text blocks (reserved for future use)", 0},
    {"COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_OFFICE2003",
     "The background color of text panel in HEX mode for Office 2003", 16774127},
    {"COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_OFFICE2007",
     "The background color of text panel in HEX mode for Office 2007", 16709360},
    {"COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_VISUAL_STUDIO",
     "The background color of text panel in HEX mode for Visual Studio", 14215660},
    {"COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_WINDOWS_CLASSIC",
     "The background color of text panel in HEX mode for Windows Classic", 14873590},
    {"COLOR_EDITOR_HEX_MODE_TEXT", "The text color of text panel in HEX mode", 16711680},
    {"COLOR_WINDOW_FILE_LIST_TREE_TEXT", "The text color of the file list tree window", 0},
    {"COLOR_WINDOW_FILE_LIST_TREE_BACKGROUND", "The background color of the file list tree window", 16777215},
    {"COLOR_WINDOW_STRING_TABLE_TEXT", "The text color of the string table window", 0},
    {"COLOR_WINDOW_STRING_TABLE_BACKGROUND", "The background color of the string table window", 16777215},
    {"COLOR_WINDOW_FILE_GROUP_TEXT", "The text color of the file group/bookmark window", 0},
    {"COLOR_WINDOW_FILE_GROUP_BACKGROUND", "The background color of the file group/bookmark window", 16777215},
    {"COLOR_WINDOW_OUTPUT1_TEXT", "The text color of the output window1", 0},
    {"COLOR_WINDOW_OUTPUT1_BACKGROUND", "The background color of the output window1", 16777215},
    {"COLOR_WINDOW_OUTPUT2_TEXT", "The text color of the output window2", 0},
    {"COLOR_WINDOW_OUTPUT2_BACKGROUND", "The background color of the output window2", 16777215},
    {"COLOR_WINDOW_FILE_MRU_TEXT", "The text color of the most recently used file list window", 0},
    {"COLOR_WINDOW_FILE_MRU_BACKGROUND", "The background color of the most recently used file list window",
     16777215},
    {"COLOR_CMP_DIFFERENT_BACKGROUND", "The background color of different lines in the comparison window",
     9869055},
    {"COLOR_CMP_WINDOW_OUTPUT_TEXT", "The text color of the output window in the comparison window", 0},
    {"COLOR_CMP_WINDOW_OUTPUT_BACKGROUND", "The background color of the output window in the comparison window",
     16777215},
    {"COLOR_CURSOR_INSERT_MODE", "The color of cursor in INS mode", 0},
    {"COLOR_CURSOR_OVERWRITE_MODE", "The color of cursor in OVR mode", 16711680},
    {"COLOR_HIGHLIGHTED_SELECTED_WORDS_BACKGROUND", "The background color of the highlighted selected words",
     8454016},
};

namespace {

// Does not check n; it must lie in 0..COLOR_COUNT - 1. The table holds only constants, so it is
// ready before the initialisers below call this.
uint32_t DefaultColor(int n)
{
    return g_aColorSettings[n].m_crDefault;
}

}  // namespace

// One entry for each row, in the same order. A colour added to the enum and the table needs an
// entry here too: an array element without an initialiser becomes 0, which is black, whatever
// default its row gives.
uint32_t g_crColors[COLOR_COUNT] = {
    DefaultColor(0),  DefaultColor(1),  DefaultColor(2),  DefaultColor(3),  DefaultColor(4),
    DefaultColor(5),  DefaultColor(6),  DefaultColor(7),  DefaultColor(8),  DefaultColor(9),
    DefaultColor(10), DefaultColor(11), DefaultColor(12), DefaultColor(13), DefaultColor(14),
    DefaultColor(15), DefaultColor(16), DefaultColor(17), DefaultColor(18), DefaultColor(19),
    DefaultColor(20), DefaultColor(21), DefaultColor(22), DefaultColor(23), DefaultColor(24),
    DefaultColor(25), DefaultColor(26), DefaultColor(27), DefaultColor(28), DefaultColor(29),
    DefaultColor(30), DefaultColor(31), DefaultColor(32), DefaultColor(33), DefaultColor(34),
    DefaultColor(35), DefaultColor(36), DefaultColor(37), DefaultColor(38),
};

int g_nTheme = THEME_OFFICE2003;
// Matches the initial g_nTheme: colour 9, 16767935 by default. A different starting theme would
// need this line and the next changed with it.
uint32_t g_crLineIndexBackground = DefaultColor(COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2003);
uint32_t g_crHexTextBackground = DefaultColor(COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_OFFICE2003);

// Works by offset, so the four line index colours must stay together in ColorNumber and in the
// order of the THEME_ numbers. Theme 3 gives 9 + (3 - 1) = 11, the Visual Studio entry.
int ThemeLineIndexColor(int nTheme)
{
    // A theme number such as 0 or 7 becomes 1 here, which keeps the result within 9..12 and so a
    // valid index into g_crColors.
    if (nTheme < THEME_OFFICE2003 || nTheme > THEME_WINDOWS_CLASSIC)
        nTheme = THEME_OFFICE2003;
    return COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2003 + (nTheme - THEME_OFFICE2003);
}

// The same offset rule for the hex panel, whose four colours start at 16: theme 4 gives 16 + 3 =
// 19, Windows Classic.
int ThemeHexTextColor(int nTheme)
{
    if (nTheme < THEME_OFFICE2003 || nTheme > THEME_WINDOWS_CLASSIC)
        nTheme = THEME_OFFICE2003;
    return COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_OFFICE2003 + (nTheme - THEME_OFFICE2003);
}

// Leaves g_nTheme alone; the caller sets that itself. With the default colours, theme 2 copies
// entries 10 and 17, which are 16770505 and 16709360.
void SelectThemeColors(int nTheme)
{
    // Read from g_crColors, not from the table of defaults, so a colour the user has changed takes
    // effect.
    g_crLineIndexBackground = g_crColors[ThemeLineIndexColor(nTheme)];
    g_crHexTextBackground = g_crColors[ThemeHexTextColor(nTheme)];
}
