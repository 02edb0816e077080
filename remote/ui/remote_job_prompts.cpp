#include "remote/ui/remote_job_prompts.h"

#include "remote/remote_job.h"

// No owner: a question shows over the active window, which is the job's
// status dialog while it is open.
CDlgPrompt g_deletePrompt;
CDlgPrompt g_transferPrompt;
CDlgPrompt g_inPlacePrompt;

namespace {

CDlgPrompt& PromptOf(RemoteJobPrompt which)
{
    switch (which) {
    case RemoteJobPrompt::Delete:
        return g_deletePrompt;
    case RemoteJobPrompt::InPlace:
        return g_inPlacePrompt;
    case RemoteJobPrompt::Transfer:
        break;
    }
    return g_transferPrompt;
}

}  // namespace

void InstallRemoteJobPrompts()
{
    RemoteJobPrompts prompts;
    // Called on the worker: DoModal shows the question on the UI thread and
    // waits there for the answer.
    prompts.ask = [](RemoteJobPrompt which, const QString& strText) {
        CDlgPrompt& prompt = PromptOf(which);
        prompt.SetShowCancel(which == RemoteJobPrompt::Delete ? 1 : 0);
        // A write in place that is cut off leaves the server's file incomplete.
        prompt.SetDefaultNo(which == RemoteJobPrompt::InPlace ? 1 : 0);
        prompt.SetMessage(strText);
        prompt.DoModal();
        return prompt.GetAnswer();
    };
    prompts.remembered = [](RemoteJobPrompt which) { return PromptOf(which).GetAnswer(); };
    prompts.reset = [](RemoteJobPrompt which) { PromptOf(which).ResetAnswer(); };
    SetRemoteJobPrompts(std::move(prompts));
}
