#pragma once

#include "app/ui/app_main_frame.h"
#include "app/ui/dlg_customize.h"
#include "core/ui/dlg_prompt.h"
#include "core/window_messages.h"
#include "document/doc_frame_services.h"
#include "document/ui/view_frame_services.h"
#include "editor/edit_host.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CCmdUI;
class CChildFrame;
class CDlgFindReplace;
class CDlgHexInput;
class CMainFindPanels;
class CDlgOutputWindow;
class CFileTreePane;
class CRecentFilesPane;
class CVorlindelDoc;
struct struOptionsSheetResult;
class CVorlindelView;
class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabBar;
class QTimer;
class QToolBar;

// Activation states and tab-strip mouse messages the frame tells apart.
constexpr int WA_ACTIVE = 1;
constexpr int WA_CLICKACTIVE = 2;
constexpr int WM_LBUTTONDBLCLK = 0x203;
constexpr int WM_RBUTTONDOWN = 0x204;
// The docking-pane notification the frame answers: a pane is about to be
// shown.
constexpr int DPN_SHOW_WINDOW = 1;

// The profile group the layout of bars and panes is saved under, and the
// version the saved state must carry.
inline constexpr const char* MAIN_FRAME_PROFILE = "Corvantis 8.7.0";
constexpr int MAIN_FRAME_STATE_VERSION = 870;

// A chosen font: face, weight (0 to 1000), italic, height (negative:
// character height in pixels) and character set.
struct struChosenFont {
    QString strFace;
    int nWeight = 400;
    int bItalic = 0;
    int nHeight = -13;
    int nCharSet = 0;
};
// Shows the font dialog from a font; false when cancelled. Test seam.
using FontChooser = std::function<bool(const struChosenFont& current, struChosenFont& chosen)>;
void SetFontChooserForTests(FontChooser chooser);

