#pragma once

#include "document/old_directory_structure.h"

#include <QDialog>
#include <QString>

class CListBoxVL;
class QComboBox;
class QLineEdit;
class QPushButton;

// Control ids of the dialog (its widgets carry them as object names).
constexpr int IDC_OLD_STRUCTURE_SOURCE_LIST = 1268;
constexpr int IDC_OLD_STRUCTURE_FOLDER = 1107;
constexpr int IDC_OLD_STRUCTURE_BROWSE = 1212;
constexpr int IDC_OLD_STRUCTURE_LEVELS = 1269;
constexpr int IDC_OLD_STRUCTURE_DESTINATION_LIST = 1033;

// Saves open documents under a new root folder, keeping the tail of each
// one's directory path from the level the user picks. A target never leaves
// the folder and never replaces a file or another open document without a
// question.
class CDlgSaveAsWithOldDirectoryStructure : public QDialog {
    Q_OBJECT
public:
    explicit CDlgSaveAsWithOldDirectoryStructure(QWidget* pParent = nullptr);

    // Before DoModal.
    void AddSourceFile(const QString& strPath) { m_structure.AddSourceFile(strPath); }
    // IDOK after Save, IDCANCEL otherwise.
    int DoModal();
    // Captions, lists and levels (DoModal calls it; tests too).
    void OnInitDialog();
    // The destination list from the folder text and the selected level.
    void UpdateDestinationList();
    void OnBrowse();
    // Saves each document to its target under the folder in the box and
    // closes; a folder that is empty, relative or has a file in its way, or
    // two sources with one target, keep the dialog open, nothing saved.
    void OnSave();

private:
    // Asks before a target replaces a file or another open document; the
    // answer "to all" holds for the rest of this Save. True: go ahead.
    bool ConfirmReplace(const QString& strTarget, class CDlgPrompt& prompt);

    COldDirectoryStructure m_structure;
    bool m_bInitialised = false;
    CListBoxVL* m_pSourceList = nullptr;
    CListBoxVL* m_pDestinationList = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QComboBox* m_pLevels = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QPushButton* m_pSave = nullptr;
    QPushButton* m_pCancel = nullptr;
};
