#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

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
    const char* src = "h\xC3\xA9!";
    // -1: through the NUL, which is counted.
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, -1, nullptr, 0), 4);
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, 3, nullptr, 0), 2);
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, 0, nullptr, 0), 0);
    char16_t w[8];
    std::fill(std::begin(w), std::end(w), u'#');
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, -1, w, 3), 0);  // too small
    EXPECT_EQ(w[0], u'#');
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, src, -1, w, 4), 4);
    EXPECT_EQ(std::u16string(w, 4), std::u16string(u"h\u00e9!\0", 4));

    const char16_t* wide = u"\u00e9\u20ac";
    EXPECT_EQ(CvWideCharToMultiByte(CP_UTF8, wide, -1, nullptr, 0), 6);
    char b[8];
    std::fill(std::begin(b), std::end(b), '#');
    EXPECT_EQ(CvWideCharToMultiByte(CP_UTF8, wide, -1, b, 5), 0);
    EXPECT_EQ(b[0], '#');
    EXPECT_EQ(CvWideCharToMultiByte(CP_UTF8, wide, 2, b, 5), 5);
    EXPECT_EQ(std::string(b, 5), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(CvWideCharToMultiByte(1252, wide, -1, b, 8), 3);
    EXPECT_EQ(std::string(b, 3), std::string("\xE9\x80\0", 3));

    EXPECT_EQ(CvMultiByteToWideChar(12345, src, -1, w, 8), 0);  // unknown page
    EXPECT_FALSE(IsCodePageSupported(12345));
    EXPECT_EQ(CvMultiByteToWideChar(CP_UTF8, nullptr, -1, w, 8), 0);
}

TEST(Cp1252, TableMatchesDesktopAndRoundTripsEveryByte)
{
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
        const char16_t expected = (b >= 0x80 && b <= 0x9F) ? high[b - 0x80] : static_cast<char16_t>(b);
        EXPECT_EQ(wide[b].unicode(), expected) << "byte " << b;
    }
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
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "a???z");
    EXPECT_TRUE(usedDefault);
}

TEST(DoubleBytePages, Cp936BothWaysThroughIconv)
{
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

// Sets the environment for one test and restores it afterwards.
class AnsiCodePageEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : kVars) {
            const char* old = std::getenv(v);
            m_saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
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
        ResetAnsiCodePageForTests();
    }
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
    ResetAnsiCodePageForTests();
    EXPECT_EQ(GetAnsiCodePage(), 1252);  // nothing set
}

TEST_F(AnsiCodePageEnv, PrecedenceAndOverride)
{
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
    EXPECT_EQ(Wide(AnsiToWide("\xD6\xD0", -1)), u"\u4e2d");
    EXPECT_TRUE(IsDBCSLeadByte(CP_ACP, 0xD6));
    setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
    ResetAnsiCodePageForTests();
    EXPECT_FALSE(IsDBCSLeadByte(CP_ACP, 0xD6));
    EXPECT_EQ(Wide(AnsiToWide("\x80", -1)), u"\u20ac");
}

TEST_F(AnsiCodePageEnv, Utf8LocaleIsTheCharacterSetOfTheLocaleUnlessThePageIsPinned)
{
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
        EXPECT_EQ(IsWellFormedUtf8(p, std::strlen(c.bytes), false), c.whole) << Bytes(c.bytes);
        EXPECT_EQ(IsWellFormedUtf8(p, std::strlen(c.bytes), true), c.prefix) << Bytes(c.bytes);
    }
}

}  // namespace
