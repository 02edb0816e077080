/*
 * Holds the fixed data of the main menu, toolbars and panes, and converts between theme numbers,
 * their commands and their setting values. Command ids tie the tables together: a toolbar lists
 * ids that also occur in g_aMainMenuRows, and g_aToolBarTexts gives the words for each pair of bar
 * and id. The tables are constant, so nothing here needs an order of calls. The theme functions
 * share one numbering from 1 to 4, spelled out separately in each, so a new theme has to be added
 * to all three.
 */
#include "app/main_menu.h"

#include <iterator>

// The first field is the path of the popup a row belongs to: a MENU_POPUP row opens a path, and
// the other rows with that path are its entries. The second number of a path is the submenu's
// position in its parent, from 0 and without counting separators. In "1" fifteen commands come
// before "Tabs and Spaces", hence "1.15"; in "6" seven come before the theme popup, hence "6.7".
// Adding or removing an entry above a submenu therefore means renumbering the submenu's rows.
// After a submenu, rows with the parent's path carry on the parent.
const struMenuRow g_aMainMenuRows[] = {
    {"0", MENU_POPUP, 0, "&File", nullptr},
    {"0", MENU_COMMAND, 57600, "&New\tCtrl+N", "Create a new document"},
    {"0", MENU_COMMAND, 57601, "&Open...\tCtrl+O", "Open an existing document"},
    {"0", MENU_COMMAND, 32785, "Open From &FTP...", "Open FTP files"},
    {"0", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"0", MENU_COMMAND, 57603, "&Save\tCtrl+S", "Save the active document"},
    {"0", MENU_COMMAND, 32782, "Sa&ve All", "Save all the files"},
    {"0", MENU_COMMAND, 57604, "Save &As...", "Save the active document with a new name"},
    {"0", MENU_COMMAND, 32927, "Save As with Old Di&rectory Structure...", "Save the active document as a new name with the old directory structure"},
    {"0", MENU_COMMAND, 32861, "Save As F&TP File...", "Save active document as FTP file"},
    {"0", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"0", MENU_COMMAND, 57607, "&Print...\tCtrl+P", "Print"},
    {"0", MENU_COMMAND, 57609, "Print Pre&view", "Print preview"},
    {"0", MENU_COMMAND, 57606, "P&rint Setup...", "Print setup"},
    {"0", MENU_COMMAND, 32992, "Print Page Setup...", "Print page setup"},
    {"0", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"0", MENU_COMMAND, 57602, "&Close", "Close the active document"},
    {"0", MENU_COMMAND, 32779, "Close A&ll", "Close all files"},
    {"0", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"0", MENU_COMMAND, 57616, "Open this document", "Open this document"},
    {"0", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"0", MENU_COMMAND, 57665, "E&xit", "Quit the application; prompts to save documents"},
    {"1", MENU_POPUP, 0, "&Edit", nullptr},
    {"1", MENU_COMMAND, 32963, "Select Line", "Select a line"},
    {"1", MENU_COMMAND, 32775, "Select All\tCtrl+A", "Select all"},
    {"1", MENU_COMMAND, 32981, "Select Text Between Start Tag and End Tag", "Select text between start tag and end tag"},
    {"1", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"1", MENU_COMMAND, 57643, "&Undo\tCtrl+Z", "Undo the last action"},
    {"1", MENU_COMMAND, 57644, "&Redo\tCtrl+Y", "Redo the previously undone action"},
    {"1", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"1", MENU_COMMAND, 57635, "Cu&t\tCtrl+X", "Cut the selection and put it on the Clipboard"},
    {"1", MENU_COMMAND, 57634, "&Copy\tCtrl+C", "Copy the selection and put it on the Clipboard"},
    {"1", MENU_COMMAND, 32959, "Copy Hexadecimal Encoding", "Copy the hexadecimal encoding as text string and put it on the Clipboard"},
    {"1", MENU_COMMAND, 32947, "Copy File &Name", "Copy the file name and put it on the clipboard"},
    {"1", MENU_COMMAND, 32898, "C&opy File Path", "Copy the file path and put it on the clipboard"},
    {"1", MENU_COMMAND, 57637, "&Paste\tCtrl+V", "Insert clipboard contents"},
    {"1", MENU_COMMAND, 32960, "Paste Hexadecimal Encoding", "Paste hexadecimal text encoding"},
    {"1", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"1", MENU_COMMAND, 32774, "Column Mode\tAlt+C", "Change to column mode"},
    {"1", MENU_COMMAND, 32776, "Word Wrap\tCtrl+W", "Change to word wrap"},
    {"1", MENU_COMMAND, 32793, "HEX Mode\tCtrl+H", "Change to HEX mode"},
    {"1", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"1.15", MENU_POPUP, 0, "Tabs and Spaces", nullptr},
    {"1.15", MENU_COMMAND, 32994, "Remove Leading Spaces", "Remove leading spaces"},
    {"1.15", MENU_COMMAND, 32995, "Remove Leading Tabs and Spaces", "Remove leading tabs and spaces"},
    {"1.15", MENU_COMMAND, 32996, "Remove Trailing Spaces", "Remove trailing spaces"},
    {"1.15", MENU_COMMAND, 32997, "Remove Trailing Tabs and Spaces", "Remove trailing tabs and spaces"},
    {"1.16", MENU_POPUP, 0, "Change Case", nullptr},
    {"1.16", MENU_COMMAND, 32841, "To Upper Case", "To upper case"},
    {"1.16", MENU_COMMAND, 32842, "To Lower Case", "To lower case"},
    {"1.16", MENU_COMMAND, 33001, "Capitalize", "Capitalize"},
    {"1.16", MENU_COMMAND, 33002, "Invert Case", "Invert case"},
    {"1.17", MENU_POPUP, 0, "Indent", nullptr},
    {"1.17", MENU_COMMAND, 32961, "Increase Indent", "Increase indent"},
    {"1.17", MENU_COMMAND, 32962, "Decrease Indent\tShift+Tab", "Decrease indent"},
    {"1.18", MENU_POPUP, 0, "Insert", nullptr},
    {"1.18", MENU_COMMAND, 32965, "Date", "Date"},
    {"1.18", MENU_COMMAND, 32966, "Time", "Time"},
    {"1.18", MENU_COMMAND, 32967, "Date and Time", "Date and time"},
    {"1.18", MENU_COMMAND, 32970, "Customized Date and Time", "Customized date and time"},
    {"1.19", MENU_POPUP, 0, "Word", nullptr},
    {"1.19", MENU_COMMAND, 33009, "Jump to the Left Word\tCtrl + Left", "Jump to the left word"},
    {"1.19", MENU_COMMAND, 33010, "Jump to the Right Word\tCtro + Right", "Jump to the right word"},
    {"1.19", MENU_COMMAND, 33011, "Select to the Left Word\tCtrl + Shift + Left", "Select to the left word"},
    {"1.19", MENU_COMMAND, 33012, "Select to the Right Word\tCtrl + Shift + Right", "Select to the right word"},
    {"1.19", MENU_COMMAND, 33015, "Remove to the Left Word\tCtrl + Backspace", "Remove to the left word"},
    {"1.19", MENU_COMMAND, 33016, "Remove to the Right Word\tCtrl + Delete", "Remove to the right word"},
    {"1.20", MENU_POPUP, 0, "Line", nullptr},
    {"1.20", MENU_COMMAND, 33029, "Remove Blank Lines From the Active File", "Remove blank lines from the active file"},
    {"1.20", MENU_COMMAND, 33030, "Remove Redundant Blank Lines From the Active File", "Remove redundant blank lines from the active file"},
    {"1", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"1", MENU_COMMAND, 32844, "Change &File Encoding...", "Change file encoding"},
    {"1", MENU_COMMAND, 32847, "&Execute Scripts...", "Execute scripts"},
    {"1", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"1", MENU_COMMAND, 32926, "&Sort and Find/Remove Duplicate Lines...", "Sort and find/remove duplicate lines"},
    {"1", MENU_COMMAND, 32987, "Extract Strings...", "Extract strings in a column or matching a regular expression"},
    {"1", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"1", MENU_COMMAND, 32985, "Format Selection", "Format selected text"},
    {"2", MENU_POPUP, 0, "&Search", nullptr},
    {"2", MENU_COMMAND, 32781, "Find...\tCtrl+F", "Search for a string"},
    {"2", MENU_COMMAND, 32843, "Find Previous\tCtrl+F3", "Find the previous match string"},
    {"2", MENU_COMMAND, 32784, "Find Next\tF3", "Find the next match string"},
    {"2", MENU_COMMAND, 32780, "Replace...\tCtrl+R", "Replace strings"},
    {"2", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"2", MENU_COMMAND, 32922, "Find In &Multiple Directories and Files...", "Find in multiple directories and files"},
    {"2", MENU_COMMAND, 32923, "Replace In Multiple &Directories and Files...", "Replace in multiple directories and files"},
    {"2", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"2", MENU_COMMAND, 32845, "Go to...\tCtrl+G", "Go to a line"},
    {"3", MENU_POPUP, 0, "&View", nullptr},
    {"3.0", MENU_POPUP, 0, "&Toolbar", nullptr},
    {"3.0", MENU_COMMAND, 32896, "&Standard", "Show or hide the standard toolbar"},
    {"3.0", MENU_COMMAND, 32908, "&Encryption/Decryption", "Show or hide the encryption/decryption toolbar"},
    {"3.0", MENU_COMMAND, 32909, "E&dit", "Show or hide the edit toolbar"},
    {"3.1", MENU_POPUP, 0, "&Windows", nullptr},
    {"3.1", MENU_COMMAND, 32825, "File Tr&ee Window", "Show or hide the file tree window"},
    {"3.1", MENU_COMMAND, 32883, "Strin&g Window", "Show or hide the string window"},
    {"3.1", MENU_COMMAND, 32917, "Fi&le Group/Bookmark Window", "Show or hide the file group/bookmark window"},
    {"3.1", MENU_COMMAND, 32826, "&Output Window", "Show or hide the output window"},
    {"3.1", MENU_COMMAND, 32910, "Out&put Window 2", "Show or hide the output window 2"},
    {"3.1", MENU_COMMAND, 32864, "Most &Recently Used File List Window", "Show or hide the most recently used file list window"},
    {"3", MENU_COMMAND, 59393, "&Status Bar", "Show or hide the status bar"},
    {"3", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"3", MENU_COMMAND, 33033, "Mark as Code Block", "Mark as code block"},
    {"3", MENU_COMMAND, 33037, "Expand All", "Expand all"},
    {"3", MENU_COMMAND, 33038, "Collapse All", "Collapse all"},
    {"3", MENU_COMMAND, 33039, "Expand/Collapse...", "Expand/collapse..."},
    {"4", MENU_POPUP, 0, "Co&mpare", nullptr},
    {"4", MENU_COMMAND, 32797, "Compare and Merge &Files...", "Compare and merge files"},
    {"4", MENU_COMMAND, 32846, "Compare &Directories...", "Compare directories"},
    {"5", MENU_POPUP, 0, "E&ncryption", nullptr},
    {"5", MENU_COMMAND, 32865, "&Open Encrypted Files...", "Open encrypted files"},
    {"5", MENU_COMMAND, 32870, "Open Encrypted &FTP Files...", "Open encrypted FTP files"},
    {"5", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"5", MENU_COMMAND, 32866, "Save &As Encrypted File...", "Save as encrypted file"},
    {"5", MENU_COMMAND, 32878, "Save As &Non-encrypted File...", "Save as non-encrypted file"},
    {"5", MENU_COMMAND, 32871, "Save As Encrypted F&TP File...", "Save as encrypted FTP file"},
    {"5", MENU_COMMAND, 32880, "Save As Non-encrypted FT&P File...", "Save as non-encrypted FTP file"},
    {"5", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"5", MENU_COMMAND, 32877, "&Encrypt/Decrypt Local Files...", "Encrypt/decrypt local files"},
    {"6", MENU_POPUP, 0, "Confi&gure", nullptr},
    {"6", MENU_COMMAND, 32833, "&FTP Account...", "Change FTP account"},
    {"6", MENU_COMMAND, 32789, "File &Type...", "Change file type"},
    {"6", MENU_COMMAND, 32832, "&Set Font...", "Change font"},
    {"6", MENU_COMMAND, 33027, "Set Print Font...", "Change print font"},
    {"6", MENU_COMMAND, 32851, "Change &Language...", "Change language"},
    {"6", MENU_COMMAND, 32863, "E&dit String Table...", "Edit string table"},
    {"6", MENU_COMMAND, 32918, "Edit File &Group/Bookmark...", "Edit file group/bookmark"},
    {"6", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"6.7", MENU_POPUP, 0, "The&me", nullptr},
    {"6.7", MENU_COMMAND, 32914, "&Office 2003", "Office 2003"},
    {"6.7", MENU_COMMAND, 32920, "O&ffice 2007", "Office 2007"},
    {"6.7", MENU_COMMAND, 32915, "&Visual Studio", "Visual Studio"},
    {"6.7", MENU_COMMAND, 32979, "&Windows Classic", "Windows Classic"},
    {"6", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"6", MENU_COMMAND, 35001, "&Customize...", "Customize application appearance, toolbars, and menus"},
    {"6", MENU_SEPARATOR, 0, nullptr, nullptr},
    {"6", MENU_COMMAND, 32921, "&Options...", "Change options of Corvantis"},
    {"7", MENU_POPUP, 0, "&Window", nullptr},
    {"7", MENU_COMMAND, 57650, "&Cascade", "Arrange windows so they overlap"},
    {"7", MENU_COMMAND, 57651, "&Tile", "Arrange windows as non-overlapping tiles"},
    {"7", MENU_COMMAND, 57649, "&Arrange Icons", "Arrange icons at the bottom of the window"},
    {"8", MENU_POPUP, 0, "&Help", nullptr},
    {"8", MENU_COMMAND, 57670, "&Help", "Display program help content"},
    {"8", MENU_COMMAND, 57664, "&About Corvantis...", "Display program information, version number and copyright"},
};
// Counted from the table itself, so a new row is included without a change here. Popups and
// separators count too; code that walks the rows has to look at the kind first, because separators
// have a null text and popups a null description.
const size_t g_nMainMenuRows = std::size(g_aMainMenuRows);

