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
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/process.h"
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

TEST(WriteWholeFile, LeftoversOfEndedWritersInTheRecordsFolderAreRemovedByItsNextWrite) {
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
      // Another record of the folder, which may never be written again.
      {".palette.json." + dead + "-0.tmp", true},
      {".mapping.json.bak." + dead + "-0.tmp", true},
      {".slide-01.png." + self + "-999999.tmp", true},
      // A running process may be writing it now.
      {".mapping.json." + running + "-0.tmp", false},
      {".palette.json." + running + "-3.tmp", false},
      // Not a temporary name of a record write.
      {".mapping.json." + dead + "-0.tmp.bak", false},
      {".mapping.json." + dead + ".tmp", false},
      {".mapping.json.x" + dead + "-0.tmp", false},
      {".mapping.json." + dead + "-0x1.tmp", false},
      {"mapping.json." + dead + "-0.tmp", false},
      {"." + dead + "-0.tmp", false},
      {".." + dead + "-0.tmp", false},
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

// Whether a tracer is attached to this process (TracerPid in /proc/self/status).
bool traced() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("TracerPid:")) return std::stoi(line.substr(10)) != 0;
  }
  return false;
}

// The successful fsync and rename calls of an strace log written with -y, as "fsync <path>" and
// "rename <from> -> <to>".
std::vector<std::string> disk_calls(const fs::path& log) {
  std::vector<std::string> calls;
  std::istringstream lines(test::read_all(log));
  for (std::string line; std::getline(lines, line);) {
    if (!line.ends_with("= 0")) continue;
    if (line.starts_with("fsync(")) {
      const size_t open = line.find('<'), close = line.rfind(">)");
      calls.push_back("fsync " + line.substr(open + 1, close - open - 1));
    } else if (line.starts_with("rename(")) {
      const size_t a = line.find('"'), b = line.find('"', a + 1);
      const size_t c = line.find('"', b + 1), d = line.find('"', c + 1);
      calls.push_back("rename " + line.substr(a + 1, b - a - 1) + " -> " +
                      line.substr(c + 1, d - c - 1));
    }
  }
  return calls;
}

// A record write and the publish of a finished file, as they reach the disk: the file's contents
// before the rename that shows it under its name, the folder's entries after that rename. So a
// power cut leaves the earlier file or the new one, whole.
TEST(DurableWrites, TheContentsBeforeTheRenameAndTheFolderAfterIt) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs /usr/bin/strace";
  test::TempDir dir;
  const fs::path folder = fs::canonical(dir.path());
  dir.write("clip.partial.mp4", "clip");
  std::fflush(nullptr);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!traced() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int wrote = write_whole_file(folder / "mapping.json", "{}");
    const int published = publish_file(folder / "clip.partial.mp4", folder / "clip.mp4");
    ::_exit(wrote == 0 && published == 0 ? 0 : 1);
  }
  const fs::path log = folder / "trace";
  ProcessSpec strace;
  strace.program = "/usr/bin/strace";
  strace.args = {
      "-qq", "-y", "-o", log.string(), "-e", "trace=fsync,rename", "-p", std::to_string(writer)};
  ChildProcess tracer;
  ASSERT_EQ(spawn_process(strace, tracer), 0);
  int raw = 0;
  ASSERT_EQ(::waitpid(writer, &raw, 0), writer);
  ExitStatus traced_end;
  ASSERT_EQ(tracer.wait(traced_end), 0);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << test::read_all(log);

  // The writer's counter goes on from the writes this process made before it forked.
  const std::vector<std::string> calls = disk_calls(log);
  const std::string prefix =
      "fsync " + (folder / ".mapping.json.").string() + std::to_string(writer) + "-";
  ASSERT_FALSE(calls.empty()) << test::read_all(log);
  ASSERT_TRUE(calls[0].starts_with(prefix) && calls[0].ends_with(".tmp")) << calls[0];
  const std::string temp = calls[0].substr(std::string("fsync ").size());
  const std::string dir_text = folder.string();
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "fsync " + temp,
                       "rename " + temp + " -> " + dir_text + "/mapping.json",
                       "fsync " + dir_text,
                       "fsync " + dir_text + "/clip.partial.mp4",
                       "rename " + dir_text + "/clip.partial.mp4 -> " + dir_text + "/clip.mp4",
                       "fsync " + dir_text,
                   }))
      << test::read_all(log);
  EXPECT_EQ(test::read_all(folder / "mapping.json"), "{}");
  EXPECT_EQ(test::read_all(folder / "clip.mp4"), "clip");
}

}  // namespace
}  // namespace vt::platform
