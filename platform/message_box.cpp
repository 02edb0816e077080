/*
 * Sends each message box to one process-wide handler, or to stderr with a preset answer while none
 * is installed. A mutex guards the handler when it is installed, checked for or copied for a call.
 */
#include "platform/message_box.h"
#include "platform/installation_points.h"
#include "platform/no_destructor.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_handlerMutex;
NoDestructor<MessageBoxHandler> g_handlerStorage;
MessageBoxHandler& g_handler = *g_handlerStorage;
}  // namespace

int DefaultMessageBoxAnswer(unsigned type)
{
    // Icon and default-button bits are masked off: MB_YESNO | MB_ICONWARNING is 0x34, which leaves
    // 0x4 and answers IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

void SetMessageBoxHandler(MessageBoxHandler h)
{
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_handler = std::move(h);
}

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("message boxes", [] {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        return bool(g_handler);
    });
} // namespace

int PlatformMessageBox(const QString& text, const QString& caption, unsigned type)
{
    MessageBoxHandler handler;
    {
        // Only the copy is made under the lock: a handler may wait long, or install another one,
        // which would deadlock on a held mutex.
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler)
        return handler(text, caption, type);
    return FallbackMessageBox(text, caption, type);
}

int FallbackMessageBox(const QString& text, const QString& caption, unsigned type)
{
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    return DefaultMessageBoxAnswer(type);
}
