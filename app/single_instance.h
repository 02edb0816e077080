#pragma once

#include <QString>

#include <functional>

// One running editor per data folder opens every file the user asks for.
// A process started with a file (or "DUMMY") writes a hand-off file, takes
// OPEN_LOCK.DATA so that one starting process probes at a time, and sends
// "Corvantis Open File" to every running instance; one that answers has
// opened the hand-off files, and the new process ends. The channel is the
// instance socket of app/instance_channel.h.

// Bounds of every wait: the lock is tried every 100 ms at most
// OPEN_LOCK_TRIES times (start-up then goes on without it); connecting to
// an instance takes at most INSTANCE_CONNECT_MS; an instance has
// OPEN_FILE_ANSWER_MS to open the files and answer, VALIDATION_ANSWER_MS to
// answer a count.
constexpr int OPEN_LOCK_TRIES = 100;
constexpr int OPEN_LOCK_RETRY_MS = 100;
constexpr int INSTANCE_CONNECT_MS = 1000;
constexpr int OPEN_FILE_ANSWER_MS = 20000;
constexpr int VALIDATION_ANSWER_MS = 2000;

// Tries once to create and lock OPEN_LOCK.DATA (opened read-only, never
// truncated or written) in the data folder; 1 when this process now holds
// it, else 0.
int AcquireOpenLock();
// Releases the lock; returns 1.
int ReleaseOpenLock();
bool IsOpenLockHeld();
// AcquireOpenLock every 100 ms until it succeeds, at most OPEN_LOCK_TRIES
// times; 1 when held, 0 when start-up goes on without the lock.
int WaitForOpenLock();

// Sends "Corvantis Open File" to every running instance of the data
// folder; 1 when one answered with it (it took the hand-off files), else 0.
int ProbeRunningInstance();

// The number of running instances that answer "Corvantis Validation", this
// one included while it listens; kept in g_nOtherInstanceCount too.
int CountRunningInstances();
extern int g_nOtherInstanceCount;

// This process's socket. The handler of "Corvantis Open File" opens the
// hand-off files and then calls its argument, which answers the sender;
// "Corvantis Validation" is answered at once. False when no socket could
// be made (the instance then runs unseen by others).
using OpenFileRequestHandler = std::function<void(std::function<void()> answer)>;
bool StartInstanceServer(OpenFileRequestHandler handler);
void StopInstanceServer();
bool IsInstanceServerListening();

// Tests only: other bounds (0 keeps a bound as it is; all 0 restores the
// constants).
void SetInstanceBoundsForTests(int nLockTries, int nConnectMs, int nOpenFileMs, int nValidationMs);
