#pragma once

#include <vector>

// The installation points of the program: every place where a higher piece
// installs what a lower one calls (a service, runner, reader, factory, query
// or start-up hook). Each point registers itself beside its setter, with a
// question that says whether what the running program needs is in place
// there (for a hook whose step has its own code, that the hook is empty).
// The start-up census test asks every one of them once start-up is done, so
// a point added without its installation fails it. docs/app.md lists them.
struct struInstallationPoint {
    const char* pszName;
    bool (*pfnInPlace)();
};

// Registers a point; meant for a namespace-scope initialiser beside the
// setter (returns true).
bool RegisterInstallationPoint(const char* pszName, bool (*pfnInPlace)());
// Every registered point, in registration order.
const std::vector<struInstallationPoint>& InstallationPoints();
