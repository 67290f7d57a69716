// Internal to the platform module on Windows: the job object that ends every started program,
// with the processes it starts in turn, when this process ends however it ends.
//
// The job is created on first use with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, and its only handle
// (not inheritable) is this process's: when the process ends, the system closes the handle and
// ends every process in the job. A program is created suspended and put into the job before its
// first instruction runs; what it starts belongs to the job from its creation.
#pragma once

#include <windows.h>

#include <mutex>

namespace vt::platform::program_guard {

// One start in progress. Holds the guard's lock from construction to destruction, so that
// end_started_programs sees every program either not yet started or in the job.
class Start {
 public:
  Start();
  Start(const Start&) = delete;
  Start& operator=(const Start&) = delete;

  // Creates the job when there is none yet; 0 or the OS error code.
  int ready();
  // Puts the suspended program into the job and lets it run; 0 or the OS error code, after
  // which the program has been ended.
  int admit(HANDLE process, HANDLE thread);

 private:
  std::unique_lock<std::mutex> hold_;
};

}  // namespace vt::platform::program_guard
