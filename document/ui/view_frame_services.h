#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <cstdint>

class CCmdUI;
class CDlgFindReplace;
class CDlgOutputWindow;
class CEditBase;
class QPrinter;
class CEditText;
class CVorlindelDoc;
class CVorlindelView;

// What a view asks of a compare window that shows its document (as a
// source view) or holds it (as a pane). The compare window implements it.
class CViewCompareFrame {
public:
    virtual ~CViewCompareFrame() = default;

    // WM_CLOSE: the window closes (and calls RemoveCompareFrame on its
    // source views).
    virtual void CloseFrame() = 0;
    // Compares again after an edit or save of the view's document.
    virtual void Recompare(CVorlindelView* pView) = 0;
    // A pane scrolled: the other pane follows when synchronised. Negative
    // values leave that direction alone.
    virtual void SyncScroll(CVorlindelView* pView, int nHorzPos, int64_t nColumn, int nVertPos, int nRow) = 0;
    virtual void SetActiveCmpView(CVorlindelView* pView) = 0;
    // The focused pane; the blink tick goes there.
    virtual CVorlindelView* GetActiveCmpView() = 0;
    // The visible find and replace panels re-read their scope controls.
    virtual void UpdateFindPanels() = 0;
    virtual void ShowFrame(int bShow) = 0;
    // Shows the window's find panel (bReplace 0) or its replace panel (1)
    // and hides the other.
    virtual void ShowFindPanel(int /*bReplace*/) {}
    // The window's own output window for its panes' searches.
    virtual CDlgOutputWindow* GetOutputWindow() { return nullptr; }
    // Shows that output window and brings the window to the front.
    virtual int ShowOutputWindow() { return 0; }
    // The theme changed: the window re-applies what it takes from it.
    virtual void ApplyTheme() {}
};

// Flags of ActivateDocumentByPath.
constexpr int ADP_ACTIVATE = 0x1;
constexpr int ADP_SELECT_IN_TREE = 0x8;
constexpr int ADP_REMEMBER_FOLDER = 0x10;
constexpr int ADP_MARK_MODIFIED = 0x20;
constexpr int ADP_UNMARK_MODIFIED = 0x40;

// What a view needs of the main frame: the status panes, the registration
// of the active editor, activation by path, the find panels and the active
// compare window. The main frame installs it; without one the view shows
// nothing there. UI thread only.
class CViewFrameServices {
public:
    virtual ~CViewFrameServices() = default;

    // Flag 0x1 activates the document's child frame, 0x8 selects its node in
    // the file tree, 0x10 makes its folder the Open dialog's, 0x20 and 0x40
    // add or remove the node's "*"; the path always goes to the top of the
    // recent-files pane.
    virtual void ActivateDocumentByPath(const QString& strPath, int nFlags) = 0;
    // The editor window commands and panels work on, and the text window of
    // the same view; (null, null) forgets them.
    virtual void SetActiveEdit(CEditBase* pEdit, CEditText* pText) = 0;
    virtual CEditText* GetActiveEditView() = 0;

    // Status panes: 1 line end, 2 encoding, 3 "BOM: " + text, 8 column mode.
    virtual void SetStatusFormat(uint32_t nFlags, const QString& strBom) = 0;
    virtual void ClearStatusFormat() = 0;
    virtual void ClearStatusEncoding() = 0;
    // Panes 6 and 7 from a shown row and position of the registered editor,
    // pane 0 its selection status.
    virtual void SetStatusPosition(int64_t nRow, int64_t nPosition) = 0;
    virtual void SetStatusInsertMode(int bOverwrite) = 0;
    virtual void SetStatusSize(int64_t nLength) = 0;
    virtual void SetStatusText(const QString& strText) = 0;
    // The main window's caption, shown at once.
    virtual void SetMainWindowText(const QString& strText) = 0;

