#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CEditText;
class CDlgFRAdvancedOperation;
class CCmpFrame;
class CVorlindelView;

// What the code behind the waiting-progress dialog (line-index scans, block
// scans, exports, compares, transfers) may tell it, and the job it runs.
// The dialog (core/ui/dlg_waiting_progress.h) implements it; logic code only
// ever sees this class, so it needs no window library.
//
// The setters are safe from any thread and only store their values; the
// dialog shows them on the UI thread. SetProgress is ignored while no
// dialog is on screen (g_bWaitingProgressReady clear).
class CWaitingProgress {
public:
    virtual ~CWaitingProgress() = default;

    virtual void SetUnitBytes(int bBytes) = 0;
    virtual void SetTotal(int64_t nTotal) = 0;
    virtual int64_t GetTotal() const = 0;
    virtual void SetPhaseCount(int nCount) = 0;
    virtual void SetCurrentPhase(int nPhase) = 0;
    virtual void SetTaskText(const QString& strText) = 0;
    virtual void SetProgress(int64_t nDone) = 0;

    // The worker's end of the job: closable, then a close request, then
    // done as the very last touch (the starter may destroy the object as
    // soon as IsDone answers 1).
    void SetClosable() { m_bClosable.store(1); }
    int IsClosable() const { return m_bClosable.load(); }
    void SetDone() { m_bDone.store(1); }
    int IsDone() const { return m_bDone.load(); }
    // Asks the dialog, if it is on screen, to close; never blocks. Nothing
    // to do without a window.
    virtual void RequestClose() {}
    // SetClosable, RequestClose, SetDone. Call from the worker when its
    // work has ended, however it ended.
    void FinishWorker()
    {
        SetClosable();
        RequestClose();
        SetDone();
    }

    // The stop question. While it is on screen the work that can be stopped
    // waits at its checks, so that a Yes answered late still finds it
    // undone; work past its point of no return is not asked about.
    //
    // UI thread: false when the work has passed that point (then nothing is
    // asked), else the question is open from now on.
    bool BeginStopQuestion();
    // UI thread, once answered (after a Yes has raised the cancel flag): the
    // waiting work goes on.
    void EndStopQuestion();
    // Worker: waits while the question is on screen; then whether the user
    // stopped the job (the cancel flag).
    bool WaitForStopAnswer();
    // Worker, where its work is about to stand for good (a file renamed
    // into place, a text left replaced): waits like WaitForStopAnswer;
    // false when the user stopped the job, which must then take its work
    // back; else true, and from now on the job cannot be stopped.
    bool PassPointOfNoReturn();
    bool IsPastPointOfNoReturn() const { return m_bPastNoReturn.load(); }
    // Tests: called on the worker at PassPointOfNoReturn, first on arrival
    // (bWaiting false), then, when a stop question holds it, as it starts
    // to wait (bWaiting true). Empty: none.
    static void SetStopGateHookForTests(std::function<void(bool bWaiting)> hook);

    // Job context: written by the starter before the worker starts, read by
    // the worker; nobody else touches it. Nothing here is owned.
    CEditText* m_pEditText = nullptr;
    CDlgFRAdvancedOperation* m_pOwner = nullptr;
    CCmpFrame* m_pFrame = nullptr;
    CVorlindelView* m_pFirstView = nullptr;
    CVorlindelView* m_pSecondView = nullptr;
    QString m_strOutputPath;

private:
    std::atomic<int> m_bClosable{0};
    std::atomic<int> m_bDone{0};

    // The stop question's gate: the question and the point of no return
    // exclude each other under m_gateMutex.
    mutable std::mutex m_gateMutex;
    std::condition_variable m_gateAnswered;
    std::atomic<bool> m_bQuestionOpen{false};
    std::atomic<bool> m_bPastNoReturn{false};
};

// The progress receiver of the running operation; null when none runs.
// Reporters that do not know their caller test it before use.
inline std::atomic<CWaitingProgress*> g_pWaitingProgress{nullptr};

// 1 while a waiting-progress dialog is on screen. Written by the UI thread,
// read by workers without a lock.
inline std::atomic<int> g_bWaitingProgressReady{0};
