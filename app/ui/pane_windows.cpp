#include "app/ui/pane_windows.h"

#include <map>

namespace {
std::map<int, PaneWindowFactory>& Factories()
{
    static std::map<int, PaneWindowFactory> factories;
    return factories;
}
} // namespace

void SetPaneWindowFactory(int nPaneID, PaneWindowFactory factory)
{
    if (factory)
        Factories()[nPaneID] = std::move(factory);
    else
        Factories().erase(nPaneID);
}

PaneWindowFactory GetPaneWindowFactory(int nPaneID)
{
    auto it = Factories().find(nPaneID);
    return it == Factories().end() ? PaneWindowFactory() : it->second;
}
