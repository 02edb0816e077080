/*
 * Turns a transfer's percentage into progress on one of two dialogs and passes the global cancel
 * flag back through abort, which is set here but never cleared.
 */
#include "remote/cvsftp_progress.h"

#include "core/batch_progress.h"
#include "core/wait_progress.h"
#include "platform/app_services.h"

void CCVSFTPProgress::AbortCheck(bool& abort)
{
    if (IsCancelRequested())
        abort = true;
}

void CCVSFTPProgress::PercentDone(int percentDone, bool& abort)
{
    CWaitingProgress* pWaiting = g_pWaitingProgress.load();
    if (g_bWaitingProgressReady.load() && pWaiting) {
        // In 128 bits: a total near the 64-bit limit must not overflow.
        const __int128 done = static_cast<__int128>(percentDone) * pWaiting->GetTotal() / 100;
        // With 50 percent of 3001 the division drops the half and gives 1500.
        pWaiting->SetProgress(static_cast<int64_t>(done));
    } else if (CBatchProgress* pStatus = g_pTransferStatus.load()) {
        pStatus->SetProgressPercent(percentDone);
    }
    AbortCheck(abort);
}
