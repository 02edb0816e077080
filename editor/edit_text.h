#pragma once

#include "editor/cmp_line_source.h"
#include "editor/doc_line_source.h"
#include "editor/edit_base.h"
#include "editor/line_rewrite.h"
#include "text/code_block_tree.h"
#include "text/collapse_line_index.h"
#include "text/dynamic_tree.h"
#include "text/text_adapter.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct struSyntaxRecord;
struct struLineBreak;
class CDynamicTree;
class CTextAdapter;

// The text window: shows the buffer's bytes as UTF-16 text by the encoding
// in its flag word, through its line index.
class CEditText : public CEditBase, public CTextAdapterWindow, public CLineTreeOwner, public CDocLineSource,
                  public CCmpLineSource {
public:
    CEditText();
    ~CEditText() override;

    // Conversions by the encoding field of m_nEditFlags: ANSI code page,
    // UTF-8, UTF-16 LE, UTF-16 BE; -1 for the 32-bit codes 4 and 5.
    int BytesToWide(uint32_t nCodePage, uint32_t nFlags, const char* pBytes, int nCount, char16_t* pOut,
                    int nOutSize) override;
    // With bConvertLineEnds every CR LF, CR and LF of the text is first
    // turned into the document's line break. The conversion works on a copy
    // of exactly the size it needs, so the caller's text stays as it was and
    // no text is lost for want of room.
    int WideToBytes(uint32_t nCodePage, uint32_t nFlags, const char16_t* pText, int nCount, char* pOut,
                    int nOutSize, const char* pDefaultChar, int* pUsedDefault, int bConvertLineEnds) override;

    // Typing settings, each overridden by the file type's tab or indent rule.
    int UseSpacesForTab() override;
    int UseSpacesForIndent() override;
    int UseAutoIndent() override;

    // ---- Typing (edit_text_typing.cpp) ----

    // The text a key inserts: the line end with the auto-indent for Enter,
    // blanks for Tab when asked, else the character.
    int TranslateTypedChar(char16_t ch, char16_t* pOut) override;
    // '{' and '}' when the file type's tag map holds them.
    int IsIndentOpenChar(char16_t ch) override;
    int IsIndentCloseChar(char16_t ch) override;
    // Column blocks and the row-start edits of several rows, each as one
    // version; everything else goes to the base.
    int InsertText(const char* pBytes, int64_t nCount, int nFlags) override;

    // ---- Inserting around the selection (edit_text_around.cpp) ----

    // Mode 0 wraps the selection (or the caret) in the two texts and keeps
    // the old selection selected between them; mode 1 puts the first text
    // in place of the selection, the caret after it. Line ends become the
    // document's. One undo version; 0 with no change for an empty first
    // text in mode 1 or when the text cannot be built.
    int InsertAroundSelection(int nMode, QString strBefore, QString strAfter) override;
    // The column-mode text of mode 0: each row's block part between the
    // next lines (split at CR LF) of the two texts, rows joined by CR LF,
    // then the lines left over. False when memory runs out.
    bool BuildWrappedText(const std::u16string& strFirst, const std::u16string& strSecond, std::u16string& strOut);
    // Appends a text in the document's encoding with the document's line
    // ends; false when it cannot be converted or held.
    bool AppendInDocumentForm(const char16_t* pText, int64_t nCount, std::string& strOut);

    // ---- Compare-line copies and Paste (edit_text_exchange.cpp) ----

    // In a compare pane: every line shown in a row not marked identical
    // (COPY_DIFFERENT_LINES) or marked identical (COPY_IDENTICAL_LINES),
    // each with its line end, as one NUL-terminated text from the pool. Says
    // so when no line or only an empty last line was taken (the text is then
    // empty); null after "Fail to allocate memory!". Sets m_nSelTextCapacity;
    // *pnLength, when given, gets the units.
    char16_t* GetCompareLinesText(CMemoryPool* pPool, int nMode, int64_t* pnLength = nullptr);
    // The clipboard's text (Unicode, else ANSI bytes) in place of the
    // selection, with the document's line ends and encoding; one undo
    // version. Word wrap is off meanwhile.
    void Paste() override;

    // ---- Line index ----

    // A new empty line tree registered with g_poolEditor and bound to the
    // buffer and this window. Returns 1.
    int CreateLineTree();
    // Frees the line tree and the print tree through g_poolEditor (the
    // destructor leaves them there: a compare pane shares its source's tree).
    void DeleteLineTrees();
    void SetTreeBuffer(CDynamicBuffer* pBuffer);
    int64_t GetDocLineCount() const override;
    int64_t GetViewLineCount() const override;

    // ---- Loading, re-indexing and word wrap ----

    // The row state that re-indexing compares: document-line start and the
    // six lexer bits.
    static constexpr uint32_t ROW_STATE_MASK = 0x7F000000;

    // Detects the encoding and indexes the whole text: on the calling
    // thread below 100,000 bytes (or with m_bIndexInForeground, or while a
    // progress dialog shows), else on a worker behind the progress dialog
    // when a runner is installed (editor/edit_progress.h).
    int LoadText() override;
    // Re-indexes after a change of [head, total - tail) (the buffer holds
    // the new text, the index the old one) and walks on while the lexer
    // states after it change.
    int ReindexRange(int64_t nOldTotal, int64_t* pnHead, int64_t* pnTail, int bWrap, uint32_t nFormat,
                     int bNotify) override;
    int ReindexRangeQuick(int64_t nOldTotal, int64_t* pnHead, int64_t* pnTail, int bWrap, uint32_t nFormat);
    // Replaces the whole text (nUnits UTF-16 units, zero units included,
    // line breaks of any kind) as one undo version and has the view mark
    // the new version and refresh its status panes (after the busy guard,
    // when one is held): 1. A text too long for the conversion, or one the
    // document's encoding cannot take, is refused with an error box and 0;
    // the document stays as it was.
    int SetAllText(const char16_t* pText, int64_t nUnits);
    // The text SetAllText inserts: every line break the document's.
    std::u16string TextForSetAllText(const char16_t* pText, size_t nLength) const;

    int64_t ReloadWordWrap(int bWrap, int64_t nFromRow, int64_t nToRow) override;
    void RewrapAroundCaret(int64_t nRow, int bForward) override;
    void RewrapAroundLine(int64_t* pnRow) override;
    // "<TEXT_MODE:n>" with the 1-based document line at the caret, or in
    // the middle of the window when the caret is off screen.
    QString GetPositionTag() override;

    int ApplyFileType(const QString& strPath);
    int ApplyFileTypeForFormat(const QString& strPath, uint32_t nFormat);
    // Scans [nFrom, nTo) into the line tree with the given context, never
    // resetting the tree (the quick-mode index fills in a block this way).
    int RescanBlock(int64_t nFrom, int64_t nTo, int bWrap, int nState29, int nState28, int nState27,
                    int nState26, int nState25, int nState24, int bStartsDocLine, int nWrapWidth) override;

    // ---- Lines, rows and positions ----
    // Numberings (all 0-based): document lines; view lines (entries of the
    // line index); compare rows (in compare mode); shown rows (what the
    // window lists: compare rows, else view lines less those folded away).
    // Outputs of the row readers hold a whole row: ROW_BYTES_SIZE bytes,
    // ROW_TEXT_SIZE units. An index past the end gives an empty text and 0.

    // Raw bytes of a view line with its line end, then zero bytes; the count.
    int64_t GetViewLineByIndex(int64_t nViewLine, char* pOut);
    // The same bytes into a string sized to them (what a comparison reads).
    int64_t GetViewLineBytes(int64_t nViewLine, std::string& strBytes) override;
    // While held, line starts are looked up a block of lines at a time.
    void HoldText(int bHold) override;
    // The same for a compare row in compare mode (a gap: empty), else a view
    // line.
    int64_t GetAlignedLineBytes(int64_t nRow, char* pOut);
    // A view line's bytes without the line end (at most two line-end units
    // removed), then zero bytes; the remaining count.
    int64_t GetViewLineBytesNoEol(int64_t nViewLine, char* pOut);
    // UTF-16 text of a view line (or aligned row) with its line end, up to
    // the first zero; the units.
    int64_t GetViewLineTextW(int64_t nViewLine, char16_t* pOut);
    int64_t GetAlignedLineTextW(int64_t nRow, char16_t* pOut);
    // In compare mode: a shown row below the compare row count, else empty.
    int64_t GetCompareRowText(int64_t nRow, char16_t* pOut);
    int64_t GetCompareRowBytes(int64_t nRow, char* pOut);
    // One document line as UTF-16 text in g_pWorkBufferW (grown as needed),
    // with or without its line end; the units. A line that cannot be held
    // is refused with "Fail to allocate memory!" and gives 0.
    int64_t GetDocLineByIndexCRLF(int64_t nLine) override;
    int64_t GetDocLineByIndex(int64_t nLine) override;
    // The line kept converted by this window while the text stays the same.
    const char16_t* ViewDocLineCRLF(int64_t nLine, int64_t* pnLength) override;
    // The buffer's own byte search for the texts, from the line's start.
    int64_t NextLineWithText(int64_t nLine, struLineTextFilter& filter) override;
    int64_t FirstViewLineOfDocLine(int64_t nLine) override;
    int64_t DocPositionOffset(int64_t nLine, int64_t nColumn) override;
    // Goes on to a later line without re-indexing the one left.
    bool BeginLineEdits(int64_t nLine) override;
    int64_t EditedLine() const override { return m_lineEdits.nLine; }
    int64_t LineEditOffset(int64_t nColumn) override;
    int64_t PrepareLineEdit(int64_t nBeginColumn, int64_t nEndColumn, const char* pBytes, int64_t nBytes) override;
    void ApplyLineEdit(int64_t nBeginColumn, int64_t nEndColumn, int64_t nBegin, int64_t nEnd,
                       int64_t nOldTotal) override;
    void EndLineEdits() override;
    bool LineEditsPending() const override { return m_lineEdits.nLine >= 0 && m_lineEdits.nHead != INT64_MAX; }
    // The text between two document positions (line, UTF-16 position in
    // the line). Without pText the byte distance; else the bytes go to
    // pBytes (which must hold the distance), the text to pText (nCapacity
    // units, terminated) and the result is its units, 0 when it does not
    // fit.
    int64_t GetTextBetween(char* pBytes, char16_t* pText, int64_t nCapacity, int64_t nLine1, int64_t nPos1,
                           int64_t nLine2, int64_t nPos2) override;

    int64_t GetDocLineStartOffset(int64_t nLine);
    int64_t GetViewLineStartOffset(int64_t nViewLine);
    int64_t GetViewLineOfOffset(int64_t nOffset);
    // Display column of a position in a view line; sets m_nCaretX from a
    // view line's text and returns the bytes before a position.
    int64_t ViewCharToColumn(int64_t nViewLine, int64_t nPosition);
    int64_t MeasureViewCaret(int64_t nViewLine, int64_t nPosition);
    // Pixel width of a text on the printer font.
    int MeasureString(const char16_t* pText, int64_t nCount);

    // The view line a shown row shows: -1 for a gap row of a compare pane.
    int64_t ShownRowToViewLine(int64_t nRow);
    // The shown row of a view line.
    int64_t ViewLineToShownRow(int64_t nViewLine);

    int64_t GetLineCount() override;
    int64_t GoToLineCount() override { return GetDocLineCount(); }
    int64_t RowToOffset(int64_t nRow) override;
    int GetRowByOffset(int64_t nOffset, int64_t* pnDocLine, int64_t* pnRow, int64_t* pnRowStart) override;
    void SetFirstVisibleByOffset(int64_t nOffset) override;
    int64_t GetRowBytes(int64_t nRow, char* pOut) override;
    int64_t GetRowTextW(int64_t nRow, char16_t* pOut) override;
    int64_t GetRowLength(int64_t nRow) override;
    int64_t GetLineTextW(int64_t nViewLine, char16_t* pOut) override;
    int64_t GetLineBytesAndTextW(int64_t nViewLine, char* pRawOut, char16_t* pOut) override;
    int64_t GetRowTextWithEolW(int64_t nRow, char* pRawOut, char16_t* pOut) override;
    int64_t GetAlignedRowLength(int64_t nRow) override;
    int64_t GetViewLineLength(int64_t nViewLine) override;
    int64_t GetRowLineInfo(int64_t nRow, uint32_t* pnAttr) override;

    // The buffer search, hits that start inside a character skipped.
    int64_t FindNextPlain(int64_t nOffset) override;
    int64_t FindPreviousPlain(int64_t nOffset) override;

    int64_t CharAtX(const char16_t* pText, int64_t nCount, int nX) override;
    int64_t SetCaretByOffset(int64_t nOffset, int bMoveAnchor) override;
    int64_t SetCaretByViewOffset(int64_t nOffset, int bMoveAnchor) override;
    int64_t MeasureCaret(int64_t nRow, int64_t nPosition) override;
    int64_t PositionToOffset(int64_t nRow, int64_t nPosition) override;
    void SetCaretFromPoint(int64_t nRow, int nX) override;
    int64_t LinePositionToOffset(int64_t nRow, int64_t nPosition) override;
    int ShownToDocPosition(int64_t* pnRow, int64_t* pnPosition) override;
    int ShownToDocPositionRaw(int64_t* pnRow, int64_t* pnPosition) override;
    int DocToShownPosition(int64_t* pnLine, int64_t* pnPosition) override;
    int DocToShownPositionRaw(int64_t* pnLine, int64_t* pnPosition) override;
    int GetCaretRowWidth(int64_t nRow) override;

    // Makes the window show one side of a compare alignment (side 1 the
    // left file, 0 the right) and sizes the gutter for the side's line
    // numbers; returns the row count. The view sets EF_COMPARE_MODE.
    int64_t SetCompareAlignment(CCmpLineIndex* pIndex, uint32_t nSide);
    // Counts the aligned rows that are identical and different (gap rows
    // count as neither); returns all rows.
    int64_t CountCompareLines(int64_t* pnIdentical, int64_t* pnDifferent);

    // The caret may stand this far into a row in column mode.
    static constexpr int COLUMN_MODE_ROW_UNITS = 10000;

    // ---- Folding commands (edit_text_fold.cpp) ----

    // Levels 1 to 30 by the dialog's five values; ExpandAll expands every
    // level and does nothing when nothing is hidden; CollapseAll collapses
    // levels 1 to 29. With a selection only blocks wholly inside it change,
    // and a selection holding no block is refused with a message.
    void ExpandCollapse(int nExpandStart, int nExpandEnd, int nCollapseStart, int nCollapseEnd, int nTagType);
    void ExpandAll();
    void CollapseAll();
    // Wraps the selected whole rows in the file type's code block tags, as
    // one undo version; word wrap or column mode is left around it.
    void MarkAsCodeBlock();
    // Selects from the start of the start tag to the end of the end tag of
    // the block found around the caret last.
    void SelectBetweenTags();
    // Before a find: drops the selection and expands every block when
    // something is folded, so that no hit is hidden.
    void ExpandAroundCaret();
    // Empties the collapse index and the block tree; 1.
    int ResetCodeBlocks();
    CCollapseLineIndex* GetCollapseIndex() { return &m_collapseIndex; }
    CCodeBlockTree* GetCodeBlockTree() { return &m_codeBlockTree; }

    // Selected word, block-tag frames, selection status and fold clicks.
    QString GetSelectedWord() override;
    void HighlightCurrentWord() override;
    void RefreshHighlights() override;
    QString GetSelectionStatus() override;
    void TrackGutterCursor(QPoint pt) override;
    int ToggleFoldAtPoint(QPoint pt) override;

    // ---- Editing commands (edit_text_commands.cpp) ----
    // Each command that changes text makes exactly one undo version.

    // Word moves: a jump drops the selection unless the left Shift key is
    // held, a select keeps the anchor, a remove deletes from the anchor to
    // the new caret.
    void JumpLeftWord();
    void JumpRightWord();
    void SelectLeftWord();
    void SelectRightWord();
    void RemoveLeftWord();
    void RemoveRightWord();
    // A typed tab at the start of every selected row; one tab or up to a
    // tab width of blanks off the start of every selected row.
    void IncreaseIndent();
    void DecreaseIndent();
    // White space off the selected whole rows (the caret's row without a
    // selection): blanks only or blanks and tabs, leading or trailing.
    void RemoveLeadingSpaces();
    void RemoveLeadingTabsAndSpaces();
    void RemoveTrailingSpaces();
    void RemoveTrailingTabsAndSpaces();
    // ASCII letters of the selection; the same text stays selected.
    void MakeUppercase();
    void MakeLowercase();
    void Capitalize();
    void InvertCase();
    // The selected whole rows re-indented to their block nesting and
    // selected again; nothing without a file type.
    void FormatSelection();

    // ---- Selection text (edit_text_selection.cpp) ----

    // The selection as NUL-terminated UTF-16 from the pool, which the caller
    // frees: a stream selection with the document's line ends, or the rows
    // of a column block joined by CR LF. NUL units become blanks unless
    // bKeepNul (text that goes back into the document keeps them). Null
    // when nothing is selected, or after "Fail to allocate memory!" when the
    // text cannot be held (2^31 units or more, or no memory). Sets
    // m_nSelTextCapacity; *pnLength, when given, gets the units.
    char16_t* GetSelectedTextW(CMemoryPool* pPool, int bKeepNul = 0, int64_t* pnLength = nullptr);
    // The same with every line end CR LF, in a buffer of exactly its size.
    char16_t* GetSelectedTextCRLF(CMemoryPool* pPool, int bKeepNul, int64_t* pnLength);
    // COPY_SELECTION: the selection as CF_UNICODETEXT with
    // CLIPBOARD_LINE_END line ends and its terminating NUL; no data for an
    // empty selection.
    int GetClipboardData(CMemoryPool* pPool, char** ppData, int64_t* pnSize, uint32_t* pnFormat,
                         int nMode) override;
    // A stream selection in UTF-8 or UTF-16 goes to the clipboard's text
    // without copies in between; everything else through GetClipboardData.
    int CopyToClipboard(int nMode) override;

    // The document's line break as UTF-16 text: from the line-break entry
    // when the window has one, else from the line-end field of the flags.
    const char16_t* GetLineBreakText() const;

    // Every CR LF, lone CR and LF of the text replaced by strLineBreak.
    static std::u16string ConvertLineEnds(const char16_t* pText, size_t nLength, const char16_t* pLineBreak);

    // ---- Change of encoding (edit_encoding.cpp) ----

    // Changes the document to the dialog's choice (g_nFileFormat,
    // g_bRelabelOnly): relabels it, converts it in memory as one undo
    // version, or exports a large one to another file. 0 when nothing was
    // done (a document with a mark and relabel only, Cancel in the question,
    // a text that cannot be converted, Stop during the conversion), else 1.
    // The conversion in memory runs through fnRunJob (the view's long-job
    // runner: a worker behind the progress dialog, with Stop); without one
    // through RunEditJob for this window alone.
    using JobRunner = std::function<int(const QString& strTask, int64_t nBytes, const std::function<void()>& fnWork)>;
    int ChangeFileEncoding(const JobRunner& fnRunJob = {});
    // How many characters of the text nFormat's encoding cannot hold (a
    // conversion would write them as "?"), and the document line (from 0)
    // of the first in *pnFirstLine, -1 without any. Runs as the conversion
    // does (through fnRunJob, else RunEditJob for this window), with Stop:
    // -1 when the user stopped it.
    int64_t CountLostInFormat(uint32_t nFormat, int64_t* pnFirstLine, const JobRunner& fnRunJob = {});
    // A new document takes nFormat (NEW_FILE_ENCODING) as the form it
    // starts in: an empty text untouched so far is not converted but made in
    // that format, with its mark, if any, as part of the starting text; so
    // the document is unmodified and nothing can be undone. Any other text
    // is left as it is: 0.
    int TakeNewDocumentFormat(uint32_t nFormat);
    // The text after the mark as UTF-16 with every line break replaced by
    // pBreak, handed to fnPiece in pieces of about a million units that end
    // between view lines, each with the bytes of the text read so far; only
    // one piece is held at a time. False when the text cannot be read in
    // this window's encoding or fnPiece answered false.
    bool ReadTextWithLineBreak(const char16_t* pBreak,
                               const std::function<bool(const std::u16string& strPiece, int64_t nBytesRead)>& fnPiece);

    // ---- Drawing ----
    void DrawCompareRows() override;
    void DrawRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t nBackColor,
                 int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags) override;
    void DrawRowSpan(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t nBackColor,
                     int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags) override;
    // The row on the page: printer metrics, the line number at the left
    // margin, the text 10 pixels after the line-number column, token colours
    // on the editor background, nothing of the selection, folds or marks.
    void PrintRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t nBackColor,
                  int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags) override;

    // ---- Printing (edit_print.cpp) ----

    // Makes the print index (a full index, also in quick mode) when there is
    // none, fills it with the whole text wrapped to the page and makes it
    // the window's line index until SwapLineTrees puts the own one back;
    // the line-number column's width from the document's line count. The
    // window's own index, gutter, folds and widest row stay as they are.
    int BuildPrintIndex() override;
    int SwapLineTrees() override;
    // Width of one unit in the editor font, with this window's tab width.
    int GetCharWidth(char16_t nUnit);
    // Pixel width of the first n units of a zero-terminated text, tab stops
    // counted from its start.
    int MeasureRowText(const char16_t* pText, int64_t n);

    // ---- What the text adapters read and write of the window ----
    CDynamicBuffer* GetAdapterBuffer() override;
    CDynamicTree* GetAdapterLineTree() override;
    const struSyntaxRecord* GetAdapterSyntaxRecord() override;
    const struLineBreak* GetAdapterLineBreak() override;
    int GetAdapterEncoding() override;
    int IsAdapterEncodingChosen() override;
    void SetAdapterEncoding(int nEncoding) override;
    int IsAdapterCompareMode() override;
    int GetAdapterClientWidth() override;
    int GetAdapterGutterWidth() override;
    int GetAdapterFoldColumnWidth() override;
    void SetAdapterGutterWidth(int nWidth) override;
    int GetAdapterTabWidth() override;
    int GetAdapterMaxRowWidth() override;
    void SetAdapterMaxRowWidth(int nWidth) override;
    const int* GetAdapterCharWidths() override;
    int GetAdapterMaxCharWidth() override;
    int GetAdapterDigitWidth() override;
    void SetAdapterTabPixelWidth(int nWidth) override;
    int64_t GetAdapterRowText(int64_t nRow, char16_t* pOut) override;
    uint32_t GetAdapterRowEntry(int64_t nRow) override;
    void OnAdapterRowsJoined(int64_t nJoinedTo) override;
    int64_t GetAdapterCaretRow() override;
    int64_t GetAdapterCaretColumn() override;
    int64_t AdapterLineToAlignedRow(int64_t nLine) override;
    int64_t AdapterAlignedRowToLine(int64_t nRow) override;
    void GetAdapterLineWithEnd(int64_t nLine, std::u16string& strText) override;
    int UseAdapterSpacesForIndent() override;
    int GetAdapterIndentWidth() override;
    const char16_t* GetAdapterLineBreakText() override;
    CDynamicTree* GetAdapterPrintTree() override;
    const int* GetAdapterPrintCharWidths() override;
    int GetAdapterPrintMaxCharWidth() override;
    int GetAdapterPrintWidth() override;
    int GetAdapterPrintGutterWidth() override;
    void SetAdapterPrintTabWidth(int nWidth) override;

