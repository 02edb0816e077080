#pragma once

// The remote file browser: choose a site, move through its directories,
// open the named files as documents (plain or encrypted) or pick the target
// of "Save As FTP File". The listing half is CRemoteListing.

#include "remote/remote_listing.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

class CFtpConnection;
class CkSFtp;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
struct struXMLElement;

// Control ids (the widgets carry them as object names).
constexpr int IDD_FTP_FILE_LIST = 141;
constexpr int IDC_FTP_SITE_COMBO = 1030;
constexpr int IDC_FTP_DIR_COMBO = 1031;
constexpr int IDC_FTP_FILE_LIST = 1032;
constexpr int IDC_FTP_ACCOUNTS = 1035;
constexpr int IDC_FTP_BROWSE = 1024;
constexpr int IDC_FTP_NAME_BOX = 1157;
constexpr int IDC_FTP_CREATE_DIRECTORY = 1057;
constexpr int IDC_FTP_CREATE_FILE = 1025;
constexpr int IDC_FTP_RENAME = 1060;
constexpr int IDC_FTP_DELETE_FILES = 1036;
constexpr int IDC_FTP_DOWNLOAD_FILES = 1061;
constexpr int IDC_FTP_UPLOAD_FILES = 1037;
constexpr int IDC_FTP_LABEL_SITE = 1135;
constexpr int IDC_FTP_LABEL_DIR = 1136;
constexpr int IDC_FTP_LABEL_NAME = 1137;
constexpr int IDR_FTP_LIST_MENU = 9978;

// Longest remote path or document name the browser hands on.
constexpr int FTP_MAX_NAME = 1049;
// A site's directory history is cut to this before a directory goes in.
constexpr int FTP_HISTORY_LIMIT = 25000;

// What the browser needs of the application, installed by it at start-up.
class CFTPFileListHost {
public:
    virtual ~CFTPFileListHost() = default;
    // Opens the remote document (or activates it; with bAsk an open one is
    // re-opened when the user agrees). With bEncrypted the download is
    // decrypted with the password; the shared open password is wiped after.
    virtual void OpenOrActivateDocument(const QString& strName, CFtpConnection* pFtp, CkSFtp* pSftp, int bAsk,
                                        int bEncrypted, const QString& strPassword) = 0;
    // Runs work holding the main frame's busy flag (bounded wait); giveUp
    // instead when the flag stayed taken.
    virtual void RunWhenNotBusy(std::function<void()> work, std::function<void()> giveUp) = 0;
    // Clears the re-open question's answer for all.
    virtual void ResetReopenAnswer() = 0;
    virtual void UpdateFileTreeIcon(const QString& strName) = 0;
    // Activates the document, selects it in the file tree, keeps it at the
    // top of the recent files.
    virtual void ActivateDocumentByPath(const QString& strName) = 0;
};
void SetFTPFileListHost(CFTPFileListHost* pHost);
CFTPFileListHost* GetFTPFileListHost();

class CFTPFileList : public QDialog, public CRemoteListing {
public:
    explicit CFTPFileList(QWidget* pParent = nullptr);
    ~CFTPFileList() override;

    void SetOpenMode() { m_bSaveMode = 0; }
    void SetSaveMode(const QString& strFileName);
    void SetEncryptedMode(int bEncrypted) { m_bEncrypted = bEncrypted; }
    void SetPassword(const QString& strPassword) { m_strPassword = strPassword; }
    // Wipes the encrypted mode's password.
    void ClearPassword();
    // The site and path a save-mode OK chose. 1.
    int GetSaveTarget(QString& strSite, QString& strPath) const;
    // Whether the server held a file under that path at the OK and the
    // user agreed to replace it.
    bool IsReplaceAgreed() const { return m_bReplaceAgreed; }
    // After a document was saved to the site's path: a shown browser on
    // that site and folder lists it again, so the file shows as it is now.
    void RefreshAfterSave(const QString& strSite, const QString& strRemotePath);
    // Runs the site manager; after its OK the site list is read again.
    void EditSites();
    // IDOK when a save-mode OK chose a target, else IDCANCEL.
    int DoModal();
    // Shows the modeless browser (initialised at its first showing).
    void ShowBrowser();

