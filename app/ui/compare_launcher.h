#pragma once

#include <QString>
#include <QStringList>

class CVorlindelView;

// The choice made in the compare selection dialog.
struct struCmpSelection {
    QString strFirstFile;   // shown in the left pane
    QString strSecondFile;  // shown in the right pane
    // 1 ignore leading blanks, 2 ignore trailing blanks, 4 ignore case,
    // 8 ignore file encoding.
    int nCompareFlags = 0;
};

// A new compare window as the main frame's compare command drives it.
class CCompareWindow {
public:
    virtual ~CCompareWindow() = default;

    virtual void SetCompareFlags(int nFlags) = 0;
    // Compares the first view (left pane) with the second (right pane).
    virtual void StartCompare(CVorlindelView* pFirstView, CVorlindelView* pSecondView) = 0;
    // Shows the window, lays it out, brings it to the foreground and gives
    // it the focus.
    virtual void ShowCompareWindow() = 0;
};

// What the main frame's Compare and Merge Files needs of the compare code:
// the selection dialog and the compare window. The compare code installs
// it; without one the command does nothing. UI thread only.
class CCompareLauncher {
public:
    virtual ~CCompareLauncher() = default;

    // Runs the modal choice of two files and the options, offering the
    // candidates (null: the open documents). 1 on OK with the choice set.
    virtual int SelectFiles(const QStringList* pCandidates, struCmpSelection& selection) = 0;
    // A new top-level compare window that goes when it is closed; null when
    // it cannot be made.
    virtual CCompareWindow* CreateCompareWindow() = 0;
};

// The installed compare code; null when none.
void SetCompareLauncher(CCompareLauncher* pLauncher);
CCompareLauncher* GetCompareLauncher();
