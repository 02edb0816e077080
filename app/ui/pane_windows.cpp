#include "app/ui/pane_windows.h"
#include "platform/installation_points.h"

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

namespace {

template <int nPaneID>
bool PaneFactoryFilled()
{
    return bool(GetPaneWindowFactory(nPaneID));
}

[[maybe_unused]] const bool s_bPanePoints =
    RegisterInstallationPoint("file tree pane window", &PaneFactoryFilled<32825>) &&
    RegisterInstallationPoint("string window pane window", &PaneFactoryFilled<32883>) &&
    RegisterInstallationPoint("file group pane window", &PaneFactoryFilled<32917>) &&
    RegisterInstallationPoint("recent files pane window", &PaneFactoryFilled<32864>);

} // namespace
