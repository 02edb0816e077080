#pragma once

#include <QListWidget>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>

// Gives every row at least the width the callback names. The list view then
// sizes its horizontal scroll range from the rows itself; setting the range
// from outside fights the view, which resets it on every layout, and the
// scroll bar showing and hiding in turn never lets the layout settle.
class CExtentDelegate : public QStyledItemDelegate {
public:
    CExtentDelegate(QObject* pParent, std::function<int()> extent)
        : QStyledItemDelegate(pParent), m_extent(std::move(extent))
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<int()> m_extent;
};

// A list box that keeps its horizontal scroll range wide enough for its
// widest item, so long entries can be scrolled into view.
class CListBoxVL : public QListWidget {
public:
    explicit CListBoxVL(QWidget* parent = nullptr);

    // Adds the string (in sorted place when sorting is on) and widens the
    // extent when the new item is wider. Returns the new item's index.
    int AddString(const QString& text);
    // Extent = widest item text plus the font's average character width;
    // 0 for an empty list.
    void UpdateHorizontalExtent();
    int GetHorizontalExtent() const { return m_nHorizontalExtent; }
    // A starting extent; adding strings only widens it.
    void SetHorizontalExtent(int nExtent);

private:
    void SetExtent(int nExtent);

    int m_nHorizontalExtent = 0;
};
