#pragma once

// The three line-tool operations over the lines of one text window: sort,
// remove duplicate lines, list duplicate lines. Logic only: whatever needs a
// window (the export path, the output pane) comes in with the job, so the
// operations run on the UI thread or on a worker behind the waiting-progress
// dialog alike. Progress goes to g_pWaitingProgress when one is set; the
// cancel flag (IsCancelRequested) is read every 10,000 lines or items.

#include "search/line_keys.h"

#include <QString>

#include <cstdint>
#include <functional>

class CDlgOutputWindow;
class CEditText;

// A document of more bytes than this runs on a worker behind the dialog.
constexpr int64_t LINE_TOOL_FOREGROUND_LIMIT = 999999;
// Below this many bytes sorting and removal show three phases, else two.
constexpr int64_t LINE_TOOL_THREE_PHASE_LIMIT = 10000000;
// From this estimate (UTF-16 units) on the user may export the new text.
constexpr int64_t LINE_TOOL_EXPORT_ESTIMATE = 10000000;

// Sort orders.
constexpr int LINE_SORT_ASCENDING = 1;
constexpr int LINE_SORT_DESCENDING = 2;

struct struLineToolJob {
    CEditText* m_pEdit = nullptr;
    // Key kind and options; the flags carry case and integer. Pattern kind:
    // g_regularParser is compiled and bound to the window.
    struLineKeyOptions m_opt;
    int m_nSortOrder = LINE_SORT_ASCENDING;
    // Output of the listing (lines queue while a worker's output does).
    CDlgOutputWindow* m_pOutput = nullptr;
    // The document's path (output lines) and its file name (task texts).
    QString m_strPath;
    QString m_strFileName;
    // The script's removal: never asks to export.
    int m_bFromScript = 0;
    // After the export question was answered Yes: the file to write, or
    // empty for the in-memory result. Called on the operation's thread.
    std::function<QString()> m_fnChooseExportPath;
    // Replaces the document's text (CEditText::SetAllText by default): the
    // worker hands it to the UI thread.
    std::function<int(const char16_t* pText, int64_t nUnits)> m_fnSetAllText;
};

// What an operation ended with.
enum : int {
    LINE_TOOL_FAILED = 0,     // a box told why; the document is unchanged
    LINE_TOOL_CHANGED = 1,    // the document holds the new text (one undo step)
    LINE_TOOL_EXPORTED = 2,   // the new text went to a file
    LINE_TOOL_UNCHANGED = 3,  // nothing to do (no duplicates), or a listing
    LINE_TOOL_CANCELLED = 4,  // stopped by the user; nothing changed or left
};

int SortLines(struLineToolJob& job);
int RemoveDuplicateLines(struLineToolJob& job);
int ListDuplicateLines(struLineToolJob& job);

// The text after the last "\" or "/".
QString LineToolFileName(const QString& strPath);
