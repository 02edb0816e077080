#pragma once

#include <QListWidget>
#include <QString>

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

protected:
    void updateGeometries() override;

private:
    int m_nHorizontalExtent = 0;
};
