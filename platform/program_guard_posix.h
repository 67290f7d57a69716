// Internal to the platform module on Linux: the guard that ends every started program, with its
// whole process group, when this process ends however it ends.
//
// Each program runs in a process group of its own (its id is the program's pid) and dies with
// the thread that started it (PR_SET_PDEATHSIG). For the programs that it starts in turn, a
// watchdog process, forked once, holds one end of a socket pair whose other end only this
// process holds: when this process is gone the watchdog reads the end of the stream and kills
// every group still registered with it. A child registers its own group on that socket before
// it executes the program, so no program runs unregistered.
#pragma once

#include <sys/types.h>

#include "platform/program_guard.h"

namespace vt::platform::program_guard {

// Within a ready start: the socket on which the child registers its group (register_self).
int guard_socket(const Start& start);
// The child `group` has executed its program: it is recorded for end_started_programs and for
// a watchdog started later; a program counts as guarded once it is.
void started(Start& start, pid_t group);
// The child `group` could not execute its program (it has ended, not yet reaped): the
// registration it may have made is withdrawn.
void failed(Start& start, pid_t group);

// In the child, before it executes the program: registers the child's own group with the
// watchdog. Async-signal-safe; 0 or the OS error code.
int register_self(int socket);

// The program `group` has ended and is not yet reaped (so its id cannot be taken by another
// process): what is left of its group is killed, and the group is forgotten.
void ended(pid_t group);

// The group could not be waited for: it is forgotten without a signal, since its id may
// already belong to another process.
void forget(pid_t group);

}  // namespace vt::platform::program_guard
