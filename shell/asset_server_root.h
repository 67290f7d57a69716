#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace vt::shell {

// The folder whose files the page may load by URL, looked up for every request (none: every
// request is refused).
using AssetRoot = std::function<std::optional<std::filesystem::path>()>;

}  // namespace vt::shell
