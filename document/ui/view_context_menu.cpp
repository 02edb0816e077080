// The view's popup menu: built from its table, translated, its states set
// by the update handlers the menu bar's items go through, shown at the click, and the chosen
// command run through the view (or, for one it does not take, the main
// frame).

#include "document/ui/vorlindel_view.h"

#include "core/global_component.h"
#include "core/ui/translate_menu_bar.h"
#include "document/ui/view_frame_services.h"
#include "document/view_context_menu.h"
#include "editor/edit_base.h"
#include "editor/edit_text.h"
#include "platform/cmd_ui.h"
#include "platform/native_path.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

std::unique_ptr<QMenu> CVorlindelView::BuildContextMenu()
{
    const bool bCompare = (m_pTextEdit->m_nEditFlags & EF_COMPARE_MODE) != 0;
    const int nMenuID = bCompare ? IDR_COMPARE_CONTEXT_MENU : IDR_VIEW_CONTEXT_MENU;
    size_t nRows = 0;
    const struContextMenuRow* pRows = GetContextMenuRows(nMenuID, &nRows);
    QStringList groups;
    if (!bCompare)
        if (CViewFrameServices* pFrame = GetViewFrameServices())
            groups = pFrame->GetFileGroupNames();

    auto pMenu = std::make_unique<QMenu>(this);
    pMenu->setObjectName(QString::number(nMenuID));
    QMenu* pSubmenu = nullptr;
    for (size_t i = 0; i < nRows; ++i) {
        const struContextMenuRow& row = pRows[i];
        QMenu* pParent = row.nDepth > 0 && pSubmenu ? pSubmenu : pMenu.get();
        const QString strCaption = QString::fromUtf8(row.pszCaption ? row.pszCaption : "");
        switch (row.nKind) {
        case MENU_SEPARATOR:
            pParent->addSeparator();
            break;
        case MENU_POPUP:
            pSubmenu = pMenu->addMenu(CGlobalComponent::TranslateText(strCaption));
            break;
        case MENU_COMMAND: {
            QString strText;
            const int nGroup = row.nID - ID_CONTEXT_FILE_GROUP_FIRST;
            if (nGroup >= 0 && nGroup < CONTEXT_FILE_GROUP_ITEMS) {
                // Only the groups there are; their names as stored, a byte
                // that is not UTF-8 shown as U+FFFD.
                if (nGroup >= groups.size())
                    break;
                strText = DisplayPath(groups[nGroup]);
            } else if (row.nID == ID_CONTEXT_FILE_GROUP_MORE) {
                strText = strCaption;
            } else {
                CViewFrameServices* pFrame = GetViewFrameServices();
                strText = ShownCaption(CGlobalComponent::TranslateText(strCaption), strCaption,
                                       pFrame ? pFrame->GetCommandKey(row.nID) : QKeySequence());
            }
            QAction* pAction = pParent->addAction(strText);
            pAction->setData(row.nID);
            // The same update walk as the menu bar's, this view first, so
            // an item greyed there is greyed here.
            CCmdUI cmdUI(row.nID);
            if (!OnUpdateCommand(row.nID, &cmdUI))
                if (CViewFrameServices* pFrame = GetViewFrameServices())
                    pFrame->UpdateFrameCommand(row.nID, &cmdUI);
            if (cmdUI.m_bEnableChanged)
                pAction->setEnabled(cmdUI.m_bEnabled);
            if (cmdUI.m_bCheckChanged) {
                pAction->setCheckable(true);
                pAction->setChecked(cmdUI.m_nCheck != 0);
            }
            break;
        }
        }
    }
    return pMenu;
}

void CVorlindelView::OnContextMenu(QPoint ptScreen)
{
    if (m_pActiveEdit)
        m_pActiveEdit->UpdateShiftState();
    std::unique_ptr<QMenu> pMenu = BuildContextMenu();
    QPointer<CVorlindelView> pGuard(this);
    QAction* pChosen = pMenu->exec(ptScreen);
    if (!pGuard || !pChosen)
        return;
    const int nID = pChosen->data().toInt();
    pMenu.reset();
    RunContextCommand(nID);
}

int CVorlindelView::RunContextCommand(int nID)
{
    if (OnCommand(nID))
        return 1;
    CViewFrameServices* pFrame = GetViewFrameServices();
    return pFrame ? pFrame->RunViewCommand(this, nID) : 0;
}
