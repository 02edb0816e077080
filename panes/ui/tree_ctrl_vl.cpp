/*
 * Shows a tree with multiple marks held as state bits in the items' own data, while Qt's selection
 * stays unused. Mouse presses decide the marks: Ctrl toggles one item, the left Shift marks a
 * range from the anchor, and a plain click marks one item and moves the caret. SetItemState keeps
 * m_marked in step with the bits, and CMarkDelegate paints from them. The caret moves either
 * through Qt's own signal or through SetCaretItem, and both end in OnCurrentChanged, which moves
 * the selected bit and then emits CaretChanged.
 */
#include "panes/ui/tree_ctrl_vl.h"

#include "platform/no_destructor.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

// Either bit makes an item count as marked: the first follows the caret, the second is set by
// Ctrl, Shift and plain clicks.
constexpr int MARK_MASK = CTreeCtrlVL::TVIS_SELECTED | CTreeCtrlVL::TVIS_DROPHILITED;
// X key symbols of the two Shift keys (what xcb reports as the native
// virtual key).
constexpr quint32 XK_SHIFT_L = 0xFFE1;
constexpr quint32 XK_SHIFT_R = 0xFFE2;

NoDestructor<CTreeCtrlVL::ShiftKeyQuery> g_shiftKeyQueryStorage;
CTreeCtrlVL::ShiftKeyQuery& g_shiftKeyQuery = *g_shiftKeyQueryStorage;
quint32 g_nLastShiftSymbol = 0;

// Qt reports one Shift modifier for both keys: the last Shift press tells
// which one is down.
class CShiftKeyWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::KeyPress) {
            auto* pKey = static_cast<QKeyEvent*>(pEvent);
            // The filter only takes note of the key; the event still goes on to its receiver.
            if (pKey->key() == Qt::Key_Shift)
                g_nLastShiftSymbol = pKey->nativeVirtualKey();
        }
        return QObject::eventFilter(pObject, pEvent);
    }
};

void WatchShiftKeys()
{
    // One watcher serves all trees. It belongs to the application object, and the QPointer turns
    // null when that is destroyed, so a later application gets a new watcher.
    static NoDestructor<QPointer<CShiftKeyWatcher>> s_pWatcher;
    if (*s_pWatcher || !qApp)
        return;
    *s_pWatcher = new CShiftKeyWatcher(qApp);
    qApp->installEventFilter(*s_pWatcher);
}

// Draws a marked item, or the caret item while it holds the selected bit,
// as highlighted.
class CMarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& index) const override
    {
        // The base fills in the text, icon and state first; the selected flag is then decided by
        // the item's bits alone.
        QStyledItemDelegate::initStyleOption(pOption, index);
        if (index.data(CTreeCtrlVL::STATE_ROLE).toInt() & MARK_MASK)
            pOption->state |= QStyle::State_Selected;
        else
            pOption->state &= ~QStyle::State_Selected;
    }
};

bool VisitVisible(QTreeWidgetItem* pItem, const std::function<bool(QTreeWidgetItem*)>& fn)
{
    // Visits the item before its children, and a false from fn ends the whole walk, not just this
    // branch. The child count is read before the loop, so fn must not add or remove items.
    if (!fn(pItem))
        return false;
    const int nChildren = pItem->childCount();
    if (nChildren == 0 || !pItem->isExpanded())
        return true;
    for (int i = 0; i < nChildren; ++i)
        if (!VisitVisible(pItem->child(i), fn))
            return false;
    return true;
}

} // namespace

CTreeCtrlVL::CTreeCtrlVL(QWidget* pParent) : QTreeWidget(pParent)
{
    WatchShiftKeys();
    setHeaderHidden(true);
    setColumnCount(1);
    // Qt must not select anything itself, as the marks live under STATE_ROLE.
    setSelectionMode(QAbstractItemView::NoSelection);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setMouseTracking(true);
    // Qt gives a clicked widget the focus before it sees the click; only a
    // plain click on an item takes it here.
    setFocusPolicy(Qt::TabFocus);
    // A view does not own its delegate, so the parent given here is what deletes it.
    setItemDelegate(new CMarkDelegate(this));
    // The caret's selected bit moves before anyone hears of the change.
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* pNew, QTreeWidgetItem* pOld) { OnCurrentChanged(pNew, pOld); });
    // The signal comes while the items still exist, which ForgetItems needs to walk their
    // children.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int nFirst, int nLast) { ForgetItems(parent, nFirst, nLast); });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // A reset drops all items at once, so the stored pointers are cleared together instead of
        // being looked up one by one.
        m_marked.clear();
        m_pAnchorItem = nullptr;
    });
}

CTreeCtrlVL::~CTreeCtrlVL()
{
    // The model goes after the members, with the widget's children.
    disconnect(model(), nullptr, this, nullptr);
    disconnect(this, &QTreeWidget::currentItemChanged, this, nullptr);
}

