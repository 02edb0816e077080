#pragma once

#include <QString>

#include <atomic>

// What a worker of a batch job (remote transfers, file encryption, find in
// files) may tell the batch-status dialog while it runs. The dialog
// implements it; the setters are safe to call from the worker thread and
// only store what the dialog then shows on the UI thread.
class CBatchProgress {
public:
    virtual ~CBatchProgress() = default;

    // The status line; dropped until the dialog is ready.
    virtual void SetStatusText(const QString& text) = 0;
    // The progress bar of the file in hand; values outside 0..100 are
    // ignored.
    virtual void SetProgressPercent(int percent) = 0;
    // Shows the job's result rows that are not shown yet.
    virtual void RefreshResultList() = 0;
    // The job has ended: Stop disabled, Close enabled.
    virtual void SetFinished() = 0;
    // Asks the dialog to close as if the user had closed it; it then closes
    // when the job has finished. Never blocks; nothing without a window.
    virtual void RequestClose() {}
};

// The status dialog of the running batch job, null when none runs. The
// job's starter sets it before the worker starts and clears it after the
// dialog has closed and the worker has ended; reporters that do not know
// their caller (the file conversions, the transfers) test it before use.
inline std::atomic<CBatchProgress*> g_pTransferStatus{nullptr};

// Reports a percentage to the registered status dialog, if there is one.
inline void ReportTransferPercent(int percent)
{
    if (CBatchProgress* p = g_pTransferStatus.load())
        p->SetProgressPercent(percent);
}
