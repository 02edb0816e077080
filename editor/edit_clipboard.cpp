// The copy routine both editor windows share, and the clipboard they use.

#include "editor/edit_clipboard.h"
#include "platform/installation_points.h"
#include "editor/edit_base.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "platform/message_box.h"

namespace {

CEditClipboard* g_pEditClipboard = nullptr;

} // namespace

// Only the pointer is kept and nothing here deletes it, so the object must outlive its use or be
// replaced, with null for none.
void SetEditClipboard(CEditClipboard* pClipboard) { g_pEditClipboard = pClipboard; }
CEditClipboard* GetEditClipboard() { return g_pEditClipboard; }

namespace {
// The constant exists for its initializer, which registers the check during static initialization.
// The lambda reads the pointer when it is called, so a clipboard installed later is seen.
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("editor clipboard", [] { return g_pEditClipboard != nullptr; });
} // namespace

void CEditClipboard::SetText(QString strText)
{
    // The size is in bytes and includes the terminating zero unit: "abc" gives (3 + 1) * 2 = 8.
    // The pointer belongs to strText and ends with this call.
    SetData(CF_UNICODETEXT, reinterpret_cast<const char*>(strText.utf16()),
            (int64_t(strText.size()) + 1) * int64_t(sizeof(char16_t)));
}

void ShowFailToAllocateMemory()
{
    PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Fail to allocate memory!")),
                       CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
}

// Returns 0 when no block could be obtained, otherwise 1, even if no clipboard is installed.
int CEditBase::CopyToClipboard(int nMode)
{
    CMemoryPool pool;
    char* pData = nullptr;
    int64_t nSize = 0;
    uint32_t nFormat = CF_TEXT;
    if (!GetClipboardData(&pool, &pData, &nSize, &nFormat, nMode) || !pData)
        return 0;
    // Without data the clipboard keeps what it holds.
    if (nSize > 0)
        if (CEditClipboard* pClipboard = GetEditClipboard())
            pClipboard->SetData(nFormat, pData, nSize);
    // The block is freed right after SetData, so a clipboard must not hold on to pData.
    pool.Free(pData);
    if (nMode == COPY_DIFFERENT_LINES || nMode == COPY_IDENTICAL_LINES) {
        const QString strText = nMode == COPY_DIFFERENT_LINES
                                    ? QStringLiteral("The different lines have been copied to the clipboard.")
                                    : QStringLiteral("The identical lines have been copied to the clipboard.");
        PlatformMessageBox(CGlobalComponent::TranslateText(strText), QStringLiteral("Corvantis."),
                           MB_OK | MB_ICONINFORMATION);
    }
    return 1;
}
