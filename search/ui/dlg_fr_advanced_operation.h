#pragma once

#include "search/line_keys.h"
#include "search/line_tools.h"

#include <QDialog>
#include <QString>

#include <functional>

class CEditText;
class QMenu;
class QWidget;

// Where the dialog's Find Duplicate Lines writes: 0 output window 1, 0x400
// output window 2. Kept for the program's run.
extern int g_nLineToolOutput;
// Digest long keys in removal: set from the digest box by Find and Remove.
extern int g_bLineKeyDigest;

// What the worker and the dialog run for one operation.
enum : int { LINE_OP_SORT = 1, LINE_OP_REMOVE = 2, LINE_OP_FIND = 3 };

// Runs one operation on the job's text window, on the UI thread: directly
// for a document of up to 999,999 bytes, else on a worker behind the
// waiting-progress dialog (Cancel offered). The window is busy meanwhile.
// Find writes into job.m_pOutput (queued while on the worker). Returns the
// engine's LINE_TOOL_* result.
int RunLineToolJob(QWidget* pParent, int nOperation, struLineToolJob& job);

// REM_DUP: duplicate whole lines removed from the text window, without the
// dialog; word wrap and the histories stay as they are.
void RemoveDuplicateLinesForScript(CEditText* pEdit, const QString& strPath, int bCaseSensitive, int bNumber);

// Sort and find/remove duplicate lines, and (SetExtractMode) Extract
// Strings. Controls carry their ids as object names. The operations take
// the text window the given function names when a button is pressed.
class CDlgFRAdvancedOperation : public QDialog {
public:
    enum {
        IDC_WHOLE_LINE = 1254,
        IDC_COLUMN = 1255,
        IDC_DELIMITER_LABEL = 1134,
        IDC_DELIMITER = 1018,
        IDC_INDEX_LABEL = 1047,
        IDC_INDEX = 1019,
        IDC_PATTERN_KEY = 1025,
        IDC_PATTERN_LABEL = 1256,
        IDC_PATTERN = 1264,
        IDC_PATTERN_BUILDER = 1329,
        IDC_TARGET_LABEL = 1257,
        IDC_TARGET = 1265,
        IDC_CASE = 1048,
        IDC_COMPARE_AS_LABEL = 1263,
        IDC_COMPARE_AS = 1016,
        IDC_DIGEST = 1287,
        IDC_SORT_ASCENDING = 1258,
        IDC_SORT_DESCENDING = 1262,
        IDC_FIND_DUPLICATES = 1259,
        IDC_REMOVE_DUPLICATES = 1260,
        IDC_COPY_TARGET = 1261,
        IDC_OPTIONS = 1212,
    };
    // Menu 242's items.
    enum {
        ID_OUTPUT_WINDOW_1 = 32912,
        ID_OUTPUT_WINDOW_2 = 32911,
        ID_EXPORT_DATA_ONLY = 33040,
        ID_EXPORT_COUNT_ONLY = 33046,
    };

    using ActiveTextWindow = std::function<CEditText*()>;
    // The active document's path, for output lines and task texts.
    using ActivePath = std::function<QString()>;
    // The Save As of an export (asks before overwriting); empty when
    // cancelled. The default is a QFileDialog; tests install their own.
    using ExportPathChooser = std::function<QString(QWidget* pParent)>;
    static void SetExportPathChooser(ExportPathChooser chooser);
    // The pattern builder behind "..." (IDOK with its pattern and target);
    // the default runs CDlgRegexInput.
    using PatternBuilder = std::function<int(QWidget* pParent, QString& strPattern, QString& strTarget)>;
    static void SetPatternBuilder(PatternBuilder builder);

    CDlgFRAdvancedOperation(QWidget* pParent, ActiveTextWindow fnActive, ActivePath fnPath = {});

    // Before the dialog runs.
    void SetExtractMode() { m_bExtractMode = 1; }
    int DoModal();
    // Texts, lists and the extract form (DoModal calls it; tests too).
    void OnInitDialog();

    void EnableKeyControls();
    void OnSortAscending();
    void OnSortDescending();
    void OnFindDuplicateLines();
    void OnRemoveDuplicateLines();
    void OnCopyTargetString();
    void OnPatternBuilder();
    QMenu* CreateOptionsMenu();
    void OnOptionsMenu();
    void OnOptionsCommand(int nId);

    // The key options from the controls; 0 (after a box, the focus on the
    // empty box) when the user must correct them. Word wrap goes off.
    int PrepareKeyOptions(CEditText* pEdit);
    const struLineKeyOptions& GetKeyOptions() const { return m_opt; }

    QWidget* Control(int nId) const;

private:
    void RunOperation(int nOperation);
    void RecordLineToolHistories(CEditText* pEdit);
    void FillHistoryCombos();
    void CopyPatternTargetsToClipboard(CEditText* pEdit);
    void CopyLineKeysToClipboard(CEditText* pEdit);

    ActiveTextWindow m_fnActive;
    ActivePath m_fnPath;
    struLineKeyOptions m_opt;
    int m_bExtractMode = 0;
    int m_nSortOrder = LINE_SORT_ASCENDING;
    int m_bInitialized = 0;
};
