// The compare window: its creation, layout, theme, saved layout, closing
// and help. Its commands and messages are in cmp_frame_commands.cpp.

#include "compare/ui/cmp_frame.h"

#include "compare/cmp_bars.h"
#include "compare/cmp_menu.h"
#include "compare/ui/cmp_menu_bar.h"
#include "compare/ui/dlg_cmp_detail_bar.h"
#include "core/global_component.h"
#include "core/profile.h"
#include "core/ui/command_icon.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/translate_menu_bar.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_bin.h"
#include "editor/edit_colors.h"
#include "editor/edit_flags.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"
#include "platform/ui/window_fit.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// What a docking pane holds until its window is attached.
const char* const kPanePlaceholder = "PanePlaceholder";

const struCmpButtonText* ButtonText(int nID)
{
    for (size_t i = 0; i < g_nCmpButtonTexts; ++i)
        if (g_aCmpButtonTexts[i].nID == nID)
            return &g_aCmpButtonTexts[i];
    return nullptr;
}

bool IsCheckCommand(int nID)
{
    switch (nID) {
    case ID_CMP_SYNC_VERTICAL:
    case ID_CMP_SYNC_HORIZONTAL:
    case ID_CMP_RESULT_PANE:
    case ID_CMP_OUTPUT_PANE:
    case ID_CMP_TOOLBAR_STANDARD:
    case ID_CMP_TOOLBAR_SEARCH:
    case ID_CMP_STATUS_BAR:
        return true;
    default:
        return false;
    }
}

QString SourcePath(CVorlindelView* pView)
{
    return pView && pView->GetDocument() ? pView->GetDocument()->GetFilePath() : QString();
}

} // namespace

CCmpFrame::CCmpFrame()
{
    setObjectName(QStringLiteral("CCmpFrame"));
    setAttribute(Qt::WA_DeleteOnClose);
}

CCmpFrame::~CCmpFrame()
{
    if (!m_bClosed)
        OnClose();
    // The panels and panes call back into the window while they are taken
    // down, so they go while it is whole.
    delete m_pFindPanel;
    m_pFindPanel = nullptr;
    delete m_pReplacePanel;
    m_pReplacePanel = nullptr;
    m_pActiveCmpView = nullptr;
    delete m_pLeftPane;
    m_pLeftPane = nullptr;
    delete m_pRightPane;
    m_pRightPane = nullptr;
    if (m_pOutput)
        m_pOutput->SetCompareFrame(nullptr);
}

// ---- Making ----

int CCmpFrame::LoadFrame()
{
    // The output window is there from the start: the panes' searches and the
    // theme write to it before its pane first shows.
    m_pOutput = new CDlgOutputWindow(this);
    m_pOutput->setObjectName(QStringLiteral("134"));
    m_pOutput->SetCompareFrame(this);
    m_pOutput->hide();
    m_pDetailBar = new CDlgCmpDetailBar(this);
    m_pDetailBar->hide();

    CreatePanels();
    CreateMenus();
    CreateToolBars();
    CreateStatusBar();
    ApplyTheme();
    CreateSplitter();
    if (!m_pLeftPane || !m_pRightPane)
        return 0;
    setWindowTitle(Tr("Corvantis - Compare and Merge Files"));
    CreateDockingPanes();
    RestoreLayout();
    CreateAccelerators();
    resize(900, 650);
    TranslateMenuBar(menuBar(), g_aCmpMenuRows, g_nCmpMenuRows);
    ShowCmpMenuKeys(menuBar());
    return 1;
}

void CCmpFrame::CreatePanels()
{
    for (int bReplace : {0, 1}) {
        auto* pPanel = new CDlgFindReplace(this, this);
        pPanel->SetCmpFrame(this);
        if (bReplace) {
            pPanel->setObjectName(QStringLiteral("ReplacePanel"));
            pPanel->LayoutReplace();
            m_pReplacePanel = pPanel;
        } else {
            pPanel->setObjectName(QStringLiteral("FindPanel"));
            pPanel->LayoutFind();
            m_pFindPanel = pPanel;
        }
        pPanel->hide();
    }
}

void CCmpFrame::CreateMenus()
{
    CreateCmpMenuBar(menuBar(), [this](QAction* pAction, const struMenuRow& row) {
        const int nID = row.nID;
        connect(pAction, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
        if (IsCheckCommand(nID))
            pAction->setCheckable(true);
        m_mapCommands.emplace(nID, pAction);
    });
    // Check marks and enabling follow the state each time a menu opens.
    for (QMenu* pMenu : menuBar()->findChildren<QMenu*>())
        connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu] {
            for (QAction* pAction : pMenu->actions())
                if (!pAction->menu() && !pAction->isSeparator())
                    UpdateCommandUI(pAction);
        });
}

