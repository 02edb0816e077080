/*
 * Gives names to the numbers by which the view's commands travel as action data. The ids are plain
 * ints in no numeric order, and nothing at compile time catches two that are equal, so a new one
 * must be checked against the whole list. The rows of the two context menus repeat many of these
 * numbers as literals, so a value changed here has to be changed there too, or the menu item goes
 * on sending the old number.
 */
#pragma once

// Command ids the view answers (menus, tool bars and accelerators carry them
// as action data).
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_EDIT_REDO = 57644;
constexpr int ID_EDIT_SELECT_ALL = 32775;
constexpr int ID_EDIT_SELECT_LINE = 32963;
constexpr int ID_EDIT_DOCUMENT_START = 32786;
constexpr int ID_EDIT_DOCUMENT_END = 32787;
constexpr int ID_EDIT_SELECT_TO_START = 32790;
constexpr int ID_EDIT_SELECT_TO_END = 32791;
constexpr int ID_EDIT_COPY_DIFFERENT_LINES = 32943;
constexpr int ID_EDIT_COPY_IDENTICAL_LINES = 32944;
constexpr int ID_EDIT_COPY_HEX = 32959;
constexpr int ID_EDIT_PASTE_HEX = 32960;
// Of the three mode commands here, this one has a row in both context menus; word wrap and hex
// mode appear in the ordinary view's menu alone.
constexpr int ID_EDIT_COLUMN_MODE = 32774;
constexpr int ID_EDIT_WORD_WRAP = 32776;
constexpr int ID_EDIT_HEX_MODE = 32793;
constexpr int ID_CHANGE_FILE_ENCODING = 32844;
constexpr int ID_EDIT_GO_TO = 32845;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_FIND = 32781;
constexpr int ID_EDIT_REPLACE = 32780;
constexpr int ID_EDIT_FIND_NEXT = 32784;
constexpr int ID_EDIT_FIND_PREVIOUS = 32843;
constexpr int ID_FILE_SAVE_AS_FTP = 32861;
constexpr int ID_FILE_SAVE_AS_ENCRYPTED = 32866;
constexpr int ID_FILE_SAVE_AS_NON_ENCRYPTED = 32878;
constexpr int ID_FILE_SAVE_AS_ENCRYPTED_FTP = 32871;
constexpr int ID_FILE_SAVE_AS_NON_ENCRYPTED_FTP = 32880;
constexpr int ID_FILE_CLOSE_ALL_BUT_THIS = 32986;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_PRINT_DIRECT = 57608;
constexpr int ID_FILE_PRINT_PREVIEW = 57609;

// The text window's commands; the view enables them only outside hex mode.
constexpr int ID_TEXT_JUMP_LEFT_WORD = 33009;
constexpr int ID_TEXT_JUMP_RIGHT_WORD = 33010;
constexpr int ID_TEXT_SELECT_LEFT_WORD = 33011;
constexpr int ID_TEXT_SELECT_RIGHT_WORD = 33012;
constexpr int ID_TEXT_REMOVE_LEFT_WORD = 33015;
constexpr int ID_TEXT_REMOVE_RIGHT_WORD = 33016;
constexpr int ID_TEXT_INCREASE_INDENT = 32961;
constexpr int ID_TEXT_DECREASE_INDENT = 32962;
constexpr int ID_TEXT_UPPERCASE = 32841;
constexpr int ID_TEXT_LOWERCASE = 32842;
constexpr int ID_TEXT_CAPITALIZE = 33001;
constexpr int ID_TEXT_INVERT_CASE = 33002;
constexpr int ID_TEXT_REMOVE_LEADING_SPACES = 32994;
constexpr int ID_TEXT_REMOVE_LEADING_TABS_AND_SPACES = 32995;
constexpr int ID_TEXT_REMOVE_TRAILING_SPACES = 32996;
constexpr int ID_TEXT_REMOVE_TRAILING_TABS_AND_SPACES = 32997;
constexpr int ID_TEXT_FORMAT_SELECTION = 32985;
constexpr int ID_TEXT_NO_OPERATION = 32976;
constexpr int ID_TEXT_DATE = 32965;
constexpr int ID_TEXT_TIME = 32966;
constexpr int ID_TEXT_DATE_AND_TIME = 32967;
constexpr int ID_TEXT_CUSTOM_DATE_AND_TIME = 32970;
constexpr int ID_TEXT_REMOVE_BLANK_LINES = 33029;
constexpr int ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES = 33030;

// The path and file-group commands.
constexpr int ID_COPY_FILE_PATH = 32898;
constexpr int ID_COPY_FILE_NAME = 32947;
constexpr int ID_SAVE_AS_OLD_STRUCTURE = 32927;
// File Group/Bookmark 1 to 10 (group k is ID_FILE_GROUP_FIRST + k - 1) and
// More File Group/Bookmark...
constexpr int ID_FILE_GROUP_FIRST = 33061;
// Inclusive end of the group range: 33070 - 33061 + 1 gives ten groups, the same count as
// CONTEXT_FILE_GROUP_ITEMS, and group 3 is 33061 + 3 - 1 = 33063.
constexpr int ID_FILE_GROUP_LAST = 33070;
// Directly follows the range, so a test for a group id must stop at ID_FILE_GROUP_LAST or this
// command would pass for an eleventh group.
constexpr int ID_FILE_GROUP_MORE = 33071;
