/*
 * Answers the encoding change's requests for user input and progress. Questions go through one
 * shared prompt, while each export gets its own progress dialog on the stack, published in
 * g_pWaitingProgress before the work starts.
 */
#include "editor/ui/encoding_change_host.h"

#include "core/ui/dlg_waiting_progress.h"
#include "editor/encoding_change.h"
#include "platform/no_destructor.h"
#include "platform/ui/window_fit.h"

namespace {
NoDestructor<CDlgPrompt> g_promptEncodingChangeStorage;
}  // namespace
CDlgPrompt& g_promptEncodingChange = *g_promptEncodingChangeStorage;

namespace {

class CDialogEncodingChangeHost final : public CEncodingChangeHost {
public:
    // Reads the answer the shared prompt still holds, without showing it again.
    int GetAnswer() override { return g_promptEncodingChange.GetAnswer(); }
    int Ask(const QString& strMessage) override
    {
        g_promptEncodingChange.SetShowCancel(1);
        g_promptEncodingChange.SetMessage(strMessage);
        g_promptEncodingChange.DoModal();
        return g_promptEncodingChange.GetAnswer();
    }
    bool ChooseExportPath(QString& strPath) override
    {
        // Qt's dialog asks before a file is overwritten.
        strPath = ChooseSaveFileName(nullptr);
        // An empty path means no file was chosen; strPath has been overwritten by then, so the
        // caller's earlier value is gone.
        return !strPath.isEmpty();
    }
    void RunExport(CEditText* pSource, const QString& strTask, int64_t nTotalLines,
                   const std::function<void()>& fnWork) override
    {
        CDlgWaitingProgress dlg(nullptr);
        dlg.m_pEditText = pSource;
        // Progress is counted in lines here, not bytes, over a single phase.
        dlg.SetUnitBytes(0);
        dlg.SetPhaseCount(1);
        dlg.SetCurrentPhase(0);
        dlg.SetTotal(nTotalLines);
        dlg.SetTaskText(strTask);
        // The dialog's destructor clears the pointer again.
        g_pWaitingProgress.store(&dlg);
        dlg.RunWorker(fnWork);
    }
};

} // namespace

void InstallEncodingChangeHost()
{
    static NoDestructor<CDialogEncodingChangeHost> s_host;
    SetEncodingChangeHost(s_host.get());
}
