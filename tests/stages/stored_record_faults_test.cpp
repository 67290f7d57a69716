// Stored records under faults injected for real: a file-size limit, a full file system and a
// process killed part-way through the write. The earlier record reads back byte for byte
// afterwards, and the next write succeeds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pipeline/composition/composition.h"
#include "pipeline/core/fs.h"
#include "pipeline/json/json.h"
#include "pipeline/records/project_paths.h"
#include "tests/render/fixtures/project.h"
#include "tests/stages/pipeline_run_fixture.h"
#include "tests/support/faults.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// One stored record: where it lives in the project and two versions of it, each in the form its
// writer gives it.
struct Record {
  std::string what;
  fs::path rel;
  std::string old_text;
  std::string new_text;
};

std::string segments_json(int count, const std::string& word) {
  TranscriptFile transcript;
  for (int i = 0; i < count; ++i) {
    transcript.segments.push_back({i * 2.0, i * 2.0 + 1.5, " " + word + " " + std::to_string(i)});
  }
  return transcript_to_json(transcript);
}

std::vector<Record> stored_records() {
  const Mapping before = test::test_mapping(120);
  Mapping after = test::test_mapping(300, 5, 12);
  after.slides[2].start = 40.25;
  Palette dark = test::test_palette();
  dark.slide_bg = "dark";
  const Layout layout = default_layout();
  const CompositionSettings settings;
  const auto page = [&](const Mapping& m) { return *composition_page(m, dark, layout, settings); };
  const auto geometry = [&](const Mapping& m) {
    test::TempDir hf;
    return serialize_geometry(build_composition(m, dark, hf.path(), layout, settings)->geometry);
  };
  nlohmann::json edited = nlohmann::json::parse(mapping_to_json(after));
  edited["slides"][1]["start"] = 14.5;
  return {
      {"transcript.json", "work/transcript.json", segments_json(3, "old"),
       segments_json(40, "new")},
      {"palette.json", "work/palette.json", palette_to_json(test::test_palette()),
       palette_to_json(dark)},
      {"mapping.json of a run", "work/mapping.json", mapping_to_json(before),
       mapping_to_json(after)},
      {"mapping.json of write_mapping", "work/mapping.json", mapping_to_json(before),
       json::to_pretty(edited)},
      {"geometry.json", "hf/geometry.json", geometry(before), geometry(after)},
      {"index.html", "hf/index.html", page(before), page(after)},
  };
}

// Files in the record's folder besides the record: temporary files left behind.
std::vector<fs::path> others_beside(const fs::path& record) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(record.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (entry.path() != record && !name.starts_with(".filler-")) found.push_back(entry.path());
  }
  return found;
}

// Writes the new version in a child under `faults`; returns how the child ended, its report
// being the write's error text ("" for success).
test::ChildEnd write_in_child(const fs::path& file, const std::string& text,
                              const test::ChildFaults& faults) {
  return test::run_in_child(
      [&] {
        Status written = write_file(file, text);
        return written.ok() ? std::string() : written.error().text();
      },
      faults);
}

std::string padded_to(std::string text, size_t size) {
  // Still the record's own form at its start; what matters is that the write takes a while.
  text.reserve(size);
  while (text.size() < size) text += ' ';
  return text;
}

enum class FaultKind { size_limit, size_signal, full_disk, killed };

struct Fault {
  FaultKind kind;
  const char* what;
  const char* error;  // the write's error text; none when the child is killed
};

const Fault kFaults[] = {
    {FaultKind::size_limit, "size limit", "File too large (os error 27)"},
    {FaultKind::size_signal, "size limit ending the process with SIGXFSZ", nullptr},
    {FaultKind::full_disk, "full file system", "No space left on device (os error 28)"},
    {FaultKind::killed, "SIGKILL during a large write", nullptr},
};

