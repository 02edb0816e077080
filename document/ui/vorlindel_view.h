#pragma once

#include "core/window_messages.h"
#include "document/view_messages.h"

#include <QByteArray>
#include <QWidget>

#include <cstdint>
#include <list>
#include <memory>

class CCmdUI;
class CDlgOutputWindow;
class CDynamicBuffer;
class CEditBase;
class CEditBin;
class CEditHostWidget;
class CEditText;
class CViewCompareFrame;
class CVorlindelDoc;
class QMenu;
class QPaintDevice;
class QPainter;
class QPrinter;
class QScrollBar;
struct CPrintInfo;
enum class PrintRelayout : int;

// Scroll-bar codes of OnVScroll and OnHScroll.
enum : int {
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_LEFT = 6,
    SB_BOTTOM = 7,
    SB_RIGHT = 7,
};

// View flag bits (m_nViewFlags).
constexpr uint32_t VF_COMPARE_PANE = 0x1;
constexpr uint32_t VF_TITLE_MARKED = 0x4;
constexpr uint32_t VF_SKIP_BLINK = 0x8;

// Largest first row up to which the vertical bar counts rows; above it the
// bar works in steps of a range 0 to 1000.
constexpr int64_t VIEW_SCALED_RANGE = 1000;

// The client window of a document's child frame. It owns a text window and
// a hex window over the document's buffer (each shown by its widget host),
// shows exactly one of them (the active editor) and carries two scroll bars
// of its own beside it, laid out by hand. It draws nothing itself.
// The folding commands.
constexpr int ID_FOLD_SELECT_BETWEEN_TAGS = 32981;
constexpr int ID_FOLD_MARK_AS_CODE_BLOCK = 33033;
constexpr int ID_FOLD_EXPAND_ALL = 33037;
constexpr int ID_FOLD_COLLAPSE_ALL = 33038;
constexpr int ID_FOLD_EXPAND_COLLAPSE = 33039;

class CVorlindelView : public QWidget, public CViewMessages, public CMessageTarget {
    Q_OBJECT
public:
    // Creates the bars and both editor windows and registers with the
    // document as one of its views (null: a view without a document, a
    // compare pane before it is attached).
    explicit CVorlindelView(CVorlindelDoc* pDoc, QWidget* pParent = nullptr);
    ~CVorlindelView() override;

    CVorlindelDoc* GetDocument() const { return m_pDocument; }
    CEditText* GetTextEdit() const { return m_pTextEdit; }
    CEditBin* GetHexEdit() const { return m_pHexEdit; }
    CEditBase* GetActiveEdit() const { return m_pActiveEdit; }
    CEditHostWidget* GetTextHost() const { return m_pTextHost; }
    CEditHostWidget* GetHexHost() const { return m_pHexHost; }
    QScrollBar* GetHorzBar() const { return m_wndHorzBar; }
    QScrollBar* GetVertBar() const { return m_wndVertBar; }
    CDynamicBuffer* GetBuffer() const { return m_pBuffer; }

    // A bar's range and page as set (the largest position the thumb can
    // reach is max - page + 1), and its position.
    struct struBarInfo {
        int nMin;
        int nMax;
        int nPage;
        int nPos;
    };
    struBarInfo GetBarInfo(bool bVertical) const;

    // ---- The document's requests ----
    int LoadDocumentIntoEditors(int bBusy) override;
    void UpdateTitleAndStatus() override;
    void UpdateFileType() override;
    void ReloadText() override;
    void NotifyMoved() override;
    void FocusView() override;
    // The view's window title follows the document's (the child frame
    // shows it).
    void OnTitleChanged() override;
    int64_t OnDocumentMessage(CVorlindelDoc* pDoc, uint32_t nMsg, uint64_t wParam, int64_t lParam) override;

    // The private messages; others are ignored.
    int64_t WindowProc(uint32_t nMsg, uint64_t wParam, int64_t lParam) override;

