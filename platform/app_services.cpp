/*
 * Holds the process-wide state that the platform layer shares: the folder paths, the text
 * translator and the cancel request. InitAppFolders fills the program and data folders, which stay
 * empty until it runs. The message helpers give every box the same caption and keep errno intact
 * while they fetch its text. Cancelling has two parts: one atomic flag for the whole process, and
 * a per-thread setting that says whether remote waits on that thread obey the flag and after what
 * grace.
 */
#include "platform/app_services.h"
#include "platform/installation_points.h"

#include "platform/data_dir.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
NoDestructor<QString> g_szDataDirStorage;
NoDestructor<QString> g_szProgramDirStorage;
NoDestructor<QString> g_szTempDirStorage;
NoDestructor<QString> g_strStartDirStorage;
}  // namespace
QString& g_szDataDir = *g_szDataDirStorage;
QString& g_szProgramDir = *g_szProgramDirStorage;
QString& g_szTempDir = *g_szTempDirStorage;
QString& g_strStartDir = *g_strStartDirStorage;

namespace {

std::atomic<QString (*)(const QString&)> g_translator{nullptr};
std::atomic<int> g_cancelRequested{0};

// The XDG base folder for data, computed by the helper the context-menu
// library shares; empty when there is no home folder.
QString DataHome()
{
    const std::string base = cv_data_dir::DataHome();
    if (base.empty())
        return {};
    return QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(base)));
}

QString ProgramDir()
{
    std::vector<char> buf(PATH_MAX + 1);
    for (;;) {
        // readlink cuts a long path silently and adds no terminator, so a result that fills the
        // buffer may be incomplete: 4097 bytes read into 4097 leads to a retry with 8194.
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size()) {
            QByteArray exe(buf.data(), n);
            const qsizetype slash = exe.lastIndexOf('/');
            // "/opt/app/prog" gives "/opt/app"; a program directly under "/" gives an empty
            // string, which InitAppFolders treats as a failure.
            return slash <= 0 ? QString() : QFile::decodeName(exe.left(slash));
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

bool InitAppFolders()
{
    g_szProgramDir = ProgramDir();
    // Kept aside because the calls below may change errno. An unknown program folder does not stop
    // the data folder from being made; it only turns the final result into false.
    const int programErr = g_szProgramDir.isEmpty() ? (errno ? errno : ENOENT) : 0;
    const QString dataHome = DataHome();
    if (dataHome.isEmpty()) {
        g_szDataDir.clear();
        errno = ENOENT;
        return false;
    }
    // cleanPath leaves a slash at the end only for the root itself, which is dropped here so that
    // the result is not "//Corvantis".
    g_szDataDir = (dataHome == QStringLiteral("/") ? QString() : dataHome) + QStringLiteral("/Corvantis");
    // The same rule as the context-menu library's, which may come first.
    if (!cv_data_dir::MakeFolders(QFile::encodeName(g_szDataDir).toStdString()))
        return false;
    if (programErr) {
        errno = programErr;
        return false;
    }
    return true;
}

int ShowMessageBox(const QString& text, unsigned type)
{
    return PlatformMessageBox(text, QStringLiteral("Corvantis"), type);
}

void ShowLastError()
{
    // Taken first and put back last, since translating and showing the box may both change errno.
    const int err = errno;
    QString text;
    GetLastErrorText(text);
    // Every application box carries the product name; the "Error" caption
    // handed to it by the callers is never shown.
    ShowMessage(text, TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
    errno = err;
}

int ShowMessage(const QString& text, const QString& /*caption*/, unsigned type)
{
    return PlatformMessageBox(text, QStringLiteral("Corvantis"), type);
}

QString GetLastErrorText(QString& out)
{
    const int err = errno;
    char buf[256];
    // The GNU strerror_r: thread-safe, returns the text (maybe not in buf).
    const char* msg = ::strerror_r(err, buf, sizeof buf);
    out = QString::fromLocal8Bit(msg);
    errno = err;
    return out;
}

QString AsSentence(const QString& reason)
{
    const QString text = reason.trimmed();
    if (text.isEmpty() || text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?'))
        return text;
    return text + u'.';
}

int IsOldWindows()
{
    return 0;
}

QString MarkModifiedTitle(QString& out, const QString& title, int flags)
{
    // With both flags, "a" becomes "a*" and "a*" becomes "a", as each branch also tests the mark.
    const bool marked = title.endsWith(u'*');
    if ((flags & MARK_MODIFIED_ADD) && !marked)
        out = title + u'*';
    else if ((flags & MARK_MODIFIED_REMOVE) && marked)
        out = title.chopped(1);
    else
        out = title;
    return out;
}

void SetTextTranslator(QString (*fn)(const QString&))
{
    g_translator.store(fn);
}

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("text translation", [] { return g_translator.load() != nullptr; });
} // namespace

QString TranslateText(const QString& text)
{
    // Loaded once, so a translator reset by another thread between the test and the call cannot
    // lead to a null call.
    auto fn = g_translator.load();
    return fn ? fn(text) : text;
}

void SetCancelRequested(int value)
{
    g_cancelRequested.store(value);
}

namespace {
thread_local bool t_bRemoteCancel = false;
thread_local int t_nRemoteCancelGraceMs = 0;
}

// Saves the outer scope's values so that scopes nest; they must end in reverse order, on the
// thread that made them.
ScopedRemoteCancel::ScopedRemoteCancel(int nGraceMs)
    : m_bPrevious(t_bRemoteCancel), m_nPreviousGraceMs(t_nRemoteCancelGraceMs)
{
    t_bRemoteCancel = true;
    t_nRemoteCancelGraceMs = nGraceMs > 0 ? nGraceMs : 0;
}

ScopedRemoteCancel::~ScopedRemoteCancel()
{
    t_bRemoteCancel = m_bPrevious;
    t_nRemoteCancelGraceMs = m_nPreviousGraceMs;
}

int RemoteCancelGraceMs()
{
    // 0 means either no scope or a scope without grace; RemoteWaitsEndOnCancel tells them apart.
    return t_nRemoteCancelGraceMs;
}

bool RemoteWaitsEndOnCancel()
{
    return t_bRemoteCancel;
}

int IsCancelRequested()
{
    return g_cancelRequested.load();
}
