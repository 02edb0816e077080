// The compare window's commands, its private messages and what the panes,
// panels and output window call on it.

#include "compare/ui/cmp_frame.h"

#include "compare/cmp_bars.h"
#include "compare/ui/dlg_cmp_detail_bar.h"
#include "core/global_component.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/help_file.h"
#include "document/ui/vorlindel_view.h"
#include "document/view_commands.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"
#include "platform/cmd_ui.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

namespace {

// Carries out the compare window's commands and keeps its two panes, find panels, detail bar and
// output window in step. A command is tried on the window, then on the routed pane, then on the
// application, and a queued pass refreshes menu and tool bar states afterwards. Find messages go
// through WindowProc to one or both panes, whose matches add up in the shared g_nTotalMatches for
// the summary line. Jumps turn a block or document line into a row of m_LineIndex's alignment,
// move the panes there, and end by refreshing the detail bar from both carets.
QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// The spy lives in storage whose destructor does not run at exit. The reference below binds to it,
// so the storage has to stay declared first.
NoDestructor<CCmpFrame::PaneMessageSpy> g_paneMessageSpyStorage;
CCmpFrame::PaneMessageSpy& g_paneMessageSpy = *g_paneMessageSpyStorage;

} // namespace

void CCmpFrame::SetPaneMessageSpyForTests(PaneMessageSpy spy) { g_paneMessageSpy = std::move(spy); }

// Example: the left pane scrolls to horizontal 40 and vertical 12 with vertical synchronisation
// off. The right pane is then due 40 with its column, and -1, -1 for the vertical pair. With both
// switches off, bPass is false.
struCmpScrollPass CmpScrollPass(bool bFromLeft, int bSyncHorizontal, int bSyncVertical, int nHorzPos, int64_t nColumn,
                                int nVertPos, int64_t nRow)
{
    struCmpScrollPass pass{false, !bFromLeft, nHorzPos, nColumn, nVertPos, nRow};
    if (!bSyncHorizontal) {
        pass.nHorzPos = -1;
        pass.nColumn = -1;
    }
    if (!bSyncVertical) {
        pass.nVertPos = -1;
        pass.nRow = -1;
    }
    // Decided after the switches have been applied, and from the two scroll positions alone;
    // nColumn and nRow have no say.
    pass.bPass = pass.nHorzPos >= 0 || pass.nVertPos >= 0;
    return pass;
}

// ---- Commands ----

QList<QAction*> CCmpFrame::CommandActions() const
{
    // Menu and tool bar actions are gathered together so that both show the same state for a
    // command. Tool bar entries without a positive id, such as separators, are left out.
    QList<QAction*> actions;
    for (const auto& [nID, pAction] : m_mapCommands)
        actions << pAction;
    for (const auto& [nID, pBar] : m_mapToolBars)
        for (QAction* pAction : pBar->actions())
            if (pAction->data().toInt() > 0)
                actions << pAction;
    return actions;
}

CVorlindelView* CCmpFrame::RoutedPane() const
{
    // A click and F6 make a pane the active one and give it the focus, so
    // the active pane is the one the user works in.
    if (m_pActiveCmpView)
        return m_pActiveCmpView;
    // Reached only while no pane has been made active. The result can still be null when there is
    // no left pane, so callers test it.
    const QWidget* pFocus = QApplication::focusWidget();
    for (CVorlindelView* pPane : {m_pLeftPane, m_pRightPane})
        if (pPane && pFocus && pPane->isAncestorOf(pFocus))
            return pPane;
    return m_pLeftPane;
}

