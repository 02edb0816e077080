#pragma once

// Connecting, listing, creating, renaming and deleting on a remote site run
// on a worker behind the waiting-progress dialog with Cancel, as transfers
// do, so the window keeps painting while a server is slow or silent.

#include <QString>

#include <functional>

class QWidget;

// Runs fnWork on a worker behind a waiting-progress dialog showing
// strTask, with Cancel; the dialog comes up only when the work lasts more
// than 300 ms, so a quick server shows none (events other than user input
// are served meanwhile). The worker's waits on a server end as soon as the
// user cancels (ScopedRemoteCancel); the shared connection they waited on is
// then closed here, so the next operation connects again. True when the work
// ran to its end, false after a cancel (the cancel flag stays raised) or
// when no thread could be started for it (the work never ran; the user has
// been told).
// Inside another operation's waiting dialog, or off the UI thread, the work
// runs at once on the calling thread. Returns once the worker has ended.
bool RunRemoteOperation(QWidget* pParent, const QString& strTask, const std::function<void()>& fnWork);
