/*
 * Takes the paths through Initialize, then InvokeCommand, and fails on either result or on a
 * message shown along the way.
 */
#include "shellext/kubrix_open.h"

#include "platform/message_box.h"
#include "shellext/kubrix_ext.h"

#include <QString>

int KubrixOpen(const std::vector<std::string>& paths)
{
    int nMessages = 0;
    CKubrixExt ext;
    // nMessages is declared before ext and so outlives it, which keeps the captured reference
    // valid.
    ext.SetNotifier([&nMessages](const std::string& text, const std::string& caption) {
        ++nMessages;
        PlatformMessageBox(QString::fromStdString(text), QString::fromStdString(caption),
                           MB_OK | (caption == "Error" ? MB_ICONERROR : 0));
    });
    if (ext.Initialize(paths) != K_S_OK)
        return 1;
    if (ext.InvokeCommand(CKubrixInvoke{std::string("Corvantis"), 0}) != K_S_OK)
        return 1;
    // Each message reported something that did not happen.
    return nMessages == 0 ? 0 : 1;
}