    // Mode 5 shows the hex-input popup with the text, 0 hides it.
    virtual void ShowHexInputBar(int nMode, const QString& strText) = 0;
    // Records whether the active child frame is maximised.
    virtual void UpdateChildMaximized() = 0;
    // The visible find panels re-read the column-mode state.
    virtual void RefreshFindDialogs() = 0;
    // Gives the focus to the first visible of the find, replace, find in
    // files and replace in files panels; false when none is visible.
    virtual bool FocusVisibleFindPanel() = 0;
    // The compare window that had the focus last, or null; a compare window
    // records itself when it gets the focus and is forgotten when it closes
    // (only when it is the one recorded) or the main frame gets the focus.
    virtual CViewCompareFrame* GetActiveCompareFrame() = 0;
    virtual void SetActiveCompareFrame(CViewCompareFrame* /*pFrame*/) {}
    virtual void ForgetCompareFrame(CViewCompareFrame* /*pFrame*/) {}
    // A command of another window that neither it nor its view handles goes
    // to the application (About, New, Open); 1 when handled.
    virtual int RunApplicationCommand(int /*nID*/) { return 0; }
    // The first key that runs a command; empty when it has none.
    virtual QKeySequence GetCommandKey(int /*nID*/) const { return {}; }
    // Sends WM_APPLY_FILE_FORMAT to the view of every open document, until
    // the series' export question is answered with Cancel.
    virtual void ChangeEncodingOfAllDocuments() {}
    // Shows one of the four find panels and hides the other three.
    virtual void ShowFindPanel(int /*nPanel*/) {}
    // Closes the open documents of these paths through the main frame's
    // CloseDocuments, which asks to save each changed one.
    virtual void CloseDocumentsByPath(const QStringList& /*paths*/) {}
    // The paths of the open documents, in the order of the document list.
    virtual QStringList GetDocumentPaths() { return {}; }
    // Compare and Merge Files: with more than one document open, the choice
    // of two of them (offered the paths; null: every open document) and a
    // compare window of their views.
    virtual void CompareAndMergeFiles(const QStringList* /*pPaths*/) {}
    // The application's printer, which "P&rint Setup..." edits and every
    // print job uses; null when the frame has none.
    virtual QPrinter* GetPrinter() { return nullptr; }
    // Opens the document of the path, or activates it when it is open; with
    // bAsk an open one is re-opened when the user says so, through the
    // re-open question. The new document, or null when it was only
    // activated or could not be opened (the open reported why).
    virtual CVorlindelDoc* OpenOrActivateDocument(const QString& /*strPath*/, int /*bAsk*/) { return nullptr; }
    // Forgets an answer "to all" of the re-open question, so that it holds
    // for one series of opens only.
    virtual void ResetReopenAnswer() {}
    // The open document of that path (exact), or null.
    virtual CVorlindelDoc* FindDocumentByPath(const QString& /*strPath*/) const { return nullptr; }
    // Close All: 1 when every document closed, 0 after Cancel or a failed
    // save.
    virtual int CloseAllDocuments() { return 1; }
    // The file group pane shows the committed groups again (after the
    // manager saved).
    virtual void RefreshFileGroupPane() {}
    // Makes the text the whole path list of group nIndex (0 is group 1) and
    // writes the groups' file; an index that names no group changes nothing.
    virtual void SetFileGroupPathList(int /*nIndex*/, const QString& /*strPathList*/) {}
    // The file group manager with its path list preset; 1 when it closed
    // with OK.
    virtual int RunFileGroupManager(const QString& /*strInitialPathList*/) { return 0; }
    // The string window's insertion into the active text (flag 1: the text
    // replaces the selection; 0: the text before it and the after-text
    // after it); a hex window leaves hex mode first.
    virtual void InsertStringIntoActiveFile(int /*nFlag*/, const QString& /*strText*/, const QString& /*strAfterText*/) {}
    // One of the main frame's four find panels, or null.
    virtual CDlgFindReplace* GetFindPanel(int /*nPanel*/) const { return nullptr; }
    // The path of the active view's document; empty when none.
    virtual QString GetActiveDocumentPath() const { return {}; }
    // The command "E&dit String Table...": the manager, then the string
    // window refreshed when it saved.
    virtual void EditStringTable() {}
    // The names of the file groups, in their order.
    virtual QStringList GetFileGroupNames() const { return {}; }
    // A command chosen in a view's popup menu that the view does not take
    // (its "&Close"): the frame runs it for that view; 1 when handled.
    virtual int RunViewCommand(CVorlindelView* /*pView*/, int /*nID*/) { return 0; }
    // The command "Edit File &Group/Bookmark...": the manager, then the file
    // group pane refreshed when it saved.
    virtual void EditFileGroups() {}
    // The update handlers after the view's for an item of a view's popup
    // menu (the frame's, then the application's); 1 when one answered.
    virtual int UpdateFrameCommand(int /*nID*/, CCmdUI* /*pCmdUI*/) { return 0; }
};

// The four find panels of the main frame (ShowFindPanel).
enum : int {
    FIND_PANEL_FIND = 0,
    FIND_PANEL_REPLACE = 1,
    FIND_PANEL_FIND_IN_FILES = 2,
    FIND_PANEL_REPLACE_IN_FILES = 3,
};

void SetViewFrameServices(CViewFrameServices* pServices);
CViewFrameServices* GetViewFrameServices();
