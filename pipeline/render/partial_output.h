// An output file written under a temporary name beside its final path and put in place only
// when it is complete, so an earlier file at the final path stays whole and readable until then.
#pragma once

#include <filesystem>
#include <string_view>

#include "pipeline/core/error.h"

namespace vt {

// Whether a file name is that of a partial file of `output_name` (".{output_name}.{token}.part"
// and the output's extension, so that tools still tell the format by the name).
bool is_partial_name_of(std::string_view file_name, std::string_view output_name);

// Removes the partial files of `output` that runs which did not end left beside it (killed, or
// cut off by a power loss). A missing folder has none.
Status remove_leftover_partials(const std::filesystem::path& output);

// One run's partial file of an output. The file is removed on destruction unless it was
// published: a failed run leaves nothing of itself, only a killed run leaves its partial file.
class PartialOutput {
 public:
  // Removes leftover partial files of `output` and names a fresh one, where nothing exists yet.
  static Result<PartialOutput> begin(const std::filesystem::path& output);

  PartialOutput(PartialOutput&& other) noexcept;
  PartialOutput& operator=(PartialOutput&&) = delete;
  ~PartialOutput();

  // Where the tool is to write.
  const std::filesystem::path& path() const { return partial_; }
  const std::filesystem::path& output() const { return output_; }
  // Whether the tool wrote the partial file.
  bool written() const;
  // Flushes the partial file to the disk and renames it over the output in one step.
  Status publish();

 private:
  PartialOutput(std::filesystem::path output, std::filesystem::path partial);
  std::filesystem::path output_;
  std::filesystem::path partial_;
};

}  // namespace vt