namespace {

// A 0 separates groups: the 29 entries are 23 commands and 6 zeros, in groups of 7, 5, 3, 2, 4, 1
// and 1. Each command id here has a row in g_aMainMenuRows and a text for bar 128 in
// g_aToolBarTexts, so a new id needs both. The order is the bar's own: Close and Close All follow
// Save All here, while the menu has them after the print entries.
const int kStandard[] = {57600, 57601, 32785, 57603, 32782, 57602, 32779, 0,     57643, 57644,
                         57635, 57634, 57637, 0,     32774, 32776, 32793, 0,     32961, 32962,
                         0,     32781, 32843, 32784, 32780, 0,     32845, 0,     57664};
// Seven commands and two zeros. They repeat the commands and separators of the menu with path "5"
// in the same order, but a change to that menu does not reach this bar by itself.
const int kEncryption[] = {32865, 32870, 0, 32866, 32878, 32871, 32880, 0, 32877};
// Eleven commands and three zeros, drawn from three menus: the first two groups from path "1",
// 32797 from "4" and the last four from "3".
const int kEdit[] = {32981, 0, 32844, 32847, 32926, 32987, 32985, 0, 32797, 0, 33033, 33037, 33038, 33039};

}  // namespace

// The second field is the key that g_aToolBarTexts repeats in its first field, so the two have to
// change together. The lengths are 29, 9 and 14 with the zeros included, so a zero marks a gap
// between groups and not the end of the list.
const struToolBar g_aToolBars[3] = {
    {"Standard", 128, kStandard, std::size(kStandard)},
    {"Encryption/Decryption", 238, kEncryption, std::size(kEncryption)},
    {"Edit", 240, kEdit, std::size(kEdit)},
};

