// Internal to the platform module: the guard that ends every started program when this process
// ends however it ends. What it is differs per system (program_guard_posix.h: process groups
// and a watchdog; program_guard_windows.h: a job object); a start takes its lock the same way.
#pragma once

#include <mutex>

namespace vt::platform::program_guard {

// One start in progress. Holds the guard's lock from construction to destruction, so that
// end_started_programs sees every program either not yet started or guarded. The system's
// header names what is done with a start in between.
class Start {
 public:
  Start();
  Start(const Start&) = delete;
  Start& operator=(const Start&) = delete;

  // Readies the guard when it is not (starts the watchdog, creates the job); 0 or the OS error
  // code.
  int ready();

 private:
  std::unique_lock<std::mutex> hold_;
};

}  // namespace vt::platform::program_guard
