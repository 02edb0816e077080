#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// The stop question's gate. While the question is on screen the work that
// can be stopped waits at its checks, so that a Yes answered late still
// finds it undone; work past its point of no return is not asked about.
// The waiting-progress dialog's job and the batch jobs (file tools) share it.
class CStopGate {
public:
    // UI thread: false when the work has passed its point of no return
    // (then nothing is asked), else the question is open from now on.
    bool BeginStopQuestion();
    // UI thread, once answered (after a Yes has raised the cancel flag): the
    // waiting work goes on.
    void EndStopQuestion();
    bool IsStopQuestionOpen() const { return m_bQuestionOpen.load(); }
    // Worker: waits while the question is on screen; then whether the user
    // stopped the job (the cancel flag).
    bool WaitForStopAnswer();
    // Worker, where its work is about to stand for good (a file renamed
    // into place, a text left replaced): waits like WaitForStopAnswer;
    // false when the user stopped the job, which must then take its work
    // back; else true, and from now on the job cannot be stopped.
    bool PassPointOfNoReturn();
    // Worker: the same in one step that never waits: Passed (and from now
    // on the job cannot be stopped), Stopped, or Asked while the question
    // is on screen, when the worker is to give up what others wait for
    // before it waits for the answer (WaitForStopAnswer) and comes back.
    enum class Pass { Passed, Stopped, Asked };
    Pass TryPassPointOfNoReturn();
    bool IsPastPointOfNoReturn() const { return m_bPastNoReturn.load(); }
    // Tests: called on the worker at PassPointOfNoReturn, first on arrival
    // (bWaiting false), then, when a stop question holds it, as it starts
    // to wait (bWaiting true); at WaitForStopAnswer only as it starts to
    // wait. Empty: none.
    static void SetStopGateHookForTests(std::function<void(bool bWaiting)> hook);

    // The gate of the job that runs on the calling thread, for the work
    // deep below it (a file's conversion); null when none.
    static CStopGate* ForThisThread();

private:
    // The question and the point of no return exclude each other here.
    mutable std::mutex m_gateMutex;
    std::condition_variable m_gateAnswered;
    std::atomic<bool> m_bQuestionOpen{false};
    std::atomic<bool> m_bPastNoReturn{false};
};

// Makes a job's gate the calling thread's for its lifetime.
class ScopedThreadStopGate {
public:
    explicit ScopedThreadStopGate(CStopGate* pGate);
    ~ScopedThreadStopGate();
    ScopedThreadStopGate(const ScopedThreadStopGate&) = delete;
    ScopedThreadStopGate& operator=(const ScopedThreadStopGate&) = delete;

private:
    CStopGate* m_pOld;
};
