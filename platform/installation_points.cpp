#include "platform/installation_points.h"
#include "platform/no_destructor.h"

namespace {

// Filled by static initialisers of other files, so built on first use.
std::vector<struInstallationPoint>& Points()
{
    static NoDestructor<std::vector<struInstallationPoint>> s_points;
    return *s_points;
}

} // namespace

bool RegisterInstallationPoint(const char* pszName, bool (*pfnInPlace)())
{
    Points().push_back({pszName, pfnInPlace});
    return true;
}

const std::vector<struInstallationPoint>& InstallationPoints() { return Points(); }
