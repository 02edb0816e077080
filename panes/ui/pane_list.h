#pragma once

#include <cstdint>

class CListBoxVL;
class QKeyEvent;
class QWidget;

// The one list of a docked pane: single selection, scroll bars as needed,
// filling the pane's client area; named by its control id.
CListBoxVL* CreatePaneList(QWidget* pPane, int nID);
// The list's background and text (COLORREF) in its palette.
void SetPaneListColors(CListBoxVL* pList, uint32_t crBackground, uint32_t crText);
// Enter and Esc never close a pane: true when the key is one of them (and
// the event is accepted).
bool IgnorePaneKey(QKeyEvent* pEvent);
