#include "app/ui/compare_launcher.h"

namespace {
CCompareLauncher* g_pCompareLauncher = nullptr;
}

void SetCompareLauncher(CCompareLauncher* pLauncher) { g_pCompareLauncher = pLauncher; }

CCompareLauncher* GetCompareLauncher() { return g_pCompareLauncher; }
