/*
 * Edits text and byte buffers that the caller owns, mostly in place, and returns the new length
 * where that can change. The text functions find the end by its zero terminator, while the case
 * conversions and byte functions rely on counts passed in. Replacement comes in three forms: a
 * shared template that builds growing results in a work copy, a variant that shifts the text to
 * the end of its own buffer, and a byte version that searches with FindBytes. They report failure
 * differently, so a caller must know which form it uses.
 */
#include "core/global_component.h"

#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Counts units before the terminator, so s must be non-null and terminated.
template <typename Ch>
int Length(const Ch* s)
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

// Stops at the first difference. A pattern measured by Length holds no zero, so the text's own
// terminator ends the comparison before anything past it is read; Replace relies on this.
template <typename Ch>
bool MatchesAt(const Ch* text, const Ch* pattern, int patternLength)
{
    for (int i = 0; i < patternLength; ++i)
        if (text[i] != pattern[i])
            return false;
    return true;
}

// Shared by the wide and narrow ReplaceInBuffer. Returns the new length, 0
// for an empty pattern or a result that does not fit, -1 when the work copy
// cannot be had.
template <typename Ch>
int ReplaceInBufferT(Ch* text, const Ch* pattern, const Ch* replacement, int capacity)
{
    if (!text || !pattern || !replacement)
        return 0;
    const int patLen = Length(pattern);
    if (patLen == 0)
        return 0;
    const int repLen = Length(replacement);
    const int len = Length(text);

    // This branch does not consult capacity. With "abcabc", pattern "abc" and replacement "x", r
    // goes 0, 3, 6 while w goes 0, 1, 2, and the result is 2.
    if (patLen >= repLen) {
        // Never grows, so the write position never passes the read position.
        int r = 0;
        int w = 0;
        while (r < len) {
            if (r + patLen <= len && MatchesAt(text + r, pattern, patLen)) {
                std::memmove(text + w, replacement, sizeof(Ch) * repLen);
                w += repLen;
                r += patLen;
            } else {
                text[w++] = text[r++];
            }
        }
        text[w] = 0;
        return w;
    }

    if (capacity <= 0)
        return 0;
    Ch* work = static_cast<Ch*>(std::malloc(sizeof(Ch) * (static_cast<size_t>(capacity) + repLen + 1)));
    if (!work)
        return -1;
    // One unit is kept for the terminator. Turning "-" into "+++" in "a-b" needs 5 units plus the
    // zero: capacity 6 returns 5, while capacity 5 has limit 4, fails on the "b" and returns 0.
    const int limit = capacity - 1;
    int w = 0;
    int r = 0;
    bool fits = true;
    while (r < len) {
        if (r + patLen <= len && MatchesAt(text + r, pattern, patLen)) {
            if (w + repLen > limit) {
                fits = false;
                break;
            }
            std::memcpy(work + w, replacement, sizeof(Ch) * repLen);
            w += repLen;
            r += patLen;
        } else {
            if (w + 1 > limit) {
                fits = false;
                break;
            }
            work[w++] = text[r++];
        }
    }
    // The caller's text is written only here, so a result that does not fit leaves it unchanged.
    if (fits) {
        std::memcpy(text, work, sizeof(Ch) * w);
        text[w] = 0;
    }
    std::free(work);
    return fits ? w : 0;
}

} // namespace

int CGlobalComponent::Trim(char16_t* text)
{
    // Trimming the right end first gives TrimLeft less to move, and TrimLeft's count is then the
    // final length. Text made only of blanks becomes empty and returns 0.
    TrimRight(text);
    return TrimLeft(text);
}

int CGlobalComponent::TrimLeft(char16_t* text)
{
    int start = 0;
    while (text[start] && IsBlank(text[start]))
        ++start;
    const int len = Length(text + start);
    // The ranges overlap, hence memmove; the extra unit carries the terminator along.
    if (start > 0)
        std::memmove(text, text + start, sizeof(char16_t) * (len + 1));
    return len;
}

int CGlobalComponent::TrimRight(char16_t* text)
{
    int len = Length(text);
    while (len > 0 && IsBlank(text[len - 1]))
        --len;
    text[len] = 0;
    return len;
}

// Only the very end of the text is examined; earlier carriage returns stay. "ab\r\n" shrinks from
// 4 units to 3, "ab\r" keeps its 3, and text without a final carriage return or pair is unchanged.
int CGlobalComponent::NormalizeLineEnd(char16_t* text)
{
    int len = Length(text);
    if (len >= 2 && text[len - 2] == u'\r' && text[len - 1] == u'\n') {
        text[len - 2] = u'\n';
        text[--len] = 0;
    } else if (len >= 1 && text[len - 1] == u'\r') {
        text[len - 1] = u'\n';
    }
    return len;
}

// Runs for count units and does not stop at a terminator, so count must lie within the buffer.
// Letters outside ASCII keep their case.
int CGlobalComponent::ToLowerAscii(char16_t* text, int count)
{
    for (int i = 0; i < count; ++i)
        if (text[i] >= u'A' && text[i] <= u'Z')
            text[i] = static_cast<char16_t>(text[i] + 0x20);
    return 1;
}

int CGlobalComponent::ToUpperAscii(char16_t* text, int count)
{
    for (int i = 0; i < count; ++i)
        if (text[i] >= u'a' && text[i] <= u'z')
            text[i] = static_cast<char16_t>(text[i] - 0x20);
    return 1;
}

