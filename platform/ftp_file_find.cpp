/*
 * Reads an FTP directory listing into memory and lets the caller step through it. FindFile sends
 * LIST, cuts the reply into lines, parses each as a Unix or a DOS listing line, keeps the entries
 * whose name matches the pattern and closes the transfer before it returns. FindNextFile then
 * moves a cursor over the stored entries, and the getters read the entry under it, so FindNextFile
 * must be called once before the first getter. ParseMlstFacts fills the same entry type from an
 * MLST fact line instead. Sizes too large for 64 bits saturate, and times are taken as UTC.
 */
#include "platform/ftp_file_find.h"

#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/format.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "platform/remote_list_limits.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// A half-open range of byte offsets into the line. Offsets rather than copies let ParseUnix and
// ParseDos find where the file name begins in the untouched line.
struct Token {
    qsizetype begin;
    qsizetype end;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The first maxCount blank-separated fields with their positions.
std::vector<Token> Tokens(const QByteArray& line, size_t maxCount)
{
    // Scanning stops at maxCount, so blanks further on, inside a long file name, cost nothing. A
    // blank or empty line gives an empty vector.
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (tokens.size() < maxCount) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            break;
        const qsizetype begin = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        tokens.push_back({begin, i});
    }
    return tokens;
}

// The view points into the line's own bytes and must not outlive it.
QByteArrayView Text(const QByteArray& line, const Token& t)
{
    return QByteArrayView(line).sliced(t.begin, t.end - t.begin);
}

// Empty text is not a number, so "12:" fails in ClockOf instead of reading as 12:00.
bool AllDigits(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Expects digits that AllDigits has accepted; it does no check of its own.
int64_t SaturatingNumber(QByteArrayView digits)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    int64_t n = 0;
    for (const char c : digits) {
        const int d = c - '0';
        // Tested before multiplying, because signed overflow would be undefined. With n at
        // 922337203685477580, a next digit of 7 still fits exactly and 8 returns the maximum.
        if (n > (max - d) / 10)
            return max;
        n = n * 10 + d;
    }
    return n;
}

// For days, years and clock parts. More than four digits give -1, which the range test in ClockOf
// refuses and which makes a QDate invalid.
int Number(QByteArrayView digits)
{
    return digits.size() > 4 ? -1 : static_cast<int>(SaturatingNumber(digits));
}

// 1 to 12 for an English three-letter month in either case, 0 for anything else. ParseUnix relies
// on the 0 to pass over owner and group columns.
int MonthOf(QByteArrayView s)
{
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3)
        return 0;
    const QByteArray lower = s.toByteArray().toLower();
    for (int i = 0; i < 12; ++i) {
        if (lower == names[i])
            return i + 1;
    }
    return 0;
}

// "HH:MM" into hours and minutes.
bool ClockOf(QByteArrayView s, int& hour, int& minute)
{
    const qsizetype colon = s.indexOf(':');
    // A missing colon (-1) and a leading one (0) both fail here. A second colon, as in "03:04:05",
    // fails the digit test.
    if (colon < 1 || !AllDigits(s.first(colon)) || !AllDigits(s.sliced(colon + 1)))
        return false;
    // Both outputs are written before the range check, so after a false result they may hold
    // values out of range.
    hour = Number(s.first(colon));
    minute = Number(s.sliced(colon + 1));
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60;
}

// The name keeps every byte: what is not UTF-8 goes back to the server as
// it came (platform/native_path.h).
QString NameOf(QByteArrayView bytes)
{
    return PathFromNative(bytes);
}

// The code points of the text; a lone surrogate (an escaped byte) stays a
// unit of its own, so two such names never match each other's bytes.
std::vector<char32_t> CodePoints(const QString& text)
{
    std::vector<char32_t> points;
    points.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            points.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            points.push_back(c.unicode());
        }
    }
    return points;
}

// "-rwsr-x--T" and the like; -1 when the letters are not a mode.
int ModeOf(QByteArrayView text)
{
    // One type letter and nine permission letters; whatever follows them, such as a "+" or ".", is
    // ignored.
    if (text.size() < 10)
        return -1;
    int mode = 0;
    for (int i = 0; i < 9; ++i) {
        const char c = text[1 + i];
        // The letters run from the owner's read bit (0400, i = 0) down to the execute bit for
        // others (0001, i = 8).
        const int bit = 1 << (8 - i);
        const char letter = "rwxrwxrwx"[i];
        if (c == letter)
            mode |= bit;
        else if (i % 3 == 2 && (c == 's' || c == 't' || c == 'S' || c == 'T')) {
            // In an execute column a lower-case s or t means the execute bit is set as well, a
            // capital that it is not. "-rwsr-x--T" gives 04000 + 0700 + 0050 + 01000 = 05750.
            if (c == 's' || c == 't')
                mode |= bit;
            mode |= i == 2 ? 04000 : i == 5 ? 02000 : 01000;
        } else if (c != '-')
            return -1;
    }
    return mode;
}

