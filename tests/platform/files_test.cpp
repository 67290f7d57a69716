// Writing a whole file on Linux: what stands at the path decides whether it may be replaced, and
// what an earlier writer left behind is cleared away by the next write.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/platform.h"
#include "tests/support/faults.h"
#include "tests/support/test_env.h"

namespace vt::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t kind_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// A process id that no process has any more: a child that has ended and been reaped.
pid_t ended_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(WriteWholeFile, AFifoDeviceOrSocketIsNeitherOpenedNorReplaced) {
  struct Case {
    const char* name;
    mode_t kind;
    std::function<bool(const fs::path&)> make;
  };
  const Case cases[] = {
      {"FIFO", S_IFIFO, [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      // A device node of the same kind as /dev/null (needs root).
      {"character device", S_IFCHR,
       [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"socket", S_IFSOCK,
       [](const fs::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
         const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
       }},
  };
  for (const Case& c : cases) {
    for (const bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (through_link ? " through a link" : ""));
      test::TempDir dir;
      const fs::path special = dir / "special";
      if (!c.make(special)) {
        ADD_FAILURE() << "cannot make the " << c.name << ": " << std::strerror(errno);
        continue;
      }
      const fs::path record = through_link ? dir / "mapping.json" : special;
      if (through_link) fs::create_symlink(special, record);
      const auto before = names_in(dir.path());

      EXPECT_EQ(write_whole_file(record, "{}"), kNotRegularFileError);
      EXPECT_EQ(kind_of(special), c.kind);
      if (through_link) {
        EXPECT_EQ(kind_of(record), mode_t(S_IFLNK));
      }
      EXPECT_EQ(names_in(dir.path()), before);  // no temporary file left either
    }
  }
  EXPECT_EQ(os_error_text(kNotRegularFileError), "not a regular file");
}

TEST(CopyRegularFile, AFifoAtTheDestinationIsNotOpenedAndACopyOntoItselfKeepsTheFile) {
  test::TempDir dir;
  const fs::path source = dir.write("slide-01.png", "image");
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir / "copy.png");
  // Opening the FIFO for writing would wait for a reader for ever.
  EXPECT_EQ(copy_regular_file(source, dir / "copy.png"), kNotRegularFileError);
  EXPECT_EQ(copy_regular_file(source, fifo), kNotRegularFileError);
  EXPECT_EQ(kind_of(fifo), mode_t(S_IFIFO));

  fs::create_symlink(source, dir / "same.png");
  EXPECT_EQ(copy_regular_file(source, dir / "same.png"), 0);
  EXPECT_EQ(test::read_all(source), "image");
}

TEST(WriteWholeFile, LeftoversOfEndedWritersOfTheRecordAreRemovedByItsNextWrite) {
  test::TempDir dir;
  const std::string dead = std::to_string(ended_pid());
  const std::string self = std::to_string(::getpid());
  const std::string running = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {".mapping.json." + dead + "-0.tmp", true},
      {".mapping.json." + dead + "-41.tmp", true},
      // This process's id, but not one of its writes: left by an earlier process with our id.
      {".mapping.json." + self + "-999999.tmp", true},
      // A running process may be writing it now.
      {".mapping.json." + running + "-0.tmp", false},
      // Not a temporary name of this record.
      {".palette.json." + dead + "-0.tmp", false},
      {".mapping.json." + dead + "-0.tmp.bak", false},
      {".mapping.json." + dead + ".tmp", false},
      {".mapping.json.x" + dead + "-0.tmp", false},
      {".mapping.json." + dead + "-0x1.tmp", false},
      {"mapping.json." + dead + "-0.tmp", false},
      {".mapping.json.bak." + dead + "-0.tmp", false},
  };
  for (const Case& c : cases) dir.write(c.name, "half a record");
  const fs::path record = dir.write("mapping.json", "old");

  ASSERT_EQ(write_whole_file(record, "new"), 0);
  EXPECT_EQ(test::read_all(record), "new");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
}

// A writer killed part-way through a large record leaves its temporary file and the old record;
// the next write of the record removes the leftover and writes the record whole.
TEST(WriteWholeFile, AWriterKilledPartWayLeavesNothingAfterTheNextWrite) {
  test::TempDir dir;
  const fs::path record = dir.write("mapping.json", "old");
  const std::string large(256u << 20, 'x');
  test::ChildFaults faults;
  faults.kill_when = [&] { return test::file_growing_in(dir.path(), record); };
  const test::ChildEnd end =
      test::run_in_child([&] { return std::to_string(write_whole_file(record, large)); }, faults);
  ASSERT_FALSE(end.exited) << "the write ended before the kill: " << end.report;
  ASSERT_EQ(end.signal, SIGKILL);
  EXPECT_EQ(test::read_all(record), "old");
  ASSERT_EQ(names_in(dir.path()).size(), 2u) << "the killed writer left no temporary file";

  ASSERT_EQ(write_whole_file(record, "new"), 0);
  EXPECT_EQ(test::read_all(record), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"mapping.json"});
}

}  // namespace
}  // namespace vt::platform
