#pragma once

#include <QRect>
#include <QString>

class QFileDialog;
class QWidget;

// The available area (without panels and docks) of the screen a window
// lies on, by its centre; the primary screen's when it lies on none.
QRect AvailableScreenArea(const QWidget* pWindow);

// Shrinks a top-level window, frame included, to the available area of its
// screen and moves it wholly onto it. Nothing for a window within it.
void KeepOnScreen(QWidget* pWindow);

// Qt's own file dialog gives its Size, Type and Date columns fixed widths
// that cut longer texts. This widens each to its texts every time a folder
// has loaded, and the box, within the screen, so the columns show beside
// the name column. Nothing for a native dialog. Call before showing it.
void FitFileDialogColumns(QFileDialog* pDialog);

// QFileDialog::getSaveFileName with the columns fitted.
QString ChooseSaveFileName(QWidget* pParent, const QString& strCaption = QString(),
                           const QString& strDir = QString(), const QString& strFilter = QString());
