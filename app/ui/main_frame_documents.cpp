// The main frame's services on the list of open documents: lookup by path,
// the document count, activation, and closing with the save question.

#include "app/ui/child_frame.h"
#include "app/ui/compare_launcher.h"
#include "app/ui/main_frame.h"
#include "app/ui/pane_windows.h"
#include "app/ui/vorlindel_app.h"
#include "core/global_component.h"
#include "document/doc_frame_services.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_base.h"
#include "editor/edit_flags.h"
#include "editor/edit_text.h"
#include "platform/format.h"
#include "platform/no_destructor.h"
#include "platform/ui/window_fit.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QPointer>
#include <QTabBar>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// Held in NoDestructor so that no destructor runs at exit and the reference below stays usable
// while other statics go down.
NoDestructor<ViewMessageSpy> g_viewMessageSpyStorage;
ViewMessageSpy& g_viewMessageSpy = *g_viewMessageSpyStorage;

// What the document asks of the frame and the application.
class CMainFrameDocServices : public CDocFrameServices {
public:
    explicit CMainFrameDocServices(CMainFrame* pFrame) : m_pFrame(pFrame) {}
    // Withdraws the registration only if it is still this object's own; services that another
    // object registered in the meantime stay in place.
    ~CMainFrameDocServices() override
    {
        if (GetDocFrameServices() == this)
            SetDocFrameServices(nullptr);
    }
    // Returns 1 with the chosen name in strPath. An empty choice returns 0 and leaves strPath as
    // it was.
    int PromptFileName(QString& strPath, int nTitleId) override
    {
        (void)nTitleId;  // AFX_IDS_SAVEFILE, the one title asked for
        const QString strChosen = ChooseSaveFileName(m_pFrame, Tr("Save As"), strPath);
        if (strChosen.isEmpty())
            return 0;
        strPath = strChosen;
        return 1;
    }
    void CloseDocumentByPath(const QString& strPath, int bSave) override
    {
        m_pFrame->CloseDocumentByPath(strPath, bSave);
    }
    void RenameDocumentInTree(const QString& strOldPath, const QString& strNewPath) override
    {
        m_pFrame->RenameDocumentInTree(strOldPath, strNewPath);
    }
    void UpdateFileTreeIcon(const QString& strPath) override { m_pFrame->UpdateFileTreeIcon(strPath); }
    void ActivateDocumentByPath(const QString& strPath, int nFlags) override
    {
        m_pFrame->ActivateDocumentByPath(strPath, nFlags);
    }
    void AddToRecentFileList(const QString& strPath) override
    {
        if (CVorlindelApp* pApp = GetVorlindelApp())
            pApp->AddToRecentFileList(strPath);
    }
    CMessageTarget* GetMainFrameTarget() override { return m_pFrame; }
    void OnDocumentClosed(const QString& strPath) override { m_pFrame->OnDocumentClosed(strPath); }
    CVorlindelDoc* FindOpenDocument(const QString& strPath) override { return m_pFrame->FindDocumentByPath(strPath); }

private:
    // Not owned: the frame creates this object in InstallMessageHandlers and keeps it in
    // m_pDocServices.
    CMainFrame* m_pFrame;
};

} // namespace

// An empty function switches the spying off, as SendToView tests it before the call.
void SetViewMessageSpyForTests(ViewMessageSpy spy) { g_viewMessageSpy = std::move(spy); }

// Calls the view's WindowProc directly, with no queue between. The message has been dealt with on
// return, so callers can read m_pActiveEdit again right after it. pView must not be null.
void CMainFrame::SendToView(CVorlindelView* pView, uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    if (g_viewMessageSpy)
        g_viewMessageSpy(pView, nMsg, wParam, lParam);
    pView->WindowProc(nMsg, wParam, lParam);
}

void CMainFrame::InstallMessageHandlers()
{
    // Assigning first destroys services from an earlier call, whose destructor clears their
    // registration; the new ones are registered after that. In the reverse order the registration
    // would point at them while the old ones go.
    m_pDocServices = std::make_unique<CMainFrameDocServices>(this);
    SetDocFrameServices(m_pDocServices.get());
    // Leaving the program for another one makes the next activation an
    // outside one.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Any state but active sets the flag, so hidden and suspended count as well as inactive.
        // Coming back does not clear it here.
        if (state != Qt::ApplicationActive)
            m_bCameFromOutside = true;
    });
}

