#pragma once

// Makes the text windows index large texts behind the waiting-progress
// dialog (editor/edit_progress.h). The start-up calls it once.
void InstallEditProgressRunner();
