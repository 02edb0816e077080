#pragma once

// One step of the UTF-8 decoder: shared by the code-page converters and by
// readers that decode a text run by run.

#include <cstddef>

constexpr char16_t UTF8_REPLACEMENT_CHAR = 0xFFFD;

// Decodes the character or ill-formed subsequence that starts at s[i]
// (s[i] >= 0x80, i < n) by the "maximal subpart" rule: each ill-formed
// subsequence becomes one U+FFFD, so a bad byte never swallows the valid
// text after it. Its units go to put(unit); returns the index after it.
// With bFinal false, a valid start of a character cut by n puts nothing and
// returns i: the bytes from i belong with the next run.
template <class Put>
inline size_t DecodeUtf8Sequence(const unsigned char* s, size_t i, size_t n, bool bFinal, Put&& put)
{
    const unsigned char c = s[i];
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;  // no encoded surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        put(UTF8_REPLACEMENT_CHAR);
        return i + 1;
    }
    size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= n) {
            if (!bFinal)
                return i;
            put(UTF8_REPLACEMENT_CHAR);
            return j;
        }
        const unsigned char t = s[j];
        const unsigned char l = k == 0 ? lo : 0x80;
        const unsigned char h = k == 0 ? hi : 0xBF;
        if (t < l || t > h) {
            put(UTF8_REPLACEMENT_CHAR);
            return j;  // the lead and the valid continuation bytes seen
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp >= 0x10000) {
        cp -= 0x10000;
        put(static_cast<char16_t>(0xD800 + (cp >> 10)));
        put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        put(static_cast<char16_t>(cp));
    }
    return j;
}

// The length of s[0, n) without a character its end cuts (a valid start
// whose last bytes are missing), for a text a fixed buffer cut short.
inline size_t Utf8WholeLength(const unsigned char* s, size_t n)
{
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t next = DecodeUtf8Sequence(s, i, n, false, [](char16_t) {});
        if (next == i)
            return i;
        i = next;
    }
    return n;
}