// The state refresh is queued before the switch, so each early return is covered, and it runs only
// when control is back in the event loop. Because this frame is its context object, Qt drops the
// call if the frame is deleted first.
int CCmpFrame::OnCommand(int nID)
{
    // Check marks and enabling follow each command once it has run.
    QMetaObject::invokeMethod(this, [this] { UpdateCommandUI(); }, Qt::QueuedConnection);
    switch (nID) {
    case ID_CMP_SYNC_VERTICAL:
        m_bSyncVertical = !m_bSyncVertical;
        return 1;
    case ID_CMP_SYNC_HORIZONTAL:
        m_bSyncHorizontal = !m_bSyncHorizontal;
        return 1;
    case ID_CMP_ALL_DIFFERENT_BLOCKS:
        FindAllDifferentBlocks();
        return 1;
    case ID_CMP_ALL_IDENTICAL_BLOCKS:
        FindAllIdenticalBlocks();
        return 1;
    case ID_CMP_PREV_DIFFERENT_BLOCK:
    case ID_CMP_NEXT_DIFFERENT_BLOCK:
    case ID_CMP_PREV_IDENTICAL_BLOCK:
    case ID_CMP_NEXT_IDENTICAL_BLOCK:
        OnBlockJump(nID);
        return 1;
    case ID_CMP_RESULT_PANE:
    case ID_CMP_OUTPUT_PANE:
        TogglePane(nID);
        return 1;
    case ID_CMP_TOOLBAR_STANDARD:
    case ID_CMP_TOOLBAR_SEARCH:
        // The command id and the id of the bar it toggles are different numbers, hence the
        // mapping. isHidden() gives the bar's own state; isVisible() would also be false whenever
        // the whole window is hidden.
        if (QToolBar* pBar = GetToolBar(nID == ID_CMP_TOOLBAR_STANDARD ? ID_CMP_BAR_STANDARD : ID_CMP_BAR_FIND))
            pBar->setVisible(pBar->isHidden());
        return 1;
    case ID_CMP_STATUS_BAR:
        statusBar()->setVisible(statusBar()->isHidden());
        return 1;
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE:
        // These three go to the active pane alone, without RoutedPane's fallbacks. With no active
        // pane they still count as handled, so they do not travel on to the application.
        if (m_pActiveCmpView) {
            if (nID == ID_EDIT_CUT)
                m_pActiveCmpView->OnEditCut();
            else if (nID == ID_EDIT_COPY)
                m_pActiveCmpView->OnEditCopy();
            else
                m_pActiveCmpView->OnEditPaste();
        }
        return 1;
    case ID_CMP_EXIT:
        close();
        return 1;
    case ID_CMP_HELP:
        OpenHelpFile();
        return 1;
    case ID_CMP_NEXT_PANE:
    case ID_CMP_PREV_PANE:
        NextPane(nID == ID_CMP_PREV_PANE);
        return 1;
    default:
        break;
    }
    // The order gives the window's own ids precedence over the pane's, and the pane's over the
    // application's. Without frame services an unclaimed id yields 0.
    if (CVorlindelView* pPane = RoutedPane(); pPane && pPane->OnCommand(nID))
        return 1;
    CViewFrameServices* pServices = GetViewFrameServices();
    return pServices ? pServices->RunApplicationCommand(nID) : 0;
}

// Answers with check marks only and leaves enabling alone. The docking panes and tool bars must
// already have been made when this runs.
int CCmpFrame::OnUpdateCommand(int nID, CCmdUI* pCmdUI)
{
    switch (nID) {
    case ID_CMP_SYNC_VERTICAL:
        pCmdUI->SetCheck(m_bSyncVertical ? 1 : 0);
        return 1;
    case ID_CMP_SYNC_HORIZONTAL:
        pCmdUI->SetCheck(m_bSyncHorizontal ? 1 : 0);
        return 1;
    case ID_CMP_RESULT_PANE:
    case ID_CMP_OUTPUT_PANE:
        pCmdUI->SetCheck(GetPane(nID)->isHidden() ? 0 : 1);
        return 1;
    case ID_CMP_TOOLBAR_STANDARD:
        pCmdUI->SetCheck(GetToolBar(ID_CMP_BAR_STANDARD)->isHidden() ? 0 : 1);
        return 1;
    case ID_CMP_TOOLBAR_SEARCH:
        pCmdUI->SetCheck(GetToolBar(ID_CMP_BAR_FIND)->isHidden() ? 0 : 1);
        return 1;
    case ID_CMP_STATUS_BAR:
        pCmdUI->SetCheck(statusBar()->isHidden() ? 0 : 1);
        return 1;
    default:
        return 0;
    }
}

