#pragma once

#include "app/ui/app_main_frame.h"
#include "document/ui/view_frame_services.h"
#include "editor/edit_host.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>

class CCmdUI;
class CChildFrame;
class CDlgFindReplace;
class CDlgHexInput;
class CMainFindPanels;
class CDlgOutputWindow;
class CVorlindelDoc;
class CVorlindelView;
class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTimer;
class QToolBar;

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
                   public CEditFrameServices {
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
    void ChangeEncodingOfAllDocuments() override;
    void ShowFindPanel(int nPanel) override;
    QStringList GetDocumentPaths() override;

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

    // ---- Documents ----
    // The child frame of the open document with that path (exact), or null.
    CChildFrame* FindChildByPath(const QString& strPath) const;
    CVorlindelDoc* FindDocumentByPath(const QString& strPath) const;
    // A child frame for a new document and its view, shown in the tabs.
    CChildFrame* CreateChildFrame(CVorlindelDoc* pDoc);
    void OnDocumentOpened(const QString& strName);
    int GetDocumentCount() const { return m_nDocumentCount; }
    // The restored "View" placement asks for maximised children; the first
    // document opened takes it over.
    int IsChildMaximizedFlag() const { return m_bChildMaximized; }
    void ClearChildMaximizedFlag() { m_bChildMaximized = 0; }
    // The view of the active child frame, or null.
    CVorlindelView* GetActiveView() const;

    // Find (bFind 1) or replace (0) in the files of the directory list;
    // returns when the dialog has closed and the run is over.
    void FindReplaceInFiles(const QString& strDirList, const QString& strFilter, int bFind, uint32_t nFlags);

    // ---- Commands ----
    // Runs a command of the frame, the application or the active view; 1
    // when the id is handled.
    int OnCommand(int nID);
    void ApplyTheme(int nTheme);
    void OnSetFont();
    void OnSetPrintFont();
    // After a font, theme, colour or option change: every document's view
    // re-reads its text with the new settings.
    void RefreshAllViews();
    // The blink tick of the active view.
    void OnTimer();

    // ---- Command routing ----
    // The update walk of one id: the active view, then the frame; 1 when a
    // target answered (pCmdUI then holds what it set).
    int RouteUpdateCommand(int nID, CCmdUI* pCmdUI);
    // The frame's own update handlers.
    int OnUpdateCommand(int nID, CCmdUI* pCmdUI);
    // Runs the walk for one item, or for every menu item and button; an
    // item no target answers for is enabled.
    void UpdateCommandUI(QAction* pAction);
    void UpdateCommandUI();
    // The find panels: FIND_PANEL_FIND .. FIND_PANEL_REPLACE_IN_FILES.
    CDlgFindReplace* GetFindPanel(int nPanel) const;
    // Find and Replace In Multiple Directories and Files; 0 for other ids.
    int OnFindPanelCommand(int nID);
    // The search messages of the panels: to the active view, Find All and
    // Replace All over all open documents to each document's view.
    int64_t OnFindPanelMessage(uint32_t nMsg, uint64_t wParam, int64_t lParam);

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void CreateMenuBar();
    void CreateToolBars();
    void CreateStatusBar();
    void CreatePanes();
    void SaveBarState();
    void RestoreBarState();
    void UpdateThemeChecks();
    void OnSubWindowActivated(QMdiSubWindow* pWindow);
    // The font command's steps for one entry.
    void SetFontEntry(int nEntry);
    // The find panels and the update walk's triggers.
    void InstallCommandRouting();
    // Every menu item and tool-bar button that carries a command id.
    QList<QAction*> CommandActions() const;

    QMdiArea* m_pMdiArea = nullptr;
    std::vector<QLabel*> m_apPanes;
    CDlgOutputWindow* m_pOutput1 = nullptr;
    CDlgOutputWindow* m_pOutput2 = nullptr;
    std::map<int, QDockWidget*> m_mapPanes;
    std::map<int, QToolBar*> m_mapToolBars;
    std::map<int, QAction*> m_mapCommands;
    QActionGroup* m_pThemeGroup = nullptr;
    QTimer* m_pTimer = nullptr;
    // The popup of a pending hex digit: made hidden with the frame, only
    // shown and hidden until the program ends.
    CDlgHexInput* m_pHexInput = nullptr;
    CEditBase* m_pActiveEdit = nullptr;
    CEditText* m_pActiveText = nullptr;
    QMdiSubWindow* m_pLastActive = nullptr;
    int m_nDocumentCount = 0;
    int m_bChildMaximized = 0;
    // The first show sizes the panes of a layout built, not restored.
    bool m_bSizePanes = true;
    std::unique_ptr<CMainFindPanels> m_pFindPanels;
};

// The main frame when it is a CMainFrame; null otherwise.
CMainFrame* GetMainFrame();
