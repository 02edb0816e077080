/*
 * Builds the list of a pane, recolours it and picks out the keys a pane swallows. The three
 * functions share no state: the caller keeps the list that CreatePaneList returns and passes it on
 * for colouring.
 */
#include "panes/ui/pane_list.h"

#include "core/ui/list_box_vl.h"
#include "platform/ui/color_ref.h"

#include <QKeyEvent>
#include <QVBoxLayout>

CListBoxVL* CreatePaneList(QWidget* pPane, int nID)
{
    // The pane is the Qt parent, so it deletes the list along with itself.
    auto* pList = new CListBoxVL(pPane);
    pList->setObjectName(QString::number(nID));
    pList->setSelectionMode(QAbstractItemView::SingleSelection);
    pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* pLayout = new QVBoxLayout(pPane);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(pList);
    return pList;
}

void SetPaneListColors(CListBoxVL* pList, uint32_t crBackground, uint32_t crText)
{
    // Starts from the current palette, so roles other than Base and Text keep their colours.
    QPalette palette = pList->palette();
    palette.setColor(QPalette::Base, ColorFromColorRef(crBackground));
    palette.setColor(QPalette::Text, ColorFromColorRef(crText));
    pList->setPalette(palette);
    pList->update();
}

bool IgnorePaneKey(QKeyEvent* pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        pEvent->accept();
        return true;
    default:
        return false;
    }
}
