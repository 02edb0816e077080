#include "document/doc_frame_services.h"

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