    // ---- Layout, modes and focus ----
    void LayoutEditor();
    void OnHexMode() override;
    void OnWordWrap() override;
    void OnColumnMode() override;
    void ApplyFileFormat() override;
    // ApplyFileFormat; false when the user kept the text rather than lose
    // characters the chosen encoding cannot hold.
    bool ApplyFileFormatAsked();
    // The folding commands of the text window: whether one is enabled now,
    // and running it (the expand/collapse dialog first); 1 when it ran.
    int IsFoldCommandEnabled(int nID);
    int OnFoldCommand(int nID);
    // Command "Change &File Encoding...": the dialog, then this document or
    // every open one.
    void OnChangeFileEncoding();
    // Command "Go to...": the dialog, then the jump on document lines.
    void OnGoTo();
    // The first target of a command: runs it on the active editor, the text
    // window, the hex window or the document. 1 when the view handled it.
    int OnCommand(int nID);
    // Whether the view has a handler for the command (whatever its state).
    static bool HandlesCommand(int nID);
    // The text window's editing commands; 0 for an id that is none of them.
    int OnTextCommand(int nID, bool bHex);
    // The update walk's first target: enables, disables or checks the
    // command's item; 1 when the view answers for the id (it may leave the
    // item untouched), 0 when the walk goes on.
    int OnUpdateCommand(int nID, CCmdUI* pCmdUI);
    // The clipboard commands (a compare window calls them on its pane).
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    // "Find..." (bReplace 0) and "Replace..." (1): the preset from the
    // selection, then one panel shown.
    void OnEditFind(int bReplace);
    // F3 (bPrevious 0) and Ctrl+F3 (1): the last panel search again, one
    // step from the caret; before any search the Find panel.
    void OnFindNextCommand(int bPrevious);
    // The four Save As variants with and without encryption, to a file or
    // to an FTP site.
    void OnSaveAsEncryption(int bEncrypt, int bFtp);
    // Closes every other open document, with the save questions.
    void OnCloseAllButThis();
    void OnEditUndo();
    void OnEditRedo();
    void OnFileSave();
    // Date, Time, Date and Time ("%x", "%X", "%c") and Customized Date and
    // Time (the setting, stored with its default when empty): the current
    // local time at the caret of the text window, as one version; nothing
    // in hex mode or when the format gives no text.
    void OnInsertDate();
    void OnInsertTime();
    void OnInsertDateTime();
    void OnInsertCustomDateTime();
    // Replace All with the blank-line patterns over the whole document, the
    // report alone in a cleared output window.
    void OnRemoveBlankLines();
    void OnRemoveRedundantBlankLines();

    // ---- The popup menu (view_context_menu.cpp) ----
    // A right click in either editor window: the menu at the screen point,
    // then the chosen command.
    void OnContextMenu(QPoint ptScreen);
    // Menu 9979 in a compare pane, else 183, translated and with its states
    // and file groups as they stand now; each item's command id is its data.
    std::unique_ptr<QMenu> BuildContextMenu();
    // A command chosen in the menu: the view's, else the main frame's.
    int RunContextCommand(int nID);

    // ---- The document's path elsewhere ----
    // The document's path followed by the active window's position tag: one
    // line of a file group's path list.
    QString GetPathWithPosition();
    void OnCopyFilePath();
    void OnCopyFileName();
    // File Group/Bookmark 1 to 10: the position entry becomes the group's
    // whole path list.
    void OnSetFileGroup(int nID);
    // The file group manager preset with the position entry; the file group
    // pane shows the groups again after OK.
    void OnMoreFileGroups();
    void OnSaveAsWithOldDirectoryStructure();
    // ---- Replacing the document's text and closing ----
    void HideHexInputBar() override;
    int ReleaseBuffer() override;
    void SaveTopOffset() override;
    void SetSkipBlink(int bSkip) override;
    uint32_t GetActiveEditFlags() override;
    void RestoreEditModes(uint32_t nOldFlags) override;
    void RestoreReplaceSelection(uint32_t nFlags) override;
    int64_t GetCaretOffset() override;
    void PlaceCaretAfterReload(int64_t nOffset) override;
    void RefreshAfterReload() override;
    int RunLongJob(const QString& strTask, int64_t nBytes, const std::function<void()>& fnWork) override;
    void RefreshAfterJob() override;
    bool HasWindow() override { return !m_bDestroyed; }
    void DestroyFrame() override;
    bool ConfirmSave() override;
    QString GetSelectionStatusText();
    QString GetPositionTag();
    // The frame activated (or deactivated) this view.
    void OnActivateView(bool bActivate);

