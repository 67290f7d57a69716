// The fixed layout of a project folder. Its files and folders are the rows of
// pipeline/records/project_layout.json, which the build turns into ProjectEntry and
// kProjectLayout (project_layout.h); every path into a project is formed here from them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"
#include "pipeline/records/project_layout.h"

namespace vt {

// Where `entry` lies in the project folder `project`, joined with the platform's separator; a
// trailing separator of `project` is not doubled. None of these functions touches the disk.
std::filesystem::path project_path(const std::filesystem::path& project, ProjectEntry entry);
// Where `entry`, which lies in the composition folder hf, lies in `hf`.
std::filesystem::path composition_path(const std::filesystem::path& hf, ProjectEntry entry);
// The entry's place in the project as text with forward slashes ("work/slides"), the form of
// the mapping's image paths.
std::string project_relative_text(ProjectEntry entry);
// The place of `entry`, which lies in the composition folder hf, in `hf` as text with forward
// slashes ("assets/th_open.mp4"), the form of the composition page's addresses.
std::string composition_relative_text(ProjectEntry entry);

std::filesystem::path mapping_json_path(const std::filesystem::path& project);
std::filesystem::path palette_json_path(const std::filesystem::path& project);
std::filesystem::path final_video_path(const std::filesystem::path& project);
// The lock file that a job making a video holds for as long as it works on the project.
std::filesystem::path project_lock_path(const std::filesystem::path& project);
// The base render in the composition folder `hf`.
std::filesystem::path base_video_path(const std::filesystem::path& hf);

// Writes into a project stay inside it. A project folder is what users copy from a colleague or
// unpack from an archive, so before a job writes, what stands where it writes is checked,
// judged from the project folder itself (which may be reached through links), by the entries'
// WriteCheck in layout order: the folders a job writes into, then the records it writes by name,
// then every entry of the folders whose entries it writes. A link there that leads outside the
// project, a link to a FIFO, device or socket, or such a thing itself, is refused with
// refused_write (the path and why); a link inside the project to a regular file or folder there
// is fine, as is anything missing. A project folder that does not exist yet passes.
Status check_project_writes(const std::filesystem::path& project);
// The same for the one record that write_mapping writes: work and work/mapping.json.
Status check_mapping_write(const std::filesystem::path& project);

}  // namespace vt