// -rw-r--r-- 1 owner group 1234 Jan  2 03:04 name   (the group may be missing)
bool ParseUnix(const QByteArray& line, const QDateTime& nowUtc, FtpListEntry& entry)
{
    static const NoDestructor<QByteArray> types("-dlbcps");
    // Ten fields are enough to reach the date; the name is later taken from the line by offset, so
    // blanks in it do no harm. The least accepted is six: mode, size, month, day, year or time,
    // name.
    const std::vector<Token> t = Tokens(line, 10);
    if (t.size() < 6 || Text(line, t[0]).size() < 10 || !types->contains(line[t[0].begin]))
        return false;
    // The columns before the date vary, so the date is searched for: a month with a number (the
    // size) before it, and a day and a year or time after it. An owner called "may" is passed
    // over, because the field after it is not a day.
    for (size_t m = 2; m + 2 < t.size(); ++m) {
        const int month = MonthOf(Text(line, t[m]));
        const QByteArrayView dayText = Text(line, t[m + 1]);
        const QByteArrayView yearOrTime = Text(line, t[m + 2]);
        int hour = 0;
        int minute = 0;
        const bool bClock = ClockOf(yearOrTime, hour, minute);
        if (!month || !AllDigits(Text(line, t[m - 1])) || !AllDigits(dayText)
            || !(bClock || (yearOrTime.size() == 4 && AllDigits(yearOrTime))))
            continue;
        // Just one blank separates the date from the name; further blanks belong to the name and
        // are kept.
        const qsizetype nameBegin = t[m + 2].end + 1;
        if (nameBegin >= line.size())
            return false;
        QByteArrayView name = QByteArrayView(line).sliced(nameBegin);
        // The caller's entry is first touched here, once the line is known to be good, so a false
        // result leaves it as it was.
        entry = FtpListEntry();
        const char type = line[t[0].begin];
        entry.bDirectory = type == 'd';
        entry.bLink = type == 'l';
        entry.bSpecial = type == 'b' || type == 'c' || type == 'p' || type == 's';
        entry.nMode = ModeOf(Text(line, t[0]));
        if (entry.bLink) {
            // Split at the first arrow: "a -> b -> c" gives the name "a" and the target "b -> c".
            const qsizetype arrow = name.indexOf(" -> ");
            if (arrow > 0) {
                entry.strLinkTarget = NameOf(name.sliced(arrow + 4));
                name = name.first(arrow);
            }
        }
        entry.strName = NameOf(name);
        entry.nLength = SaturatingNumber(Text(line, t[m - 1]));
        const int day = Number(dayText);
        // A line with a clock time carries no year, so the current one is tried first. A line with
        // a year has no clock, and its time stays 00:00.
        int year = bClock ? nowUtc.date().year() : Number(yearOrTime);
        QDateTime time(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
        // A date more than a day ahead must be from last year: on 5 January 2024, "Dec 30 10:00"
        // becomes 30 December 2023. The day of grace allows for a server whose clock or time zone
        // runs ahead of UTC.
        if (bClock && time > nowUtc.addDays(1)) {
            --year;
            time = QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
        }
        // An impossible date such as "Feb 31" does not reject the line; the entry just has no
        // time.
        if (time.isValid())
            entry.lastWrite = time;
        return true;
    }
    return false;
}

// 01-02-23  03:04PM       <DIR>          name
// 01-02-2023  11:15AM              1234 name
bool ParseDos(const QByteArray& line, FtpListEntry& entry)
{
    const std::vector<Token> t = Tokens(line, 3);
    if (t.size() < 3)
        return false;
    const QByteArrayView date = Text(line, t[0]);
    const QByteArrayView clock = Text(line, t[1]);
    const QByteArrayView sizeText = Text(line, t[2]);
    // The length is tested first, which keeps the fixed positions below within the text. Both
    // separators must be the same character.
    if ((date.size() != 8 && date.size() != 10) || (date[2] != '-' && date[2] != '/') || date[5] != date[2]
        || !AllDigits(date.first(2)) || !AllDigits(date.sliced(3, 2)) || !AllDigits(date.sliced(6)))
        return false;
    // Seven characters is the shortest form, "03:04PM"; this also guards the cuts of two
    // characters below.
    if (clock.size() < 7)
        return false;
    const QByteArray half = clock.last(2).toByteArray().toUpper();
    int hour = 0;
    int minute = 0;
    if ((half != "AM" && half != "PM") || !ClockOf(clock.chopped(2), hour, minute) || hour < 1 || hour > 12)
        return false;
    const bool bDirectory = sizeText == "<DIR>";
    if (!bDirectory && !AllDigits(sizeText))
        return false;
    // Unlike in a Unix line, the run of blanks after the size is column padding, so the whole run
    // is skipped.
    qsizetype nameBegin = t[2].end;
    while (nameBegin < line.size() && IsBlank(line[nameBegin]))
        ++nameBegin;
    if (nameBegin == line.size())
        return false;
    entry = FtpListEntry();
    entry.strName = NameOf(QByteArrayView(line).sliced(nameBegin));
    entry.bDirectory = bDirectory;
    entry.nLength = bDirectory ? 0 : SaturatingNumber(sizeText);
    int year = Number(date.sliced(6));
    // Two-digit years turn at 70: "69" is 2069 and "70" is 1970.
    if (date.size() == 8)
        year += year < 70 ? 2000 : 1900;
    // Twelve counts as zero before the half day is added: 12:30AM is 00:30, 12:30PM is 12:30 and
    // 03:04PM is 15:04.
    hour %= 12;
    if (half == "PM")
        hour += 12;
    // The month comes first in the date, then the day.
    const QDateTime time(QDate(year, Number(date.first(2)), Number(date.sliced(3, 2))), QTime(hour, minute),
                         Qt::UTC);
    if (time.isValid())
        entry.lastWrite = time;
    return true;
}

}  // namespace

