#pragma once

#include "editor/edit_colors.h"

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

// What the options sheet hands back: IDOK or IDCANCEL, and the Color page's
// colours with its applied flag.
struct struOptionsSheetResult {
    int nResult = 2;  // IDCANCEL
    int bColorApplied = 0;
    uint32_t crColors[COLOR_COUNT] = {};
};

// The dialogs the main frame's commands open that belong to other parts of
// the program. The frame calls each through its member; an empty member
// makes its command do nothing (and its item is disabled where the frame
// has no rule of its own). pParent is the main frame. The record starts
// with the dialogs that exist (MakeMainFrameHooks); tests fill members with
// recorders and put the record back after.
struct CMainFrameHooks {
    // Remote file browser: open mode (32785), open mode for encrypted files
    // with the password the frame asked for (32870), the site accounts
    // (32833).
    std::function<void(QWidget* pParent)> openFromFtp;
    std::function<void(QWidget* pParent, const QString& strPassword)> openEncryptedFromFtp;
    std::function<void(QWidget* pParent)> editFtpAccounts;
    // A new modeless Compare Directories window (32846).
    std::function<void(QWidget* pParent)> compareDirectories;
    // The execute-scripts dialog (32847), after the frame cleared the
    // export and selection flags.
    std::function<int(QWidget* pParent)> executeScripts;
    // The line tools dialog (32926; 32987 with bExtract 1), once the active
    // editor is a text window out of column mode.
    std::function<int(QWidget* pParent, int bExtract)> lineTools;
    // Encrypt/Decrypt Local Files (32877): selection, password and the job.
    std::function<void(QWidget* pParent)> encryptLocalFiles;
    // The language chooser (32851); IDOK brings the restart notice.
    std::function<int(QWidget* pParent)> chooseLanguageFile;
    // The string table manager (32863) and the file group manager (32918);
    // IDOK refreshes their panes.
    std::function<int(QWidget* pParent)> editStringTable;
    std::function<int(QWidget* pParent)> editFileGroups;
    // The options sheet on its first page, or on its Print page
    // (bPrintPage 1); the frame re-applies the settings after IDOK.
    std::function<struOptionsSheetResult(int bPrintPage)> showOptionsSheet;
};
extern CMainFrameHooks& g_mainFrameHooks;

// The record the program starts with.
CMainFrameHooks MakeMainFrameHooks();
