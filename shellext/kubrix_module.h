// The library's module: lock count, registration of the file managers'
// context-menu entry, and the exported entry points.
#pragma once

#include <string>

#include "shellext/kubrix_ext.h"

class CKubrixModule {
public:
    static long Lock();
    static long Unlock();
    static long GetLockCount();
    static KHRESULT RegisterServer(bool typeLibrary);
    static KHRESULT UnregisterServer(bool typeLibrary);
    static bool PerUser();
    static void SetPerUser(bool perUser);
};

// Where the entry goes: per user under the XDG data home, per machine under
// <root>/usr/share. Both hold kio/servicemenus/Corvantis.desktop.
std::string KubrixEntryPath(bool perUser);
// The entry's contents for a library at modulePath.
std::string KubrixEntryText(const std::string& modulePath);
// Lets tests move the per-machine root ("" is "/").
void KubrixSetSystemRootForTesting(const std::string& root);

extern "C" {
KHRESULT DllCanUnloadNow();
KHRESULT DllRegisterServer();
KHRESULT DllUnregisterServer();
KHRESULT DllInstall(int install, const char* cmdLine);
}
