// The date and time texts: the Windows C-locale forms of %x, %X and %c, the
// conversions taken and refused, the length limit, and the clock tests fix.

#include "core/date_time_format.h"

#include <gtest/gtest.h>


namespace {

std::tm FixedTime()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_wday = 1;
    t.tm_yday = 347;
    return t;
}

struct FormatCase {
    const char* pszFormat;
    const char* pszText;
};

class DateTimeFormat : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override { SetLocalTimeClock(FixedTime); }
    void TearDown() override { SetLocalTimeClock({}); }
};

TEST_P(DateTimeFormat, ExpandsTheFixedTime)
{
    EXPECT_EQ(FormatCurrentDateTime(QString::fromUtf8(GetParam().pszFormat)), QString::fromUtf8(GetParam().pszText));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeFormat,
    ::testing::Values(FormatCase{"%c", "12/14/26 13:05:09"}, FormatCase{"%x", "12/14/26"},
                      FormatCase{"%X", "13:05:09"}, FormatCase{"%Y-%m-%d %H:%M:%S", "2026-12-14 13:05:09"},
                      FormatCase{"%A, %B %d", "Monday, December 14"}, FormatCase{"%%c and %%", "%c and %"},
                      FormatCase{"\xC3\xA9t\xC3\xA9 %y", "\xC3\xA9t\xC3\xA9 26"},
                      // Conversions the C library does not define, a lone
                      // "%" and the "#" flag give no text.
                      FormatCase{"%Q", ""}, FormatCase{"date %", ""}, FormatCase{"%#d", ""}, FormatCase{"%Ec", ""},
                      FormatCase{"", ""}));

TEST(DateTimeFormatLimit, MoreThan127UnitsGiveNoText)
{
    const std::tm t = FixedTime();
    EXPECT_EQ(FormatDateTime(QString(119, u'x') + "%x", t).size(), 127);
    EXPECT_EQ(FormatDateTime(QString(120, u'x') + "%x", t), QString());
}

TEST(DateTimeClock, AnEmptyClockIsTheSystemsAgain)
{
    SetLocalTimeClock(FixedTime);
    EXPECT_EQ(GetLocalTimeNow().tm_year, 126);
    SetLocalTimeClock({});
    std::time_t now = std::time(nullptr);
    std::tm system{};
    localtime_r(&now, &system);
    EXPECT_EQ(GetLocalTimeNow().tm_year, system.tm_year);
}

} // namespace
