/*
 * Expands printf-style patterns with typed arguments, checks whether two patterns ask for the same
 * arguments, and shortens text without splitting a surrogate pair. One parser serves both
 * expansion and comparison, so the two agree on where a conversion ends and which ones are known.
 * Expansion goes left to right, and a conversion it cannot fill stays in the output as written
 * instead of raising an error.
 */
#include "platform/format.h"

#include "platform/utf8_sequence.h"

#include <algorithm>
#include <cstring>
#include <vector>

// A null pointer still gives a String argument, so %s accepts it and the later arguments keep
// their places.
FormatArg::FormatArg(const char16_t* s) : m_kind(Kind::String)
{
    if (s)
        m_str = QString::fromUtf16(s);
}

FormatArg::FormatArg(const char* utf8) : m_kind(Kind::String)
{
    if (utf8)
        m_str = QString::fromUtf8(utf8);
}

namespace {

// Widths beyond this are not honoured (a language file could otherwise ask
// for a gigantic field); such a conversion is left as written.
constexpr int kMaxWidth = 1024;

struct Conversion {
    qsizetype start = 0;  // index of '%'
    qsizetype end = 0;    // one past the conversion
    bool known = false;   // a conversion this formatter handles
    bool takesArg = false;  // its type takes an argument, known or not
    bool literalPercent = false;
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    bool is64 = false;
    char16_t type = 0;
};

// Parses the conversion that starts at fmt[pos] == '%'.
Conversion ParseConversion(QStringView fmt, qsizetype pos)
{
    // The end is at least pos + 1 on every path, which is what lets the callers' loops move
    // forward.
    Conversion c;
    c.start = pos;
    qsizetype i = pos + 1;
    const qsizetype n = fmt.size();
    if (i < n && fmt[i] == u'%') {
        c.known = true;
        c.literalPercent = true;
        c.end = i + 1;
        return c;
    }
    // Leading zeros are taken here as flags, so the width starts at a non-zero digit: "%-08d"
    // gives leftAlign, zeroPad and width 8.
    while (i < n && (fmt[i] == u'-' || fmt[i] == u'0')) {
        if (fmt[i] == u'-')
            c.leftAlign = true;
        else
            c.zeroPad = true;
        ++i;
    }
    bool widthOk = true;
    while (i < n && fmt[i] >= u'0' && fmt[i] <= u'9') {
        // Digits stop counting once the width passes the limit, so it peaks at 10249 and cannot
        // overflow; the rest are still skipped as part of the conversion.
        if (c.width <= kMaxWidth)
            c.width = c.width * 10 + (fmt[i].unicode() - u'0');
        ++i;
    }
    if (c.width > kMaxWidth)
        widthOk = false;
    if (i + 2 < n && fmt[i] == u'I' && fmt[i + 1] == u'6' && fmt[i + 2] == u'4') {
        c.is64 = true;
        i += 3;
    }
    if (i >= n) {
        c.end = n;
        return c;  // a lone or cut conversion at the end
    }
    c.type = fmt[i].unicode();
    c.end = i + 1;
    switch (c.type) {
    case u'd':
    case u'u':
    case u'x':
    case u'X':
        c.takesArg = true;
        c.known = widthOk;
        break;
    case u's':
        c.takesArg = true;
        // "%I64s" is not known but still takes an argument, so the caller skips one for it.
        c.known = widthOk && !c.is64;
        break;
    default:
        // Unknown: only the '%' and what was parsed is taken as written; the
        // unknown character is copied as ordinary text.
        c.end = i;
        break;
    }
    return c;
}

QString FormatInteger(const Conversion& c, const FormatArg& a)
{
    // Read the argument the way the conversion reads it: 32 bits unless I64.
    unsigned long long bits = a.kind() == FormatArg::Kind::Unsigned ? a.asUnsigned()
                                                                     : static_cast<unsigned long long>(a.asSigned());
    // With %d an unsigned 4294967295 prints as -1, and with %x a signed -1 prints as ffffffff.
    if (!c.is64)
        bits &= 0xFFFFFFFFull;
    bool negative = false;
    unsigned long long magnitude = bits;
    if (c.type == u'd') {
        const long long v = c.is64 ? static_cast<long long>(bits)
                                   : static_cast<long long>(static_cast<int>(static_cast<unsigned>(bits)));
        if (v < 0) {
            negative = true;
            // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in
            // long long.
            magnitude = 0ull - static_cast<unsigned long long>(v);
        }
    }
    const int base = (c.type == u'x' || c.type == u'X') ? 16 : 10;
    QString digits = QString::number(magnitude, base);
    if (c.type == u'X')
        digits = digits.toUpper();
    const qsizetype len = digits.size() + (negative ? 1 : 0);
    // Zeros go in before the sign, with room left for it: -42 in "%05d" has length 3, gets two
    // zeros and becomes "-0042". Left alignment overrides zero padding.
    if (c.width > len && !c.leftAlign && c.zeroPad)
        digits = QString(c.width - len, u'0') + digits;
    if (negative)
        digits.prepend(u'-');
    return digits;
}

QString Pad(const Conversion& c, const QString& s)
{
    // The width is a minimum in UTF-16 units; longer text is never cut.
    if (c.width <= s.size())
        return s;
    const QString fill(c.width - s.size(), u' ');
    return c.leftAlign ? s + fill : fill + s;
}

}  // namespace

