#pragma once

#include <QRect>

// A rectangle of a dialog template at 8 points, in pixels: a dialog unit is
// 1.5 pixels across and 1.625 down.
inline QRect DialogUnits(int x, int y, int cx, int cy)
{
    return QRect(x * 3 / 2, y * 13 / 8, cx * 3 / 2, cy * 13 / 8);
}