void CCmpFrame::CreateToolBars()
{
    for (const struToolBar& bar : g_aCmpToolBars) {
        QToolBar* pBar = addToolBar(Tr(bar.pszTitle));
        pBar->setObjectName(QString::number(bar.nID));
        pBar->setIconSize(QSize(22, 22));
        for (size_t i = 0; i < bar.nButtons; ++i) {
            const int nID = bar.pButtons[i];
            if (nID == 0) {
                pBar->addSeparator();
                continue;
            }
            const struCmpButtonText* pText = ButtonText(nID);
            const QString strTip = pText ? Tr(pText->pszTooltip) : QString::number(nID);
            QAction* pAction = pBar->addAction(CommandIcon(nID), strTip);
            pAction->setData(nID);
            pAction->setObjectName(QString::number(nID));
            // Set apart, so the tooltip stays the short text.
            pAction->setToolTip(strTip);
            if (pText)
                pAction->setStatusTip(Tr(pText->pszDescription));
            if (IsCheckCommand(nID))
                pAction->setCheckable(true);
            connect(pAction, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
        }
        m_mapToolBars.emplace(bar.nID, pBar);
    }
}

void CCmpFrame::CreateAccelerators()
{
    // One action per command with all of its keys, active anywhere in the
    // window; the editor windows never see these keys.
    std::map<int, QList<QKeySequence>> keys;
    for (size_t i = 0; i < g_nCmpAccelerators; ++i)
        keys[g_aCmpAccelerators[i].nID] << QKeySequence(QString::fromLatin1(g_aCmpAccelerators[i].pszKey));
    for (const auto& [nID, list] : keys) {
        auto* pAction = new QAction(this);
        pAction->setObjectName(QStringLiteral("Accelerator%1").arg(nID));
        pAction->setData(nID);
        pAction->setShortcuts(list);
        pAction->setShortcutContext(Qt::WindowShortcut);
        const int nCommand = nID;
        connect(pAction, &QAction::triggered, this, [this, nCommand] { OnCommand(nCommand); });
        addAction(pAction);
        m_listAccelerators << pAction;
    }
}

void CCmpFrame::CreateStatusBar()
{
    QStatusBar* pBar = statusBar();
    pBar->setObjectName(QString::number(ID_CMP_STATUS_BAR));
    // The message pane stretches (prompts cover it while they show); the
    // second pane keeps its text.
    m_apStatusPanes[0] = new QLabel(pBar);
    m_apStatusPanes[0]->setObjectName(QStringLiteral("Pane0"));
    pBar->addWidget(m_apStatusPanes[0], 1);
    m_apStatusPanes[1] = new QLabel(pBar);
    m_apStatusPanes[1]->setObjectName(QStringLiteral("Pane1"));
    pBar->addPermanentWidget(m_apStatusPanes[1]);
}

void CCmpFrame::CreateSplitter()
{
    m_pSplitter = new QSplitter(Qt::Horizontal, this);
    m_pSplitter->setObjectName(QStringLiteral("59648"));
    m_pSplitter->setChildrenCollapsible(false);
    m_pLeftPane = new CVorlindelView(nullptr, m_pSplitter);
    m_pRightPane = new CVorlindelView(nullptr, m_pSplitter);
    m_pLeftPane->setObjectName(QStringLiteral("LeftPane"));
    m_pRightPane->setObjectName(QStringLiteral("RightPane"));
    m_pLeftPane->resize(130, 50);
    for (CVorlindelView* pPane : {m_pLeftPane, m_pRightPane}) {
        pPane->setMinimumWidth(10);
        m_pSplitter->addWidget(pPane);
        // A caret move in either editor window refreshes the detail bar.
        for (CEditHostWidget* pHost : {pPane->GetTextHost(), pPane->GetHexHost()})
            pHost->SetFrameMessageHandler(
                [this](uint32_t nMsg, uint64_t wParam, int64_t lParam) { return WindowProc(nMsg, wParam, lParam); });
    }
    setCentralWidget(m_pSplitter);
}

void CCmpFrame::CreateDockingPanes()
{
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);
    for (int nID : {ID_CMP_RESULT_PANE, ID_CMP_OUTPUT_PANE}) {
        auto* pDock = new QDockWidget(Tr(nID == ID_CMP_RESULT_PANE ? "Comparison Result" : "Output Window"), this);
        pDock->setObjectName(QString::number(nID));
        auto* pPlaceholder = new QWidget;
        pPlaceholder->setObjectName(QLatin1String(kPanePlaceholder));
        pDock->setWidget(pPlaceholder);
        addDockWidget(Qt::BottomDockWidgetArea, pDock);
        m_mapPanes.emplace(nID, pDock);
        connect(pDock, &QDockWidget::visibilityChanged, this, [this, nID](bool bVisible) {
            if (bVisible)
                OnDockingPaneNotify(1, nID);
        });
    }
}

