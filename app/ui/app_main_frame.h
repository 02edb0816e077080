#pragma once

#include "core/main_frame_services.h"

#include <QMainWindow>


// What start-up and exit need of the main frame. The main frame derives
// from it (and from QMainWindow); the start-up makes it through the
// createMainFrame hook.
class CAppMainFrame {
public:
    virtual ~CAppMainFrame() = default;

    virtual QMainWindow* GetFrameWindow() = 0;
    // Builds the window's contents (menus, bars, panes, tab strip); 0 when
    // that fails and the program cannot run.
    virtual int LoadFrame() = 0;
    // What the lower libraries call on the main frame.
    virtual CMainFrameServices* GetServices() = 0;
    // Reads the placement "View" into the child-maximised flag.
    virtual void LoadChildMaximized() = 0;
    // "Press F1 for help" (translated) in the status bar's first pane.
    virtual void ShowHelpPrompt() = 0;
    // 1 when no view prints or shows a print preview; otherwise shows why
    // the command cannot run now and answers 0.
    virtual int CheckNoPrintPreview() = 0;
};
