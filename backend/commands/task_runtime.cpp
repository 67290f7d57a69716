#include "backend/commands/task_runtime.h"

#include <exception>

#include "pipeline/core/text.h"

namespace vt::backend {

std::string TaskPanic::text() const {
  std::string out = "task " + std::to_string(id) + " panicked";
  if (message) out += " with message " + debug_quote(*message);
  return out;
}

TaskRuntime::TaskRuntime(size_t workers, size_t max_blocking_threads,
                         std::chrono::milliseconds blocking_keep_alive)
    : max_blocking_(max_blocking_threads == 0 ? 1 : max_blocking_threads),
      keep_alive_(blocking_keep_alive) {
  if (workers == 0) workers = 1;
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  blocking_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  std::unique_lock lock(mutex_);
  blocking_gone_.wait(lock, [this] { return blocking_threads_ == 0; });
}

uint64_t TaskRuntime::spawn(std::function<void(uint64_t id)> task) {
  const uint64_t id = next_id_++;
  {
    std::lock_guard lock(mutex_);
    tasks_.emplace_back([id, task = std::move(task)] { (void)catch_panic(id, [&] { task(id); }); });
  }
  work_ready_.notify_one();
  return id;
}

size_t TaskRuntime::blocking_thread_count() {
  std::lock_guard lock(mutex_);
  return blocking_threads_;
}

size_t TaskRuntime::idle_blocking_thread_count() {
  std::lock_guard lock(mutex_);
  return blocking_idle_;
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

void TaskRuntime::post_blocking(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  blocking_jobs_.push_back(std::move(job));
  // Each queued job needs an idle thread of its own: a woken thread counts as idle until it takes
  // a job, so one idle thread must not be woken for two jobs posted one after the other.
  if (blocking_jobs_.size() <= blocking_idle_) {
    blocking_ready_.notify_one();
  } else if (blocking_threads_ < max_blocking_) {
    ++blocking_threads_;
    std::thread([this] { blocking_loop(); }).detach();
  }
}

void TaskRuntime::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping and drained
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void TaskRuntime::blocking_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (blocking_jobs_.empty()) {
      ++blocking_idle_;
      const bool woken = blocking_ready_.wait_for(
          lock, keep_alive_, [this] { return stopping_ || !blocking_jobs_.empty(); });
      --blocking_idle_;
      if (!woken || blocking_jobs_.empty()) break;  // idle too long, or stopping
    }
    std::function<void()> job = std::move(blocking_jobs_.front());
    blocking_jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --blocking_threads_;
  blocking_gone_.notify_all();
}

TaskRuntime& command_runtime() {
  static TaskRuntime* runtime = [] {
    const size_t cores = std::thread::hardware_concurrency();
    return new TaskRuntime(cores == 0 ? 2 : cores);
  }();
  return *runtime;
}

}  // namespace vt::backend
