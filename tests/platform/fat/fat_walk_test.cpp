// The find's walk of a FAT image hands a report of 8.3 names the plain files in batches
// of their stored entries: the same files, fields and order as one by one, and the
// entries between the batches (directories, the label, damage) as they would come.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::fat {
namespace {

using test::FatImageBuilder;
using test::PackDate;
using test::PackTime;
using test::ScratchDir;

std::string FileLine(const char* stored, std::uint32_t size, std::uint16_t time, std::uint16_t date) {
  char fields[40];
  std::snprintf(fields, sizeof fields, " %u %04x %04x", size, time, date);
  return "file " + std::string(stored, 11) + fields;
}

// Every step of a depth-first walk as one line: a file by its stored entry, any other
// entry by its name, attribute and long name, the status a directory ends with.
// `room` 0: one entry at a time by Next; else batches of up to `room` files first.
void Walk(TreeWalk& walk, std::size_t room, std::vector<std::string>& steps) {
  std::vector<WalkEntry> subdirs;
  std::vector<StoredEntry> files(room);
  for (;;) {
    if (room != 0) {
      const std::size_t count = walk.NextStoredFiles(files.data(), room);
      for (std::size_t i = 0; i < count; ++i) {
        steps.push_back(FileLine(files[i].name(), files[i].size(), files[i].time(), files[i].date()));
      }
      if (count != 0) continue;
    }
    auto next = walk.Next();
    if (!next.ok() || *next == nullptr) {
      steps.push_back("end " + std::to_string(next.ok() ? 0 : next.status().code()));
      break;
    }
    const WalkEntry& entry = **next;
    if (entry.stored_name != nullptr) {
      steps.push_back(FileLine(entry.stored_name, entry.entry.size, entry.entry.time, entry.entry.date));
      continue;
    }
    const auto& long_name = walk.LongNameOf(entry);
    steps.push_back("entry " + entry.entry.name + " " + std::to_string(entry.entry.attr) + " " +
                    (long_name ? long_name->utf8 : "-"));
    if ((entry.entry.attr & AttrDirectory) != 0 && entry.entry.name != "." && entry.entry.name != "..") {
      subdirs.push_back(entry);
    }
  }
  for (const WalkEntry& subdir : subdirs) {
    const Status entered = walk.Enter(subdir);
    steps.push_back("enter " + subdir.entry.name + " " + std::to_string(entered.code()));
    if (!entered.ok()) continue;
    Walk(walk, room, steps);
    walk.Leave();
  }
}

// A root of 2,400 files with long names of two parts (so that chains cross the edges of
// the 64 KB reads and of every batch), directories with long names among them, deleted
// entries, the label, a name stored with the 05 escape and one of code page 437 letters;
// a subdirectory whose chain loops back on itself.
void BuildTricky(const std::string& path) {
  test::FatLayout layout = test::FatLayout::Default(32);
  FatImageBuilder b(layout);
  b.Label("TRICKY DISK");
  for (int i = 0; i < 2400; ++i) {
    char name[40], long_name[40];
    std::snprintf(name, sizeof name, "F%04d.%s", i, i % 4 == 0 ? "TXT" : "DAT");
    std::snprintf(long_name, sizeof long_name, "Figures for day %04d.txt", i);
    if (i % 3 != 0) b.LongName("", long_name);
    const test::EntryFields fields{.size = static_cast<std::uint32_t>(i * 37 % 5000),
                                   .time = PackTime(i % 24, i % 60, (i * 2) % 60),
                                   .date = PackDate(1980 + i % 40, 1 + i % 12, 1 + i % 28)};
    b.File(name, fields);
    if (i % 500 == 250) {
      char dir[40];
      std::snprintf(dir, sizeof dir, "D%03d", i / 500);
      b.LongName("", std::string("Folder of day ") + dir);
      b.Dir(dir);
      b.File(std::string(dir) + "\\INNER.TXT", {.size = 7});
    }
    if (i % 700 == 5) b.Deleted("", "GONE.TXT");
  }
  b.File("\xE5LSE.TXT", {.size = 3});
  b.File("ODDNAME.TXT", {.size = 4});
  b.StoreName("ODDNAME.TXT", "\x80\x81NAME  TXT");
  b.Dir("LOOPED");
  b.Files("LOOPED", "L", 40);
  b.LoopChain("LOOPED");
  b.WriteTo(path);
}

TEST(FatWalk, BatchesOfStoredFilesGiveWhatNextGivesOneByOne) {
  ScratchDir dir;
  BuildTricky(dir.Path("tricky.img"));
  const std::unique_ptr<Volume> volume = test::MountImage(dir.Path("tricky.img"));
  ASSERT_NE(volume, nullptr);
  for (const char* pattern : {"*.*", "*.TXT", "F00?1.*", "\x80*.*"}) {
    SCOPED_TRACE(pattern);
    const auto steps_with = [&](std::size_t room) {
      auto walk = volume->BeginWalk(PatternToFcb(pattern));
      EXPECT_TRUE(walk.ok());
      std::vector<std::string> steps;
      if (!walk.ok()) return steps;
      (*walk)->HandStoredNames();
      Walk(**walk, room, steps);
      return steps;
    };
    const std::vector<std::string> one_by_one = steps_with(0);
    ASSERT_GT(one_by_one.size(), 10u);
    for (const std::size_t room : {1, 7, 64}) EXPECT_EQ(steps_with(room), one_by_one) << "room " << room;
  }
}

TEST(FatWalk, NoBatchesForAReportThatShowsAttributes) {
  ScratchDir dir;
  FatImageBuilder b(12);
  b.Files("", "F", 10);
  b.WriteTo(dir.Path("plain.img"));
  const std::unique_ptr<Volume> volume = test::MountImage(dir.Path("plain.img"));
  ASSERT_NE(volume, nullptr);
  auto walk = volume->BeginWalk(PatternToFcb("*.*"));
  ASSERT_TRUE(walk.ok());
  StoredEntry files[4];
  EXPECT_EQ((*walk)->NextStoredFiles(files, 4), 0u);  // not asked for stored names
  (*walk)->HandStoredNames();
  (*walk)->ReadMatchedAttributes();
  EXPECT_EQ((*walk)->NextStoredFiles(files, 4), 0u);  // the JSON report's walk
}

}  // namespace
}  // namespace morval::fat
