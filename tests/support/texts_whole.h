#pragma once

// Checks that a window shows its texts and columns whole: each shown label,
// check box and push button is as wide as its text asks and lies wholly
// inside every window part around it; each column of a list lies within
// its view and is as wide as its heading; the tooltip a cell shows.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QTreeView>
#include <QWidget>

// The control's rectangle lies inside each of its parents up to pTop.
inline bool LiesInside(const QWidget* p, const QWidget* pTop)
{
    for (const QWidget* pOuter = p->parentWidget(); pOuter; pOuter = pOuter->parentWidget()) {
        if (!pOuter->rect().contains(QRect(p->mapTo(pOuter, QPoint()), p->size())))
            return false;
        if (pOuter == pTop)
            break;
    }
    return true;
}

inline void ExpectTextsWhole(const QWidget* pWindow)
{
    int nChecked = 0;
    for (const QWidget* p : pWindow->findChildren<QWidget*>()) {
        if (!p->isVisibleTo(pWindow))
            continue;
        QString strText;
        if (const auto* pLabel = qobject_cast<const QLabel*>(p))
            strText = pLabel->text();
        else if (qobject_cast<const QCheckBox*>(p) || qobject_cast<const QPushButton*>(p))
            strText = static_cast<const QAbstractButton*>(p)->text();
        if (strText.isEmpty())
            continue;
        ++nChecked;
        EXPECT_GE(p->width(), p->sizeHint().width()) << strText.toStdString();
        EXPECT_TRUE(LiesInside(p, pWindow)) << strText.toStdString();
    }
    EXPECT_GT(nChecked, 0);
}

inline void ExpectColumnsInView(const QTreeView* pView)
{
    const QHeaderView* pHeader = pView->header();
    for (int i = 0; i < pHeader->count(); ++i) {
        if (pHeader->isSectionHidden(i))
            continue;
        const int nLeft = pHeader->sectionViewportPosition(i);
        EXPECT_GE(nLeft, 0) << i;
        EXPECT_LE(nLeft + pHeader->sectionSize(i), pView->viewport()->width()) << i;
    }
}

// Each column's heading shows whole.
inline void ExpectHeadingsWhole(const QTreeView* pView, const char* pszName)
{
    const QHeaderView* pHeader = pView->header();
    for (int i = 0; i < pHeader->count(); ++i)
        EXPECT_GE(pHeader->sectionSize(i), pHeader->sectionSizeHint(i)) << pszName << " column " << i;
}

// The tooltip the view shows for a cell when asked at its centre.
inline QString CellToolTip(QAbstractItemView* pView, const QModelIndex& index)
{
    const QPoint at = pView->visualRect(index).center();
    QHelpEvent help(QEvent::ToolTip, at, pView->viewport()->mapToGlobal(at));
    QApplication::sendEvent(pView->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}
