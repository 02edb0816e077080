#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class CMessageTarget;
class QCheckBox;
class QPushButton;
class QTreeWidget;

// The file selection of Add: the chosen existing files, in the order given
// (empty when cancelled). Test seam.
using ScriptFileChooser = std::function<QStringList(QWidget* pParent, const QString& strFolder, const QString& strFilter)>;
void SetScriptFileChooserForTests(ScriptFileChooser chooser);

// "Execute scripts": a list of script files, run one after the other on the
// active document or on every open one. The list starts empty each time.
class CDlgProcessScripts : public QDialog {
    Q_OBJECT
public:
    enum {
        IDC_LABEL = 1151,
        IDC_LIST = 1106,
        IDC_ADD = 1103,
        IDC_REMOVE = 1104,
        IDC_EXECUTE = 1105,
        IDC_ALL_OPEN_FILES = 1158,
    };

    // pTarget receives the blocks' Replace All (the main frame).
    CDlgProcessScripts(QWidget* pParent, CMessageTarget* pTarget);

    QWidget* Control(int nID) const;
    QTreeWidget* List() const { return m_pList; }

    void OnAdd();
    void OnRemove();
    void OnExecute();

private:
    CMessageTarget* m_pTarget;
    QTreeWidget* m_pList = nullptr;
    QPushButton* m_pAdd = nullptr;
    QPushButton* m_pRemove = nullptr;
    QPushButton* m_pExecute = nullptr;
    QCheckBox* m_pAllFiles = nullptr;
};

// The Execute Scripts command: shows the dialog modally. Returns its result.
int ShowProcessScriptsDialog(QWidget* pParent, CMessageTarget* pTarget);
