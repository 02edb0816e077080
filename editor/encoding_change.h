#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class CEditText;

// ---- The choice of the change-encoding dialog ----
// Kept after the dialog closes; every document of a series reads it again.
// Written and read on the UI thread only (the export's worker gets the
// format as an argument).

// Encoding << 16 | mark choice << 21 | line end << 25.
extern uint32_t g_nFileFormat;
// "Change &all the open files" was ticked at OK.
extern int g_bChangeAllFiles;
// Relabel only (no conversion) was ticked at OK.
extern int g_bRelabelOnly;

// A document longer than this is offered the export.
constexpr int64_t ENCODING_EXPORT_THRESHOLD = 10000000;

// Answers of the export question (the series prompt's codes).
constexpr int ENCODING_ANSWER_YES = 0x001;
constexpr int ENCODING_ANSWER_NO = 0x002;
constexpr int ENCODING_ANSWER_FOR_ALL = 0x010;
constexpr int ENCODING_ANSWER_CANCEL = 0x100;

// What the change of encoding needs of the windows: the series question,
// the save-file dialog and the progress dialog. The window code installs it
// (editor/ui); without one the question answers No and nothing is exported.
class CEncodingChangeHost {
public:
    virtual ~CEncodingChangeHost() = default;
    // The series prompt's remembered answer (0 before any).
    virtual int GetAnswer() = 0;
    // Asks the export question with the message; returns the answer.
    virtual int Ask(const QString& strMessage) = 0;
    // The save-file dialog (overwrite asked there); false when cancelled.
    virtual bool ChooseExportPath(QString& strPath) = 0;
    // Runs fnWork on a worker behind the modal progress dialog (progress in
    // lines out of nTotalLines, the task text, no Cancel) and returns once
    // the worker has finished. When no worker can be started, fnWork never
    // runs and the user is told.
    virtual void RunExport(CEditText* pSource, const QString& strTask, int64_t nTotalLines,
                           const std::function<void()>& fnWork) = 0;
};

// Installs the host (null: none); returns the previous one.
CEncodingChangeHost* SetEncodingChangeHost(CEncodingChangeHost* pHost);
CEncodingChangeHost* GetEncodingChangeHost();

// The export: the source window's text converted to nFormat (encoding, mark
// choice, line end) into strPath. The bytes go to a new file beside the
// target, created exclusively, and replace the target by a rename only once
// every write, the flush, fsync and close have succeeded; on any failure
// the new file is removed. 0 on success, else the errno of the failure.
// Runs on a worker while the source window is busy.
int WriteConvertedFile(CEditText* pSource, const QString& strPath, uint32_t nFormat);
