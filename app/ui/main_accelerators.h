#pragma once

#include "core/ui/translate_menu_bar.h"

#include <QKeySequence>
#include <QList>

#include <cstddef>
#include <vector>

// The main frame's accelerator table: which keys run which command. It is
// made of the key text after "\t" in the captions of the menu bar
// (app/main_menu.h) and of the rows below for the keys no caption shows
// (the editing keys of the editor windows, Help, the tabs' close key). A
// key text that names no key (the caption "Ctro + Right") gives nothing;
// its item shows the key of its row instead.

// Keys as Qt's portable key text; several separated by ", ".
struct struKeyRow {
    int nID;
    const char* pszKeys;
};
extern const struKeyRow g_aMainKeyRows[];
extern const size_t g_nMainKeyRows;

// One command and its keys, each key once.
struct struAccelerator {
    int nID;
    QList<QKeySequence> keys;
};

// The table: one entry per command, in the order the commands first appear
// (menu captions, then the rows); a key given by both sources is bound once.
std::vector<struAccelerator> BuildMainAccelerators();

// CaptionKey and CaptionKeyText: core/ui/translate_menu_bar.h.
