#pragma once

#include "text/scan_observer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>

class CEditBase;
class CEditText;

// Texts from this many bytes on are indexed, saved and replaced on a worker
// behind the waiting-progress dialog.
constexpr int64_t nFOREGROUND_JOB_LIMIT = 100000;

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
    // Under a CEditJobStopOffer the dialog offers Cancel, which raises the
    // cancel flag (IsCancelRequested) for the job to stop on. When no
    // worker can be started, fnWork never runs and the user is told.
    virtual void Run(CEditText* pWindow, const QString& strTask, int64_t nTotalBytes,
                     const std::function<void()>& fnWork) = 0;
};

// Installs the runner (null: none); returns the previous one.
CEditProgressRunner* SetEditProgressRunner(CEditProgressRunner* pRunner);
CEditProgressRunner* GetEditProgressRunner();

// Whether a job over nBytes of text goes to a worker: the text is large, a
// runner is installed, and no dialog is on screen yet (a job that is part
// of another one runs where it is).
bool EditJobRunsOnWorker(int64_t nBytes);
// The same for a job over pWindow's text, which stays on the calling thread
// while other windows read that text beside it (CEditBase::IsReadBeside).
bool EditJobRunsOnWorker(const CEditBase* pWindow, int64_t nBytes);

// While one lives, the jobs RunEditJob starts from this thread offer Stop:
// the dialog's Cancel button, Esc and close box ask strQuestion (given
// untranslated), and Yes raises the cancel flag (IsCancelRequested) that
// the job reads; the job then ends leaving the text as it was. The
// innermost offer holds.
class CEditJobStopOffer {
public:
    explicit CEditJobStopOffer(const QString& strQuestion);
    ~CEditJobStopOffer();
    CEditJobStopOffer(const CEditJobStopOffer&) = delete;
    CEditJobStopOffer& operator=(const CEditJobStopOffer&) = delete;
    // The question of the offer in force; empty when none.
    static QString Question();

private:
    QString m_strPrevious;
};

// Whether the user stopped the job (the cancel flag). On the worker of a
// job RunEditJob started, this waits while the stop question is on
// screen, so that a Yes answered late still finds the work undone.
bool EditJobStopped();
// Where a job's work is about to stand: waits like EditJobStopped; false
// when the user stopped the job, which then takes its work back; else true,
// and the job's dialog asks no more. Off a job's worker (no dialog that
// could ask): true.
bool EditJobCommits();

// A job's bytes done, for the dialog it runs behind (the total is the one
// RunEditJob was given); passed on about once per half percent. Nothing to
// do without a dialog.
class CEditJobProgress {
public:
    void Report(int64_t nDone);

private:
    int64_t m_nNext = 0;
};

// While one lives on the worker of a job RunEditJob started, a search pass
// of this thread (the byte search, the pattern engine's line reads) moves
// the job's bar and, once the user stopped the job, ends as if the text
// ended (WasThreadScanStopped then tells), so that a long stretch without
// hits stops too; so does a print layout pass, whose layout is then thrown
// away. An index pass is never cut. Elsewhere it does nothing: find in
// files keeps its own observer.
class CEditJobScanWatch final : public CScanObserver {
public:
    CEditJobScanWatch();
    ~CEditJobScanWatch() override;
    CEditJobScanWatch(const CEditJobScanWatch&) = delete;
    CEditJobScanWatch& operator=(const CEditJobScanWatch&) = delete;
    bool OnScanStep(int nPhase, int64_t nDone, int64_t nTotal) override;

private:
    bool m_bInstalled = false;
    CScanObserver* m_pPrevious = nullptr;
    CEditJobProgress m_progress;
};

// Runs fnWork, a job over the text of the windows (save, Replace All), on a
// worker behind the dialog when EditJobRunsOnWorker, else on the calling
// thread. For the time of the worker the windows are busy (no painting, no
// keys, no commands) and have no host, so the job draws nothing and sends
// nothing to the view; the UI thread keeps processing events. The caller
// brings the view up to date afterwards. Returns 1 when a worker ran it, 0
// when it ran here, -1 when no worker could be started: fnWork never ran,
// the user has been told, and the caller leaves everything as it was.
int RunEditJob(std::initializer_list<CEditBase*> windows, const QString& strTask, int64_t nBytes,
               const std::function<void()>& fnWork);
