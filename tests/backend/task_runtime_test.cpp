// The command runtime: each work on a thread of its own, failed-task texts, the runtime running on.
#include "backend/commands/task_runtime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <regex>

namespace vt {
namespace {

using backend::JoinResult;
using backend::TaskPanic;
using backend::TaskRuntime;
using namespace std::chrono_literals;

// Guards against a hang; the work itself takes milliseconds.
constexpr auto kHangGuard = 30s;

TEST(TaskPanicText, WithAndWithoutMessage) {
  // An existing message is quoted with its quotes and newlines escaped; an empty message still
  // prints "with message \"\"", while no message drops that part.
  const std::vector<std::pair<TaskPanic, std::string>> cases = {
      {{7, "boom"}, "task 7 panicked with message \"boom\""},
      {{12, std::nullopt}, "task 12 panicked"},
      {{3, "say \"hi\"\nnow"}, "task 3 panicked with message \"say \\\"hi\\\"\\nnow\""},
      {{4, ""}, "task 4 panicked with message \"\""},
  };
  for (const auto& [panic, text] : cases) EXPECT_EQ(panic.text(), text);
}

TEST(TaskRuntime, ThrowingWorkBecomesAPanicAndTheRuntimeRunsOn) {
  TaskRuntime runtime;
  struct Case {
    std::function<int()> work;
    std::optional<int> value;
    std::optional<std::string> message;  // of the panic
    bool panicked;
  };
  // Cases cover a plain value, a std::exception whose what() becomes the message, a thrown int
  // that panics without a message, and a thrown std::string whose content becomes the message.
  const std::vector<Case> cases = {
      {[] { return 5; }, 5, std::nullopt, false},
      {[]() -> int { throw std::runtime_error("bad \"thing\""); }, std::nullopt, "bad \"thing\"",
       true},
      {[]() -> int { throw 42; }, std::nullopt, std::nullopt, true},
      {[]() -> int { throw std::string("text"); }, std::nullopt, "text", true},
  };
  for (const Case& c : cases) {
    std::promise<JoinResult<int>> joined;
    // The promise turns the continuation's JoinResult into a future the test can wait on with a
    // time limit.
    runtime.spawn_blocking<int>(c.work, [&](JoinResult<int> r) { joined.set_value(std::move(r)); });
    auto future = joined.get_future();
    ASSERT_EQ(future.wait_for(kHangGuard), std::future_status::ready);
    JoinResult<int> r = future.get();
    EXPECT_EQ(r.value, c.value);
    ASSERT_EQ(r.panic.has_value(), c.panicked);
    if (r.panic) {
      EXPECT_EQ(r.panic->message, c.message);
      // Task ids differ from run to run, so only the text's shape is checked.
      EXPECT_TRUE(std::regex_match(r.panic->text(), std::regex("task [0-9]+ panicked.*")));
    }
  }
  // A continuation that throws does not take its thread or the runtime down.
  std::promise<void> after;
  // If a throwing continuation ended its thread or the runtime, the next continuation would not
  // run and the wait below would time out.
  runtime.spawn_blocking<int>([] { return 0; },
                              [](JoinResult<int>) { throw std::runtime_error("then"); });
  runtime.spawn_blocking<int>([] { return 0; }, [&](JoinResult<int>) { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(kHangGuard), std::future_status::ready);
}

TEST(TaskRuntime, WorksPostedFromAWorkRunAtOnce) {
  TaskRuntime runtime;
  // Neither inner work passes the latch until both have arrived, so done is only set if the two
  // run at the same time.
  std::latch both_running(2);
  std::promise<void> first_done, second_done;
  auto command = [&](std::promise<void>& done) {
    runtime.spawn_blocking<int>(
        [&] {
          both_running.arrive_and_wait();  // needs the other command's work running at once
          return 0;
        },
        [&](JoinResult<int>) { done.set_value(); });
  };
  // The second work is posted from inside the first, as a command posted while one runs.
  runtime.spawn_blocking<int>(
      [&] {
        command(first_done);
        command(second_done);
        return 0;
      },
      [](JoinResult<int>) {});
  EXPECT_EQ(first_done.get_future().wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(second_done.get_future().wait_for(kHangGuard), std::future_status::ready);
}

// Each of `expected` works waits here until all have arrived, or gives up after the guard.
class Rendezvous {
 public:
  explicit Rendezvous(int expected) : expected_(expected) {}
  // Returns true once `expected` works have arrived and false when the guard runs out first, so a
  // work left running alone shows up as a failed check instead of a wait with no end.
  bool arrive_and_wait(std::chrono::seconds guard) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    // Wakes earlier arrivals so they re-check the count.
    all_here_.notify_all();
    return all_here_.wait_for(lock, guard, [this] { return arrived_ >= expected_; });
  }

 private:
  const int expected_;
  int arrived_ = 0;
  std::mutex mutex_;
  std::condition_variable all_here_;
};

// Waits until the runtime has `n` idle blocking threads (false after the hang guard).
bool wait_for_idle(TaskRuntime& runtime, size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  // Polled every millisecond until the count matches exactly or the guard passes.
  while (runtime.idle_blocking_thread_count() != n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(TaskRuntime, TwoWorksPostedWhileOneThreadIdlesRunAtTheSameTime) {
  // Twenty rounds, each with a fresh runtime, repeat the same posting to exercise differing thread
  // timing.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TaskRuntime runtime(2);
    std::promise<void> warmed;
    runtime.spawn_blocking<int>([] { return 0; }, [&](JoinResult<int>) { warmed.set_value(); });
    ASSERT_EQ(warmed.get_future().wait_for(kHangGuard), std::future_status::ready);
    // The warm-up work leaves exactly one idle thread; both works are posted from that state, so
    // the second must get its own thread rather than wait behind the first.
    ASSERT_TRUE(wait_for_idle(runtime, 1));

    Rendezvous both(2);
    std::promise<bool> first, second;
    for (std::promise<bool>* met : {&first, &second}) {
      runtime.spawn_blocking<bool>([&] { return both.arrive_and_wait(10s); },
                                   [met](JoinResult<bool> r) { met->set_value(r.value.value()); });
    }
    auto first_met = first.get_future(), second_met = second.get_future();
    ASSERT_EQ(first_met.wait_for(kHangGuard), std::future_status::ready);
    ASSERT_EQ(second_met.wait_for(kHangGuard), std::future_status::ready);
    ASSERT_TRUE(first_met.get()) << "the first work ran alone";
    ASSERT_TRUE(second_met.get());
    // Two works met at once, so two blocking threads exist afterwards.
    EXPECT_EQ(runtime.blocking_thread_count(), 2u);
  }
}

TEST(TaskRuntime, IdleBlockingThreadsRetire) {
  // After the single work ends, its thread is expected to go away, which the loop below polls for
  // up to the guard.
  TaskRuntime runtime(4, 20ms);
  std::promise<void> done;
  runtime.spawn_blocking<int>([] { return 1; }, [&](JoinResult<int>) { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(kHangGuard), std::future_status::ready);
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (runtime.blocking_thread_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(runtime.blocking_thread_count(), 0u);
}

TEST(TaskRuntime, TaskIdsAreDistinct) {
  TaskRuntime runtime(2);
  std::set<uint64_t> ids;
  for (int i = 0; i < 20; ++i) {
    // spawn_blocking returns the task id; the set keeps distinct values only, so a size of 20
    // means no id repeated.
    ids.insert(runtime.spawn_blocking<int>([] { return 0; }, [](JoinResult<int>) {}));
  }
  EXPECT_EQ(ids.size(), 20u);
}

}  // namespace
}  // namespace vt
