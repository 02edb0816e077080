#pragma once

#include "platform/installation_points.h"

#include <QString>

#include <atomic>
#include <cstdint>

class CDlgOutputWindow;
class QFont;

// What the shared windows of this library need of the main frame. The main
// frame implements it and installs it at start-up; tests install their own.
// Called on the user-interface thread only.
class CMainFrameServices {
public:
    virtual ~CMainFrameServices() = default;

    // Opens or activates the document of path and moves its view to the
    // 0-based line. 1 when the document was found open afterwards, else 0.
    virtual int OpenFileAtLine(const QString& strPath, int64_t nLine) = 0;
    // The second output window when bit 0x400 of the search flag word is
    // set, else the first. May be null while the frame is being built.
    virtual CDlgOutputWindow* GetOutputWindow(int nSearchFlags) = 0;
    // Shows the docking pane of the output window GetOutputWindow picks.
    virtual void ShowOutputPane(int nSearchFlags) = 0;
    // The editor font; null before one has been made.
    virtual QFont* GetEditorFont() = 0;
};

// The installed main frame; null when none (tools, most tests).
inline std::atomic<CMainFrameServices*> g_pMainFrameServices{nullptr};

inline void SetMainFrameServices(CMainFrameServices* pServices)
{
    g_pMainFrameServices.store(pServices);
}

inline CMainFrameServices* GetMainFrameServices()
{
    return g_pMainFrameServices.load();
}

inline const bool g_bMainFrameServicesPoint =
    RegisterInstallationPoint("main frame services", [] { return GetMainFrameServices() != nullptr; });

// What an output window that belongs to a compare frame calls on its frame.
// The compare frame implements it and hands itself to
// CDlgOutputWindow::SetCompareFrame.
class CCompareFrameServices {
public:
    virtual ~CCompareFrameServices() = default;

    // Moves the pane whose document path equals strPath exactly (paths that
    // differ only in case are different files) to the 0-based line, then
    // shows the compared lines. Returns 1.
    virtual int GoToFileLine(const QString& strPath, int64_t nLine) = 0;
    // Moves the panes to the 0-based lines (negative: none for that side);
    // bFollow moves the other pane with it. Returns 1.
    virtual int GoToLinePair(int64_t nLeftLine, int64_t nRightLine, int bFollow) = 0;
    // WM_SHOW_COMPARED_LINES: the summary pane shows both panes' current
    // lines.
    virtual void ShowComparedLines() = 0;
};
