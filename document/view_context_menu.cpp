/*
 * Keeps the contents of the two document popups as constant tables and hands out the one that
 * matches a menu id, together with its row count. A table is a flat list in display order: a depth
 * 1 row belongs to the nearest popup row above it, and the next depth 0 row ends that submenu.
 * Rows that both menus show come from two macros expanded into each table, so an edit to a macro
 * changes both menus at once.
 */
#include "document/view_context_menu.h"

#include <algorithm>
#include <iterator>

namespace {

// The submenus both menus share, in this order.
#define CV_SHARED_SUBMENUS                                                              \
    {0, MENU_POPUP, 0, "Tabs and Spaces"},                                              \
    {1, MENU_COMMAND, 32994, "Remove Leading Spaces"},                                  \
    {1, MENU_COMMAND, 32995, "Remove Leading Tabs and Spaces"},                         \
    {1, MENU_COMMAND, 32996, "Remove Trailing Spaces"},                                 \
    {1, MENU_COMMAND, 32997, "Remove Trailing Tabs and Spaces"},                        \
    {0, MENU_POPUP, 0, "Change Case"},                                                  \
    {1, MENU_COMMAND, 32841, "To Upper Case"},                                          \
    {1, MENU_COMMAND, 32842, "To Lower Case"},                                          \
    {1, MENU_COMMAND, 33001, "Capitalize"},                                             \
    {1, MENU_COMMAND, 33002, "Invert Case"},                                            \
    {0, MENU_POPUP, 0, "Indent"},                                                       \
    {1, MENU_COMMAND, 32961, "Increase Indent"},                                        \
    {1, MENU_COMMAND, 32962, "Decrease Indent\tShift+Tab"},                             \
    {0, MENU_POPUP, 0, "Insert"},                                                       \
    {1, MENU_COMMAND, 32965, "Date"},                                                   \
    {1, MENU_COMMAND, 32966, "Time"},                                                   \
    {1, MENU_COMMAND, 32967, "Date and Time"},                                          \
    {1, MENU_COMMAND, 32970, "Customized Date and Time"},                               \
    {0, MENU_POPUP, 0, "Word"},                                                         \
    {1, MENU_COMMAND, 33009, "Jump to the Left Word\tCtrl + Left"},                     \
    {1, MENU_COMMAND, 33010, "Jump to the Right Word\tCtro + Right"},                   \
    {1, MENU_COMMAND, 33011, "Select to the Left Word\tCtrl + Shift + Left"},           \
    {1, MENU_COMMAND, 33012, "Select to the Right Word\tCtrl + Shift + Right"},         \
    {1, MENU_COMMAND, 33015, "Remove to the Left Word\tCtrl + Backspace"},              \
    {1, MENU_COMMAND, 33016, "Remove to the Right Word\tCtrl + Delete"},                \
    {0, MENU_POPUP, 0, "Line"},                                                         \
    {1, MENU_COMMAND, 33029, "Remove blank lines from the active file"},                \
    {1, MENU_COMMAND, 33030, "Remove redundant blank lines from the active file"}

// Ten rows that open both menus. The last row has no comma because the line using the macro
// supplies it, and every row but the last needs its trailing backslash. A // comment cannot go
// between the rows: the backslash would join the following rows to it. The captions serve as
// language file keys, so rewording one also changes the key.
#define CV_EDIT_ITEMS                                                                   \
    {0, MENU_COMMAND, 32963, "Select Line"},                                            \
    {0, MENU_COMMAND, 32775, "Select All\tCtrl+A"},                                     \
    {0, MENU_COMMAND, 32981, "Select Text Between Start Tag and End Tag"},              \
    {0, MENU_SEPARATOR, 0, nullptr},                                                    \
    {0, MENU_COMMAND, 57643, "&Undo\tCtrl+Z"},                                          \
    {0, MENU_COMMAND, 57644, "&Redo\tCtrl+Y"},                                          \
    {0, MENU_SEPARATOR, 0, nullptr},                                                    \
    {0, MENU_COMMAND, 57635, "Cu&t\tCtrl+X"},                                           \
    {0, MENU_COMMAND, 57634, "&Copy\tCtrl+C"},                                          \
    {0, MENU_COMMAND, 57637, "&Paste\tCtrl+V"}

// 68 rows once the macros are expanded. The separator after CV_SHARED_SUBMENUS has depth 0, which
// closes the "Line" submenu that the macro leaves open; at depth 1 it would land inside it. The
// ten group rows must stay consecutive and in step with ID_CONTEXT_FILE_GROUP_FIRST and
// CONTEXT_FILE_GROUP_ITEMS, which state the same range separately.
const struContextMenuRow g_aViewMenu[] = {
    CV_EDIT_ITEMS,
    {0, MENU_COMMAND, 32959, "Copy Hexadecimal Encoding"},
    {0, MENU_COMMAND, 32960, "Paste Hexadecimal Encoding"},
    {0, MENU_SEPARATOR, 0, nullptr},
    {0, MENU_COMMAND, 32774, "Column Mode\tAlt+C"},
    {0, MENU_COMMAND, 32776, "Word Wrap\tCtrl+W"},
    {0, MENU_COMMAND, 32793, "HEX Mode\tCtrl+H"},
    {0, MENU_SEPARATOR, 0, nullptr},
    CV_SHARED_SUBMENUS,
    {0, MENU_SEPARATOR, 0, nullptr},
    {0, MENU_COMMAND, 32781, "Find...\tCtrl+F"},
    {0, MENU_COMMAND, 32843, "Find Previous\tCtrl+F3"},
    {0, MENU_COMMAND, 32784, "Find Next\tF3"},
    {0, MENU_COMMAND, 32780, "Replace...\tCtrl+R"},
    {0, MENU_SEPARATOR, 0, nullptr},
    {0, MENU_COMMAND, 32845, "Go to...\tCtrl+G"},
    {0, MENU_SEPARATOR, 0, nullptr},
    {0, MENU_POPUP, 0, "Add to File Group/Bookmark"},
    // The group items are captioned with the groups' names as the menu
    // opens.
    {1, MENU_COMMAND, 33061, ""},
    {1, MENU_COMMAND, 33062, ""},
    {1, MENU_COMMAND, 33063, ""},
    {1, MENU_COMMAND, 33064, ""},
    {1, MENU_COMMAND, 33065, ""},
    {1, MENU_COMMAND, 33066, ""},
    {1, MENU_COMMAND, 33067, ""},
    {1, MENU_COMMAND, 33068, ""},
    {1, MENU_COMMAND, 33069, ""},
    {1, MENU_COMMAND, 33070, ""},
    {1, MENU_SEPARATOR, 0, nullptr},
    {1, MENU_COMMAND, ID_CONTEXT_FILE_GROUP_MORE, CONTEXT_FILE_GROUP_MORE_CAPTION},
    {0, MENU_SEPARATOR, 0, nullptr},
    {0, MENU_COMMAND, 57602, "&Close"},
};

// 43 rows once the macros are expanded. Beyond the shared rows a compare pane gets just Column
// Mode and Save; the hexadecimal, word wrap, find, go to, file group and close rows belong to the
// ordinary view's table.
const struContextMenuRow g_aCompareMenu[] = {
    CV_EDIT_ITEMS,
    {0, MENU_SEPARATOR, 0, nullptr},
    {0, MENU_COMMAND, 32774, "Column Mode\tAlt+C"},
    {0, MENU_SEPARATOR, 0, nullptr},
    CV_SHARED_SUBMENUS,
    {0, MENU_SEPARATOR, 0, nullptr},
    {0, MENU_COMMAND, 57603, "&Save\tCtrl+S"},
};

#undef CV_SHARED_SUBMENUS
#undef CV_EDIT_ITEMS

} // namespace

// Selects a table by comparing the id with the two known menus; nothing is built or copied per
// call, so repeated calls for one id give the same pointer.
const struContextMenuRow* GetContextMenuRows(int nMenuID, size_t* pnRows)
{
    // These starting values are the answer for an unknown id: neither branch below runs, and a
    // caller looping up to the count does nothing with the null pointer.
    size_t n = 0;
    const struContextMenuRow* pRows = nullptr;
    if (nMenuID == IDR_VIEW_CONTEXT_MENU) {
        pRows = g_aViewMenu;
        // The size has to be taken from the array itself, since pRows is a pointer and no longer
        // carries the length. Rows added to the table are counted without any change here.
        n = std::size(g_aViewMenu);
    } else if (nMenuID == IDR_COMPARE_CONTEXT_MENU) {
        pRows = g_aCompareMenu;
        n = std::size(g_aCompareMenu);
    }
    // The count is optional for the caller, but the tables have no end marker, so whoever walks
    // the rows needs it.
    if (pnRows)
        *pnRows = n;
    // Points into a constant table that lives as long as the program; the caller neither frees nor
    // alters it, and has to keep captions filled in at run time elsewhere.
    return pRows;
}
