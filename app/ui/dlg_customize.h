#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QList>

#include <map>
#include <utility>
#include <vector>

class QCheckBox;
class QKeySequenceEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QToolBar;

// The keys of each command (command id -> keys).
using CommandKeyMap = std::map<int, QList<QKeySequence>>;

// Customize: a Commands page whose categories are the menu bar's top-level
// menus, "All Commands", "Built-in Menus" and "New Menu", where a command's
// keys are assigned and removed (a key belongs to one command: assigning
// takes it from the other), and a Toolbars page that shows and hides the
// tool bars at once. The caller applies GetKeys after it closed.
class CDlgCustomize : public QDialog {
    Q_OBJECT
public:
    CDlgCustomize(QWidget* pParent, QMenuBar* pMenuBar, CommandKeyMap keys,
                  const std::vector<std::pair<QString, QToolBar*>>& bars);

    const CommandKeyMap& GetKeys() const { return m_keys; }

private:
    struct struCommand {
        int nID;
        QString strCaption;
    };
    void OnCategoryChanged();
    void OnCommandChanged();
    void OnAssign();
    void OnRemove();
    int SelectedCommand() const;

    CommandKeyMap m_keys;
    // Per category: its commands (id 0: a menu, which has no keys).
    std::vector<std::pair<QString, std::vector<struCommand>>> m_categories;
    QListWidget* m_pCategories = nullptr;
    QListWidget* m_pCommands = nullptr;
    QListWidget* m_pCurrentKeys = nullptr;
    QKeySequenceEdit* m_pNewKey = nullptr;
    QPushButton* m_pAssign = nullptr;
    QPushButton* m_pRemove = nullptr;
};
