#pragma once

#include <QIcon>
#include <QImage>

// The program's own small images, drawn at run time on magenta (0xFF00FF),
// the colour the image list makes transparent.
//
// First strip, 11 images: 0 check mark (success), 1 cross (failure), 2 page
// (file), 3 folder with an arrow up, 4 folder, 5 open folder, 6 page with a
// padlock, 7 page with coloured lines (file type), 8 site, 9 grey dash
// (skipped), 10 page with an arrow (link).
// Second strip, 10 images (11 to 20 in the list): 0 folder, 1 open folder,
// 2 page, 3 folder with a plus, 4 folder, 5 to 9 pages with a padlock.
QImage AppImageStrip248();
QImage AppImageStrip249();
constexpr int APP_STRIP_248_COUNT = 11;
constexpr int APP_STRIP_249_COUNT = 10;
constexpr unsigned APP_IMAGE_MASK = 0xFF00FF;

// The program's icon (the About box and the windows).
QIcon AppIcon();

// A tool-bar picture of a few letters in a rounded frame, for a command the
// icon theme has no picture for (its caption as text made buttons hundreds
// of pixels wide). The letters shrink until they fit.
QIcon LetterIcon(const QString& strLetters, int nSize);