// One row for each command of each bar: 23 for 128, 7 for 238 and 11 for 240 make the 41; the
// zeros have none. The rows do not follow the order of the bars: 32845 comes before 32780 here and
// after it in kStandard, so a lookup has to go by bar and id, not by position. The compiler
// refuses a 42nd row until the bound is raised, while a removed row would leave a zeroed entry at
// the end. Some descriptions differ from the menu's, as for 32866, so the two are edited
// separately.
const struToolBarText g_aToolBarTexts[41] = {
    {128, 57600, "New file", "Create a new document"},
    {128, 57601, "Open file", "Open an existing document"},
    {128, 32785, "Open FTP file", "Open FTP files"},
    {128, 57603, "Save", "Save the active document"},
    {128, 32782, "Save all", "Save all the files"},
    {128, 57602, "Close", "Close the active document"},
    {128, 32779, "Close All", "Close all files"},
    {128, 57643, "Undo", "Undo the last action"},
    {128, 57644, "Redo", "Redo the previously undone action"},
    {128, 57635, "Cut", "Cut the selection and put it on the Clipboard"},
    {128, 57634, "Copy", "Copy the selection and put it on the Clipboard"},
    {128, 57637, "Paste", "Insert clipboard contents"},
    {128, 32774, "Column mode", "Change to column mode"},
    {128, 32776, "Word Wrap", "Change to word wrap"},
    {128, 32793, "HEX mode", "Change to HEX mode"},
    {128, 32961, "Increase indent", "Increase indent"},
    {128, 32962, "Decrease indent", "Decrease indent"},
    {128, 32781, "Find", "Search for a string"},
    {128, 32843, "Find Previous", "Find the previous match string"},
    {128, 32784, "Find Next", "Find the next match string"},
    {128, 32845, "Go To Line", "Go to a line"},
    {128, 32780, "Replace", "Replace strings"},
    {128, 57664, "About Corvantis", "Display program information, version number and copyright"},
    {238, 32865, "Open encrypted files", "Open encrypted files"},
    {238, 32870, "Open encrypted FTP files", "Open encrypted FTP files"},
    {238, 32866, "Save as encrypted file", "Save the active file as encrypted file"},
    {238, 32878, "Save as non-encrypted file", "Save the active file as non-encrypted file"},
    {238, 32871, "Save as encrypted FTP file", "Save the active file as encrypted FTP file"},
    {238, 32880, "Save as non-encrypted FTP file", "Save the active file as non-encrypted FTP file"},
    {238, 32877, "Encrypt/decrypt local files", "Encrypt/decrypt multiple local files"},
    {240, 32981, "Select Text Between Start Tag and End Tag", "Select text between start tag and end tag"},
    {240, 32797, "Compare and Merge Files", "Compare and merge files"},
    {240, 32844, "Change file encoding", "Change file encoding"},
    {240, 32847, "Execute scripts", "Execute scripts"},
    {240, 32926, "Sort and find/remove duplicate lines", "Sort and find/remove duplicate lines"},
    {240, 32987, "Extract strings in a column or matching a regular expression", "Extract strings in a column or matching a regular expression"},
    {240, 32985, "Format selected text", "Format selected text"},
    {240, 33033, "Mark as code block", "Mark as code block"},
    {240, 33037, "Expand all", "Expand all"},
    {240, 33038, "Collapse all", "Collapse all"},
    {240, 33039, "Expand/collapse...", "Expand/collapse..."},
};

