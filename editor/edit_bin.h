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

    int m_nHexAreaWidth = 0;
    int m_nCharAreaX = 0;
    int m_nPrintHexAreaWidth = 0;
    int m_nPrintCharAreaX = 0;
};