int CGlobalComponent::IsWordChar(char16_t ch)
{
    // 0x80 itself falls under the ASCII test and is therefore no word character. Above it,
    // everything but the four values below counts as one, including non-ASCII punctuation.
    if (ch <= 0x80)
        return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') ||
               (ch >= u'a' && ch <= u'z') || ch == u'_';
    // The bytes of a UTF-8 byte-order mark read as single units, and the
    // mark itself.
    return ch != 0xBB && ch != 0xBF && ch != 0xEF && ch != 0xFEFF;
}

void CGlobalComponent::WipeText(QString& text)
{
    // On a shared string, data() would first make a private copy and only that would be wiped.
    // Shared text is therefore just released, and its other holders keep it.
    if (!text.isEmpty() && text.isDetached())
        explicit_bzero(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

const char* CGlobalComponent::FindBytes(const char* data, int64_t start, int64_t end,
                                        const char* pattern, int64_t patternLength)
{
    if (!data || !pattern || patternLength <= 0 || start < 0)
        return nullptr;
    // The last offset at which the whole pattern still fits before end, which is exclusive: end 10
    // and length 3 give 7. Limiting memchr to it keeps memcmp inside the range, and a pattern
    // longer than the range skips the loop.
    const int64_t last = end - patternLength;
    int64_t pos = start;
    while (pos <= last) {
        const void* hit = std::memchr(data + pos, pattern[0], static_cast<size_t>(last - pos + 1));
        if (!hit)
            return nullptr;
        pos = static_cast<const char*>(hit) - data;
        if (std::memcmp(data + pos, pattern, static_cast<size_t>(patternLength)) == 0)
            return data + pos;
        ++pos;
    }
    return nullptr;
}

int CGlobalComponent::Replace(char16_t* text, const char16_t* pattern,
                              const char16_t* replacement, int capacity)
{
    static const NoDestructor<QString> kOverflow(
        QStringLiteral("Insufficent buffer size in CGlobalComponent::Replace()"));
    if (!text || !pattern || !replacement)
        return 0;
    const int patLen = Length(pattern);
    if (patLen == 0)
        return 0;
    const int repLen = Length(replacement);
    const int len = Length(text);
    if (len >= capacity) {
        ShowMessageBox(*kOverflow, MB_ICONERROR);
        return -1;
    }

    // Work from the tail: the unread text ends exactly at the capacity, so
    // the write position may reach it but never pass it.
    char16_t* src = text + (capacity - len - 1);
    // The terminator lands on the last unit of the capacity, so the whole buffer is used as work
    // space even when the result is short.
    std::memmove(src, text, sizeof(char16_t) * (len + 1));
    char16_t* w = text;
    char16_t* r = src;
    while (*r) {
        if (MatchesAt(r, pattern, patLen)) {
            // The write may reach the first unread unit after the match. For "aXb" with "X"
            // becoming "123", capacity 6 gives w + 3 = 4 and r + 1 = 4, which fits; capacity 5
            // gives 4 against 3. On this failure the text keeps only the part already converted.
            if (w + repLen > r + patLen) {
                *w = 0;
                ShowMessageBox(*kOverflow, MB_ICONERROR);
                return -1;
            }
            std::memmove(w, replacement, sizeof(char16_t) * repLen);
            w += repLen;
            r += patLen;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return static_cast<int>(w - text);
}

int CGlobalComponent::ReplaceInBuffer(char16_t* text, const char16_t* pattern,
                                      const char16_t* replacement, int capacity)
{
    const int result = ReplaceInBufferT(text, pattern, replacement, capacity);
    // Only a failed allocation is reported here; a result that does not fit returns 0 without a
    // message.
    if (result < 0)
        ShowMessageBox(TranslateText(QStringLiteral("Fail to allocate memory!")), MB_ICONERROR);
    return result;
}

int CGlobalComponent::ReplaceInBufferA(char* text, const char* pattern, const char* replacement,
                                       int capacity)
{
    return ReplaceInBufferT(text, pattern, replacement, capacity);
}

int CGlobalComponent::ReplaceBytes(char* data, int length, int capacity, const char* pattern,
                                   int patternLength, const char* replacement,
                                   int replacementLength)
{
    // Lengths are explicit, so the data may contain zero bytes and no terminator is added. An
    // empty replacement is refused, so this cannot be used to delete a pattern.
    if (!data || !pattern || !replacement || length <= 0 || capacity <= 0 ||
        patternLength <= 0 || replacementLength <= 0 || capacity < length)
        return -1;
    char* work = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + replacementLength + 1));
    if (!work)
        return -1;
    int w = 0;
    int r = 0;
    while (r < length) {
        const char* hit = FindBytes(data, r, length, pattern, patternLength);
        if (!hit)
            break;
        const int at = static_cast<int>(hit - data);
        // Counts the unmatched run before the hit plus the replacement. For "aXbXc" with "X"
        // becoming "123", w reaches 4, then 8, and the tail makes 9: capacity 9 succeeds, capacity
        // 8 is refused at the tail check.
        if (w + (at - r) + replacementLength > capacity) {
            // A result that outgrows the buffer is refused as a whole.
            std::free(work);
            return -1;
        }
        std::memcpy(work + w, data + r, at - r);
        w += at - r;
        std::memcpy(work + w, replacement, replacementLength);
        w += replacementLength;
        r = at + patternLength;
    }
    if (w + (length - r) > capacity) {
        std::free(work);
        return -1;
    }
    std::memcpy(work + w, data + r, length - r);
    w += length - r;
    // Data changes only after every size check has passed. Bytes beyond the returned length keep
    // their old values.
    std::memcpy(data, work, w);
    std::free(work);
    return w;
}