// The flag is true for the first three panes and false for the rest. The titles are spelled again
// in the submenu with path "3.1", there with "&" marks, so renaming a pane means changing both
// places.
const struPane g_aPanes[6] = {
    {ID_PANE_FILE_TREE, "File Tree Window", true},
    {ID_PANE_STRING, "String Window", true},
    {ID_PANE_FILE_GROUP, "File Group/Bookmark Window", true},
    {ID_PANE_RECENT_FILES, "Most Recently Used File List Window", false},
    {ID_PANE_OUTPUT, "Output Window", false},
    {ID_PANE_OUTPUT2, "Output Window 2", false},
};

// The same six ids as g_aPanes, but with both output panes before the recent files, as in the
// submenu with path "3.1". A new pane has to be entered in both arrays, and an index into one does
// not fit the other: index 3 is ID_PANE_RECENT_FILES there and ID_PANE_OUTPUT here.
const int g_aPaneTitleOrder[6] = {ID_PANE_FILE_TREE, ID_PANE_STRING, ID_PANE_FILE_GROUP,
                                  ID_PANE_OUTPUT,    ID_PANE_OUTPUT2, ID_PANE_RECENT_FILES};

// Also tells whether an id is a theme command at all, since every other id gives 0. CommandOfTheme
// is the reverse: ID_THEME_VISUAL_STUDIO gives 3, and 3 gives ID_THEME_VISUAL_STUDIO back.
int ThemeOfCommand(int nID)
{
    switch (nID) {
    case ID_THEME_OFFICE2003:
        return 1;
    case ID_THEME_OFFICE2007:
        return 2;
    case ID_THEME_VISUAL_STUDIO:
        return 3;
    case ID_THEME_WINDOWS_CLASSIC:
        return 4;
    // CommandOfTheme turns this 0 into 0 again, but ThemeSettingValue turns it into "OFFICE2003",
    // so a caller has to test for 0 before asking for the setting value.
    default:
        return 0;
    }
}

