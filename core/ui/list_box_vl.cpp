#include "core/ui/list_box_vl.h"

#include <QFontMetrics>
#include <QScrollBar>

#include <algorithm>

CListBoxVL::CListBoxVL(QWidget* parent) : QListWidget(parent)
{
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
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
    if (width > m_nHorizontalExtent) {
        m_nHorizontalExtent = width;
        updateGeometries();
    }
    return index;
}

void CListBoxVL::UpdateHorizontalExtent()
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(item(i)->text()) +
                                      metrics.averageCharWidth());
    m_nHorizontalExtent = widest;
    updateGeometries();
}

void CListBoxVL::SetHorizontalExtent(int nExtent)
{
    m_nHorizontalExtent = std::max(0, nExtent);
    updateGeometries();
}

void CListBoxVL::updateGeometries()
{
    QListWidget::updateGeometries();
    // The view sizes its range from the items; never let it fall short of
    // the extent.
    const int needed = m_nHorizontalExtent - viewport()->width();
    QScrollBar* bar = horizontalScrollBar();
    if (needed > bar->maximum())
        bar->setRange(0, needed);
}
