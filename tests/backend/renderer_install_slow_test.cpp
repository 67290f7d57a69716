// The renderer's real installation: npm from the registry, run by the runtime folder's Node 22.
#include <gtest/gtest.h>

#include "backend/runtime/component.h"
#include "pipeline/tools/tools.h"
#include "tests/backend/support/recording_app.h"
#include "tests/support/component_env.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// npm's own script, found through the npm on the PATH.
std::optional<fs::path> system_npm_cli() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string list = path;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const fs::path candidate = fs::path(list.substr(start, end - start)) / "npm";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return fs::canonical(candidate, ec);
    start = end + 1;
  }
  return std::nullopt;
}

TEST(RendererInstall, RealNpmInstallsTheRendererWithTheRuntimeNode) {
  const char* dev_runtime = std::getenv("VT_TEST_RUNTIME");
  ASSERT_NE(dev_runtime, nullptr) << "VT_TEST_RUNTIME names the development runtime folder";
  const fs::path node22 = fs::path(dev_runtime) / "node/bin/node";
  ASSERT_TRUE(fs::exists(node22)) << node22;
  const auto npm_cli = system_npm_cli();
  ASSERT_TRUE(npm_cli) << "npm on the PATH";

  test::TempDir dir;
  test::ScopedEnv env;
  const fs::path runtime = dir / "runtime";
  env.set("VT_RUNTIME_DIR", runtime.string());
  test::unset_component_overrides(env);
  // Node laid out as its Linux archive lays it out: bin/node and bin/npm.
  fs::create_directories(runtime / "node/bin");
  fs::create_symlink(node22, runtime / "node/bin/node");
  fs::create_symlink(*npm_cli, runtime / "node/bin/npm");
  // The other components are taken as present, so only the renderer is installed.
  const fs::path other = dir.write("present", "x");
  test::set_overrides_except(env, other,
                             {backend::Component::node, backend::Component::hyperframes});

  auto app = std::make_shared<test::RecordingApp>();
  auto answer = test::call("install_runtime", json::object(), app, std::chrono::seconds(900));
  ASSERT_TRUE(answer.has_value()) << "npm did not finish";
  ASSERT_EQ(*answer, backend::Answer::value("null")) << answer->text;
  EXPECT_EQ(app->payloads("runtime://progress"),
            (std::vector<std::string>{
                R"({"component":"hyperframes","message":"Installing the renderer (npm)…"})",
                R"({"component":"hyperframes","message":"Installed."})"}));
  const fs::path package = runtime / "hyperframes/node_modules/hyperframes/package.json";
  ASSERT_TRUE(fs::exists(package));
  EXPECT_TRUE(fs::exists(runtime / "hyperframes/node_modules/.bin/hyperframes"));

  // The installed renderer starts under the runtime's Node 22 (it needs 22 or later).
  auto version =
      run_tool(runtime / "node/bin/node",
               {(runtime / "hyperframes/node_modules/.bin/hyperframes").string(), "--version"});
  ASSERT_TRUE(version.ok()) << version.error().text();
  EXPECT_FALSE(version->empty());

  auto status = test::call("runtime_status", json::object(), app);
  ASSERT_TRUE(status && status->ok);
  EXPECT_EQ(json::parse(status->text)[4]["detail"], package.string());
}

}  // namespace
}  // namespace vt
