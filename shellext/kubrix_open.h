// The work of kubrix-open, the program the file managers' entries run.
#pragma once

#include <string>
#include <vector>

// Hands the paths to the editor through the context-menu object. Every
// message goes to PlatformMessageBox (a message box, or standard error
// without a display). Returns the exit status: 0 when the editor was
// started with every path handed over, else 1.
int KubrixOpen(const std::vector<std::string>& paths);
