#pragma once

#include <QString>

#include <cstdint>

// The search flag word g_nSearchFlags. The same bits travel as the word
// parameter of the find, replace and find-all messages (never 0x10) and as
// the flags argument of the editors' search operations.
constexpr int FR_MATCH_CASE = 0x1;
constexpr int FR_WHOLE_WORD = 0x2;
constexpr int FR_ALL_OPEN_FILES = 0x4;
constexpr int FR_REGULAR_EXPRESSION = 0x8;
// The find and replace texts are byte lists; only in g_nSearchFlags.
constexpr int FR_HEX_MODE = 0x10;
constexpr int FR_FROM_START = 0x20;
constexpr int FR_REPORT_NOT_FOUND = 0x40;
constexpr int FR_SHOW_CARET = 0x100;
constexpr int FR_FROM_CARET = 0x200;
constexpr int FR_REPLACE_ALL = FR_FROM_START | FR_FROM_CARET;
// Results and summaries go to the second output window.
constexpr int FR_OUTPUT_WINDOW_2 = 0x400;
constexpr int FR_FROM_SCRIPT = 0x800;
constexpr int FR_SINGLE_STEP = 0x1000;
constexpr int FR_BLANK_LINES = 0x2000;
constexpr int FR_KEEP_CARET = 0x4000;
// The byte pattern is 16-bit units, little- or big-endian. Set only in the
// word PreparePlainSearch hands to the buffer search.
constexpr int FR_UTF16 = 0x8000;
constexpr int FR_UTF16_LE = 0x10000;
constexpr int FR_UTF16_BE = 0x20000;
constexpr int FR_EXCLUDE_FILE_TYPES = 0x40000;
constexpr int FR_IN_SELECTION = 0x80000;

// One history entry: the text in the encoding of the document active when
// it was made (the ANSI code page when none was), or the bytes of a hex
// entry, NUL-terminated, null with count 0 for directory and filter
// entries; and the UTF-16 text, NUL-terminated.
struct struFRData {
    int32_t m_nByteCount;
    char* m_pBytes;
    int32_t m_nCharCount;
    char16_t* m_pszText;
};

// The word of the last search the panels started; 0 at start.
extern int g_nSearchFlags;
int GetSearchFlags();

// Set by every panel action that starts a search; never cleared.
extern int g_bSearchStarted;
// 1 while a panel's Selection scope is checked.
extern int g_bSearchInSelection;
// The panel menu's export options of Find All (one clears the other).
extern int g_bExportDataOnly;
extern int g_bExportCountOnly;

// What find in files does with ZIP archives: 0 searches them as bytes, 1
// unpacks and deletes the unpacked files after the search, 2 keeps them.
// 0 at every start; never saved.
extern int g_nZipFileOption;

// The entries of the current search, each the head of its list right after
// a panel recorded it; null until then.
extern struFRData* g_pCurFindData;
extern struFRData* g_pCurReplaceData;
extern struFRData* g_pCurDirList;
extern struFRData* g_pCurFileFilter;

// Occurrences found or replaced by Find All and Replace All.
extern int64_t g_nTotalMatches;

// An entry's text as report lines show it. In hex mode a text holding a
// NUL shows the entry's bytes in hex ("41 00"): the line would end at the
// NUL. Empty for a missing entry.
QString ReportEntryText(const struFRData* pEntry);

// The summary line of a Find All (bFind) or Replace All relayed to several
// documents or panes: the total, the current find (and replace) text and
// the number of files searched; a replacement from a script names no texts.
QString FormatFanOutSummary(bool bFind, uint32_t nSearchFlags, int64_t nTotal, int nFiles);

// The find panel's preset from the view's selection: byte and UTF-16 counts
// (the texts are in the editor's first row buffers) and the window's flag
// word.
extern int g_nFindPresetBytes;
extern int g_nFindPresetChars;
extern uint32_t g_nFindPresetFlags;

// Nonzero for 0-9, A-F and a-f.
int IsHexDigit(char16_t ch);
// Bytes from hexadecimal text (NUL-terminated): other units are skipped; at
// a digit it and the unit after it (the second counting only when it is a
// digit too) make one byte, and the walk goes on two units further. "41 42
// 4a" gives three bytes, "4142" two, "4 1" 04 and 01. Writes a 0 after the
// bytes (room for one more than there are digits). Returns the byte count.
int ParseHexText(const char16_t* pszText, char* pOut);
