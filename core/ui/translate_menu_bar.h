#pragma once

#include "core/menu_row.h"

#include <cstddef>
#include <functional>

#include <QKeySequence>
#include <QString>

class QAction;
class QMenuBar;

// Menu bars made from a caption table (core/menu_row.h) and given their
// texts in the chosen language. Positions count the actions of a bar or
// menu that are not separators; a popup is an action with a menu.

// Called for each command action as it is made.
using MenuCommandHook = std::function<void(QAction* pAction, const struMenuRow& row)>;

// Fills an empty bar with the table's English texts. A popup goes to the
// position its path names, so a table in its order of applying still gives
// the menu order; commands and separators follow in row order. A command
// action carries its id as data and as object name; a popup menu is named
// by its path.
void BuildMenuBar(QMenuBar* pBar, const struMenuRow* pRows, size_t nRows,
                  const MenuCommandHook& onCommand = {});

// Gives every popup and command of the bar the translation of its row:
// the bar is named "Corvantis"; a popup is looked up by its path, a
// command by its id among the direct actions of its popup (the first one
// only). A caption is split at its first TAB into caption and shortcut
// text (without a TAB the shortcut text shown stays); a description gives
// the status tip before its first LF and the tooltip after it (without an
// LF both are the whole text). A row whose popup or command is missing is
// skipped, and so is every row under a position that holds no popup.
void TranslateMenuBar(QMenuBar* pBar, const struMenuRow* pRows, size_t nRows);

// The key of a caption's text after "\t" ("Ctrl + Left" is Ctrl+Left); an
// empty sequence when it names no key.
QKeySequence CaptionKey(const QString& strCaption);

// A key written as the captions write theirs ("Ctrl + Right").
QString CaptionKeyText(const QKeySequence& key);

// The caption as an item shows it (strShown, in the chosen language): where
// the table's English caption has a key text that names no key ("Ctro +
// Right"), the key the command runs by takes its place, or none.
QString ShownCaption(const QString& strShown, const QString& strEnglish, const QKeySequence& key);
