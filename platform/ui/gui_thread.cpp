#include "platform/ui/gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

int RunOnGuiThread(const std::function<int()>& fn, int fallback)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return fallback;
    if (QThread::currentThread() == app->thread())
        return fn();
    // The caller waits on a lock of its own, so the hand-over is one a
    // thread checker sees.
    std::mutex mutex;
    std::condition_variable done;
    bool bDone = false;
    int result = fallback;
    const bool bPosted = QMetaObject::invokeMethod(
        app,
        [&] {
            const int n = fn();
            std::lock_guard<std::mutex> lock(mutex);
            result = n;
            bDone = true;
            done.notify_one();
        },
        Qt::QueuedConnection);
    if (!bPosted)
        return fallback;
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return bDone; });
    return result;
}
