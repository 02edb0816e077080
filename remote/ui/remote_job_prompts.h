#pragma once

// The two questions of the remote jobs. Each keeps its remembered answer
// for one job: the delete question offers Cancel (it stops the job), the
// overwrite questions do not.

#include "core/ui/dlg_prompt.h"

extern CDlgPrompt g_deletePrompt;
extern CDlgPrompt g_transferPrompt;

// Start-up: the jobs ask through these two (SetRemoteJobPrompts).
void InstallRemoteJobPrompts();
