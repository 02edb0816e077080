#pragma once

#include "core/search_flags.h"
#include "editor/edit_flags.h"
#include "platform/cobject.h"

#include <QPoint>
#include <QString>

#include <atomic>
#include <vector>
#include <cstdint>

class CDynamicBuffer;
class CEditText;
class CCmpLineIndex;
class CDlgOutputWindow;
class CMemoryPool;
class CEditDC;
class CEditWindowHost;
class CDocLineSource;
class CPatternEngine;

// ---- Module-wide state of the editor windows (one copy for all windows) ----

// The editor unit's pool: line trees, print trees and document buffers are
// registered in it. It is never destroyed (edit_base.cpp).
extern CMemoryPool& g_poolEditor;

// Replace All works in place up to this text length (set from the settings).
extern int64_t g_nReplaceAllInPlaceLimit;
// Byte offset of the first visible row kept across a text/hex switch; 0 none.
extern int64_t g_nSavedTopOffset;

// Editor font metrics, filled by CSetFont through ApplyCharWidthTable.
constexpr int CHAR_WIDTH_TABLE_SIZE = 65536;
extern int g_anCharWidth[CHAR_WIDTH_TABLE_SIZE];
extern int g_nRowHeight;
extern int g_nMaxCharWidth;
extern int g_nMinCharWidth;
extern int g_nDigitWidth;
extern int g_nSpaceWidth;
extern int g_nTabPixelWidth;
extern int g_nSmallRowHeight;

// The shared row buffers: one row of the line index (at most 65,535 bytes,
// the length field of a line entry) with room for four zero bytes after
// it, and its text with a terminator. Not locked; a result left in one is
// valid until the next call that uses the same buffer. The second pair
// serves the conversions that run while a caller keeps a row in the first.
constexpr int ROW_MAX_BYTES = 65535;
constexpr int ROW_BYTES_SIZE = ROW_MAX_BYTES + 4;
constexpr int ROW_TEXT_SIZE = ROW_MAX_BYTES + 1;
extern char g_szRowBytes[ROW_BYTES_SIZE];
extern char16_t g_szRowText[ROW_TEXT_SIZE];
extern char g_szRowBytes2[ROW_BYTES_SIZE];
extern char16_t g_szRowText2[ROW_TEXT_SIZE];
// What a typed key may insert: a line end, a whole row's leading blanks and
// one indent; the output of TranslateTypedChar holds this many units.
constexpr int TYPED_TEXT_SIZE = ROW_TEXT_SIZE + 256;

// Printer metrics, filled when a print job begins: the width of every UTF-16
// unit in the print font, the space width and the tab width in pixels.
extern int g_arrPrintCharWidths[CHAR_WIDTH_TABLE_SIZE];
extern int g_nPrintSpaceWidth;
extern int g_nPrintTabWidth;
// The print font's row height, widest and narrowest character (units from
// U+4000 on counted at half width) and widest of "0"-"9" and "A"-"F".
extern int g_nPrintRowHeight;
extern int g_nPrintMaxCharWidth;
extern int g_nPrintMinCharWidth;
extern int g_nPrintDigitWidth;
// The page's margins in printer pixels and the y of the first row of text.
extern int g_nPrintLeftMargin;
extern int g_nPrintTopMargin;
extern int g_nPrintRightMargin;
extern int g_nPrintBottomMargin;
extern int g_nPrintTextTop;

// The printer counterpart of ApplyCharWidthTable: the table of a new print
// font and its row height give every printer metric above. U+0000 takes
// the width of U+0014; CR, LF, U+FEFF, U+FFFE and low surrogates get 0.
void ApplyPrintCharWidthTable(const int* pWidths, int nRowHeight, int nTabSize);

// Takes a measured width table (one width per UTF-16 unit) and the row
// height of a new editor font and derives every editor metric from them.
// A low surrogate gets width 0 (its pair's width sits on the high unit);
// CR, LF, U+FEFF and U+FFFE get 0; the tab gets the space width times
// nTabSize. Nothing is drawn or measured here.
void ApplyCharWidthTable(const int* pWidths, int nRowHeight, int nTabSize);

// Display settings of the text window, read at start-up and by the options.
extern int g_bShowLineNumbers;          // SHOW_LINE_NUMBERS, on unless "N..."
extern int g_bDrawVerticalIndentLines;  // DRAW_VERTICAL_INDENT_LINES, on unless "N..."
extern int g_bHighlightSelectedWords;   // HIGHLIGHT_SELECTED_WORDS, on unless "N..."
extern int g_bTextShowHiddenCharacters; // TEXT_SHOW_HIDDEN_CHARACTERS, on only "Y..."
// Reads the four settings above with their rules.
void ReadEditorDisplaySettings();

