#include "app/startup_hooks.h"

#include "panes/file_group.h"
#include "panes/string_table.h"
#include "search/search_history.h"

namespace {

// The steps whose subsystems exist; tests start from empty hooks.
CStartupHooks MakeStartupHooks()
{
    CStartupHooks hooks;
    hooks.loadSearchHistories = LoadSearchHistories;
    hooks.saveSearchHistories = [] {
        SaveSearchHistories();
        FreeSearchHistories();
    };
    hooks.loadStringTable = LoadStringTable;
    hooks.freeStringTable = FreeStringTable;
    hooks.loadFileGroups = LoadFileGroups;
    return hooks;
}

}  // namespace

CStartupHooks g_startupHooks = MakeStartupHooks();

namespace {
StartupTrace g_trace;
}  // namespace

void SetStartupTrace(StartupTrace trace)
{
    g_trace = std::move(trace);
}

void TraceStartupStep(const char* pszPhase, int nStep)
{
    if (g_trace)
        g_trace(QStringLiteral("%1 %2").arg(QLatin1String(pszPhase)).arg(nStep));
}
