// The main frame's answers to messages other than menu commands: the
// private messages of panels, documents and views, closing, activation,
// dropped files and the tab strip's mouse messages.

#include "app/document_list.h"
#include "app/startup_hooks.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/modal_loops.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/format.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <string>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

const char* const kModifiedQuestion = "\"%s\" has been modified by another application. Do you want to reload it?";
// A reload throws the unsaved edits away: the question says so.
const char* const kModifiedEditedQuestion = "\"%s\" has been modified by another application. Do you want to reload "
                                            "it? Your unsaved changes to it will be lost.";

const char* ModifiedQuestion(const CVorlindelDoc* pDoc)
{
    return pDoc->IsChanged() ? kModifiedEditedQuestion : kModifiedQuestion;
}
const char* const kRemovedQuestion = "\"%s\" has been removed by other application. Do you want to close it?";

constexpr int kBusyTries = 3;
constexpr int kBusyRetryMs = 200;

// The commands of the tab strip's menu (resource 218), in menu order.
struct struTabCommand {
    int nID;
    const char* pszCaption;
};
const struTabCommand kTabMenu[] = {
    {57603, "&Save\tCtrl+S"},
    {57602, "&Close"},
    {32986, "Close All But This"},
    {32779, "Close A&ll"},
    {32782, "Sa&ve All"},
    {57604, "Save &As..."},
    {32927, "Save As with Old Di&rectory Structure..."},
    {32861, "Save As F&TP File..."},
    {32947, "Copy File &Name"},
    {32898, "C&opy File Path"},
};

} // namespace

int64_t CMainFrame::WindowProc(uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    switch (nMsg) {
    case WM_FIND_ALL:
    case WM_REPLACE_ALL: {
        g_nTotalMatches = 0;
        const int nFiles = FanOutSearch(nMsg, wParam, lParam);
        WriteSearchSummary(nMsg, wParam, nFiles);
        return 0;
    }
    case WM_FIND_NEXT:
    case WM_REPLACE:
    case WM_FIND_PREVIOUS:
        if (CVorlindelView* pView = GetActiveView())
            SendToView(pView, nMsg, wParam, lParam);
        return 0;
    case WM_DOCUMENT_CLOSED:
        ClearStatusPanes();
        ActivateAfterClose();
        return 0;
    case WM_FILES_OPENED:
        ShowHelpPrompt();
        return 0;
    case WM_FOCUS_ACTIVE_VIEW:
        FocusActiveView();
        return 0;
    default:
        return 0;
    }
}

int CMainFrame::FanOutSearch(uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    int nViews = 0;
    if (wParam & FR_ALL_OPEN_FILES) {
        // A view may close its document meanwhile (a message box's loop).
        std::vector<QPointer<CChildFrame>> frames;
        for (CChildFrame* pChild : DocumentFrames())
            frames.emplace_back(pChild);
        for (const QPointer<CChildFrame>& pChild : frames) {
            // A Stop answered in one document's progress ends the search.
            if (nViews > 0 && IsCancelRequested())
                break;
            if (!pChild || !pChild->GetView())
                continue;
            SendToView(pChild->GetView(), nMsg, wParam, lParam);
            ++nViews;
        }
    } else if (CVorlindelView* pView = GetActiveView()) {
        SendToView(pView, nMsg, wParam, lParam);
        nViews = 1;
    }
    return nViews;
}

void CMainFrame::WriteSearchSummary(uint32_t nMsg, uint64_t wParam, int nFiles)
{
    CDlgOutputWindow* pOutput = GetOutputWindow(int(wParam));
    if (!pOutput)
        return;
    const QString strLine = FormatFanOutSummary(nMsg == WM_FIND_ALL, uint32_t(wParam), g_nTotalMatches, nFiles);
    pOutput->AddText(strLine);
    pOutput->UpdateHorizontalExtent();
}

void CMainFrame::FocusActiveView()
{
    if (CVorlindelView* pView = GetActiveView())
        pView->FocusView();
}

void CMainFrame::BringToFront() { BringFrameToFront(this); }

// ---- Busy flag ----

void CMainFrame::SetBusy(int nValue)
{
    std::lock_guard<std::mutex> lock(m_busyLock);
    m_bBusy = nValue;
}

int CMainFrame::TestAndSetBusy()
{
    std::lock_guard<std::mutex> lock(m_busyLock);
    const int bOld = m_bBusy;
    m_bBusy = 1;
    return bOld;
}

void CMainFrame::RunWhenNotBusy(std::function<void()> work, std::function<void()> giveUp)
{
    TryWhenNotBusy(0, std::move(work), std::move(giveUp));
}

