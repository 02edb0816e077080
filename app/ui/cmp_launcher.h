#pragma once

#include "app/ui/compare_launcher.h"

// The compare code behind the main frame's Compare and Merge Files: the
// selection dialog and new compare windows.
class CCmpLauncher : public CCompareLauncher {
public:
    int SelectFiles(const QStringList* pCandidates, struCmpSelection& selection) override;
    CCompareWindow* CreateCompareWindow() override;
};

// Installs the program's one launcher (start-up).
void InstallCompareLauncher();
