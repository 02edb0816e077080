#include "platform/app_services.h"

#include "platform/message_box.h"

#include <atomic>
#include <cerrno>
#include <cstring>

QString g_szDataDir;
QString g_szProgramDir;

namespace {
std::atomic<QString (*)(const QString&)> g_translator{nullptr};
std::atomic<int> g_cancelRequested{0};
}  // namespace

bool InitAppFolders() { return false; }

int ShowMessageBox(const QString& text, unsigned type)
{
    return PlatformMessageBox(text, QStringLiteral("Corvantis"), type);
}

void ShowLastError()
{
    const int err = errno;
    PlatformMessageBox(QString::fromLocal8Bit(std::strerror(err)), TranslateText(QStringLiteral("Error")),
                       MB_OK | MB_ICONERROR);
}

void SetTextTranslator(QString (*fn)(const QString&)) { g_translator.store(fn); }

QString TranslateText(const QString& text)
{
    auto fn = g_translator.load();
    return fn ? fn(text) : text;
}

void SetCancelRequested(int value) { g_cancelRequested.store(value); }
int IsCancelRequested() { return g_cancelRequested.load(); }
