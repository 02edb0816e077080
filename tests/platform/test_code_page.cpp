/*
 * Checks the conversions between UTF-16, UTF-8 and the Windows code pages, from fixed examples up
 * to sweeps over the supported pages. The sweeps find their pages through SupportedPages and
 * convert through DecodeExact and EncodeExact, whose buffers fit the data exactly so that an
 * overrun can be noticed. Their results are held against Python's codecs and against the same text
 * converted piece by piece. The last part covers how environment variables choose the ANSI page.
 * That choice is remembered, so ResetAnsiCodePageForTests has to run after each change to the
 * environment and before the next query.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Passes the length explicitly, so embedded NULs survive into the comparison.
std::u16string Wide(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

std::string Bytes(const QByteArray& b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString FromWide(const std::u16string& s)
{
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

TEST(Utf8, RoundTripsEveryLength)
{
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    // The cases climb from one to four bytes a character. U+1F600 is two UTF-16 units, D83D DE00,
    // but one four-byte sequence, F0 9F 98 80. The string with a NUL needs an explicit length, or
    // its literal would end after "a".
    const std::vector<Case> cases = {
        {u"plain ASCII", "plain ASCII"},
        {u"caf\u00e9", "caf\xC3\xA9"},
        {u"\u20ac 5", "\xE2\x82\xAC 5"},
        {u"\U0001F600!", "\xF0\x9F\x98\x80!"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        // A leading U+FEFF is text here, not a byte-order mark to drop.
        {u"\uFEFFx", "\xEF\xBB\xBFx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes(WideToUtf8(FromWide(c.wide))), c.utf8);
        EXPECT_EQ(Wide(Utf8ToWide(c.utf8.data(), static_cast<qsizetype>(c.utf8.size()))), c.wide);
    }
}

TEST(Utf8, InvalidInputGivesReplacementPerMaximalSubpart)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    // Bytes that could still begin a valid sequence share one U+FFFD: F0 9F 98 before "x" gives
    // one. In E0 80 80 the first 80 cannot follow E0, so each byte is a fault of its own and gives
    // three. Literals are split before "A" because a hex escape would take it in as another digit.
    const std::vector<Case> cases = {
        {"\x80", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},                          // cut at the end
        {"\xE2\x82" "A", u"\uFFFD" "A"},                // cut in the middle
        {"\xF0\x9F\x98x", u"\uFFFDx"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},        // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xF5\xFF\xFE", u"\uFFFD\uFFFD\uFFFD"},
        {"ok\xC3\xA9\xA9ok", u"ok\u00e9\uFFFDok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wide(Utf8ToWide(c.in.data(), static_cast<qsizetype>(c.in.size()))), c.out)
            << "input " << QByteArray::fromStdString(c.in).toHex().constData();
}

TEST(Utf8, LoneSurrogatesEncodeAsReplacement)
{
    struct Case {
        std::u16string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {u"a\xD800" "b", "a\xEF\xBF\xBD" "b"},
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
        {u"x\xD83D", "x\xEF\xBF\xBD"},                  // high surrogate last
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bytes(WideToUtf8(FromWide(c.in))), c.out);
}

TEST(BufferConverters, WindowsLengthRules)
{
    // Three characters in four bytes, since U+00E9 takes two, and then the NUL. With length -1
    // that makes 4 units.
    const char* src = "h\xC3\xA9!";
    // -1: through the NUL, which is counted.
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, -1, nullptr, 0), 4);
    // An explicit length stops after three bytes, "h" and U+00E9, and adds no NUL to the count.
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, 3, nullptr, 0), 2);
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, 0, nullptr, 0), 0);
    char16_t w[8];
    // The filler shows whether a call that fails for lack of room has already written to the
    // buffer.
    std::fill(std::begin(w), std::end(w), u'#');
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, -1, w, 3), 0);  // too small
    EXPECT_EQ(w[0], u'#');
    // Capacity equal to the need is enough; one unit less failed above.
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, -1, w, 4), 4);
    EXPECT_EQ(std::u16string(w, 4), std::u16string(u"h\u00e9!\0", 4));

    const char16_t* wide = u"\u00e9\u20ac";
    // Two bytes for U+00E9, three for U+20AC and one for the NUL make 6, so the capacity of 5
    // below fails. With an explicit length of 2 the NUL drops out and 5 is enough.
    EXPECT_EQ(CvWideCharToMultiByte(CP_UTF8, wide, -1, nullptr, 0), 6);
    char b[8];
    std::fill(std::begin(b), std::end(b), '#');
    EXPECT_EQ(CvWideCharToMultiByte(CP_UTF8, wide, -1, b, 5), 0);
    EXPECT_EQ(b[0], '#');
    EXPECT_EQ(CvWideCharToMultiByte(CP_UTF8, wide, 2, b, 5), 5);
    EXPECT_EQ(std::string(b, 5), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(CvWideCharToMultiByte(1252, wide, -1, b, 8), 3);
    EXPECT_EQ(std::string(b, 3), std::string("\xE9\x80\0", 3));

    // Zero also reports failure, so a caller cannot tell an unknown page or a null source from an
    // empty result by the return value alone.
    EXPECT_EQ(CvMultiByteToWideChar(12345, src, -1, w, 8), 0);  // unknown page
    EXPECT_FALSE(IsCodePageSupported(12345));
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, nullptr, -1, w, 8), 0);
}

TEST(Cp1252, TableMatchesDesktopAndRoundTripsEveryByte)
{
    // Covers bytes 0x80 to 0x9F. The five that have no character in 1252 (81, 8D, 8F, 90, 9D)
    // stand for the control of the same number, which is what lets them survive the way back.
    const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString wide = AnsiToWide(all.constData(), all.size(), 1252);
    ASSERT_EQ(wide.size(), 256);
    for (int b = 0; b < 256; ++b) {
        // Byte 0x80 is looked up as high[0], U+20AC, while a byte outside that range, such as
        // 0xE9, is its own code point.
        const char16_t expected = (b >= 0x80 && b <= 0x9F) ? high[b - 0x80] : static_cast<char16_t>(b);
        EXPECT_EQ(wide[b].unicode(), expected) << "byte " << b;
    }
    // Starts as true, so the converter has to clear it when nothing was replaced.
    bool usedDefault = true;
    char back[256];
    EXPECT_EQ(CvWideCharToMultiByte(1252, reinterpret_cast<const char16_t*>(wide.utf16()), 256, back, 256,
                                    &usedDefault),
              256);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(QByteArray(back, 256), all);
}

TEST(Cp1252, UnmappableBecomesQuestionMark)
{
    // U+0100, a C1 control the page has no byte for, and a surrogate pair
    // (one character, one '?').
    const std::u16string in = u"a\u0100\u0080\U0001F600z";
    bool usedDefault = false;
    char out[16];
    const int n = CvWideCharToMultiByte(1252, in.data(), static_cast<int>(in.size()), out, 16, &usedDefault);
    // U+0080 is lost although U+0081 would survive: byte 0x80 already means the euro sign, so no
    // byte is left for that control.
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "a???z");
    EXPECT_TRUE(usedDefault);
}

TEST(DoubleBytePages, Cp936BothWaysThroughIconv)
{
    // Mixes lengths on purpose: "A" and the euro sign (0x80) take one byte each, the two Chinese
    // characters two bytes each.
    const std::string gbk = "A\xD6\xD0\xCE\xC4\x80";  // "A中文€"
    EXPECT_EQ(Wide(AnsiToWide(gbk.data(), static_cast<qsizetype>(gbk.size()), 936)), u"A\u4e2d\u6587\u20ac");
    EXPECT_EQ(Bytes(WideToAnsi(u"A\u4e2d\u6587\u20ac", 936)), gbk);

    // Thai and an emoji are not in the page: one '?' each.
    bool usedDefault = false;
    const std::u16string in = u"\u4e2d\u0e01\U0001F600.";
    char out[16];
    const int n = CvWideCharToMultiByte(936, in.data(), static_cast<int>(in.size()), out, 16, &usedDefault);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "\xD6\xD0??.");
    EXPECT_TRUE(usedDefault);

    // A lead byte without its trail byte at the end of the input.
    const std::string cut = "\xD6\xD0\xD6";
    EXPECT_EQ(Wide(AnsiToWide(cut.data(), static_cast<qsizetype>(cut.size()), 936)), u"\u4e2d\uFFFD");
}

TEST(DoubleBytePages, Cp932ShiftJis)
{
    const std::string sjis = "\x82\xA0\x88\x9F";  // あ亜
    EXPECT_EQ(Wide(AnsiToWide(sjis.data(), static_cast<qsizetype>(sjis.size()), 932)), u"\u3042\u4e9c");
    EXPECT_EQ(Bytes(WideToAnsi(u"\u3042\u4e9c", 932)), sjis);
}

TEST(DoubleBytePages, LeadByteTables)
{
    struct Case {
        int cp;
        unsigned char b;
        bool lead;
    };
    // Probes both sides of the range limits. In 932 the lead bytes are 81 to 9F and E0 to FC, with
    // single-byte characters between them. UTF-8 has multi-byte sequences but no lead bytes in
    // this sense, so C3 gives false.
    const std::vector<Case> cases = {
        {932, 0x80, false}, {932, 0x81, true}, {932, 0x9F, true}, {932, 0xA0, false}, {932, 0xDF, false},
        {932, 0xE0, true},  {932, 0xFC, true}, {932, 0xFD, false}, {936, 0x80, false}, {936, 0x81, true},
        {936, 0xFE, true},  {936, 0xFF, false}, {949, 0xB0, true}, {950, 0xA4, true}, {950, 0x7F, false},
        {1252, 0x81, false}, {CP_UTF8, 0xC3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDBCSLeadByte(c.cp, c.b), c.lead) << c.cp << " " << int(c.b);
}

TEST(SingleBytePages, IconvPageKeepsUndefinedC1Bytes)
{
    const std::string ru = "\xCF\xF0\xE8\xE2\xE5\xF2";  // Привет
    EXPECT_EQ(Wide(AnsiToWide(ru.data(), static_cast<qsizetype>(ru.size()), 1251)), u"\u041f\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(Bytes(WideToAnsi(u"\u041f\u0440\u0438\u0432\u0435\u0442", 1251)), ru);
    // 0x98 has no character in 1251; it maps to U+0098 and back.
    EXPECT_EQ(Wide(AnsiToWide("\x98", 1, 1251)), u"\u0098");
    EXPECT_EQ(Bytes(WideToAnsi(u"\u0098", 1251)), "\x98");
    EXPECT_EQ(Bytes(WideToAnsi(u"\u00e9", 1251)), "?");
}

// ------------------------------------------------------------ every page

// Decodes exactly n bytes from a heap buffer of that size, so a read past
// the end is caught by the address checker.
std::u16string DecodeExact(int cp, const std::string& bytes)
{
    // Holds no terminator, so a converter that looked for one would run off the end.
    std::unique_ptr<char[]> buf(new char[bytes.size()]);
    std::memcpy(buf.get(), bytes.data(), bytes.size());
    const int n = static_cast<int>(bytes.size());
    // A byte gives at most two units.
    std::unique_ptr<char16_t[]> out(new char16_t[2 * bytes.size()]);
    // Needing more than two units a byte would make the call return 0. That comes out as an empty
    // string, which the sweeps report as a fault.
    const int got = CvMultiByteToWideChar(cp, buf.get(), n, out.get(), 2 * n);
    return std::u16string(out.get(), static_cast<size_t>(got > 0 ? got : 0));
}

// Measures first, then converts into a buffer of exactly that size. If the two passes disagreed
// and the second needed more, it would fail and the result would be empty. The flag a caller sees
// is that of the last pass made.
std::string EncodeExact(int cp, const std::u16string& wide, bool* usedDefault = nullptr)
{
    std::unique_ptr<char16_t[]> buf(new char16_t[wide.size()]);
    std::memcpy(buf.get(), wide.data(), wide.size() * sizeof(char16_t));
    const int n = static_cast<int>(wide.size());
    const int need = CvWideCharToMultiByte(cp, buf.get(), n, nullptr, 0, usedDefault);
    if (need <= 0)
        return {};
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(need)]);
    const int got = CvWideCharToMultiByte(cp, buf.get(), n, out.get(), need, usedDefault);
    return std::string(out.get(), static_cast<size_t>(got > 0 ? got : 0));
}

bool EndsWith(const std::u16string& s, std::u16string_view tail)
{
    return s.size() >= tail.size() && std::u16string_view(s).substr(s.size() - tail.size()) == tail;
}

std::string Hex(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toHex(' ').toStdString();
}

// Used in failure messages, where lone surrogates and controls would not print readably. U+00E9
// comes out as "00e9" followed by a space.
std::string HexUnits(const std::u16string& s)
{
    std::string r;
    for (const char16_t c : s)
        r += QString::number(c, 16).rightJustified(4, u'0').toStdString() + ' ';
    return r;
}

// Every code page the converters take that reads ASCII as itself (the
// tables below append "\nab"; EBCDIC pages are taken too, but read those
// bytes as other letters).
const std::vector<int>& SupportedPages()
{
    // Built on first use and kept, because the scan tries tens of thousands of page numbers and
    // several tests need the list.
    static std::vector<int> pages = [] {
        std::vector<int> v;
        const std::string ascii = "\t\r\n 09AZaz";
        // Starts after 0, the number of CP_ACP, and stops before 65000 and 65001, which Windows
        // gives to UTF-7 and UTF-8.
        for (int cp = 1; cp < 65000; ++cp) {
            if (IsCodePageSupported(cp) && DecodeExact(cp, ascii) == u"\t\r\n 09AZaz")
                v.push_back(cp);
        }
        return v;
    }();
    return pages;
}

TEST(EveryCodePage, ListHoldsTheDesktopPagesAndEbcdicReadsAsItsTable)
{
    const std::vector<int>& pages = SupportedPages();
    auto has = [&](int cp) { return std::find(pages.begin(), pages.end(), cp) != pages.end(); };
    // Without this check an empty or shortened list would let the sweeps below pass while testing
    // little or nothing.
    for (int cp : {437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 874, 932, 936, 949, 950,
                   1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 1361, 10007, 819, 912, 915, 1167})
        EXPECT_TRUE(has(cp)) << cp;
    ASSERT_TRUE(IsCodePageSupported(500));
    // In this EBCDIC page 81 and 82 are "a" and "b", C1 is "A" and 25 is the line feed, so it
    // fails the ASCII filter of SupportedPages although it is supported.
    EXPECT_TRUE(DecodeExact(500, "\x81\x82\xC1\x25") == u"abA\n");
}

// Every byte and every pair, exactly sized, and the same followed by
// "\nab": never a read past the end, never a valid byte lost after a fault.
TEST(EveryCodePage, EveryByteAndPairDecodesAndKeepsWhatFollows)
{
    // The newline is there to stop a dangling lead byte: 0x0A is no valid trail byte in the
    // double-byte pages, whereas "a" (0x61) is one in 932 and could rightly be swallowed.
    const std::u16string tail = u"\nab";
    for (const int cp : SupportedPages()) {
        SCOPED_TRACE(cp);
        const bool single = IsSingleByteCodePage(cp);
        int failures = 0;
        // Gives up on a page after five failures, so one broken table does not flood the log with
        // up to 65536 pairs.
        for (int b1 = 0; b1 < 256 && failures < 5; ++b1) {
            const std::string one(1, static_cast<char>(b1));
            const std::u16string w1 = DecodeExact(cp, one);
            // A byte must leave some trace, if only U+FFFD. On a single-byte page it is exactly
            // one unit; on other pages a lone lead byte may come out differently.
            if (w1.empty() || (single && w1.size() != 1)) {
                ADD_FAILURE() << "byte " << Hex(one) << " gives " << HexUnits(w1);
                ++failures;
            }
            if (!EndsWith(DecodeExact(cp, one + "\nab"), tail)) {
                ADD_FAILURE() << "byte " << Hex(one) << " then \\nab";
                ++failures;
            }
            if (single)
                continue;  // a pair is two table lookups
            for (int b2 = 0; b2 < 256 && failures < 5; ++b2) {
                const std::string two = one + static_cast<char>(b2);
                const std::u16string w2 = DecodeExact(cp, two);
                // Two units cover both a surrogate pair and two separate characters; an empty
                // result means input vanished without a replacement.
                if (w2.empty() || w2.size() > 2) {
                    ADD_FAILURE() << "pair " << Hex(two) << " gives " << HexUnits(w2);
                    ++failures;
                }
                const std::u16string w3 = DecodeExact(cp, two + "\nab");
                if (!EndsWith(w3, tail)) {
                    ADD_FAILURE() << "pair " << Hex(two) << " then \\nab gives " << HexUnits(w3);
                    ++failures;
                }
            }
        }
    }
}

// What Python's codec for each page reads as one character: "cp page\n",
// then "bytes-hex code-point-hex round-trips(0/1)" a line.
constexpr char kPythonTables[] = R"(
import codecs, sys
for arg in sys.argv[1:]:
    cp, single = int(arg.split(':')[0]), arg.split(':')[1] == '1'
    name = {10007: 'mac_cyrillic'}.get(cp, 'cp%d' % cp)
    try:
        codecs.lookup(name)
    except LookupError:
        continue
    out = ['cp %d' % cp]
    inputs = [bytes([b]) for b in range(256)]
    if not single:
        inputs += [bytes([a, b]) for a in range(0x80, 256) for b in range(256)]
    for raw in inputs:
        try:
            text = raw.decode(name)
        except UnicodeDecodeError:
            continue
        if len(text) != 1:
            continue
        try:
            back = text.encode(name) == raw
        except UnicodeEncodeError:
            back = False
        out.append('%s %x %d' % (raw.hex(), ord(text), back))
    sys.stdout.write('\n'.join(out) + '\n')
)";

struct PythonEntry {
    std::string bytes;
    char32_t ch;
    // False when Python writes the character as different bytes or cannot write it at all, as
    // happens with duplicate codes.
    bool roundTrips;
};

// Runs the script once for the whole list and sorts its output by page. Pages Python has no codec
// for are missing from the map. A failed or timed-out run gives an empty map, which the caller
// notices through its list of required pages.
std::map<int, std::vector<PythonEntry>> PythonTables(const std::vector<int>& pages)
{
    std::map<int, std::vector<PythonEntry>> tables;
    QStringList args{QStringLiteral("-c"), QString::fromLatin1(kPythonTables)};
    // Gives arguments such as "1252:1" and "932:0"; the second number tells the script whether to
    // skip the pairs.
    for (const int cp : pages)
        args << QStringLiteral("%1:%2").arg(cp).arg(IsSingleByteCodePage(cp) ? 1 : 0);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), args);
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return tables;
    std::vector<PythonEntry>* current = nullptr;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // Two fields open a page, as in "cp 932"; three are an entry, as in "82a0 3042 1". The
        // empty piece after the last newline has one field and is ignored.
        if (f.size() == 2 && f[0] == "cp") {
            // Keeping this pointer is sound because std::map does not move its elements when
            // further pages are inserted.
            current = &tables[f[1].toInt()];
        } else if (f.size() == 3 && current) {
            current->push_back({QByteArray::fromHex(f[0]).toStdString(), char32_t(f[1].toUInt(nullptr, 16)),
                                f[2] == "1"});
        }
    }
    return tables;
}

std::u16string Utf16Of(char32_t c)
{
    if (c < 0x10000)
        return std::u16string(1, static_cast<char16_t>(c));
    // For U+1F600 this leaves F600: the upper bits give 3D and so D83D, the lower ten give 200 and
    // so DE00.
    c -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// Every byte, and on a double-byte page every pair, that Python's codec
// reads as a character is read as one character here (vendor tables may
// differ in which one) and written back as its bytes.
TEST(EveryCodePage, WhatPythonReadsIsReadAndWrittenBack)
{
    // A missing interpreter fails the test instead of skipping it, so the comparison cannot drop
    // out unnoticed.
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) << "the comparison needs Debian's python3";
    const std::vector<int>& pages = SupportedPages();
    const auto tables = PythonTables(pages);
    // Pages without a Python table are passed over by the loop below, so the important ones are
    // required by name here.
    for (int cp : {874, 932, 936, 949, 950, 1250, 1251, 1253, 1254, 1255, 1256, 1258, 1361, 437, 866})
        EXPECT_TRUE(tables.count(cp)) << "no Python table for " << cp;
    for (const auto& [cp, entries] : tables) {
        SCOPED_TRACE(cp);
        // Failures end the page at five. Vendor differences are tolerated up to 300 or a twentieth
        // of the entries, whichever is larger: 20000 entries allow 1000.
        int failures = 0, vendor = 0;
        for (const PythonEntry& e : entries) {
            if (failures >= 5)
                break;
            const std::u16string ours = DecodeExact(cp, e.bytes);
            // A character beyond U+FFFF arrives as two units, so these count as one only if they
            // are a high surrogate followed by a low one.
            const bool oneChar = ours.size() == 1 || (ours.size() == 2 && QChar::isHighSurrogate(ours[0]) &&
                                                      QChar::isLowSurrogate(ours[1]));
            // U+FFFD counts as a failed read unless Python reads the same bytes as U+FFFD too.
            if (!oneChar || (ours[0] == 0xFFFD && e.ch != 0xFFFD)) {
                ADD_FAILURE() << Hex(e.bytes) << " is U+" << std::hex << uint32_t(e.ch) << " but reads as "
                              << HexUnits(ours);
                ++failures;
                continue;
            }
            bool usedDefault = false;
            const std::string back = EncodeExact(cp, ours, &usedDefault);
            if (ours == Utf16Of(e.ch) && e.roundTrips && back == e.bytes && !usedDefault)
                continue;
            // Same character, but different bytes came back. That is an error only if the text was
            // lost on the way; a duplicate code that reads the same falls through and is counted
            // as a vendor difference.
            if (ours == Utf16Of(e.ch) && e.roundTrips && (usedDefault || DecodeExact(cp, back) != ours)) {
                ADD_FAILURE() << Hex(e.bytes) << " writes back as " << Hex(back);
                ++failures;
                continue;
            }
            // Python does not get the original bytes back either, so nothing is asked of the way
            // back here.
            if (ours == Utf16Of(e.ch) && !e.roundTrips)
                continue;
            // Another vendor's character, or another of a character's
            // duplicate codes (932 writes its IBM code for NEC's ED 40): at
            // least what is read is written as the page's own.
            ++vendor;
            if (usedDefault || DecodeExact(cp, back) != ours) {
                ADD_FAILURE() << Hex(e.bytes) << " reads as " << HexUnits(ours) << " which writes as " << Hex(back);
                ++failures;
            }
        }
        // The tables differ in a few places only.
        EXPECT_LE(vendor, std::max<int>(300, static_cast<int>(entries.size() / 20))) << "vendor differences";
    }
}

// Random UTF-16 with lone surrogates, the page's own characters and ones it
// lacks, then "\nab": the end survives, and the whole is written as its
// characters are one by one (one '?' for each that the page lacks, nothing
// dropped or doubled around a fault).
TEST(EveryCodePage, RandomTextWithLoneSurrogatesKeepsWhatFollows)
{
    // The fixed seed and plain modulo make each run produce the same texts. The generator is
    // shared by the pages, so adding or removing one changes the texts of those after it.
    std::mt19937 rng(20261218);
    for (const int cp : SupportedPages()) {
        SCOPED_TRACE(cp);
        // The page's own characters, from its single bytes and some pairs.
        std::vector<std::u16string> own;
        // Control bytes below 0x20 stay out, and so do bytes that read as U+FFFD, such as a lone
        // lead byte.
        for (int b = 0x20; b < 256; ++b) {
            const std::u16string w = DecodeExact(cp, std::string(1, static_cast<char>(b)));
            if (w.size() == 1 && w[0] != 0xFFFD)
                own.push_back(w);
        }
        // These are 200 attempts, not 200 characters, since pairs without a character are dropped.
        // On a single-byte page the condition ends the loop at once.
        for (int i = 0; i < 200 && !IsSingleByteCodePage(cp); ++i) {
            // Lead bytes run from 81 to FE and trail bytes from 40 to FE. The braces fix the order
            // of the two draws, so the sequence stays repeatable.
            const std::string pair{static_cast<char>(0x81 + rng() % 0x7E), static_cast<char>(0x40 + rng() % 0xBF)};
            const std::u16string w = DecodeExact(cp, pair);
            if (w.size() == 1 && w[0] != 0xFFFD)
                own.push_back(w);
        }
        ASSERT_FALSE(own.empty());
        for (int round = 0; round < 20; ++round) {
            // Written whole, the text gives what its pieces give one by one.
            std::u16string text;
            std::string pieces;
            for (int k = 0; k < 30; ++k) {
                std::u16string piece;
                switch (rng() % 6) {
                case 0:  // a lone surrogate; a low one never after a high one
                    piece = static_cast<char16_t>(0xD800 + rng() % 0x800);
                    // A low surrogate right after a high one would join it into a real character:
                    // the whole text would then give one '?' where the two pieces give two. The
                    // "x" keeps them apart.
                    if (piece[0] >= 0xDC00 && !text.empty() && QChar::isHighSurrogate(text.back()))
                        piece = u"x";
                    break;
                case 1: piece = u"\U0001F600"; break;
                // Ranges from U+0100 to U+D7FF, just short of the surrogates, so most pages lack
                // many of these characters.
                case 2: piece = static_cast<char16_t>(0x100 + rng() % 0xD700); break;
                default: piece = own[rng() % own.size()]; break;
                }
                text += piece;
                // Each piece is converted on its own, with no neighbour that could influence it;
                // the text as a whole has to match their sum.
                pieces += EncodeExact(cp, piece);
            }
            text += u"\nab";
            const std::string bytes = EncodeExact(cp, text);
            EXPECT_EQ(bytes, pieces + "\nab") << HexUnits(text) << "-> " << Hex(bytes);
        }
    }
}

// ------------------------------------------------- faults of glibc pages

TEST(DoubleBytePages, Cp949PairConsumedBeforeItsErrorLosesNothing)
{
    // glibc's CP949 consumes A2 E8 before it reports the pair invalid.
    struct Case {
        std::string in;
        std::u16string out;
    };
    // The bytes after the bad pair must come through, both the plain "ab" and the valid pair B0
    // A1. The literal is split before "ab" because those letters are hex digits too.
    const std::vector<Case> cases = {
        {"A\xA2\xE8" "ab", u"A\uFFFD" "ab"},
        {"\xA2\xE8", u"\uFFFD"},
        {"\xB0\xA1\xA2\xE8\xB0\xA1", u"\uAC00\uFFFD\uAC00"},
        {"\xB0", u"\uFFFD"},
        {"\xB0\xA1\xB0", u"\uAC00\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeExact(949, c.in), c.out) << Hex(c.in);
}

TEST(SingleBytePages, HeldBackLettersOf1255And1258)
{
    struct Case {
        int cp;
        std::string bytes;
        std::u16string wide;
    };
    // Both pages have combining marks, and glibc's converters hold a letter back until they know
    // whether a mark follows. A last letter, as in "hello", therefore appears only if the
    // converter is flushed at the end. Letter and mark stay separate: "a" and DE give U+0061
    // U+0303, not U+00E3.
    const std::vector<Case> cases = {
        {1255, "\xF9\xEC\xE5\xED", u"\u05E9\u05DC\u05D5\u05DD"},  // shalom
        {1255, "\xE0\xC8", u"\u05D0\u05B8"},                       // alef with qamats
        {1258, "hello", u"hello"},
        {1258, "Vi\xEA\xF2t", u"Vi\u00EA\u0323t"},                 // the page's decomposed form
        {1258, "\xD0\xE3", u"\u0110\u0103"},
        {1258, "a\xDE", u"a\u0303"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeExact(c.cp, c.bytes), c.wide) << c.cp << " " << Hex(c.bytes);
        bool usedDefault = true;
        EXPECT_EQ(EncodeExact(c.cp, c.wide, &usedDefault), c.bytes) << c.cp;
        EXPECT_FALSE(usedDefault) << c.cp;
        // The QString interface has to give the same bytes as the buffer interface checked above.
        EXPECT_EQ(Bytes(WideToAnsi(FromWide(c.wide), c.cp)), c.bytes) << c.cp;
    }
}

TEST(SingleBytePages, PrecomposedLettersThePageLacksAreWrittenDecomposed)
{
    struct Case {
        int cp;
        std::u16string wide;
        std::string bytes;
        bool lost;
    };
    // U+1EBF has no byte in 1258, but it splits into U+00EA and an acute accent, written EA EC.
    // Nothing is lost that way, so the flag stays false; U+4E2D has no such form and becomes '?'.
    const std::vector<Case> cases = {
        // Vietnamese as typed: precomposed letters.
        {1258, u"Ti\u1EBFng Vi\u1EC7t", "Ti\xEA\xEC" "ng Vi\xEA\xF2t", false},
        {1258, u"\u1EA5", "\xE2\xEC", false},
        // One '?' a character the page lacks; the letters after it stay.
        {1258, u"a\u4E2Dhello", "a?hello", true},
        {1258, u"\U0001F600hello", "?hello", true},
        {1255, u"\uFB2A", "\xF9\xD1", false},  // shin with shin dot
        {1255, u"x\u0100y", "x?y", true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the converter has to set it in either
        // direction.
        bool usedDefault = !c.lost;
        EXPECT_EQ(EncodeExact(c.cp, c.wide, &usedDefault), c.bytes) << c.cp << " " << HexUnits(c.wide);
        EXPECT_EQ(usedDefault, c.lost) << c.cp << " " << HexUnits(c.wide);
    }
}

TEST(DoubleBytePages, UnmappableBetweenLettersCostsOneQuestionMarkEach)
{
    struct Case {
        int cp;
        std::u16string wide;
        std::string bytes;
    };
    // The letters on both sides of the fault show that it neither swallows a neighbour nor shifts
    // the pairing of the bytes after it. A surrogate pair costs one '?', and so does each lone
    // surrogate, even as the last unit.
    const std::vector<Case> cases = {
        {949, u"\uAC00\u0E01\uAC00", "\xB0\xA1?\xB0\xA1"},
        {949, u"a\xD800" "b\xDC00" "c", "a?b?c"},
        {932, u"\u3042\U0001F600\u3042", "\x82\xA0?\x82\xA0"},
        {950, u"x\xDBFF", "x?"},
    };
    for (const Case& c : cases) {
        bool usedDefault = false;
        EXPECT_EQ(EncodeExact(c.cp, c.wide, &usedDefault), c.bytes) << c.cp << " " << HexUnits(c.wide);
        EXPECT_TRUE(usedDefault);
    }
}

// Sets the environment for one test and restores it afterwards.
class AnsiCodePageEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : kVars) {
            const char* old = std::getenv(v);
            m_saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
            // Removed after saving, so the locale of whoever runs the tests cannot influence the
            // results.
            unsetenv(v);
        }
    }
    void TearDown() override
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        // Comes after the variables are restored, so the next query sees the real environment and
        // not the page of the last test.
        ResetAnsiCodePageForTests();
    }
    // Sets one variable, drops the remembered page and asks again. The variable is unset
    // afterwards, not put back to an earlier value, and the page found stays remembered until the
    // next reset.
    static int CodePageWith(const char* var, const char* value)
    {
        setenv(var, value, 1);
        ResetAnsiCodePageForTests();
        const int cp = GetAnsiCodePage();
        unsetenv(var);
        return cp;
    }

    static constexpr const char* kVars[] = {"CORVANTIS_ANSI_CODEPAGE", "LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(AnsiCodePageEnv, LocaleLanguageChoosesPage)
{
    // The encoding suffix plays no part: "ru_RU.UTF-8" still gives 1251. Language alone is not
    // always enough, since Chinese depends on the territory (936 for CN, 950 for TW and HK) and
    // Serbian with "@latin" gets 1250.
    const std::vector<std::pair<const char*, int>> cases = {
        {"zh_CN.UTF-8", 936}, {"zh_TW.UTF-8", 950}, {"zh_HK", 950},      {"ja_JP.UTF-8", 932},
        {"ko_KR.UTF-8", 949}, {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},    {"bg_BG", 1251},
        {"pl_PL.UTF-8", 1250}, {"cs_CZ", 1250},      {"hu_HU", 1250},    {"el_GR.UTF-8", 1253},
        {"tr_TR.UTF-8", 1254}, {"he_IL", 1255},      {"ar_EG", 1256},    {"vi_VN", 1258},
        {"th_TH.UTF-8", 874}, {"de_DE.UTF-8", 1252}, {"en_US.UTF-8", 1252}, {"C", 1252},
        {"POSIX", 1252},      {"sr_RS@latin", 1250}, {"lt_LT", 1257},
    };
    for (const auto& [locale, cp] : cases)
        EXPECT_EQ(CodePageWith("LANG", locale), cp) << locale;
    // The last call above left its page remembered, although its variable is already unset.
    ResetAnsiCodePageForTests();
    EXPECT_EQ(GetAnsiCodePage(), 1252);  // nothing set
}

TEST_F(AnsiCodePageEnv, PrecedenceAndOverride)
{
    // Three variables name three languages, so the page tells which one won: LC_ALL gives 1251,
    // and once it is gone LC_CTYPE gives 949 ahead of the 932 that LANG stands for.
    setenv("LANG", "ja_JP.UTF-8", 1);
    setenv("LC_CTYPE", "ko_KR.UTF-8", 1);
    EXPECT_EQ(CodePageWith("LC_ALL", "ru_RU.UTF-8"), 1251);
    ResetAnsiCodePageForTests();
    EXPECT_EQ(GetAnsiCodePage(), 949);

    EXPECT_EQ(CodePageWith("CORVANTIS_ANSI_CODEPAGE", "936"), 936);
    // Not a supported page, or not a number: the locale decides.
    for (const char* bad : {"12345", "abc", "936x", "-1", "0", ""})
        EXPECT_EQ(CodePageWith("CORVANTIS_ANSI_CODEPAGE", bad), 949) << bad;

    // CP_ACP follows the override.
    setenv("CORVANTIS_ANSI_CODEPAGE", "936", 1);
    ResetAnsiCodePageForTests();
    EXPECT_EQ(Bytes(WideToAnsi(u"\u4e2d")), "\xD6\xD0");
    // Here -1 also means up to the NUL, but the NUL is not part of the result, unlike with
    // CvMultiByteToWideChar.
    EXPECT_EQ(Wide(AnsiToWide("\xD6\xD0", -1)), u"\u4e2d");
    EXPECT_TRUE(IsDBCSLeadByte(CP_ACP, 0xD6));
    setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
    ResetAnsiCodePageForTests();
    EXPECT_FALSE(IsDBCSLeadByte(CP_ACP, 0xD6));
    EXPECT_EQ(Wide(AnsiToWide("\x80", -1)), u"\u20ac");
}

TEST_F(AnsiCodePageEnv, Utf8LocaleIsTheCharacterSetOfTheLocaleUnlessThePageIsPinned)
{
    // The part after the dot decides, written as "UTF-8" or "utf8", and a modifier such as "@euro"
    // does not disturb it. A locale that names no character set is not taken as UTF-8.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"C.UTF-8", true}, {"en_US.utf8", true}, {"de_DE.UTF-8@euro", true}, {"C", false},
        {"POSIX", false},  {"en_US.ISO-8859-1", false}, {"en_US", false},
    };
    for (const auto& [locale, utf8] : cases) {
        setenv("LANG", locale, 1);
        ResetAnsiCodePageForTests();
        EXPECT_EQ(IsUtf8Locale(), utf8) << locale;
    }
    ResetAnsiCodePageForTests();
    // LC_ALL goes before LANG.
    setenv("LC_ALL", "C", 1);
    ResetAnsiCodePageForTests();
    EXPECT_FALSE(IsUtf8Locale());
    // C.UTF-8 counts as UTF-8 in the table above, so the false below is due to the pinned page.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
    ResetAnsiCodePageForTests();
    EXPECT_FALSE(IsUtf8Locale()) << "a pinned page keeps the old behaviour";
}

TEST(Utf8, WellFormedPrefixes)
{
    struct Case {
        const char* bytes;
        bool whole;  // well-formed as a whole text
        bool prefix; // well-formed when the text may go on
    };
    // The two answers differ only where the text stops inside a sequence that could still be
    // completed, as in "ab" and C3. A sequence already broken is refused either way: F4 90 cannot
    // become valid whatever follows.
    const Case cases[] = {
        {"", true, true},
        {"ascii only", true, true},
        {"\xCE\x9A\xCE\xB1 caf\xC3\xA9 \xE2\x98\x85 \xF0\x9F\x98\x80", true, true},
        {"\xEF\xBF\xBD", true, true},        // U+FFFD itself
        {"ab\xC3", false, true},             // cut after the lead byte
        {"ab\xF0\x9F\x98", false, true},     // cut after three of four
        {"caf\xE9 x", false, false},         // Latin-1
        {"caf\xE9", false, true},            // could be the start of U+E000..
        {"\xE9x", false, false},
        {"\xC0\xAF", false, false},          // overlong
        {"\xED\xA0\x80", false, false},      // encoded surrogate
        {"\xF4\x90\x80\x80", false, false},  // above U+10FFFF
        {"\x80", false, false},              // stray continuation
        {"\xC3(", false, false},             // broken, not cut
        {"\xE2\x98", false, true},
    };
    for (const Case& c : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.bytes);
        // The last argument says whether the text may go on, which is what a caller reading in
        // blocks needs, since a block can end inside a character.
        EXPECT_EQ(IsWellFormedUtf8(p, std::strlen(c.bytes), false), c.whole) << Bytes(c.bytes);
        EXPECT_EQ(IsWellFormedUtf8(p, std::strlen(c.bytes), true), c.prefix) << Bytes(c.bytes);
    }
}

}  // namespace
