#include "app/startup_hooks.h"

CStartupHooks g_startupHooks;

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