QString RemoteListTooManyEntriesText()
{
    // The text is translated with its placeholder still in it and the number is filled in
    // afterwards, so a translation has to keep the %I64d. The two functions below work the same
    // way.
    return CvFormat(TranslateText(QStringLiteral("The listing was stopped: the server sent more than %I64d entries.")),
                    {REMOTE_LIST_MAX_ENTRIES});
}

QString RemoteListLineTooLongText()
{
    return CvFormat(
        TranslateText(QStringLiteral("The listing was stopped: the server sent a line longer than %I64d bytes.")),
        {REMOTE_LIST_MAX_LINE_BYTES});
}

QString RemoteListTooLongText()
{
    return CvFormat(TranslateText(QStringLiteral("The listing was stopped: the server sent more than %I64d bytes.")),
                    {REMOTE_LIST_MAX_BYTES});
}

// Unix form first, then DOS. Lines of neither form, such as "total 12", give false and leave the
// entry unchanged.
bool ParseFtpListLine(const QByteArray& line, const QDateTime& nowUtc, FtpListEntry& entry)
{
    return ParseUnix(line, nowUtc, entry) || ParseDos(line, entry);
}

bool ParseMlstFacts(const QString& strFacts, FtpListEntry& entry)
{
    // The facts end at the first blank; the path follows it.
    const qsizetype blank = strFacts.indexOf(u' ');
    if (blank < 0)
        return false;
    // Built apart and copied out at the end, so a failed parse leaves the caller's entry alone.
    FtpListEntry parsed;
    const QString path = strFacts.mid(blank + 1);
    // The part after the last slash; with no slash, lastIndexOf gives -1 and the whole path is the
    // name. The path "/" gives an empty name.
    parsed.strName = path.mid(path.lastIndexOf(u'/') + 1);
    bool bTyped = false;
    for (const QString& fact : strFacts.left(blank).split(u';', Qt::SkipEmptyParts)) {
        // Cut at the first equals sign, because a value may hold more of them:
        // "type=OS.unix=slink:/target" has the key "type" and the value "OS.unix=slink:/target".
        const qsizetype equals = fact.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = fact.left(equals).toLower();
        const QString value = fact.mid(equals + 1);
        if (key == QLatin1String("type")) {
            const QString type = value.toLower();
            bTyped = true;
            parsed.bDirectory = type == QLatin1String("dir") || type == QLatin1String("cdir")
                                || type == QLatin1String("pdir");
            parsed.bLink = type.startsWith(QLatin1String("os.unix=slink")) || type == QLatin1String("os.unix=symlink");
            // The server's own kinds (devices, pipes, sockets) besides links.
            parsed.bSpecial = !parsed.bDirectory && !parsed.bLink && type != QLatin1String("file");
        } else if (key == QLatin1String("size")) {
            bool bOk = false;
            const qulonglong size = value.toULongLong(&bOk);
            const bool bDigits = !value.isEmpty()
                                 && std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); });
            // Past the range: the largest size, as the listings saturate.
            if (bDigits)
                parsed.nLength = !bOk || size > static_cast<qulonglong>(std::numeric_limits<int64_t>::max())
                                     ? std::numeric_limits<int64_t>::max()
                                     : static_cast<int64_t>(size);
        } else if (key == QLatin1String("modify")) {
            // Read as UTC from the start: a local reading could fall into a
            // daylight-saving gap.
            const QDateTime time(QDate::fromString(value.left(8), QStringLiteral("yyyyMMdd")),
                                 QTime::fromString(value.mid(8, 6), QStringLiteral("HHmmss")), Qt::UTC);
            // The first 14 characters are used, so a fraction of a second after them is dropped. A
            // malformed time leaves the field unset.
            if (time.isValid())
                parsed.lastWrite = time;
        } else if (key == QLatin1String("unix.mode")) {
            // Octal; some servers write it as a Python literal ("0o600").
            const QString digits = value.startsWith(QLatin1String("0o"), Qt::CaseInsensitive) ? value.mid(2) : value;
            bool bOk = false;
            const int mode = digits.toInt(&bOk, 8);
            // The mask drops file type bits: "0100644" is stored as 0644.
            if (bOk && mode >= 0)
                parsed.nMode = mode & 07777;
        }
    }
    // Without a type fact a file could not be told from a directory, so the line is refused.
    if (!bTyped)
        return false;
    entry = parsed;
    return true;
}