protected:
    // The tag frames around the caret's block: found again (bFind) or
    // forgotten, and the rows that held or hold them repainted.
    void UpdateTagFrames(bool bFind);
    // Whether a shown row carries a fold mark (a block starts or ends on
    // it); pbStart tells a start.
    bool IsFoldMarkRow(int64_t nRow, bool* pbStart);
    bool InFoldColumn(QPoint pt) const;
    // Whether the caret's row shows another view line than the one holding
    // the offset (the offset's line is folded away).
    bool IsOffsetHidden(int64_t nOffset);
    // The caret to the start of the next row, or on the last row to its
    // end.
    void CaretPastHiddenPlace();
    // Steps shared by the three level commands; nCommand 0 by levels, 1
    // expand all, 2 collapse all.
    void ApplyFoldLevels(int nCommand, int nExpandStart, int nExpandEnd, int nCollapseStart, int nCollapseEnd,
                         int nTagType);

    // This window's tab in pixels. Tab widths differ between windows, and
    // the shared width table is read only after CSetFont (hidden windows
    // scan on other threads), so the tab is never taken from it.
    int TabPixelWidth() const;
    // The conversion in memory to nFormat as one undo version; 0 (after a
    // message) when the text cannot be converted or held, and 0 when the
    // user stopped it; the document then unchanged, undo and redo included.
    int ConvertInMemory(uint32_t nFormat, const JobRunner& fnRunJob);
    // The task the change of encoding's jobs show: the file's name.
    QString EncodingTaskText() const;
    // After the text has taken nFormat: the file type, flags and encoding of
    // that format, the index from nReindexFrom on.
    void AdoptFormat(uint32_t nFormat, int64_t nReindexFrom);
    // Caret, anchor and view at the top of the text, redrawn.
    void ShowFromTop();
    // Whether a buffer-search hit must be checked to start a character, and
    // whether the one at nOffset does.
    bool NeedsCharacterCheck();
    bool StartsCharacter(int64_t nOffset);

    // How DrawTextRow draws: a whole row, a drag span, a printed row.
    enum class RowMode { Draw, Span, Print };
    void DrawTextRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, int64_t nLineNumber,
                     uint32_t nLineAttr, int64_t nRow, int nFlags, RowMode nMode);
    // Row mapping: the line of a compare row (-1 for a gap; the row itself
    // without an alignment), a shown row with gap rows passed forwards (the
    // last view line past the end), a compare row (or view line) to its view
    // line, a row clamped to the shown rows.
    int64_t CmpLineOfRow(int64_t nRow);
    int64_t ShownRowToViewLineForward(int64_t nRow);
    int64_t AlignedRowToViewLine(int64_t nRow);
    int64_t ClampRow(int64_t nRow);
    // Where a view line's bytes start and how many a row reader takes;
    // false for a line past the end or an inconsistent start (reported).
    bool ViewLineByteRange(int64_t nViewLine, int64_t* pnStart, int64_t* pnCount);
    // The start of a view line and of the line after it (the total after
    // the last) from the held block of starts, which is looked up again
    // from that line when it does not hold them.
    void HeldLineBounds(int64_t nViewLine, int64_t* pnStart, int64_t* pnEnd);
    // Reads a view line's bytes (with or without the line end) and four
    // zero bytes; the count.
    int64_t ReadViewLineBytes(int64_t nViewLine, char* pOut, int bKeepLineEnd);
    // Row bytes to text: exactly nCount bytes, zero units as blanks; or up
    // to the first zero. Empty when the conversion fails.
    int64_t RowBytesToText(const char* pBytes, int64_t nCount, char16_t* pOut);
    int64_t RowBytesToTextToZero(const char* pBytes, char16_t* pOut);
    // Makes the document-line work buffers hold a line of nLength bytes.
    int GrowWorkBuffers(int64_t nLength);
    int64_t UnitsToBytes(const char16_t* pText, int64_t nUnits);
    int64_t RowTextForCaret(int64_t nRow);
    int64_t PlaceCaretAtOffset(int64_t nOffset, int bMoveAnchor, int bViewOffset);
    int64_t AlignedRowLengthIn(int64_t nRow, int bSecondPair);
    int64_t ShownRowLengthIn(int64_t nRow, int bSecondPair);

    // What a converted text was made from: the buffer's text at a change
    // stamp, the byte range and the encoding.
    struct TextKey {
        uint64_t nStamp = 0;
        int64_t nStart = -1;
        int64_t nBytes = -1;
        int nEncoding = -1;
        bool operator==(const TextKey&) const = default;
    };
    TextKey KeyOf(int64_t nStart, int64_t nBytes) const;
    // The bytes [nStart, nStart + nBytes) converted whole into strText
    // (zero units kept); false when they cannot be.
    bool ConvertRange(int64_t nStart, int64_t nBytes, std::u16string& strText);
    // A view line's text with its line end (zero units kept), converted
    // once while the text stays the same, with a cursor from units to bytes
    // so that positions met in order along a row cost their distance only.
    struct RowText {
        TextKey key;
        std::u16string text;
        int64_t nCursorUnits = 0;
        int64_t nCursorBytes = 0;
        uint64_t nLastUse = 0;
        // Whether the units give back the bytes; -1 not known yet.
        int nWhole = -1;
    };
    RowText* ViewLineText(int64_t nViewLine);
    int64_t RowUnitsToBytes(RowText& row, int64_t nUnits);
    // The bytes from nStart that decode into the first nUnits units of the
    // nBytes there (a position inside a pair: the pair's start), read and
    // decoded as the conversion does: for a UTF-8 text whose units do not
    // give back its bytes. -1 for the other encodings.
    int64_t DecodedUnitsToBytes(int64_t nStart, int64_t nBytes, int64_t nUnits);
    // Units of a text to bytes (a position inside a surrogate pair taken as
    // the pair's start), going on from a cursor (units, bytes) it moves.
    int64_t CursorUnitsToBytes(const std::u16string& t, int64_t nUnits, int64_t& nCursorUnits,
                               int64_t& nCursorBytes);
    // The units of a shown row's or an aligned row's text with its line
    // end; 0 for a gap row.
    int64_t RowLengthWithEnd(int64_t nViewLine);

    // Where the last walk from a document position to a row stopped: the
    // view line, its start and the units of the document line before it.
    struct WalkCursor {
        uint64_t nStamp = 0;
        int nEncoding = -1;
        int64_t nLineStart = -1;
        int64_t nViewLine = -1;
        int64_t nRowStart = -1;
        int64_t nUnitsBefore = 0;
    };
    WalkCursor m_walkCursor;
    static constexpr int kRowTexts = 4;
    RowText m_rowTexts[kRowTexts];
    uint64_t m_nRowTextClock = 0;
    TextKey m_lineViewKey;
    std::u16string m_strLineView;
    // The line a pattern Replace All edits in place (BeginLineEdits): its
    // text as the buffer now holds it, its start, the bytes added behind
    // it, a cursor from units to bytes, and the range the index must
    // re-make (head and tail as the buffer's change region counts them).
    // The run goes on from line to line without re-indexing: the lines
    // edited before stay as the index describes their old text (nFirstLine
    // on), and every line behind the edited one lies nBaseShift + nShift
    // bytes further than the index says. nOldTotal is the length the index
    // describes.
    struct LineEdits {
        int64_t nLine = -1;
        int64_t nFirstLine = -1;
        int64_t nLineStart = 0;
        int64_t nShift = 0;
        int64_t nBaseShift = 0;
        int64_t nCursorUnits = 0;
        int64_t nCursorBytes = 0;
        int64_t nOldTotal = 0;
        int64_t nHead = INT64_MAX;
        int64_t nTail = INT64_MAX;
        std::u16string text;
        std::u16string next;
        int64_t nNextBytes = 0;
    };
    LineEdits m_lineEdits;
    // Where a stretch of consecutive document lines (or view lines)
    // starts, as the index has them, found with one descent: searches read
    // lines one after another. Kept while the index stays the same tree
    // with the same rows.
    struct LineStarts {
        static constexpr int64_t kLines = 128;
        uint64_t nTreeId = 0;
        uint64_t nChangeCount = 0;
        int64_t nFirst = -1;
        int64_t nCount = 0;
        int64_t anStart[kLines];
    };
    // The kept line (m_lineViewKey) gives back its bytes: known for the key
    // here; with a cursor from its units to bytes.
    struct KeptLineBytes {
        TextKey key;
        bool bWhole = false;
        int64_t nCursorUnits = 0;
        int64_t nCursorBytes = 0;
    };
    KeptLineBytes m_keptLineBytes;
    LineStarts m_docLineStarts;
    LineStarts m_viewLineStarts;
    // The start of line nLine counted by nSelector, through the kept ones.
    int64_t KeptLineStart(LineStarts& c, int64_t nLine, int nSelector);
    // Whether the index is the plain one, whose rows may be walked directly.
    bool IsPlainIndex() const;
    // The bytes of a document line as the buffer holds them now, through
    // the index and the bytes a run of line edits added before it; false
    // for a line the run has passed (its place is known after EndLineEdits).
    bool EditedDocLineRange(int64_t nLine, int64_t* pnStart, int64_t* pnEnd);
    // The document line that holds the offset, as the index has it.
    int64_t IndexedDocLineAt(int64_t nOffset);
    // The filter's texts as bytes of the encoding: usable when every line
    // whose text holds one holds its bytes.
    void PrepareLineTextFilter(struLineTextFilter& filter, int nEncoding);
    // The bytes of one piece being converted (kept: lines come one by one).
    std::string m_strConvertBytes;
    int ShownToDocPositionIn(int64_t* pnRow, int64_t* pnPosition, int bSecondPair);
    int DocToShownPositionIn(int64_t* pnLine, int64_t* pnPosition, int bSecondPair);
    // The window that loads and re-indexes for this one: a compare pane's
    // source window, else null.
    CEditText* GetIndexingWindow();
    // The active adapter's scan of [nFrom, nTo) with the lexer bits of a
    // row attribute.
    int ScanRange(int64_t nFrom, int64_t nTo, int bWrap, uint32_t nAttr, int bStartsDocLine);
    void LoadTextThreadProc();
    // Set by the loading worker while it indexes the whole text.
    std::atomic<bool> m_bLoadingOnWorker{false};
    // The first rows were asked for in this load (set by the worker).
    bool m_bEarlyRowsTried = false;
    // On the UI thread, the loading worker waiting: draws the first page
    // from the nRows rows indexed so far (up to byte nJoinedTo).
    enum { EARLY_ROWS_NOT_YET, EARLY_ROWS_DRAWN, EARLY_ROWS_NEVER };
    int DrawEarlyRows(int64_t nRows, int64_t nJoinedTo);
    int NeedsWholeRescan(uint32_t nFormat) const;
    void TakeFormat(uint32_t nFormat);
    uint32_t RowState(int64_t nRow);
    // A row's part between two display columns, as offsets; a surrogate
    // pair is never split (a zero-width part moves to the pair's start).
    void BlockPartOfRow(int64_t nRow, int64_t nLeftColumn, int64_t nRightColumn, int64_t* pnFrom, int64_t* pnTo,
                        int64_t* pnLength = nullptr);
    // That part's text appended, NUL units as they are.
    void AppendBlockPartText(int64_t nRow, int64_t nLeftColumn, int64_t nRightColumn, std::u16string& strOut);
    // Whether a shown row holds a line of this window (gap rows of a
    // compare pane hold none).
    bool RowShowsLine(int64_t nRow);
    // The text (nLength units) with every line end pLineBreak, in a new pool
    // buffer of exactly its size, NUL-terminated; the text itself is freed.
    // Null after "Fail to allocate memory!".
    char16_t* TakeWithLineEnds(CMemoryPool* pPool, char16_t* pText, int64_t* pnLength,
                               const char16_t* pLineBreak);
    // The byte range of a stream selection (a pair cut by an end taken
    // whole, as InsertText replaces it); false when nothing is selected.
    bool GetSelectedByteRange(int64_t* pnFrom, int64_t* pnTo);
    // Whether the clipboard's text of the selection can be read straight
    // from the buffer (a stream selection in UTF-8 or UTF-16).
    bool CanWriteSelectionForClipboard() const;
    // Writes the selection as the clipboard's text (NUL as blanks, every
    // line end CR LF) in one pass into the units fnAlloc(nCapacity) gives,
    // which have room for nCapacity units and a terminator. Returns the
    // units written; 0 when there are none; -1 after "Fail to allocate
    // memory!" (the text cannot be held, or it needs 2^31 bytes or more).
    int64_t WriteSelectionForClipboard(const std::function<char16_t*(int64_t)>& fnAlloc);
    // Word targets from the caret: false when there is none (the caret at
    // the end of the last row).
    bool GetLeftWordTarget(int64_t* pnRow, int64_t* pnPosition);
    bool GetRightWordTarget(int64_t* pnRow, int64_t* pnPosition);
    // nMode 0 jump, 1 select, 2 remove.
    void MoveByWord(bool bRight, int nMode);
    void EndCaretMove();
    void EndTextChange(uint32_t nViewUpdate);
    // Word wrap or column mode turned off through the view; the command id
    // that turns it on again, 0 when neither was on.
    uint64_t LeaveWrapAndColumnMode();
    void ReturnToWrapOrColumnMode(uint64_t nCommand);
    // Extends the selection to whole rows, the anchor at the first's start.
    void SelectWholeRows();
    // The text in the document's encoding from the pool; null after "Fail
    // to allocate memory!".
    char* EncodeForInsert(CMemoryPool* pPool, const char16_t* pText, int64_t nLength, int64_t* pnBytes);
    void RemoveWhiteSpace(bool bTabs, bool bLeading);
    // nMode 0 upper, 1 lower, 2 capitalize, 3 invert.
    void ChangeCase(int nMode);
    // Replaces the bytes [nFrom, nTo) by their rewrite (CLineRewrite) as one
    // version, the caret after the new text; from nFOREGROUND_JOB_LIMIT
    // bytes on, on a worker behind the progress dialog, with Stop. False
    // when nothing changed: stopped, or the new text could not be made or
    // held (said), the text and its history as they were.
    bool RewriteSelection(CLineRewrite::Kind nKind, bool bTabs, int64_t nFrom, int64_t nTo);
    // The new text in place of [nFrom, nTo) in a new version, re-indexed;
    // false (the buffer said why) with the version gone again.
    bool PlaceRewrite(CLineRewrite& rewrite, int64_t nFrom, int64_t nTo);
    void ChangeIndent(bool bIncrease);
    int ReindexQuickStep(int64_t nOldTotal, int64_t& nStart, int64_t& nEnd, int bWrap, int64_t* pnHead,
                         int64_t* pnTail, int bLowerHead);

