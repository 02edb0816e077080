// The main frame's part of the command routing: the update walk that
// enables and checks menu items and tool-bar buttons, the find panels and
// the messages they send.

#include "app/main_menu.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_find_panels.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "core/app_settings.h"
#include "core/search_flags.h"
#include "core/window_messages.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_base.h"
#include "platform/cmd_ui.h"

#include <QAction>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

namespace {

constexpr int ID_FILE_CLOSE_ALL = 32779;
constexpr int ID_FILE_SAVE_ALL = 32782;
constexpr int ID_FIND_IN_FILES = 32922;
constexpr int ID_REPLACE_IN_FILES = 32923;
constexpr int ID_EXECUTE_SCRIPTS = 32847;
constexpr int ID_SORT_LINES = 32926;
constexpr int ID_EXTRACT_STRINGS = 32987;

} // namespace

void CMainFrame::InstallCommandRouting()
{
    m_pFindPanels = std::make_unique<CMainFindPanels>(this);
    // An item shows the state of the moment it is seen: when its menu opens,
    // after every command and on the frame's tick.
    for (QMenu* pMenu : menuBar()->findChildren<QMenu*>())
        connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu] {
            for (QAction* pAction : pMenu->actions())
                UpdateCommandUI(pAction);
        });
    for (QAction* pAction : CommandActions())
        connect(pAction, &QAction::triggered, this, [this] { UpdateCommandUI(); }, Qt::QueuedConnection);
    if (m_pTimer)
        connect(m_pTimer, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    UpdateCommandUI();
}

QList<QAction*> CMainFrame::CommandActions() const
{
    QList<QAction*> actions;
    for (QMenu* pMenu : menuBar()->findChildren<QMenu*>())
        for (QAction* pAction : pMenu->actions())
            if (!pAction->menu() && pAction->data().toInt() > 0)
                actions.append(pAction);
    for (const auto& [nID, pBar] : m_mapToolBars)
        for (QAction* pAction : pBar->actions())
            if (pAction->data().toInt() > 0)
                actions.append(pAction);
    return actions;
}

int CMainFrame::RouteUpdateCommand(int nID, CCmdUI* pCmdUI)
{
    // The order of the command routing: the active view (its document and
    // child frame have no handlers of their own), then the frame; the
    // application updates nothing.
    if (CVorlindelView* pView = GetActiveView(); pView && pView->OnUpdateCommand(nID, pCmdUI))
        return 1;
    return OnUpdateCommand(nID, pCmdUI);
}

int CMainFrame::OnUpdateCommand(int nID, CCmdUI* pCmdUI)
{
    const bool bOpen = GetDocumentCount() > 0;
    switch (nID) {
    case ID_FILE_CLOSE_ALL:
    case ID_FILE_SAVE_ALL:
    case ID_FILE_CLOSE:
        pCmdUI->Enable(bOpen);
        return 1;
    case ID_EDIT_FIND_NEXT:
    case ID_EDIT_FIND_PREVIOUS:
    case ID_EXECUTE_SCRIPTS:
    case ID_SORT_LINES:
    case ID_EXTRACT_STRINGS: {
        CVorlindelView* pView = GetActiveView();
        pCmdUI->Enable(bOpen && !(pView && pView->m_bPrinting));
        return 1;
    }
    case ID_COMPARE_FILES:
        pCmdUI->Enable(GetDocumentCount() > 1);
        return 1;
    case ID_VIEW_TOOLBAR_STANDARD:
    case ID_VIEW_TOOLBAR_ENCRYPTION:
    case ID_VIEW_TOOLBAR_EDIT: {
        const int nBar = nID == ID_VIEW_TOOLBAR_STANDARD ? 128 : nID == ID_VIEW_TOOLBAR_ENCRYPTION ? 238 : 240;
        QToolBar* pBar = GetToolBar(nBar);
        pCmdUI->SetCheck(pBar && pBar->isVisible());
        return 1;
    }
    default:
        break;
    }
    if (const int nTheme = ThemeOfCommand(nID)) {
        pCmdUI->SetCheck(nTheme == g_nTheme);
        return 1;
    }
    if (QDockWidget* pDock = GetPane(nID)) {
        pCmdUI->SetCheck(!pDock->isHidden());
        return 1;
    }
    return 0;
}

void CMainFrame::UpdateCommandUI(QAction* pAction)
{
    const int nID = pAction->data().toInt();
    if (nID <= 0 || pAction->menu())
        return;
    CCmdUI cmdUI(nID);
    if (!RouteUpdateCommand(nID, &cmdUI)) {
        pAction->setEnabled(true);
        return;
    }
    if (cmdUI.m_bEnableChanged)
        pAction->setEnabled(cmdUI.m_bEnabled);
    if (cmdUI.m_bCheckChanged) {
        pAction->setCheckable(true);
        pAction->setChecked(cmdUI.m_nCheck != 0);
    }
}

void CMainFrame::UpdateCommandUI()
{
    for (QAction* pAction : CommandActions())
        UpdateCommandUI(pAction);
}

// ---- Find panels ----

CDlgFindReplace* CMainFrame::GetFindPanel(int nPanel) const
{
    return m_pFindPanels ? m_pFindPanels->GetPanel(nPanel) : nullptr;
}

void CMainFrame::ShowFindPanel(int nPanel)
{
    if (m_pFindPanels)
        m_pFindPanels->Show(nPanel);
}

void CMainFrame::RefreshFindDialogs()
{
    if (m_pFindPanels)
        m_pFindPanels->RefreshScopes();
}

bool CMainFrame::FocusVisibleFindPanel() { return m_pFindPanels && m_pFindPanels->FocusVisible(); }

QPrinter* CMainFrame::GetPrinter()
{
    CVorlindelApp* pApp = GetVorlindelApp();
    return pApp ? pApp->GetPrinter() : nullptr;
}

QStringList CMainFrame::GetDocumentPaths()
{
    QStringList paths;
    for (QMdiSubWindow* pWindow : m_pMdiArea->subWindowList())
        if (auto* pChild = qobject_cast<CChildFrame*>(pWindow); pChild && pChild->GetDocument())
            paths.append(pChild->GetDocument()->GetFilePath());
    return paths;
}

int CMainFrame::OnFindPanelCommand(int nID)
{
    if (nID != ID_FIND_IN_FILES && nID != ID_REPLACE_IN_FILES)
        return 0;
    g_bExportDataOnly = 0;
    g_bExportCountOnly = 0;
    g_bSearchInSelection = 0;
    if (m_pActiveEdit)
        g_nFindPresetFlags = m_pActiveEdit->GetSelectionForSearch();
    ShowFindPanel(nID == ID_FIND_IN_FILES ? FIND_PANEL_FIND_IN_FILES : FIND_PANEL_REPLACE_IN_FILES);
    return 1;
}

int64_t CMainFrame::OnFindPanelMessage(uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    // The frame's own message handler fans out and writes the summary.
    return WindowProc(nMsg, wParam, lParam);
}
