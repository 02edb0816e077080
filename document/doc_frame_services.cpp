#include "document/doc_frame_services.h"
#include "platform/installation_points.h"

#include <atomic>

namespace {
std::atomic<CDocFrameServices*> g_pServices{nullptr};
}

void SetDocFrameServices(CDocFrameServices* pServices)
{
    g_pServices.store(pServices);
}

CDocFrameServices* GetDocFrameServices()
{
    return g_pServices.load();
}

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("document frame services", [] { return g_pServices.load() != nullptr; });
} // namespace
