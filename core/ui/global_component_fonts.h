#pragma once

#include <cstdint>

class QFont;
class QFontMetrics;
class QString;
class QPaintDevice;
class QWidget;

// The font services of CGlobalComponent that need Qt's painting and widget
// classes, so they live in the window library (cv_core_ui); the width cache
// they read and write (LoadCharWidths, SaveCharWidths) stays in cv_core.
class CGlobalComponentFonts {
public:
    // Fills widths from FONT_WIDTH.DATA, or measures every UTF-16 unit with
    // the font (kerning off, clamped to 0..1000) and saves the cache.
    static void GetCharWidths(const QFont& font, int* widths);
    // The advance of each of the first count UTF-16 units in the font on the
    // device (the screen when null), clamped to 0..1000. Units of the scripts
    // that need OpenType shaping are measured on the fonts that carry it, or
    // as the empty box when none does.
    // A symbol whose glyph runs past its advance (a dingbat wider than the
    // cell, say) is given the room its ink takes, so a neighbour drawn
    // after it in other colours does not cover a part of it.
    static void MeasureUnits(const QFont& font, const QPaintDevice* device, int* widths, int count);
    // Whether a unit may be measured wider than its advance: symbols only.
    // Letters keep their advances so the columns line up, and box drawing
    // and block elements join their neighbours by design.
    static bool MayTakeInkWidth(char16_t unit);
    // The room text drawn in the font takes: its advance, or the column
    // after its last inked one when its ink runs past the advance (found by
    // drawing it, with whichever font Qt picks, a fallback included).
    static int InkRoom(const QFont& font, const QFontMetrics& metrics, const QString& text);
    // Sets the font on the window and every descendant, with redraw.
    static void SetFontRecursive(QWidget* window, const QFont& font);
};
