#pragma once

#include <cstdint>

// A long pass of the calling thread over a text (the line-index scan, the
// byte search, the pattern engine's line reads) tells the thread's observer
// how far it got, about once a megabyte. An observer that answers false
// stops the pass: a scan ends there as if the text ended, a search finds
// nothing more. The observer is per thread, so a worker that installs one
// (find in files) never stops a pass of another thread.
class CScanObserver {
public:
    virtual ~CScanObserver() = default;
    // nDone of nTotal (bytes, or lines for the pattern engine) of the pass.
    virtual bool OnScanStep(int nPhase, int64_t nDone, int64_t nTotal) = 0;
};

constexpr int SCAN_PHASE_INDEX = 0;
constexpr int SCAN_PHASE_SEARCH = 1;
// The print line index: the page layout of a print job.
constexpr int SCAN_PHASE_PRINT = 2;

// Installs the calling thread's observer (null: none); returns the one
// before. Clears the thread's stop mark.
CScanObserver* SetThreadScanObserver(CScanObserver* pObserver);
// The calling thread's observer, or null.
CScanObserver* GetThreadScanObserver();
// What a pass calls at each step: true to go on. Without an observer always
// true; a false answer is remembered until the next install or reset.
bool ScanStepAllowed(int nPhase, int64_t nDone, int64_t nTotal);
// Whether a pass of this thread was stopped by its observer.
bool WasThreadScanStopped();
void ResetThreadScanStopped();
