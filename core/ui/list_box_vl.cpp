#include "core/ui/list_box_vl.h"

#include <QFontMetrics>

#include <algorithm>

QSize CExtentDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return QSize(std::max(size.width(), m_extent ? m_extent() : 0), size.height());
}

CListBoxVL::CListBoxVL(QWidget* parent) : QListWidget(parent)
{
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new CExtentDelegate(this, [this] { return m_nHorizontalExtent; }));
}

int CListBoxVL::AddString(const QString& text)
{
    auto* item = new QListWidgetItem(text);
    addItem(item);
    const int index = row(item);
    // Only the new item can widen the list; measuring every item on each
    // add would make filling a list quadratic.
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(text) + metrics.averageCharWidth();
    if (width > m_nHorizontalExtent)
        SetExtent(width);
    return index;
}

void CListBoxVL::UpdateHorizontalExtent()
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(item(i)->text()) +
                                      metrics.averageCharWidth());
    SetExtent(widest);
}

void CListBoxVL::SetHorizontalExtent(int nExtent) { SetExtent(std::max(0, nExtent)); }

void CListBoxVL::SetExtent(int nExtent)
{
    if (nExtent == m_nHorizontalExtent)
        return;
    m_nHorizontalExtent = nExtent;
    // The rows' widths changed: the view lays them out again and takes its
    // range from them.
    scheduleDelayedItemsLayout();
}
