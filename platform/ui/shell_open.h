#pragma once

#include <QUrl>

#include <functional>

// Opens a web or mail address, or a file, with the desktop's program for
// it. False when the desktop could not. A failure is not reported here.
bool ShellOpenUrl(const QUrl& url);

// Test seam: replaces what opens the address (null restores the desktop).
void SetShellOpenHandlerForTests(std::function<bool(const QUrl&)> handler);
