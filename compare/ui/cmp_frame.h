#pragma once

#include "compare/compare_engine.h"
#include "core/main_frame_services.h"
#include "core/window_messages.h"
#include "document/ui/view_frame_services.h"
#include "search/ui/dlg_find_replace.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <map>

class CCmdUI;
class CDlgCmpDetailBar;
class CDlgOutputWindow;
class CVorlindelView;
class QAction;
class QDockWidget;
class QLabel;
class QSplitter;
class QToolBar;

// The profile group of the compare windows' saved layout (one for all of
// them) and the version the saved state must carry.
inline constexpr const char* CMP_FRAME_PROFILE = "CorvantisCMP8.7.0";
constexpr int CMP_FRAME_STATE_VERSION = 870;

// Documents this long or longer are compared on a worker behind the
// waiting-progress dialog; shorter ones directly.
constexpr int64_t CMP_DIRECT_RUN_BYTES = 1000000;
// A block list shows a line of this many characters or more cut to them
// and "...".
constexpr int64_t CMP_BLOCK_TEXT_LIMIT = 100;

// What the other pane of a compare window receives when one pane scrolled:
// a pair whose synchronisation is off becomes -1, -1; nothing is passed
// when both positions are negative. The other pane is the right one when
// the left one scrolled, else the left one.
struct struCmpScrollPass {
    bool bPass;
    bool bToLeft;
    int nHorzPos;
    int64_t nColumn;
    int nVertPos;
    int64_t nRow;
};
struCmpScrollPass CmpScrollPass(bool bFromLeft, int bSyncHorizontal, int bSyncVertical, int nHorzPos, int64_t nColumn,
                                int nVertPos, int64_t nRow);