CVorlindelDoc* CMainFrame::OpenOrActivateDocument(const QString& strPath, int bAsk)
{
    CVorlindelApp* pApp = GetVorlindelApp();
    return pApp ? pApp->OpenOrActivateDocument(strPath, bAsk) : nullptr;
}

void CMainFrame::ResetReopenAnswer() { g_promptReopen.ResetAnswer(); }

// ---- Lookup and counting ----

std::vector<CChildFrame*> CMainFrame::DocumentFrames() const
{
    // The one place that decides which children count as open documents: a frame without a
    // document, or one already marked as closing, is left out. The order is that of subWindowList,
    // by default the order of creation. The vector is a snapshot of plain pointers, so code that
    // closes documents while walking it must guard them, as CloseAllDocuments does.
    std::vector<CChildFrame*> frames;
    if (!m_pMdiArea)
        return frames;
    for (QMdiSubWindow* pWindow : m_pMdiArea->subWindowList()) {
        auto* pChild = qobject_cast<CChildFrame*>(pWindow);
        if (pChild && pChild->GetDocument() && !pChild->IsClosing())
            frames.push_back(pChild);
    }
    return frames;
}

// The index is a position in DocumentFrames and holds only until a document closes: with A, B and
// C open, C is 2, and after A closes it is 1. Paths are compared exactly, including case.
int CMainFrame::FindDocumentIndex(const QString& strPath) const
{
    if (strPath.isEmpty())
        return -1;
    const std::vector<CChildFrame*> frames = DocumentFrames();
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i]->GetDocument()->GetFilePath() == strPath)
            return int(i);
    return -1;
}

QString CMainFrame::GetDocumentPath(int nIndex) const
{
    const std::vector<CChildFrame*> frames = DocumentFrames();
    // Any index out of range, such as the -1 FindDocumentIndex gives for an unknown path, yields
    // an empty string.
    return nIndex >= 0 && size_t(nIndex) < frames.size() ? frames[size_t(nIndex)]->GetDocument()->GetFilePath()
                                                          : QString();
}

int CMainFrame::OnDocumentClosed(const QString& strPath)
{
    CChildFrame* pChild = FindChildByPath(strPath);
    if (!pChild)
        return 0;
    // From here on DocumentFrames leaves this child out, although its window may still exist.
    pChild->SetClosing();
    QMdiSubWindow* pActive = m_pMdiArea->activeSubWindow();
    // Remembered for ActivateAfterClose. If the closing child is itself the active one, null is
    // stored and the first document gets activated instead.
    m_pKeepActive = pActive != pChild ? pActive : nullptr;
    if (CFileTreePane* pTree = FileTree())
        pTree->RemoveFile(strPath);
    // The test keeps the count from going below zero.
    if (m_nDocumentCount > 0)
        --m_nDocumentCount;
    return 1;
}

// The closing flag keeps a document from being counted off twice: once OnDocumentClosed has run
// for this child, only the last line has an effect. With three documents open, the count goes to 2
// by whichever route comes first.
void CMainFrame::OnChildFrameClosing(CChildFrame* pChild)
{
    // A frame that goes without its document having said so.
    if (!pChild->IsClosing() && pChild->GetDocument()) {
        OnDocumentClosed(pChild->GetDocument()->GetFilePath());
        // No close message follows to act on it.
        m_pKeepActive = nullptr;
    }
    pChild->SetClosing();
}

void CMainFrame::RenameDocumentInTree(const QString& strOldPath, const QString& strNewPath)
{
    // The rename is a removal and an insertion, and nothing is done while the tree does not exist;
    // FillFileTree later takes the paths as they are then.
    if (CFileTreePane* pTree = FileTree()) {
        pTree->RemoveFile(strOldPath);
        pTree->AddFile(strNewPath);
    }
}

int CMainFrame::UpdateFileTreeIcon(const QString& strPath)
{
    CFileTreePane* pTree = FileTree();
    return pTree ? pTree->UpdateFileIcon(strPath) : 0;
}

