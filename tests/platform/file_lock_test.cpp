// The file lock excludes other holders in this process and in others, and is let go when its
// holder dies, however it dies.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "tests/support/test_env.h"

namespace vt::platform {
namespace {

using namespace std::chrono_literals;

// A child process that takes the lock, reports on a pipe and then holds it until killed.
pid_t hold_in_child(const std::filesystem::path& path) {
  // The pipe holds the parent until the child has the lock. Without it, the parent's probe could
  // run before the child locks and find the lock free.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  // The child never returns into the test runner. It pauses for ever, so only a signal ends it,
  // and the lock is held until then.
  if (pid == 0) {
    FileLock lock;
    // 'n' reports a failed lock, and the parent's EXPECT on the answer catches it.
    const char answer = lock_file(path, LockWait::until_free, lock) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  char answer = 0;
  (void)!::read(ready[0], &answer, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(answer, 'y');
  return pid;
}

TEST(FileLock, ASecondHolderInThisProcessIsRefusedUntilTheFirstLetsGo) {
  test::TempDir dir;
  const auto path = dir / "job.lock";
  FileLock first;
  ASSERT_EQ(lock_file(path, LockWait::fail_if_held, first), 0);
  FileLock second;
  // A second FileLock on the same path is refused even inside one process, and it is left not
  // held.
  EXPECT_EQ(lock_file(path, LockWait::fail_if_held, second), kLockHeldError);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(os_error_text(kLockHeldError), "the lock is held by another process");
  // After release, the same second object can take the lock.
  first.release();
  EXPECT_EQ(lock_file(path, LockWait::fail_if_held, second), 0);
  EXPECT_TRUE(second.held());
}

TEST(FileLock, AWaiterGetsTheLockOnceAnotherProcessHoldingItIsKilled) {
  test::TempDir dir;
  const auto path = dir / "install.lock";
  const pid_t holder = hold_in_child(path);
  ASSERT_GT(holder, 0);

  FileLock probe;
  EXPECT_EQ(lock_file(path, LockWait::fail_if_held, probe), kLockHeldError);

  // The main thread blocks in until_free while this thread kills the holder after 300 ms. SIGKILL
  // cannot be caught, so the lock must be let go without any cleanup running in the holder.
  std::thread killer([holder] {
    std::this_thread::sleep_for(300ms);
    ::kill(holder, SIGKILL);
  });
  const auto start = std::chrono::steady_clock::now();
  FileLock waited;
  EXPECT_EQ(lock_file(path, LockWait::until_free, waited), 0);
  // The 250 ms bound leaves margin below the 300 ms sleep while still showing the call really
  // waited.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  killer.join();
  ::waitpid(holder, nullptr, 0);
}

// The link points at a path that does not exist. Locking fails and no file appears at the target,
// so the lock path is opened without following the link.
TEST(FileLock, ALinkAtTheLockPathIsNeverFollowed) {
  test::TempDir dir;
  const auto target = dir / "elsewhere";
  std::filesystem::create_symlink(target, dir / "job.lock");
  FileLock lock;
  EXPECT_NE(lock_file(dir / "job.lock", LockWait::fail_if_held, lock), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace vt::platform
