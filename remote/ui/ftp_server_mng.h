#pragma once

#include "remote/ui/dlg_xml_base.h"

#include <QPointer>
#include <QString>

class QLineEdit;
class QTreeWidget;

// Control ids of the site manager (its widgets carry them as object names).
constexpr int IDD_FTP_SERVER_MNG = 111;
constexpr int IDC_SITE_NAME = 1015;
constexpr int IDC_SITE_USER = 1016;
constexpr int IDC_SITE_PORT = 1017;
constexpr int IDC_SITE_DIR = 1038;
constexpr int IDC_SITE_LIST = 1459;
constexpr int IDC_SITE_ADDRESS = 1460;
constexpr int IDC_SITE_ADD = 1456;
constexpr int IDC_SITE_MODIFY = 1457;
constexpr int IDC_SITE_DELETE = 1458;
constexpr int IDC_SITE_MOVE_UP = 1461;
constexpr int IDC_SITE_MOVE_DOWN = 1462;

// "Edit FTP server": the user's list of FTP and SFTP sites, kept in
// FTP_SERVER.XML. "&Save" commits the list and writes the file at once;
// Cancel drops every change. Cancel is the default button, so Enter in a
// field asks before anything is lost.
class CFTPServerMng : public CDlgXMLBase {
public:
    explicit CFTPServerMng(QWidget* pParent = nullptr);
    ~CFTPServerMng() override;

    int SetControlValue(int nID, const QString& strValue) override;
    // Values as typed, untrimmed; the directory list one directory a line
    // between CR LFs.
    int GetControlValue(int nID, QString& strValue) override;
    // The sample site.
    struXMLElement* GetDefaultDocument() override;

    int FillSiteList();
    // 1 when the form may be stored, else 0 after one message with the
    // focus on the field at fault.
    int ValidateForm();
    // Exchange the n-th site of the working copy with its neighbour. 1.
    int SwapSiteWithNext(int n);
    int SwapSiteWithPrevious(int n);

protected:
    int OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // Reads the controls into the bound texts; 0 after the too-long message.
    int DoDataExchange();
    void OnItemChangedSiteList();
    void OnSavePassword();
    void OnKillFocusUser();
    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnMoveUp();
    void OnMoveDown();

    QPointer<QTreeWidget> m_listSites;
    QString m_strPassword;
    QString m_strName;
    int m_bListChanged = 0;
    QPointer<QLineEdit> m_editAddress;
    QString m_strAddress;

private:
    void CreateControls();
    void UpdateMoveButtons();
    // Selects the rows (signals held back) and then lets the selection
    // handler run once.
    void SelectRows(const QList<int>& rows);
    void MoveSelected(bool bDown);
    QString RowName(int nRow) const;

    bool m_bEnding = false;
};

// The one site manager; its saved tree is the program's site list.
extern CFTPServerMng& g_siteManager;
