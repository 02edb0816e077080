/*
 * Owns the four find and replace panels and stands between them and the main frame. All are built
 * at once and hidden, so showing one means hiding the others and raising it. In the other
 * direction, a panel's requests arrive through the overridden methods and go on to the frame,
 * which gives the active editor and the output windows and runs the searches in files.
 */
#include "app/ui/main_find_panels.h"

#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "core/search_flags.h"
#include "core/window_messages.h"
#include "document/ui/vorlindel_view.h"
#include "editor/edit_text.h"

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>

CMainFindPanels::CMainFindPanels(CMainFrame* pFrame) : m_pFrame(pFrame)
{
    for (int i = 0; i < 4; ++i) {
        auto* pPanel = new CDlgFindReplace(this, pFrame);
        pPanel->setObjectName(QStringLiteral("FindPanel%1").arg(i));
        // The loop index is the panel number, and GetPanel uses the same number as array index, so
        // slot and layout must agree.
        switch (i) {
        case FIND_PANEL_FIND:
            pPanel->LayoutFind();
            break;
        case FIND_PANEL_REPLACE:
            pPanel->LayoutReplace();
            break;
        case FIND_PANEL_FIND_IN_FILES:
            pPanel->LayoutFindInFiles();
            break;
        default:
            pPanel->LayoutReplaceInFiles();
            break;
        }
        pPanel->hide();
        m_apPanels[size_t(i)] = pPanel;
    }
}

CMainFindPanels::~CMainFindPanels()
{
    // The panels call back into this object while they are taken down.
    for (CDlgFindReplace*& pPanel : m_apPanels) {
        delete pPanel;
        // While the remaining panels go, GetPanel gives null for this one instead of a dangling
        // pointer.
        pPanel = nullptr;
    }
}

CDlgFindReplace* CMainFindPanels::GetPanel(int nPanel) const
{
    return nPanel >= 0 && nPanel < 4 ? m_apPanels[size_t(nPanel)] : nullptr;
}

void CMainFindPanels::Show(int nPanel)
{
    CDlgFindReplace* pShow = GetPanel(nPanel);
    if (!pShow)
        return;
    for (CDlgFindReplace* pPanel : m_apPanels)
        if (pPanel != pShow)
            pPanel->hide();
    pShow->show();
    pShow->raise();
    pShow->activateWindow();
}

void CMainFindPanels::RefreshScopes()
{
    // Hidden panels are passed over, and so are the two in-files panels, visible or not.
    for (int i : {FIND_PANEL_FIND, FIND_PANEL_REPLACE})
        if (m_apPanels[size_t(i)]->isVisible())
            m_apPanels[size_t(i)]->UpdateScopeControls();
}

bool CMainFindPanels::FocusVisible()
{
    for (CDlgFindReplace* pPanel : m_apPanels) {
        if (pPanel->isVisible()) {
            pPanel->activateWindow();
            pPanel->FindBox()->setFocus();
            return true;
        }
    }
    return false;
}

int64_t CMainFindPanels::SendFindMessage(uint32_t nMessage, uint64_t wParam)
{
    return m_pFrame->OnFindPanelMessage(nMessage, wParam, 0);
}

CEditBase* CMainFindPanels::GetActiveTextEditor() { return m_pFrame->GetActiveEditView(); }

CDlgOutputWindow* CMainFindPanels::GetResultOutputWindow(int nSearchFlags)
{
    return m_pFrame->GetOutputWindow(nSearchFlags);
}

void CMainFindPanels::ShowResults(int nSearchFlags)
{
    m_pFrame->ShowOutputPane(nSearchFlags);
    m_pFrame->activateWindow();
}

void CMainFindPanels::FindReplaceInFiles(const QString& strDirList, const QString& strFileFilter, int bFind,
                                         int nFlags)
{
    m_pFrame->FindReplaceInFiles(strDirList, strFileFilter, bFind, uint32_t(nFlags));
}