    // The handlers.
    int OnInitDialog();
    void OnOK();
    void OnCancel();
    void OnAccounts() { EditSites(); }
    void OnBrowse();
    void OnColumnClick(int nColumn);
    void OnDoubleClick();
    void OnSiteSelChange();
    void OnDirectorySelChange();
    void OnItemChanged();
    // An empty file or a directory of the name asked for, in the current
    // directory; the names of the name box renamed one by one. The list is
    // read again after a change.
    void OnCreateDirectory();
    void OnCreateFile();
    void OnRename();
    // The batch jobs over the named remote items (delete, download) or the
    // chosen local ones (upload), behind the modal status dialog.
    void OnDeleteFiles();
    void OnDownloadFiles();
    void OnUploadFiles();
    // The full remote paths of the name box's names ("." and ".." left out).
    // 1.
    int CollectSelectedRemotePaths(QStringList& arrItems);
    // The local files and folders to upload, chosen in the selection
    // dialog: 1 after its OK, else 0.
    int SelectUploadItems(QStringList& arrItems);
    // Runs the handler of a button id (the context menu's commands).
    void OnCommandId(int nID);

    void EnableCommands(int bEnable) override;
    void SetDirectoryText(const QString& strDir) override;
    void SetNameBoxText(const QString& strNames) override;
    void FillSiteCombo(int bOpen, int bRemembered);
    void OpenSite(int bOpen);
    // Reads the names to act on: the selected rows' names as a list while
    // the name box shows what the selection wrote there (however long), else
    // the typed text. False when it names nothing, or when the typed text
    // may be cut or has an unclosed quote (IsNameBoxRefused).
    bool PrepareFileNames();
    bool GetNextFileName(QString& strName);
    bool IsNameBoxRefused() const { return m_bNameBoxRefused; }
    void LayoutControls(int cx, int cy);
    // The context menu (9978's first submenu), built anew; the dialog owns it.
    QMenu* CreateContextMenu();

    // ---- Rules, no window needed ----
    // The name box normalised for NextFileName; false when it names nothing.
    static bool PrepareNames(const QString& strBox, QString& strNames);
    // The name at nPos up to the next double quote; false when none follows.
    static bool NextFileName(const QString& strNames, int& nPos, QString& strName);
    // Whether a typed name box holds whole names: one bare name without a
    // double quote, or names each enclosed in double quotes with blanks
    // between; never a text that fills the edit's limit (it may be cut).
    static bool IsWholeNameBox(const QString& strBox, int nMaxLength);
    // The name when it begins with "/"; else in the directory ("" is "/").
    static QString BuildRemotePath(const QString& strDir, const QString& strName);
    // "FTP:\\site:path".
    static QString RemoteDocumentName(const QString& strSite, const QString& strPath);
    // The history with the directory put first, once.
    static QString AddToHistory(const QString& strHistory, const QString& strDir);
    // The history's directories as they were listed (blanks at their ends
    // kept), lines of nothing but blanks left out.
    static QStringList HistoryLines(const QString& strHistory);

