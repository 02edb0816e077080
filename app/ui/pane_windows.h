#pragma once

#include <QString>

#include <functional>

class QWidget;

// Makes the window of a docking pane when the pane is first shown, with the
// main frame as parent (the pane then takes it over). Null: the pane keeps
// its placeholder.
using PaneWindowFactory = std::function<QWidget*(QWidget* pParent)>;

// The pane code registers its factory by pane id (32825 file tree, 32883
// string window, 32917 file groups, 32864 recent files); an empty one
// removes it. UI thread only.
void SetPaneWindowFactory(int nPaneID, PaneWindowFactory factory);
PaneWindowFactory GetPaneWindowFactory(int nPaneID);

// What the main frame tells the open-documents tree; the window the file
// tree's factory makes implements it.
class CFileTreePane {
public:
    virtual ~CFileTreePane() = default;

    virtual int AddFile(const QString& strPath) = 0;
    virtual int RemoveFile(const QString& strPath) = 0;
    // Flag 0x8 selects the node, 0x20 adds the modified mark, 0x40 drops it.
    virtual int SelectFile(const QString& strPath, int nFlags) = 0;
    // The node's icon for an encrypted or an ordinary document; 0 when the
    // tree has no node for the path.
    virtual int UpdateFileIcon(const QString& strPath) = 0;
};

// What the main frame tells the recent-files pane; the window its factory
// makes implements it.
class CRecentFilesPane {
public:
    virtual ~CRecentFilesPane() = default;

    // Puts the path at the top of the list.
    virtual int AddFile(const QString& strPath) = 0;
};
