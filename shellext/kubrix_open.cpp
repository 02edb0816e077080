// What the file managers' entry runs: hands the chosen files to the editor
// through the context-menu object.
#include <string>
#include <vector>

#include "shellext/kubrix_ext.h"

int main(int argc, char** argv)
{
    std::vector<std::string> paths(argv + 1, argv + argc);
    CKubrixExt ext;
    if (ext.Initialize(paths) != K_S_OK)
        return 1;
    return ext.InvokeCommand(CKubrixInvoke{std::string("Corvantis"), 0}) == K_S_OK ? 0 : 1;
}
