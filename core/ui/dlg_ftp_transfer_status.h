#pragma once

#include "core/batch_job.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

// The modal status dialog of a batch job: one row per item handled, a
// status line, the progress of the item in hand, Stop and Close. It stays
// open when the job ends so that the rows can be read.
//
// Threads: only the UI thread touches the controls. SetStatusText,
// SetProgressPercent, RefreshResultList, SetFinished and RequestClose may be
// called from the worker; they only store requests that the dialog's timer
// carries out on the UI thread.
//
// Typical starter, on the UI thread:
//   SetCancelRequested(0);
//   CDlgFTPTransferStatus dlg;
//   job.BeginJob();
//   ... collect job.m_arrNames; none: show the job's error and return ...
//   job.m_pStatusDialog = &dlg; g_pTransferStatus = &dlg;
//   dlg.SetOperation(&job); dlg.SetModeEncrypt();
//   dlg.RunJob([](PARAM_FTP& job) { ... });  // worker, dialog, wait
//   job.EndJob();
//   g_pTransferStatus = nullptr;
class CDlgFTPTransferStatus : public QDialog, public CBatchProgress {
    Q_OBJECT
public:
    // Images of the result rows, kept in the first column's UserRole.
    static constexpr int IMAGE_SUCCESS = 0;
    static constexpr int IMAGE_FAILURE = 1;

    explicit CDlgFTPTransferStatus(QWidget* pParent = nullptr);
    // Clears g_pTransferStatus and the job's m_pStatusDialog when they still
    // name this dialog.
    ~CDlgFTPTransferStatus() override;

    // The job's kind; set one before DoModal (none: download).
    void SetModeUpload() { m_bModeUpload = 1; }
    void SetModeDeleteFtpFiles() { m_bModeDeleteFtpFiles = 1; }
    void SetModeEncrypt() { m_bModeEncrypt = 1; }
    void SetModeDecrypt() { m_bModeDecrypt = 1; }
    void SetModeSearchInFiles() { m_bModeSearchInFiles = 1; }
    void SetModeReplaceInFiles() { m_bModeReplaceInFiles = 1; }

    void SetOperation(PARAM_FTP* pJob) { m_pJob = m_pOwnJob = pJob; }
    PARAM_FTP* GetOperation() const { return m_pJob; }

    // The opening status; shown by OnInitDialog. UI thread, before DoModal.
    void SetInitialStatus(const QString& strStatus) { m_strStatus = strStatus; }

    void SetStatusText(const QString& strText) override;
    void SetProgressPercent(int nPercent) override;
    void RefreshResultList() override;
    void SetFinished() override;
    void RequestClose() override;

    // Shows the dialog modally; IDCANCEL once closed.
    int DoModal();
    // The starter's whole run: the cancel flag cleared (a new job),
    // fnWorker(*job) on a new thread, the modal dialog, then a wait that
    // keeps serving the worker's calls into the UI thread until the thread
    // has ended. When the worker returns or throws without having finished,
    // the job is finished for it. Returns DoModal's result; -1 without a
    // job, or when no thread can be started: then fnWorker never runs and
    // the user is told.
    int RunJob(std::function<void(PARAM_FTP&)> fnWorker);

    int IsReady() const { return m_bReady.load(); }
    int IsCancelled() const { return m_bCancelled.load(); }

    // Enter: nothing.
    void accept() override {}
    // Esc and the close box: OnCancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void OnInitDialog();
    void OnCancel();
    void OnStop();
    // Asks the mode's stop question (the job waits meanwhile) and stops
    // the job on Yes; IDYES, IDNO or IDCANCEL.
    int AskStop();
    void StopJob();
    int IsJobFinished() const;
    void EndDialog();
    void LayOut(int cx, int cy);
    // Carries out the worker's requests.
    void Refresh();
    void ShowNewRows();
    void ShowFinished();

    QString m_strStopQuestion;
    std::atomic<int> m_bReady{0};
    QString m_strStatus;
    QTreeWidget* m_lstResult;
    int m_bModeUpload = 0;
    int m_bModeDeleteFtpFiles = 0;
    int m_bModeEncrypt = 0;
    int m_bModeDecrypt = 0;
    int m_bModeSearchInFiles = 0;
    int m_bModeReplaceInFiles = 0;
    PARAM_FTP* m_pJob = nullptr; // UI thread only; null once the window is gone
    PARAM_FTP* m_pOwnJob = nullptr; // the job set, for the destructor
    QProgressBar* m_ctrlProgress;
    std::atomic<int> m_bCancelled{0};

    QLabel* m_pListTitle;
    QLabel* m_pStatusLine;
    QPushButton* m_pStopButton;
    QPushButton* m_pCloseButton;
    QTimer* m_pRefreshTimer;

    // Worker requests, carried out by Refresh.
    std::atomic<int> m_bWindowGone{0};
    std::atomic<int> m_nPercent{-1};      // -1: nothing new
    std::atomic<int> m_bRefreshRows{0};
    std::atomic<int> m_bFinishRequested{0};
    std::mutex m_mutex;                   // guards the two below
    QString m_strStatusRequest;
    uint64_t m_nStatusSerial = 0;
    uint64_t m_nStatusShown = 0;          // UI thread only

    bool m_bAsking = false;               // the stop question is open
    bool m_bClosePending = false;         // a close request came during the question
};
