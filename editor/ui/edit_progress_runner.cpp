/*
 * Runs a text window's long job behind a CDlgWaitingProgress that lives on the stack for one run.
 * The total is counted in bytes, and the dialog is published through g_pWaitingProgress before
 * RunWorker starts the work.
 */
#include "editor/ui/edit_progress_runner.h"

#include "core/ui/dlg_waiting_progress.h"
#include "editor/edit_progress.h"
#include "platform/no_destructor.h"

namespace {

class CDialogProgressRunner final : public CEditProgressRunner {
public:
    void Run(CEditText* pWindow, const QString& strTask, int64_t nTotalBytes,
             const std::function<void()>& fnWork) override
    {
        CDlgWaitingProgress dlg(nullptr);
        dlg.m_pEditText = pWindow;
        dlg.SetUnitBytes(1);
        dlg.SetTotal(nTotalBytes);
        dlg.SetNeverBack();
        dlg.SetTaskText(strTask);
        // An empty question leaves cancelling off, so the dialog offers it only when there is
        // something to ask.
        if (const QString strQuestion = CEditJobStopOffer::Question(); !strQuestion.isEmpty())
            dlg.EnableCancel(strQuestion);
        // The dialog's destructor clears the pointer again.
        g_pWaitingProgress.store(&dlg);
        dlg.RunWorker(fnWork);
    }
};

} // namespace

void InstallEditProgressRunner()
{
    static NoDestructor<CDialogProgressRunner> s_runner;
    SetEditProgressRunner(s_runner.get());
}