    // ---- Scroll bars, blink, title and status ----
    void UpdateScrollBars(uint64_t nBits) override;
    void OnVScroll(int nCode, int nPosition);
    void OnHScroll(int nCode, int nPosition);
    // One wheel step: nDelta's sign gives the direction; pt in screen
    // coordinates. Returns true.
    bool OnMouseWheel(int nDelta, QPoint pt);
    int RecomputeVertRange();
    void SetScrollPositions(int nHorzPos, int64_t nColumn, int nVertPos, int64_t nRow);
    void OnTimer();
    void BlinkCaret();

    // ---- Compare windows ----
    bool IsComparePaneView() const { return (m_nViewFlags & VF_COMPARE_PANE) != 0; }
    // An editor window is busy: loading, or lent to a job on a worker.
    bool IsBusy() const;
    // The view's side of CEditBase::PutOffWhileBusy: while either window is
    // busy, what the view would read or change of the text (layout, wrap,
    // bars) is recorded in the busy windows for their last EndBusy.
    bool PutOffWhileBusy(unsigned nWhat);
    // A compare window that shows this view's document (one entry per pane
    // that shows it).
    void AddCompareFrame(CViewCompareFrame* pFrame);
    int RemoveCompareFrame(CViewCompareFrame* pFrame);
    void CloseCompareFrames() override;
    void ShowCompareFrames();
    void HideCompareFrames();
    int HasCompareFrames() const { return m_listCmpFrames.empty() ? 0 : 1; }
    void LeaveHexAndWordWrap();
    // In a pane: the compare window that holds it.
    void SetCompareFrame(CViewCompareFrame* pFrame) { m_pCmpFrame = pFrame; }

    // ---- The view as a compare pane ----
    // Makes this view a pane of pFrame that shows pSource's document: it
    // shares the source's buffer, line index, adapter, file type and flag
    // word, and the source lists pFrame (on the first attachment only). The
    // frame calls it before every comparison, then sets EF_COMPARE_MODE and
    // the alignment. It touches no widget, so a compare run may call it from
    // its worker; the frame lays the pane out (LayoutEditor) on the UI
    // thread.
    void AttachToSourceView(CVorlindelView* pSource, CViewCompareFrame* pFrame);
    CVorlindelView* GetSourceView() const { return m_pSourceView; }
    CViewCompareFrame* GetCompareFrame() const { return m_pCmpFrame; }
    // Makes this pane its compare window's focused pane (a left button press
    // in either editor window, before the editor handles it).
    void ActivateInCompareFrame();
    // Caret and anchor to the start of a compare row, the row half a page
    // below the top.
    void GoToRow(int64_t nRow);
    // The aligned rows; the side's identical and different rows (gap rows
    // count as neither) go to the pointers that are not null.
    int64_t CountCompareRows(int64_t* pnIdentical, int64_t* pnDifferent);
    // The caret row through the alignment: its text (NUL as a blank, at most
    // ROW_MAX_BYTES units) and its raw bytes with the line end. A gap row
    // gives an empty text and no bytes.
    QString GetCaretRowText();
    QByteArray GetCaretViewLine();

