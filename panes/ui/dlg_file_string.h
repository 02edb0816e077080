#pragma once

#include "panes/file_tree_pane.h"

#include <QDialog>

#include <functional>

class CListBoxVL;
class QComboBox;
class QMenu;

// The docked view of the saved string table: the categories in a drop-down
// list ("1165") over the names of the chosen category's strings ("1164").
// A double click inserts a string into the active document; the context
// menu runs it as shell commands in a terminal, searches it as a pattern or
// opens the string table manager.
class CDlgFileString : public QDialog, public CStringPane {
    Q_OBJECT
public:
    enum : int {
        ID_INSERT_STRING = 32951,
        ID_RUN_ACTIVE_FILE = 32952,
        ID_RUN_ALL_FILES = 32956,
        ID_FIND_ACTIVE_FILE = 32957,
        ID_FIND_ALL_FILES = 32958,
        ID_EDIT_STRING_TABLE = 32953,
    };

    explicit CDlgFileString(QWidget* pParent = nullptr);
    ~CDlgFileString() override;

    // CStringPane
    void RefreshStringTable() override;
    void SetColors(uint32_t crBackground, uint32_t crText) override;

    void OnCategoryChange();
    // The value of the selected string; empty when no valid one is selected.
    QString GetSelectedStringValue() const;
    void OnCommand(int nID);
    // Whether the five string commands are enabled: a document is open and a
    // row is selected.
    bool IsStringCommandEnabled() const;

    QMenu* CreateContextMenu();
    void OnContextMenu(const QPoint& ptScreen);
    // Replaces showing the menu (tests choose an item or none).
    using MenuRunner = std::function<void(QMenu*)>;
    static void SetMenuRunnerForTests(MenuRunner runner);

    QComboBox* GetCategoryBox() const { return m_pCategory; }
    CListBoxVL* GetStringList() const { return m_pStrings; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void reject() override {}
    void accept() override {}

private:
    // Category and string of the selection; false when not valid.
    bool GetSelectedString(int& nCategory, int& nString) const;
    void OnInsertString();
    void OnRunCommand(bool bAllFiles);
    void OnFindRegex(bool bAllFiles);

    QComboBox* m_pCategory = nullptr;
    CListBoxVL* m_pStrings = nullptr;
    uint32_t m_crBackground = 0xFFFFFF;
    uint32_t m_crText = 0;
};
