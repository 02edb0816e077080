#include "remote/remote_job.h"

#include <mutex>

PARAM_FTP g_remoteJob;

namespace {

std::mutex g_promptsMutex;
RemoteJobPrompts g_prompts;

RemoteJobPrompts CurrentPrompts() {
    std::lock_guard<std::mutex> lock(g_promptsMutex);
    return g_prompts;
}

}  // namespace

void SetRemoteJobPrompts(RemoteJobPrompts prompts) {
    std::lock_guard<std::mutex> lock(g_promptsMutex);
    g_prompts = std::move(prompts);
}

int AskRemoteJobQuestion(RemoteJobPrompt prompt, const QString& strText) {
    const RemoteJobPrompts prompts = CurrentPrompts();
    if (prompts.remembered) {
        const int nRemembered = prompts.remembered(prompt);
        if (nRemembered & REMOTE_JOB_TO_ALL) return nRemembered;
    }
    if (!prompts.ask) return REMOTE_JOB_NO;
    return prompts.ask(prompt, strText);
}

void ResetRemoteJobPrompt(RemoteJobPrompt prompt) {
    const RemoteJobPrompts prompts = CurrentPrompts();
    if (prompts.reset) prompts.reset(prompt);
}

QString CutRemoteJobPath(const QString& strPath) {
    QString str = strPath;
    while (!str.isEmpty()) {
        const QChar c = str.back();
        if (c != u'/' && c != u'\\' && c != u' ' && c != u'\t') break;
        str.chop(1);
    }
    return str;
}