// The first window of a pattern Find Previous, in bytes before the caret
// (1 MiB; each next window doubles it).
void SetFindPreviousWindow(int64_t nBytes);
int64_t GetFindPreviousWindow();

// Where CEditBase::GetSelectionForSearch puts a selection for the find
// panel; by default the panel's preset (its counts and the first row-buffer
// pair).
struct struFindPreset {
    int* pnBytes = &g_nFindPresetBytes;
    int* pnChars = &g_nFindPresetChars;
    char* pBytes = g_szRowBytes;
    char16_t* pText = g_szRowText;
};

// A selection of this many bytes or more is not taken as a find preset.
constexpr int FIND_PRESET_MAX_BYTES = 10000;
// Units of a preset's text buffer.
constexpr int FIND_PRESET_TEXT_UNITS = 50000;

// The selection (first offset, distance of its end from the text's end)
// that Replace All to a file saved for the view to restore.
extern int64_t g_nSavedSelectionHead;
extern int64_t g_nSavedSelectionTail;

// ---- The editor window base ----

class CEditBase : public CObject {
public:
    CEditBase();
    ~CEditBase() override;

    CEditBase(const CEditBase&) = delete;
    CEditBase& operator=(const CEditBase&) = delete;

    // Busy guard. Nested: the window stays busy until every BeginBusy has
    // had its EndBusy, so an inner bracket (indexing inside a load) cannot
    // open the window to painting while the outer job still runs.
    void BeginBusy();
    void EndBusy();
    bool IsBusy() const { return m_bBusy.load() > 0; }
    // The view refuses to refresh a busy window: a change made while busy
    // (SetAllText under a line tool) asks here for the scroll bars, title
    // mark and status panes to be refreshed by the last EndBusy.
    void RefreshViewWhenIdle();
    // The one gate of the window's thread while the window is busy (a job on
    // a worker has its text, or the print job has swapped its index in):
    // nothing there reads or changes the buffer, the line index or the wrap.
    // A path that would (a resize, a wrap re-layout, the scroll bars) asks
    // here instead; true means "busy: put off", and the last EndBusy, on the
    // window's thread, applies a recorded client size, refreshes the bars
    // and posts the view a lay-out and wrap for its size (WM_VIEW_UPDATE
    // with VU_RELAYOUT), which runs once the command that ran the job ends.
    enum : unsigned { IDLE_REFRESH = 1, IDLE_RELAYOUT = 2, IDLE_CLIENT_SIZE = 4 };
    bool PutOffWhileBusy(unsigned nWhat);
    // Set while compare windows show this window's text: they read its
    // buffer and index through windows of their own, which a job cannot
    // make busy, so the window's long jobs then run on its own thread.
    void SetReadBeside(bool bReadBeside) { m_bReadBeside = bReadBeside; }
    bool IsReadBeside() const { return m_bReadBeside; }
    // The first rows of a text still loading on a worker: EARLY_ROWS_DRAWING
    // while they are drawn (the worker waits), EARLY_ROWS_SHOWN after.
    enum { EARLY_ROWS_NONE = 0, EARLY_ROWS_DRAWING = 1, EARLY_ROWS_SHOWN = 2 };
    int GetEarlyRows() const { return m_nEarlyRows.load(); }

    // The buffer's current version; the view compares it with the saved one.
    int GetUndoVersion() const;

    // Characters that edits wrote as "?" because the document's encoding
    // cannot hold them. An edit notes them before it goes in; the count and
    // the document line of the first hold while those edits are in the text
    // (none undone) until ForgetLostCharacters, which a save calls.
    void NoteLostCharacters(const char16_t* pText, int64_t nUnits, const char* pBytes, int64_t nBytes);
    int64_t GetLostCharacters(int64_t* pnFirstRow);
    void ForgetLostCharacters();
    // After an edit: what it noted counts if it made a version, else goes;
    // a new version numbered like the first that held them replaced it (an
    // edit after an undo below it), so none is left.
    void CheckLostCharacters();
    // The noted characters went in nTimes (typed into every row of a block).
    void ScaleLostCharacters(int64_t nTimes)
    {
        if (nTimes > 1)
            m_nLostPending *= nTimes;
    }

