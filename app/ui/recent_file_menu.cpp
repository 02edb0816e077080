/*
 * Swaps recent-file entries in and out around a placeholder action, the one with the first
 * recent-file command id. The placeholder is hidden or shown but never deleted, as it also marks
 * where entries go. Properties on the actions carry the state from one rebuild to the next.
 */
#include "app/ui/recent_file_menu.h"

#include "app/recent_file_list.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"

#include <QAction>
#include <QMenu>

namespace {

const char kFirstText[] = "cvFirstText";
const char kEntryItem[] = "cvRecentEntry";

}  // namespace

void UpdateRecentFileMenu(CMainFrame* pFrame, const CVLRecentFileList* pList)
{
    QAction* pItem = pFrame ? pFrame->GetCommand(CVLRecentFileList::FIRST_COMMAND_ID) : nullptr;
    auto* pMenu = pItem ? qobject_cast<QMenu*>(pItem->parent()) : nullptr;
    if (!pMenu)
        return;
    // Saved on the first run only, so later rebuilds restore the original text.
    if (!pItem->property(kFirstText).isValid())
        pItem->setProperty(kFirstText, pItem->text());
    // actions() returns a list of its own, so deleting an action, which also leaves the menu, does
    // not disturb the loop.
    for (QAction* pAction : pMenu->actions())
        if (pAction->property(kEntryItem).toBool())
            delete pAction;

    const std::vector<CVLRecentFileList::MenuItem> items =
        pList ? pList->MenuItems() : std::vector<CVLRecentFileList::MenuItem>();
    if (items.empty()) {
        pItem->setText(pItem->property(kFirstText).toString());
        pItem->setEnabled(false);
        pItem->setVisible(true);
        return;
    }
    pItem->setVisible(false);
    for (const CVLRecentFileList::MenuItem& item : items) {
        auto* pAction = new QAction(item.strText, pMenu);
        pAction->setData(item.nID);
        pAction->setObjectName(QString::number(item.nID));
        pAction->setProperty(kEntryItem, true);
        const int nID = item.nID;
        // Captures only the id; the application is looked up when the item is chosen.
        QObject::connect(pAction, &QAction::triggered, pMenu, [nID] {
            if (CVorlindelApp* pApp = GetVorlindelApp())
                pApp->OnOpenRecentFile(nID);
        });
        // Each entry goes directly before the placeholder, so A then B stay in list order.
        pMenu->insertAction(pItem, pAction);
    }
}

void InstallRecentFileMenu(CMainFrame* pFrame)
{
    QAction* pItem = pFrame ? pFrame->GetCommand(CVLRecentFileList::FIRST_COMMAND_ID) : nullptr;
    auto* pMenu = pItem ? qobject_cast<QMenu*>(pItem->parent()) : nullptr;
    if (!pMenu)
        return;
    // Call once per frame: a second call would connect a second rebuild.
    QObject::connect(pMenu, &QMenu::aboutToShow, pFrame, [pFrame] {
        CVorlindelApp* pApp = GetVorlindelApp();
        UpdateRecentFileMenu(pFrame, pApp ? pApp->GetRecentFileList() : nullptr);
    });
    UpdateRecentFileMenu(pFrame, nullptr);
}
