#pragma once

// The key of a document line for the line tools: the whole line, one column
// or the target string of a pattern match, optionally folded to upper case
// (ASCII) or read as an integer. Logic only: the options are a plain struct
// the line-tools dialog holds, so keys are built on any thread.

#include <cstdint>

class CDocLineSource;

// Key kinds (struLineKeyOptions::m_nLineKeyKind).
constexpr int32_t LINE_KEY_WHOLE_LINE = 1;
constexpr int32_t LINE_KEY_COLUMN = 2;
constexpr int32_t LINE_KEY_PATTERN = 4;

// Key flags (struLineKeyOptions::m_nKeyFlags).
constexpr uint32_t LINE_KEY_INTEGER = 0x4;
constexpr uint32_t LINE_KEY_CASE_SENSITIVE = 0x10;

// The match-line value after a search that found nothing.
constexpr int64_t LINE_KEY_NO_MATCH = INT64_MAX;

// Units of an integer key within 64 bits (those of "%020I64d").
constexpr int LINE_KEY_INTEGER_UNITS = 20;

// What a line's key is made of. The dialog fills it before each operation;
// the two match lines are the pattern kind's state within one operation.
struct struLineKeyOptions {
    int32_t m_nLineKeyKind = LINE_KEY_WHOLE_LINE;
    // Column delimiters: tab and tab, blank and blank, or tab and blank.
    char16_t m_szDelimiters[3] = {u'\t', u'\t', 0};
    // Column from 0.
    int32_t m_nColumnIndex = 0;
    // Lines on which the last match found starts and ends: -1 before the
    // first search of an operation, LINE_KEY_NO_MATCH after a search that
    // found nothing. Pattern kind: the pattern and target are compiled into
    // g_regularParser and the text is bound to it before the first key.
    int64_t m_nMatchStartLine = -1;
    int64_t m_nMatchEndLine = -1;
    uint32_t m_nKeyFlags = LINE_KEY_CASE_SENSITIVE;
    // Digest long keys; read by duplicate removal only (CLineKeyTree::Init).
    int32_t m_bLineKeyDigest = 0;
};

// The raw key of a line (no case folding, no number form) into
// g_pWorkBufferW, zero-terminated; *pnSpanned gets the lines it covers (1,
// or the lines a pattern match spans) and *pnLength, when given, its units.
// Returns 1, or 0 when the line has no key (pattern kind: no match starts
// on it; the buffer then holds the empty text). The text may hold zero
// units: the stored key ends at the first (CLineKeyTree::AddLineKey).
// The work buffers may be regrown: read g_pWorkBufferW after the call.
int GetLineKeyText(struLineKeyOptions& opt, CDocLineSource* pSource, int64_t nLine, uint32_t* pnSpanned,
                   int64_t* pnLength = nullptr);

// GetLineKeyText, then, without LINE_KEY_CASE_SENSITIVE, a to z upper-cased;
// with LINE_KEY_INTEGER the key read as a signed decimal of any length
// (leading white space and a sign, up to the first other unit; no digits
// give 0, as does -0) and written so that keys in text order are in
// numeric order and two keys are equal only for equal numbers: a number of
// up to 20 digits from 0 up as "%020I64d" writes it, a negative one of up to
// 19 digits as "%020I64d" with its digits replaced by their nines'
// complement; a longer number from 0 up as ":", its count of digits in 19
// digits, its digits; a longer negative one as "-/", then count and digits
// complemented. Within 64 bits the key is the 20-unit key it always was.
int BuildLineKey(struLineKeyOptions& opt, CDocLineSource* pSource, int64_t nLine, uint32_t* pnSpanned,
                 int64_t* pnLength = nullptr);

// BuildLineKey of a line whose text is at hand (whole-line and column kinds;
// -1 for the pattern kind, which searches the text itself): the key into
// g_pWorkBufferW and its units, or -1.
int64_t BuildLineKeyFromText(const struLineKeyOptions& opt, const char16_t* pLine, int64_t nUnits);

// An integer key in place as the text it is shown as: within 64 bits as
// "%020I64d" writes the number (a negative number's digits complemented
// back), beyond as the number's sign and significant digits. Returns its
// units, never more than the key's.
int64_t IntegerKeyToText(char16_t* pKey, int64_t nUnits);

// Swaps the two bytes of each unit on a little-endian machine, so that keys
// are stored high byte first; nothing on a big-endian one.
void SwapUtf16Bytes(char16_t* pText, int64_t nUnits);

// A unit as a key stores it, so that keys compared unit by unit (high byte
// first) come in code-point order: surrogates (U+D800-U+DFFF) move above
// U+E000-U+FFFF, which move down to fill their place. OrderedUnitToText
// gives the unit back.
constexpr char16_t TextUnitToOrdered(char16_t u)
{
    return u >= 0xE000 ? char16_t(u - 0x800) : u >= 0xD800 ? char16_t(u + 0x2000) : u;
}
constexpr char16_t OrderedUnitToText(char16_t u)
{
    return u >= 0xF800 ? char16_t(u - 0x2000) : u >= 0xD800 ? char16_t(u + 0x800) : u;
}
