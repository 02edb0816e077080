#pragma once

#include "core/menu_row.h"

#include <cstddef>

// The two popup menus of a document view: menu 183 over an ordinary view,
// menu 9979 over a compare pane. Each row is an item of the shown popup
// (depth 0) or of the submenu opened by the popup row above it (depth 1).
// Captions are the English texts, the language file's keys.
struct struContextMenuRow {
    int nDepth;
    MenuRowKind nKind;
    int nID;
    const char* pszCaption;
};

constexpr int IDR_VIEW_CONTEXT_MENU = 183;
constexpr int IDR_COMPARE_CONTEXT_MENU = 9979;

// "Add to File Group/Bookmark": one item per file group (33061 to 33070,
// captioned with the group's name), then "More File Group/Bookmark...".
constexpr int ID_CONTEXT_FILE_GROUP_FIRST = 33061;
constexpr int CONTEXT_FILE_GROUP_ITEMS = 10;
constexpr int ID_CONTEXT_FILE_GROUP_MORE = 33071;
// The one caption the menu shows untranslated.
constexpr const char* CONTEXT_FILE_GROUP_MORE_CAPTION = "More File Group/Bookmark...";

// The rows of a menu (183 or 9979); null and 0 for another id.
const struContextMenuRow* GetContextMenuRows(int nMenuID, size_t* pnRows);

