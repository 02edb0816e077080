#include "platform/ui/gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <memory>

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

void KeepToolkitPoolThreads()
{
    QThreadPool* pPool = QThreadPool::globalInstance();
    if (!pPool)
        return;
    pPool->setExpiryTimeout(-1);
    // Each first task holds its thread until every one has started, so that
    // each gets a thread of its own. A thread that cannot be made now never
    // shows up: the wait for it is bounded.
    struct Gate {
        QSemaphore started;
        QSemaphore go;
    };
    const auto pGate = std::make_shared<Gate>();
    const int nThreads = std::max(1, pPool->maxThreadCount());
    for (int i = 0; i < nThreads; ++i)
        pPool->start([pGate] {
            pGate->started.release();
            pGate->go.acquire();
        });
    pGate->started.tryAcquire(nThreads, 5000);
    pGate->go.release(nThreads);
}