QString CvFormat(QStringView fmt, std::initializer_list<FormatArg> args)
{
    QString out;
    out.reserve(fmt.size() + 16);
    const FormatArg* next = args.begin();
    const FormatArg* const last = args.end();
    qsizetype i = 0;
    const qsizetype n = fmt.size();
    while (i < n) {
        const qsizetype pct = fmt.indexOf(u'%', i);
        if (pct < 0) {
            out += fmt.mid(i);
            break;
        }
        // Only the pattern is scanned, so a '%' inside an argument's text is never taken for a
        // conversion.
        out += fmt.mid(i, pct - i);
        const Conversion c = ParseConversion(fmt, pct);
        i = c.end;
        if (c.literalPercent) {
            out += u'%';
            continue;
        }
        const QStringView asWritten = fmt.mid(c.start, c.end - c.start);
        if (!c.known) {
            // Keep the later arguments in step with their conversions.
            if (c.takesArg && next != last)
                ++next;
            out += asWritten;
            continue;
        }
        if (next == last) {
            out += asWritten;
            continue;
        }
        const FormatArg& a = *next++;
        const bool wantString = c.type == u's';
        if (wantString != (a.kind() == FormatArg::Kind::String)) {
            out += asWritten;  // the argument is used up all the same
            continue;
        }
        out += Pad(c, wantString ? a.asString() : FormatInteger(c, a));
    }
    return out;
}

namespace {

// Flags and width of known conversions are dropped, so "%5d" and "%-d" both give "d", while
// "%I64d" gives "I64d". Unknown ones keep their text behind a '?', which no known entry starts
// with.
std::vector<QString> ConversionList(QStringView fmt)
{
    std::vector<QString> list;
    qsizetype i = 0;
    while ((i = fmt.indexOf(u'%', i)) >= 0) {
        const Conversion c = ParseConversion(fmt, i);
        i = c.end;
        if (c.literalPercent)
            continue;
        if (c.known)
            list.push_back((c.is64 ? QStringLiteral("I64") : QString()) + QChar(c.type));
        else
            list.push_back(u'?' + fmt.mid(c.start, c.end - c.start).toString());
    }
    return list;
}

}  // namespace

bool SameConversions(QStringView a, QStringView b)
{
    // Order counts: a pattern that swaps %s and %d does not match, since arguments are taken by
    // position.
    return ConversionList(a) == ConversionList(b);
}

QString CutFailureText(const QString& text, qsizetype nLength)
{
    if (text.size() <= nLength)
        return text;
    const qsizetype nLastLine = text.lastIndexOf(QStringLiteral("\r\n"));
    if (nLastLine < 0)
        return CutWhole(text, nLength);
    // The last line has its own allowance, so a long beginning cannot push it out. With nLength
    // 10, a 30-unit beginning and a 15-unit last line give 10 + 2 + 10 = 22 units, more than
    // nLength.
    return CutWhole(text, std::min(nLength, nLastLine)) + QStringLiteral("\r\n") +
           CutWhole(text.mid(nLastLine + 2), nLength);
}

QString CutWhole(const QString& text, qsizetype nUnits)
{
    if (text.size() <= nUnits)
        return text;
    qsizetype n = std::max<qsizetype>(nUnits, 0);
    // A high surrogate at the cut would lose its other half, so the result is one unit shorter.
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}

QString Utf8BufferText(const char* text, size_t nBufferBytes)
{
    if (!text)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t n = std::strlen(text);
    // A string that fills the buffer up to its terminator, such as 15 bytes in a buffer of 16, may
    // have been cut inside a character; a shorter one is decoded as it is.
    if (n + 1 >= nBufferBytes)
        n = Utf8WholeLength(bytes, n);
    return QString::fromUtf8(text, static_cast<qsizetype>(n));
}
