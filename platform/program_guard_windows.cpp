#include "platform/program_guard_windows.h"

#include "platform/process.h"

namespace vt::platform {
namespace program_guard {
namespace {

// Exit code of the programs ended by end_started_programs or by a failed admission.
constexpr UINT kEndedExitCode = 1;

struct State {
  std::mutex lock;
  HANDLE job = nullptr;  // never closed: the system closes it when this process ends
};

State& state() {
  static State* const s = new State();  // never destroyed: a thread may start a program at exit
  return *s;
}

int last_error() {
  return static_cast<int>(GetLastError());
}

}  // namespace

Start::Start() : hold_(state().lock) {}

int Start::ready() {
  State& s = state();
  if (s.job != nullptr) return 0;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return last_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    const int error = last_error();
    CloseHandle(job);
    return error;
  }
  s.job = job;
  return 0;
}

int admit(Start&, HANDLE process, HANDLE thread) {
  int error = 0;
  if (!AssignProcessToJobObject(state().job, process)) {
    error = last_error();
  } else if (ResumeThread(thread) == static_cast<DWORD>(-1)) {
    error = last_error();
  }
  if (error != 0) {
    TerminateProcess(process, kEndedExitCode);
    WaitForSingleObject(process, INFINITE);
  }
  return error;
}

}  // namespace program_guard

void end_started_programs() {
  program_guard::State& s = program_guard::state();
  std::lock_guard hold(s.lock);
  if (s.job != nullptr) TerminateJobObject(s.job, program_guard::kEndedExitCode);
}

}  // namespace vt::platform
