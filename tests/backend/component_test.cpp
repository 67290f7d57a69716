// Component status: the runtime folder's marker first, then the variable, then the PATH.
#include "backend/runtime/component.h"

#include <gtest/gtest.h>

#include "tests/support/component_env.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using backend::Component;
using backend::component_status;

// One row of the lookup-order table. Each row gets its own sandbox in which the runtime folder and
// a single PATH folder start out empty, and the row adds only the files, folders and variables it
// lists.
struct StatusCase {
  const char* what;
  Component component;
  std::vector<std::string> runtime_files;                // relative to the runtime folder
  std::vector<std::string> path_files;                   // in the one PATH folder
  std::vector<std::string> path_folders;                 // folders in the PATH folder
  std::vector<std::pair<std::string, std::string>> env;  // value "@x" = sandbox path x
  // The expected installed flag. The rows show that when nothing is found, detail is still the
  // marker path under the runtime folder, as in "ffmpeg without ffprobe is not enough".
  bool installed;
  std::string detail;  // "@x" = sandbox path x
};

// Turns "@x" into the sandbox path x and keeps any text from the first space onward. For example,
// "@bin/ffmpeg (system install on PATH)" has its space at index 11, so rel is "bin/ffmpeg" and the
// result is dir/bin/ffmpeg followed by " (system install on PATH)". Text not starting with "@",
// including "", comes back unchanged, so the empty-variable row really sets an empty value.
std::string expand(const test::TempDir& dir, const std::string& text) {
  // rfind from position 0 only tests whether the text begins with "@".
  if (text.rfind("@", 0) != 0) return text;
  const size_t space = text.find(' ');
  const std::string rel =
      text.substr(1, space == std::string::npos ? std::string::npos : space - 1);
  return (dir / rel).string() + (space == std::string::npos ? "" : text.substr(space));
}

TEST(ComponentStatus, LookupOrderTable) {
  const std::vector<StatusCase> cases = {
      {"marker wins over an existing variable",
       Component::ffmpeg,
       {"ffmpeg/ffmpeg"},
       {},
       {},
       {{"FFMPEG", "@other"}},
       true,
       "@runtime/ffmpeg/ffmpeg"},
      {"variable naming a missing file falls through to PATH",
       Component::ffmpeg,
       {},
       {"ffmpeg", "ffprobe"},
       {},
       {{"FFMPEG", "@missing"}},
       true,
       "@bin/ffmpeg (system install on PATH)"},
      {"ffmpeg without ffprobe is not enough",
       Component::ffmpeg,
       {},
       {"ffmpeg"},
       {},
       {},
       false,
       "@runtime/ffmpeg/ffmpeg"},
      {"ffprobe's variable is not read",
       Component::ffmpeg,
       {},
       {"ffmpeg"},
       {},
       {{"FFPROBE", "@other"}},
       false,
       "@runtime/ffmpeg/ffmpeg"},
      {"variable naming an existing file",
       Component::whisper,
       {},
       {},
       {},
       {{"VT_WHISPER", "@other"}},
       true,
       "@other (env override)"},
      {"node on PATH",
       Component::node,
       {},
       {"node"},
       {},
       {},
       true,
       "@bin/node (system install on PATH)"},
      {"a folder named like the program is passed over",
       Component::node,
       {},
       {},
       {"node"},
       {},
       false,
       "@runtime/node/bin/node"},
      {"a folder counts for the library's variable",
       Component::pdfium,
       {},
       {},
       {},
       {{"VT_PDFIUM", "@runtime"}},
       true,
       "@runtime (env override)"},
      {"the library is not looked for on PATH",
       Component::pdfium,
       {},
       {"libpdfium.so", "pdfium"},
       {},
       {},
       false,
       "@runtime/pdfium/libpdfium.so"},
      {"an empty variable names nothing",
       Component::hyperframes,
       {},
       {},
       {},
       {{"VT_HYPERFRAMES_DIR", ""}},
       false,
       "@runtime/hyperframes/node_modules/hyperframes/package.json"},
      {"renderer marker",
       Component::hyperframes,
       {"hyperframes/node_modules/hyperframes/package.json"},
       {},
       {},
       {},
       true,
       "@runtime/hyperframes/node_modules/hyperframes/package.json"},
  };
  // Each row builds a fresh TempDir and ScopedEnv, so files and variables from one row never reach
  // the next.
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::ScopedEnv env;
    // The component variables are cleared first, so only the variables the row lists take part in
    // the lookup.
    test::unset_component_overrides(env);
    dir.mkdir("runtime");
    dir.mkdir("bin");
    // "other" always exists as a plain file, so "@other" names an existing file; nothing ever
    // writes "missing", so "@missing" names nothing.
    dir.write("other", "x");
    env.set("VT_RUNTIME_DIR", (dir / "runtime").string());
    // PATH holds only the sandbox bin folder, so any system-install detail must point into it.
    env.set("PATH", (dir / "bin").string());
    for (const auto& f : c.runtime_files) dir.write("runtime/" + f, "x");
    for (const auto& f : c.path_files) dir.write("bin/" + f, "x", true);
    // These are directories that carry a program's name, so the row checks that the lookup passes
    // over a directory on PATH.
    for (const auto& f : c.path_folders) dir.mkdir("bin/" + f);
    // Variable values are expanded after the sandbox exists, so "@runtime" names the folder just
    // made.
    for (const auto& [name, value] : c.env) env.set(name, expand(dir, value));

    const backend::ComponentStatus status = component_status(c.component);
    EXPECT_EQ(status.component, c.component);
    EXPECT_EQ(status.installed, c.installed);
    // The expected detail is expanded against the same sandbox, because absolute paths differ on
    // every run.
    EXPECT_EQ(status.detail, expand(dir, c.detail));
  }
}

