#include "platform/ui/gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

int RunOnGuiThread(const std::function<int()>& fn, int fallback)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return fallback;
    if (QThread::currentThread() == app->thread())
        return fn();
    int result = fallback;
    if (!QMetaObject::invokeMethod(app, [&fn]() { return fn(); }, Qt::BlockingQueuedConnection, &result))
        return fallback;
    return result;
}
