/*
 * Converts between the bytes of a file name and UTF-16 text, keeping bytes that are not UTF-8 as
 * lone low surrogates. Decoding accepts strictly well-formed sequences and escapes the rest byte
 * by byte; encoding turns the escapes back into bytes. The functions that walk UTF-16 step over
 * whole surrogate pairs before they test for an escape, since a pair's low half can have an
 * escape's value.
 */
#include "platform/native_path.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at p (at most n bytes), 0
// when none starts there.
int SequenceLength(const unsigned char* p, qsizetype n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int nLength = 0;
    // Narrowed below for some lead bytes, so that a character has one spelling. Were E0 80 AF
    // accepted, it would decode to U+002F and go back as the single byte 2F, another name.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        nLength = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so p[1] is not read past the end; the loop below starts at the
    // third byte, as the second has had its range checked here.
    if (n < nLength || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < nLength; ++i)
        if (!IsContinuation(p[i]))
            return 0;
    return nLength;
}

// Bytes below 0x80 are well-formed alone and never escaped, so U+DC00..U+DC7F count as ordinary
// lone surrogates.
bool IsEscape(char16_t u) { return u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF; }

} // namespace

QString PathFromNative(QByteArrayView bytes)
{
    // Nearly every name is valid UTF-8: Qt's decoder is the faster one then,
    // but it drops a leading EF BB BF, which is part of a name here.
    if (bytes.isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const int nLength = SequenceLength(p + i, n - i);
        if (nLength == 0) {
            out.append(QChar(char16_t(kEscapeBase + p[i])));
            // Only one byte is passed, and the next is tested anew: E2 82 62 gives U+DCE2, U+DC82
            // and then a plain b.
            ++i;
            continue;
        }
        char32_t c = 0;
        switch (nLength) {
        case 1: c = p[i]; break;
        case 2: c = char32_t(p[i] & 0x1F) << 6 | (p[i + 1] & 0x3F); break;
        case 3: c = char32_t(p[i] & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F); break;
        default:
            c = char32_t(p[i] & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 | char32_t(p[i + 2] & 0x3F) << 6 |
                (p[i + 3] & 0x3F);
            break;
        }
        if (c >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
        i += nLength;
    }
    return out;
}

QByteArray PathToNative(QStringView path)
{
    QByteArray out;
    out.reserve(path.size() * 3);
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = path[i].unicode();
        // Pairs come first: U+10080 is D800 DC80, and its second half alone would pass as the
        // escaped byte 80.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(path[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), path[i + 1].unicode());
            ++i;
        } else if (IsEscape(char16_t(c))) {
            // Appended raw: U+DCE9 becomes the byte E9, where the encoding below would make three
            // bytes of it.
            out.append(char(c - kEscapeBase));
            continue;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;  // a lone surrogate no folder gave
        }
        if (c < 0x80) {
            out.append(char(c));
        } else if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        } else {
            out.append(char(0xF0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

QString DisplayPath(QStringView text)
{
    QString out = text.toString();
    // One unit replaces one, so the length and the positions in the text stay the same.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t u = out[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < out.size() && QChar::isLowSurrogate(out[i + 1].unicode()))
            ++i;
        else if (IsEscape(u))
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

bool HoldsEscapedBytes(QStringView path)
{
    // The first escape decides; an empty path holds none.
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode()))
            ++i;
        else if (IsEscape(u))
            return true;
    }
    return false;
}
