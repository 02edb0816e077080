/*
 * Builds the compare window's menus from the row table, then makes two passes over the finished
 * bar: one inserts separators, the other completes captions with accelerator keys. Both find their
 * targets in what BuildMenuBar made, popups by object name (a dotted path) and actions by command
 * id, as object name or as data. A target that isn't found is skipped without notice.
 */
#include "compare/ui/cmp_menu_bar.h"

#include "compare/cmp_bars.h"
#include "compare/cmp_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

// Where a group starts inside a popup: before the command with that id, or
// before the popup at that path (id 0).
struct struGroupStart {
    const char* pszPath;
    int nID;
};
// Each separator goes before a named item, not at a position, so the order of these entries
// doesn't matter and earlier insertions don't shift later ones.
const struGroupStart kGroupStarts[] = {
    {"0", 32834},                                          // Exit
    {"1", 57643}, {"1", 57635}, {"1", 32774}, {"1.8", 0}, // Undo, Cut, Column Mode, the sub-popups
    {"1", 32943},                                          // the copy of compared lines
    {"2", 32845}, {"2", 32930}, {"2", 32933},              // Go to, the different and identical blocks
};

} // namespace

void CreateCmpMenuBar(QMenuBar* pBar, const MenuCommandHook& onCommand)
{
    BuildMenuBar(pBar, g_aCmpMenuRows, g_nCmpMenuRows, onCommand);
    for (const struGroupStart& group : kGroupStarts) {
        const QString strPath = QString::fromLatin1(group.pszPath);
        if (group.nID == 0) {
            auto* pPopup = pBar->findChild<QMenu*>(strPath);
            // A popup sitting directly on the bar has no QMenu as parent and gets no separator.
            if (auto* pParent = pPopup ? qobject_cast<QMenu*>(pPopup->parent()) : nullptr)
                pParent->insertSeparator(pPopup->menuAction());
            continue;
        }
        auto* pMenu = pBar->findChild<QMenu*>(strPath);
        // Direct children only, so that an action of the same id in a nested popup isn't taken for
        // this one.
        auto* pAction = pMenu ? pMenu->findChild<QAction*>(QString::number(group.nID), Qt::FindDirectChildrenOnly) : nullptr;
        if (pAction)
            pMenu->insertSeparator(pAction);
    }
    ShowCmpMenuKeys(pBar);
}

void ShowCmpMenuKeys(QMenuBar* pBar)
{
    const QList<QAction*> actions = pBar->findChildren<QAction*>();
    for (size_t nRow = 0; nRow < g_nCmpMenuRows; ++nRow) {
        const struMenuRow& row = g_aCmpMenuRows[nRow];
        const QString strEnglish = QString::fromUtf8(row.pszCaption ? row.pszCaption : "");
        // Passes over captions that have no tab, and those whose key text already names a key.
        if (row.nKind != MENU_COMMAND || !strEnglish.contains(u'\t') || !CaptionKey(strEnglish).isEmpty())
            continue;
        QKeySequence key;
        // The first entry for the command that yields a non-empty key wins; with none, key stays
        // empty.
        for (size_t i = 0; i < g_nCmpAccelerators && key.isEmpty(); ++i)
            if (g_aCmpAccelerators[i].nID == row.nID)
                key = QKeySequence::fromString(QString::fromLatin1(g_aCmpAccelerators[i].pszKey), QKeySequence::PortableText);
        for (QAction* pAction : actions)
            if (!pAction->menu() && pAction->data().toInt() == row.nID)
                pAction->setText(ShownCaption(pAction->text(), strEnglish, key));
    }
}
