// Internal to the platform module on Windows: the job object that ends every started program,
// with the processes it starts in turn, when this process ends however it ends.
//
// The job is created on first use with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, and its only handle
// (not inheritable) is this process's: when the process ends, the system closes the handle and
// ends every process in the job. A program is created suspended and put into the job before its
// first instruction runs; what it starts belongs to the job from its creation.
#pragma once

#include <windows.h>

#include "platform/program_guard.h"

namespace vt::platform::program_guard {

// Within a ready start: puts the suspended program into the job and lets it run (a program
// counts as guarded once it is in the job); 0 or the OS error code, after which the program has
// been ended.
int admit(Start& start, HANDLE process, HANDLE thread);

}  // namespace vt::platform::program_guard