void CMainFrame::FillFileTree(CFileTreePane* pTree)
{
    // The tree's window is made when its pane is first shown, which may be
    // after documents opened: it gets their nodes, marks and icons as if it
    // had seen them open.
    for (CChildFrame* pChild : DocumentFrames()) {
        CVorlindelDoc* pDoc = pChild->GetDocument();
        const QString strPath = pDoc->GetFilePath();
        // The node is added first, as the icon and the modified mark are set on it by path.
        pTree->AddFile(strPath);
        pTree->UpdateFileIcon(strPath);
        if (pDoc->IsChanged())
            pTree->SelectFile(strPath, ADP_MARK_MODIFIED);
    }
    // The active document is selected after the loop, when its node is sure to have been added.
    if (CVorlindelView* pView = GetActiveView())
        pTree->SelectFile(pView->GetDocument()->GetFilePath(), ADP_SELECT_IN_TREE);
}

// ---- Activation and child size ----

void CMainFrame::ActivateFirstDocument()
{
    // First means first in DocumentFrames, not last used. With no document open nothing happens.
    const std::vector<CChildFrame*> frames = DocumentFrames();
    if (frames.empty())
        return;
    ActivateDocumentByPath(frames.front()->GetDocument()->GetFilePath(), ACTIVATE_AFTER_OPEN);
    if (CVorlindelView* pView = frames.front()->GetView())
        pView->UpdateTitleAndStatus();
}

void CMainFrame::ActivateAfterClose()
{
    // The pointer is taken and cleared before anything is activated, so a later close cannot act
    // on an old value. Null, a window that is no CChildFrame, a closing child and one without a
    // document all fall back to the first document.
    auto* pKeep = qobject_cast<CChildFrame*>(m_pKeepActive.data());
    m_pKeepActive = nullptr;
    if (!pKeep || pKeep->IsClosing() || !pKeep->GetDocument()) {
        ActivateFirstDocument();
        return;
    }
    ActivateDocumentByPath(pKeep->GetDocument()->GetFilePath(), ACTIVATE_AFTER_OPEN);
    if (CVorlindelView* pView = pKeep->GetView())
        pView->UpdateTitleAndStatus();
}

void CMainFrame::MaximizeFirstChild()
{
    QMdiSubWindow* pActive = m_pMdiArea ? m_pMdiArea->activeSubWindow() : nullptr;
    // Works only while the document count is still 0, so for a first document it must be called
    // before that document is counted.
    if (m_nDocumentCount == 0 && m_bChildMaximized && pActive && !pActive->isMaximized())
        pActive->showMaximized();
}

// ---- Comparing ----

void CMainFrame::CompareAndMergeFiles(const QStringList* pPaths)
{
    CCompareLauncher* pLauncher = GetCompareLauncher();
    if (m_nDocumentCount <= 1 || !pLauncher)
        return;
    struCmpSelection selection;
    // Any result but 1 ends the command before a window is made.
    if (pLauncher->SelectFiles(pPaths, selection) != 1)
        return;
    CChildFrame* pFirst = FindChildByPath(selection.strFirstFile);
    CChildFrame* pSecond = FindChildByPath(selection.strSecondFile);
    // A path that is not open (an empty choice, a document closed meanwhile)
    // has no view to compare.
    if (!pFirst || !pSecond || !pFirst->GetView() || !pSecond->GetView())
        return;
    CCompareWindow* pWindow = pLauncher->CreateCompareWindow();
    if (!pWindow)
        return;
    // The flags are set before the comparison starts, and the window is shown only after that.
    pWindow->SetCompareFlags(selection.nCompareFlags);
    pWindow->StartCompare(pFirst->GetView(), pSecond->GetView());
    pWindow->ShowCompareWindow();
}

// ---- Closing ----

void CMainFrame::BringDocumentForward(CChildFrame* pChild)
{
    if (!pChild->GetView())
        return;
    // Restored before it is activated, so that the user can see the document the save question is
    // about.
    if (pChild->isMinimized())
        pChild->showNormal();
    m_pMdiArea->setActiveSubWindow(pChild);
    pChild->GetView()->FocusView();
    SendToView(pChild->GetView(), WM_REFRESH_TITLE, 0, 0);
    if (QTabBar* pBar = GetTabBar())
        pBar->update();
}

