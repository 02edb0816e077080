#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

// What the code behind the waiting-progress dialog (line-index scans, block
// scans, exports, compares, transfers) may tell it. The dialog implements
// it; the setters only store their values, and SetProgress is ignored while
// no dialog is on screen (g_bWaitingProgressReady clear).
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
};

// The progress receiver of the running operation; null when none runs.
// Reporters that do not know their caller test it before use.
inline std::atomic<CWaitingProgress*> g_pWaitingProgress{nullptr};

// 1 while a waiting-progress dialog is on screen. Written by the UI thread,
// read by workers without a lock.
inline std::atomic<int> g_bWaitingProgressReady{0};