TEST(StoredRecordFaults, TheEarlierRecordSurvivesEveryFaultAndTheNextWriteSucceeds) {
  test::TempDir root;
  test::SmallTmpfs disk(root / "disk", 256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
  int injected = 0;
  for (const Record& record : stored_records()) {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(record.what + " / " + fault.what);
      const fs::path project = root / "disk" / "project";
      fs::remove_all(project);
      const fs::path file = project / record.rel;
      ASSERT_TRUE(create_dir_all(file.parent_path()).ok());
      ASSERT_TRUE(write_file(file, record.old_text).ok());

      test::ChildFaults faults;
      std::string new_text = record.new_text;
      switch (fault.kind) {
        case FaultKind::size_limit:
        case FaultKind::size_signal:
          faults.file_size_limit = record.new_text.size() / 2;
          faults.ignore_size_signal = fault.kind == FaultKind::size_limit;
          break;
        case FaultKind::full_disk:
          disk.fill();
          break;
        case FaultKind::killed:
          // Written outside the small disk: large enough to be caught part-way.
          fs::remove_all(root / "big");
          ASSERT_TRUE(create_dir_all(root / "big" / record.rel.parent_path()).ok());
          ASSERT_TRUE(write_file(root / "big" / record.rel, record.old_text).ok());
          new_text = padded_to(record.new_text, 24u << 20);
          faults.kill_when = [&] {
            return test::file_growing_in((root / "big" / record.rel).parent_path(),
                                         root / "big" / record.rel, 1u << 20);
          };
          break;
      }
      const fs::path target = fault.kind == FaultKind::killed ? root / "big" / record.rel : file;
      const test::ChildEnd end = write_in_child(target, new_text, faults);
      ++injected;
      if (fault.error) {
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.report, fault.error);
        EXPECT_EQ(others_beside(target), std::vector<fs::path>{}) << "temporary file left";
      } else {
        EXPECT_FALSE(end.exited) << "the write ended before the fault: " << end.report;
        EXPECT_EQ(end.signal, fault.kind == FaultKind::killed ? SIGKILL : SIGXFSZ);
      }
      EXPECT_EQ(test::read_all(target), record.old_text);

      disk.drain();
      const Status next = write_file(target, record.new_text);
      ASSERT_TRUE(next.ok()) << next.error().text();
      EXPECT_EQ(test::read_all(target), record.new_text);
    }
  }
  EXPECT_EQ(injected, 24);
}

TEST(StoredRecordFaults, AReplacedRecordKeepsItsPermissionsAndALinkKeepsItsTarget) {
  test::TempDir root;
  const fs::path record = root.write("work/mapping.json", "old");
  fs::permissions(record, fs::perms(0640));
  ASSERT_TRUE(write_file(record, "new").ok());
  EXPECT_EQ(fs::status(record).permissions(), fs::perms(0640));

  fs::create_symlink(record, root / "link.json");
  ASSERT_TRUE(write_file(root / "link.json", "through the link").ok());
  EXPECT_TRUE(fs::is_symlink(root / "link.json"));
  EXPECT_EQ(test::read_all(record), "through the link");
  EXPECT_EQ(others_beside(record), std::vector<fs::path>{});
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// The composition's writer under a size limit: index.html cannot be written whole, so neither
// it nor geometry.json changes; the next build writes both.
TEST(StoredRecordFaults, ACompositionCutShortLeavesTheEarlierPageAndGeometry) {
  test::TempDir root;
  const fs::path hf = root / "hf";
  const CompositionSettings settings;
  const Palette palette = test::test_palette();
  Mapping before = test::test_mapping(120);
  ASSERT_TRUE(build_composition(before, palette, hf, default_layout(), settings).ok());
  const std::string page = test::read_all(hf / "index.html");
  const std::string geometry = test::read_all(hf / "geometry.json");

  Mapping after = test::test_mapping(300, 5, 12);
  test::ChildFaults faults;
  faults.file_size_limit = page.size() / 2;
  const test::ChildEnd end = test::run_in_child(
      [&] {
        auto built = build_composition(after, palette, hf, default_layout(), settings);
        return built.ok() ? std::string() : built.error().text();
      },
      faults);
  EXPECT_EQ(end.report, "File too large (os error 27)");
  EXPECT_EQ(test::read_all(hf / "index.html"), page);
  EXPECT_EQ(test::read_all(hf / "geometry.json"), geometry);
  EXPECT_EQ(others_beside(hf / "index.html"), (std::vector<fs::path>{hf / "geometry.json"}));

  ASSERT_TRUE(build_composition(after, palette, hf, default_layout(), settings).ok());
  EXPECT_NE(test::read_all(hf / "geometry.json"), geometry);
}

// The full run with its folder work on a small file system (the slide images and the
// recogniser's output live elsewhere in the project, through links): whichever record does not
// fit, the run fails with the OS's text, the stored records stay as they were, and the run after
// it succeeds.
class FullRunOnAFullDisk : public test::FullRunTest {
 protected:
  void SetUp() override {
    test::FullRunTest::SetUp();
    if (IsSkipped()) return;
    disk_ = std::make_unique<test::SmallTmpfs>(s_->work(), 128 * 1024);
    if (!disk_->mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    for (const char* folder : {"slides", "transcript"}) {
      fs::create_directories(s_->project() / "elsewhere" / folder);
      fs::create_directory_symlink(s_->project() / "elsewhere" / folder, s_->work() / folder);
    }
    // The finishing stages stop at once: a file stands where the composition folder belongs.
    std::ofstream(s_->project() / "hf") << "blocker";
  }
  void TearDown() override { disk_.reset(); }

  // What the run left in work, besides the links and the filling.
  std::vector<std::string> records() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(s_->work())) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(".filler-") && !entry.is_symlink()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The stage reported last; none when nothing was.
  std::optional<Stage> last_start() const {
    const auto starts = s_->log.starts();
    if (starts.empty()) return std::nullopt;
    return starts.back().first;
  }
  void expect_next_run_succeeds() {
    disk_->drain();
    s_->log.calls.clear();
    auto next = s_->run();
    ASSERT_FALSE(next);  // stopped by the blocker, after every record was written
    EXPECT_EQ(last_start(), Stage::composition) << next.error().text();
    EXPECT_EQ(records(),
              (std::vector<std::string>{"mapping.json", "palette.json", "transcript.json"}));
  }

  std::unique_ptr<test::SmallTmpfs> disk_;
};

constexpr const char* kNoSpace = "No space left on device (os error 28)";

// A stored mapping of many slides: it takes more than one page of the small disk.
std::string large_stored_mapping() {
  Mapping mapping = test::test_mapping(120);
  for (uint32_t i = 5; i <= 60; ++i) {
    mapping.slides.push_back(
        {i, "work/slides/slide-" + std::to_string(i) + ".png", std::nullopt, double(i)});
  }
  return mapping_to_json(mapping);
}

TEST_F(FullRunOnAFullDisk, TranscriptThatDoesNotFitIsNotLeftHalfWritten) {
  disk_->fill();
  auto result = s_->run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), kNoSpace);
  EXPECT_EQ(last_start(), Stage::transcribe);
  EXPECT_EQ(records(), std::vector<std::string>{});
  disk_->drain();
  std::ofstream(mapping_json_path(s_->project())) << large_stored_mapping();
  expect_next_run_succeeds();
}

