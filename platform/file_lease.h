#pragma once

#include <functional>

// Read leases on open files: the kernel holds back another program's open
// for writing (or truncation) of a leased file until its holder has let go,
// so a document can keep reading a file it no longer names and copy it only
// when somebody is about to change it.
//
// A break is handled on a thread of its own, never the window's, so an open
// for writing made by this process's window thread is served too.
namespace FileLease {

// Runs on the lease thread when another open wants to write the file. It
// must end the lease: close every descriptor of fd's open file (dup2 over
// fd does), or, where it could not save what it needed, return false and
// the lease is given up.
using BreakFn = std::function<bool(int fd)>;

// Takes a read lease on fd, which must be open read-only. False where the
// kernel refuses one: the file is open for writing somewhere, belongs to
// another user, or lies on a file system without leases.
bool Hold(int fd, BreakFn onBreak);

// Gives up the lease on fd if still held; waits for a break in hand.
void Release(int fd);

}  // namespace FileLease
