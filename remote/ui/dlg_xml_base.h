#pragma once

#include <QPointer>
#include <QString>

#include <array>

class QDialog;
class QPlainTextEdit;
class QWidget;
struct struXMLElement;

// The site manager's controls that the base's value rules know.
constexpr int IDC_SITE_PASSWORD = 1037;
constexpr int IDC_SITE_PROTOCOL = 1084;
constexpr int IDC_SITE_SAVE_PASSWORD = 1303;

// Limits what the user can type into a multi-line edit to nMax characters;
// a longer text set through CDlgXMLBase::SetDlgItemText is kept whole and may
// shrink but not grow.
void LimitPlainTextTyping(QPlainTextEdit* pEdit, int nMax);

// A dialog that edits the items (child elements) of one XML document in the
// data folder. The saved tree is what the rest of the program reads; an open
// dialog edits a working copy, which OK commits and Cancel drops. A form of
// up to 20 fields moves values between controls and one item's attributes.
//
// A plain object, so that global instances may be built before the
// application: each DoModal builds the window (its controls carry their ids
// as object names), runs it and deletes it. UI thread only.
class CDlgXMLBase {
public:
    static constexpr int MAX_FIELDS = 20;

    CDlgXMLBase(int nTemplateID, QWidget* pParent);
    virtual ~CDlgXMLBase();
    CDlgXMLBase(const CDlgXMLBase&) = delete;
    CDlgXMLBase& operator=(const CDlgXMLBase&) = delete;

    // IDOK or IDCANCEL. A parent given here owns the window instead of the
    // constructor's; with neither, the active window does.
    int DoModal(QWidget* pParent = nullptr);

    struXMLElement* GetDocument() const { return m_pDocument; }

    // At most MAX_FIELDS; a further one is not registered.
    void AddField(int nID, const QString& strName, const QString& strValue);
    void ResetFields();
    // Every value "", then WriteControls.
    void ClearFields();
    int ReadControls();
    int WriteControls();

    // Items are matched by their Name attribute, exactly; the first match
    // counts.
    int ItemExists(const QString& strName) const;
    int LoadItem(const QString& strName);
    // Appends a Node with one attribute per field, in field order.
    int AddItem();
    // Sets the attributes the item has; adds none.
    int UpdateItem(const QString& strName);
    int DeleteItem(const QString& strName);

    void MakeEditCopy();
    // Exchanges the trees: the former saved tree waits for FreeEditCopy.
    void CommitEditCopy();
    void FreeEditCopy();
    void FreeDocument();
    // Writes the saved tree to the data folder (passwords protected); 1 or 0.
    int SaveDocument();

    // 1 when the form holds a change against the working copy's item of
    // that name (or the item is new).
    virtual int IsItemChanged(const QString& strName);
    virtual int SetControlValue(int nID, const QString& strValue);
    virtual int GetControlValue(int nID, QString& strValue);
    // Reads the document (or takes the default one) with the added
    // attributes and opened passwords. 1.
    virtual int LoadDocument();
    virtual struXMLElement* GetDefaultDocument();

    const QString& GetFileName() const { return m_strFileName; }

protected:
    struct struField {
        int nID = 0;
        QString strName;
        QString strValue;
    };

    // Builds the working copy. 1.
    virtual int OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int nResult);

    // The window of the running dialog, null between runs, and its controls.
    QDialog* GetWindow() const { return m_pWindow; }
    QWidget* GetDlgItem(int nID) const;
    // A control's text as the platform's controls give it: a multi-line
    // edit's lines end in CR LF.
    QString GetDlgItemText(int nID) const;
    void SetDlgItemText(int nID, const QString& strText);
    int IsDlgButtonChecked(int nID) const;
    struXMLElement* FindItem(const QString& strName) const;

    QString m_strFileName;
    struXMLElement* m_pDocument = nullptr;
    struXMLElement* m_pEditCopy = nullptr;
    std::array<struField, MAX_FIELDS> m_aFields;
    int m_nFieldCount = 0;

private:
    int m_nTemplateID;
    QPointer<QWidget> m_pParent;
    QPointer<QDialog> m_pWindow;
};
