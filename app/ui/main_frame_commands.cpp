// The main frame's part of the command routing: the update walk that
// enables and checks menu items and tool-bar buttons, the find panels and
// the messages they send.

#include "app/main_menu.h"
#include "app/ui/dlg_customize.h"
#include "app/ui/main_accelerators.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_find_panels.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "core/app_settings.h"
#include "core/profile.h"
#include "core/search_flags.h"
#include "core/window_messages.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/cmd_ui.h"
#include "search/ui/dlg_find_replace.h"

#include <QAction>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <cstring>

void CMainFrame::InstallCommandRouting()
{
    m_pFindPanels = std::make_unique<CMainFindPanels>(this);
    InstallAccelerators();
    // An item shows the state of the moment it is seen: when its menu opens,
    // after every command and on the frame's tick.
    for (QMenu* pMenu : menuBar()->findChildren<QMenu*>())
        connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu] {
            for (QAction* pAction : pMenu->actions())
                UpdateCommandUI(pAction);
        });
    QList<QAction*> actions = CommandActions();
    for (const auto& [nID, pAction] : m_mapAccelerators)
        actions.append(pAction);
    for (QAction* pAction : actions)
        connect(pAction, &QAction::triggered, this, [this] { UpdateCommandUI(); }, Qt::QueuedConnection);
    if (m_pTimer)
        connect(m_pTimer, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    UpdateCommandUI();
}

void CMainFrame::InstallAccelerators()
{
    // One action per command, always enabled: whether the command may run
    // is asked when a key comes (ExecuteCommand), so a key never meets a
    // state the items have not caught up with yet.
    for (const struAccelerator& accelerator : BuildMainAccelerators())
        AddAccelerator(accelerator.nID)->setShortcuts(accelerator.keys);
    // A caption whose key text names no key ("Ctro + Right") would show a
    // key that does not exist: its item shows the key that runs it.
    for (size_t i = 0; i < g_nMainMenuRows; ++i)
        if (g_aMainMenuRows[i].nKind == MENU_COMMAND)
            if (QAction* pItem = GetCommand(g_aMainMenuRows[i].nID))
                pItem->setText(ShownCaption(pItem->text(), QString::fromUtf8(g_aMainMenuRows[i].pszCaption),
                                            GetCommandKey(g_aMainMenuRows[i].nID)));
    // The keys changed in Customize.
    ApplyCommandKeys(LoadCustomKeys(CurrentCommandKeys()));
    // The find panels are windows of their own that keep their own keys
    // (Tab, mnemonics, the editing keys of their boxes); from them F3 and
    // Ctrl+F3 still repeat the search.
    for (int nPanel = 0; nPanel < 4; ++nPanel)
        if (CDlgFindReplace* pPanel = GetFindPanel(nPanel))
            for (int nID : {ID_EDIT_FIND_NEXT, ID_EDIT_FIND_PREVIOUS})
                if (QAction* pAction = GetAccelerator(nID))
                    pPanel->addAction(pAction);
}

QKeySequence CMainFrame::GetCommandKey(int nID) const
{
    const QAction* pAccelerator = GetAccelerator(nID);
    return pAccelerator && !pAccelerator->shortcuts().isEmpty() ? pAccelerator->shortcuts().first() : QKeySequence();
}

QAction* CMainFrame::AddAccelerator(int nID)
{
    if (QAction* pAction = GetAccelerator(nID))
        return pAction;
    auto* pAction = new QAction(this);
    pAction->setObjectName(QStringLiteral("Accelerator%1").arg(nID));
    pAction->setShortcutContext(Qt::WindowShortcut);
    connect(pAction, &QAction::triggered, this, [this, nID] { ExecuteCommand(nID); });
    addAction(pAction);
    m_mapAccelerators.emplace(nID, pAction);
    return pAction;
}

CommandKeyMap CMainFrame::CurrentCommandKeys() const
{
    CommandKeyMap keys;
    for (const auto& [nID, pAction] : m_mapAccelerators)
        keys[nID] = pAction->shortcuts();
    return keys;
}

void CMainFrame::ApplyCommandKeys(const CommandKeyMap& keys)
{
    for (const auto& [nID, list] : keys) {
        QAction* pAccelerator = GetAccelerator(nID);
        if (!pAccelerator && list.isEmpty())
            continue;
        pAccelerator = AddAccelerator(nID);
        if (pAccelerator->shortcuts() == list)
            continue;
        pAccelerator->setShortcuts(list);
        // The menu item shows the first key after its caption.
        if (QAction* pItem = GetCommand(nID)) {
            QString strText = pItem->text().section(u'\t', 0, 0);
            if (!list.isEmpty())
                strText += u'\t' + list.first().toString(QKeySequence::NativeText);
            pItem->setText(strText);
        }
    }
}

namespace {

QString KeysGroup() { return QStringLiteral("%1/Keys").arg(QLatin1String(MAIN_FRAME_PROFILE)); }

} // namespace