void CTreeCtrlVL::SetShiftKeyQuery(ShiftKeyQuery query) { g_shiftKeyQuery = std::move(query); }

bool CTreeCtrlVL::IsLeftShiftDown()
{
    if (g_shiftKeyQuery)
        return g_shiftKeyQuery();
    // Any symbol but the right key's counts as left, including the 0 held before a Shift press has
    // been seen. This does not tell whether Shift is down at all; mousePressEvent tests the
    // modifier first.
    return g_nLastShiftSymbol != XK_SHIFT_R;
}

int CTreeCtrlVL::GetItemState(const QTreeWidgetItem* pItem) const
{
    return pItem ? pItem->data(0, STATE_ROLE).toInt() : 0;
}

// Returns the bits themselves, so compare the result with zero and not with 1.
int CTreeCtrlVL::IsItemSelected(const QTreeWidgetItem* pItem) const { return GetItemState(pItem) & MARK_MASK; }

void CTreeCtrlVL::SetItemState(QTreeWidgetItem* pItem, int nState, int nMask)
{
    if (!pItem)
        return;
    const int nOld = GetItemState(pItem);
    // Bits outside nMask survive. With an old state of 10, nState 0 and nMask 2, the result is (10
    // & ~2) | 0 = 8.
    const int nNew = (nOld & ~nMask) | (nState & nMask);
    if (nNew == nOld)
        return;
    pItem->setData(0, STATE_ROLE, nNew);
    // An item stays in the set while either bit remains, so losing the caret does not drop an item
    // that was also marked by a click. Writing STATE_ROLE elsewhere would put the set out of step.
    if (nNew & MARK_MASK)
        m_marked.insert(pItem);
    else
        m_marked.remove(pItem);
}

void CTreeCtrlVL::ForEachVisibleItem(const std::function<bool(QTreeWidgetItem*)>& fn) const
{
    // No item is ever hidden here: only collapsed branches hide items.
    for (int i = 0, n = topLevelItemCount(); i < n; ++i)
        if (!VisitVisible(topLevelItem(i), fn))
            return;
}

bool CTreeCtrlVL::IsItemVisible(const QTreeWidgetItem* pItem)
{
    // Looks only at whether the ancestors are expanded, not at the scroll position; null counts as
    // not visible.
    for (const QTreeWidgetItem* pParent = pItem ? pItem->parent() : nullptr; pParent; pParent = pParent->parent())
        if (!pParent->isExpanded())
            return false;
    return pItem != nullptr;
}

int CTreeCtrlVL::SelectVisibleRange(QTreeWidgetItem* pItem)
{
    // Without an anchor the range starts at the first top-level item. In an empty tree that is
    // null, and the walk visits nothing.
    if (!m_pAnchorItem)
        m_pAnchorItem = topLevelItem(0);
    bool bInside = false;
    QTreeWidgetItem* pEnd = nullptr;
    ForEachVisibleItem([&](QTreeWidgetItem* pCurrent) {
        // Whichever end is met first opens the range and the other closes it, so it works in both
        // directions. With R, A, B, C visible, anchor C and a click on A, the range opens at A and
        // pEnd is C. If both ends are one item, it opens and closes there.
        if (!bInside && (pCurrent == m_pAnchorItem || pCurrent == pItem)) {
            bInside = true;
            pEnd = pCurrent == m_pAnchorItem ? pItem : m_pAnchorItem;
        }
        // Visible items outside the range lose both bits, and so do top-level items inside it,
        // since they have no parent. Items in collapsed branches are not visited and keep their
        // bits.
        SetItemState(pCurrent, bInside && pCurrent->parent() ? TVIS_DROPHILITED : 0, MARK_MASK);
        if (bInside && pCurrent == pEnd)
            bInside = false;
        return true;
    });
    m_pAnchorItem = pItem;
    return 1;
}

void CTreeCtrlVL::SetCaretItem(QTreeWidgetItem* pItem)
{
    // The branch is opened even when the item is already the caret and nothing else changes.
    for (QTreeWidgetItem* pParent = pItem ? pItem->parent() : nullptr; pParent; pParent = pParent->parent())
        if (!pParent->isExpanded())
            pParent->setExpanded(true);
    QTreeWidgetItem* pOld = currentItem();
    if (pOld == pItem)
        return;
    {
        // With the signals blocked the view does not react to the move, so the repaint and the
        // call to OnCurrentChanged are made by hand below, and CaretChanged is emitted once.
        const QSignalBlocker block(selectionModel());
        selectionModel()->setCurrentIndex(pItem ? indexFromItem(pItem) : QModelIndex(),
                                          QItemSelectionModel::NoUpdate);
    }
    viewport()->update();
    // Brought into view once the caller's work is over (one layout, not one
    // an item).
    if (pItem && !m_bSettingCaret && isVisible()) {
        // The flag means that a scroll is already waiting, so several caret moves in a row lead to
        // a single one.
        m_bSettingCaret = true;
        QTimer::singleShot(0, this, [this] {
            m_bSettingCaret = false;
            // The caret is read again here, as it may have moved or its item may be gone since the
            // timer was set.
            if (QTreeWidgetItem* pCurrent = currentItem())
                scrollToItem(pCurrent);
        });
    }
    OnCurrentChanged(pItem, pOld);
}

