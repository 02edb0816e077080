#pragma once

#include "platform/message_box.h"

// Installs the QMessageBox-backed handler. Boxes are shown on the GUI
// thread; a call from another thread waits on a blocking queued call.
// Needs a QApplication.
void InstallQtMessageBoxHandler();