// The one main window: menu bar, three tool bars, status bar of twelve
// panes, six docking panes around a tabbed document area, the 500 ms blink
// timer; the services the libraries and the views call on the main frame.
class CMainFrame : public QMainWindow,
                   public CAppMainFrame,
                   public CMainFrameServices,
                   public CViewFrameServices,
                   public CEditFrameServices,
                   public CMessageTarget {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // CAppMainFrame
    QMainWindow* GetFrameWindow() override { return this; }
    int LoadFrame() override;
    CMainFrameServices* GetServices() override { return this; }
    void LoadChildMaximized() override;
    void ShowHelpPrompt() override;
    int CheckNoPrintPreview() override;

    // CMainFrameServices
    int OpenFileAtLine(const QString& strPath, int64_t nLine) override;
    CDlgOutputWindow* GetOutputWindow(int nSearchFlags) override;
    void ShowOutputPane(int nSearchFlags) override;
    QFont* GetEditorFont() override;

    // CViewFrameServices
    void ActivateDocumentByPath(const QString& strPath, int nFlags) override;
    void SetActiveEdit(CEditBase* pEdit, CEditText* pText) override;
    CEditText* GetActiveEditView() override;
    void SetStatusFormat(uint32_t nFlags, const QString& strBom) override;
    void ClearStatusFormat() override;
    void ClearStatusEncoding() override;
    void SetStatusPosition(int64_t nRow, int64_t nPosition) override;
    void SetStatusInsertMode(int bOverwrite) override;
    void SetStatusSize(int64_t nLength) override;
    void SetStatusText(const QString& strText) override;
    void SetMainWindowText(const QString& strText) override;
    void ShowHexInputBar(int nMode, const QString& strText) override;
    void UpdateChildMaximized() override;
    void RefreshFindDialogs() override;
    bool FocusVisibleFindPanel() override;
    CViewCompareFrame* GetActiveCompareFrame() override;
    void SetActiveCompareFrame(CViewCompareFrame* pFrame) override { m_pActiveCompareFrame = pFrame; }
    void ForgetCompareFrame(CViewCompareFrame* pFrame) override;
    int RunApplicationCommand(int nID) override;
    void ChangeEncodingOfAllDocuments() override;
    void ShowFindPanel(int nPanel) override;
    QStringList GetDocumentPaths() override;
    void CloseDocumentsByPath(const QStringList& paths) override { CloseDocuments(paths); }
    // With more than one document open: the selection of two of them (from
    // the paths when given) and a compare window of their views.
    void CompareAndMergeFiles(const QStringList* pPaths = nullptr) override;
    // The application's printer.
    QPrinter* GetPrinter() override;
    // The application's open with the re-open question (g_promptReopen).
    CVorlindelDoc* OpenOrActivateDocument(const QString& strPath, int bAsk) override;
    void ResetReopenAnswer() override;

    // CEditFrameServices
    void SetStatusPosition(CEditBase* pEdit, int64_t nRow, int64_t nPosition) override;
    CHexInputBar* GetHexInputBar() override;

    // ---- Panes, bars, status ----
    void ClearStatusPanes();
    QString GetStatusPaneText(int nPane) const;
    QDockWidget* GetPane(int nID) const;
    QToolBar* GetToolBar(int nID) const;
    QAction* GetCommand(int nID) const;
    QMdiArea* GetMdiArea() const { return m_pMdiArea; }
    void TranslatePaneTitles();
    // The six panes take their background and text colours from the colour
    // settings (at creation, for a window made later, after the options
    // sheet); bRepaint repaints them.
    void ApplyPaneColors(int bRepaint = 0);
    // The menu bar's captions and descriptions in the chosen language.
    void TranslateMenus();
    // The buttons' tooltips and status texts from their own table.
    void TranslateToolBars();
    // The toolkit's resource file of the chosen language, rewritten at every start.
    void WriteToolkitResource();
    // DPN_SHOW_WINDOW: a pane still holding its placeholder gets its window
    // from the pane's registered factory and its translated title. 0 for
    // other codes.
    int OnDockingPaneNotify(int nCode, int nPaneID);

    // ---- Documents (main_frame_documents.cpp) ----
    // The child frame of the open document with that path (exact), or null.
    CChildFrame* FindChildByPath(const QString& strPath) const;
    CVorlindelDoc* FindDocumentByPath(const QString& strPath) const override;
    // -1 for an empty path or one no document has; else its position in the
    // order the documents were opened. Paths compare exactly.
    int FindDocumentIndex(const QString& strPath) const;
    // The path of the n-th document; empty when there is none.
    QString GetDocumentPath(int nIndex) const;
    // The child frames of the open documents, in the order they were opened
    // (a closing one no longer counts).
    std::vector<CChildFrame*> DocumentFrames() const;
    // A child frame for a new document and its view, shown in the tabs.
    CChildFrame* CreateChildFrame(CVorlindelDoc* pDoc);
    void OnDocumentOpened(const QString& strName);
    // The File menu's recent files (newest first) as the recent-files pane's
    // rows at start, below whatever this run opened already.
    void AddEarlierRecentFiles(const QStringList& paths);
    // The closing document of that path is forgotten: 1, or 0 when none is
    // open.
    int OnDocumentClosed(const QString& strPath);
    int GetDocumentCount() const { return m_nDocumentCount; }
    void RenameDocumentInTree(const QString& strOldPath, const QString& strNewPath);
    // The file tree's answer: 1 when it has a node for the path.
    int UpdateFileTreeIcon(const QString& strPath);
    // Flags as ActivateDocumentByPath.
    void ActivateDocumentAt(int nIndex, int nFlags);
    // After a document closed: the first one left is activated.
    void ActivateFirstDocument();
    // After a document closed: the one that was active stays so when
    // another, a background tab, closed; otherwise the first one left.
    void ActivateAfterClose();
    // The first document of an empty frame opens maximised when the last
    // child frame was.
    void MaximizeFirstChild();
    // 1 when a document of that path was closed (saved first with bSave).
    int CloseDocumentByPath(const QString& strPath, int bSave);
    // Closes the listed open documents, asking to save each changed one;
    // Cancel stops and leaves the rest open.
    void CloseDocuments(const QStringList& paths);
    // 1 when every document could be closed; 0 after Cancel or a failed save.
    int CloseAllDocuments() override;
    void RefreshFileGroupPane() override;
    void SetFileGroupPathList(int nIndex, const QString& strPathList) override;
    int RunFileGroupManager(const QString& strInitialPathList) override;
    // The string window's insertion into the active text (flag 0: around the
    // selection, 1: at the caret); a hex window leaves hex mode first.
    void InsertStringIntoActiveFile(int nFlag, const QString& strText, const QString& strAfterText) override;
    QString GetActiveDocumentPath() const override;
    void EditStringTable() override;
    QStringList GetFileGroupNames() const override;
    // The view's frame becomes the active one, then the frame's or the
    // application's handler runs.
    int RunViewCommand(CVorlindelView* pView, int nID) override;
    void EditFileGroups() override;
    // The string window's list again, when its window exists.
    void RefreshStringPane();
    // The restored "View" placement asks for maximised children; the first
    // document opened takes it over.
    int IsChildMaximizedFlag() const { return m_bChildMaximized; }
    void ClearChildMaximizedFlag() { m_bChildMaximized = 0; }
    // The view of the active child frame, or null.
    CVorlindelView* GetActiveView() const;

    // Find (bFind 1) or replace (0) in the files of the directory list;
    // returns when the dialog has closed and the run is over.
    void FindReplaceInFiles(const QString& strDirList, const QString& strFilter, int bFind, uint32_t nFlags);

    // ---- Encrypt/Decrypt Local Files (main_frame_encryption.cpp) ----
    // The job of command 32877: the selection, the password, the worker
    // behind the batch-status dialog; returns when the dialog has closed and
    // the worker has ended, the rows freed and the password wiped.
    void OnEncryptLocalFiles();
    // The selection dialog in its encrypt/decrypt mode, filling the names of
    // g_paramBatchJob: 1 with bEncrypt set (1 Encrypt, 0 Decrypt), 0 after
    // Cancel (bEncrypt unchanged).
    int SelectLocalFilesToEncrypt(int& bEncrypt);

    // ---- Compare Directories ----
    // Command 32846: a new Compare Directories window, shown and kept in
    // the frame's list until the frame goes.
    void OnCompareDirectories();
    // The windows still there (tests).
    std::vector<QWidget*> GetDirCompareWindows() const;

    // ---- Commands ----
    // Runs a command through the routing (active view, frame, application);
    // 1 when a target handled the id.
    int OnCommand(int nID);
    // What a menu item, tool-bar button or key does: the command runs only
    // when the update walk does not disable it now. 1 when it ran.
    int ExecuteCommand(int nID);
    // The frame's own commands: whether it has a handler, and running one
    // (0 for another id).
    bool HandlesCommand(int nID) const;
    int OnFrameCommand(int nID);
    // The commands that open dialogs (main_frame_dialogs.cpp): those of
    // other parts through g_mainFrameHooks (an empty hook: no handler),
    // File Type and Help. 0 for other ids.
    bool HandlesDialogCommand(int nID) const;
    int OnDialogCommand(int nID);
    // The box that asks to close the other running instances before a
    // setting changes, shown when another one answers; the command goes on.
    void WarnOtherInstances();
    // Sort Lines / Extract Strings: the active editor leaves hex and column
    // mode, then the line tools hook, unless no text window is active.
    void RunLineTool(int bExtract);
    // Save All: each document's Save in order until one asks to stop.
    void SaveAllDocuments();
    void ApplyTheme(int nTheme);
    void OnSetFont();
    void OnSetPrintFont();
    // The options sheet, on its first page or (bPrintPage) its Print page;
    // after OK the settings it edits are read again (main_frame_options.cpp).
    void ShowOptionsSheet(int bPrintPage);
    // What OK (and Apply) of the sheet put in force: the settings read
    // again, the colours when the Color page applied them, every view
    // refreshed.
    void ApplyOptionsSheet(const struOptionsSheetResult& sheet);
    // After a font, theme, colour or option change: every document's view
    // re-reads its text with the new settings.
    void RefreshAllViews();
    // The blink tick of the active view.
    void OnTimer();

    // ---- Command routing ----
    // The update walk of one id: the active view, the frame, the
    // application; the first update handler decides, and where none sets
    // the enabling the command is enabled only when a target of the walk
    // handles it. Returns 1 (pCmdUI holds the state).
    int RouteUpdateCommand(int nID, CCmdUI* pCmdUI);
    // The frame's and then the application's update handler; 1 when one
    // answered.
    int UpdateFrameCommand(int nID, CCmdUI* pCmdUI) override;
    // Whether a target of the current walk has a handler for the command.
    bool HasCommandHandler(int nID) const;
    // The frame's own update handlers.
    int OnUpdateCommand(int nID, CCmdUI* pCmdUI);
    // Runs the walk for one item, or for every menu item and button.
    void UpdateCommandUI(QAction* pAction);
    void UpdateCommandUI();
    // The action that carries the keys of a command (accelerator table);
    // null for a command without keys.
    QAction* GetAccelerator(int nID) const;
    QKeySequence GetCommandKey(int nID) const override;
    // Customize: the keys of every command, changed in the dialog, applied
    // and saved with the bars' layout when it closes.
    void OnCustomize();
    CommandKeyMap CurrentCommandKeys() const;
    // Each listed command gets exactly its keys (its menu item shows the
    // first).
    void ApplyCommandKeys(const CommandKeyMap& keys);
    // The saved keys over those given; and saving what differs from the
    // built-in table.
    static CommandKeyMap LoadCustomKeys(CommandKeyMap keys);
    static void SaveCustomKeys(const CommandKeyMap& keys);
    // The find panels: FIND_PANEL_FIND .. FIND_PANEL_REPLACE_IN_FILES.
    CDlgFindReplace* GetFindPanel(int nPanel) const override;
    // Find and Replace In Multiple Directories and Files; 0 for other ids.
    int OnFindPanelCommand(int nID);
    // The search messages of the panels: to the active view, Find All and
    // Replace All over all open documents to each document's view.
    int64_t OnFindPanelMessage(uint32_t nMsg, uint64_t wParam, int64_t lParam);
    // ---- Messages (main_frame_messages.cpp) ----
    // The private messages of the panels, documents and views.
    int64_t WindowProc(uint32_t nMsg, uint64_t wParam, int64_t lParam) override;
    // The busy flag: set while an activation check, a drop or a hand-over
    // runs, so that none of them re-enters another from a modal loop.
    void SetBusy(int nValue);
    // The old value; 1 is stored. Who got 0 clears it when done.
    int TestAndSetBusy();
    // Runs work holding the busy flag, trying three times 200 ms apart
    // (from the event loop); after the third failed try giveUp runs instead.
    void RunWhenNotBusy(std::function<void()> work, std::function<void()> giveUp);
    // Closing the program: 1 when every document closed and the placement
    // and layout were saved, 0 when the window stays.
    int OnClose();
    // WA_ACTIVE (1) checks the documents for outside changes; WA_CLICKACTIVE
    // (2) does not. Under an open box the check waits until every box ended.
    void OnActivate(int nState, int bMinimized);
    // Opens the dropped files in order (bounded wait for the busy flag).
    void OnDropFiles(const QStringList& paths);
    // A mouse message (WM_LBUTTONDBLCLK, WM_RBUTTONDOWN) at a point of the
    // tab strip: 1 when handled.
    int OnTabClientNotify(int nMouseMessage, const QPoint& point);
    // The tab menu (218) as shown for the last right click; null before.
    QMenu* GetTabMenu() const { return m_pTabMenu; }
    QTabBar* GetTabBar() const;
    void BringToFront();
    void FocusActiveView();

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    void CreateMenuBar();
    void CreateToolBars();
    void CreateStatusBar();
    void CreatePanes();
    // The windows of the file tree and recent-files panes; null while the
    // pane holds its placeholder.
    CFileTreePane* FileTree() const;
    CRecentFilesPane* RecentFiles() const;
    // A file tree made after documents opened learns of them.
    void FillFileTree(CFileTreePane* pTree);
    // The recent-files pane's row for a path opened or activated; a pane
    // made later gets the rows it would have had.
    void AddRecentFile(const QString& strPath);
    void FillRecentFiles(CRecentFilesPane* pRecent);
    void SaveBarState();
    void RestoreBarState();
    // The panes restored floating, shown once the frame's window is there,
    // as its transient windows.
    void ShowFloatingPanes();
    // A floating pane shrunk and moved onto the available area of its
    // screen, after the present turn.
    void KeepFloatingPaneOnScreen(QDockWidget* pDock);
    // A pane docked again in a side group: the group as wide as its tabs.
    void FitPaneTabs(QDockWidget* pDock);
    // The shown tab bar that holds the pane's tab; null when it has none.
    QTabBar* PaneTabBar(const QDockWidget* pDock) const;
    // The width of the pane's group that shows every tab of pTabs whole, at
    // most a third of the frame.
    int PaneGroupWidthForTabs(const QDockWidget* pDock, const QTabBar* pTabs) const;
    void UpdateThemeChecks();
    void OnSubWindowActivated(QMdiSubWindow* pWindow);
    // The window's title: its name, and " - " with the active document's
    // title (its "*" included) while a document is active.
    void UpdateFrameTitle();
    // The font command's steps for one entry.
    void SetFontEntry(int nEntry);
    // The find panels and the update walk's triggers.
    void InstallCommandRouting();
    // One window-wide action per command of the accelerator table.
    void InstallAccelerators();
    // The accelerator action of a command, made when there is none.
    QAction* AddAccelerator(int nID);
    // In the tabs every document window is maximised: the active one, when
    // the area shows it otherwise (after a close, say), is maximised again.
    void MaximizeActiveChild();
    // Every menu item and tool-bar button that carries a command id.
    QList<QAction*> CommandActions() const;
    // Sends a search message to each document's view (all open files) or
    // the active one; the number of views it went to.
    int FanOutSearch(uint32_t nMsg, uint64_t wParam, int64_t lParam);
    void WriteSearchSummary(uint32_t nMsg, uint64_t wParam, int nFiles);
    void OpenDroppedFiles(const QStringList& paths);
    void TryWhenNotBusy(int nTry, std::function<void()> work, std::function<void()> giveUp);
    // Every message the frame gives a view goes through here.
    void SendToView(CVorlindelView* pView, uint32_t nMsg, uint64_t wParam, int64_t lParam);
    void CheckDocumentsOnDisk();
    // One question of an outside-change series about strPath; the answer
    // (an earlier answer for all is given without asking).
    int AskAboutOutsideChange(CDlgPrompt& prompt, const char* pszText, const QString& strPath);
    // Shows the document's frame, focuses its view and refreshes its title.
    void BringDocumentForward(CChildFrame* pChild);
    // Asks the save question for a changed document; the answer.
    int AskToSave(CChildFrame* pChild);
    // Activation tracking, the tab strip's filter, the document services.
    void InstallMessageHandlers();
    void SaveLayout() { SaveBarState(); }
    void WatchTabBar();
    void OnChildFrameClosing(CChildFrame* pChild);

    QMdiArea* m_pMdiArea = nullptr;
    std::vector<QLabel*> m_apPanes;
    CDlgOutputWindow* m_pOutput1 = nullptr;
    CDlgOutputWindow* m_pOutput2 = nullptr;
    std::map<int, QDockWidget*> m_mapPanes;
    std::map<int, QToolBar*> m_mapToolBars;
    std::map<int, QAction*> m_mapCommands;
    std::map<int, QAction*> m_mapAccelerators;
    bool m_bMaximizing = false;
    QActionGroup* m_pThemeGroup = nullptr;
    QTimer* m_pTimer = nullptr;
    // The popup of a pending hex digit: made hidden with the frame, only
    // shown and hidden until the program ends.
    CDlgHexInput* m_pHexInput = nullptr;
    CEditBase* m_pActiveEdit = nullptr;
    CEditText* m_pActiveText = nullptr;
    QMdiSubWindow* m_pLastActive = nullptr;
    // The active document's window while a background one closes.
    QPointer<QMdiSubWindow> m_pKeepActive;
    QString m_strFrameName = QStringLiteral("Corvantis");
    int m_nDocumentCount = 0;
    // The paths the recent-files pane was given, newest first, each once
    // (without regard to case).
    QStringList m_recentFiles;
    int m_bChildMaximized = 0;
    std::mutex m_busyLock;
    int m_bBusy = 0;
    CDlgPrompt m_promptSave;
    CDlgPrompt m_promptModified;
    CDlgPrompt m_promptRemoved;
    std::unique_ptr<CDocFrameServices> m_pDocServices;
    QMenu* m_pTabMenu = nullptr;
    QTabBar* m_pWatchedTabBar = nullptr;
    // Set when the program lost the activation to another one: the next
    // activation of the frame comes from outside, not from one of its own
    // dialogs closing.
    bool m_bCameFromOutside = true;
    // An outside-change check waits for the open boxes to end.
    bool m_bCheckWaiting = false;
    std::vector<QPointer<QDockWidget>> m_floatingPanes;
    // The first show sizes the panes of a layout built, not restored.
    bool m_bSizePanes = true;
    std::unique_ptr<CMainFindPanels> m_pFindPanels;
    // The compare window that had the focus last; cleared when the frame
    // gets the focus and when that window closes.
    CViewCompareFrame* m_pActiveCompareFrame = nullptr;
    // The Compare Directories windows, deleted with the frame.
    std::vector<QPointer<QWidget>> m_listDirCompare;
};

// Sees every message the main frame gives a view (null: none). Test seam.
using ViewMessageSpy = std::function<void(CVorlindelView*, uint32_t nMsg, uint64_t wParam, int64_t lParam)>;
void SetViewMessageSpyForTests(ViewMessageSpy spy);

// "&Encrypt/Decrypt Local Files...".
constexpr int ID_ENCRYPT_LOCAL_FILES = 32877;

// The main frame when it is a CMainFrame; null otherwise.
CMainFrame* GetMainFrame();
