#include "core/global_component.h"

#include "core/memory_pool.h"

#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QList>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

char16_t g_szScratchW[SCRATCH_SIZE];
char g_szScratchA[SCRATCH_SIZE];

// These and the maps below are never destroyed: a worker may still use the
// work buffers or translate a report while exit() runs the destructors of
// static objects.
namespace {
NoDestructor<CMemoryPool> g_poolGlobalStorage;
NoDestructor<QHash<QString, QString>> g_mapConfigStorage;
NoDestructor<QHash<QString, QString>> g_mapLanguageStorage;
const NoDestructor<QString> g_strLanguageKeyStorage(QStringLiteral("LANGUAGE_NAME"));
}  // namespace
CMemoryPool& g_poolGlobal = *g_poolGlobalStorage;

namespace {
constexpr int kInitialWorkBufferSize = 50000;
}

int g_nWorkBufferSize = kInitialWorkBufferSize;
char* g_pWorkBufferA = static_cast<char*>(g_poolGlobal.Malloc(kInitialWorkBufferSize));
char16_t* g_pWorkBufferW =
    static_cast<char16_t*>(g_poolGlobal.Malloc(sizeof(char16_t) * kInitialWorkBufferSize));

QHash<QString, QString>& g_mapConfig = *g_mapConfigStorage;
int g_bConfigLoaded = 0;
int g_bConfigUnreadableTold = 0;
int g_bConfigLeftAlone = 0;
int g_bConfigUnwritableTold = 0;

QHash<QString, QString>& g_mapLanguage = *g_mapLanguageStorage;
const QString& g_strLanguageKey = *g_strLanguageKeyStorage;