int CCmpFrame::OnDockingPaneNotify(int nCode, int nPaneID)
{
    if (nCode != 1)
        return 0;
    QDockWidget* pDock = GetPane(nPaneID);
    QWidget* pOld = pDock ? pDock->widget() : nullptr;
    if (!pOld || pOld->objectName() != QLatin1String(kPanePlaceholder))
        return 1;
    const bool bOutput = nPaneID == ID_CMP_OUTPUT_PANE;
    QWidget* pWindow = bOutput ? static_cast<QWidget*>(m_pOutput) : m_pDetailBar;
    pWindow->setMinimumSize(0, 0);
    pDock->setWidget(pWindow);
    pWindow->show();
    pOld->deleteLater();
    pDock->setWindowTitle(Tr(bOutput ? "Output Window" : "Comparison Result"));
    return 1;
}

QDockWidget* CCmpFrame::GetPane(int nID) const
{
    const auto it = m_mapPanes.find(nID);
    return it == m_mapPanes.end() ? nullptr : it->second;
}

QToolBar* CCmpFrame::GetToolBar(int nID) const
{
    const auto it = m_mapToolBars.find(nID);
    return it == m_mapToolBars.end() ? nullptr : it->second;
}

QAction* CCmpFrame::GetMenuCommand(int nID) const
{
    const auto it = m_mapCommands.find(nID);
    return it == m_mapCommands.end() ? nullptr : it->second;
}

QString CCmpFrame::GetStatusPaneText(int nPane) const
{
    return nPane >= 0 && nPane < 2 ? m_apStatusPanes[nPane]->text() : QString();
}

void CCmpFrame::SetCompareFlags(int nFlags) { m_nCompareFlags = uint32_t(nFlags); }

void CCmpFrame::AttachSourceViews(CVorlindelView* pLeft, CVorlindelView* pRight)
{
    if (!pLeft || !pRight || !m_pLeftPane)
        return;
    m_pLeftSourceView = pLeft;
    m_pRightSourceView = pRight;
    m_strLeftPath = SourcePath(pLeft);
    m_strRightPath = SourcePath(pRight);
    // Before attaching: leaving word wrap closes the windows a source lists.
    pLeft->LeaveHexAndWordWrap();
    pRight->LeaveHexAndWordWrap();
    m_pLeftPane->AttachToSourceView(pLeft, this);
    m_pRightPane->AttachToSourceView(pRight, this);
    m_pLeftSource = m_pLeftPane->GetTextEdit();
    m_pRightSource = m_pRightPane->GetTextEdit();
    if (!m_pActiveCmpView)
        m_pActiveCmpView = m_pLeftPane;
}

void CCmpFrame::ShowAlignment()
{
    if (!m_pLeftPane)
        return;
    for (CVorlindelView* pPane : {m_pLeftPane, m_pRightPane}) {
        pPane->GetTextEdit()->m_nEditFlags |= EF_COMPARE_MODE;
        pPane->GetHexEdit()->m_nEditFlags |= EF_COMPARE_MODE;
        pPane->GetTextEdit()->SetCompareAlignment(&m_LineIndex, pPane == m_pLeftPane ? 1 : 0);
        pPane->LayoutEditor();
        pPane->update();
    }
    m_pDetailBar->SetLeftPath(m_strLeftPath);
    m_pDetailBar->SetRightPath(m_strRightPath);
    ShowComparedLines();
}

void CCmpFrame::ShowCompareWindow()
{
    // A run that could not be had closed the window already.
    if (m_bClosed)
        return;
    show();
    // The panes have their windows now: the window takes the size its bars
    // and panes ask for, within the screen.
    FitToContent();
    EqualizeColumns();
    raise();
    activateWindow();
}

// ---- Layout ----

void CCmpFrame::showEvent(QShowEvent* pEvent)
{
    QMainWindow::showEvent(pEvent);
    ShowPaths();
    // Docks take sizes only once the window has its geometry.
    if (m_bSizePanes) {
        m_bSizePanes = false;
        QTimer::singleShot(0, this, [this] {
            resizeDocks({GetPane(ID_CMP_RESULT_PANE), GetPane(ID_CMP_OUTPUT_PANE)}, {155, 155}, Qt::Vertical);
        });
    }
}

