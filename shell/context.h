// The application's fixed configuration, handed to the shell at start-up.
#pragma once

#include <string>

#include "pipeline/core/error.h"
#include "shell/embedded.h"
#include "shell/engine.h"

namespace vt::shell {

struct AppIdentity {
  std::string product_name;
  std::string version;
  int version_parts[3] = {0, 0, 0};
  std::string identifier;
  std::string package_name;
  std::string description;
};

struct AppContext {
  AppIdentity identity;
  WindowConfig main_window;
  // Files the page may load by URL: every file below this folder of the Documents folder.
  std::string asset_folder_name;
  EmbeddedAssets assets;
};

// Fails when the embedded files lack the window's page.
Result<AppContext> build_app_context(EmbeddedAssets assets);

}  // namespace vt::shell
