#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QString>

#include <memory>

class QPaintDevice;

// Drawing tools of the text window's rows (COLORREF 0x808080 and 0xD0D0D0).
extern const QBrush& g_brushGrey;
extern const QPen& g_penGrey;
extern const QPen& g_penLightGrey;
extern const QPen& g_penLightGreyDotted;

// The editor font, empty (null) until the first CSetFont, and the print
// font, made when printing begins.
extern std::unique_ptr<QFont>& g_fontEditor;
extern std::unique_ptr<QFont>& g_fontPrinter;

// Makes the editor font and its width tables: height as the font dialogs
// store it (negative: character height in pixels, positive: cell height,
// 0: the default size), weight 0 to 1000 (0: normal), italic flag, character
// set (Qt picks scripts by text, so it is not read) and face name. Kerning
// and shaping are off and advances are whole pixels (full hinting), so a
// row's drawn width is the sum of its units' widths. The widths come from FONT_WIDTH.DATA or are measured and cached.
// Returns 1; on failure shows "Exception in CSetFont()." and returns 0 with
// the old font and tables in place (start-up then ends with a non-zero
// exit status).
int CSetFont(int nHeight, int nWeight, int bItalic, int nCharSet, const QString& strFaceName);

// Makes the print font g_fontPrinter for the printer (or any paint device a
// page is drawn on) and measures it there: the height is in the device's
// pixels (the caller scales the stored one), the other arguments as for
// CSetFont. Fills the printer metrics of editor/edit_base.h (row height,
// widths, widest and narrowest character, space, tab with TAB_SIZE, digit).
// Returns 1; on failure (no GUI application, no device, a device without a
// resolution, a font with no height) shows "Exception in CSetFont()." and
// returns 0 with the old font and metrics in place.
int CSetPrinterFont(QPaintDevice* pPrinter, int nHeight, int nWeight, int bItalic, int nCharSet,
                    const QString& strFaceName);

// The editor font; null before the first CSetFont.
QFont* GetEditorFont();

// The font CSetFont makes for these arguments, without measuring it.
QFont MakeEditorFont(int nHeight, int nWeight, int bItalic, const QString& strFaceName);
