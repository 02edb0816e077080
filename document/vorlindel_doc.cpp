#include "document/vorlindel_doc.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "crypt/aes_encrypt.h"
#include "document/doc_view.h"
#include "document/open_document.h"
#include "core/memory_pool.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "platform/temp_file_list.h"
#include "text/dynamic_buffer.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>

namespace {

// Every live document, for the lookups that start from a buffer.
std::mutex g_mutexDocuments;
NoDestructor<std::vector<CVorlindelDoc*>> g_liveDocumentsStorage;
std::vector<CVorlindelDoc*>& g_liveDocuments = *g_liveDocumentsStorage;

}  // namespace

CVorlindelDoc* CVorlindelDoc::FindByBuffer(const CDynamicBuffer* pBuffer)
{
    if (!pBuffer)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_mutexDocuments);
    for (CVorlindelDoc* pDoc : g_liveDocuments)
        if (pDoc->m_pBuffer == pBuffer)
            return pDoc;
    return nullptr;
}

CVorlindelDoc::CVorlindelDoc()
{
    {
        std::lock_guard<std::mutex> lock(g_mutexDocuments);
        g_liveDocuments.push_back(this);
    }
    TakePendingFile();
    m_strPath = g_PendingOpen.m_strPath;
    // Every file of one Open Encrypted command shares the flag and password;
    // their owners clear the flag when the command ends.
    m_bEncrypted = g_bOpenEncrypted;
    m_strPassword = g_strOpenPassword;
    m_bSaveAsEncrypted = 0;
    m_bSaveAsNonEncrypted = 0;
    g_PendingOpen.Clear();
}

CVorlindelDoc::~CVorlindelDoc()
{
    {
        std::lock_guard<std::mutex> lock(g_mutexDocuments);
        std::erase(g_liveDocuments, this);
    }
    if (m_pBuffer) {
        g_poolEditor.DeleteObject(m_pBuffer);
        m_pBuffer = nullptr;
    }
    // A document that never had a view still owns its descriptor and copy.
    CloseFileHandles();
    // No copy of the password outlives the document in its memory.
    m_strPassword.fill(QChar(u'\0'));
    m_strPassword.clear();
}

int CVorlindelDoc::OnNewDocument(int bBusy)
{
    CDocumentView* pView = GetFirstView();
    if (!pView) {
        ShowMessageBox(CGlobalComponent::TranslateText(QStringLiteral("(CVorlindelDoc::OnNewDocument) View not found.")),
                       MB_OK | MB_ICONERROR);
        return 1;
    }
    pView->LoadDocumentIntoEditors(bBusy);
    pView->UpdateTitleAndStatus();
    return 1;
}

int CVorlindelDoc::SetFilePath(const QString& path)
{
    m_strPath = path;
    return 1;
}

void CVorlindelDoc::SetTitle(const QString& title)
{
    if (g_bShowFullPathInDocumentTitle) {
        m_strTitle = title;
    } else {
        const qsizetype cut = std::max(title.lastIndexOf(u'/'), title.lastIndexOf(u'\\'));
        m_strTitle = title.mid(cut + 1);
    }
    for (CDocWatcher* pWatcher : m_listWatchers)
        if (CDocumentView* pView = pWatcher->AsDocumentView())
            pView->OnTitleChanged();
}

int CVorlindelDoc::IsChanged() const
{
    const CDocumentView* pView = GetFirstView();
    if (!pView || !m_pBuffer)
        return 0;
    return m_pBuffer->GetCurrentVersion() != pView->m_nSavedVersion ? 1 : 0;
}

void CVorlindelDoc::SetSaveAsFlags(int bSaveAsEncrypted, int bSaveAsNonEncrypted)
{
    m_bSaveAsEncrypted = bSaveAsEncrypted;
    m_bSaveAsNonEncrypted = bSaveAsNonEncrypted;
}

CVorlindelDoc* CVorlindelDoc::CloseFileHandles()
{
    if (!m_bMapped)
        return this;
    m_hMapping = -1;
    if (m_hFile >= 0) {
        if (::close(m_hFile) != 0)
            ShowLastError();
        m_hFile = -1;
    }
    // Only a copy of our own is ever deleted, with its hold and its entry
    // in TEMP.DATA (a hold kept would keep its blocks); a failure leaves it
    // listed for the next clean-up. An unnamed copy (no mapped path) goes
    // with its descriptor.
    if (m_bTempCopy && !m_strMappedPath.isEmpty() && m_strMappedPath != m_strPath) {
        if (::unlink(PathToNative(m_strMappedPath).constData()) == 0 || errno == ENOENT)
            UnregisterTempFile(m_strMappedPath);
        else
            ShowLastError();
    }
    m_bMapped = 0;
    return this;
}

int CVorlindelDoc::NotifyViewMoved()
{
    if (CDocumentView* pView = GetFirstView())
        pView->NotifyMoved();
    return 1;
}

void CVorlindelDoc::FocusView()
{
    if (CDocumentView* pView = GetFirstView())
        pView->FocusView();
}

void CVorlindelDoc::UpdateViewFileType()
{
    if (CDocumentView* pView = GetFirstView())
        pView->UpdateFileType();
}

void CVorlindelDoc::AddWatcher(CDocWatcher* pWatcher)
{
    if (pWatcher && std::find(m_listWatchers.begin(), m_listWatchers.end(), pWatcher) == m_listWatchers.end())
        m_listWatchers.push_back(pWatcher);
}

void CVorlindelDoc::RemoveWatcher(CDocWatcher* pWatcher)
{
    m_listWatchers.erase(std::remove(m_listWatchers.begin(), m_listWatchers.end(), pWatcher), m_listWatchers.end());
}

CDocumentView* CVorlindelDoc::GetFirstView() const
{
    for (CDocWatcher* pWatcher : m_listWatchers)
        if (CDocumentView* pView = pWatcher->AsDocumentView())
            return pView;
    return nullptr;
}

void CVorlindelDoc::SendToWatchers(uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    // A handler may register or remove watchers: walk a copy.
    const std::vector<CDocWatcher*> watchers = m_listWatchers;
    for (CDocWatcher* pWatcher : watchers)
        if (std::find(m_listWatchers.begin(), m_listWatchers.end(), pWatcher) != m_listWatchers.end())
            pWatcher->OnDocumentMessage(this, nMsg, wParam, lParam);
}

int CVorlindelDoc::OnFileSave() { return ConfirmSaveByView() ? SaveLocalDocument() : 0; }

bool CVorlindelDoc::ConfirmSaveByView() const
{
    CDocumentView* pView = GetFirstView();
    return !pView || pView->ConfirmSave();
}
