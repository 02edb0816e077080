#pragma once

#include "core/list_sort.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// Picks files and folders of one local folder for a batch job (upload,
// encrypt/decrypt, find/replace in files) and hands back their full paths.
// The folder shown is kept in g_strSelectDir for the next selection.
class CDlgSelectUpload : public QDialog {
public:
    // The folder picker: shows caption and text, sets path and returns 1
    // when a folder was accepted, else -1. The default asks with a
    // QFileDialog; the program installs CPathDialog at start-up.
    using FolderPicker =
        std::function<int(const QString& caption, const QString& text, QString& path)>;
    // An empty picker restores the default.
    static void SetFolderPicker(FolderPicker picker);
    // Runs the installed picker (Browse and other dialogs that ask for a
    // local folder).
    static int PickFolder(const QString& caption, const QString& text, QString& path);

    explicit CDlgSelectUpload(QWidget* parent = nullptr);

    // Receives the chosen paths; set before DoModal. Without one the
    // choice is made but not handed back.
    void SetResultArray(QStringList* array) { m_pResultArray = array; }
    void SetModeEncryptDecrypt() { m_bModeEncryptDecrypt = 1; }
    void SetModeFindReplace() { m_bModeFindReplace = 1; }
    // After an encrypt/decrypt selection: 1 when Encrypt was pressed.
    int IsEncrypt() const { return m_bEncrypt; }

    // IDOK when paths were chosen, IDCANCEL otherwise.
    int DoModal();
    // Shows the folder (a folder that cannot be read shows only "..").
    void ListDirectory(const QString& path);

    // The list's comparison (see CompareSelectItems).
    static int CompareListItems(intptr_t data1, intptr_t data2, intptr_t list);

    // The dialog's handlers.
    int OnInitDialog();
    void OnOK();
    void OnBrowse();
    void OnEncrypt();
    void OnDecrypt();
    void OnColumnClick(int column);
    void OnDblclkList();
    void OnSize(int cx, int cy);

    // The window's parts.
    QTreeWidget* GetListWindow() const { return m_pListWnd; }
    CListSort& GetList() { return m_listFiles; }
    QLineEdit* GetDirectoryEdit() const { return m_pEditDir; }
    QPushButton* GetButton(int id) const;

protected:
    void accept() override { OnOK(); }
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReadSelection();
    void ShowRows();
    // Fills the result with the selected rows' paths; their number.
    int CollectSelection();
    void EncryptOrDecrypt(int encrypt);

    int m_bInitialized = 0;
    CListSort m_listFiles;
    QStringList* m_pResultArray = nullptr;
    int m_bModeEncryptDecrypt = 0;
    int m_bModeFindReplace = 0;
    int m_bEncrypt = 0;

    QLabel* m_pStaticDir = nullptr;
    QLineEdit* m_pEditDir = nullptr;
    QPushButton* m_pBtnBrowse = nullptr;
    QTreeWidget* m_pListWnd = nullptr;
    QPushButton* m_pBtnEncrypt = nullptr;
    QPushButton* m_pBtnDecrypt = nullptr;
    QPushButton* m_pBtnOK = nullptr;
    QPushButton* m_pBtnCancel = nullptr;
};

// Control ids of the dialog's buttons (GetButton).
constexpr int IDC_SELECT_BROWSE = 1024;
constexpr int IDC_SELECT_ENCRYPT = 1187;
constexpr int IDC_SELECT_DECRYPT = 1028;
