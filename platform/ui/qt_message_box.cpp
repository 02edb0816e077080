#include "platform/ui/qt_message_box.h"

void InstallQtMessageBoxHandler() {}
