#pragma once

class QFont;
class QWidget;

// The font services of CGlobalComponent that need Qt's painting and widget
// classes, so they live in the window library (cv_core_ui); the width cache
// they read and write (LoadCharWidths, SaveCharWidths) stays in cv_core.
class CGlobalComponentFonts {
public:
    // Fills widths from FONT_WIDTH.DATA, or measures every UTF-16 unit with
    // the font (kerning off, clamped to 0..1000) and saves the cache.
    static void GetCharWidths(const QFont& font, int* widths);
    // Sets the font on the window and every descendant, with redraw.
    static void SetFontRecursive(QWidget* window, const QFont& font);
};
