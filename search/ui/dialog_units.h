#pragma once

#include "platform/no_destructor.h"

#include <QFontMetrics>
#include <QRect>
#include <QWidget>

// A rectangle of a dialog template in pixels, from the dialog's font as the
// template's units are: a quarter of the average letter width across, an
// eighth of the line height down. Texts then fit as they were laid out.
inline QRect DialogUnits(const QWidget* pDialog, int x, int y, int cx, int cy)
{
    const QFontMetrics metrics = pDialog->fontMetrics();
    static const NoDestructor<QString> strLetters(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    const int nBaseX = (metrics.horizontalAdvance(*strLetters) / 26 + 1) / 2;
    const int nBaseY = metrics.height();
    const auto across = [nBaseX](int n) { return n * nBaseX / 4; };
    const auto down = [nBaseY](int n) { return n * nBaseY / 8; };
    return QRect(across(x), down(y), across(cx), down(cy));
}
