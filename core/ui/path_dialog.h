#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

// The folder picker: a folder tree with an edit box above it. The user
// picks a folder in the tree or types a path; a typed folder that does not
// exist is created, nested levels included, once the user agrees.
class CPathDialog : public QDialog {
public:
    // Caption may be empty (no title). The initial folder, when it exists,
    // is selected when the dialog opens. Without a parent the dialog belongs
    // to the active window.
    CPathDialog(const QString& caption, const QString& instruction, const QString& initialFolder,
                QWidget* parent = nullptr);

    // IDOK when a folder was accepted, otherwise -1.
    int DoModal();
    // The accepted folder; read it only after IDOK.
    QString GetPathName() const { return m_strPath; }

    // The file-selection dialog's folder picker (CDlgSelectUpload): this
    // dialog, with path as its initial folder; 1 and the folder in path when
    // one was accepted, else -1 with path unchanged.
    static int AskFolder(const QString& caption, const QString& text, QString& path);

    // The edit box's change and OK (button or Enter).
    void OnPathChanged();
    void OnOK();
    // A typed path: checked, and created on request. 0 when it may be
    // accepted; otherwise the user was told why (or said No) and the dialog
    // stays open.
    int ConfirmTypedPath(const QString& path);

    QLineEdit* GetEdit() const { return m_pEdit; }
    QTreeView* GetTree() const { return m_pTree; }
    QFileSystemModel* GetModel() const { return m_pModel; }
    QPushButton* GetOKButton() const { return m_pBtnOK; }
    QPushButton* GetCancelButton() const { return m_pBtnCancel; }

protected:
    void accept() override { OnOK(); }

private:
    void OnSelectionChanged();
    void ReportPathError(int nResult, const QString& path);

    QString m_strInitial;
    QString m_strPath;
    // The folder the tree put into the box; accepted as it is while the box
    // still holds it.
    QString m_strTreePath;
    QString m_strAskCreate;
    QString m_strInvalid;
    QString m_strCannotCreate;

    QLineEdit* m_pEdit = nullptr;
    QTreeView* m_pTree = nullptr;
    QFileSystemModel* m_pModel = nullptr;
    QPushButton* m_pBtnOK = nullptr;
    QPushButton* m_pBtnCancel = nullptr;
};

// Makes CPathDialog the file-selection dialog's folder picker (start-up).
void InstallPathDialog();
