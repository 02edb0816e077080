#pragma once

#include <cstdint>

// Pens of the text window's row drawing.
enum : int {
    PEN_GREY = 0,             // solid, 1 pixel, 0x808080
    PEN_LIGHT_GREY = 1,       // solid, 1 pixel, 0xD0D0D0
    PEN_LIGHT_GREY_DOTTED = 2 // dotted, 1 pixel, 0xD0D0D0
};

// What the editor windows draw with: a device context with the editor font
// selected. Rectangles are [left, right) x [top, bottom) in client pixels
// and colours COLORREF values. The window host implements it over a
// QPainter; tests record the calls. The logic library draws only through it.
class CEditDC {
public:
    virtual ~CEditDC() = default;

    virtual void FillSolidRect(int nLeft, int nTop, int nRight, int nBottom, uint32_t crColor) = 0;
    // Fills the rectangle with crBack and draws the units with their top
    // edge at (nX, nY) in crText, clipped to the rectangle. The units
    // advance by the width table (no tabs reach it).
    virtual void TextOut(int nX, int nY, int nLeft, int nTop, int nRight, int nBottom, const char16_t* pText,
                         int nCount, uint32_t crText, uint32_t crBack) = 0;
    // A one-pixel frame just inside the rectangle.
    virtual void FrameRect(int nLeft, int nTop, int nRight, int nBottom, uint32_t crColor) = 0;
    // A line from the first point towards the second; the second point
    // itself is not drawn.
    virtual void Line(int nX1, int nY1, int nX2, int nY2, int nPen) = 0;
};
