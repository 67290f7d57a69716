// A small multi-threaded task runtime: a fixed pool of worker threads for short tasks and a
// growing pool of blocking-work threads for long work. A task that waits for blocking work does
// not hold its worker: the continuation is queued back onto the workers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt::backend {

// A task that ended by an exception instead of returning.
struct TaskPanic {
  uint64_t id = 0;
  std::optional<std::string> message;
  // "task {id} panicked with message \"{message}\"" or "task {id} panicked".
  std::string text() const;
};

template <class T>
struct JoinResult {
  std::optional<T> value;
  std::optional<TaskPanic> panic;
};

class TaskRuntime {
 public:
  explicit TaskRuntime(size_t workers, size_t max_blocking_threads = 512,
                       std::chrono::milliseconds blocking_keep_alive = std::chrono::seconds(10));
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues `task` for a worker thread; it receives its task id. An exception leaving the task is
  // swallowed (the runtime runs on).
  uint64_t spawn(std::function<void(uint64_t id)> task);

  // Runs `work` on a blocking-work thread, then `then` on a worker thread with its value, or with
  // the panic when `work` threw.
  template <class T>
  void spawn_blocking(std::function<T()> work, std::function<void(JoinResult<T>)> then) {
    const uint64_t id = next_id_++;
    post_blocking([this, id, work = std::move(work), then = std::move(then)]() mutable {
      JoinResult<T> result;
      if (auto panic = catch_panic(id, [&] { result.value.emplace(work()); })) {
        result.panic = std::move(panic);
      }
      spawn([then = std::move(then), result = std::move(result)](uint64_t) mutable {
        then(std::move(result));
      });
    });
  }

  size_t worker_count() const { return workers_.size(); }
  // Blocking-work threads alive now (busy or idle).
  size_t blocking_thread_count();
  // Blocking-work threads waiting for work now.
  size_t idle_blocking_thread_count();

 private:
  static std::optional<TaskPanic> catch_panic(uint64_t id, const std::function<void()>& body);
  void post_blocking(std::function<void()> job);
  void worker_loop();
  void blocking_loop();

  std::atomic<uint64_t> next_id_{1};
  const size_t max_blocking_;
  const std::chrono::milliseconds keep_alive_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable blocking_ready_;
  std::condition_variable blocking_gone_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> blocking_jobs_;
  size_t blocking_threads_ = 0;
  size_t blocking_idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The runtime of the long commands: created on first use, never torn down (a job still running
// when the process exits ends with it).
TaskRuntime& command_runtime();

}  // namespace vt::backend
