// What may stand where a job writes into a project folder: links that lead outside the project,
// FIFOs and devices are refused with the path and the reason; links inside it are fine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "pipeline/core/fs.h"
#include "pipeline/records/project_paths.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// A project folder with its usual layout, and beside it a folder of the user's own.
struct Setting {
  // Declared first because project and outside below are initialised from it, in declaration
  // order.
  test::TempDir tmp;
  fs::path project = tmp / "projects" / "talk-1";
  fs::path outside = tmp / "mine";

  Setting() {
    // Only the folders are made here. Of the records, only the mapping exists afterwards, together
    // with one slide image, so the palette and the other records start absent.
    for (const char* folder : {"work/slides", "work/transcript", "hf/assets", "hf/renders"}) {
      fs::create_directories(project / folder);
    }
    tmp.write("projects/talk-1/work/mapping.json", "{}");
    tmp.write("projects/talk-1/work/slides/slide-01.png", "png");
    tmp.write("mine/notes.txt", "mine");
    fs::create_directories(outside / "folder");
  }
  fs::path at(const char* relative) const { return project / relative; }
  // Replaces whatever stands at `relative` by a link to `target`.
  void link(const char* relative, const fs::path& target) const {
    // remove_all runs first so that a folder or file already there does not make create_symlink
    // fail. A relative target is resolved from the folder holding the link.
    fs::remove_all(at(relative));
    fs::create_symlink(target, at(relative));
  }
  void fifo(const fs::path& path) const {
    fs::remove_all(path);
    // The FIFO replaces anything already at the path, so a case can turn an existing record into a
    // FIFO.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  // A device node of the kind of /dev/null (needs root).
  void device(const fs::path& path) const {
    fs::remove_all(path);
    // A failure is reported with the errno text, since without root the node cannot be made.
    ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
  }
};

// Builds the exact message a refusal is expected to carry, e.g. "will not write
// <project>/work/mapping.json: " followed by the reason constant.
std::string refusal(const fs::path& path, const char* why) {
  return "will not write " + path.string() + ": " + why;
}

TEST(ProjectWrites, WhatStandsWhereAJobWritesIsRefusedOrAccepted) {
  struct Case {
    const char* name;
    std::function<void(const Setting&)> arrange;
    const char* path;  // the refused path inside the project; null when the project passes
    // One of the reason constants; it is read only when path is set.
    const char* why;
  };
  // Relative targets resolve from the link's own folder. For "../../../mine/notes.txt" placed in
  // project/work, the steps reach talk-1, then projects, then the temporary root, which ends at
  // mine/notes.txt outside the project.
  const Case cases[] = {
      {"the mapping links to a file of the user's",
       [](const Setting& s) { s.link("work/mapping.json", s.outside / "notes.txt"); },
       "work/mapping.json", kLinkLeadsOutside},
      {"a relative link climbs out of the project",
       [](const Setting& s) { s.link("work/palette.json", "../../../mine/notes.txt"); },
       "work/palette.json", kLinkLeadsOutside},
      {"a link outside to nothing yet",
       [](const Setting& s) { s.link("hf/renders/final.mp4", s.outside / "new.mp4"); },
       "hf/renders/final.mp4", kLinkLeadsOutside},
      {"the mapping is a FIFO", [](const Setting& s) { s.fifo(s.at("work/mapping.json")); },
       "work/mapping.json", kNotARegularFile},
      {"the palette is a device", [](const Setting& s) { s.device(s.at("work/palette.json")); },
       "work/palette.json", kNotARegularFile},
      {"the mapping links to a FIFO in the project",
       [](const Setting& s) {
         // The FIFO lies inside the project, and "pipe" resolves beside the mapping in work. The
         // refusal therefore says the link leads to something other than a file, not that it leads
         // outside.
         s.fifo(s.at("work/pipe"));
         s.link("work/mapping.json", "pipe");
       },
       "work/mapping.json", kLinkToNonFile},
      {"the mapping links to a device outside",
       [](const Setting& s) {
         // The device is outside the project, and the expected reason is that the link leads
         // outside, not the kind of its target.
         s.device(s.outside / "null");
         s.link("work/mapping.json", s.outside / "null");
       },
       "work/mapping.json", kLinkLeadsOutside},
      {"work links outside", [](const Setting& s) { s.link("work", s.outside / "folder"); }, "work",
       kLinkLeadsOutside},
      {"work/slides links outside",
       [](const Setting& s) { s.link("work/slides", s.outside / "folder"); }, "work/slides",
       kLinkLeadsOutside},
      {"hf/renders links outside",
       [](const Setting& s) { s.link("hf/renders", s.outside / "folder"); }, "hf/renders",
       kLinkLeadsOutside},
      {"hf/assets links to a file in the project",
       [](const Setting& s) { s.link("hf/assets", "../work/mapping.json"); }, "hf/assets",
       kLinkToNonFolder},
      {"a slide image links outside",
       [](const Setting& s) { s.link("work/slides/slide-01.png", s.outside / "notes.txt"); },
       "work/slides/slide-01.png", kLinkLeadsOutside},
      {"a presenter clip is a FIFO",
       [](const Setting& s) { s.fifo(s.at("hf/assets/th_open.mp4")); }, "hf/assets/th_open.mp4",
       kNotARegularFile},
      {"the recogniser's output links outside",
       [](const Setting& s) { s.link("work/transcript/lecture.json", s.outside / "notes.txt"); },
       "work/transcript/lecture.json", kLinkLeadsOutside},
      // Accepted.
      {"the usual layout", [](const Setting&) {}, nullptr, nullptr},
      {"the mapping links to a record in the project",
       [](const Setting& s) {
         // The target is a regular file in work, so this link stays inside the project and is
         // accepted.
         s.tmp.write("projects/talk-1/work/mapping-v2.json", "{}");
         s.link("work/mapping.json", "mapping-v2.json");
       },
       nullptr, nullptr},
      {"work/slides links to a folder in the project",
       [](const Setting& s) {
         fs::create_directories(s.at("deck"));
         // "../deck" resolves from project/work to project/deck, a folder inside the project.
         s.link("work/slides", "../deck");
       },
       nullptr, nullptr},
      {"a copied image links to the slide it copies",
       [](const Setting& s) { s.link("hf/assets/slide-01.png", "../../work/slides/slide-01.png"); },
       nullptr, nullptr},
      {"a link to nothing yet inside the project",
       [](const Setting& s) { s.link("work/palette.json", "palette-new.json"); }, nullptr, nullptr},
      {"a FIFO and an outside link where nothing is written",
       [](const Setting& s) {
         // Neither notes.fifo at the project root nor work/colleague-notes.txt is a place a job
         // writes, so both are left alone.
         s.fifo(s.at("notes.fifo"));
         s.link("work/colleague-notes.txt", s.outside / "notes.txt");
       },
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh Setting, so one case's links and FIFOs never reach the next.
    Setting s;
    c.arrange(s);
    const Status checked = check_project_writes(s.project);
    if (c.path == nullptr) {
      EXPECT_TRUE(checked.ok()) << checked.error().text();
    } else {
      // ASSERT ends the test here, so error() is never read from a Status that passed.
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().text(), refusal(s.at(c.path), c.why));
    }
  }
}

// Every place of the layout a job writes is checked, whether the job writes it by name or as an
// entry of its folder.
TEST(ProjectWrites, EveryPlaceAJobWritesIsChecked) {
  // These are the entries of the layout other than the lock, each replaced by a link to a folder
  // outside. Even where a file is expected, the refusal reason is that the link leads outside, not
  // that the target is a folder.
  const char* places[] = {"work",
                          "work/transcript",
                          "work/transcript.json",
                          "work/slides",
                          "work/palette.json",
                          "work/mapping.json",
                          "hf",
                          "hf/assets",
                          "hf/assets/th_open.mp4",
                          "hf/assets/th_side.mp4",
                          "hf/assets/th_out.mp4",
                          "hf/index.html",
                          "hf/geometry.json",
                          "hf/renders",
                          "hf/renders/base.mp4",
                          "hf/renders/final.mp4"};
  for (const char* place : places) {
    SCOPED_TRACE(place);
    Setting s;
    // The link replaces the folder or file at that place, along with anything inside it.
    s.link(place, s.outside / "folder");
    const Status checked = check_project_writes(s.project);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().text(), refusal(s.at(place), kLinkLeadsOutside));
  }
}

