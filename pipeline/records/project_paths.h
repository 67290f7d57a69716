// The fixed layout of a project folder.
#pragma once

#include <filesystem>

#include "pipeline/core/error.h"

namespace vt {

std::filesystem::path mapping_json_path(const std::filesystem::path& project);
std::filesystem::path palette_json_path(const std::filesystem::path& project);
std::filesystem::path final_video_path(const std::filesystem::path& project);
// The lock file that a job making a video holds for as long as it works on the project.
std::filesystem::path project_lock_path(const std::filesystem::path& project);

// Writes into a project stay inside it. A project folder is what users copy from a colleague or
// unpack from an archive, so before a job writes, what stands where it writes is checked,
// judged from the project folder itself (which may be reached through links): the folders
// work, work/transcript, work/slides, hf, hf/assets and hf/renders, the records of work and hf,
// and every entry of the folders whose entries the job writes (work/transcript, work/slides,
// hf/assets, hf/renders). A link there that leads outside the project, a link to a FIFO, device
// or socket, or such a thing itself, is refused with refused_write (the path and why); a link
// inside the project to a regular file or folder there is fine, as is anything missing. A
// project folder that does not exist yet passes.
Status check_project_writes(const std::filesystem::path& project);
// The same for the one record that write_mapping writes: work and work/mapping.json.
Status check_mapping_write(const std::filesystem::path& project);

}  // namespace vt
