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
constexpr int ID_EDIT_COLUMN_MODE = 32774;
constexpr int ID_EDIT_WORD_WRAP = 32776;
constexpr int ID_EDIT_HEX_MODE = 32793;
constexpr int ID_CHANGE_FILE_ENCODING = 32844;
constexpr int ID_EDIT_GO_TO = 32845;
