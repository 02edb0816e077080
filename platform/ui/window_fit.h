#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

#include <initializer_list>

class QAbstractItemView;
class QFileDialog;
class QModelIndex;
class QTreeView;
class QWidget;

// The available area (without panels and docks) of the screen a window
// lies on, by its centre; the primary screen's when it lies on none.
QRect AvailableScreenArea(const QWidget* pWindow);

// The frame (title bar, borders) the window manager puts around a window:
// its own once it is framed; before that (a window not shown yet, or one
// the manager has not framed yet) another framed window's of the program,
// else room for a typical title bar; none for a frameless window.
QMargins ExpectedFrameMargins(const QWidget* pWindow);

// Shrinks a top-level window, frame included, to the available area of its
// screen and moves it wholly onto it. Nothing for a window within it.
void KeepOnScreen(QWidget* pWindow);

// Centres a top-level window, frame included, over its owner's window (the
// active window's, else the screen's, when pOwner is null) and keeps it on
// the owner's screen, title bar included. Shown or not: the place is the
// client area's, so it holds before the window manager has framed it.
void CentreOverOwner(QWidget* pWindow, const QWidget* pOwner);

// Whether a cell's text is wider than the cell: the view cuts it.
bool IsCellTextCut(const QAbstractItemView* pView, const QModelIndex& index);

// A cut cell of the view shows its whole text as its tooltip (a cell with a
// tooltip of its own keeps that).
void ShowCutCellsAsToolTips(QAbstractItemView* pView);

// The width a column of the view needs for a date and time
// ("YYYY-MM-DD hh:mm:ss", the widest digits) in the view's font.
int DateTimeColumnWidth(const QTreeView* pView);

// Sets the view's columns to these widths, each at least its heading's.
void SetColumnWidths(QTreeView* pView, std::initializer_list<int> widths);

// Qt's own file dialog gives its Size, Type and Date columns fixed widths
// that cut longer texts. This widens each to its texts every time a folder
// has loaded, and the box, within the screen, so the columns show beside
// the name column. The box is centred over its owner (CentreOverOwner)
// when shown. Nothing for a native dialog. Call before showing it.
void FitFileDialogColumns(QFileDialog* pDialog);

// QFileDialog::getSaveFileName with the columns fitted.
QString ChooseSaveFileName(QWidget* pParent, const QString& strCaption = QString(),
                           const QString& strDir = QString(), const QString& strFilter = QString());
