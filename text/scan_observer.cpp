/*
 * Keeps one observer pointer and one stop mark per thread; each step of a pass consults both, and
 * a refusal lasts until the mark is cleared.
 */
#include "text/scan_observer.h"

namespace {

thread_local CScanObserver* t_pObserver = nullptr;
thread_local bool t_bStopped = false;

} // namespace

CScanObserver* SetThreadScanObserver(CScanObserver* pObserver)
{
    CScanObserver* pOld = t_pObserver;
    t_pObserver = pObserver;
    t_bStopped = false;
    return pOld;
}

CScanObserver* GetThreadScanObserver() { return t_pObserver; }

bool ScanStepAllowed(int nPhase, int64_t nDone, int64_t nTotal)
{
    if (!t_pObserver)
        return true;
    // Once stopped, the observer is not asked again.
    if (t_bStopped || !t_pObserver->OnScanStep(nPhase, nDone, nTotal)) {
        t_bStopped = true;
        return false;
    }
    return true;
}

bool WasThreadScanStopped() { return t_bStopped; }

void ResetThreadScanStopped() { t_bStopped = false; }