// With several places refused, the first in the order of the checks is named: the folders, each
// after its parent, then the records, then the entries of the written folders.
TEST(ProjectWrites, FoldersThenRecordsThenEntriesOfTheWrittenFolders) {
  struct Case {
    std::vector<const char*> linked;  // each links outside
    const char* named;
  };
  // In the first case, linking hf removes hf together with the hf/renders link inside it. That
  // leaves hf and work/slides, and work/slides is named before hf. The other cases show hf/assets
  // before hf/renders, a folder before work/mapping.json, and work/transcript.json before
  // hf/geometry.json. They also show hf/index.html before a slide image, and an entry of
  // work/transcript or hf/assets named before hf/renders/final.mp4.
  const Case cases[] = {
      {{"hf/renders", "hf", "work/slides"}, "work/slides"},
      {{"hf/renders", "hf/assets"}, "hf/assets"},
      {{"work/mapping.json", "hf/renders"}, "hf/renders"},
      {{"hf/geometry.json", "work/transcript.json"}, "work/transcript.json"},
      {{"work/slides/slide-01.png", "hf/index.html"}, "hf/index.html"},
      {{"hf/renders/final.mp4", "work/transcript/out.json"}, "work/transcript/out.json"},
      {{"hf/renders/final.mp4", "hf/assets/th_out.mp4"}, "hf/assets/th_out.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Setting s;
    // Links are made in list order, so a later link to a folder replaces any earlier link beneath
    // it.
    for (const char* place : c.linked) s.link(place, s.outside / "folder");
    const Status checked = check_project_writes(s.project);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().text(), refusal(s.at(c.named), kLinkLeadsOutside));
  }
}

