#pragma once

#include "text/file_type.h"
#include "text/ui/dlg_file_type_advanced.h"

#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

// Adds, changes and deletes file types on a working copy of FILE_TYPE.DATA
// and writes the whole copy back on "&Save". The running program keeps the
// types it read at start-up.
class CDlgFileType {
public:
    CDlgFileType();
    ~CDlgFileType();
    CDlgFileType(const CDlgFileType&) = delete;
    CDlgFileType& operator=(const CDlgFileType&) = delete;

    // IDOK after FILE_TYPE.DATA was written, IDCANCEL otherwise. UI thread.
    int DoModal(QWidget* pParent = nullptr);

    QString m_strName;            // the boxes' texts, read by UpdateData
    QString m_strCommentStart;
    QString m_strCommentEnd;
    CFileTypeList m_listFileTypes;   // the working list; no syntax records
    int m_nCurrentIndex = 0;         // the record the boxes were loaded from
    int m_bChanged = 0;              // the working list differs from the file
    CDlgFileTypeAdvanced m_dlgAdvanced;

protected:
    virtual int OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnAdvanced();
    void OnSelChangeKind();
    void OnItemChanged();

private:
    void UpdateData(bool bSaveAndValidate);
    void ClearBoxes();
    void ShowRecord();
    void FillList();
    // A new record from the boxes; null when memory is short.
    struFileType* BuildRecord();
    int CheckBoxes();
    int FindByName(const QString& strName) const;
    int IsShownRecordChanged();
    int DoAdd();
    int DoModify();
    void FreeWorkingList();
    void ShowError(const QString& strText);

    QPointer<QDialog> m_pWindow;
    QTreeWidget* m_pList = nullptr;
    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pExtensions = nullptr;
    QComboBox* m_pKind = nullptr;
    QLineEdit* m_pLineComment = nullptr;
    QLineEdit* m_pCommentStart = nullptr;
    QLineEdit* m_pCommentEnd = nullptr;
    QLineEdit* m_pDelimiters1 = nullptr;
    QLineEdit* m_pDelimiters2 = nullptr;
    QLineEdit* m_pLineContinuation = nullptr;
    QPlainTextEdit* m_pKeywords = nullptr;
    QCheckBox* m_pCaseSensitive = nullptr;
    QLineEdit* m_pKeywordChars = nullptr;
    int m_nKeywordLimit = 0;
    // Why FILE_TYPE.DATA could not be read when the dialog opened; while
    // set, Save refuses to write.
    QString m_strReadError;
};

// The one file types dialog of the program.
extern CDlgFileType& g_dlgFileType;
