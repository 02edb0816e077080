#pragma once

#include "core/ui/dlg_prompt.h"

// The question of a change-of-encoding series: whether a large document is
// exported to another file. Its Cancel ends the change of all documents.
extern CDlgPrompt& g_promptEncodingChange;

// Gives the change of encoding its windows: the question above, the
// save-file dialog and the progress dialog of the export. The start-up
// calls it once.
void InstallEncodingChangeHost();
