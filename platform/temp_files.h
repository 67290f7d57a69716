// Internal to the platform module: the temporary file that write_whole_file writes beside a
// record and renames over it, ".{record}.{pid}-{n}.tmp" (hidden: a leading dot, and on Windows
// the hidden attribute), and the removal of those left by a writer that ended before its rename.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vt::platform::temp_files {

// How many names one write tries before it gives up.
inline constexpr int kAttempts = 100;

// The temporary names of one write, each counted as this process's write in progress until the
// next one is taken or the object goes.
class Name {
 public:
  explicit Name(const std::filesystem::path& record);
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  ~Name();
  const std::filesystem::path& path() const { return path_; }
  // Moves on to a fresh name (the current one is in use by something else).
  void next();

 private:
  std::filesystem::path record_;
  std::filesystem::path path_;
  unsigned long counter_ = 0;
};

// ".{record}.{pid}-{n}.tmp".
std::string file_name(std::string_view record, unsigned long pid, unsigned long counter);

// Whether `entry` is a temporary name of a record write, with the record's name and the writer's
// process id and counter.
bool parse_file_name(std::string_view entry, std::string& record, unsigned long& pid,
                     unsigned long& counter);

// Removes, in the folder of `record`, the temporary files of every record there whose writer has
// ended: another process that no longer runs, or this process when the name is not one of its
// writes in progress (a process id is reused, also one of an earlier run of this program). A
// name of a running process is kept, whoever runs under that id now. Failures are ignored.
void remove_leftovers(const std::filesystem::path& record);

// The two operating-system facts the rules above need (files_posix.cpp, files_windows.cpp).
unsigned long this_process_id();
bool process_running(unsigned long pid);

}  // namespace vt::platform::temp_files
