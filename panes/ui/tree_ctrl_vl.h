#pragma once

#include <QSet>
#include <QTreeWidget>

#include <functional>

// A tree in which the mouse marks several items: Ctrl with a click toggles a
// child item, the left Shift with a click marks the visible items from the
// anchor to the clicked one, a plain click marks the clicked item alone.
// Top-level items are never marked. The right button changes nothing and
// asks for a context menu.
//
// Each item carries a state (TVIS_SELECTED 0x02, TVIS_DROPHILITED 0x08) in
// a data role; the mark is 0x08, and the tree's current item (its caret)
// holds 0x02 while the caret is on it. A delegate draws either as
// highlighted. Qt's own selection is not used.
class CTreeCtrlVL : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int TVIS_SELECTED = 0x02;
    static constexpr int TVIS_DROPHILITED = 0x08;
    static constexpr int STATE_ROLE = Qt::UserRole + 1;

    explicit CTreeCtrlVL(QWidget* pParent = nullptr);
    ~CTreeCtrlVL() override;

    // Non-zero when the item has either state bit.
    int IsItemSelected(const QTreeWidgetItem* pItem) const;
    int GetItemState(const QTreeWidgetItem* pItem) const;
    // Writes the bits of nState under nMask.
    void SetItemState(QTreeWidgetItem* pItem, int nState, int nMask);
    void SetAnchorItem(QTreeWidgetItem* pItem) { m_pAnchorItem = pItem; }
    QTreeWidgetItem* GetAnchorItem() const { return m_pAnchorItem; }
    // Marks the visible child items from the anchor (the first item when
    // there is none) to the item, clears every other visible item, and makes
    // the item the anchor. 1.
    int SelectVisibleRange(QTreeWidgetItem* pItem);
    // Moves the caret without the view's own work on a current change (which
    // lays out every row): CaretChanged follows as for a click.
    void SetCaretItem(QTreeWidgetItem* pItem);

    // The items not inside a collapsed branch, in display order.
    void ForEachVisibleItem(const std::function<bool(QTreeWidgetItem*)>& fn) const;
    // Whether no collapsed or hidden item holds the item.
    static bool IsItemVisible(const QTreeWidgetItem* pItem);
    // The items holding a state bit, in no order.
    const QSet<QTreeWidgetItem*>& GetMarkedItems() const { return m_marked; }

    // Whether the Shift key held now is the left one. By default the last
    // Shift press decides (its X key symbol); Shift counts as left when no
    // press was seen. A test may install its own answer (empty: default).
    using ShiftKeyQuery = std::function<bool()>;
    static void SetShiftKeyQuery(ShiftKeyQuery query);
    static bool IsLeftShiftDown();

signals:
    // A right click: the screen point of the click.
    void ContextMenuRequested(const QPoint& ptScreen);
    // The caret moved, by the user or by the program.
    void CaretChanged(QTreeWidgetItem* pNew, QTreeWidgetItem* pOld);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    void OnCurrentChanged(QTreeWidgetItem* pNew, QTreeWidgetItem* pOld);
    void ForgetItems(const QModelIndex& parent, int nFirst, int nLast);
    void ForgetItem(QTreeWidgetItem* pItem);

    QTreeWidgetItem* m_pAnchorItem = nullptr;
    QSet<QTreeWidgetItem*> m_marked;
    bool m_bSettingCaret = false;
    bool m_bSwallowRelease = false;
};
