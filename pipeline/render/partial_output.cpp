#include "pipeline/render/partial_output.h"

#include <cstdio>
#include <random>
#include <system_error>

#include "pipeline/core/fs.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vt {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPartialMark = ".part";

// What every partial file name of `output_name` starts with.
std::string partial_prefix(std::string_view output_name) {
  return "." + std::string(output_name) + ".";
}

// ".part" and the output's extension (the part of its name from its last "." on, if any).
std::string partial_suffix(std::string_view output_name) {
  const size_t dot = output_name.rfind('.');
  const std::string_view extension =
      dot == std::string_view::npos || dot == 0 ? std::string_view() : output_name.substr(dot);
  return kPartialMark + std::string(extension);
}

// A random token: a partial file name is never that of a run still writing, also of a run
// whose parent was killed and whose tool goes on writing by its path.
std::string random_token() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char token[17];
  std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(random()));
  return token;
}

}  // namespace

bool is_partial_name_of(std::string_view file_name, std::string_view output_name) {
  const std::string prefix = partial_prefix(output_name);
  const std::string suffix = partial_suffix(output_name);
  return file_name.size() > prefix.size() + suffix.size() && file_name.starts_with(prefix) &&
         file_name.ends_with(suffix);
}

Status remove_leftover_partials(const fs::path& output) {
  const std::string name = platform::path_to_text(output.filename());
  std::error_code ec;
  fs::directory_iterator it(output.parent_path().empty() ? fs::path(".") : output.parent_path(),
                            ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return error_from(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return error_from(ec);
    if (is_partial_name_of(platform::path_to_text(it->path().filename()), name)) {
      VT_TRY(remove_if_present(it->path()));
    }
  }
  return {};
}

Result<PartialOutput> PartialOutput::begin(const fs::path& output) {
  VT_TRY(remove_leftover_partials(output));
  const std::string name = platform::path_to_text(output.filename());
  fs::path partial =
      output.parent_path() /
      platform::path_from_text(partial_prefix(name) + random_token() + partial_suffix(name));
  return PartialOutput(output, std::move(partial));
}

PartialOutput::PartialOutput(fs::path output, fs::path partial)
    : output_(std::move(output)), partial_(std::move(partial)) {}

PartialOutput::PartialOutput(PartialOutput&& other) noexcept
    : output_(std::move(other.output_)), partial_(std::move(other.partial_)) {
  other.partial_.clear();
}

PartialOutput::~PartialOutput() {
  if (partial_.empty()) return;
  // Only an unpublished file of this run is removed; a failure to remove it leaves a leftover
  // that the next run removes.
  consume_error(remove_if_present(partial_));
}

bool PartialOutput::written() const {
  return entry_exists(partial_);
}

Status PartialOutput::publish() {
  if (int rc = platform::publish_file(partial_, output_)) return os_error(rc);
  partial_.clear();
  return {};
}

}  // namespace vt
