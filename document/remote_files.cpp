/*
 * Keeps the program's one remote-file object in an atomic pointer, null until set; replacing it
 * frees nothing, so ownership stays with the caller.
 */
#include "document/remote_files.h"
#include "platform/installation_points.h"

#include <atomic>

int g_bSavingAsRemote = 0;

namespace {
std::atomic<CRemoteFiles*> g_pRemoteFiles{nullptr};
}

void SetRemoteFiles(CRemoteFiles* pRemote)
{
    g_pRemoteFiles.store(pRemote);
}

CRemoteFiles* GetRemoteFiles()
{
    return g_pRemoteFiles.load();
}

namespace {
// The constant exists only so that static initialisation makes this registration call.
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("remote files", [] { return g_pRemoteFiles.load() != nullptr; });
} // namespace