void CMainFrame::TryWhenNotBusy(int nTry, std::function<void()> work, std::function<void()> giveUp)
{
    if (!TestAndSetBusy()) {
        work();
        SetBusy(0);
        return;
    }
    // Only this thread can clear the flag, so the wait lets the event loop
    // run and ends after a few tries.
    if (nTry + 1 >= kBusyTries) {
        if (giveUp)
            giveUp();
        return;
    }
    QTimer::singleShot(kBusyRetryMs, this, [this, nTry, work = std::move(work), giveUp = std::move(giveUp)]() mutable {
        TryWhenNotBusy(nTry + 1, std::move(work), std::move(giveUp));
    });
}

// ---- Closing ----

int CMainFrame::OnClose()
{
    QMdiSubWindow* pActive = m_pMdiArea ? m_pMdiArea->activeSubWindow() : nullptr;
    const int bViewMaximized = pActive ? (pActive->isMaximized() ? 1 : 0) : (isMaximized() ? 1 : 0);
    if (!CloseAllDocuments())
        return 0;
    // A minimised frame comes back maximised.
    const QRect r = normalGeometry();
    CGlobalComponent::SaveWindowPlacement(QStringLiteral("MainFrm"), (isMinimized() || isMaximized()) ? 1 : 0,
                                          r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    CGlobalComponent::SaveWindowPlacement(QStringLiteral("View"), bViewMaximized, 0, 0, 0, 0);
    // One saved state holds the panes' layout and the bars.
    SaveLayout();
    // The remote file browser's connection (the application closes it again
    // at exit).
    CallHook(g_startupHooks.closeFtpConnection);
    // No toolkit resource file to close: Qt keeps no text file of its own.
    if (m_pTimer)
        m_pTimer->stop();
    return 1;
}

// ---- Activation ----

bool CMainFrame::event(QEvent* pEvent)
{
    switch (pEvent->type()) {
    case QEvent::WindowActivate:
        m_pActiveCompareFrame = nullptr;
        // Only an activation from outside the program checks the files; the
        // frame's own dialogs closing give it back the activation too.
        if (m_bCameFromOutside) {
            m_bCameFromOutside = false;
            const int nState = QGuiApplication::mouseButtons() != Qt::NoButton ? WA_CLICKACTIVE : WA_ACTIVE;
            QTimer::singleShot(0, this, [this, nState] { OnActivate(nState, isMinimized() ? 1 : 0); });
        }
        break;
    case QEvent::WindowDeactivate:
        if (!QApplication::activeWindow())
            m_bCameFromOutside = true;
        break;
    case QEvent::ChildPolished:
        // The tabs of docked panes: elided in a pane of the default width
        // ("F...", "S..."), so their titles keep their full width and
        // the bar scrolls.
        if (auto* pTabs = qobject_cast<QTabBar*>(static_cast<QChildEvent*>(pEvent)->child())) {
            pTabs->setElideMode(Qt::ElideNone);
            pTabs->setUsesScrollButtons(true);
        }
        break;
    default:
        break;
    }
    return QMainWindow::event(pEvent);
}

void CMainFrame::OnActivate(int nState, int bMinimized)
{
    // A reload or a close would take a document from under a box (or a
    // job) of the program that still uses it: the check comes once every
    // box has ended.
    if (nState == WA_ACTIVE && !bMinimized && IsInModalLoop()) {
        if (!m_bCheckWaiting) {
            m_bCheckWaiting = true;
            RunOutsideModalLoops(this, [this] {
                m_bCheckWaiting = false;
                OnActivate(WA_ACTIVE, isMinimized() ? 1 : 0);
            });
        }
        return;
    }
    if (TestAndSetBusy())
        return;
    if (nState == WA_ACTIVE && !bMinimized)
        CheckDocumentsOnDisk();
    if (m_pActiveEdit)
        m_pActiveEdit->UpdateShiftState();
    SetBusy(0);
}

int CMainFrame::AskAboutOutsideChange(CDlgPrompt& prompt, const char* pszText, const QString& strPath)
{
    if (prompt.GetAnswer() & CDlgPrompt::PROMPT_FOR_ALL)
        return prompt.GetAnswer();
    prompt.SetMessage(CvFormat(Tr(pszText), {strPath}));
    prompt.SetShowCancel(0);
    BringToFront();
    prompt.DoModal();
    return prompt.GetAnswer();
}

void CMainFrame::CheckDocumentsOnDisk()
{
    m_promptModified.ResetAnswer();
    m_promptRemoved.ResetAnswer();
    std::vector<QPointer<CChildFrame>> frames;
    for (CChildFrame* pChild : DocumentFrames())
        frames.emplace_back(pChild);
    for (const QPointer<CChildFrame>& pChild : frames) {
        CVorlindelDoc* pDoc = pChild ? pChild->GetDocument() : nullptr;
        if (!pDoc || pChild->IsClosing())
            continue;
        int bChanged = 0, bRemoved = 0;
        pDoc->CheckChangedOnDisk(bChanged, bRemoved);
        if (bChanged) {
            if (AskAboutOutsideChange(m_promptModified, ModifiedQuestion(pDoc), pDoc->GetFilePath()) & CDlgPrompt::PROMPT_YES)
                pDoc->ReloadDocument();
        } else if (bRemoved) {
            if (AskAboutOutsideChange(m_promptRemoved, kRemovedQuestion, pDoc->GetFilePath()) & CDlgPrompt::PROMPT_YES)
                pDoc->CloseWithoutPrompt();
            else if (pChild && pChild->GetView())
                SendToView(pChild->GetView(), WM_MARK_MODIFIED, 0, 0);
        }
    }
}

// ---- Dropped files ----

void CMainFrame::dragEnterEvent(QDragEnterEvent* pEvent)
{
    if (pEvent->mimeData()->hasUrls())
        pEvent->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* pEvent)
{
    QStringList paths;
    for (const QUrl& url : pEvent->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    pEvent->acceptProposedAction();
    OnDropFiles(paths);
}

void CMainFrame::OnDropFiles(const QStringList& paths)
{
    // A busy frame drops the files after the last try.
    RunWhenNotBusy([this, paths] { OpenDroppedFiles(paths); }, {});
}

void CMainFrame::OpenDroppedFiles(const QStringList& paths)
{
    CVorlindelApp* pApp = GetVorlindelApp();
    if (!pApp)
        return;
    // An answer for all lasts for this drop only.
    g_promptReopen.ResetAnswer();
    CVorlindelDoc* pLast = nullptr;
    for (const QString& strPath : paths)
        pLast = pApp->OpenOrActivateDocument(strPath, nullptr, nullptr, 1);
    if (pLast)
        ActivateDocumentByPath(pLast->GetFilePath(), ACTIVATE_AFTER_OPEN);
}

// ---- Tab strip ----

QTabBar* CMainFrame::GetTabBar() const { return m_pMdiArea ? m_pMdiArea->findChild<QTabBar*>() : nullptr; }

void CMainFrame::WatchTabBar()
{
    QTabBar* pBar = GetTabBar();
    if (!pBar || pBar == m_pWatchedTabBar)
        return;
    m_pWatchedTabBar = pBar;
    pBar->installEventFilter(this);
}

bool CMainFrame::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pWatchedTabBar) {
        const QEvent::Type type = pEvent->type();
        // The area's tab bar would put the window's own menu over the one
        // the right button shows.
        if (type == QEvent::ContextMenu)
            return true;
        if (type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonPress) {
            auto* pMouse = static_cast<QMouseEvent*>(pEvent);
            if (type == QEvent::MouseButtonDblClick && pMouse->button() == Qt::LeftButton)
                return OnTabClientNotify(WM_LBUTTONDBLCLK, pMouse->position().toPoint()) != 0;
            if (type == QEvent::MouseButtonPress && pMouse->button() == Qt::RightButton)
                return OnTabClientNotify(WM_RBUTTONDOWN, pMouse->position().toPoint()) != 0;
        }
    }
    return QMainWindow::eventFilter(pWatched, pEvent);
}

