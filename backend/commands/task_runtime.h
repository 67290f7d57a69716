// Long work on threads of its own: each piece of work starts at once, on an idle thread or a new
// one, and hands its result to its continuation on the same thread. Idle threads wait a while for
// more work before they end.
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
  explicit TaskRuntime(size_t max_threads = 512,
                       std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `work` on a thread of its own, then `then` on that thread with its value, or with the
  // panic when `work` threw. An exception leaving `then` is swallowed (the runtime runs on).
  // Returns the task id.
  template <class T>
  uint64_t spawn_blocking(std::function<T()> work, std::function<void(JoinResult<T>)> then) {
    const uint64_t id = next_id_++;
    post([id, work = std::move(work), then = std::move(then)]() mutable {
      JoinResult<T> result;
      if (auto panic = catch_panic(id, [&] { result.value.emplace(work()); })) {
        result.panic = std::move(panic);
      }
      // The continuation's own failure has no one to go to.
      catch_panic(id, [&] { then(std::move(result)); });
    });
    return id;
  }

  // Threads alive now (busy or idle).
  size_t blocking_thread_count();
  // Threads waiting for work now.
  size_t idle_blocking_thread_count();

 private:
  static std::optional<TaskPanic> catch_panic(uint64_t id, const std::function<void()>& body);
  void post(std::function<void()> job);
  void thread_loop();

  std::atomic<uint64_t> next_id_{1};
  const size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;

  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable thread_gone_;
  std::deque<std::function<void()>> jobs_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// The runtime of the long commands: created on first use, never torn down (a job still running
// when the process exits ends with it).
TaskRuntime& command_runtime();

}  // namespace vt::backend
