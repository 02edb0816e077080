#pragma once

#include <cstdint>
#include <string>

// The byte-pattern search of CDynamicBuffer (FindNext, FindInRange,
// FindPrevious and their 16-bit forms). One pattern is prepared at a time
// for the whole program; every find runs against the last one prepared.

// Longest pattern kept: 8-bit form in bytes, 16-bit form in bytes.
constexpr int BUFFER_SEARCH_MAX_BYTES = 10000;
constexpr int BUFFER_SEARCH_MAX_WIDE_BYTES = 20000;

// Option bits read by the buffer search.
constexpr int BUFFER_SEARCH_MATCH_CASE = 0x1;
constexpr int BUFFER_SEARCH_WHOLE_WORD = 0x2;
constexpr int BUFFER_SEARCH_UTF16 = 0x8000;
constexpr int BUFFER_SEARCH_UTF16_LE = 0x10000;
constexpr int BUFFER_SEARCH_UTF16_BE = 0x20000;

// Prepares the search for nLength bytes of pPattern (cut to 10000 bytes).
// nLowestOffset is where the text begins (the byte-order mark's length):
// before it there is no character for a whole-word test. With 0x8000 the
// pattern is 16-bit units and the 16-bit form is prepared instead.
void SetBufferSearchPattern(const char* pPattern, int nLength, int nOptions, int nLowestOffset);
// Prepares the 16-bit form: nLength bytes (cut to 20000) of units in the
// byte order given by 0x20000 (big-endian) or else little-endian. Finds then
// run on whole units: matches start at even offsets only.
void SetBufferSearchPatternWide(const char* pPattern, int nLength, int nOptions,
                                int nLowestOffset);

// The prepared pattern's length in bytes and the options it was prepared with.
int GetBufferSearchPatternLength();
int GetBufferSearchOptions();

// The pattern as it was last prepared, so that a search of another pattern
// can put it back afterwards.
struct struBufferSearchPattern {
    std::string bytes;
    int nOptions = 0;
    int nLowestOffset = 0;
    bool bWide = false;
};
struBufferSearchPattern GetBufferSearchPattern();
void RestoreBufferSearchPattern(const struBufferSearchPattern& pattern);