TEST_F(FullRunOnAFullDisk, StoredPaletteAndMappingStayWhenThePaletteDoesNotFit) {
  const std::string transcript = segments_json(3, "kept");
  const std::string palette = palette_to_json(test::test_palette());
  const std::string mapping = large_stored_mapping();
  std::ofstream(s_->work() / "transcript.json") << transcript;
  std::ofstream(palette_json_path(s_->project())) << palette;
  std::ofstream(mapping_json_path(s_->project())) << mapping;
  disk_->fill();
  auto result = s_->run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), kNoSpace);
  EXPECT_EQ(last_start(), Stage::slides);
  EXPECT_EQ(test::read_all(s_->work() / "transcript.json"), transcript);
  EXPECT_EQ(test::read_all(palette_json_path(s_->project())), palette);
  EXPECT_EQ(test::read_all(mapping_json_path(s_->project())), mapping);
  EXPECT_EQ(records(),
            (std::vector<std::string>{"mapping.json", "palette.json", "transcript.json"}));
  expect_next_run_succeeds();
}

TEST_F(FullRunOnAFullDisk, StoredMappingStaysWhenOnlyThePaletteFits) {
  std::ofstream(s_->work() / "transcript.json") << segments_json(3, "kept");
  std::ofstream(palette_json_path(s_->project())) << palette_to_json(test::test_palette());
  const std::string mapping = large_stored_mapping();
  ASSERT_GT(mapping.size(), 4096u);
  std::ofstream(mapping_json_path(s_->project())) << mapping;
  disk_->fill(1);  // room for the new palette beside the old one, not for a new mapping
  auto result = s_->run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), kNoSpace);
  EXPECT_EQ(last_start(), Stage::sync);
  EXPECT_EQ(test::read_all(mapping_json_path(s_->project())), mapping);
  auto palette = read_palette(test::read_all(palette_json_path(s_->project())));
  ASSERT_TRUE(palette) << palette.error().text();
  EXPECT_EQ(palette->slide_bg, "dark");  // the new deck's palette did fit
  expect_next_run_succeeds();
}

}  // namespace
}  // namespace vt