// The PATH is read as the operating system holds it: a folder whose name is not UTF-8 is searched
// like any other, as the pipeline's own lookup does.
TEST(ComponentStatus, APathThatIsNotUtf8IsStillSearched) {
  test::TempDir dir;
  test::ScopedEnv env;
  test::unset_component_overrides(env);
  env.set("VT_RUNTIME_DIR", (dir / "runtime").string());
  // The last byte of this folder name is not valid UTF-8 on its own.
  const std::string odd = "bin-\xff";
  dir.write(odd + "/node", "#!/bin/sh\n", true);
  dir.write("plain/ffmpeg", "#!/bin/sh\n", true);
  dir.write("plain/ffprobe", "#!/bin/sh\n", true);
  // node exists only in the odd folder, which comes first, and ffmpeg with ffprobe only in the
  // plain folder, so both folders must be searched.
  env.set("PATH", (dir / odd).string() + ":" + (dir / "plain").string());

  // The raw lookup finds node through the folder's original bytes.
  EXPECT_TRUE(backend::which_on_path("node").has_value());
  const backend::ComponentStatus node = component_status(Component::node);
  EXPECT_TRUE(node.installed);
  // In the reported detail the invalid byte shows up as U+FFFD, but the search itself used the
  // bytes as the operating system holds them.
  EXPECT_EQ(node.detail, dir.path().string() + "/bin-\uFFFD/node (system install on PATH)");
  const backend::ComponentStatus ffmpeg = component_status(Component::ffmpeg);
  EXPECT_TRUE(ffmpeg.installed);
  EXPECT_EQ(ffmpeg.detail, (dir / "plain/ffmpeg").string() + " (system install on PATH)");
}

// No component files are written here; each marker path must be VT_RUNTIME_DIR joined with that
// component's relative marker.
TEST(ComponentStatus, RuntimeFolderVariableMovesEveryMarker) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("VT_RUNTIME_DIR", (dir / "elsewhere").string());
  for (Component c : backend::kAllComponents) {
    const std::string marker(backend::component_marker_rel(c));
    EXPECT_EQ(backend::component_marker_path(c), dir / "elsewhere" / marker);
  }
}

TEST(ComponentStatus, WrittenAsCompactJson) {
  // Keys come out in the order component, installed, detail, with no spaces, and each backslash in
  // the detail is doubled.
  EXPECT_EQ(
      backend::component_status_to_json({Component::node, true, "C:\\nodejs\\node.exe (x)"}),
      "{\"component\":\"node\",\"installed\":true,\"detail\":\"C:\\\\nodejs\\\\node.exe (x)\"}");
  EXPECT_EQ(backend::component_status_to_json({Component::pdfium, false, "/r/p"}),
            "{\"component\":\"pdfium\",\"installed\":false,\"detail\":\"/r/p\"}");
}

TEST(ComponentNames, NamesAndVariantsInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ffmpeg", "Ffmpeg"},
      {"whisper", "Whisper"},
      {"node", "Node"},
      {"pdfium", "Pdfium"},
      {"hyperframes", "Hyperframes"}};
  // Asserting the size first keeps the loop from indexing past expected.
  ASSERT_EQ(expected.size(), backend::kAllComponents.size());
  for (size_t i = 0; i < backend::kAllComponents.size(); ++i) {
    const Component c = backend::kAllComponents[i];
    // Each component's enum value equals its position in kAllComponents, so the order is 0 to 4.
    EXPECT_EQ(static_cast<size_t>(c), i);
    EXPECT_EQ(backend::component_name(c), expected[i].first);
    EXPECT_EQ(backend::component_variant_name(c), expected[i].second);
  }
}

}  // namespace
}  // namespace vt
