/*
 * Holds the constant tables that describe the compare window's tool bars, button texts and keys;
 * there is no logic here. The command id ties them together: a bar lists ids, the text table gives
 * the words for an id, and the key table leads from a key to an id. The ids are written as plain
 * numbers, so a change to one has to be repeated in each table that uses it and in the constants
 * of the header.
 */
#include "compare/cmp_bars.h"

#include <iterator>

namespace {

// The 0 entries name no command and have no row in the text table, yet they count in the length:
// 21 entries here hold 15 commands.
const int kStandard[] = {57603, 0,     57643, 57644, 57635, 57634, 57637, 0,     32774, 0,     32781,
                         32843, 32784, 32780, 0,     32845, 0,     32799, 32801, 0,     57664};
const int kFind[] = {32930, 32931, 32932, 0, 32943, 0, 32933, 32934, 32935, 0, 32944};

} // namespace

// Each row points at its id array instead of copying it, and takes the length from the same array,
// so a button added there needs no change here.
const struToolBar g_aCmpToolBars[2] = {
    {"Standard", ID_CMP_BAR_STANDARD, kStandard, std::size(kStandard)},
    {"Find", ID_CMP_BAR_FIND, kFind, std::size(kFind)},
};

// Rows are found by id, not by position: 32845 comes before 32780 here but after it on the bar.
// Every nonzero id of both bars has a row.
const struCmpButtonText g_aCmpButtonTexts[] = {
    {57603, "Save", "Save the active document"},
    {57643, "Undo", "Undo the last action"},
    {57644, "Redo", "Redo the previously undone action"},
    {57635, "Cut", "Cut the selection and put it on the Clipboard"},
    {57634, "Copy", "Copy the selection and put it on the Clipboard"},
    {57637, "Paste", "Insert clipboard contents"},
    {32774, "Column mode", "Change to column mode"},
    {32781, "Find", "Search for a string"},
    {32843, "Find Previous", "Find the previous match string"},
    {32784, "Find Next", "Find the next match string"},
    {32845, "Go To Line", "Go to a line"},
    {32780, "Replace", "Replace strings"},
    {32799, "Synchronize vertical", "Synchronize vertical"},
    {32801, "Synchronize horizontal", "Synchronize horizontal"},
    {57664, "About Corvantis", "Display program information, version number and copyright"},
    {32930, "Find the previous different block", "Find the previous different block"},
    {32931, "Find the next different block", "Find the next different block"},
    {32932, "Find all the different blocks (Only list the first line)",
     "Find all the different blocks (Only list the first line)"},
    {32943, "Copy all the different lines", "Copy all the different lines"},
    {32933, "Find the previous identical block", "Find the previous identical block"},
    {32934, "Find the next identical block", "Find the next identical block"},
    {32935, "Find all the identical blocks (Only list the first line)",
     "Find all the identical blocks (Only list the first line)"},
    {32944, "Copy all the identical lines", "Copy all the identical lines"},
};
// Counted here because the header declares the array without a size, so other sources cannot work
// it out.
const size_t g_nCmpButtonTexts = std::size(g_aCmpButtonTexts);

// A command may have several keys, as 57634 has Ctrl+C and Ctrl+Ins, but each key stands here
// once. Some commands, such as 57680 on F6, have a key and no button.
const struCmpAccelerator g_aCmpAccelerators[] = {
    {"Alt+C", 32774},         {"Ctrl+E", 32774},           {"Ctrl+A", 32775},          {"Ctrl+C", 57634},
    {"Ctrl+Ins", 57634},      {"Ctrl+X", 57635},           {"Shift+Del", 57635},       {"Ctrl+V", 57637},
    {"Shift+Ins", 57637},     {"Ctrl+Z", 57643},           {"Alt+Backspace", 57643},   {"Ctrl+Y", 57644},
    {"Ctrl+Home", 32786},     {"Ctrl+End", 32787},         {"Ctrl+Shift+Home", 32790}, {"Ctrl+Shift+End", 32791},
    {"Shift+Tab", 32962},     {"Ctrl+H", 32793},           {"Ctrl+U", 32841},          {"Ctrl+L", 32842},
    {"Ctrl+W", 32776},        {"Ctrl+N", 57600},           {"Ctrl+O", 57601},          {"Ctrl+S", 57603},
    {"Ctrl+F", 32781},        {"F3", 32784},               {"Ctrl+F3", 32843},         {"Ctrl+G", 32845},
    {"Ctrl+R", 32780},        {"F1", 57670},               {"F6", 57680},              {"Shift+F6", 57681},
    {"Ctrl+Left", 33009},     {"Ctrl+Right", 33010},       {"Ctrl+Shift+Left", 33011}, {"Ctrl+Shift+Right", 33012},
    {"Ctrl+Backspace", 33015}, {"Ctrl+Del", 33016},
};
const size_t g_nCmpAccelerators = std::size(g_aCmpAccelerators);
