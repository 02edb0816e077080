#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Compare callback of CListSort::SortItems: the two rows' item data and the
// caller's parameter; negative, zero or positive.
using PFNLVCOMPARE = int (*)(intptr_t data1, intptr_t data2, intptr_t param);

// Rows of a report-style list and its sort state, without any window. The
// list windows show one and keep it in step with the user's selection.
class CListSort {
public:
    struct Item {
        QStringList texts; // one per column; missing columns read as ""
        int image = -1;
        intptr_t data = 0;
        bool selected = false;
    };

    // The owner sets these before it sorts.
    int m_bAscending = 1;
    int m_nSortColumn = 0;
    int m_bNumeric = 0;

    // Inserts a row (index clamped to 0..count) with its first column's text;
    // returns the row's index.
    int InsertItem(int index, const QString& text, int image);
    // 0 when the row does not exist or the column is negative.
    int SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    int SetItemData(int row, intptr_t data);
    intptr_t GetItemData(int row) const;
    int GetItemImage(int row) const;
    int SetItemSelected(int row, bool selected);
    bool IsItemSelected(int row) const;
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    void DeleteAllItems() { m_items.clear(); }

    // Sorts the rows by fn over their item data. While it runs, every row
    // is still where it was, so fn may read rows by their former index.
    // Rows fn calls equal keep their order. 1 on success.
    int SortItems(PFNLVCOMPARE fn, intptr_t param);

    // The column-click rule: the same column flips the direction, another
    // column sorts ascending; only the size column (2) compares as numbers.
    void ClickColumn(int column);

private:
    std::vector<Item> m_items;
};

// ---- The file-selection dialog's listing (no window needed) ----

constexpr int SELECT_KIND_FILE = 1;
constexpr int SELECT_KIND_DIRECTORY = 4;
constexpr int SELECT_IMAGE_FILE = 2;
constexpr int SELECT_IMAGE_DIRECTORY = 4;

// The directory the selection dialog shows; the next one starts there.
extern QString& g_strSelectDir;
// Name to kind (SELECT_KIND_*) of every name listed during the run.
extern QHash<QString, int>& g_mapSelectNameKind;

// Fills the list with ".." and the entries of path (columns name, date,
// size), records the kinds, sets g_strSelectDir and sorts by name
// ascending. Symbolic links are never followed: a link is listed as a
// file with its own date and size. A folder that cannot be read gives
// only "..". Names that are not valid in the file-name encoding are
// left out, since their path could not be given back. Returns the number
// of entries listed (without "..").
int ListSelectDirectory(CListSort& list, const QString& path);

// The row order of the file lists (columns name, date, size) for rows a and
// b: ".." first in both orders. By name (column 0) only, when both names are
// in kinds and one of them has directoryKind while the other does not,
// directories come before files ascending and after them descending.
// Otherwise the upper-cased texts of the sort column, or with m_bNumeric
// their leading numbers (LeadingInt64, so an empty size is 0). Descending
// negates the result.
int CompareFileRows(const CListSort& list, int a, int b, const QHash<QString, int>& kinds, int directoryKind);

// The selection dialog's comparison; data are row indexes at sorting time
// and param the CListSort: CompareFileRows over g_mapSelectNameKind.
int CompareSelectItems(intptr_t data1, intptr_t data2, intptr_t param);

// Gives every row its index as item data and sorts with CompareSelectItems.
void SortSelectList(CListSort& list);

// dir + "/" + name (no doubled separator at the root).
QString JoinSelectPath(const QString& dir, const QString& name);

// The folder above dir, or "" when dir is the root or has no separator.
QString SelectParentDirectory(const QString& dir);

// Full paths of the selected rows in row order, "." and ".." left out.
QStringList CollectSelectedPaths(const CListSort& list, const QString& dir);

// The leading decimal number of text (blanks, sign, digits), saturated to
// the signed 64-bit range; 0 when there is none.
int64_t LeadingInt64(const QString& text);
