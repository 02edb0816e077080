#include "remote/ui/remote_job_prompts.h"

#include "platform/no_destructor.h"
#include "remote/remote_job.h"

// No owner: a question shows over the active window, which is the job's
// status dialog while it is open.
namespace {
NoDestructor<CDlgPrompt> g_deletePromptStorage;
NoDestructor<CDlgPrompt> g_transferPromptStorage;
NoDestructor<CDlgPrompt> g_inPlacePromptStorage;
}  // namespace
CDlgPrompt& g_deletePrompt = *g_deletePromptStorage;
CDlgPrompt& g_transferPrompt = *g_transferPromptStorage;
CDlgPrompt& g_inPlacePrompt = *g_inPlacePromptStorage;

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