public:
    // ---- Members ----
    struSyntaxRecord* m_pSyntaxRecord = nullptr;
    struLineBreak* m_pLineBreak = nullptr;
    CDynamicTree* m_pLineTree = nullptr;
    int64_t m_nWrapHeadOffset = -1;
    int64_t m_nWrapTailOffset = -1;
    int m_nSelTextCapacity = 0;
    CTextAdapter* m_pActiveAdapter = nullptr;
    CDynamicTree* m_pPrintTree = nullptr;
    CCodeBlockTree m_codeBlockTree;
    CCollapseLineIndex m_collapseIndex;
    // The four adapters; m_pActiveAdapter points at the one of the file
    // type's kind.
    CTextAdapterSet m_adapters;
    // In a compare pane: the source view's text window, which loads and
    // re-indexes the shared line index (set when the view attaches the
    // pane).
    CEditText* m_pCmpSourceText = nullptr;
    // While a comparison holds the text: the starts of the view lines
    // m_nHeldFirst and on (empty until the first read).
    int m_bTextHeld = 0;
    int64_t m_nHeldFirst = 0;
    std::vector<int64_t> m_heldStarts;
};

// The larger line count (lines + 1) and the summed widths (widest line + 2)
// of the two texts of a column-mode wrap, lines split at CR LF.
void MeasureWrapTexts(std::u16string_view first, std::u16string_view second, int64_t* pnLines, int64_t* pnWidth);
