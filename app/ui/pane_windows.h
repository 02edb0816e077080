#pragma once

#include "panes/file_tree_pane.h"

#include <QString>

#include <cstdint>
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
// Registers the factories of the panes whose windows exist (start-up).
void InstallPaneWindows();
