#pragma once

#include <QIcon>
#include <QString>

// A small picture for a tool-bar button that has no image of its own: the
// first two letters or digits of its caption in a rounded box, 22 x 22.
QIcon CaptionIcon(const QString& strCaption);
