#pragma once

class QFont;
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
    static void MeasureUnits(const QFont& font, const QPaintDevice* device, int* widths, int count);
    // Sets the font on the window and every descendant, with redraw.
    static void SetFontRecursive(QWidget* window, const QFont& font);
};