void CCmpFrame::UpdateCommandUI(QAction* pAction)
{
    const int nID = pAction->data().toInt();
    // Submenu titles and entries without a command id have no state to update.
    if (nID <= 0 || pAction->menu())
        return;
    CCmdUI cmdUI(nID);
    CVorlindelView* pPane = RoutedPane();
    // The pane is asked only when the window has no answer. An id neither answers for is enabled
    // again here, which undoes an earlier disabling.
    if (!OnUpdateCommand(nID, &cmdUI) && !(pPane && pPane->OnUpdateCommand(nID, &cmdUI))) {
        pAction->setEnabled(true);
        return;
    }
    // Only what the handler changed is applied, so a handler that sets just a check mark leaves
    // the enabled state as it was.
    if (cmdUI.m_bEnableChanged)
        pAction->setEnabled(cmdUI.m_bEnabled);
    if (cmdUI.m_bCheckChanged) {
        // Has to be checkable as well, since Qt shows no check mark on an action that is not.
        pAction->setCheckable(true);
        pAction->setChecked(cmdUI.m_nCheck != 0);
    }
}

void CCmpFrame::UpdateCommandUI()
{
    for (QAction* pAction : CommandActions())
        UpdateCommandUI(pAction);
}

void CCmpFrame::TogglePane(int nID)
{
    QDockWidget* pDock = GetPane(nID);
    if (!pDock)
        return;
    if (!pDock->isHidden()) {
        pDock->close();
        return;
    }
    // Shown before widget() is read, because a pane about to show may still swap its placeholder
    // for the real window, and that window should get the focus. raise() brings it in front of
    // panes tabbed with it.
    pDock->show();
    pDock->raise();
    if (pDock->widget())
        pDock->widget()->setFocus();
}

int CCmpFrame::ShowOutputWindow()
{
    QDockWidget* pDock = GetPane(ID_CMP_OUTPUT_PANE);
    pDock->show();
    pDock->raise();
    if (pDock->widget())
        pDock->widget()->setFocus();
    // The focus is set inside the pane first, so that activating the window leaves the keyboard in
    // the output.
    raise();
    activateWindow();
    return 1;
}

void CCmpFrame::NextPane(bool bPrevious)
{
    // Two panes: the next and the previous one are the other one.
    (void)bPrevious;
    // With no active pane and the focus outside both, RoutedPane gives the left one, so the right
    // one is chosen.
    CVorlindelView* pOther = RoutedPane() == m_pLeftPane ? m_pRightPane : m_pLeftPane;
    if (!pOther)
        return;
    SetActiveCmpView(pOther);
    pOther->FocusView();
}

