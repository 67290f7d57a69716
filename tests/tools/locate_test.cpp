/*
 * Tests for finding the external programs. resolve_tool tries, in order, a named environment
 * variable, a path under the runtime folder and the PATH folders. runtime_dir derives that folder
 * from VT_RUNTIME_DIR, XDG_DATA_HOME or HOME. resolve_tools resolves the programs in a fixed
 * order, stops at the first failure and fills a Tools value whose fields follow the kToolFields
 * table. Each Lookup test clears the component override variables, points the runtime folder into
 * a temporary folder and empties PATH, so only files the test itself creates can be found.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "pipeline/tools/tools.h"
#include "tests/support/component_env.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Every lookup variable cleared, the runtime folder and PATH pointing into a temporary folder.
class Lookup : public ::testing::Test {
 protected:
  // Overrides are cleared first so that a variable from the caller's environment cannot win a
  // lookup. With PATH empty, no system program is found unless a test adds folders.
  void SetUp() override {
    test::unset_component_overrides(env);
    env.set("VT_RUNTIME_DIR", (tmp / "rt").string());
    env.set("PATH", "");
  }
  // Joins the folders with ':' and adds no leading separator: {"p1", "p2"} gives
  // "<tmp>/p1:<tmp>/p2", and an empty list sets PATH to "".
  void set_path(const std::vector<std::string>& folders) {
    std::string value;
    for (const auto& f : folders) value += (value.empty() ? "" : ":") + (tmp / f).string();
    env.set("PATH", value);
  }
  // Writes a one-line script at rel under the temporary folder and returns the path that write
  // gives back, which tests compare with lookup results.
  fs::path program(const std::string& rel) const { return tmp.write(rel, "#!/bin/sh\n", true); }

  test::TempDir tmp;
  test::ScopedEnv env;
};

// Traces the precedence. A non-empty VT_RUNTIME_DIR is used as it is. A set but empty one yields
// an empty path, with no fallback. An invalid value counts as unset, so a fixed subfolder of
// XDG_DATA_HOME is used. With neither variable set, HOME/.local/share is the base.
TEST_F(Lookup, RuntimeFolder) {
  EXPECT_EQ(runtime_dir(), tmp / "rt");
  env.set("VT_RUNTIME_DIR", "");
  EXPECT_EQ(runtime_dir(), fs::path(""));
  env.set("VT_RUNTIME_DIR", "not\xFFunicode");
  env.set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(runtime_dir(), fs::path("/srv/data/Vantorel/runtime"));
  env.unset("VT_RUNTIME_DIR");
  env.unset("XDG_DATA_HOME");
  env.set("HOME", (tmp / "home").string());
  EXPECT_EQ(runtime_dir(), tmp / "home/.local/share/Vantorel/runtime");
}

TEST_F(Lookup, FindsEachPlaceInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;    // programs to create
    std::vector<std::string> folders;  // folders to create
    std::optional<std::string> ffmpeg_var;
    std::vector<std::string> path;  // PATH folders
    std::string expected;           // relative to the temporary folder
  };
  // The rows fix the order: variable, then runtime path, then the PATH folders in order. A
  // variable or runtime entry may name a folder and is still returned. On PATH, though, a folder
  // with the program's name is passed over: in that row p1/ffmpeg is a folder, so p2/ffmpeg wins.
  const Case cases[] = {
      {"variable wins",
       {"own/ff", "rt/ffmpeg/ffmpeg", "p1/ffmpeg"},
       {},
       "own/ff",
       {"p1"},
       "own/ff"},
      {"variable naming a folder", {"rt/ffmpeg/ffmpeg"}, {"own"}, "own", {}, "own"},
      {"runtime folder before PATH",
       {"rt/ffmpeg/ffmpeg", "p1/ffmpeg"},
       {},
       std::nullopt,
       {"p1"},
       "rt/ffmpeg/ffmpeg"},
      {"runtime entry may be a folder",
       {"p1/ffmpeg"},
       {"rt/ffmpeg/ffmpeg"},
       std::nullopt,
       {"p1"},
       "rt/ffmpeg/ffmpeg"},
      {"first PATH folder first",
       {"p1/ffmpeg", "p2/ffmpeg"},
       {},
       std::nullopt,
       {"p1", "p2"},
       "p1/ffmpeg"},
      {"a PATH folder named like the program does not count",
       {"p2/ffmpeg"},
       {"p1/ffmpeg"},
       std::nullopt,
       {"p1", "p2"},
       "p2/ffmpeg"},
      {"missing PATH folders are skipped",
       {"p2/ffmpeg"},
       {},
       std::nullopt,
       {"gone", "p2"},
       "p2/ffmpeg"},
  };
  // Each case rebuilds the temporary folder from nothing, so files left by one case cannot satisfy
  // the next. FFMPEG is unset explicitly because an earlier case may have set it.
  for (const auto& c : cases) {
    fs::remove_all(tmp.path());
    fs::create_directories(tmp.path());
    for (const auto& f : c.files) program(f);
    for (const auto& d : c.folders) tmp.mkdir(d);
    if (c.ffmpeg_var)
      env.set("FFMPEG", (tmp / *c.ffmpeg_var).string());
    else
      env.unset("FFMPEG");
    set_path(c.path);
    // The arguments are the variable name, the path relative to the runtime folder, and the bare
    // name searched on PATH.
    auto found = resolve_tool("FFMPEG", "ffmpeg/ffmpeg", "ffmpeg");
    ASSERT_TRUE(found.ok()) << c.name << ": " << found.error().text();
    EXPECT_EQ(*found, tmp / c.expected) << c.name;
  }
}

// A set variable that names nothing fails at once, even though both the runtime folder and PATH
// hold the program. An empty value also counts as set. The error is a single link with no PATH
// cause.
TEST_F(Lookup, VariableNamingNothingFailsEvenWhenFoundElsewhere) {
  program("rt/whisper/faster-whisper-xxl");
  program("p1/faster-whisper-xxl");
  set_path({"p1"});
  const std::pair<std::string, std::string> cases[] = {
      {(tmp / "nowhere").string(),
       "VT_WHISPER is set but does not exist: " + (tmp / "nowhere").string()},
      {"", "VT_WHISPER is set but does not exist: "},
  };
  for (const auto& [value, text] : cases) {
    env.set("VT_WHISPER", value);
    auto found = resolve_tool("VT_WHISPER", "whisper/faster-whisper-xxl", "faster-whisper-xxl");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().text(), text);
    EXPECT_EQ(found.error().chain().size(), 1u);
  }
  // A value that is not valid Unicode counts as not set.
  env.set("VT_WHISPER", "\xFF");
  EXPECT_EQ(*resolve_tool("VT_WHISPER", "whisper/faster-whisper-xxl", "faster-whisper-xxl"),
            tmp / "rt/whisper/faster-whisper-xxl");
}

// An empty runtime folder leaves the candidate relative, "ffmpeg/ffmpeg". It is found against the
// current directory, which ScopedCwd moves into the temporary folder.
TEST_F(Lookup, EmptyRuntimeFolderMakesCandidatesRelative) {
  env.set("VT_RUNTIME_DIR", "");
  program("ffmpeg/ffmpeg");
  test::ScopedCwd cwd(tmp.path());
  auto found = resolve_tool("FFMPEG", "ffmpeg/ffmpeg", "ffmpeg");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, fs::path("ffmpeg/ffmpeg"));

  // With the file gone, the lookup falls through to the empty PATH. The message names the relative
  // candidate, since that is what was tried.
  fs::remove_all(tmp / "ffmpeg");
  found = resolve_tool("FFMPEG", "ffmpeg/ffmpeg", "ffmpeg");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message(),
            "could not find `ffmpeg` \u2014 set FFMPEG, run the first-run setup (expected "
            "ffmpeg/ffmpeg), or add it to PATH");
}

// A folder named node on PATH does not count. text() joins the chain with ": ", so the outer
// message is followed by the root cause "`node` not found on PATH", giving two links.
TEST_F(Lookup, NotFoundNamesTheProgramItsVariableAndTheExpectedPath) {
  tmp.mkdir("p1/node");
  set_path({"p1"});
  auto found = resolve_tool("VT_NODE", "node/bin/node", "node");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().text(),
            "could not find `node` \u2014 set VT_NODE, run the first-run setup (expected " +
                (tmp / "rt/node/bin/node").string() +
                "), or add it to PATH: `node` not found on PATH");
  EXPECT_EQ(found.error().chain().size(), 2u);
  EXPECT_EQ(found.error().root_cause(), "`node` not found on PATH");
}

// resolve_tools looks up ffmpeg before the whisper program. The first call therefore fails on
// ffmpeg and never reads the broken VT_WHISPER. Once ffmpeg exists, and ffprobe already does, the
// next failure is the variable's own single-link error.
TEST_F(Lookup, ResolveToolsStopsAtTheFirstMissingProgram) {
  // ffmpeg is missing; the broken VT_WHISPER would fail too, but is never looked at.
  env.set("VT_WHISPER", (tmp / "nowhere").string());
  program("rt/ffmpeg/ffprobe");
  auto tools = resolve_tools();
  ASSERT_FALSE(tools.ok());
  EXPECT_EQ(tools.error().root_cause(), "`ffmpeg` not found on PATH");

  program("rt/ffmpeg/ffmpeg");
  tools = resolve_tools();
  ASSERT_FALSE(tools.ok());
  EXPECT_EQ(tools.error().text(),
            "VT_WHISPER is set but does not exist: " + (tmp / "nowhere").string());
}

// The programs before one present, that one and all after it missing: the error names that one,
// with its own variable and runtime path.
TEST_F(Lookup, ResolveToolsReportsTheFirstMissingProgramInOrder) {
  // Entries of programs and missing pair up by index. Round i creates only the programs before i.
  // For example, i = 2 creates ffmpeg and ffprobe, so the error names faster-whisper-xxl,
  // VT_WHISPER and rt/whisper/faster-whisper-xxl.
  const char* const programs[] = {"rt/ffmpeg/ffmpeg", "rt/ffmpeg/ffprobe",
                                  "rt/whisper/faster-whisper-xxl", "rt/node/bin/node"};
  const struct {
    const char* bare;
    const char* var;
  } missing[] = {
      {"ffmpeg", "FFMPEG"},
      {"ffprobe", "FFPROBE"},
      {"faster-whisper-xxl", "VT_WHISPER"},
      {"node", "VT_NODE"},
  };
  for (size_t i = 0; i < std::size(missing); ++i) {
    SCOPED_TRACE(missing[i].bare);
    // The runtime folder is wiped each round, so programs created for a later index do not linger
    // into the next round's checks.
    fs::remove_all(tmp / "rt");
    for (size_t j = 0; j < std::size(programs); ++j) {
      if (j < i) program(programs[j]);
    }
    auto tools = resolve_tools();
    ASSERT_FALSE(tools.ok());
    const std::string bare = missing[i].bare;
    EXPECT_EQ(tools.error().text(), "could not find `" + bare + "` \u2014 set " + missing[i].var +
                                        ", run the first-run setup (expected " +
                                        (tmp / programs[i]).string() + "), or add it to PATH: `" +
                                        bare + "` not found on PATH");
  }
}

// Every part of every component row that the pipeline looks up lands in exactly one field of
// Tools: the programs and companions in table order, then the folders of the components that are
// not programs.
TEST(ToolFields, EveryRowFeedsOneFieldEach) {
  // The expected order is built in two passes. The first pass takes rows that have a program,
  // adding program and then companion. The second takes rows without a program, adding their
  // folder.
  std::vector<std::pair<platform::RuntimeComponent, ToolPart>> wanted;
  for (const platform::RuntimeComponentRow& row : platform::kRuntimeComponents) {
    if (row.program == nullptr) continue;
    wanted.emplace_back(row.component, ToolPart::program);
    if (row.companion_program != nullptr) wanted.emplace_back(row.component, ToolPart::companion);
  }
  for (const platform::RuntimeComponentRow& row : platform::kRuntimeComponents) {
    if (row.program == nullptr) wanted.emplace_back(row.component, ToolPart::folder);
  }
  std::vector<std::pair<platform::RuntimeComponent, ToolPart>> fields;
  for (const ToolField& field : kToolFields) fields.emplace_back(field.component, field.part);
  EXPECT_EQ(fields, wanted);
  // Pairwise check that no two fields share a member pointer, so each field writes a different
  // member of Tools.
  for (size_t i = 0; i < kToolFields.size(); ++i) {
    for (size_t j = 0; j < i; ++j) EXPECT_NE(kToolFields[i].member, kToolFields[j].member) << i;
  }
}

// Each program comes from a different source: the runtime folder, PATH, or a variable naming a
// file with another name.
TEST_F(Lookup, ResolveToolsFillsEveryField) {
  program("rt/ffmpeg/ffmpeg");
  program("p1/ffprobe");
  program("rt/whisper/faster-whisper-xxl");
  const fs::path node = program("elsewhere/node22");
  env.set("VT_NODE", node.string());
  set_path({"p1"});

  auto tools = resolve_tools();
  ASSERT_TRUE(tools.ok()) << tools.error().text();
  EXPECT_EQ(tools->ffmpeg, tmp / "rt/ffmpeg/ffmpeg");
  EXPECT_EQ(tools->ffprobe, tmp / "p1/ffprobe");
  EXPECT_EQ(tools->whisper, tmp / "rt/whisper/faster-whisper-xxl");
  EXPECT_EQ(tools->node, node);
  // The two component folders are not checked for existence.
  EXPECT_EQ(tools->hyperframes_dir, tmp / "rt/hyperframes");
  EXPECT_EQ(tools->pdfium_dir, tmp / "rt/pdfium");

  // Folder variables are taken as they are. A missing folder is accepted, and an empty VT_PDFIUM
  // gives an empty path. An empty VT_WHISPER, by contrast, fails.
  env.set("VT_HYPERFRAMES_DIR", "/opt/hf-missing");
  env.set("VT_PDFIUM", "");
  tools = resolve_tools();
  ASSERT_TRUE(tools.ok());
  EXPECT_EQ(tools->hyperframes_dir, fs::path("/opt/hf-missing"));
  EXPECT_EQ(tools->pdfium_dir, fs::path(""));
}

}  // namespace
}  // namespace vt
