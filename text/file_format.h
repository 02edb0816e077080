#pragma once

#include <cstdint>

// The file format word: encoding, byte-order-mark choice and line end. The
// same layout lives in the editor windows' flag word, in every buffer
// version, in the change-encoding dialog's choice and in the syntax records.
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
constexpr int ENCODING_COUNT = 6;

// Byte-order-mark choice (unshifted).
constexpr int BOM_NONE = 0;
constexpr int BOM_WITH_MARK = 1;

// Line-end styles (unshifted).
constexpr int LINE_END_DOS = 0;
constexpr int LINE_END_UNIX = 1;
constexpr int LINE_END_MAC = 2;
constexpr int LINE_END_COUNT = 3;

// Field access on a format word (or on a flag word that carries one).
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

// The format a new document takes, and the line end of a text that has none
// of its own: NEW_FILE_ENCODING when the user chose it in Options, else
// DefaultNewDocumentFormat() of this start's locale. Only the format bits
// are set.
uint32_t NewDocumentFormat();
// Whether NEW_FILE_ENCODING holds the user's choice: Options marks it with
// NEW_FILE_ENCODING_CHOSEN "Y"; an unmarked value is a choice unless it is
// one of the defaults earlier versions stored by themselves.
bool NewFileEncodingIsChosen();
// NEW_FILE_ENCODING's default: UTF-8 in a UTF-8 locale, else ANSI; no mark;
// LF line ends, as text on this system has them.
uint32_t DefaultNewDocumentFormat();
