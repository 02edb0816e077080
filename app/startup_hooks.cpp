/*
 * Fills one table of start-up and exit callbacks and shares it with the program through a
 * reference. The table is built during static initialization and can still be changed later, since
 * the checks registered for its members look at it when they are called. A separate trace
 * callback, empty until set, receives the step names. Definition order matters: the table comes
 * first, then its reference, and the registration last.
 */
#include "app/startup_hooks.h"

#include "compare/compare_engine.h"
#include "core/global_component.h"
#include "core/memory_pool.h"
#include "panes/file_group.h"
#include "panes/string_table.h"
#include "platform/ck_sftp.h"
#include "platform/ftp_connection.h"
#include "platform/installation_points.h"
#include "platform/no_destructor.h"
#include "remote/remote_connection.h"
#include "search/search_history.h"

#include <iterator>

namespace {

// The steps whose subsystems exist; tests start from empty hooks.
CStartupHooks MakeStartupHooks()
{
    CStartupHooks hooks;
    hooks.giveReleasersToLaterPools = GiveReleasersToRemotePools;
    hooks.openInternetSession = [] {
        // A second call finds the pointer set and keeps the session already open.
        if (!g_pInternetSession)
            g_pInternetSession = new CInternetSession(QStringLiteral("Corvantis"));
    };
    hooks.closeFtpConnection = [] { CloseFtpConnection(); };
    hooks.closeInternetSession = [] {
        // Deleting a null pointer has no effect, so closing twice does nothing more. The null set
        // next lets a later open make a new session.
        delete g_pInternetSession;
        g_pInternetSession = nullptr;
    };
    // The browser's session goes before libssh's global state.
    hooks.cleanUpSftp = CleanUpRemoteSessions;
    hooks.loadSearchHistories = LoadSearchHistories;
    hooks.saveSearchHistories = [] {
        // Saving comes first, because the next call frees the histories.
        SaveSearchHistories();
        FreeSearchHistories();
    };
    hooks.loadLineToolHistories = LoadLineToolHistories;
    hooks.saveLineToolHistories = [] {
        SaveLineToolHistories();
        FreeLineToolHistories();
    };
    hooks.freeCompareSlots = FreeCompareSlots;
    hooks.loadStringTable = LoadStringTable;
    hooks.freeStringTable = FreeStringTable;
    hooks.loadFileGroups = LoadFileGroups;
    return hooks;
}

}  // namespace

namespace {
NoDestructor<CStartupHooks> g_startupHooksStorage(MakeStartupHooks());
}  // namespace
CStartupHooks& g_startupHooks = *g_startupHooksStorage;

namespace {

NoDestructor<StartupTrace> g_traceStorage;
StartupTrace& g_trace = *g_traceStorage;

// A hook whose subsystem fills it.
template <auto pHook>
bool HookFilled()
{
    // Read at the moment of the call, so a hook filled or emptied later changes the answer.
    // std::function converts to bool only explicitly, hence the cast.
    return static_cast<bool>(g_startupHooks.*pHook);
}

// A hook whose step has its own code: that code runs while the hook is
// empty (tests fill it with stand-ins).
template <auto pHook>
bool HookLeftToItsStep()
{
    return !(g_startupHooks.*pHook);
}

// The member pointer is a template argument of the check, so a plain function pointer is enough
// and no state is stored.
struct struHookPoint {
    const char* pszName;
    bool (*pfnInPlace)();
};

// The member name becomes text: loadFileGroups gives "start-up hook loadFileGroups".
#define CV_HOOK(name) {"start-up hook " #name, &HookFilled<&CStartupHooks::name>}
#define CV_STEP(name) {"start-up hook " #name " (own step)", &HookLeftToItsStep<&CStartupHooks::name>}

// Every member of CStartupHooks, once.
const struHookPoint kHookPoints[] = {
    CV_HOOK(giveReleasersToLaterPools),
    CV_HOOK(openInternetSession),
    CV_STEP(passFileToRunningInstance),
    CV_STEP(acquireOpenLock),
    CV_STEP(probeRunningInstance),
    CV_HOOK(chooseLanguage),
    CV_HOOK(loadFtpSites),
    CV_HOOK(loadSearchHistories),
    CV_HOOK(loadLineToolHistories),
    CV_HOOK(loadStringTable),
    CV_HOOK(loadFileGroups),
    CV_STEP(createRecentFileList),
    CV_STEP(createDocument),
    CV_STEP(createMainFrame),
    CV_STEP(releaseOpenLock),
    CV_STEP(deleteRegisteredTempFiles),
    CV_STEP(newDocument),
    CV_STEP(processHandOverFiles),
    CV_HOOK(saveSearchHistories),
    CV_HOOK(saveLineToolHistories),
    CV_HOOK(saveFtpSites),
    CV_HOOK(closeFtpConnection),
    CV_HOOK(closeInternetSession),
    CV_HOOK(freeCompareSlots),
    CV_HOOK(freeStringTable),
    CV_HOOK(cleanUpSftp),
    CV_STEP(saveRecentFileList),
};

#undef CV_HOOK
#undef CV_STEP

// A hook added to CStartupHooks needs its row above (all members are
// std::function objects of one size).
static_assert(sizeof(CStartupHooks) == std::size(kHookPoints) * sizeof(std::function<void()>),
              "every start-up hook is an installation point: add its row");

bool RegisterHookPoints()
{
    for (const struHookPoint& point : kHookPoints)
        RegisterInstallationPoint(point.pszName, point.pfnInPlace);
    return true;
}

// Initializing this constant is what runs the registration; the value itself carries no
// information.
[[maybe_unused]] const bool s_bHookPoints = RegisterHookPoints();

}  // namespace

void SetStartupTrace(StartupTrace trace)
{
    // Passing an empty function switches tracing off.
    g_trace = std::move(trace);
}

void TraceStartupStep(const char* pszPhase, int nStep)
{
    // The text is built only when a trace is set: phase "init" with step 3 gives "init 3".
    if (g_trace)
        g_trace(QStringLiteral("%1 %2").arg(QLatin1String(pszPhase)).arg(nStep));
}
