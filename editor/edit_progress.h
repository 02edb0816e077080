#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class CEditText;

// Runs a long job of a text window (indexing a large text) on a worker
// thread behind the modal waiting-progress dialog. The window code
// (editor/ui) installs it at start-up; without one the job runs on the
// calling thread with no dialog.
class CEditProgressRunner {
public:
    virtual ~CEditProgressRunner() = default;
    // Shows the dialog with the task text and a total in bytes, runs fnWork
    // meanwhile on a worker and returns once the worker has finished and the
    // dialog is closed. g_pWaitingProgress names the dialog during the job.
    virtual void Run(CEditText* pWindow, const QString& strTask, int64_t nTotalBytes,
                     const std::function<void()>& fnWork) = 0;
};

// Installs the runner (null: none); returns the previous one.
CEditProgressRunner* SetEditProgressRunner(CEditProgressRunner* pRunner);
CEditProgressRunner* GetEditProgressRunner();
