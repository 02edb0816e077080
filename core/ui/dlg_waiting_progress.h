#pragma once

#include "core/wait_progress.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// RunWorker's answer when no thread could be started for the job.
constexpr int WORKER_NOT_STARTED = -1;

// Tells the user that a job could not start its thread (the memory-failure
// message: the system had no memory or threads to spare). UI thread.
void ShowWorkerNotStarted();

// The modal dialog behind which one long job runs on a worker thread.
//
// Threads: only the UI thread touches the controls. The setters may be
// called from the worker; they store into atomics or a locked record, and
// a timer of the dialog copies that record into the controls. The starter
// waits for the worker with an event loop (no user input), so a worker that
// needs the UI thread (a message box, say) is always served.
//
// Typical starter, on the UI thread:
//   if (g_bWaitingProgressReady) { work(); return; }   // part of another job
//   CDlgWaitingProgress dlg;
//   g_pWaitingProgress = &dlg;
//   dlg.m_pEditText = ...; dlg.SetUnitBytes(1); dlg.SetTotal(n); ...
//   dlg.RunWorker(work);        // worker, modal dialog, wait until done
//   ... read the worker's results ...
//   g_pWaitingProgress = nullptr;
class CDlgWaitingProgress : public QDialog, public CWaitingProgress {
    Q_OBJECT
public:
    // Clears g_bWaitingProgressReady.
    explicit CDlgWaitingProgress(QWidget* pParent = nullptr);
    // Clears g_bWaitingProgressReady if this dialog set it, and
    // g_pWaitingProgress if it still names this dialog.
    ~CDlgWaitingProgress() override;

    // Offers Cancel (button, Esc, close box ask the stop question, given
    // untranslated). Call on the UI thread before the worker starts.
    void EnableCancel(const QString& strQuestion = QStringLiteral("Do you want to stop opening files?"));
    // Whether the user answered Yes to the stop question, also when the
    // worker finished while it was open (then no cancel flag was raised).
    bool IsCancelConfirmed() const { return m_bCancelConfirmed; }

    void SetUnitBytes(int bBytes) override;
    void SetTotal(int64_t nTotal) override;
    int64_t GetTotal() const override;
    void SetPhaseCount(int nCount) override;
    void SetCurrentPhase(int nPhase) override;
    void SetTaskText(const QString& strText) override;
    void SetProgress(int64_t nDone) override;
    // A job of one pass whose parts report apart (an edit job's loop, the
    // searches it runs, the re-index after it): the bar never goes back.
    // Call before the worker starts.
    void SetNeverBack() { m_bNeverBack = true; }

    // Posts a close to the UI thread; the dialog closes there if it is on
    // screen and closable. Safe from any thread; never blocks.
    void RequestClose() override;

    // Shows the dialog modally; IDCANCEL when it closed through its cancel
    // handling.
    int DoModal();
    // The starter's whole wait: clears the cancel flag (a new job), runs
    // fnWork on a new thread followed by FinishWorker (also when fnWork
    // throws), shows the dialog modally, then waits until the worker is
    // done and has ended. Returns DoModal's result. If no thread can be
    // started, fnWork never runs: the user is told (ShowWorkerNotStarted),
    // no dialog shows and WORKER_NOT_STARTED comes back.
    int RunWorker(std::function<void()> fnWork);
    // Processes events other than user input until IsDone.
    void WaitUntilDone();

    // Enter and the default button: nothing happens.
    void accept() override {}
    // Esc, the close box and Cancel: the cancel handling.
    void reject() override;

protected:
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void OnInitDialog();
    void OnCancel();
    // Copies the latest reports into the controls; closes when closable.
    void Refresh();
    void CloseIfFinished();
    void EndDialog();

    QLabel* m_pIcon;
    QLabel* m_pTaskLine;
    QLabel* m_pCountLine;
    QLabel* m_pCurrentLabel;
    QProgressBar* m_ctrlCurrentProgress;
    QLabel* m_pTotalLabel;
    QProgressBar* m_ctrlTotalProgress;
    QPushButton* m_pCancelButton;
    QTimer* m_pRefreshTimer;

    std::atomic<int> m_nPhaseCount{1};
    std::atomic<int> m_nCurrentPhase{0};
    std::atomic<int> m_bUnitBytes{1};
    std::atomic<int64_t> m_nTotal{1};
    bool m_bNeverBack = false;
    std::atomic<int64_t> m_nMostDone{0};
    std::atomic<int> m_bCancelEnabled{0};

    // What the worker reported last, shown by Refresh.
    struct Report {
        int64_t nDone = 0;
        int64_t nTotal = 0;
        int bUnitBytes = 1;
        int nCurrentPos = 0;
        int nTotalPos = -1; // -1: one phase, the total bar keeps its value
    };
    mutable std::mutex m_mutex; // guards the four members below
    QString m_strTaskText;
    uint64_t m_nTaskSerial = 0;
    Report m_report;
    uint64_t m_nReportSerial = 0;

    // UI thread only.
    uint64_t m_nTaskShown = 0;
    uint64_t m_nReportShown = 0;
    bool m_bSetReady = false; // this dialog set g_bWaitingProgressReady
    bool m_bAsking = false;   // the stop question is open
    bool m_bCancelConfirmed = false;
    QString m_strCancelQuestion;
};