// The project itself may be reached through links; what it holds is judged from its own folder.
TEST(ProjectWrites, AProjectReachedThroughALinkIsJudgedFromItsOwnFolder) {
  Setting s;
  // Documents becomes a second name for projects, so through reaches the same talk-1 folder by a
  // path that passes through a link.
  fs::create_directory_symlink(s.tmp / "projects", s.tmp / "Documents");
  const fs::path through = s.tmp / "Documents" / "talk-1";
  // From project/work, "../.." reaches projects, so the target is the slide image inside talk-1
  // and is accepted.
  s.link("work/mapping.json", "../../talk-1/work/slides/slide-01.png");
  EXPECT_TRUE(check_project_writes(through).ok());
  s.link("work/mapping.json", "../../../mine/notes.txt");
  const Status refused = check_project_writes(through);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), refusal(through / "work/mapping.json", kLinkLeadsOutside));

  // A project folder that does not exist yet holds nothing to refuse, and it passes.
  EXPECT_TRUE(check_project_writes(s.tmp / "projects" / "not-made-yet").ok());
}

// write_mapping writes one record: only its folder and the record count.
TEST(ProjectWrites, TheMappingAloneIsCheckedForWriteMapping) {
  Setting s;
  // A link outside at hf/renders is not looked at by check_mapping_write, which passes here.
  s.link("hf/renders", s.outside / "folder");
  EXPECT_TRUE(check_mapping_write(s.project).ok());
  s.fifo(s.at("work/mapping.json"));
  const Status fifo = check_mapping_write(s.project);
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().text(), refusal(s.at("work/mapping.json"), kNotARegularFile));
  // Replacing work with a link also removes the FIFO inside it, and the refusal now names the
  // folder itself.
  s.link("work", s.outside / "folder");
  const Status linked = check_mapping_write(s.project);
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().text(), refusal(s.at("work"), kLinkLeadsOutside));
}

}  // namespace
}  // namespace vt
