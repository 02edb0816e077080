#pragma once

#include "editor/edit_base.h"

#include <QString>

// Bytes a hex row shows (setting HEX_BYTES_PER_LINE, 1 to 99, default 16).
extern int g_nHexBytesPerLine;

// The digits of the byte being typed in the hex digits: the first waits
// here (and in the popup) until the second comes. Shared by all hex windows.
extern char16_t g_szHexDigits[3];

// Commands of the hex window.
constexpr int ID_COPY_HEX_ENCODING = 32959;
constexpr int ID_PASTE_HEX_ENCODING = 32960;

// The hex window: a fixed number of bytes a row, hex digits and characters
// side by side. Rows follow from offsets (no line index), so a document of
// any size opens at once. Conversions use the base's ANSI code page.
//
// Row r holds the bytes [r x B, (r + 1) x B); there is always one row. A
// document whose length is a multiple of B ends at position 0 of the row
// after the last, which shows no number.
class CEditBin : public CEditBase {
public:
    CEditBin();
    ~CEditBin() override;

    // The text window of the same view, which encodes typed characters.
    void SetTextTwin(CEditText* pTextTwin) { m_pTextTwin = pTextTwin; }

    // The geometry of the two areas from the bytes per row and the digit
    // width of the editor font.
    void ComputeAreaWidths();

    // x of a position, from the first hex digit, in the area that holds the
    // caret and in the other one.
    int ActiveAreaX(int64_t nPosition) const;
    int OtherAreaX(int64_t nPosition) const;
    // -1 when the cell starts right of the client area, 0 when it ends in
    // the gutter, else 1 with the cell clipped to the text area.
    int ClipCell(int* pnLeft, int* pnRight) const;
    // The same against the printed text area, from the left margin plus the
    // print gutter to the left margin plus the print width.
    int ClipPrintCell(int* pnLeft, int* pnRight) const;

    // Commands "Copy HEX Encoding" and "Paste HEX Encoding".
    void CopyHexEncoding();
    void PasteHexEncoding();
    // The selection as hex text ("%02X " a byte, CR LF after every row's
    // worth counted from the selection's start) in UTF-16 from the pool;
    // the size in bytes without the terminator. 0 without a selection or
    // when memory runs out.
    int GetHexEncoding(CMemoryPool* pPool, char16_t** ppText, int64_t* pnSize, uint32_t* pnFormat);

    int LoadText() override;
    void DrawSecondCaret(int64_t nRow, CEditDC* pDC) override;
    int64_t ByteAtX(const char16_t* pText, int64_t nCount, int nX) override;
    int64_t SetCaretByOffset(int64_t nOffset, int bMoveAnchor) override;
    int64_t MeasureCaret(int64_t nRow, int64_t nPosition) override;
    int64_t PositionToOffset(int64_t nRow, int64_t nPosition) override;
    void SetCaretFromPoint(int64_t nRow, int nX) override;
    int64_t RowToOffset(int64_t nRow) override;
    int64_t GetLineCount() override;
    int64_t GetRowLength(int64_t nRow) override;
    int64_t GetRowTextW(int64_t nRow, char16_t* pOut) override;
    int64_t GetRowBytes(int64_t nRow, char* pOut) override;
    int64_t GetLineTextW(int64_t nRow, char16_t* pOut) override;
    int64_t GetLineBytesAndTextW(int64_t nRow, char* pRawOut, char16_t* pOut) override;
    int GetRowByOffset(int64_t nOffset, int64_t* pnDocLine, int64_t* pnRow, int64_t* pnRowStart) override;
    void DrawRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t nBackColor,
                 int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags) override;
    void Paste() override;
    void OnKeyDownExtra(int nKey, int nRepeat, int nFlags) override;
    int TranslateTypedChar(char16_t ch, char16_t* pOut) override;
    int GetClipboardData(CMemoryPool* pPool, char** ppData, int64_t* pnSize, uint32_t* pnFormat,
                         int nMode) override;
    void DrawAfterRows(CEditDC* pDC) override;
    // Printing: the page geometry of the two areas in the printer's digit
    // width (the rows are the screen's); the printed row with upper-case
    // hex row numbers and no caret row; the character column's strip below
    // the last whole row filled as on the screen.
    int BuildPrintIndex() override;
    void PrintRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t nBackColor,
                  int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags) override;
    void PrintAfterRows(CEditDC* pDC) override;
    int GetCaretRowWidth(int64_t nRow) override;
    QString GetSelectionStatus() override;
    QString GetPositionTag() override;

    int m_nHexAreaWidth = 0;
    int m_nCharAreaX = 0;
    int m_nPrintHexAreaWidth = 0;
    int m_nPrintCharAreaX = 0;

private:
    int64_t GetTotal() const;
    // The gutter for the current row count and number base; the number of
    // digits of the row count (0 without line numbers).
    int UpdateGutterWidth();
    // DrawRow on the screen, or with the printer's metrics on a page.
    void DrawHexRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, int64_t nLineNumber,
                    uint32_t nLineAttr, int64_t nRow, int nFlags, bool bPrint);
    // Byte offsets of the selection's ends, in ascending order.
    void GetSelectionOffsets(int64_t* pnFrom, int64_t* pnTo);
    // The second caret's one-pixel bar; false with a selection or off screen.
    bool GetSecondCaretBar(int* pnLeft, int* pnTop, int* pnRight, int* pnBottom);
    // Inserts pasted bytes over the selection as one version, then refreshes.
    void InsertPasted(const char* pBytes, int64_t nCount);
    // The count and bytes of a private block; false for a block that cannot
    // hold its count field.
    static bool ReadPrivateBlock(const QByteArray& block, const char** ppBytes, int64_t* pnCount);
    // Shows the popup under the caret with the pending digit.
    void ShowPendingDigit();
};

// The hex input popup through the main frame: mode 5 shows the text, 0
// empties and hides it (and forgets the pending digit).
void ShowHexInputBar(int nMode, const QString& strText);
int IsHexInputBarVisible();
