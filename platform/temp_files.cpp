/*
 * Names the temporary files of record writes and removes the ones left behind. Each Name takes a
 * counter from a process-wide in-flight set, builds ".{record}.{pid}-{counter}.tmp" beside the
 * record, and returns the counter when destroyed or when next moves on. remove_leftovers parses
 * folder entries back into pid and counter and deletes those whose writer has ended.
 */
#include "platform/temp_files.h"

#include <charconv>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/platform.h"

namespace vt::platform::temp_files {
namespace {

constexpr std::string_view kEnding = ".tmp";

// The counters of this process's writes in progress; a counter is never used twice.
struct InFlight {
  std::mutex lock;
  unsigned long next = 0;
  std::set<unsigned long> counters;

  unsigned long take() {
    std::lock_guard hold(lock);
    counters.insert(next);
    return next++;
  }
  void give_back(unsigned long counter) {
    std::lock_guard hold(lock);
    counters.erase(counter);
  }
  bool holds(unsigned long counter) {
    std::lock_guard hold(lock);
    return counters.count(counter) != 0;
  }
};

InFlight& in_flight() {
  static InFlight* const state = new InFlight();  // used by writes during exit too
  return *state;
}

// Decimal digits only, the whole text, fitting an unsigned long.
bool parse_number(std::string_view text, unsigned long& out) {
  // The whole text must be digits that fit an unsigned long: "12" parses, while "", "1a" and a
  // too-large value do not.
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string record_name(const std::filesystem::path& record) {
  return path_to_text(record.filename());
}

}  // namespace

// file_name("state.json", 12, 3) gives ".state.json.12-3.tmp".
std::string file_name(std::string_view record, unsigned long pid, unsigned long counter) {
  return "." + std::string(record) + "." + std::to_string(pid) + "-" + std::to_string(counter) +
         std::string(kEnding);
}

bool parse_file_name(std::string_view entry, std::string& record, unsigned long& pid,
                     unsigned long& counter) {
  if (entry.size() < 2 || entry[0] != '.' || !entry.ends_with(kEnding)) return false;
  std::string_view rest = entry.substr(1, entry.size() - 1 - kEnding.size());
  // The record's name may hold dots; the writer's part after the last one holds none.
  const size_t dot = rest.rfind('.');
  // With rest "state.json.12-3", the last dot splits off "12-3", giving pid 12, counter 3 and
  // record "state.json"; a dot at 0 would leave an empty record name.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view writer = rest.substr(dot + 1);
  const size_t dash = writer.find('-');
  if (dash == std::string_view::npos || !parse_number(writer.substr(0, dash), pid) ||
      !parse_number(writer.substr(dash + 1), counter)) {
    return false;
  }
  record = rest.substr(0, dot);
  return true;
}

Name::Name(const std::filesystem::path& record) : record_(record) {
  counter_ = in_flight().take();
  path_ = record_.parent_path() /
          path_from_text(file_name(record_name(record_), this_process_id(), counter_));
}

Name::~Name() {
  in_flight().give_back(counter_);
}

void Name::next() {
  const unsigned long old = counter_;
  counter_ = in_flight().take();
  // The new counter is held before the old one is given back, so this write never stops counting
  // as in progress.
  in_flight().give_back(old);
  path_ = record_.parent_path() /
          path_from_text(file_name(record_name(record_), this_process_id(), counter_));
}

void remove_leftovers(const std::filesystem::path& record) {
  std::filesystem::path folder = record.parent_path();
  // A record given as a bare file name has an empty parent, so the current folder is searched
  // instead.
  if (folder.empty()) folder = ".";
  const unsigned long self = this_process_id();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string of_record;
    unsigned long pid = 0, counter = 0;
    if (!parse_file_name(path_to_text(it->path().filename()), of_record, pid, counter)) continue;
    // For this pid, a counter held in in_flight is a live write; any other counter marks an ended
    // write, even one from an earlier process that had the same pid.
    const bool ended = pid == self ? !in_flight().holds(counter) : !process_running(pid);
    std::error_code ignored;
    // Directories are left alone, and removal errors are ignored.
    if (ended && !it->is_directory(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace vt::platform::temp_files
