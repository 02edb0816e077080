#pragma once

#include <QString>

#include <ctime>
#include <functional>

// The date and time texts of the program (the print header and footer, the
// date and time commands): strftime in the C locale with the forms the
// Windows C library gives there.

// Where the current local time comes from. Tests fix it with a clock of
// their own; an empty clock restores the system's (localtime_r of time()).
using LocalTimeClock = std::function<std::tm()>;
void SetLocalTimeClock(LocalTimeClock clock);
std::tm GetLocalTimeNow();

// strFormat expanded for the time. "%x", "%X" and "%c" are first replaced by
// "%m/%d/%y", "%H:%M:%S" and "%m/%d/%y %H:%M:%S". The conversions are those
// of the C standard ("%a" to "%Z" and "%%"), without the "E" and "O"
// modifiers and without the "#" flag. Empty when the format holds another
// conversion or ends in a lone "%", or when the text would have more than
// 127 UTF-16 units.
QString FormatDateTime(const QString& strFormat, const std::tm& time);
// The same for the clock's current time.
QString FormatCurrentDateTime(const QString& strFormat);
