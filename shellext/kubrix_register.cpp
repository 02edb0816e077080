// Registers or removes the file managers' "Corvantis" entry:
//   kubrix-register [user]      register (per user with "user")
//   kubrix-register -u [user]   remove
// Exit status 0 on success, 1 with the reason on standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include "shellext/kubrix_module.h"

int main(int argc, char** argv)
{
    int install = 1;
    int next = 1;
    if (next < argc && std::strcmp(argv[next], "-u") == 0) {
        install = 0;
        ++next;
    }
    if (argc - next > 1 || (next < argc && argv[next][0] == '-')) {
        std::fprintf(stderr, "usage: kubrix-register [-u] [user]\n");
        return 1;
    }
    const char* cmdLine = next < argc ? argv[next] : nullptr;
    if (DllInstall(install, cmdLine) != K_S_OK) {
        std::fprintf(stderr, "kubrix-register: %s\n", KubrixLastError().c_str());
        return 1;
    }
    return 0;
}
