/*
 * Holds the one compare launcher, null until it is set, and registers a named check that tells
 * whether one is installed.
 */
#include "app/ui/compare_launcher.h"
#include "platform/installation_points.h"

namespace {
CCompareLauncher* g_pCompareLauncher = nullptr;
}

void SetCompareLauncher(CCompareLauncher* pLauncher) { g_pCompareLauncher = pLauncher; }

CCompareLauncher* GetCompareLauncher() { return g_pCompareLauncher; }

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("compare launcher", [] { return g_pCompareLauncher != nullptr; });
} // namespace