    // Reads the byte-order mark and the line-end style from the first 2,000
    // bytes of the buffer. Sets the encoding field of m_nEditFlags and
    // m_nBomLength; returns the format word (detected encoding and line end,
    // the window's own mark choice) for the caller to apply.
    uint32_t DetectEncoding();
    // DetectEncoding for a document being loaded: in a UTF-8 locale a text
    // without a mark whose first 2,000 bytes are well-formed UTF-8 (a
    // character cut by the 2,000th byte allowed) is taken as UTF-8; any other
    // is detected as by DetectEncoding. Edits never come here, so a re-index
    // keeps the encoding. When the first 2,000 bytes hold no line end, or end
    // in a CR whose LF may follow, the text's first one decides (looked for
    // up to 64 MiB), and a text without one takes the line end of new
    // documents (NewDocumentFormat).
    uint32_t DetectEncodingOnLoad();
    // The same on bytes the caller read (at most 2,000 are looked at).
    uint32_t DetectEncodingInBytes(const unsigned char* pBytes, int nCount);
    // Recomputes m_nBomLength from the 2- and 3-byte marks (after undo/redo).
    void UpdateBomLength();
    static int BomLengthOfBytes(const unsigned char* pBytes, int nCount);

    // Sets EF_SHIFT_DOWN from the state of the left Shift key.
    void UpdateShiftState();
    // Installs the query UpdateShiftState uses (start-up's; tests their own).
    static void SetShiftKeyQuery(bool (*pfnIsLeftShiftDown)());

    int GetEncoding() const { return GetFormatEncoding(m_nEditFlags); }
    int GetLineEndStyle() const { return GetFormatLineEnd(m_nEditFlags); }

    // ---- Window host, painting, scrolling and the caret blink ----

    // The widget that shows the window; null for a hidden window.
    void SetHost(CEditWindowHost* pHost) { m_pHost = pHost; }
    CEditWindowHost* GetHost() const { return m_pHost; }

    // One band [nTop, nBottom) of the region a paint event covers.
    struct struPaintBand {
        int nTop;
        int nBottom;
    };
    // The host's paint event: draws the visible rows that meet the bands
    // (sorted, disjoint), the margins and the caret bar. Nothing while busy;
    // the editor background before the text is loaded.
    void OnPaint(CEditDC* pDC, const struPaintBand* pBands, int nBands);

    int GetRowsPerPage() const;
    int GetClientHeight() const { return m_nClientHeight; }
    int GetTextAreaWidth() const { return m_nClientWidth - m_nGutterWidth; }
    void GetScrollPosition(int64_t* pnColumn, int64_t* pnRow) const;
    void GetScrollRange(int64_t* pnColumn, int64_t* pnRow);
    void SetScrollPosition(int64_t nColumn, int64_t nRow);
    void SaveTopOffset();
    void ClearSavedTopOffset() { g_nSavedTopOffset = 0; }
    // Draws the caret at once and skips the next tick.
    void RestartCaretBlink();
    // The view's part of the 500 ms tick: one DrawCaret unless busy or a
    // drag moved the caret since the last tick; clears EF_DRAG_MOVED.
    void BlinkTick();
    // Whether the caret bar is on screen (drawn by the last tick and not
    // erased since).
    bool IsCaretBarDrawn() const { return m_bCaretBarDrawn; }
    // The caret bar's rectangle and colour; false when the caret row is not
    // visible or the bar would lie in the gutter or past the right edge.
    bool GetCaretBar(int* pnLeft, int* pnTop, int* pnRight, int* pnBottom, uint32_t* pcrColor);

    // ---- Keyboard, mouse and caret placing ----

    // Keys (VK_* codes) and characters as the host receives them.
    void OnKeyDown(int nKey, int nRepeat, int nFlags);
    void OnKeyUp(int nKey);
    void OnChar(char16_t nChar, int nRepeat, int nFlags);
    void OnKillFocus();
    // Client points.
    void OnLButtonDown(QPoint pt);
    void OnLButtonUp(QPoint pt);
    void OnLButtonDblClk(QPoint pt);
    void OnMouseMove(QPoint pt);
    void OnRButtonDown(QPoint pt);
    void OnSetCursor();
    // Command "Select Line".
    void OnSelectLine();

    // ---- Typing and undo ----

    // Cuts the selection (copied first); a zero-width block cuts nothing.
    void Cut();
    // The view's Undo and Redo commands: the step, then a repaint.
    void OnUndo();
    void OnRedo();

    void ToggleColumnMode();
    void GoToDocumentStart();
    void GoToDocumentEnd();
    void SelectToDocumentStart();
    void SelectToDocumentEnd();
    void SelectAll();
    // The anchor takes the caret's place, whatever Shift says.
    void DropSelection();
    int SetCaretPosition(int64_t nRow, int64_t nPosition);
    int GoToLine(int64_t nLine, int64_t nPosition, int bExtend);
    void RestoreTopOffset();
    void NotifyCompareFrame();
    void PostRefreshTitle();
    bool HasSelection() const;

    // ---- Search (edit_search.cpp) ----