void CCmpFrame::OnBlockJump(int nID)
{
    if (!m_pActiveCmpView)
        return;
    // The search starts at the active pane's caret, but the row it finds belongs to the shared
    // alignment and so fits both panes.
    const int64_t nCaretRow = m_pActiveCmpView->GetTextEdit()->m_nCaretLine;
    int64_t nRow = -1;
    switch (nID) {
    case ID_CMP_PREV_DIFFERENT_BLOCK:
        nRow = m_LineIndex.FindPrevDifferentBlock(nCaretRow);
        break;
    case ID_CMP_NEXT_DIFFERENT_BLOCK:
        nRow = m_LineIndex.FindNextDifferentBlock(nCaretRow);
        break;
    case ID_CMP_PREV_IDENTICAL_BLOCK:
        nRow = m_LineIndex.FindPrevIdenticalBlock(nCaretRow);
        break;
    default:
        nRow = m_LineIndex.FindNextIdenticalBlock(nCaretRow);
        break;
    }
    // The searches wrap around, so a jump forward from the last block can land on an earlier row.
    // A negative row means that there is no block to go to.
    if (nRow < 0) {
        const bool bDifferent = nID == ID_CMP_PREV_DIFFERENT_BLOCK || nID == ID_CMP_NEXT_DIFFERENT_BLOCK;
        PlatformMessageBox(Tr(bDifferent ? "No different lines were found!" : "No identical lines were found!"),
                           Tr("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    // Both panes, whatever the synchronisation says.
    m_pLeftPane->GoToRow(nRow);
    m_pRightPane->GoToRow(nRow);
    // Comes after both moves, because the detail bar reads both carets.
    WindowProc(WM_SHOW_COMPARED_LINES, 0, 0);
}

// ---- What the panes, the panels and the output window call ----

void CCmpFrame::SyncScroll(CVorlindelView* pView, int nHorzPos, int64_t nColumn, int nVertPos, int nRow)
{
    // A view other than the left pane is taken for the right one.
    const struCmpScrollPass pass =
        CmpScrollPass(pView == m_pLeftPane, m_bSyncHorizontal, m_bSyncVertical, nHorzPos, nColumn, nVertPos, nRow);
    CVorlindelView* pOther = pass.bToLeft ? m_pLeftPane : m_pRightPane;
    if (pass.bPass && pOther)
        pOther->SetScrollPositions(pass.nHorzPos, pass.nColumn, pass.nVertPos, pass.nRow);
}

void CCmpFrame::SetActiveCmpView(CVorlindelView* pView)
{
    // Set before the panels are refreshed, as they ask this window for the active editor through
    // GetActiveTextEditor.
    m_pActiveCmpView = pView;
    UpdateFindPanels();
}

void CCmpFrame::UpdateFindPanels()
{
    for (CDlgFindReplace* pPanel : {m_pFindPanel, m_pReplacePanel})
        if (pPanel && pPanel->isVisible())
            pPanel->UpdateScopeControls();
}

void CCmpFrame::ShowFindPanel(int bReplace)
{
    CDlgFindReplace* pShow = bReplace ? m_pReplacePanel : m_pFindPanel;
    CDlgFindReplace* pHide = bReplace ? m_pFindPanel : m_pReplacePanel;
    if (!pShow)
        return;
    // The other panel is hidden first, so find and replace are not open side by side. If the
    // wanted panel is missing, nothing changes.
    if (pHide)
        pHide->hide();
    pShow->show();
    pShow->raise();
    pShow->activateWindow();
}

int64_t CCmpFrame::SendFindMessage(uint32_t nMessage, uint64_t wParam) { return WindowProc(nMessage, wParam, 0); }

CEditBase* CCmpFrame::GetActiveTextEditor()
{
    // Null while no pane is active; the focus is not consulted here.
    return m_pActiveCmpView ? m_pActiveCmpView->GetActiveEdit() : nullptr;
}

CDlgOutputWindow* CCmpFrame::GetResultOutputWindow(int /*nSearchFlags*/) { return m_pOutput; }

void CCmpFrame::ShowResults(int /*nSearchFlags*/) { ShowOutputWindow(); }

int64_t CCmpFrame::RowOfLine(CVorlindelView* pPane, int64_t nLine)
{
    int64_t nPosition = 0;
    pPane->GetTextEdit()->DocToShownPosition(&nLine, &nPosition);
    return nLine;
}

int CCmpFrame::GoToLinePair(int64_t nLeftLine, int64_t nRightLine, int bFollow)
{
    if (m_pLeftPane && nLeftLine >= 0) {
        const int64_t nRow = RowOfLine(m_pLeftPane, nLeftLine);
        m_pLeftPane->GoToRow(nRow);
        if (bFollow)
            m_pRightPane->GoToRow(nRow);
    } else if (m_pLeftPane && nRightLine >= 0) {
        const int64_t nRow = RowOfLine(m_pRightPane, nRightLine);
        if (bFollow)
            m_pLeftPane->GoToRow(nRow);
        m_pRightPane->GoToRow(nRow);
    }
    WindowProc(WM_SHOW_COMPARED_LINES, 0, 0);
    return 1;
}

int CCmpFrame::GoToFileLine(const QString& strPath, int64_t nLine)
{
    // Paths compare exactly: two files may differ only in case here.
    if (m_pLeftPane && !strPath.isEmpty() && strPath == m_strLeftPath) {
        // The row comes from the pane whose file matched, since a line number means nothing in the
        // other document. The other pane follows only under vertical synchronisation. A path
        // matching neither side moves nothing, and the result is still 1.
        const int64_t nRow = RowOfLine(m_pLeftPane, nLine);
        m_pLeftPane->GoToRow(nRow);
        if (m_bSyncVertical)
            m_pRightPane->GoToRow(nRow);
    }
    // A file compared with itself matches here too.
    if (m_pLeftPane && !strPath.isEmpty() && strPath == m_strRightPath) {
        const int64_t nRow = RowOfLine(m_pRightPane, nLine);
        if (m_bSyncVertical)
            m_pLeftPane->GoToRow(nRow);
        m_pRightPane->GoToRow(nRow);
    }
    WindowProc(WM_SHOW_COMPARED_LINES, 0, 0);
    return 1;
}

void CCmpFrame::ShowComparedLines()
{
    if (!m_pLeftPane || !m_pDetailBar)
        return;
    // Two lines on one row are as the compare judged them (the ignore
    // options included); lines of two rows by their bytes.
    const int64_t nLeftRow = m_pLeftPane->GetTextEdit()->m_nCaretLine;
    const int64_t nRightRow = m_pRightPane->GetTextEdit()->m_nCaretLine;
    // The second argument picks the side, 1 for left and 0 for right. A negative value marks a gap
    // row; otherwise it holds the line number together with the CMP_ROW_IDENTICAL bit.
    const int64_t nLeft = m_LineIndex.GetLineOfRow(nLeftRow, 1);
    const int64_t nRight = m_LineIndex.GetLineOfRow(nRightRow, 0);
    // Stays -1, meaning no verdict, when the carets are on different rows or either side has a
    // gap. Carets both on row 5 with a line on each side give 1 or 0, while rows 5 and 8 give -1.
    int nJudged = -1;
    if (nLeftRow == nRightRow && nLeft >= 0 && nRight >= 0)
        nJudged = (nLeft & CMP_ROW_IDENTICAL) ? 1 : 0;
    m_pDetailBar->SetLinesJudged(nJudged);
    m_pDetailBar->SetLeftLineText(m_pLeftPane->GetCaretRowText());
    m_pDetailBar->SetLeftLineBytes(m_pLeftPane->GetCaretViewLine());
    m_pDetailBar->SetRightLineText(m_pRightPane->GetCaretRowText());
    m_pDetailBar->SetRightLineBytes(m_pRightPane->GetCaretViewLine());
}

// ---- Messages ----

void CCmpFrame::SendToPane(CVorlindelView* pPane, uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    if (!pPane)
        return;
    // The spy is told before the pane acts, so it sees the pane's state as it was.
    if (g_paneMessageSpy)
        g_paneMessageSpy(pPane, nMsg, wParam, lParam);
    pPane->WindowProc(nMsg, wParam, lParam);
}

void CCmpFrame::WriteSummary(uint32_t nMsg, uint64_t wParam, int nFiles)
{
    if (!m_pOutput)
        return;
    // Reads the total the panes have just added up, so it must run after the sends and before
    // another search resets the count.
    m_pOutput->AddText(FormatFanOutSummary(nMsg == WM_FIND_ALL, uint32_t(wParam), g_nTotalMatches, nFiles));
    m_pOutput->UpdateHorizontalExtent();
}

// Returns 0 for each message, known or not, so callers learn nothing about matches from the
// result.
int64_t CCmpFrame::WindowProc(uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    switch (nMsg) {
    case WM_FIND_ALL:
    case WM_REPLACE_ALL: {
        // The sends are synchronous: both panes have finished when the
        // summary is written.
        g_nTotalMatches = 0;
        int nFiles = 0;
        // All open files means the two panes of this window here, giving a count of 2. Otherwise
        // it is 1 for the active pane, or 0 without one, and the summary is written even then.
        if (wParam & FR_ALL_OPEN_FILES) {
            for (CVorlindelView* pPane : {m_pLeftPane, m_pRightPane}) {
                SendToPane(pPane, nMsg, wParam, lParam);
                ++nFiles;
            }
        } else if (m_pActiveCmpView) {
            SendToPane(m_pActiveCmpView, nMsg, wParam, lParam);
            nFiles = 1;
        }
        WriteSummary(nMsg, wParam, nFiles);
        return 0;
    }
    case WM_FIND_NEXT:
    case WM_REPLACE:
    case WM_FIND_PREVIOUS:
        // Without an active pane SendToPane drops the message.
        SendToPane(m_pActiveCmpView, nMsg, wParam, lParam);
        return 0;
    case WM_SHOW_COMPARED_LINES:
        ShowComparedLines();
        return 0;
    default:
        return 0;
    }
}
