#pragma once

#include <QPointer>
#include <QString>

class CCrLfEdit;
class CManagerList;
class QDialog;
class QLineEdit;
class QWidget;

// The command "Edit File &Group/Bookmark...".
constexpr int ID_EDIT_FILE_GROUPS = 32918;

// Edits a working copy of the file groups; Save commits it and rewrites
// FILE_GROUP.DATA, Cancel drops it. Each DoModal builds the window, whose
// controls are named by their ids ("1224" the list, "1216" the name, "1218"
// the path list, "1219" Move Up, "1220" Move Down, "1221" Add, "1222"
// Modify, "1223" Delete, "1" Save, "2" Cancel; labels "1214", "1215",
// "1217").
class CDlgFileGroupManager {
public:
    explicit CDlgFileGroupManager(QWidget* pParent = nullptr);
    ~CDlgFileGroupManager();
    CDlgFileGroupManager(const CDlgFileGroupManager&) = delete;
    CDlgFileGroupManager& operator=(const CDlgFileGroupManager&) = delete;

    // The path list shown when the editor opens (the "More File
    // Group/Bookmark..." commands); the name edit then starts empty.
    void SetInitialPathList(const QString& strPathList) { m_strInitialPathList = strPathList; }
    // IDOK after Save, IDCANCEL after Cancel. UI thread.
    int DoModal();
    QDialog* GetWindow() const { return m_pWindow; }

    int m_bModified = 0;
    QString m_strName;
    QString m_strPathList;

    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnMove(bool bUp);
    void OnOK();
    void OnCancel();

private:
    void BuildWindow();
    void OnInitDialog();
    void UpdateData(bool bSaveAndValidate);
    void FillList(int nSelect);
    void OnSelectionChanged();
    // The edits' texts checked: 0 after the message on an empty field or a
    // marker that would not read back.
    int CheckEdits();
    int FindName() const;
    void ShowError(const char* pszText);
    // The name field: a byte that is not UTF-8 shows as U+FFFD, and a name
    // not edited comes back with its bytes.
    void ShowName(const QString& strName);
    QString TypedName() const;

    QPointer<QWidget> m_pParent;
    QString m_strInitialPathList;
    QString m_strShownName;
    QPointer<QDialog> m_pWindow;
    CManagerList* m_pList = nullptr;
    QLineEdit* m_pName = nullptr;
    CCrLfEdit* m_pPathList = nullptr;
};

// The one editor of the command "Edit File Group/Bookmark...".
extern CDlgFileGroupManager& g_dlgFileGroupManager;

// The command's entry: shows g_dlgFileGroupManager, or with a path list a
// local editor preset with it; IDOK or IDCANCEL.
int ShowFileGroupManager(QWidget* pParent, const QString& strInitialPathList = QString());
