#pragma once

class CMainFrame;
class CVLRecentFileList;

// The File menu's recent-file items: rebuilt from the list each time the
// menu is about to show. With an empty list the "Recent File" item shows
// its first text, disabled; otherwise one enabled item per entry takes its
// place (ids 57616 upward), and choosing one opens the entry.
void UpdateRecentFileMenu(CMainFrame* pFrame, const CVLRecentFileList* pList);
// Rebuilds the items whenever the frame's File menu is about to show.
void InstallRecentFileMenu(CMainFrame* pFrame);