    // One step to the next or previous hit of the prepared buffer search, or
    // of the pattern engine with FR_REGULAR_EXPRESSION; the hit is selected
    // with the caret at its end. 1 when a hit is selected, else 0 (the
    // selection dropped, "Search string not found." with
    // FR_REPORT_NOT_FOUND). The output window and path are passed on.
    int FindNext(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags);
    int FindPrevious(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags);
    // Puts a selection of fewer than 10,000 bytes into the preset (bytes,
    // UTF-16 text, both counts); otherwise the preset is empty. Returns
    // m_nEditFlags.
    uint32_t GetSelectionForSearch(const struFindPreset& preset = struFindPreset());

    // ---- Replace (edit_replace.cpp) ----

    // Replaces the selection when it is exactly the next hit, then selects
    // the next hit. The replacement is the current replace entry's bytes (or
    // the pattern engine's); pBytes is not read.
    void ReplaceNext(CDlgOutputWindow* pOutput, const QString& strPath, const char* pBytes, uint32_t nFlags);
    // Every hit of the document (or, in the selection scope, every hit that
    // ends inside the selection) replaced as one undo version, and the
    // summary line written.
    void ReplaceAll(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags);
    void ReplaceAllPattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags);
    // The document with every hit replaced, written to fd through the
    // shared write buffer (begun and ended by the caller); the buffer stays
    // as it is. Nothing is written without a hit, and only the unfinished
    // part after a cancel, which adds nothing to g_nTotalMatches. 0 when a
    // read or write failed (errno set; the total unchanged), else 1.
    int ReplaceAllToFile(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags, int fd);
    int ReplaceAllToFilePattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags, int fd);
    // Selects again what g_nSavedSelectionHead and g_nSavedSelectionTail
    // hold.
    void RestoreSavedSelection();

    // The Caps Lock state the status bar shows; start-up installs the
    // query (tests their own). Without one it is off.
    static void SetCapsLockQuery(bool (*pfnIsCapsLockOn)());
    static bool IsCapsLockOn();

    // ---- Virtual operations, in slot order ----

    // Loading and drawing.
    virtual int ReindexRange(int64_t nOldLength, int64_t* pnHead, int64_t* pnTail, int bWordWrap,
                             uint32_t nFormat, int bNotify);
    virtual int LoadText();
    virtual void DrawRows(int64_t nFirstRow, int64_t nLastRow, int nFlags);
    virtual void RedrawVisible();
    virtual void PaintVisible(CEditDC* pDC);
    virtual void RedrawSelectionChange();
    virtual void DrawRowSpans(int64_t nFirstRow, int64_t nLastRow, int nFlags);
    virtual void DrawCompareRows();
    virtual void SetClientSize(int nWidth, int nHeight);
    virtual void DrawCaret(int64_t nRow);
    virtual void DrawSecondCaret(int64_t nRow, CEditDC* pDC);
    virtual void RedrawRow(int64_t nRow, uint32_t nColor, int nFlag);

    // Conversion, caret and search. The code page argument is not read: the
    // base converts through the program's ANSI code page.
    // Bytes to UTF-16: units written (or needed with a null output); with a
    // count of -1 the terminating zero is converted and counted.
    virtual int BytesToWide(uint32_t nCodePage, uint32_t nFlags, const char* pBytes, int nCount,
                            char16_t* pOut, int nOutSize);
    // UTF-16 to bytes: bytes written (or needed with a null output); with a
    // count of -1 one terminating byte is counted. -1 when a given output is
    // too small for the text. The text is never changed.
    virtual int WideToBytes(uint32_t nCodePage, uint32_t nFlags, const char16_t* pText, int nCount,
                            char* pOut, int nOutSize, const char* pDefaultChar, int* pUsedDefault,
                            int bConvertLineEnds);
    virtual void UpdateCaret(int nNotify);
    virtual void UpdateCaretMinScroll(int nNotify);
    virtual int FindPreviousPattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags);
    virtual int64_t FindPreviousPlain(int64_t nOffset);
    virtual int FindNextPattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags);
    virtual int64_t FindNextPlain(int64_t nOffset);
    virtual void FindAllPattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags);
    virtual void FindAll(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags);
    virtual int ReplaceNextPattern(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags);

    // Geometry of rows.
    virtual int64_t ByteAtX(const char16_t* pText, int64_t nCount, int nX);
    virtual int64_t CharAtX(const char16_t* pText, int64_t nCount, int nX);
    virtual int64_t SetCaretByOffset(int64_t nOffset, int bMoveAnchor);
    virtual int64_t SetCaretByViewOffset(int64_t nOffset, int bMoveAnchor);
    virtual int64_t MeasureCaret(int64_t nRow, int64_t nPosition);
    virtual int64_t PositionToOffset(int64_t nRow, int64_t nPosition);
    virtual void SetCaretFromPoint(int64_t nRow, int nX);
    virtual int64_t RowToOffset(int64_t nRow);
    virtual int64_t GetLineCount();
    // The lines Go To counts: rows here, document lines in the text window.
    virtual int64_t GoToLineCount() { return GetLineCount(); }
    virtual int64_t GetRowLength(int64_t nRow);
    virtual int64_t GetRowTextW(int64_t nRow, char16_t* pOut);
    virtual int64_t GetRowBytes(int64_t nRow, char* pOut);
    virtual int64_t GetLineTextW(int64_t nViewLine, char16_t* pOut);
    virtual int64_t GetLineBytesAndTextW(int64_t nViewLine, char* pRawOut, char16_t* pOut);
    virtual int64_t CharToColumn(int64_t nRow, int64_t nPosition);
    virtual int64_t ColumnToChar(int64_t nRow, int64_t nColumn);
    virtual int GetRowByOffset(int64_t nOffset, int64_t* pnDocLine, int64_t* pnRow, int64_t* pnRowStart);

    // Caret moves, drawing of one row, clipboard and undo.
    virtual void CaretDown(int64_t nRows);
    virtual void CaretRight();
    virtual void CaretUp(int64_t nRows);
    virtual void CaretLeft();
    virtual void GetSelectionInRow(int64_t nRow, int64_t* pnFrom, int64_t* pnTo, int64_t nEndValue);
    virtual void DrawRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount,
                         uint32_t nBackColor, int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow,
                         int nFlags);
    virtual void DrawRowSpan(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount,
                             uint32_t nBackColor, int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow,
                             int nFlags);
    // 1 when the window gave data for the clipboard, 0 when it gave none
    // (no selection, or it could not be copied).
    virtual int CopyToClipboard(int nMode);
    virtual void Paste();
    // Step the buffer one version and re-index what the step changed; 1,
    // or 0 at the end of the history.
    virtual int Redo();
    virtual int Undo();
    virtual int64_t GetRowLineInfo(int64_t nRow, uint32_t* pnAttr);
    virtual void OnKeyDownExtra(int nKey, int nRepeat, int nFlags);

    // Typing settings and selection edits.
    virtual int TranslateTypedChar(char16_t ch, char16_t* pOut);
    virtual int IsIndentOpenChar(char16_t ch);
    virtual int IsIndentCloseChar(char16_t ch);
    virtual int UseSpacesForTab();
    virtual int UseSpacesForIndent();
    virtual int UseAutoIndent();
    virtual int GetClipboardData(CMemoryPool* pPool, char** ppData, int64_t* pnSize, uint32_t* pnFormat,
                                 int nMode);
    virtual int InsertAroundSelection(int nMode, QString strBefore, QString strAfter);

    // Positions of view lines, printing and highlights.
    virtual int64_t LinePositionToOffset(int64_t nRow, int64_t nPosition);
    virtual int ShownToDocPosition(int64_t* pnRow, int64_t* pnPosition);
    virtual int ShownToDocPositionRaw(int64_t* pnRow, int64_t* pnPosition);
    virtual int DocToShownPosition(int64_t* pnLine, int64_t* pnPosition);
    virtual int DocToShownPositionRaw(int64_t* pnLine, int64_t* pnPosition);
    virtual int64_t GetRowTextWithEolW(int64_t nRow, char* pRawOut, char16_t* pOut);

    // A pattern Replace All edits the hits of one document line in the
    // window's converted copy of that line, kept in step with the buffer;
    // the index is re-made once when the run leaves the line. Begin returns
    // false where the window cannot keep the line (the edits then take the
    // slow way); the line being edited is EditedLine() (-1: none).
    virtual bool BeginLineEdits(int64_t) { return false; }
    virtual int64_t EditedLine() const { return -1; }
    // The buffer offset of a column of the edited line.
    virtual int64_t LineEditOffset(int64_t) { return -1; }
    // Takes the replacement bytes for [nBeginColumn, nEndColumn) of the
    // edited line: their units, or -1 when the edit would touch a line end
    // or cannot be mirrored (the caller then ends the line edits).
    virtual int64_t PrepareLineEdit(int64_t, int64_t, const char*, int64_t) { return -1; }
    // After the buffer edit of the prepared range: the same edit in the copy.
    virtual void ApplyLineEdit(int64_t, int64_t, int64_t, int64_t, int64_t) {}
    // Re-indexes what the line edits changed and drops the copy's state.
    virtual void EndLineEdits() {}
    // True while edits of the run wait for their re-index.
    virtual bool LineEditsPending() const { return false; }
    virtual int64_t GetAlignedRowLength(int64_t nRow);
    virtual int64_t GetViewLineLength(int64_t nViewLine);
    virtual int64_t SpareQuery1(int64_t a, int64_t b, int64_t c);
    virtual int64_t SpareQuery2(int64_t a, int64_t b, int64_t c);
    virtual int InsertText(const char* pBytes, int64_t nCount, int nFlags);
    virtual void RewrapAroundLine(int64_t* pnLine);
    virtual void RewrapAroundCaret(int64_t nFirstRow, int nFlag);
    virtual void DrawAfterRows(CEditDC* pDC);
    virtual int GetCaretRowWidth(int64_t nRow);
    // Returns the start offset of the first visible row as it was before.
    virtual int64_t ReloadWordWrap(int nFlag, int64_t nFromRow, int64_t nToRow);
    virtual void SetFirstVisibleByOffset(int64_t nOffset);
    virtual int64_t LineToAlignedRow(int64_t nLine);
    virtual int64_t AlignedRowToLine(int64_t nRow);
    virtual void HighlightCurrentWord();
    virtual void RefreshHighlights();
    virtual QString GetSelectedWord();
    // The page layout of a print job (the print fields set by the view):
    // the base prints the screen's rows. Returns 1.
    virtual int BuildPrintIndex();
    // Exchanges the window's line index with its print index; 1.
    virtual int SwapLineTrees();
    // One page of rows (page 0 as page 1) at g_nPrintTextTop, with the
    // strips below the rows and beside the gutter; nothing outside a print
    // job or before the text is loaded.

    virtual void PrintPage(CEditDC* pDC, int nPage);
    virtual void PrintRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount,
                          uint32_t nBackColor, int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow,
                          int nFlags);
    virtual void PrintAfterRows(CEditDC* pDC);
    virtual QString GetSelectionStatus();
    virtual void TrackGutterCursor(QPoint pt);
    virtual int ToggleFoldAtPoint(QPoint pt);
    virtual QString GetPositionTag();

    // ---- Printing (edit_print.cpp) ----

    // A print job over this window: Begin sets the caret and anchor values
    // aside and to 0 (so no selection or caret row marks a printed row) and
    // lets PrintPage draw; End puts them back.
    void BeginPrintJob();
    void EndPrintJob();
    int IsPrintJobRunning() const { return m_bPrintJob; }

    // ---- Fields, in declaration order ----

    CDynamicBuffer* m_pBuffer = nullptr;
    uint32_t m_nEditFlags = 0;
    int m_nTabWidth = 4;
    int m_nIndentWidth = 4;
    int m_nClientHeight = 0;
    int m_nClientWidth = 0;
    int m_nScrollX = 0;
    int64_t m_nFirstVisibleLine = 0;
    int m_nMaxRowWidth = 0;
    int m_nGutterWidth = 30;
    int64_t m_nCaretOffset = 0;
    int64_t m_nChangeHead = 0;
    int64_t m_nChangeTail = 0;
    int64_t m_nTotalAtSwitch = 0;
    int64_t m_nMinChangeHead = INT64_MAX;
    int64_t m_nMinChangeTail = INT64_MAX;
    // While Replace All edits the buffer ahead of its one re-index: from
    // this offset on (the end of the last replacement, a character start)
    // the text is the indexed one moved by the shift. Nothing is stale at
    // INT64_MAX.
    int64_t m_nIndexStaleFrom = INT64_MAX;
    int64_t m_nIndexShift = 0;
    int m_nCaretX = 0;
    int64_t m_nCaretByte = 0;
    int64_t m_nDragPrevCaretByte = 0;
    int64_t m_nCaretColumn = 0;
    int64_t m_nAnchorByte = 0;
    int64_t m_nAnchorColumn = 0;
    int64_t m_nAnchorLine = 0;
    int64_t m_nCaretLine = 0;
    int64_t m_nPrevAnchorLine = 0;
    int64_t m_nPrevCaretLine = 0;
    int m_nEditVersion = 0;
    CEditText* m_pTextTwin = nullptr;
    QString m_strFilePath;
    int m_nBomLength = 0;
    CCmpLineIndex* m_pCmpIndex = nullptr;
    uint32_t m_nCmpSide = 0;
    int64_t m_nCmpRowCount = 0;
    QString m_strSelectedWord;
    int m_nPrintWidth = 0;
    int m_nPrintHeight = 0;
    int m_nPrintScrollX = 0;
    int m_nPrintGutterWidth = 0;
    int64_t m_nSavedAnchorLine = 0;
    int64_t m_nSavedAnchorByte = 0;
    int64_t m_nSavedAnchorColumn = 0;
    int64_t m_nSavedCaretLine = 0;
    int64_t m_nSavedCaretByte = 0;
    int64_t m_nSavedCaretColumn = 0;
    int m_bPrintJob = 0;
    // Busy count; a worker may end the guard, so it is atomic.
    std::atomic<int> m_bBusy{0};
    // A client size put off while busy, applied now: by the last EndBusy,
    // and by the first screen of a load while its worker waits for it.
    void TakeIdleClientSize();
    void ApplyClientSize(int nWidth, int nHeight);
    // What the last EndBusy does (IDLE_* bits); a job's worker may add
    // IDLE_REFRESH.
    std::atomic<unsigned> m_nWhenIdle{0};
    // The client size a resize brought while busy (window's thread only).
    int m_nIdleClientWidth = 0;
    int m_nIdleClientHeight = 0;
    std::atomic<int> m_nEarlyRows{EARLY_ROWS_NONE};
    int m_bIndexInForeground = 0;
    int m_bIBeamCursor = 1;
    // A typed high surrogate waits here for its low half, so that a pair
    // goes in as one edit.
    char16_t m_chPendingHighSurrogate = 0;
    // NoteLostCharacters' record; m_nLostVersion is the first version that
    // holds any of them.
    int64_t m_nLostCount = 0;
    int64_t m_nLostRow = -1;
    int m_nLostVersion = 0;
    // Noted by NoteLostCharacters for the edit that follows (the version
    // before it, the first document line); CheckLostCharacters counts them
    // once that edit made a version, and drops them otherwise.
    int64_t m_nLostPending = 0;
    int64_t m_nLostPendingLine = 0;
    int m_nLostPendingBase = 0;

