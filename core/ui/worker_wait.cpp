#include "core/ui/worker_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// How often the wait looks at the worker.
constexpr int nPOLL_MS = 50;
// How often, once quitting, the posted calls are delivered.
constexpr int nQUIT_POLL_MS = 10;

} // namespace

void WaitForWorker(const std::function<bool()>& fnDone)
{
    while (!fnDone()) {
        QEventLoop loop;
        QTimer::singleShot(nPOLL_MS, &loop, &QEventLoop::quit);
        if (loop.exec(QEventLoop::ExcludeUserInputEvents) >= 0)
            continue;
        // The application is quitting: exec returned at once without
        // serving anything.
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(nQUIT_POLL_MS));
    }
}
