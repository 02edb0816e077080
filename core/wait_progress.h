#pragma once

#include "core/stop_gate.h"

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
class CWaitingProgress : public CStopGate {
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
};

// The progress receiver of the running operation; null when none runs.
// Reporters that do not know their caller test it before use.
inline std::atomic<CWaitingProgress*> g_pWaitingProgress{nullptr};

// 1 while a waiting-progress dialog is on screen. Written by the UI thread,
// read by workers without a lock.
inline std::atomic<int> g_bWaitingProgressReady{0};
