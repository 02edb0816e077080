#pragma once

// The questions of the remote jobs. Each keeps its remembered answer for
// one job: the delete question offers Cancel (it stops the job), the
// overwrite questions and the write-in-place question do not.

#include "core/ui/dlg_prompt.h"

extern CDlgPrompt& g_deletePrompt;
extern CDlgPrompt& g_transferPrompt;
extern CDlgPrompt& g_inPlacePrompt;

// Start-up: the jobs ask through these (SetRemoteJobPrompts).
void InstallRemoteJobPrompts();
