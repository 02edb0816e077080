#pragma once

#include <cstdint>

// The private window messages between editor windows, views, panels and
// frames. SendMessage is a synchronous call; PostMessage runs after the
// sender's current message.
enum : uint32_t {
    WM_VIEW_UPDATE = 2001,
    WM_FIND_ALL = 2002,
    WM_FIND_NEXT = 2003,
    WM_GOTO_LINE = 2005,
    WM_REPLACE = 2006,
    WM_REPLACE_ALL = 2007,
    WM_REFRESH_TITLE = 2008,
    WM_APPLY_FILE_FORMAT = 2010,
    WM_MARK_MODIFIED = 2012,
    WM_FIND_PREVIOUS = 2013,
    WM_REGISTER_ACTIVE_EDIT = 2014,
    WM_DOCUMENT_CLOSED = 2016,
    WM_FILES_OPENED = 2017,
    WM_LEAVE_HEX_MODE = 2018,
    WM_SHOW_COMPARED_LINES = 2019,
    WM_FOCUS_ACTIVE_VIEW = 2020,
    WM_TOGGLE_COLUMN_MODE = 2021,
    WM_TEXT_RELOADED = 2022,
    WM_CHECK_SAVED_VERSION = 2023,
};

// A menu command given to the view as if the user chose it (wParam the
// command id); an editor window uses it to leave and re-enter word wrap.
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint64_t CMD_EDIT_COLUMN_MODE = 32774;
constexpr uint64_t CMD_EDIT_WORD_WRAP = 32776;

// Update bits of WM_VIEW_UPDATE.
constexpr uint32_t VU_SCROLL_POSITIONS = 0x1;
constexpr uint32_t VU_SCROLL_RANGES = 0x2;
constexpr uint32_t VU_SHOW_CARET = 0x4;
constexpr uint32_t VU_REDRAW = 0x8;
// The size changed while the window was busy: lay out and wrap again.
constexpr uint32_t VU_RELAYOUT = 0x10;

// Virtual key codes of the keys the editor windows handle.
enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
};