// Matches the whole name, case included: "*" stands for any run of characters, even none, and "?"
// for exactly one. An empty pattern matches just an empty name.
bool MatchFtpPattern(const QString& strPattern, const QString& strName)
{
    // By code points, so "?" takes a character outside the BMP whole.
    const std::vector<char32_t> p = CodePoints(strPattern);
    const std::vector<char32_t> s = CodePoints(strName);
    size_t pi = 0;
    size_t si = 0;
    bool bStar = false;
    size_t star = 0;
    size_t mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == u'?' || (p[pi] != u'*' && p[pi] == s[si]))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == u'*') {
            bStar = true;
            // Remembers the star and where its run starts, taking nothing for it yet.
            star = pi++;
            mark = si;
        } else if (bStar) {
            // On a mismatch the latest star takes one character more and matching resumes after
            // it. With "*.txt" and "a.b.txt", the star first grows to "a", fails at "b", and ends
            // as "a.b". Going back to an earlier star is never needed, since the latest one can
            // take up any extra characters.
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over match nothing, while any other character left means no
    // match.
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

// The context argument is accepted and ignored.
CFtpFileFind::CFtpFileFind(CFtpConnection* pConnection, uintptr_t) : m_pConnection(pConnection) {}

CFtpFileFind::~CFtpFileFind() = default;

// The pattern is applied here and not sent to the server, which lists the connection's current
// directory; the flags are ignored. The result says whether there are entries, not whether the
// listing was complete: one that broke off halfway returns 1 with m_bFailed set, and an empty one
// returns 0 without it.
int CFtpFileFind::FindFile(const QString& strName, unsigned)
{
    Close();
    if (!m_pConnection) {
        m_bFailed = true;
        m_strError = QStringLiteral("No FTP connection.");
        return 0;
    }
    const QString pattern = strName.isEmpty() ? QStringLiteral("*") : strName;
    std::unique_ptr<CInternetFile> list(m_pConnection->Command(QStringLiteral("LIST")));
    if (!list) {
        m_bFailed = true;
        m_strError = m_pConnection->GetErrorText();
        return 0;
    }
    // Taken once, so the year is guessed from the same moment for the whole listing.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto fail = [this](const QString& text) {
        m_bFailed = true;
        m_strError = text;
    };
    // False once a bound is reached.
    const auto take = [&](const char* data, qsizetype size) {
        if (size > REMOTE_LIST_MAX_LINE_BYTES) {
            fail(RemoteListLineTooLongText());
            return false;
        }
        if (size > 0 && data[size - 1] == '\r')
            --size;
        FtpListEntry entry;
        // fromRawData copies nothing, so the line is valid only while the carried bytes stay put.
        // Lines that do not parse or do not match are passed over and do not count towards the
        // entry limit.
        if (!ParseFtpListLine(QByteArray::fromRawData(data, size), now, entry)
            || !MatchFtpPattern(pattern, entry.strName))
            return true;
        // Checked before adding: exactly the maximum is allowed, and the next match ends the
        // listing.
        if (static_cast<int64_t>(m_entries.size()) >= REMOTE_LIST_MAX_ENTRIES) {
            fail(RemoteListTooManyEntriesText());
            return false;
        }
        m_entries.push_back(std::move(entry));
        return true;
    };
    constexpr size_t piece = 64 * 1024;
    std::vector<char> buffer(piece);
    // The unfinished line at the end of one piece, waiting for the rest in the next.
    QByteArray carried;
    int64_t nTotal = 0;
    // The stall time-out never ends a listing that keeps sending; the bounds
    // do, and the transfer is abandoned (closed before its end).
    for (;;) {
        const int64_t n = list->Read(buffer.data(), piece);
        if (n < 0) {
            fail(list->GetErrorText());
            break;
        }
        nTotal += n;
        // Tested before the piece is parsed, so the piece that crosses the limit adds no entries.
        if (nTotal > REMOTE_LIST_MAX_BYTES) {
            fail(RemoteListTooLongText());
            break;
        }
        carried.append(buffer.data(), static_cast<qsizetype>(n));
        qsizetype start = 0;
        bool bGoOn = true;
        // The step to end + 1 runs even after a refused line, so start always lies just past the
        // last line handled.
        for (qsizetype end; bGoOn && (end = carried.indexOf('\n', start)) >= 0; start = end + 1)
            bGoOn = take(carried.constData() + start, end - start);
        // Done once for each piece, after its lines are parsed: removing earlier would move the
        // bytes the parser is looking at.
        carried.remove(0, start);
        // Without this check a server that never sends a line end could make the buffer grow up to
        // the limit for the whole listing.
        if (bGoOn && carried.size() > REMOTE_LIST_MAX_LINE_BYTES) {
            fail(RemoteListLineTooLongText());
            bGoOn = false;
        }
        if (!bGoOn)
            break;
        // A short count is how Read reports a confirmed end, so there is no further read. A last
        // line without a line end is still taken.
        if (static_cast<size_t>(n) < piece) {
            if (!carried.isEmpty())
                take(carried.constData(), carried.size());
            break;
        }
    }
    // After an early break this abandons the transfer, and the connection logs in again on its
    // next operation. Entries gathered so far are kept.
    list->Close();
    return m_entries.empty() ? 0 : 1;
}

