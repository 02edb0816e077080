#pragma once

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

// The file format word: encoding, byte-order-mark choice and line end. The
// same layout lives in m_nEditFlags, in every buffer version and in the
// change-encoding dialog's choice.
constexpr uint32_t EF_ENCODING_MASK = 0x000F0000;
constexpr uint32_t EF_BOM_MASK = 0x00600000;
constexpr uint32_t EF_LINE_END_MASK = 0x1E000000;
constexpr uint32_t EF_FORMAT_MASK = 0x1E6F0000;
constexpr int EF_ENCODING_SHIFT = 16;
constexpr int EF_BOM_SHIFT = 21;
constexpr int EF_LINE_END_SHIFT = 25;

// Encoding codes (the encoding field, unshifted).
constexpr int ENCODING_ANSI = 0;
constexpr int ENCODING_UTF8 = 1;
constexpr int ENCODING_UTF16LE = 2;
constexpr int ENCODING_UTF16BE = 3;
constexpr int ENCODING_UTF32LE = 4;
constexpr int ENCODING_UTF32BE = 5;

// Byte-order-mark choice (unshifted).
constexpr int BOM_NONE = 0;
constexpr int BOM_WITH_MARK = 1;

// Line-end styles (unshifted).
constexpr int LINE_END_DOS = 0;
constexpr int LINE_END_UNIX = 1;
constexpr int LINE_END_MAC = 2;

// Field access on a format word (or on a flag word).
constexpr int GetFormatEncoding(uint32_t nFormat) { return int((nFormat >> EF_ENCODING_SHIFT) & 0xF); }
constexpr int GetFormatBom(uint32_t nFormat) { return int((nFormat >> EF_BOM_SHIFT) & 0x3); }
constexpr int GetFormatLineEnd(uint32_t nFormat) { return int((nFormat >> EF_LINE_END_SHIFT) & 0xF); }
constexpr uint32_t MakeFileFormat(int nEncoding, int nBom, int nLineEnd)
{
    return ((uint32_t(nEncoding) & 0xF) << EF_ENCODING_SHIFT) | ((uint32_t(nBom) & 0x3) << EF_BOM_SHIFT) |
           ((uint32_t(nLineEnd) & 0xF) << EF_LINE_END_SHIFT);
}
// The flag word with its format bits replaced by those of nFormat; every
// other bit is window state and stays.
constexpr uint32_t ApplyFileFormat(uint32_t nFlags, uint32_t nFormat)
{
    return (nFlags & ~EF_FORMAT_MASK) | (nFormat & EF_FORMAT_MASK);
}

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
