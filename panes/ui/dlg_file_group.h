#pragma once

#include "panes/file_tree_pane.h"

#include <QDialog>

#include <functional>

class CListBoxVL;
class QMenu;

// The docked list of the file group names (list "1226"; entry i is group
// i + 1). A double click or the context menu's Open opens the selected
// group; the menu also leads to the file group manager. A right click does
// not change the selection.
class CDlgFileGroup : public QDialog, public CFileGroupPane {
    Q_OBJECT
public:
    enum : int {
        ID_OPEN_FILE_GROUP = 32954,
        ID_EDIT_FILE_GROUP = 32955,
    };

    explicit CDlgFileGroup(QWidget* pParent = nullptr);
    ~CDlgFileGroup() override;

    // CFileGroupPane
    void RefreshGroupList() override;
    void SetColors(uint32_t crBackground, uint32_t crText) override;

    void OnCommand(int nID);
    // Menu 9981 with its enabling; its actions run the commands.
    QMenu* CreateContextMenu();
    void OnContextMenu(const QPoint& ptScreen);
    // Replaces showing the menu (tests choose an item or none).
    using MenuRunner = std::function<void(QMenu*)>;
    static void SetMenuRunnerForTests(MenuRunner runner);

    CListBoxVL* GetList() const { return m_pList; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void reject() override {}
    void accept() override {}

private:
    int SelectedIndex() const;

    CListBoxVL* m_pList = nullptr;
};