// Steps to the next entry and returns 1 if more follow it. The last entry therefore comes with a
// 0, and a loop must handle the current entry before it stops. With two entries the calls give 1,
// then 0; further calls stay on the last one.
int CFtpFileFind::FindNextFile()
{
    if (m_nNext < m_entries.size())
        ++m_nNext;
    return m_nNext < m_entries.size() ? 1 : 0;
}

// Also clears the failure flag and text, so these must be read before the next FindFile, which
// starts by calling this.
void CFtpFileFind::Close()
{
    m_entries.clear();
    m_nNext = 0;
    m_bFailed = false;
    m_strError.clear();
}

// m_nNext counts from one: 0 means FindNextFile has not been called yet. Null then and for an
// empty list. The pointer goes into m_entries and is invalid after Close or FindFile.
const FtpListEntry* CFtpFileFind::Current() const
{
    return m_nNext >= 1 && m_nNext <= m_entries.size() ? &m_entries[m_nNext - 1] : nullptr;
}

QString CFtpFileFind::GetFileName() const
{
    const FtpListEntry* e = Current();
    return e ? e->strName : QString();
}

// A symbolic link gives 0 here even when it leads to a directory; IsLink tells it apart.
int CFtpFileFind::IsDirectory() const
{
    const FtpListEntry* e = Current();
    return e && e->bDirectory ? 1 : 0;
}

// The "." and ".." lines a server sends are kept as entries, so a caller that descends into
// directories has to skip them with this.
int CFtpFileFind::IsDots() const
{
    const QString name = GetFileName();
    return name == QStringLiteral(".") || name == QStringLiteral("..") ? 1 : 0;
}

int CFtpFileFind::IsLink() const
{
    const FtpListEntry* e = Current();
    return e && e->bLink ? 1 : 0;
}

// 0 also when there is no current entry. For a directory in a Unix listing it is the number the
// server printed, in a DOS listing 0.
int64_t CFtpFileFind::GetLength() const
{
    const FtpListEntry* e = Current();
    return e ? e->nLength : 0;
}

// Returns 0 and leaves the argument untouched when there is no current entry or its date could not
// be read.
int CFtpFileFind::GetLastWriteTime(QDateTime& time) const
{
    const FtpListEntry* e = Current();
    if (!e || !e->lastWrite.isValid())
        return 0;
    time = e->lastWrite;
    return 1;
}
