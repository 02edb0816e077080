/*
 * Shows the file group names as a list in a docked pane and opens the selected group. A double
 * click and the context menu both end in OnCommand, which reads the selection at that moment and
 * calls OpenFileGroup, or asks the frame services for the manager. The list is a copy of the names
 * made by RefreshGroupList, so whoever changes g_arrFileGroupNames has to have it called again.
 */
#include "panes/ui/dlg_file_group.h"

#include "core/global_component.h"
#include "core/ui/global_component_fonts.h"
#include "core/ui/list_box_vl.h"
#include "document/ui/view_frame_services.h"
#include "editor/ui/editor_font.h"
#include "panes/file_group.h"
#include "panes/ui/open_file_group.h"
#include "panes/ui/pane_list.h"
#include "platform/no_destructor.h"

#include <QMenu>
#include <QMouseEvent>

namespace {

NoDestructor<CDlgFileGroup::MenuRunner> g_menuRunnerStorage;
CDlgFileGroup::MenuRunner& g_menuRunner = *g_menuRunnerStorage;

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

} // namespace

// Qt::Widget instead of the dialog flag keeps this an ordinary child widget of its parent rather
// than a window of its own.
CDlgFileGroup::CDlgFileGroup(QWidget* pParent) : QDialog(pParent, Qt::Widget)
{
    setObjectName(QStringLiteral("CDlgFileGroup"));
    m_pList = CreatePaneList(this, 1226);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view gets its mouse events on the viewport, so a filter on the list itself would not
    // see the clicks.
    m_pList->viewport()->installEventFilter(this);
    if (const QFont* pFont = GetEditorFont())
        CGlobalComponentFonts::SetFontRecursive(this, *pFont);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnCommand(ID_OPEN_FILE_GROUP); });
    connect(m_pList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pt) { OnContextMenu(m_pList->viewport()->mapToGlobal(pt)); });
    RefreshGroupList();
}

CDlgFileGroup::~CDlgFileGroup() = default;

void CDlgFileGroup::SetMenuRunnerForTests(MenuRunner runner) { g_menuRunner = std::move(runner); }

void CDlgFileGroup::RefreshGroupList()
{
    m_pList->clear();
    for (const QString& strName : FileGroupDisplayNames(g_arrFileGroupNames))
        m_pList->AddString(strName);
    // As wide as the widest name: a fixed 1,000 pixels gave short names a
    // horizontal scroll bar in a pane of 200.
    m_pList->UpdateHorizontalExtent();
}

void CDlgFileGroup::SetColors(uint32_t crBackground, uint32_t crText)
{
    SetPaneListColors(m_pList, crBackground, crText);
}

int CDlgFileGroup::SelectedIndex() const
{
    const QModelIndexList selected = m_pList->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void CDlgFileGroup::OnCommand(int nID)
{
    switch (nID) {
    case ID_OPEN_FILE_GROUP:
        // OpenFileGroup ignores an index that names no group.
        if (const int nIndex = SelectedIndex(); nIndex >= 0)
            OpenFileGroup(nIndex);
        return;
    case ID_EDIT_FILE_GROUP:
        if (CViewFrameServices* pFrame = GetViewFrameServices())
            pFrame->EditFileGroups();
        return;
    default:
        return;
    }
}

// The caller deletes the menu. Open is enabled from the selection at this moment, so a new menu
// has to be built for each request.
QMenu* CDlgFileGroup::CreateContextMenu()
{
    auto* pMenu = new QMenu(this);
    pMenu->setObjectName(QStringLiteral("9981"));
    const std::pair<int, const char*> items[] = {
        {ID_OPEN_FILE_GROUP, "Open File Group/Bookmark"},
        {ID_EDIT_FILE_GROUP, "Edit File Group/Bookmark..."},
    };
    for (const auto& [nID, pszText] : items) {
        QAction* pAction = pMenu->addAction(Tr(pszText));
        pAction->setData(nID);
        pAction->setObjectName(QString::number(nID));
        pAction->setEnabled(nID == ID_EDIT_FILE_GROUP || SelectedIndex() >= 0);
        connect(pAction, &QAction::triggered, this, [this, nCommand = nID] { OnCommand(nCommand); });
    }
    return pMenu;
}

void CDlgFileGroup::OnContextMenu(const QPoint& ptScreen)
{
    QMenu* pMenu = CreateContextMenu();
    if (g_menuRunner)
        g_menuRunner(pMenu);
    else
        pMenu->exec(ptScreen);
    // The menu is a child of the pane and would otherwise stay until the pane dies, one more for
    // each right click.
    pMenu->deleteLater();
}

bool CDlgFileGroup::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The right button only brings up the menu: Open acts on the entry
    // selected before.
    switch (pEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Swallowing press, release and double click together leaves the list no part of a right
        // click to act on.
        if (static_cast<QMouseEvent*>(pEvent)->button() == Qt::RightButton)
            return true;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CDlgFileGroup::keyPressEvent(QKeyEvent* pEvent)
{
    // Keys that IgnorePaneKey does not take go on to QDialog, where Escape calls reject(); that is
    // empty in this class, so the pane stays open.
    if (!IgnorePaneKey(pEvent))
        QDialog::keyPressEvent(pEvent);
}
