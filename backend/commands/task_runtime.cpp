#include "backend/commands/task_runtime.h"

#include <exception>
#include <thread>

#include "pipeline/core/text.h"

namespace vt::backend {

std::string TaskPanic::text() const {
  std::string out = "task " + std::to_string(id) + " panicked";
  if (message) out += " with message " + debug_quote(*message);
  return out;
}

TaskRuntime::TaskRuntime(size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

TaskRuntime::~TaskRuntime() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  job_ready_.notify_all();
  thread_gone_.wait(lock, [this] { return threads_ == 0; });
}

size_t TaskRuntime::blocking_thread_count() {
  std::lock_guard lock(mutex_);
  return threads_;
}

size_t TaskRuntime::idle_blocking_thread_count() {
  std::lock_guard lock(mutex_);
  return idle_;
}

std::optional<TaskPanic> TaskRuntime::catch_panic(uint64_t id, const std::function<void()>& body) {
  try {
    body();
    return std::nullopt;
  } catch (const std::exception& e) {
    return TaskPanic{id, std::string(e.what())};
  } catch (const std::string& text) {
    return TaskPanic{id, text};
  } catch (const char* text) {
    return TaskPanic{id, std::string(text)};
  } catch (...) {
    return TaskPanic{id, std::nullopt};
  }
}

void TaskRuntime::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Each queued job needs an idle thread of its own: a woken thread counts as idle until it takes
  // a job, so one idle thread must not be woken for two jobs posted one after the other.
  if (jobs_.size() <= idle_) {
    job_ready_.notify_one();
  } else if (threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { thread_loop(); }).detach();
  }
}

void TaskRuntime::thread_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      ++idle_;
      const bool woken =
          job_ready_.wait_for(lock, keep_alive_, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (!woken || jobs_.empty()) break;  // idle too long, or stopping
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --threads_;
  thread_gone_.notify_all();
}

TaskRuntime& command_runtime() {
  static TaskRuntime* runtime = new TaskRuntime();
  return *runtime;
}

}  // namespace vt::backend