protected:
    // ---- Search helpers (edit_search.cpp) ----

    // A pattern match: begin and end as shown (row, position) and as byte
    // offsets.
    struct struPatternHit {
        int64_t nBeginRow, nBeginPos, nEndRow, nEndPos;
        int64_t nBegin, nEnd;
    };
    // The selection's first and last byte offsets.
    void GetSelectionOffsets(int64_t* pnFirst, int64_t* pnLast);
    // The pattern engine when it reads this window's text, with that text.
    CPatternEngine* GetBoundPatternEngine(CDocLineSource** ppSource);
    // The next match from a shown position (Raw: through the second row
    // buffers); false when there is none.
    bool FindPatternFromShown(CPatternEngine* pEngine, int64_t nRow, int64_t nPosition, int bRaw,
                              struPatternHit* pHit);
    // The view line where a document line begins, where the window can
    // tell it at once (no folds, no compare rows); else -1.
    virtual int64_t FirstViewLineOfDocLine(int64_t) { return -1; }
    // The byte offset of a document position, where the window can tell it
    // from the line it keeps converted (as DocPositionToHit would); else -1.
    virtual int64_t DocPositionOffset(int64_t, int64_t) { return -1; }
    // A document position as shown position and byte offset.
    void DocPositionToHit(int64_t nLine, int64_t nColumn, int bRaw, int64_t* pnRow, int64_t* pnPosition,
                          int64_t* pnOffset);
    // Selects [nBegin, nEnd) with the caret at the end (pattern hits by view
    // offsets) and tells the view; 1.
    int SelectFoundRange(int64_t nBegin, int64_t nEnd, uint32_t nFlags, int bViewOffsets, int bRedrawFirst);
    // Drops the selection at the caret and shows the box with
    // FR_REPORT_NOT_FOUND; 0.
    int ReportNotFound(uint32_t nFlags);
    // The summary of a Find All with nCount hits, and the total.
    void WriteFindAllSummary(CDlgOutputWindow* pOutput, const QString& strPath, int64_t nCount);
    // The listed line of a Find All: the text of view line nViewLine of
    // document line nDocLine.
    void WriteFindAllLine(CDlgOutputWindow* pOutput, const QString& strPath, int64_t nDocLine, int64_t nViewLine);

    // ---- Replace helpers (edit_replace.cpp) ----

    // The byte offset of the first of anchor and caret as a shown
    // position.
    void GetSelectionStart(int64_t* pnRow, int64_t* pnPosition);
    // The pattern engine's replacement of its current match in the
    // document's encoding; its byte count, -1 when it cannot be converted.
    int64_t BuildPatternReplacement(CPatternEngine* pEngine, const char** ppBytes);
    // One replacement as its own undo version: [nBegin, nEnd) becomes the
    // nCount bytes, the rows are re-indexed; the caret offset is left after
    // the new bytes.
    void ReplaceOneRange(int64_t nBegin, int64_t nEnd, const char* pBytes, int64_t nCount);
    // The report of a Replace All: the line for nCount replacements to the
    // output window, and the count added to g_nTotalMatches.
    void WriteReplaceReport(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags, int64_t nCount,
                            int bPattern);
    // After a Replace All: the old selection (s to the length minus the
    // tail) selected again, or the selection dropped.
    void EndReplaceAll(int bSelectAgain, int64_t nHead, int64_t nTail);
    // Takes back the version of a Replace All stopped after it had begun.
    void UndoStoppedReplaceAll();
    void FinishFileWrite(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags, int fd, int64_t nWritten,
                         int64_t nLength, int bPattern, int64_t* pnCount, int* pnError);
    int EndReplaceAllToFile(bool bScope, int64_t nCount, int nError, int64_t nHead, int64_t nSelTail);
    // Replace All to a file of the prepared buffer search by the bytes given;
    // the report is the pattern form's with bPattern.
    int ReplaceAllToFileBytes(CDlgOutputWindow* pOutput, const QString& strPath, uint32_t nFlags, int fd,
                              const char* pReplacement, int64_t nReplacement, int bPattern);
    // A pattern's Replace All to a file as a byte search, when the engine's
    // matches are one fixed text the document's encoding holds exactly: the
    // form's result, or -1 when it does not apply.
    int ReplaceAllToFileFixed(CPatternEngine* pEngine, CDlgOutputWindow* pOutput, const QString& strPath,
                              uint32_t nFlags, int fd);
    // The format detected again after a replacement, the encoding kept
    // when the text has no mark.
    uint32_t RedetectFormat();
    // The view's saved-version check after a version push.
    void CheckSavedVersion();

    void SendViewUpdate(uint32_t nBits);
    bool IsControlHeld() const;
    // Unless Shift is held the anchor follows the caret.
    void AnchorFollowsCaret();
    void KeepCaretOffPairs();
    int64_t StepInRow(int64_t nRow, int64_t nPos, int nDirection);
    void UpdateCaretScrolling(uint32_t nBits, bool bCentre);
    void DeleteByKey(int nFlag);
    int64_t RowAtY(int nY) const;
    void UpdateSelectedWordAfterMouse();
    void MoveToDocumentEdge(bool bEnd, bool bKeepAnchor);

    // The position one character before or after another in a row; a
    // surrogate pair counts as one character.
    int64_t PositionBefore(int64_t nRow, int64_t nPosition);
    int64_t PositionAfter(int64_t nRow, int64_t nPosition);
    // A position between the halves of a pair moved to the pair's start or
    // past its end.
    int64_t PositionOffPair(int64_t nRow, int64_t nPosition, bool bUp);
    // The selection as InsertText replaces it: start before end, an end
    // inside a surrogate pair taking the pair whole, an empty selection at
    // the pair's start.
    void GetEditRange(int64_t* pnRow0, int64_t* pnPos0, int64_t* pnRow1, int64_t* pnPos1);
    // DetectEncoding after an edit; a document without a byte-order mark
    // keeps its encoding.
    uint32_t DetectFormatAfterEdit();
    // The end of every InsertText: the smallest change fields and the
    // view's saved-version check, whose answer is returned.
    int FinishEdit();
    // bCheckFiles false: a rollback of a version just made, which goes back
    // whatever files the version before reads.
    int StepVersion(bool bRedo, bool bCheckFiles = true);
    // An undo or redo refused because its version's bytes lie in strChanged,
    // which another program changed (empty: nothing to step to). Returns 0.
    int RefuseChangedVersion(const QString& strChanged, bool bRedo);
    // Whether bytes in the document's encoding hold a CR or LF.
    bool HasLineBreakBytes(const char* pData, int64_t nCount);

    // Rows asked for since the last paint whose drawing differs from a plain
    // full draw (single-row flags, drag spans); other rows in a paint
    // region are drawn whole with flags 0.
    struct struPaintRequest {
        int64_t nRow;
        int nFlags;
        int bSpanOnly;
        int64_t nSpanFrom;
        int64_t nSpanTo;
    };
    void RequestRows(int64_t nFirstRow, int64_t nLastRow, int nFlags, int bSpan);
    void InvalidateRows(int64_t nFirstRow, int64_t nLastRow);
    void InvalidateAll();
    // Reads one row and hands it to DrawRow (or DrawRowSpan).
    void PaintRow(CEditDC* pDC, int64_t nRow, int nFlags, const struPaintRequest* pRequest);
    // The caret position span DrawRowSpan redraws (smaller, larger).
    int64_t m_nPaintSpanFrom = 0;
    int64_t m_nPaintSpanTo = 0;

    CEditWindowHost* m_pHost = nullptr;
    bool m_bReadBeside = false;
    bool m_bCaretBarDrawn = false;
    std::vector<struPaintRequest> m_vPaintRequests;

    // Line-end style from the first bytes, decided with the window's own
    // conversion of CR LF, LF and CR; nKeep when no line break is seen.
    int DetectLineEnd(const unsigned char* pBytes, int nCount, int nKeep);
};
