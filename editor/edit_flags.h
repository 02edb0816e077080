#pragma once

#include "text/file_format.h"

#include <cstdint>

// Bits of an editor window's flag word m_nEditFlags.
constexpr uint32_t EF_COLUMN_MODE = 0x1;
constexpr uint32_t EF_WORD_WRAP = 0x2;
constexpr uint32_t EF_CARET_SHOWN = 0x4;
constexpr uint32_t EF_SKIP_BLINK = 0x8;
constexpr uint32_t EF_SIZE_CHANGED = 0x10;
constexpr uint32_t EF_OVERWRITE = 0x20;
constexpr uint32_t EF_SHIFT_DOWN = 0x40;
constexpr uint32_t EF_HEX_WINDOW = 0x80;
constexpr uint32_t EF_HEX_ROW_NUMBERS_IN_HEX = 0x100;
constexpr uint32_t EF_HEX_AREA = 0x200;
constexpr uint32_t EF_COMPARE_MODE = 0x800;
constexpr uint32_t EF_LOADED = 0x1000;
constexpr uint32_t EF_DRAGGING = 0x2000;
constexpr uint32_t EF_DRAG_MOVED = 0x4000;
// Set by a change of encoding and never cleared: the scanners then keep the
// encoding instead of guessing UTF-8 from the bytes. Outside the format mask,
// so undo and redo leave it alone.
constexpr uint32_t EF_ENCODING_CHOSEN = 0x8000;

// How far DetectEncoding and UpdateBomLength look into a document.
constexpr int DETECT_ENCODING_BYTES = 2000;

// Flags of CEditBase::InsertText.
constexpr int INSERT_TEXT = 0x1;
constexpr int INSERT_AS_GIVEN = 0x2;
constexpr int INSERT_BACKSPACE = 0x8;
constexpr int INSERT_DELETE = 0x10;
constexpr int INSERT_AT_LINE_STARTS = 0x40;
constexpr int INSERT_CLOSING_BRACE = 0x80;
constexpr int INSERT_REMOVE_INDENT = 0x100;


// Flags the repaint loops hand to the row drawers.
constexpr int DR_CARET_ROW = 0x1;
constexpr int DR_SINGLE_ROW = 0x2;
constexpr int DR_NO_LINE = 0x4;
constexpr int DR_CMP_DIFFERENT = 0x8;
