#pragma once

// A sandboxed home (sandbox_home.h) with empty settings and language maps,
// so the next settings read loads the sandbox's CONFIG.DATA.

#include "core/global_component.h"
#include "tests/support/sandbox_home.h"

inline void UseSandboxSettings(const QString& root)
{
    UseSandboxHome(root);
    g_mapConfig.clear();
    g_bConfigLoaded = 0;
    g_bConfigUnreadableTold = 0;
    g_bConfigLeftAlone = 0;
    g_bConfigUnwritableTold = 0;
    g_mapLanguage.clear();
}