    // The window's parts.
    QComboBox* GetSiteCombo() const { return m_comboSite; }
    QComboBox* GetDirCombo() const { return m_comboDir; }
    QLineEdit* GetNameBox() const { return m_editName; }
    QTreeWidget* GetListWindow() const { return m_pListWnd; }
    QPushButton* GetButton(int nID) const;
    int IsSaveMode() const { return m_bSaveMode; }
    int IsEncryptedMode() const { return m_bEncrypted; }
    const QString& GetCurrentDir() const { return m_strCurrentDir; }

protected:
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void showEvent(QShowEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    void CreateControls();
    // Work on the server runs on a worker (RunRemoteOperation); what it
    // would do to the window waits here and is done on the UI thread once
    // the worker has ended. DeferToUiThread is true when fn was kept.
    bool DeferToUiThread(std::function<void()> fn);
    void RunDeferred();
    // RunRemoteOperation over this browser, then the deferred window work.
    // False after a cancel (the connection was closed).
    bool RunOnServer(const QString& strTask, const std::function<void()>& fnWork);
    // Lists the path by the open site's protocol and shows the rows; the
    // listing's result.
    int ListDirectory(const QString& strPath);
    void ShowRows();
    void ReadSelection();
    // The directory the combo names: the one SetDirectoryText put there
    // (its bytes kept) while the combo still shows it, else the text.
    QString DirectoryFromCombo() const;
    // Drops the selected names, and the name box text they wrote, once
    // the site or directory is no longer the one they were chosen in.
    void ForgetSelectionElsewhere();
    // The name box's message; the box gets the focus.
    void ShowInvalidName();
    // A typed name box that is cut or has an unclosed quote: refused.
    void ShowNameBoxRefused();
    // Makes sure the open site answers, connecting again when it does not;
    // bRelist lists the current directory after a new connection.
    bool EnsureConnection(bool bRelist);
    // After another browser moved the open site or listed elsewhere, this
    // one opens its own site again before it acts.
    void RealignSite();
    void RunOK();
    void EndDialog(int nResult);
    enum class JobKind { Delete, Upload, Download };
    void RunRemoteJob(JobKind kind);
    // The password of the open site (may ask for it): false when there is
    // no site or no password was given.
    bool HasSitePassword();
    // "File or directory already exists!" when this browser's listing holds
    // the name.
    bool IsNameListed(const QString& strName);
    // Whether this browser's listing holds the name; quiet.
    bool IsListedHere(const QString& strName);
    // The current directory, "/" and the name: also in "/" ("//name").
    QString PathInCurrentDir(const QString& strName) const;
    void ShowCommandError(const char* text);

    QString m_strNames;
    int m_nNamePos = 0;
    // The names PrepareFileNames read, in order.
    QStringList m_arrNames;
    bool m_bNameBoxRefused = false;
    // The selected rows' names, and the name box text their selection left
    // (the edit holds at most its limit of characters: the names are
    // taken from the list, never from the box).
    QStringList m_arrSelectedNames;
    QString m_strSelectionBox;
    // The site and directory the selection was made in.
    QString m_strSelectionSite;
    QString m_strSelectionDir;
    // The directory the combo was last set to, as the server gave it.
    QString m_strShownDir;
    int m_bLayoutReady = 0;
    int m_bComboEvents = 1;
    int m_bInitialized = 0;
    QString m_strSaveSite;
    QString m_strSavePath;
    bool m_bReplaceAgreed = false;
    int m_bEncrypted = 0;
    QString m_strPassword;

    QComboBox* m_comboSite = nullptr;
    QComboBox* m_comboDir = nullptr;
    QLineEdit* m_editName = nullptr;
    QTreeWidget* m_pListWnd = nullptr;
    QLabel* m_pLabels[3] = {};
    QPushButton* m_pButtons[10] = {};
    QMenu* m_pContextMenu = nullptr;
    std::mutex m_deferredMutex;
    std::vector<std::function<void()>> m_deferred;
};

// The modeless browser, made with the main frame (null before and after).
extern CFTPFileList* g_pFtpBrowser;
// Makes g_pFtpBrowser, owned by the frame; it is forgotten when deleted.
void CreateFtpBrowser(QWidget* pFrame);

// The three commands of the main frame.
// "Open From &FTP...": plain open mode (the encrypted mode's password is
// wiped), shown.
void OnOpenFromFtp();
// "Open Encrypted &FTP Files...", with the password the frame asked for:
// the encrypted open mode, shown.
void OnOpenEncryptedFromFtp(const QString& strPassword);
// "&FTP Account...": the browser's site manager.
void OnFtpAccount();
