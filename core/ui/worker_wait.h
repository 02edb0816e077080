#pragma once

#include <functional>

// The UI thread's wait for a job's worker: processes events other than user
// input (so no other command starts) until fnDone answers true, so the
// worker's queued calls into the UI thread (questions, message boxes,
// reports) are always served.
//
// Once the application is quitting, every event loop returns at once; the
// wait then delivers the posted calls itself, so a worker blocked in a
// question still gets its answer (the one given when nobody can be asked)
// and can end.
void WaitForWorker(const std::function<bool()>& fnDone);
