#pragma once

#include <QPointer>
#include <QString>

class CCrLfEdit;
class CManagerList;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QWidget;

// The command "E&dit String Table...".
constexpr int ID_EDIT_STRING_TABLE = 32863;

// Edits a working copy of the string table (categories and their strings);
// Save commits it and rewrites STRING_TABLE.DATA, Cancel drops it. The
// object keeps its field texts between showings; each DoModal builds its
// window, whose controls are named by their ids ("1168" the category list,
// "1464" the string list, "1108", "1107", "1179", "1172", "1178" the fields,
// "1173" Add, "1174" Modify, "1175"/"1176"/"1463" and "1465"/"1466"/"1467"
// Move Up, Move Down and Delete, "1" Save, "2" Cancel; labels "1167",
// "1140", "1169", "1170", "1171", "1180").
class CDlgStringTableManager {
public:
    CDlgStringTableManager();
    ~CDlgStringTableManager();
    CDlgStringTableManager(const CDlgStringTableManager&) = delete;
    CDlgStringTableManager& operator=(const CDlgStringTableManager&) = delete;

    // IDOK after Save, IDCANCEL after Cancel. UI thread.
    int DoModal(QWidget* pParent = nullptr);
    // The window while it is shown, else null.
    QDialog* GetWindow() const { return m_pWindow; }

    int m_bModified = 0;
    int m_nCurString = 0;
    int m_nCurCategory = 0;
    QString m_strCategoryName;
    QString m_strStringName;
    QString m_strStringValue;
    int m_bDeleteSelectedText = 1;
    QString m_strStringAfter;

    // The buttons' handlers.
    void OnAdd();
    void OnModify();
    void OnDeleteCategories();
    void OnDeleteStrings();
    void OnMoveCategories(bool bUp);
    void OnMoveStrings(bool bUp);
    void OnDeleteSelectedTextClicked();
    void OnOK();
    void OnCancel();

private:
    void OnInitDialog();
    void BuildWindow();
    // Fields to the controls (false) or back (true); reading cannot fail, as
    // a field never holds more than it may.
    void UpdateData(bool bSaveAndValidate);
    void FillCategoryList(int nIndex, bool bSelect);
    void FillStringList(int nCategory, int nString, bool bSelect);
    void ShowString(int nCategory, int nString);
    void ApplyCheckBoxRule();
    int ValidateFields();
    // The marker refusal; 0 after the message.
    int CheckMarkers(bool bReport);
    void ClearFields();
    void OnCategorySelectionChanged();
    void OnStringSelectionChanged();
    void AddTableString(bool bReport);
    void ModifyTableString(bool bReport);
    void ShowError(const char* pszText);

    QPointer<QDialog> m_pWindow;
    CManagerList* m_pCategoryList = nullptr;
    CManagerList* m_pStringList = nullptr;
    QLineEdit* m_pCategoryName = nullptr;
    QLineEdit* m_pStringName = nullptr;
    QCheckBox* m_pDeleteSelectedText = nullptr;
    QLabel* m_pValueLabel = nullptr;
    QLabel* m_pAfterLabel = nullptr;
    CCrLfEdit* m_pStringValue = nullptr;
    CCrLfEdit* m_pStringAfter = nullptr;
};

// The one manager of the program.
extern CDlgStringTableManager& g_dlgStringTableManager;

// The command's entry: shows g_dlgStringTableManager; IDOK or IDCANCEL.
int ShowStringTableManager(QWidget* pParent);
