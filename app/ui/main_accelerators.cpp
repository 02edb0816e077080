/*
 * Builds the table of commands and their keys from two sources in turn: the key texts in the menu
 * captions, then the fixed rows below. Both passes use one adder, which merges by command id and
 * drops empty and repeated keys, so a caption's key stands before those of the command's row.
 */
#include "app/ui/main_accelerators.h"

#include "app/main_menu.h"
#include "app/ui/vorlindel_app.h"
#include "core/ui/translate_menu_bar.h"

#include <QString>

#include <algorithm>
#include <iterator>

const struKeyRow g_aMainKeyRows[] = {
    // The keys the editor windows leave to the frame.
    {ID_EDIT_DOCUMENT_START, "Ctrl+Home"},
    {ID_EDIT_DOCUMENT_END, "Ctrl+End"},
    {ID_EDIT_SELECT_TO_START, "Ctrl+Shift+Home"},
    {ID_EDIT_SELECT_TO_END, "Ctrl+Shift+End"},
    {ID_EDIT_SELECT_ALL, "Ctrl+A"},
    {ID_EDIT_COLUMN_MODE, "Alt+C, Ctrl+E"},
    {ID_TEXT_JUMP_LEFT_WORD, "Ctrl+Left"},
    {ID_TEXT_JUMP_RIGHT_WORD, "Ctrl+Right"},
    {ID_TEXT_SELECT_LEFT_WORD, "Ctrl+Shift+Left"},
    {ID_TEXT_SELECT_RIGHT_WORD, "Ctrl+Shift+Right"},
    {ID_TEXT_REMOVE_LEFT_WORD, "Ctrl+Backspace"},
    {ID_TEXT_REMOVE_RIGHT_WORD, "Ctrl+Del"},
    {ID_TEXT_DECREASE_INDENT, "Shift+Tab"},
    {ID_EDIT_COPY, "Ctrl+C, Ctrl+Ins"},
    {ID_EDIT_CUT, "Ctrl+X, Shift+Del"},
    {ID_EDIT_PASTE, "Ctrl+V, Shift+Ins"},
    {ID_EDIT_UNDO, "Ctrl+Z, Alt+Backspace"},
    {ID_EDIT_REDO, "Ctrl+Y"},
    {ID_TEXT_UPPERCASE, "Ctrl+U"},
    {ID_TEXT_LOWERCASE, "Ctrl+L"},
    // Help, and the close key of the tabbed documents.
    {ID_HELP, "F1"},
    {ID_FILE_CLOSE, "Ctrl+F4"},
};
const size_t g_nMainKeyRows = std::size(g_aMainKeyRows);

std::vector<struAccelerator> BuildMainAccelerators()
{
    std::vector<struAccelerator> table;
    auto add = [&table](int nID, const QKeySequence& key) {
        if (key.isEmpty())
            return;
        auto it = std::find_if(table.begin(), table.end(), [nID](const struAccelerator& a) { return a.nID == nID; });
        // The insertion may move the vector's storage, so the search result is replaced by the
        // iterator insert returns.
        if (it == table.end())
            it = table.insert(table.end(), struAccelerator{nID, {}});
        if (!it->keys.contains(key))
            it->keys.append(key);
    };
    for (size_t i = 0; i < g_nMainMenuRows; ++i)
        if (g_aMainMenuRows[i].nKind == MENU_COMMAND)
            add(g_aMainMenuRows[i].nID, CaptionKey(QString::fromUtf8(g_aMainMenuRows[i].pszCaption)));
    // Split before parsing: "Alt+C, Ctrl+E" must give two separate keys, while QKeySequence would
    // read the whole text as one chord of two steps. A row for a command that already has an entry
    // appends to it.
    for (const struKeyRow& row : g_aMainKeyRows)
        for (const QString& strKey : QString::fromLatin1(row.pszKeys).split(QStringLiteral(", ")))
            add(row.nID, QKeySequence::fromString(strKey, QKeySequence::PortableText));
    return table;
}
