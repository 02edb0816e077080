#pragma once

// The remote file browser's way to the application: opening remote
// documents, the busy flag, the re-open question and the file tree.

// Start-up: installs the browser's host (unless a test installed one).
void InstallFtpBrowserHost();
