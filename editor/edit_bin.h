#pragma once

#include "editor/edit_base.h"

// Bytes a hex row shows (setting HEX_BYTES_PER_LINE, 1 to 99, default 16).
extern int g_nHexBytesPerLine;

// The hex window: a fixed number of bytes a row, hex digits and characters
// side by side. Conversions use the base's ANSI code page.
class CEditBin : public CEditBase {
public:
    CEditBin();
    ~CEditBin() override;

    // The text window of the same view, which encodes typed characters.
    void SetTextTwin(CEditText* pTextTwin) { m_pTextTwin = pTextTwin; }

    // The geometry of the two areas from the bytes per row and the digit
    // width of the editor font.
    void ComputeAreaWidths();

    int LoadText() override;

    // Rows of B bytes from offset 0 (the byte-order mark is shown as
    // bytes); a position is a byte index in its row.
    int64_t SetCaretByOffset(int64_t nOffset, int bMoveAnchor) override;
    int64_t MeasureCaret(int64_t nRow, int64_t nPosition) override;
    int64_t PositionToOffset(int64_t nRow, int64_t nPosition) override;
    int64_t RowToOffset(int64_t nRow) override;
    int64_t GetLineCount() override;
    int64_t GetRowLength(int64_t nRow) override;
    int64_t GetRowTextW(int64_t nRow, char16_t* pOut) override;
    int64_t GetRowBytes(int64_t nRow, char* pOut) override;
    int64_t GetLineTextW(int64_t nRow, char16_t* pOut) override;
    int64_t GetLineBytesAndTextW(int64_t nRow, char* pRawOut, char16_t* pOut) override;
    int GetRowByOffset(int64_t nOffset, int64_t* pnDocLine, int64_t* pnRow, int64_t* pnRowStart) override;

    // The x of a position, from the text area's left edge, in the area that
    // holds the caret.
    int ActiveAreaX(int64_t nPosition) const;

    int m_nHexAreaWidth = 0;
    int m_nCharAreaX = 0;
    int m_nPrintHexAreaWidth = 0;
    int m_nPrintCharAreaX = 0;
};
