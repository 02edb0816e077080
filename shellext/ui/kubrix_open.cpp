// What the file managers' entries run: hands the chosen files to the editor
// through the context-menu object. Nobody sees standard error when a file
// manager starts it, so its messages are message boxes when there is a
// display.
#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/qt_message_box.h"
#include "shellext/kubrix_open.h"

namespace {

bool HasDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths(argv + 1, argv + argc);
    std::unique_ptr<QApplication> app;
    if (HasDisplay()) {
        // The paths are not Qt's options: a file named "-style" stays a file.
        static int qtArgc = 1;
        static char* qtArgv[] = {argv[0], nullptr};
        app = std::make_unique<QApplication>(qtArgc, qtArgv);
        InstallQtMessageBoxHandler();
    }
    return KubrixOpen(paths);
}