void CTreeCtrlVL::OnCurrentChanged(QTreeWidgetItem* pNew, QTreeWidgetItem* pOld)
{
    // Only the selected bit moves; click marks on either item stay. Both items are up to date
    // before CaretChanged is emitted.
    if (pOld)
        SetItemState(pOld, 0, TVIS_SELECTED);
    if (pNew)
        SetItemState(pNew, TVIS_SELECTED, TVIS_SELECTED);
    emit CaretChanged(pNew, pOld);
}

void CTreeCtrlVL::ForgetItem(QTreeWidgetItem* pItem)
{
    // Removal is announced for the top rows only, but their whole subtrees go with them, so the
    // children must be forgotten too.
    m_marked.remove(pItem);
    for (int i = 0, n = pItem->childCount(); i < n; ++i)
        ForgetItem(pItem->child(i));
}

void CTreeCtrlVL::ForgetItems(const QModelIndex& parent, int nFirst, int nLast)
{
    // Any removal drops the anchor, without testing whether it was among the removed items. The
    // next Shift range then starts from the first top-level item.
    m_pAnchorItem = nullptr;
    QTreeWidgetItem* pParent = parent.isValid() ? itemFromIndex(parent) : nullptr;
    for (int i = nFirst; i <= nLast; ++i)
        if (QTreeWidgetItem* pItem = pParent ? pParent->child(i) : topLevelItem(i))
            ForgetItem(pItem);
}

void CTreeCtrlVL::mousePressEvent(QMouseEvent* pEvent)
{
    // Assumes that the press is handled here, so its release must not reach the base class; the
    // paths that pass the press on clear the flag.
    m_bSwallowRelease = true;
    const QPoint pt = pEvent->position().toPoint();
    if (pEvent->button() == Qt::RightButton) {
        pEvent->accept();
        emit ContextMenuRequested(viewport()->mapToGlobal(pt));
        return;
    }
    if (pEvent->button() != Qt::LeftButton) {
        m_bSwallowRelease = false;
        QTreeWidget::mousePressEvent(pEvent);
        return;
    }
    QTreeWidgetItem* pItem = itemAt(pt);
    // Empty space: not even the focus moves.
    if (!pItem) {
        pEvent->accept();
        return;
    }
    if (pEvent->modifiers() & Qt::ControlModifier) {
        // A marked item is cleared and an unmarked one gets the click mark, but a top-level item
        // can only be cleared. On a caret item with just the selected bit, the mask replaces that
        // bit with the click mark.
        const bool bClear = (GetItemState(pItem) & TVIS_DROPHILITED) || !pItem->parent();
        SetItemState(pItem, bClear ? 0 : TVIS_DROPHILITED, MARK_MASK);
        m_pAnchorItem = pItem;
        pEvent->accept();
        return;
    }
    // Shift with the right key falls through and acts as a plain click.
    if ((pEvent->modifiers() & Qt::ShiftModifier) && IsLeftShiftDown()) {
        SelectVisibleRange(pItem);
        m_pAnchorItem = pItem;
        pEvent->accept();
        return;
    }
    // With the anchor on the clicked item the range is that item alone, so the other visible marks
    // go. This must come before the base class moves the caret, or it would wipe the selected bit
    // just set.
    m_pAnchorItem = pItem;
    SelectVisibleRange(pItem);
    m_bSwallowRelease = false;
    setFocus(Qt::MouseFocusReason);
    QTreeWidget::mousePressEvent(pEvent);
}

void CTreeCtrlVL::mouseReleaseEvent(QMouseEvent* pEvent)
{
    // A press the tree did not see has no release for it either.
    if (m_bSwallowRelease && pEvent->button() != Qt::MiddleButton) {
        // Cleared after one use, so it affects only the release that follows the handled press.
        m_bSwallowRelease = false;
        pEvent->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(pEvent);
}

void CTreeCtrlVL::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // The right button asked already on its press.
    pEvent->accept();
    // Requests from the keyboard still pass; without the test a right click would ask for the menu
    // twice.
    if (pEvent->reason() != QContextMenuEvent::Mouse)
        emit ContextMenuRequested(pEvent->globalPos());
}
