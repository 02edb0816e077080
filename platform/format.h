#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>

// One argument of CvFormat. Holds a string or an integer; a string given as
// const char* is read as UTF-8.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, String };

    FormatArg(int v) : m_kind(Kind::Signed), m_int(v) {}
    FormatArg(long v) : m_kind(Kind::Signed), m_int(v) {}
    FormatArg(long long v) : m_kind(Kind::Signed), m_int(v) {}
    FormatArg(unsigned v) : m_kind(Kind::Unsigned), m_uint(v) {}
    FormatArg(unsigned long v) : m_kind(Kind::Unsigned), m_uint(v) {}
    FormatArg(unsigned long long v) : m_kind(Kind::Unsigned), m_uint(v) {}
    FormatArg(const char16_t* s);
    FormatArg(const QString& s) : m_kind(Kind::String), m_str(s) {}
    FormatArg(QStringView s) : m_kind(Kind::String), m_str(s.toString()) {}
    FormatArg(const char* utf8);

    Kind kind() const { return m_kind; }
    long long asSigned() const { return m_int; }
    unsigned long long asUnsigned() const { return m_uint; }
    const QString& asString() const { return m_str; }

private:
    Kind m_kind;
    long long m_int = 0;
    unsigned long long m_uint = 0;
    QString m_str;
};

// Formats a printf-style text. Conversions: %s %d %u %x %X, the 64-bit
// forms %I64d %I64u %I64x %I64X, the flags '-' and '0', a width, and %%.
// An integer conversion takes any integer argument; without I64 the value is
// cut to 32 bits as printf would read it (%d of 4294967295u gives -1), with
// I64 it is read as 64 bits. %s takes a string. Widths above 1024 are not
// honoured. Nothing is ever read from outside the argument list:
// - a missing argument, or one of the wrong kind (string for %d, integer for
//   %s): the conversion is copied to the output as written; a wrongly typed
//   argument is used up all the same, so later conversions keep theirs;
// - an unknown conversion (%c, %5.2f) is copied as written and takes no
//   argument; a known type with a bad size or width (%I64s, %99999d) is
//   copied as written and takes its argument.
QString CvFormat(QStringView fmt, std::initializer_list<FormatArg> args);

// True when both formats have the same sequence of conversions (type and
// size prefix; flags and widths may differ). %% is not a conversion.
bool SameConversions(QStringView a, QStringView b);

// A failure text cut to at most nLength characters for a message. When
// that cuts off a last line (where a refusal gives the new certificate's or
// host key's fingerprint) the line is added whole, itself cut to nLength.
QString CutFailureText(const QString& text, qsizetype nLength);

// At most the first nUnits UTF-16 units of text, never half a character: a
// surrogate pair the limit would split is left out whole.
QString CutWhole(const QString& text, qsizetype nUnits);

// The UTF-8 text a library left in its NUL-terminated buffer of
// nBufferBytes, which it cuts to fit: where it filled the buffer, a
// character the cut split is left out instead of shown as U+FFFD.
QString Utf8BufferText(const char* text, size_t nBufferBytes);
