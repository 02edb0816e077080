/*
 * Keeps one map from pane id to the function that builds that pane's window. InstallPaneWindows
 * fills it at start-up through the same get and set functions that other callers use. Registering
 * builds nothing: a window is made only when a caller runs the factory with a parent. Separately,
 * static initialisation registers a named check for each of four panes, which tells whether its
 * factory is present.
 */
#include "app/ui/pane_windows.h"
#include "platform/installation_points.h"

#include "app/main_menu.h"
#include "editor/edit_colors.h"
#include "panes/ui/dlg_file_group.h"
#include "panes/ui/dlg_file_list_tree.h"
#include "panes/ui/dlg_file_mru.h"
#include "panes/ui/dlg_file_string.h"
#include "platform/no_destructor.h"

#include <map>

namespace {
std::map<int, PaneWindowFactory>& Factories()
{
    // Built on the first call, so another source's static initialiser can already register a
    // factory.
    static NoDestructor<std::map<int, PaneWindowFactory>> factories;
    return *factories;
}
} // namespace

void SetPaneWindowFactory(int nPaneID, PaneWindowFactory factory)
{
    // An empty function is never stored, so a found entry can be called. Erasing an unknown id
    // does nothing.
    if (factory)
        Factories()[nPaneID] = std::move(factory);
    else
        Factories().erase(nPaneID);
}

PaneWindowFactory GetPaneWindowFactory(int nPaneID)
{
    // find, unlike operator[], adds no empty entry for an unknown id. The caller gets a copy,
    // which outlives a later replacement.
    auto it = Factories().find(nPaneID);
    return it == Factories().end() ? PaneWindowFactory() : it->second;
}

void InstallPaneWindows()
{
    // A factory installed before start-up (a test's own window) stays. The
    // frame gives each window its colours once it is made.
    if (!GetPaneWindowFactory(ID_PANE_FILE_TREE))
        SetPaneWindowFactory(ID_PANE_FILE_TREE, [](QWidget* pParent) -> QWidget* {
            return new CDlgFileListTree(pParent);
        });
    if (!GetPaneWindowFactory(ID_PANE_STRING))
        SetPaneWindowFactory(ID_PANE_STRING, [](QWidget* pParent) -> QWidget* {
            return new CDlgFileString(pParent);
        });
    if (!GetPaneWindowFactory(ID_PANE_FILE_GROUP))
        SetPaneWindowFactory(ID_PANE_FILE_GROUP, [](QWidget* pParent) -> QWidget* {
            auto* pGroups = new CDlgFileGroup(pParent);
            // The colours are read when the factory runs, not when it is registered.
            pGroups->SetColors(g_crColors[COLOR_WINDOW_FILE_GROUP_BACKGROUND], g_crColors[COLOR_WINDOW_FILE_GROUP_TEXT]);
            return pGroups;
        });
    if (!GetPaneWindowFactory(ID_PANE_RECENT_FILES))
        SetPaneWindowFactory(ID_PANE_RECENT_FILES, [](QWidget* pParent) -> QWidget* {
            auto* pRecent = new CDlgFileMRU(pParent);
            pRecent->SetColors(g_crColors[COLOR_WINDOW_FILE_MRU_BACKGROUND], g_crColors[COLOR_WINDOW_FILE_MRU_TEXT]);
            return pRecent;
        });
}

namespace {

// The id is a template argument because the registered check takes none.
template <int nPaneID>
bool PaneFactoryFilled()
{
    return bool(GetPaneWindowFactory(nPaneID));
}

// Initialised for its side effect; a registration returning false would stop those after it.
[[maybe_unused]] const bool s_bPanePoints =
    RegisterInstallationPoint("file tree pane window", &PaneFactoryFilled<32825>) &&
    RegisterInstallationPoint("string window pane window", &PaneFactoryFilled<32883>) &&
    RegisterInstallationPoint("file group pane window", &PaneFactoryFilled<32917>) &&
    RegisterInstallationPoint("recent files pane window", &PaneFactoryFilled<32864>);

} // namespace
