#pragma once

#include "search/ui/dlg_find_replace.h"

#include <array>

class CMainFrame;

// The main frame's four modeless find and replace panels (find, replace,
// find in files, replace in files), each built in its layout at the
// frame's creation and hidden until a command shows it. The panels reach
// the frame through this object.
class CMainFindPanels : public CFindPanelFrame {
public:
    explicit CMainFindPanels(CMainFrame* pFrame);
    ~CMainFindPanels() override;
    CMainFindPanels(const CMainFindPanels&) = delete;
    CMainFindPanels& operator=(const CMainFindPanels&) = delete;

    // nPanel: FIND_PANEL_FIND .. FIND_PANEL_REPLACE_IN_FILES.
    CDlgFindReplace* GetPanel(int nPanel) const;
    // Hides the other three panels and shows this one.
    void Show(int nPanel);
    // The visible find and replace panels re-read their scope controls.
    void RefreshScopes();
    // The focus goes into the first visible panel; false when none is.
    bool FocusVisible();

    // CFindPanelFrame
    int64_t SendFindMessage(uint32_t nMessage, uint64_t wParam) override;
    CEditBase* GetActiveTextEditor() override;
    CDlgOutputWindow* GetResultOutputWindow(int nSearchFlags) override;
    void ShowResults(int nSearchFlags) override;
    void FindReplaceInFiles(const QString& strDirList, const QString& strFileFilter, int bFind, int nFlags) override;

private:
    CMainFrame* m_pFrame;
    std::array<CDlgFindReplace*, 4> m_apPanels{};
};