// Once an answer carries PROMPT_FOR_ALL, it is returned for the following documents without a
// dialog. With five changed documents and "yes for all" given at the second, two dialogs appear
// and the other three reuse the answer. Callers must therefore reset m_promptSave before each
// walk, or an answer from an earlier one would decide silently.
int CMainFrame::AskToSave(CChildFrame* pChild)
{
    if (!(m_promptSave.GetAnswer() & CDlgPrompt::PROMPT_FOR_ALL)) {
        BringDocumentForward(pChild);
        m_promptSave.SetMessage(CvFormat(Tr("Save changes to \"%s\"?"), {pChild->GetDocument()->GetFilePath()}));
        m_promptSave.SetShowCancel(1);
        m_promptSave.DoModal();
    }
    return m_promptSave.GetAnswer();
}

// The result 1 means that the document was found; whether a save succeeded is not passed on.
int CMainFrame::CloseDocumentByPath(const QString& strPath, int bSave)
{
    CVorlindelDoc* pDoc = FindDocumentByPath(strPath);
    if (!pDoc)
        return 0;
    if (bSave)
        pDoc->SaveAndClose();
    else
        pDoc->CloseWithoutPrompt();
    return 1;
}

void CMainFrame::CloseDocuments(const QStringList& paths)
{
    m_promptSave.ResetAnswer();
    for (const QString& strPath : paths) {
        // Looked up afresh for each path, since closing a document or the modal question may have
        // changed what is open. Paths no longer open are skipped.
        CChildFrame* pChild = FindChildByPath(strPath);
        if (!pChild)
            continue;
        CVorlindelDoc* pDoc = pChild->GetDocument();
        if (pDoc->IsChanged()) {
            const int nAnswer = AskToSave(pChild);
            // Cancel ends the walk: documents already closed stay closed, the rest stay open. It
            // is compared as a whole value, while yes is tested as a bit because it can come
            // together with PROMPT_FOR_ALL.
            if (nAnswer == CDlgPrompt::PROMPT_CANCEL)
                return;
            if (nAnswer & CDlgPrompt::PROMPT_YES) {
                pDoc->SaveAndClose();
                continue;
            }
        }
        // Reached by unchanged documents and by changed ones whose answer had no yes bit, so there
        // is nothing left to ask.
        pDoc->CloseWithoutPrompt();
    }
}

// Returns 1 only when no open document is left; a cancel or a failed save ends the walk with 0.
int CMainFrame::CloseAllDocuments()
{
    m_promptSave.ResetAnswer();
    // Each step may close documents (and a modal loop run), so the walk
    // holds guarded pointers.
    std::vector<QPointer<CChildFrame>> frames;
    for (CChildFrame* pChild : DocumentFrames())
        frames.emplace_back(pChild);
    for (const QPointer<CChildFrame>& pChild : frames) {
        // A guarded pointer turns null when its frame is destroyed, and a frame that is closing
        // has been dealt with already.
        if (!pChild || pChild->IsClosing())
            continue;
        CVorlindelDoc* pDoc = pChild->GetDocument();
        if (pDoc->IsChanged()) {
            const int nAnswer = AskToSave(pChild);
            if (nAnswer == CDlgPrompt::PROMPT_CANCEL)
                return 0;
            if (nAnswer & CDlgPrompt::PROMPT_YES) {
                if (!pDoc->SaveAndClose())
                    return 0;
                continue;
            }
        }
        pDoc->CloseWithoutPrompt();
    }
    // Asks the current list, not the snapshot: a document may have stayed open or been opened
    // during a modal question. The status panes are cleared only when none is left.
    if (!DocumentFrames().empty())
        return 0;
    ClearStatusPanes();
    return 1;
}

// ---- Operations on the active document ----

void CMainFrame::InsertStringIntoActiveFile(int nFlag, const QString& strText, const QString& strAfterText)
{
    // The insertion needs the text window, so hex mode is left first. The registered editor is
    // then tested again, and nothing is inserted if the hex window is still there.
    if (m_pActiveEdit && (m_pActiveEdit->m_nEditFlags & EF_HEX_WINDOW))
        if (CVorlindelView* pView = GetActiveView())
            SendToView(pView, WM_LEAVE_HEX_MODE, 0, 0);
    // Leaving hex mode registers the text window.
    if (!m_pActiveEdit || (m_pActiveEdit->m_nEditFlags & EF_HEX_WINDOW) || !m_pActiveText)
        return;
    m_pActiveText->InsertAroundSelection(nFlag, strText, strAfterText);
    if (CVorlindelView* pView = GetActiveView())
        pView->FocusView();
}
