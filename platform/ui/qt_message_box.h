#pragma once

#include "platform/message_box.h"

#include <functional>

// Installs the QMessageBox-backed handler. Boxes are shown on the GUI
// thread; a call from another thread waits on a blocking queued call and
// never touches a widget itself. Without a QApplication the default
// answer of message_box.h is returned.
void InstallQtMessageBoxHandler();

// Test seam: replaces what shows the box on the GUI thread (null restores
// the QMessageBox). The installed handler still does the thread hop.
void SetQtMessageBoxPresenterForTests(MessageBoxHandler presenter);

// Shows a QMessageBox for the type's buttons, icon and default button and
// maps the button pressed to IDOK/IDCANCEL/IDYES/IDNO. GUI thread only.
int ShowQtMessageBox(const QString& text, const QString& caption, unsigned type);