    // ---- Printing (view_print.cpp) ----
    // "&Print..." (the print dialog, then the job; bDirect: no dialog, the
    // printer as set up) and "Print Pre&view" (the job runs while the
    // preview is open, which draws only the page it shows). The active
    // editor window prints: the text window wrapped to the page, or the hex
    // window's rows. A large text is laid out, and many pages are printed,
    // behind the progress dialog, which offers Stop.
    void OnFilePrint(int bDirect);
    void OnFilePrintPreview();
    // The print steps in the order the handlers call them.
    // The print dialog (not for a direct print or a preview); 0 when it is
    // cancelled. The pages chosen go to pInfo.
    int OnPreparePrinting(CPrintInfo* pInfo);
    void OnPrepareDC(QPainter* pPainter, CPrintInfo* pInfo);
    // Lays the pages out for the device (the printer, or any paint device
    // of a page), sets the page count and makes the window print: busy,
    // caret and anchor set aside, the print index in place of its own. 0
    // when the job is refused (the print font cannot be made, or the page
    // has no room for a row), after a message and with nothing changed, or
    // when the user stopped the layout: then the window is as it was (the
    // compare windows stay closed).
    int OnBeginPrinting(QPaintDevice* pPrinter, CPrintInfo* pInfo);
    // Page m_nCurPage with its header and footer.
    void OnPrint(QPainter* pPainter, CPrintInfo* pInfo);
    // The window exactly as before the job, and no longer busy.
    void OnEndPrinting(CPrintInfo* pInfo);
    // The text of a header or footer slot: 1 the file name, 2 the date and
    // time ("%c"), 3 the page and the page count; empty for any other.
    QString FormatPrintSlot(int nSlot, unsigned nPage, unsigned nPageCount);
    // The application's printer through the frame; without a frame, the
    // view's own.
    QPrinter* GetPrinter();

    // ---- Fields, in declaration order ----
    CDynamicBuffer* m_pBuffer = nullptr;
    CVorlindelView* m_pSourceView = nullptr;
    int m_bAttachedToSource = 0;
    int m_nScrollBarSize = 16;
    QScrollBar* m_wndHorzBar = nullptr;
    QScrollBar* m_wndVertBar = nullptr;
    CEditBase* m_pActiveEdit = nullptr;
    CEditBin* m_pHexEdit = nullptr;
    CEditText* m_pTextEdit = nullptr;
    CViewCompareFrame* m_pCmpFrame = nullptr;
    std::list<CViewCompareFrame*> m_listCmpFrames;
    // m_nSavedVersion lives in CDocumentView.
    uint32_t m_nViewFlags = 0;
    int m_bPrinting = 0;

protected:
    // The operations the message handling runs on.
    void RegisterActiveEdit() override;
    void Recompare() override;
    int GetActiveUndoVersion() override;
    int IsHexActive() override;
    int IsWordWrap() override;
    void ExpandAroundCaret() override;
    int PrepareSearch(uint64_t nFlags, int bPlain) override;
    void FindAllInActive(uint64_t nFlags) override;
    void FindNextInActive(uint64_t nFlags) override;
    void FindPreviousInActive(uint64_t nFlags) override;
    void ReplaceNextInActive(uint64_t nFlags) override;
    void ReplaceAllInActive(uint64_t nFlags) override;
    int64_t ReplaceAllToFileInActive(uint64_t nFlags, int fd) override;
    void TakeOverResultFile(const QString& strPath, int hResult) override;
    int64_t GetActiveTextLength() override;
    int IsActiveTextEncrypted() const override;
    void GoToLineInActive(int64_t nLine) override;
    void FocusActiveEdit() override;
    void InvalidateActive() override;
    int IsComparePane() override;
    void SetWaitCursor(int bOn) override;

