/*
 * Hands each address to the test handler when one is set, else to QDesktopServices, and keeps that
 * handler in storage made with NoDestructor.
 */
#include "platform/ui/shell_open.h"

#include "platform/no_destructor.h"

#include <QDesktopServices>

namespace {
NoDestructor<std::function<bool(const QUrl&)>> g_handlerStorage;
std::function<bool(const QUrl&)>& g_handler = *g_handlerStorage;
}  // namespace

bool ShellOpenUrl(const QUrl& url)
{
    if (g_handler)
        return g_handler(url);
    return QDesktopServices::openUrl(url);
}

void SetShellOpenHandlerForTests(std::function<bool(const QUrl&)> handler)
{
    g_handler = std::move(handler);
}