namespace {

// A decoded line longer than this is ignored; the writer keeps every line
// (with CR LF) within 50,000 bytes.
constexpr int kMaxLineUnits = SCRATCH_SIZE - 1;
constexpr int kMaxLineBytes = SCRATCH_SIZE - 3;

// A view of a literal: usable even from other units' static initialisers.
constexpr QStringView kSeparator = u"<<>>";

QString UserConfigPath()
{
    return g_szDataDir + QStringLiteral("/CONFIG.DATA");
}

QString ProgramConfigPath()
{
    return g_szProgramDir + QStringLiteral("/CONFIG.DATA");
}

void SeedConfig()
{
    g_mapConfig.insert(QStringLiteral("TAB_SIZE"), QStringLiteral("4"));
    g_mapConfig.insert(QStringLiteral("INDENT_SIZE"), QStringLiteral("4"));
    g_mapConfig.insert(QStringLiteral("HEX_BYTES_PER_LINE"), QStringLiteral("16"));
}

// Keeps the bytes of a settings file that cannot be read beside it, under
// "CONFIG.DATA.unreadable" or the first free "CONFIG.DATA.unreadable.N".
// The copy's path, or empty (errno set) when none could be written.
QString KeepUnreadableCopy(const QString& path, const QByteArray& data)
{
    for (int n = 1; n <= 100; ++n) {
        const QString copy = path + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral(".%1").arg(n));
        ScopedFd fd(::open(copy.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        if (WriteAll(fd.get(), data.constData(), size_t(data.size())) && ::fsync(fd.get()) == 0 && fd.close())
            return copy;
        const int err = errno;
        fd.reset();
        ::unlink(copy.toLocal8Bit().constData());
        errno = err;
        return {};
    }
    errno = EEXIST;
    return {};
}

// The settings map, the loaded flag and the told-once flags are read and
// written under this lock: workers read settings (the output window's tab
// size) while the window reads and sets them. No message box is shown
// while it is held (a box runs the event loop, which reads settings).
std::mutex s_configMutex;
// Serialises the rewrites of the user's file, so that the file always ends
// with the map of the last change. Taken before s_configMutex.
std::mutex s_configFileMutex;

// The message that the user's file cannot be read, once a run; empty when
// told already. Under s_configMutex.
QString UnreadableConfigText(const QString& path, const QString& copy, int err)
{
    if (g_bConfigUnreadableTold)
        return {};
    g_bConfigUnreadableTold = 1;
    return copy.isEmpty()
               ? CvFormat(CGlobalComponent::TranslateText(QStringLiteral(
                              "The settings file \"%s\" cannot be read (%s). The default settings are used, and the "
                              "file is left as it is.")),
                          {path, QString::fromLocal8Bit(std::strerror(err))})
               : CvFormat(CGlobalComponent::TranslateText(QStringLiteral(
                              "The settings file \"%s\" cannot be read. It was kept as \"%s\", and the default "
                              "settings are used.")),
                          {path, copy});
}

// A change that cannot reach the settings file is told once a run, naming
// the file: the value lasts only until the program ends. Empty when told
// already. Under s_configMutex.
QString UnwritableConfigText(const QString& path, int err)
{
    if (g_bConfigUnwritableTold)
        return {};
    g_bConfigUnwritableTold = 1;
    return CvFormat(CGlobalComponent::TranslateText(QStringLiteral(
                        "The settings file \"%s\" cannot be written (%s). Changed settings are kept only "
                        "until the program ends.")),
                    {path, QString::fromLocal8Bit(std::strerror(err))});
}

// Shows the messages gathered under the lock, once it is released.
void TellConfigProblems(const QStringList& texts)
{
    for (const QString& text : texts)
        if (!text.isEmpty())
            ShowMessageBox(text, MB_OK | MB_ICONWARNING);
}

// The program folder's file over the map. Under s_configMutex.
void OverlayProgramConfig()
{
    g_bConfigLoaded = 1;
    CGlobalComponent::ReadKeyValueFile(ProgramConfigPath(), g_mapConfig);
}

// Seeds and reads the user's file, then lays the program folder's file over
// it. True when loaded: also when there is no user file yet (a first run,
// or no data folder), which loads as an empty one, once. A file that
// exists but cannot be read is left alone and tried again at the next
// read. A file with not one readable setting is kept beside as a copy
// before anything can overwrite it. What the user must be told is added to
// tells. Under s_configMutex.
bool LoadConfig(QStringList& tells)
{
    SeedConfig();
    const QString path = UserConfigPath();
    QByteArray data;
    if (!ReadWholeFile(path, data)) {
        const int err = errno;
        struct stat st;
        // (A link to nowhere is a file that cannot be read, not a first run;
        // a read before the data folder is known loads nothing for good.)
        if (err == ENOENT && !g_szDataDir.isEmpty() && ::lstat(path.toLocal8Bit().constData(), &st) != 0 &&
            errno == ENOENT) {
            OverlayProgramConfig();
            return true;
        }
        if (err != ENOENT)
            tells << UnreadableConfigText(path, QString(), err);
        errno = err;
        return false;
    }
    // An empty file (or one of blank lines) has nothing to keep.
    const bool bBlank = std::all_of(data.cbegin(), data.cend(), [](char c) { return c == '\r' || c == '\n'; }) ||
                        data == "\xEF\xBB\xBF";
    if (CGlobalComponent::ParseKeyValueData(data.constData(), data.size(), g_mapConfig) == 0 && !bBlank) {
        const QString copy = KeepUnreadableCopy(path, data);
        if (copy.isEmpty())
            g_bConfigLeftAlone = 1;
        tells << UnreadableConfigText(path, copy, errno);
    }
    OverlayProgramConfig();
    return true;
}

// A line break inside a key or value would start another entry when the
// file is read back, and a NUL would end the reading of the whole file, so
// each is stored as a blank.
bool BreaksTheFile(QChar c)
{
    return c == u'\r' || c == u'\n' || c == u'\0';
}

QString FlattenLineBreaks(const QString& s)
{
    if (std::none_of(s.begin(), s.end(), BreaksTheFile))
        return s;
    QString out = s;
    for (QChar& c : out)
        if (BreaksTheFile(c))
            c = u' ';
    return out;
}

QByteArray BuildConfigFile()
{
    QList<QString> keys = g_mapConfig.keys();
    std::sort(keys.begin(), keys.end());
    QByteArray data;
    for (const QString& key : keys) {
        QString line = FlattenLineBreaks(key);
        line.append(kSeparator);
        line.append(FlattenLineBreaks(g_mapConfig.value(key)));
        if (line.size() <= kMaxLineUnits) {
            const QByteArray utf8 = WideToUtf8(line);
            if (utf8.size() <= kMaxLineBytes)
                data += utf8;
        }
        data += "\r\n";
    }
    // The reader takes a leading EF BB BF for the file's mark: a first key
    // that begins with U+FEFF is kept behind a mark of its own.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.prepend("\xEF\xBB\xBF");
    return data;
}

// Parses a decimal integer the way the C runtime's atoi does (leading
// blanks, a sign, digits up to the first other character), clamped to int.
int ParseDecimal(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n' ||
                            s[i] == u'\v' || s[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    long long v = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        v = v * 10 + (s[i].unicode() - u'0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
        ++i;
    }
    if (negative)
        v = -v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

// ---- Settings store ----

int64_t CGlobalComponent::ParseKeyValueData(const char* data, int64_t size,
                                            QHash<QString, QString>& map)
{
    if (!data || size <= 0)
        return 0;
    int64_t nEntries = 0;
    int64_t pos = 0;
    if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
        static_cast<unsigned char>(data[1]) == 0xBB && static_cast<unsigned char>(data[2]) == 0xBF)
        pos = 3;
    while (pos < size) {
        const char* start = data + pos;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', size - pos));
        int64_t len = lf ? lf - start : size - pos;
        pos += len + (lf ? 1 : 0);
        if (lf && len > 0 && start[len - 1] == '\r')
            --len;
        // A line that cannot be read (a NUL, bytes that are not UTF-8) is
        // skipped alone; the lines after it still count.
        if (std::memchr(start, 0, size_t(len)) ||
            !IsWellFormedUtf8(reinterpret_cast<const unsigned char*>(start), size_t(len), false))
            continue;
        // Each byte decodes to at most one unit, so a short line cannot be
        // too long once decoded; only long ones need the check.
        const QString line = Utf8ToWide(start, len);
        if (line.size() > kMaxLineUnits)
            continue;
        const qsizetype sep = line.indexOf(kSeparator);
        if (sep < 0)
            continue;
        map.insert(line.left(sep), line.mid(sep + kSeparator.size()));
        ++nEntries;
    }
    return nEntries;
}

int CGlobalComponent::ReadKeyValueFile(const QString& path, QHash<QString, QString>& map)
{
    QByteArray data;
    if (!ReadWholeFile(path, data))
        return 0;
    ParseKeyValueData(data.constData(), data.size(), map);
    return 1;
}

void CGlobalComponent::LoadProgramConfig()
{
    std::lock_guard lock(s_configMutex);
    OverlayProgramConfig();
}

QString CGlobalComponent::GetConfigValue(const QString& key)
{
    QStringList tells;
    QString value;
    {
        std::lock_guard lock(s_configMutex);
        if (!g_bConfigLoaded)
            LoadConfig(tells);
        value = g_mapConfig.value(key);
    }
    TellConfigProblems(tells);
    return value;
}

void CGlobalComponent::PutConfigValueInMemory(const QString& key, const QString& value)
{
    std::lock_guard lock(s_configMutex);
    g_mapConfig.insert(key, value);
}

void CGlobalComponent::RemoveConfigValueInMemory(const QString& key)
{
    std::lock_guard lock(s_configMutex);
    g_mapConfig.remove(key);
}

int CGlobalComponent::SetConfigValue(const QString& key, const QString& value)
{
    const QString path = UserConfigPath();
    QStringList tells;
    QByteArray data;
    bool bWrite = false;
    {
        std::lock_guard fileLock(s_configFileMutex);
        {
            std::lock_guard lock(s_configMutex);
            // Rewriting from a map that never saw the file would drop every
            // setting in it: load first, and leave a file we cannot read
            // alone.
            if (!g_bConfigLoaded && !LoadConfig(tells)) {
                const int err = errno;
                g_mapConfig.insert(key, value);
                // A file that cannot be read was told of already, as left
                // alone.
                if (!g_bConfigUnreadableTold)
                    tells << UnwritableConfigText(path, err);
            } else {
                g_mapConfig.insert(key, value);
                // A settings file that could not be read nor kept as a copy
                // stays as it is (the user was told so); the value lives in
                // memory.
                if (!g_bConfigLeftAlone) {
                    data = BuildConfigFile();
                    bWrite = true;
                }
            }
        }
        if (bWrite) {
            // A read-only file is the user's choice, kept as it is: told once.
            struct stat st;
            const QByteArray native = path.toLocal8Bit();
            int err = 0;
            if (::stat(native.constData(), &st) == 0 && !(st.st_mode & S_IWUSR))
                err = EACCES;
            else if (!ReplaceFileAtomically(path, data, 0600))
                err = errno;
            if (err) {
                std::lock_guard lock(s_configMutex);
                tells << UnwritableConfigText(path, err);
            }
        }
    }
    TellConfigProblems(tells);
    return 1;
}

int CGlobalComponent::SaveWindowPlacement(const QString& name, int maximized, int left,
                                          int top, int right, int bottom)
{
    SetConfigValue(name + QStringLiteral("_Maximized"),
                   maximized ? QStringLiteral("Y") : QStringLiteral("N"));
    SetConfigValue(name + QStringLiteral("_Rect"),
                   CvFormat(u"%d|%d|%d|%d|", {left, top, right, bottom}));
    return 1;
}

int CGlobalComponent::LoadWindowPlacement(const QString& name, int& maximized, int& left,
                                          int& top, int& right, int& bottom)
{
    maximized = GetConfigValue(name + QStringLiteral("_Maximized")) == QStringLiteral("N") ? 0 : 1;

    const QString rect = GetConfigValue(name + QStringLiteral("_Rect"));
    int fields[4] = {0, 0, 0, 0};
    bool valid = !rect.isEmpty() && rect.size() < 200;
    qsizetype pos = 0;
    for (int i = 0; valid && i < 4; ++i) {
        const qsizetype bar = rect.indexOf(u'|', pos);
        if (bar < 0) {
            valid = false;
            break;
        }
        fields[i] = ParseDecimal(QStringView(rect).mid(pos, bar - pos));
        pos = bar + 1;
    }
    if (valid && (fields[2] < fields[0] || fields[2] <= 0 || fields[3] < fields[1] ||
                  fields[3] <= 0))
        valid = false;
    if (!valid) {
        fields[0] = 0;
        fields[1] = 0;
        fields[2] = 100;
        fields[3] = 100;
    }
    left = fields[0];
    top = fields[1];
    right = fields[2];
    bottom = fields[3];
    return 1;
}

// ---- Translation ----

void CGlobalComponent::LoadLanguageFile()
{
    QString name = GetConfigValue(g_strLanguageKey);
    if (name.isEmpty())
        name = QStringLiteral("English");
    ReadKeyValueFile(g_szProgramDir + u'/' + name + QStringLiteral(".properties"), g_mapLanguage);
    SetTextTranslator(&CGlobalComponent::TranslateText);
}

QString CGlobalComponent::TranslateText(const QString& text)
{
    const auto it = g_mapLanguage.constFind(text);
    if (it == g_mapLanguage.constEnd() || it->isEmpty())
        return text;
    // Callers format their arguments into the result, so a translation must
    // carry exactly the English text's conversions.
    if ((text.contains(u'%') || it->contains(u'%')) && !SameConversions(text, *it))
        return text;
    return *it;
}

QString CGlobalComponent::TranslateTextForXml(const QString& text)
{
    QString s = TranslateText(text);
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'"', QStringLiteral("&quot;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    return s;
}

int CGlobalComponent::GrowWorkBuffers(int64_t nSize)
{
    char* pA = nSize > 0 && nSize <= INT_MAX ? static_cast<char*>(g_poolGlobal.Malloc(uint64_t(nSize))) : nullptr;
    char16_t* pW =
        pA ? static_cast<char16_t*>(g_poolGlobal.Malloc(uint64_t(nSize) * sizeof(char16_t))) : nullptr;
    if (!pA || !pW) {
        g_poolGlobal.Free(pA);
        PlatformMessageBox(TranslateText(QStringLiteral("Fail to allocate memory!")),
                           TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
        return 0;
    }
    g_poolGlobal.Free(g_pWorkBufferA);
    g_poolGlobal.Free(g_pWorkBufferW);
    g_pWorkBufferA = pA;
    g_pWorkBufferW = pW;
    g_nWorkBufferSize = int(nSize);
    return 1;
}

void CGlobalComponent::FreeWorkBuffers()
{
    g_poolGlobal.Free(g_pWorkBufferA);
    g_poolGlobal.Free(g_pWorkBufferW);
    g_pWorkBufferA = nullptr;
    g_pWorkBufferW = nullptr;
    g_nWorkBufferSize = 0;
}

int CGlobalComponent::IsSupportedOsVersion()
{
    return 1;
}

int CGlobalComponent::IsThemeActive()
{
    return 1;
}