    void resizeEvent(QResizeEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    // The editor windows' long jobs stay on this thread while compare
    // windows read the text (always in a pane).
    void MarkReadBeside(bool bReadBeside);
    // The window a Replace All of these flags works in.
    CEditBase* ReplaceAllEdit(uint64_t nFlags) const;
    void OnCreate();
    void OnDestroy();
    void OnSize();
    void OnSetFocus();
    CEditHostWidget* HostOf(CEditBase* pEdit) const;
    // Where the view's searches write and the path they name: in a pane the
    // compare window's output window and the text window's copy of the
    // path, else the main frame's output window for the flags and the
    // document's path.
    CDlgOutputWindow* SearchOutputWindow(uint64_t nFlags) const;
    QString SearchFilePath() const override;
    void InsertCurrentDateTime(const QString& strFormat);
    void RemoveBlankLines(bool bRedundant);
    // Shows the status format panes for the active editor.
    void ShowStatusFormat();
    // The bar's logical range, page and position (Windows-style: the thumb
    // reaches max - page + 1).
    void SetBarRange(QScrollBar* pBar, int nMax, int nPage, bool bSetPage);
    void SetBarPos(QScrollBar* pBar, int nPos);
    int BarPos(QScrollBar* pBar) const;
    int BarMax(QScrollBar* pBar) const;
    void OnBarAction(QScrollBar* pBar, int nAction);
    // Sums small wheel steps; returns the number of whole steps (signed).
    int TakeWheelSteps(int nDelta);

    CVorlindelDoc* m_pDocument = nullptr;
    CEditHostWidget* m_pTextHost = nullptr;
    CEditHostWidget* m_pHexHost = nullptr;
    struct struBarRange {
        int nMax = 1;
        int nPage = 0;
    } m_horzRange, m_vertRange;
    bool m_bSettingBar = false;
    int m_nWheelSum = 0;
    bool m_bDestroyed = false;

    // The page layout of a print job: the print area and the margins in
    // the device's pixels, the y of the first row; false (after a message)
    // when the font cannot be made or no row fits.
    struct struPrintLayout {
        int nWidth = 0;
        int nHeight = 0;
        int nLeft = 0;
        int nTop = 0;
        int nRight = 0;
        int nBottom = 0;
        int nTextTop = 0;
    };
    bool MakePrintLayout(QPaintDevice* pPrinter, struPrintLayout& layout, bool bQuiet);
    // The layout given to the active window, its pages built and counted;
    // false when the user stopped it (the print index is then partial, and
    // in place of the window's own).
    bool LayOutPrintPages(const struPrintLayout& layout, CPrintInfo* pInfo);
    // The running job's pages laid out again when the printer's page
    // set-up changed (in the preview, or in the print dialog it opens).
    PrintRelayout LayOutJobAgain(QPrinter* pPrinter, CPrintInfo* pInfo);
    // Page nPage of the running job on a painter of the job's device pixels.
    void DrawPrintPage(QPainter* pPainter, CPrintInfo* pInfo, unsigned nPage);
    // The pages pInfo asks for, of the running job, on the printer.
    enum class PrintRun { Done, NotStarted, Stopped };
    PrintRun PrintPages(QPrinter* pPrinter, CPrintInfo* pInfo);
    // The preview's side of the running job.
    class CPreviewJob;
    // The device metrics the running job is laid out for.
    struct struPrintDevice {
        int nWidth = 0;
        int nHeight = 0;
        int nDpiX = 0;
        int nDpiY = 0;
        bool operator==(const struPrintDevice&) const = default;
    } m_printDevice;
    static struPrintDevice PrintDeviceOf(QPaintDevice* pDevice);
    // The text window's encoding when the job began: a print scan that
    // proves the text UTF-8 makes the window index it again at the end.
    int m_nEncodingBeforePrint = 0;
    std::unique_ptr<QPrinter> m_pOwnPrinter;
};

// Scales a row to a position of the scaled vertical bar (nearest step).
int ScaleRowToBar(int64_t nRow, int64_t nMaxRow);
