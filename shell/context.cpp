/*
 * Fills in the application's fixed identity, its main-window settings and its asset folder name,
 * taking the version parts from the VT_APP_VERSION_* build macros. It then checks that the
 * embedded front end holds the page the window shows.
 */
#include "shell/context.h"

namespace vt::shell {
namespace {

constexpr const char* kProductName = "Vantorel";
constexpr const char* kIdentifier = "com.vantorel.app";
constexpr const char* kPackageName = "vantorel";
constexpr const char* kDescription =
    "Vantorel \u2014 turn a lecture recording + slides into a polished teaching video";
constexpr const char* kAssetFolder = "Vantorel";

// The initial window size in pixels and the smallest size the user can resize it to.
constexpr int kWindowWidth = 1180;
constexpr int kWindowHeight = 780;
constexpr int kWindowMinWidth = 960;
constexpr int kWindowMinHeight = 640;
// The page's own background (the style sheet's --paper), shown before the page paints.
constexpr const char* kWindowBackground = "#f6f4ee";

}  // namespace

Result<AppContext> build_app_context(EmbeddedAssets assets) {
  AppContext ctx;
  ctx.identity.product_name = kProductName;
  ctx.identity.version = VT_APP_VERSION;
  ctx.identity.version_parts[0] = VT_APP_VERSION_MAJOR;
  ctx.identity.version_parts[1] = VT_APP_VERSION_MINOR;
  ctx.identity.version_parts[2] = VT_APP_VERSION_PATCH;
  ctx.identity.identifier = kIdentifier;
  ctx.identity.package_name = kPackageName;
  ctx.identity.description = kDescription;

  ctx.main_window.label = "main";
  ctx.main_window.title = kProductName;
  // The window shows the embedded index page, so the check below looks for that key.
  ctx.main_window.page = std::string(kIndexKey);
  ctx.main_window.width = kWindowWidth;
  ctx.main_window.height = kWindowHeight;
  ctx.main_window.min_width = kWindowMinWidth;
  ctx.main_window.min_height = kWindowMinHeight;
  ctx.main_window.resizable = true;
  ctx.main_window.background = kWindowBackground;

  ctx.asset_folder_name = kAssetFolder;
  ctx.assets = assets;

  bool has_page = false;
  // A linear scan over the files; has_page stays true once any key matches.
  for (const auto& f : assets.files) has_page = has_page || f.key == ctx.main_window.page;
  // The error names the missing key, for example "/index.html".
  if (!has_page) return Error("the embedded front end has no " + ctx.main_window.page);
  return ctx;
}

}  // namespace vt::shell