CommandKeyMap CMainFrame::LoadCustomKeys(CommandKeyMap keys)
{
    // A command's entry holds all its keys, tab-separated; empty: none.
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    profile.beginGroup(KeysGroup());
    for (const QString& strID : profile.childKeys()) {
        bool bOk = false;
        const int nID = strID.toInt(&bOk);
        if (!bOk || nID <= 0)
            continue;
        QList<QKeySequence> list;
        for (const QString& strKey : profile.value(strID).toString().split(u'\t', Qt::SkipEmptyParts)) {
            const QKeySequence key = QKeySequence::fromString(strKey, QKeySequence::PortableText);
            if (key.count() == 1 && key[0].key() != Qt::Key_unknown)
                list.append(key);
        }
        // A key belongs to one command.
        for (auto& [nOther, other] : keys)
            for (const QKeySequence& key : list)
                other.removeAll(key);
        keys[nID] = list;
    }
    return keys;
}

void CMainFrame::SaveCustomKeys(const CommandKeyMap& keys)
{
    // Only what differs from the built-in table is kept, so a later
    // version's own keys still come through.
    CommandKeyMap defaults;
    for (const struAccelerator& accelerator : BuildMainAccelerators())
        defaults[accelerator.nID] = accelerator.keys;
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    profile.remove(KeysGroup());
    profile.beginGroup(KeysGroup());
    for (const auto& [nID, list] : keys) {
        const auto it = defaults.find(nID);
        if (list == (it == defaults.end() ? QList<QKeySequence>() : it->second))
            continue;
        QStringList texts;
        for (const QKeySequence& key : list)
            texts << key.toString(QKeySequence::PortableText);
        profile.setValue(QString::number(nID), texts.join(u'\t'));
    }
}

void CMainFrame::OnCustomize()
{
    std::vector<std::pair<QString, QToolBar*>> bars;
    for (const struToolBar& bar : g_aToolBars)
        if (QToolBar* pBar = GetToolBar(bar.nID))
            bars.emplace_back(pBar->windowTitle(), pBar);
    CDlgCustomize dlg(this, menuBar(), CurrentCommandKeys(), bars);
    dlg.exec();
    ApplyCommandKeys(dlg.GetKeys());
    SaveCustomKeys(CurrentCommandKeys());
    SaveBarState();
}

QAction* CMainFrame::GetAccelerator(int nID) const
{
    auto it = m_mapAccelerators.find(nID);
    return it == m_mapAccelerators.end() ? nullptr : it->second;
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

int CMainFrame::ExecuteCommand(int nID)
{
    // As the framework does before a menu item, button or key runs its
    // command: one that is disabled now does not run.
    CCmdUI cmdUI(nID);
    RouteUpdateCommand(nID, &cmdUI);
    if (cmdUI.m_bEnableChanged && !cmdUI.m_bEnabled)
        return 0;
    return OnCommand(nID);
}

int CMainFrame::RouteUpdateCommand(int nID, CCmdUI* pCmdUI)
{
    // The order of the command routing: the active view (its document and
    // child frame have no handlers of their own), the frame, the
    // application. The first that has an update handler for the id decides.
    CVorlindelView* pView = GetActiveView();
    if (!(pView && pView->OnUpdateCommand(nID, pCmdUI)))
        UpdateFrameCommand(nID, pCmdUI);
    // What a handler leaves open (HEX Mode sets only its check) and a
    // command without one: enabled when a target of this walk handles it,
    // so with no document open the view's commands are disabled and come
    // back with one.
    if (!pCmdUI->m_bEnableChanged)
        pCmdUI->Enable(HasCommandHandler(nID));
    return 1;
}

int CMainFrame::UpdateFrameCommand(int nID, CCmdUI* pCmdUI)
{
    if (OnUpdateCommand(nID, pCmdUI))
        return 1;
    CVorlindelApp* pApp = GetVorlindelApp();
    return pApp && pApp->OnUpdateCommand(nID, pCmdUI) ? 1 : 0;
}

bool CMainFrame::HasCommandHandler(int nID) const
{
    return (GetActiveView() && CVorlindelView::HandlesCommand(nID)) || HandlesCommand(nID) ||
           (GetVorlindelApp() && CVorlindelApp::HandlesCommand(nID));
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
    case ID_VIEW_STATUS_BAR:
        pCmdUI->SetCheck(statusBar()->isVisibleTo(this) ? 1 : 0);
        return 1;
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE:
        // The tabbed area keeps every document maximised behind its tab:
        // there are no windows to arrange.
        pCmdUI->Enable(bOpen && m_pMdiArea && m_pMdiArea->viewMode() == QMdiArea::SubWindowView);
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
    RouteUpdateCommand(nID, &cmdUI);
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

void CMainFrame::SaveAllDocuments()
{
    // Each document's own Save, which leaves an unchanged one alone; a save
    // that asked to stop (Cancel in its dialog) stops the rest.
    SetCancelRequested(0);
    std::vector<QPointer<CChildFrame>> frames;
    for (CChildFrame* pChild : DocumentFrames())
        frames.emplace_back(pChild);
    for (const QPointer<CChildFrame>& pChild : frames) {
        if (!pChild || pChild->IsClosing() || !pChild->GetDocument())
            continue;
        pChild->GetDocument()->OnFileSave();
        if (IsCancelRequested())
            break;
    }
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
    // A document already closing is no longer one of them.
    QStringList paths;
    for (CChildFrame* pChild : DocumentFrames())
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