// A window in which two documents are compared side by side: a top-level
// window of its own (any number of them), two compare panes in a splitter,
// its own find and replace panels, the "Comparison Result" detail bar and an
// output window in docking panes at the bottom, menu 154, the "Standard" and
// "Find" tool bars, and a status bar with the prompt and the two paths. It
// is the compare engine whose line index the panes show.
//
// Made by: new CCmpFrame, LoadFrame (hidden), SetCompareFlags,
// StartCompare (the run: AttachSourceViews, filling m_LineIndex,
// ShowAlignment and the summary), ShowCompareWindow. It deletes itself once it has closed (Exit, the close
// box, or a source view's CloseFrame).
class CCmpFrame : public QMainWindow,
                  public CCmpEngine,
                  public CViewCompareFrame,
                  public CFindPanelFrame,
                  public CCompareFrameServices,
                  public CMessageTarget {
    Q_OBJECT
public:
    CCmpFrame();
    ~CCmpFrame() override;

    // ---- Making and showing ----
    // Builds the window, hidden: panels, menu bar, tool bars, status bar,
    // panes, docking panes, the saved layout, the menu's texts. 1; 0 when a
    // pane cannot be made (the caller then deletes the window).
    int LoadFrame();
    // 1 ignore leading blanks, 2 trailing ones, 4 case, 8 file encoding.
    void SetCompareFlags(int nFlags);
    // The left pane shows pLeft's document, the right pane pRight's (the
    // same view may be both): the sources leave hex mode and word wrap, the
    // panes are attached (each source lists this window) and become the
    // engine's sources; the left pane becomes the active one when none is.
    // Call again before every comparison.
    void AttachSourceViews(CVorlindelView* pLeft, CVorlindelView* pRight);
    // Once m_LineIndex holds the comparison: both panes show their side of
    // it, the detail bar the two paths and the lines at the carets.
    void ShowAlignment();
    // Shows the window with equal columns, in front and with the focus
    // (nothing once it has closed).
    void ShowCompareWindow();

    // ---- The compare run (cmp_frame_run.cpp) ----
    // Compares pLeft's document (left pane) with pRight's: directly when
    // both are shorter than CMP_DIRECT_RUN_BYTES, else on a worker behind
    // the progress dialog while this window and every compare window of
    // both documents are hidden and both source text windows are busy. The
    // panes, the detail bar and the summary then show the result. 1; 0 when
    // nothing was compared (the slot arrays cannot be had: the message
    // shows and the window closes; or another run is going on).
    int StartCompare(CVorlindelView* pLeft, CVorlindelView* pRight);
    // The worker's part of a run (also the direct path's): the comparison
    // alone, on the frame that g_pWaitingProgress's m_pFrame names. 1; 0
    // without a frame.
    static int RunCompare();
    // Lists every identical or different block in the output window
    // ("Find All Identical" 32935, "Find All Difference" 32932).
    void FindAllIdenticalBlocks() { ListBlocks(true); }
    void FindAllDifferentBlocks() { ListBlocks(false); }

    // ---- Parts, for the run and for tests ----
    CVorlindelView* GetLeftPane() const { return m_pLeftPane; }
    CVorlindelView* GetRightPane() const { return m_pRightPane; }
    CVorlindelView* GetLeftSourceView() const { return m_pLeftSourceView; }
    CVorlindelView* GetRightSourceView() const { return m_pRightSourceView; }
    CDlgCmpDetailBar* GetDetailBar() const { return m_pDetailBar; }
    CDlgFindReplace* GetFindPanel() const { return m_pFindPanel; }
    CDlgFindReplace* GetReplacePanel() const { return m_pReplacePanel; }
    QSplitter* GetSplitter() const { return m_pSplitter; }
    QDockWidget* GetPane(int nID) const;
    QToolBar* GetToolBar(int nID) const;
    // The menu item of a command; null when the menu has none.
    QAction* GetMenuCommand(int nID) const;
    // The actions that carry the accelerator keys (not in any menu).
    QList<QAction*> GetAcceleratorActions() const { return m_listAccelerators; }
    // 0 the message pane (left path until a prompt shows), 1 the right path.
    QString GetStatusPaneText(int nPane) const;

    // ---- What the run, the panes and the panels call ----
    // Shows the output pane with the focus and brings the window forward.
    int ShowOutputWindow() override;

    // CViewCompareFrame
    void CloseFrame() override;
    void Recompare(CVorlindelView* pView) override;
    void SyncScroll(CVorlindelView* pView, int nHorzPos, int64_t nColumn, int nVertPos, int nRow) override;
    void SetActiveCmpView(CVorlindelView* pView) override;
    CVorlindelView* GetActiveCmpView() override { return m_pActiveCmpView; }
    void UpdateFindPanels() override;
    void ShowFrame(int bShow) override;
    void ShowFindPanel(int bReplace) override;
    CDlgOutputWindow* GetOutputWindow() override { return m_pOutput; }
    void ApplyTheme() override;

    // CFindPanelFrame
    int64_t SendFindMessage(uint32_t nMessage, uint64_t wParam) override;
    CEditBase* GetActiveTextEditor() override;
    CDlgOutputWindow* GetResultOutputWindow(int nSearchFlags) override;
    void ShowResults(int nSearchFlags) override;
    void FindReplaceInFiles(const QString&, const QString&, int, int) override {}

    // CCompareFrameServices
    int GoToFileLine(const QString& strPath, int64_t nLine) override;
    int GoToLinePair(int64_t nLeftLine, int64_t nRightLine, int bFollow) override;
    void ShowComparedLines() override;

    // ---- Commands and messages (cmp_frame_commands.cpp) ----
    // Runs a command: the window's own, else the routed pane's, else the
    // application's. 1 when one of them handled it.
    int OnCommand(int nID);
    // The window's update handlers (check marks); 1 when it answers.
    int OnUpdateCommand(int nID, CCmdUI* pCmdUI);
    // The update walk for one action: the window, then the routed pane; an
    // id nobody answers for is enabled.
    void UpdateCommandUI(QAction* pAction);
    void UpdateCommandUI();
    // The find messages of its panels and WM_SHOW_COMPARED_LINES.
    int64_t WindowProc(uint32_t nMsg, uint64_t wParam, int64_t lParam) override;
    // A docking pane is about to show (code 1): a pane still holding its
    // placeholder gets its window and its translated title.
    int OnDockingPaneNotify(int nCode, int nPaneID);

    // Sees every message the window gives a pane (null: none). Test seam.
    using PaneMessageSpy = std::function<void(CVorlindelView*, uint32_t nMsg, uint64_t wParam, int64_t lParam)>;
    static void SetPaneMessageSpyForTests(PaneMessageSpy spy);

    // ---- Fields ----
    CVorlindelView* m_pActiveCmpView = nullptr;
    QString m_strLeftPath;
    QString m_strRightPath;
    int m_bSyncHorizontal = 1;
    int m_bSyncVertical = 1;

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void CreatePanels();
    void CreateMenus();
    void CreateToolBars();
    void CreateAccelerators();
    void CreateStatusBar();
    void CreateSplitter();
    void CreateDockingPanes();
    void RestoreLayout();
    void SaveLayout();
    // The closing steps; once.
    void OnClose();
    // Both columns half the outer width, at least 10.
    void EqualizeColumns();
    // Grows the window to its size hint and keeps it on its screen.
    void FitToContent();
    // The status bar's two paths.
    void ShowPaths();
    // The pane commands go to: the active one, else the one holding the
    // focus, else the left one.
    CVorlindelView* RoutedPane() const;
    void SendToPane(CVorlindelView* pPane, uint32_t nMsg, uint64_t wParam, int64_t lParam);
    void OnBlockJump(int nID);
    void TogglePane(int nID);
    void NextPane(bool bPrevious);
    // Converts a 0-based document line to the pane's row.
    static int64_t RowOfLine(CVorlindelView* pPane, int64_t nLine);
    void WriteSummary(uint32_t nMsg, uint64_t wParam, int nFiles);
    // The run's summary in the detail bar.
    void WriteCompareSummary();
    // Whether the last row pairs the two sides' empty last lines (no line
    // of either text), as identical.
    bool LastRowPairsEmptyEnds();
    void ListBlocks(bool bIdentical);
    // One side of a block's output line: the text of the row's line (cut),
    // and its 1-based number in *pnLine; false for a gap row.
    bool BlockSideText(CVorlindelView* pPane, int64_t nRow, int bLeft, QString& strText, int64_t* pnLine);
    QList<QAction*> CommandActions() const;

    CDlgFindReplace* m_pFindPanel = nullptr;
    CDlgFindReplace* m_pReplacePanel = nullptr;
    CDlgCmpDetailBar* m_pDetailBar = nullptr;
    CDlgOutputWindow* m_pOutput = nullptr;
    CVorlindelView* m_pLeftPane = nullptr;
    CVorlindelView* m_pRightPane = nullptr;
    CVorlindelView* m_pLeftSourceView = nullptr;
    CVorlindelView* m_pRightSourceView = nullptr;
    QSplitter* m_pSplitter = nullptr;
    QLabel* m_apStatusPanes[2] = {nullptr, nullptr};
    std::map<int, QDockWidget*> m_mapPanes;
    std::map<int, QToolBar*> m_mapToolBars;
    std::map<int, QAction*> m_mapCommands;
    QList<QAction*> m_listAccelerators;
    bool m_bClosed = false;
    // The first show sizes the docking panes of a layout built, not restored.
    bool m_bSizePanes = true;
};
