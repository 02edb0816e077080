#pragma once

// The view's popup menus as a user sees them: the expected items of menus
// 183 and 9979 written out independently of the code's tables, the items
// of a shown menu read back, and a right click that opens the menu as the
// window system does (press, release, then the menu event).

#include "view_fakes.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTest>

#include <functional>

// One item: depth 1 is inside the submenu above; id 0 a submenu, -1 a
// separator, -2 the place of the file group names.
struct struExpectedItem {
    int depth;
    int id;
    const char* caption;
};

inline const std::vector<struExpectedItem>& ExpectedContextMenu(bool bCompare)
{
    static const std::vector<struExpectedItem> head = {
        {0, 32963, "Select Line"}, {0, 32775, "Select All\tCtrl+A"},
        {0, 32981, "Select Text Between Start Tag and End Tag"}, {0, -1, ""},
        {0, 57643, "&Undo\tCtrl+Z"}, {0, 57644, "&Redo\tCtrl+Y"}, {0, -1, ""},
        {0, 57635, "Cu&t\tCtrl+X"}, {0, 57634, "&Copy\tCtrl+C"}, {0, 57637, "&Paste\tCtrl+V"},
    };
    static const std::vector<struExpectedItem> submenus = {
        {0, 0, "Tabs and Spaces"}, {1, 32994, "Remove Leading Spaces"},
        {1, 32995, "Remove Leading Tabs and Spaces"}, {1, 32996, "Remove Trailing Spaces"},
        {1, 32997, "Remove Trailing Tabs and Spaces"},
        {0, 0, "Change Case"}, {1, 32841, "To Upper Case"}, {1, 32842, "To Lower Case"},
        {1, 33001, "Capitalize"}, {1, 33002, "Invert Case"},
        {0, 0, "Indent"}, {1, 32961, "Increase Indent"}, {1, 32962, "Decrease Indent\tShift+Tab"},
        {0, 0, "Insert"}, {1, 32965, "Date"}, {1, 32966, "Time"}, {1, 32967, "Date and Time"},
        {1, 32970, "Customized Date and Time"},
        {0, 0, "Word"}, {1, 33009, "Jump to the Left Word\tCtrl + Left"},
        {1, 33010, "Jump to the Right Word\tCtrl + Right"},
        {1, 33011, "Select to the Left Word\tCtrl + Shift + Left"},
        {1, 33012, "Select to the Right Word\tCtrl + Shift + Right"},
        {1, 33015, "Remove to the Left Word\tCtrl + Backspace"},
        {1, 33016, "Remove to the Right Word\tCtrl + Delete"},
        {0, 0, "Line"}, {1, 33029, "Remove blank lines from the active file"},
        {1, 33030, "Remove redundant blank lines from the active file"},
    };
    static const std::vector<struExpectedItem> view = [] {
        std::vector<struExpectedItem> v = head;
        v.insert(v.end(), {{0, 32959, "Copy Hexadecimal Encoding"}, {0, 32960, "Paste Hexadecimal Encoding"},
                           {0, -1, ""}, {0, 32774, "Column Mode\tAlt+C"}, {0, 32776, "Word Wrap\tCtrl+W"},
                           {0, 32793, "HEX Mode\tCtrl+H"}, {0, -1, ""}});
        v.insert(v.end(), submenus.begin(), submenus.end());
        v.insert(v.end(), {{0, -1, ""}, {0, 32781, "Find...\tCtrl+F"}, {0, 32843, "Find Previous\tCtrl+F3"},
                           {0, 32784, "Find Next\tF3"}, {0, 32780, "Replace...\tCtrl+R"}, {0, -1, ""},
                           {0, 32845, "Go to...\tCtrl+G"}, {0, -1, ""}, {0, 0, "Add to File Group/Bookmark"},
                           {1, -2, ""}, {1, -1, ""}, {1, 33071, "More File Group/Bookmark..."}, {0, -1, ""},
                           {0, 57602, "&Close"}});
        return v;
    }();
    static const std::vector<struExpectedItem> compare = [] {
        std::vector<struExpectedItem> v = head;
        v.insert(v.end(), {{0, -1, ""}, {0, 32774, "Column Mode\tAlt+C"}, {0, -1, ""}});
        v.insert(v.end(), submenus.begin(), submenus.end());
        v.insert(v.end(), {{0, -1, ""}, {0, 57603, "&Save\tCtrl+S"}});
        return v;
    }();
    return bCompare ? compare : view;
}

// One line per item: "-" a separator, "> title" a submenu, "id caption" a
// command; a submenu's items indented. Translatable captions get the
// prefix; the group names (items 33061 on) and "More..." never do.
inline QStringList ExpectedContextMenuLines(bool bCompare, const QStringList& groups, const QString& prefix = {})
{
    QStringList lines;
    for (const struExpectedItem& item : ExpectedContextMenu(bCompare)) {
        const QString indent = item.depth ? QStringLiteral("  ") : QString();
        const QString caption = QString::fromUtf8(item.caption);
        if (item.id == -1)
            lines << indent + "-";
        else if (item.id == -2)
            for (qsizetype i = 0; i < groups.size(); ++i)
                lines << indent + QString::number(33061 + i) + " " + groups[i];
        else if (item.id == 0)
            lines << "> " + prefix + caption;
        else
            lines << indent + QString::number(item.id) + " " + (item.id == 33071 ? caption : prefix + caption);
    }
    return lines;
}

inline QStringList ContextMenuLines(const QMenu* menu, const QString& indent = {})
{
    QStringList lines;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            lines << indent + "-";
        else if (a->menu()) {
            lines << indent + "> " + a->menu()->title();
            lines += ContextMenuLines(a->menu(), indent + "  ");
        } else
            lines << indent + QString::number(a->data().toInt()) + " " + a->text();
    }
    return lines;
}

// "id" for each grayed command, "id*" for each checked one, in menu order.
inline QStringList ContextMenuStates(const QMenu* menu)
{
    QStringList states;
    for (QAction* a : menu->actions()) {
        if (a->menu())
            states += ContextMenuStates(a->menu());
        else if (!a->isSeparator() && (!a->isEnabled() || a->isChecked()))
            states << QString::number(a->data().toInt()) + (a->isChecked() ? "*" : "");
    }
    return states;
}

// Chooses the command as a user does with the keys: into its submenu, then
// Return.
inline bool ChooseContextCommand(QMenu* menu, int id)
{
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            const QList<QAction*> items = sub->actions();
            if (std::none_of(items.begin(), items.end(), [id](QAction* b) { return b->data().toInt() == id; }))
                continue;
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Right);
            return ChooseContextCommand(sub, id);
        }
        if (!a->isSeparator() && a->data().toInt() == id) {
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
            return true;
        }
    }
    return false;
}

// A right click at pt of an editor window's host; action runs on the shown
// menu (and may choose an item). False when no menu showed.
inline bool RightClickMenu(QWidget* host, QPoint pt, const std::function<void(QMenu*)>& action)
{
    bool shown = false;
    QPointer<QTimer> poll = WhenPopupShown([&shown, action](QMenu* menu) {
        shown = true;
        action(menu);
    });
    QTest::mouseClick(host, Qt::RightButton, {}, pt);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pt, host->mapToGlobal(pt));
    QApplication::sendEvent(host, &event);
    delete poll.data();
    return shown;
}
