#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/ui/dlg_prompt.h"

#include <functional>
#include <memory>

class CAppMainFrame;
class CCmdUI;
class CFtpConnection;
class CkSFtp;
class CVLRecentFileList;
class CImageList;
class CMultiDocTemplate;
class CVorlindelDoc;
class QPrinter;
class QWidget;

// The one application object. The constructor fixes the program's folders;
// InitInstance brings every part up in a fixed order and ExitInstance saves
// and frees in a fixed order (the call-order hook of startup_hooks.h
// reports each step). Runs on the user-interface thread; needs a
// QApplication.
class CVorlindelApp : public QObject {
    Q_OBJECT
public:
    // arguments: the command line after the program's name.
    explicit CVorlindelApp(const QStringList& arguments);
    ~CVorlindelApp() override;
    CVorlindelApp(const CVorlindelApp&) = delete;
    CVorlindelApp& operator=(const CVorlindelApp&) = delete;

    // True to run the event loop; false to end (GetExitCode then tells the
    // status: 0 after handing the file to a running instance, else 1).
    bool InitInstance();
    // Saves and frees what start-up made; the exit status.
    int ExitInstance();
    // InitInstance, the event loop, ExitInstance; the process's exit status.
    int Run();

    int GetExitCode() const { return m_nExitCode; }
    // The last start-up step entered (0 before the first).
    int GetInitStep() const { return m_nInitStep; }
    // True when start-up handed its file to a running instance.
    bool HandedOver() const { return m_bHandedOver; }

    // The application's commands: 1 when nID is one of them and ran, else 0
    // (New, Open and Open Encrypted Files come with the opening of
    // documents).
    int OnCommand(int nID);
    // Whether the application has a handler for the command.
    static bool HandlesCommand(int nID);
    // The update handler of the recent-file item: 1 when nID is its.
    int OnUpdateCommand(int nID, CCmdUI* pCmdUI);
    // Opens a document for the path (a new untitled one for an empty path)
    // with its child frame and view, or activates it when it is open;
    // returns the new document, or null when it was only activated or
    // could not be opened (the open reported why).
    // With bAsk an open path is re-opened when the user says so (the
    // answer for all stays in g_promptReopen until reset); without it, or
    // on No, the open document is only activated. An opened path goes to
    // the top of the recent-file list.
    CVorlindelDoc* OpenOrActivateDocument(const QString& strPath, int bAsk);
    CVorlindelDoc* OpenOrActivateDocument(const QString& strPath, CFtpConnection* pFtp, CkSFtp* pSftp,
                                          int bAsk);
    // The same for a path another process handed over (g_promptHandOver).
    CVorlindelDoc* OpenHandedOverDocument(const QString& strPath, int bAsk);
    // Opens (asking) and activates the document by its own path.
    CVorlindelDoc* OpenDocumentFile(const QString& strPath);
    // Opens the paths of every hand-off file in the data folder and deletes
    // the files.
    void ProcessHandOverFiles();
    void ProcessHandOverFile(const QString& strFile);
    // Another process asked this instance to open the hand-off files: the
    // sender is answered at once, the files are opened from the event loop
    // once no box or job runs its own loop.
    void OnOpenFileRequest(std::function<void()> answer);
    // Commands New, Open and Open Encrypted Files; each ends by posting
    // WM_FILES_OPENED to the main frame (Open Encrypted Files not when the
    // password is cancelled).
    void OnFileNew();
    void OnFileOpen();
    void OnFileOpenEncrypted();
    // The recent-file list (null before start-up step 19).
    void InitRecentFileList(int nSize);
    void AddToRecentFileList(const QString& strPath);
    CVLRecentFileList* GetRecentFileList() const { return m_pRecentFileList.get(); }
    // A recent-file command (57616 to 57631): its entry is opened; when no
    // document comes back the entry is removed.
    void OnOpenRecentFile(int nID);
    // Command "About": the About box, modal.
    void OnAppAbout();
    // Command "Print Setup": the page setup of the program's printer, unless
    // a view prints or previews.
    void OnFilePrintSetup();
    QPrinter* GetPrinter();

    // Number given to the next untitled document.
    int m_nUntitledCount = 1;
    // The shared 16 x 16 image list (owned by g_poolGlobal); null until
    // start-up makes it.
    CImageList* m_pImageList = nullptr;
    // Pages of the print preview, from the profile.
    int m_nNumPreviewPages = 0;

private:
    void Step(int nStep);
    void ExitStep(int nStep);
    bool Fail(int nExitCode);
    void MakeImageList();
    bool ReadFonts();
    void LoadDataFiles();
    // Moves the frame to its saved place; true when it is to be maximised.
    bool PlaceMainFrame();
    CVorlindelDoc* OpenDocument(const QString& strPath, CFtpConnection* pFtp, CkSFtp* pSftp, int bAsk,
                                CDlgPrompt& prompt, bool bHandedOver);
    QStringList ChooseFilesToOpen();
    void OpenChosenFiles(const QStringList& paths, bool bEncrypted);
    void PostFilesOpened();
    void ServeOpenFileRequests();

    QStringList m_arguments;
    bool m_bDataDirReady = false;
    bool m_bHandOverRan = false;
    bool m_bHandedOver = false;
    // The command line's paths when no hand-off file could be written.
    QStringList m_arrUnhandedPaths;
    bool m_bServingHandOver = false;
    // A hand-over came and its files are not opened yet; while a box of the
    // program is open they wait for every box to end (m_bHandOffWaiting).
    bool m_bHandOffWaiting = false;
    bool m_bHandOffFilesDue = false;
    int m_nInitStep = 0;
    int m_nExitCode = 0;
    std::unique_ptr<CMultiDocTemplate> m_pDocTemplate;
    std::unique_ptr<QPrinter> m_pPrinter;
    std::unique_ptr<CVLRecentFileList> m_pRecentFileList;
};

// The re-open questions of opened and of handed-over paths.
extern CDlgPrompt& g_promptReopen;
extern CDlgPrompt& g_promptHandOver;

// Activation after an open: activate and focus, select in the file tree,
// remember the folder for the Open dialogs.
constexpr int ACTIVATE_AFTER_OPEN = 1 | 2 | 8 | 16;

// Chooses the files of Open and Open Encrypted Files (empty: cancelled).
// Test seam; empty restores the file dialog.
using OpenFileChooser = std::function<QStringList()>;
void SetOpenFileChooserForTests(OpenFileChooser chooser);

// Command ids of the application's commands.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_OPEN_ENCRYPTED = 32865;
constexpr int ID_FILE_PRINT_SETUP = 57606;
constexpr int ID_APP_ABOUT = 57664;

// The application object; null outside its life.
CVorlindelApp* GetVorlindelApp();

// What main does between the QApplication and the application object: the
// message boxes go to Qt's dialogs.
void PrepareProgram();

// Shows the window in front and active, restored when it was minimised.
void BringFrameToFront(QWidget* pWindow);

// The one main frame; null until start-up has made it and after exit.
extern CAppMainFrame* g_pMainFrame;

// The verbs of the instance socket, kept from the registered messages.
extern QString& g_msgValidation;
extern QString& g_msgOpenFile;

// Makes the editor font (CSetFont's arguments and result). Test seam.
using EditorFontMaker = int (*)(int nHeight, int nWeight, int bItalic, int nCharSet, const QString& strFace);
void SetEditorFontMakerForTests(EditorFontMaker pfn);
