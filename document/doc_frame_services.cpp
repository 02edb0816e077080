/*
 * Keeps one process-wide pointer to the main frame's services and uses it to ask before a save
 * replaces another open document. The pointer is borrowed: nothing here deletes it. It is null
 * until SetDocFrameServices runs, so callers test what GetDocFrameServices returns.
 */
#include "document/doc_frame_services.h"
#include "core/global_component.h"
#include "document/vorlindel_doc.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/installation_points.h"
#include "platform/message_box.h"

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

int MayCloseOtherDocument(const CVorlindelDoc* pSaving, const QString& strPath)
{
    CDocFrameServices* pFrame = GetDocFrameServices();
    const CVorlindelDoc* pOther = pFrame ? pFrame->FindOpenDocument(strPath) : nullptr;
    // With no frame installed pOther is null, so the save goes ahead unasked.
    if (!pOther || pOther == pSaving || !pOther->IsChanged())
        return 1;
    const QString text = CvFormat(CGlobalComponent::TranslateText(QStringLiteral(
                                      "\"%s\" is open with unsaved changes, which are lost when it is saved over. "
                                      "Do you want to save over it?")),
                                  {strPath});
    // No is the default button, and any result but IDYES keeps the other document's changes.
    return ShowMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES ? 1 : 0;
}

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("document frame services", [] { return g_pServices.load() != nullptr; });
} // namespace
