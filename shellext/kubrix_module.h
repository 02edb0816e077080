// The library's module: lock count, registration of the file managers'
// context-menu entries, and the exported entry points.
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

// The file managers that get an entry, in the order they are written.
enum class KubrixEntryKind { Kde, Gnome, Nemo };
constexpr KubrixEntryKind kKubrixEntryKinds[] = {KubrixEntryKind::Kde, KubrixEntryKind::Gnome,
                                                 KubrixEntryKind::Nemo};

// Where an entry goes: per user under the XDG data home, per machine under
// <root>/usr/local/share. KDE: kio/servicemenus/Corvantis.desktop; GNOME
// Files: nautilus-python/extensions/Corvantis.py; Nemo:
// nemo/actions/Corvantis.nemo_action. Empty without a home.
std::string KubrixEntryPath(bool perUser, KubrixEntryKind kind = KubrixEntryKind::Kde);
// The entry's contents for a library at modulePath; empty when the library's
// folder cannot be written into it (a control character).
std::string KubrixEntryText(const std::string& modulePath, KubrixEntryKind kind = KubrixEntryKind::Kde);
// The entry's file mode.
unsigned KubrixEntryMode(bool perUser, KubrixEntryKind kind);
// Why the last registration or removal failed, for the user.
std::string KubrixLastError();
// Lets tests move the per-machine root ("" is "/").
void KubrixSetSystemRootForTesting(const std::string& root);

extern "C" {
KHRESULT DllCanUnloadNow();
KHRESULT DllRegisterServer();
KHRESULT DllUnregisterServer();
KHRESULT DllInstall(int install, const char* cmdLine);
}
