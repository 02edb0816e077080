#pragma once

#include <functional>

// Runs fn on the GUI thread and returns its result: directly when called
// there, else through a blocking queued call, so a worker that needs a
// dialog waits for the answer and never touches a widget itself. Without a
// QCoreApplication, or when the call cannot be queued, it returns fallback.
int RunOnGuiThread(const std::function<int()>& fn, int fallback);
