#pragma once

#include "editor/edit_base.h"
#include "text/code_block_tree.h"
#include "text/collapse_line_index.h"
#include "text/dynamic_tree.h"
#include "text/text_adapter.h"

#include <string>

struct struSyntaxRecord;
struct struLineBreak;
class CDynamicTree;
class CTextAdapter;

// The text window: shows the buffer's bytes as UTF-16 text by the encoding
// in its flag word, through its line index.
class CEditText : public CEditBase, public CTextAdapterWindow, public CLineTreeOwner {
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

    // ---- Line index ----

    // A new empty line tree registered with g_poolEditor and bound to the
    // buffer and this window. Returns 1.
    int CreateLineTree();
    // Frees the line tree and the print tree through g_poolEditor (the
    // destructor leaves them there: a compare pane shares its source's tree).
    void DeleteLineTrees();
    void SetTreeBuffer(CDynamicBuffer* pBuffer);
    int64_t GetDocLineCount() const;
    int64_t GetViewLineCount() const;

    // ---- Declared for the scanners and the folding commands; the text
    // readers, file-type choice and scanning fill them in ----

    int ApplyFileType(const QString& strPath);
    int ApplyFileTypeForFormat(const QString& strPath, uint32_t nFormat);
    // Scans [nFrom, nTo) into the line tree with the given context, never
    // resetting the tree (the quick-mode index fills in a block this way).
    int RescanBlock(int64_t nFrom, int64_t nTo, int bWrap, int nState29, int nState28, int nState27,
                    int nState26, int nState25, int nState24, int bStartsDocLine, int nWrapWidth) override;
    int64_t GetViewLineTextW(int64_t nViewLine, char16_t* pOut);
    int64_t GetAlignedLineTextW(int64_t nRow, char16_t* pOut);
    int64_t GetDocLineByIndexCRLF(int64_t nLine);
    void ExpandCollapse(int nExpandStart, int nExpandEnd, int nCollapseStart, int nCollapseEnd, int nTagType);
    void ExpandAll();
    void CollapseAll();
    void MarkAsCodeBlock();
    void FormatSelection();

    // The document's line break as UTF-16 text: from the line-break entry
    // when the window has one, else from the line-end field of the flags.
    const char16_t* GetLineBreakText() const;

    // Every CR LF, lone CR and LF of the text replaced by strLineBreak.
    static std::u16string ConvertLineEnds(const char16_t* pText, size_t nLength, const char16_t* pLineBreak);

    // ---- Drawing ----
    void DrawCompareRows() override;
    void DrawRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t nBackColor,
                 int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags) override;
    void DrawRowSpan(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t nBackColor,
                     int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags) override;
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
    int* GetAdapterCharWidths() override;
    int GetAdapterMaxCharWidth() override;
    int GetAdapterDigitWidth() override;
    void SetAdapterTabPixelWidth(int nWidth) override;
    int64_t GetAdapterRowText(int64_t nRow, char16_t* pOut) override;
    uint32_t GetAdapterRowEntry(int64_t nRow) override;
    int64_t GetAdapterCaretRow() override;
    int64_t GetAdapterCaretColumn() override;
    int64_t AdapterLineToAlignedRow(int64_t nLine) override;
    int64_t AdapterAlignedRowToLine(int64_t nRow) override;

protected:
    // Tab widths differ between windows: every measure sets the tab entry.
    void SetTabEntries();
    void DrawTextRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, int64_t nLineNumber,
                     uint32_t nLineAttr, int64_t nRow, int nFlags, bool bSpan);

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
};