void CCmpFrame::FitToContent()
{
    // At least the made size, more where the bars or the result pane need
    // it, never more than the screen holds.
    const QSize size = this->size().expandedTo(sizeHint());
    if (size != this->size())
        resize(size);
    KeepOnScreen(this);
    // Side by side, the result pane takes the width its texts ask for (the
    // summary whole), the output pane the rest; once the docks have their
    // places.
    QTimer::singleShot(0, this, [this] {
        // Again once the window manager has framed the window.
        KeepOnScreen(this);
        QDockWidget* pResult = GetPane(ID_CMP_RESULT_PANE);
        QDockWidget* pOutput = GetPane(ID_CMP_OUTPUT_PANE);
        if (!pResult->isVisible() || !pOutput->isVisible() || pResult->isFloating() || pOutput->isFloating() ||
            dockWidgetArea(pResult) != dockWidgetArea(pOutput) || pResult->y() != pOutput->y())
            return;
        const int nResult = pResult->sizeHint().width();
        const int nTogether = pResult->width() + pOutput->width();
        if (pResult->width() < nResult)
            resizeDocks({pResult, pOutput},
                        {nResult, std::max(pOutput->minimumSizeHint().width(), nTogether - nResult)}, Qt::Horizontal);
    });
}

void CCmpFrame::ShowPaths()
{
    m_apStatusPanes[0]->setText(SourcePath(m_pLeftSourceView));
    m_apStatusPanes[1]->setText(SourcePath(m_pRightSourceView));
}

void CCmpFrame::resizeEvent(QResizeEvent* pEvent)
{
    QMainWindow::resizeEvent(pEvent);
    EqualizeColumns();
}

void CCmpFrame::EqualizeColumns()
{
    // Whatever the user dragged, the columns are equal after a resize.
    if (!m_pLeftPane || !m_pSplitter)
        return;
    const int nHalf = std::max(10, frameGeometry().width() / 2);
    m_pSplitter->setSizes({nHalf, nHalf});
}

void CCmpFrame::RestoreLayout()
{
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    const QByteArray state = profile.value(QStringLiteral("%1/State").arg(QLatin1String(CMP_FRAME_PROFILE))).toByteArray();
    // None saved (first use, another version): the panes stay as made.
    if (!state.isEmpty() && restoreState(state, CMP_FRAME_STATE_VERSION))
        m_bSizePanes = false;
}

void CCmpFrame::SaveLayout()
{
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    profile.setValue(QStringLiteral("%1/State").arg(QLatin1String(CMP_FRAME_PROFILE)),
                     saveState(CMP_FRAME_STATE_VERSION));
}

// ---- Theme, focus, closing ----

void CCmpFrame::ApplyTheme()
{
    // Style and palette are the application's; the window's own part of a
    // theme is the colours of its output window.
    if (m_pOutput)
        m_pOutput->SetColors(g_crColors[COLOR_CMP_WINDOW_OUTPUT_BACKGROUND], g_crColors[COLOR_CMP_WINDOW_OUTPUT_TEXT]);
}

void CCmpFrame::changeEvent(QEvent* pEvent)
{
    QMainWindow::changeEvent(pEvent);
    if (pEvent->type() == QEvent::ActivationChange && isActiveWindow() && !m_bClosed)
        if (CViewFrameServices* pServices = GetViewFrameServices())
            pServices->SetActiveCompareFrame(this);
}

void CCmpFrame::closeEvent(QCloseEvent* pEvent)
{
    OnClose();
    QMainWindow::closeEvent(pEvent);
}

void CCmpFrame::OnClose()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    SaveLayout();
    for (CVorlindelView* pSource : {m_pLeftSourceView, m_pRightSourceView})
        if (pSource)
            pSource->RemoveCompareFrame(this);
    m_pLeftSourceView = m_pRightSourceView = nullptr;
    for (CVorlindelView* pPane : {m_pLeftPane, m_pRightPane})
        if (pPane)
            pPane->GetTextEdit()->ResetCodeBlocks();
    m_LineIndex.Clear();
    if (CViewFrameServices* pServices = GetViewFrameServices())
        pServices->ForgetCompareFrame(this);
    for (CDlgFindReplace* pPanel : {m_pFindPanel, m_pReplacePanel})
        if (pPanel)
            pPanel->hide();
}

void CCmpFrame::CloseFrame() { close(); }

void CCmpFrame::ShowFrame(int bShow) { setVisible(bShow != 0); }
