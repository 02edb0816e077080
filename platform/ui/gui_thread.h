#pragma once

#include <functional>

// Runs fn on the GUI thread and returns its result: directly when called
// there, else through a blocking queued call, so a worker that needs a
// dialog waits for the answer and never touches a widget itself. Without a
// QCoreApplication, or when the call cannot be queued, it returns fallback.
int RunOnGuiThread(const std::function<int()>& fn, int fallback);

// Qt splits the conversion and scaling of a large image over its global
// thread pool and waits for the parts; a pool thread that cannot be started
// loses its part, and the waiting thread (the window's, while it paints)
// then waits forever. This makes the pool's threads while the system still
// has threads and memory to give, and keeps them for the life of the
// program, so that no later image work needs a new thread. Start-up calls
// it once, with the application object made.
void KeepToolkitPoolThreads();