int CMainFrame::OnTabClientNotify(int nMouseMessage, const QPoint& point)
{
    QTabBar* pBar = GetTabBar();
    const int nTab = pBar ? pBar->tabAt(point) : -1;
    if (nMouseMessage == WM_LBUTTONDBLCLK) {
        if (g_bDoubleClickTabToCloseFile && nTab >= 0)
            if (CVorlindelView* pView = GetActiveView())
                if (CVorlindelDoc* pDoc = pView->GetDocument())
                    pDoc->OnCloseDocument();
        return 1;
    }
    if (nMouseMessage != WM_RBUTTONDOWN || nTab < 0)
        return 0;
    // The tabs follow the order of the area's windows.
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList();
    if (nTab < windows.size())
        m_pMdiArea->setActiveSubWindow(windows[nTab]);
    pBar->update();
    if (!m_pTabMenu) {
        m_pTabMenu = new QMenu(this);
        m_pTabMenu->setObjectName(QStringLiteral("218"));
    }
    m_pTabMenu->clear();
    for (const struTabCommand& command : kTabMenu) {
        QAction* pAction = m_pTabMenu->addAction(Tr(command.pszCaption));
        pAction->setData(command.nID);
        pAction->setObjectName(QString::number(command.nID));
        const int nID = command.nID;
        connect(pAction, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
    }
    m_pTabMenu->popup(pBar->mapToGlobal(point));
    pBar->update();
    return 1;
}
