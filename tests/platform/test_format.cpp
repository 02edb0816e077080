#include "platform/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

struct FormatCase {
    const char16_t* fmt;
    std::function<QString()> run;
    const char16_t* expected;
};

#define CASE(fmt, expected, ...) \
    FormatCase { u"" fmt, [] { return CvFormat(u"" fmt, {__VA_ARGS__}); }, u"" expected }

TEST(CvFormat, Conversions)
{
    const QString name = QStringLiteral("na\u00efve");
    const std::vector<FormatCase> cases = {
        CASE("%d", "-5", -5),
        CASE("%5d|", "   42|", 42),
        CASE("%-5d|", "42   |", 42),
        CASE("%05d", "-0042", -42),
        CASE("%-05d|", "-42  |", -42),
        CASE("%u", "4294967295", -1),
        CASE("%d", "-1", 4294967295u),
        CASE("%d", "5", (1LL << 32) + 5),  // 32 bits unless I64
        CASE("%x %X", "ff FF", 255, 255),
        CASE("%02X%02X", "0AFF", 10, 255),
        CASE("%02X", "1FF", 0x1FF),
        CASE("%x", "ffffffff", -1),
        CASE("%I64d", "-9223372036854775808", static_cast<long long>(INT64_MIN)),
        CASE("%I64d", "9223372036854775807", static_cast<long long>(INT64_MAX)),
        CASE("%I64u", "18446744073709551615", static_cast<unsigned long long>(UINT64_MAX)),
        CASE("%I64x", "ffffffffffffffff", -1LL),
        CASE("%I64d", "-3", -3),  // an int widened
        CASE("%015I64d", "000000000000123", 123LL),
        CASE("%020I64d", "-0000000000000000007", -7LL),
        CASE("%d%%", "50%", 50),
        CASE("%s", "h\u00e9llo", "h\xC3\xA9llo"),
        CASE("[%6s][%-6s]", "[  wide][wide  ]", u"wide", u"wide"),
        CASE("%2s", "long", "long"),
        CASE("%s", "", static_cast<const char*>(nullptr)),
        CASE("plain", "plain"),
        CASE("%d", "1", 1, 2),  // extra arguments are ignored
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.run(), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.fmt).toStdString();
    EXPECT_EQ(CvFormat(u"\"%s\" has %I64d lines", {name, 12LL}), QStringLiteral("\"na\u00efve\" has 12 lines"));
    EXPECT_EQ(CvFormat(u"%s", {QStringView(name)}), name);
}

// A bad format or argument list never reads outside the arguments: the
// conversion is left as written, and an argument of the wrong kind is used
// up so later conversions keep their own arguments.
TEST(CvFormat, MismatchesAreLeftAsWritten)
{
    const std::vector<FormatCase> cases = {
        CASE("%d", "%d", "text"),
        CASE("%s", "%s", 5),
        CASE("%s and %d", "a and %d", "a"),
        CASE("%d %s", "%d y", "x", "y"),
        CASE("%05I64d!", "%05I64d!"),
        CASE("%c %d", "%c 7", 7),           // unknown conversions take nothing
        CASE("%5.2f %d", "%5.2f 3", 3),
        CASE("%I64s %d", "%I64s 2", "a", 2),  // known type, bad size: used up
        CASE("%99999d %d", "%99999d 2", 1, 2),
        CASE("100%", "100%"),
        CASE("%-", "%-"),
        CASE("%I6", "%I6"),
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.run(), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.fmt).toStdString();
}

TEST(SameConversions, ComparesTheSequenceOfConversions)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool same;
    };
    const std::vector<Case> cases = {
        {u"%s of %d", u"%s von %d", true},
        {u"%s of %d", u"%d von %s", false},
        {u"%s %d", u"%5s: %-3d", true},  // flags and widths may differ
        {u"%d", u"%I64d", false},
        {u"%x", u"%X", false},
        {u"%d", u"%d %d", false},
        {u"%s", u"", false},
        {u"100%%", u"100 %%", true},
        {u"no conversions", u"keine", true},
        {u"%I64d / %I64d", u"%015I64d / %I64d", true},
        {u"%c", u"%s", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameConversions(c.a, c.b), c.same)
            << QString::fromUtf16(c.a).toStdString() << " vs " << QString::fromUtf16(c.b).toStdString();
}

}  // namespace

// A cut failure text keeps its last line (a refusal's new fingerprint)
// whole; a single line is cut as it is, never inside a character.
TEST(CutFailureText, KeepsTheLastLineWhole)
{
    const QString longLine(300, u'a');
    const QString face = QString::fromUcs4(U"\U0001F600");
    const QString fingerprint = "The new certificate's SHA-256 fingerprint is " + QString(95, u'F') + ".";
    const struct {
        QString text;
        QString cut;
    } cases[] = {
        {"short\r\nlast", "short\r\nlast"},
        {longLine, longLine.left(239)},
        {longLine + "\r\n" + fingerprint, longLine.left(239) + "\r\n" + fingerprint},
        // The last line begins within the bound but would be cut.
        {QString(200, u'a') + "\r\n" + fingerprint, QString(200, u'a') + "\r\n" + fingerprint},
        // A hostile last line is itself bounded.
        {"x\r\n" + longLine, "x\r\n" + longLine.left(239)},
        // Characters of two units: 119 of them, the 120th would be cut.
        {face.repeated(150), face.repeated(119)},
        {"x" + face.repeated(150), "x" + face.repeated(119)},
        {face.repeated(150) + "\r\nx" + face.repeated(150),
         face.repeated(119) + "\r\nx" + face.repeated(119)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutFailureText(c.text, 239), c.cut) << c.text.toStdString();
}

// A library's error buffer filled to its end lost part of its last
// character: that part is left out, never shown as U+FFFD. A text that
// did not fill the buffer is taken as it is.
TEST(Utf8BufferText, LeavesOutTheCharacterTheBufferCut)
{
    const QByteArray face = "\xF0\x9F\x98\x80";
    const struct {
        QByteArray text;
        size_t nBuffer;
        QString shown;
    } cases[] = {
        {"abc", 4, "abc"},
        {"ab" + face.left(1), 4, "ab"},
        {"a" + face.left(2), 4, "a"},
        {face.left(3), 4, ""},
        {face + face.left(3), 8, QString::fromUtf8(face)},
        {"caf\xC3", 5, "caf"},
        // Not cut by the buffer: what the text holds.
        {"ab" + face.left(1), 8, QString::fromUtf8("ab" + face.left(1))},
        // An invalid byte before the end is the text's own.
        {"a\xFF" "b", 4, QString::fromUtf8("a\xFF" "b")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8BufferText(c.text.constData(), c.nBuffer), c.shown) << c.text.toHex().toStdString();
    EXPECT_EQ(Utf8BufferText(nullptr, 8), QString());
}
