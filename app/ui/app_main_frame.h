#pragma once

#include "core/main_frame_services.h"

#include <QMainWindow>

class QMdiArea;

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

// The plain main frame the start-up makes until the real one is installed:
// an empty tabbed document area and a status bar.
class CMainFrameStandIn : public QMainWindow, public CAppMainFrame, public CMainFrameServices {
    Q_OBJECT
public:
    CMainFrameStandIn();

    QMainWindow* GetFrameWindow() override { return this; }
    int LoadFrame() override;
    CMainFrameServices* GetServices() override { return this; }
    void LoadChildMaximized() override;
    void ShowHelpPrompt() override;
    int CheckNoPrintPreview() override { return 1; }

    int OpenFileAtLine(const QString& strPath, int64_t nLine) override;
    CDlgOutputWindow* GetOutputWindow(int nSearchFlags) override;
    void ShowOutputPane(int nSearchFlags) override;
    QFont* GetEditorFont() override;

    int IsChildMaximized() const { return m_bChildMaximized; }
    QMdiArea* GetMdiArea() const { return m_pMdiArea; }

private:
    QMdiArea* m_pMdiArea = nullptr;
    int m_bChildMaximized = 0;
};