// Gives 0 for a number outside 1 to 4. No MENU_COMMAND row has the id 0, so the result cannot be
// confused with a command of the menu.
int CommandOfTheme(int nTheme)
{
    // Ordered by theme number; a swap here would make this function and ThemeOfCommand disagree
    // about which theme is meant.
    static const int kCommands[] = {ID_THEME_OFFICE2003, ID_THEME_OFFICE2007, ID_THEME_VISUAL_STUDIO,
                                    ID_THEME_WINDOWS_CLASSIC};
    // Theme 1 is at index 0, so theme 4 reads kCommands[3], the last entry. The upper bound is
    // written out and does not follow the array's length.
    return nTheme >= 1 && nTheme <= 4 ? kCommands[nTheme - 1] : 0;
}

// Unlike CommandOfTheme this has no "none" result: 0, -1 and 5 all give "OFFICE2003", so the
// pointer is never null. It points to a string literal, which lives for the whole run and must not
// be freed.
const char* ThemeSettingValue(int nTheme)
{
    static const char* const kValues[] = {"OFFICE2003", "OFFICE2007", "VISUAL_STUDIO", "WINDOWS_CLASSIC"};
    // The fallback is whatever stands first in kValues, so putting another text at the front would
    // change the default together with the meaning of number 1.
    return nTheme >= 1 && nTheme <= 4 ? kValues[nTheme - 1] : kValues[0];
}
