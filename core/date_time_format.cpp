/*
 * Formats a date and time with strftime conversions, always in the C locale. FormatDateTime first
 * rewrites the format through ExpandWindowsForms, and answers an unaccepted format or an overlong
 * result with an empty string. The current time comes from a replaceable clock that a mutex
 * guards, or from the system when none is set.
 */
#include "core/date_time_format.h"
#include "platform/no_destructor.h"

#include <QByteArray>

#include <locale.h>
#include <mutex>
#include <vector>

namespace {

std::mutex g_clockLock;
NoDestructor<LocalTimeClock> g_clockStorage;
LocalTimeClock& g_clock = *g_clockStorage;

std::tm SystemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The _r form fills the caller's own tm, so threads do not share a result.
    localtime_r(&now, &tm);
    return tm;
}

// The C locale, whatever the program's own: the texts must not follow the
// user's language.
locale_t CLocale()
{
    static const locale_t s_locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return s_locale;
}

// Counted in UTF-16 units of the finished text: 127 pass, 128 give an empty string.
constexpr int nMAX_UNITS = 127;

// The format with the Windows forms put in; false for a conversion that is
// not taken.
bool ExpandWindowsForms(const QString& strFormat, QString& strOut)
{
    static const NoDestructor<QString> s_strAccepted(QStringLiteral("aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%"));
    strOut.clear();
    for (qsizetype i = 0; i < strFormat.size(); ++i) {
        const QChar c = strFormat[i];
        if (c != u'%') {
            strOut += c;
            continue;
        }
        if (i + 1 >= strFormat.size())
            return false;
        // Takes the letter along with its "%", so in "%%x" the pair passes through and the x stays
        // plain text.
        const QChar d = strFormat[++i];
        if (!s_strAccepted->contains(d))
            return false;
        if (d == u'x')
            strOut += QStringLiteral("%m/%d/%y");
        else if (d == u'X')
            strOut += QStringLiteral("%H:%M:%S");
        else if (d == u'c')
            strOut += QStringLiteral("%m/%d/%y %H:%M:%S");
        else
            strOut += u'%', strOut += d;
    }
    return true;
}

} // namespace

void SetLocalTimeClock(LocalTimeClock clock)
{
    std::lock_guard<std::mutex> lock(g_clockLock);
    g_clock = std::move(clock);
}

std::tm GetLocalTimeNow()
{
    LocalTimeClock clock;
    {
        std::lock_guard<std::mutex> lock(g_clockLock);
        // Copied under the lock but called outside it, so a clock may itself call
        // SetLocalTimeClock without deadlock.
        clock = g_clock;
    }
    return clock ? clock() : SystemLocalTime();
}

QString FormatDateTime(const QString& strFormat, const std::tm& time)
{
    QString strExpanded;
    if (strFormat.isEmpty() || !ExpandWindowsForms(strFormat, strExpanded))
        return QString();
    const QByteArray format = strExpanded.toUtf8();
    // Room for far more than the limit: a longer text is refused whole,
    // never cut.
    std::vector<char> buffer(size_t(format.size()) * 64 + 1024);
    const size_t n = strftime_l(buffer.data(), buffer.size(), format.constData(), &time, CLocale());
    // strftime_l returns 0 both for a text that does not fit and for an empty one; either gives an
    // empty string.
    if (n == 0)
        return QString();
    const QString strText = QString::fromUtf8(buffer.data(), qsizetype(n));
    return strText.size() > nMAX_UNITS ? QString() : strText;
}

QString FormatCurrentDateTime(const QString& strFormat) { return FormatDateTime(strFormat, GetLocalTimeNow()); }
