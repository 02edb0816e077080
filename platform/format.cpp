#include "platform/format.h"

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

QString CvFormat(QStringView fmt, std::initializer_list<FormatArg>)
{
    return fmt.toString();
}

bool SameConversions(QStringView a, QStringView b)
{
    return a == b;
}
