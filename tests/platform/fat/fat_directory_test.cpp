// Directories of FAT images as DOS shows them: on-disk order, long-name and deleted
// entries invisible, the E5 escape, the label, directories of many clusters.
#include <gtest/gtest.h>

#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::fat {
namespace {

using test::FatImageBuilder;
using test::PackDate;
using test::PackTime;
using test::ScratchDir;

// A name is the 8-byte stem and 3-byte extension, each losing only its trailing spaces, with a dot
// between them only when the extension isn't blank. So "A       B  " shows as "A.B" and "README
// " as "README", while inner spaces stay, as in "MY DISK" and "NAME.T X". A stored first byte 05
// shows as E5.
TEST(FatShortName, ShowsTheElevenBytesAsDosDoes) {
  struct Case {
    const char* raw;
    const char* shown;
  } cases[] = {
      {"README  TXT", "README.TXT"}, {"README     ", "README"},     {"A       B  ", "A.B"},
      {".          ", "."},          {"..         ", ".."},         {"MYVOLUMELBL", "MYVOLUME.LBL"},
      {"MY DISK    ", "MY DISK"},    {"\x05" "LSE    TXT", "\xE5" "LSE.TXT"},
      {"NAME    T X", "NAME.T X"},
  };
  for (const Case& c : cases) {
    std::uint8_t raw[32] = {};
    // Exactly the 11 name bytes are copied, without the literal's terminator; the other 21 bytes
    // of the record stay zero.
    std::copy_n(c.raw, 11, raw);
    EXPECT_EQ(fat::ShortName(raw), c.shown) << c.raw;
  }
}

// The image is written into the caller's scratch directory. Callers declare that directory before
// the volume, so the volume is destroyed first.
std::unique_ptr<Volume> Mount(FatImageBuilder& b, ScratchDir& dir) {
  b.WriteTo(dir.Path("disk.img"));
  return test::MountImage(dir.Path("disk.img"));
}

// Every kind of entry a root can hold, for each FAT width.
TEST(FatDirectory, RootShowsEntriesInDiskOrderAsStored) {
  for (int bits : {12, 16, 32}) {
    FatImageBuilder b(bits);
    // The last time and date the packed fields can hold: seconds go in steps of two, and seven
    // bits of year counted from 1980 end at 2107. ALPHAW~1.TXT below takes the first date,
    // 1980-01-01.
    b.File("ZETA.TXT", {.attr = 0x21, .size = 1234, .time = PackTime(23, 59, 58), .date = PackDate(2107, 12, 31)});
    b.Label("MYVOLUMELBL");
    // Long-name records come before the short entry they belong to; the listing must give only
    // that short entry.
    b.LongName("", "Alpha with a long name.txt");
    b.File("ALPHAW~1.TXT", {.date = PackDate(1980, 1, 1)});
    b.Deleted("", "GONE.TXT");
    // A live name beginning with E5 must be listed, unlike the deleted entry before it. On disk E5
    // as the first byte marks a deletion, so FAT stores such a name with 05 there instead.
    b.File("\xE5" "SC.DAT", {.attr = 0x00});
    b.Dir("HIDDEN", {.attr = 0x12});
    b.Dir("ARCHDIR", {.attr = 0x30});
    // C7 sets the two top bits, which are no DOS attributes; the expected table wants the byte
    // back unmasked.
    b.File("NOEXT", {.attr = 0xC7});
    ScratchDir dir;
    std::unique_ptr<Volume> v = Mount(b, dir);
    ASSERT_NE(v, nullptr);
    test::Listing root = test::ListDirectory(*v, {});
    EXPECT_EQ(root.end, kOk);
    struct Shown {
      const char* name;
      int attr;
      std::uint16_t time, date;
      std::uint32_t size;
    } expected[] = {
        {"ZETA.TXT", 0x21, PackTime(23, 59, 58), PackDate(2107, 12, 31), 1234},
        {"MYVOLUME.LBL", 0x08, PackTime(12, 0, 0), PackDate(1994, 6, 15), 0},
        {"ALPHAW~1.TXT", 0x20, PackTime(12, 0, 0), PackDate(1980, 1, 1), 0},
        {"\xE5" "SC.DAT", 0x00, PackTime(12, 0, 0), PackDate(1994, 6, 15), 0},
        {"HIDDEN", 0x12, PackTime(12, 0, 0), PackDate(1994, 6, 15), 0},
        {"ARCHDIR", 0x30, PackTime(12, 0, 0), PackDate(1994, 6, 15), 0},
        {"NOEXT", 0xC7, PackTime(12, 0, 0), PackDate(1994, 6, 15), 0},
    };
    // Stops the test on a wrong count, so the loop below can't index past the end of the expected
    // table.
    ASSERT_EQ(root.entries.size(), std::size(expected)) << bits;
    for (std::size_t i = 0; i < root.entries.size(); ++i) {
      const DirEntry& e = root.entries[i];
      EXPECT_EQ(e.name, expected[i].name) << bits;
      EXPECT_EQ(e.attr, expected[i].attr) << e.name;
      EXPECT_EQ(e.time, expected[i].time) << e.name;
      EXPECT_EQ(e.date, expected[i].date) << e.name;
      EXPECT_EQ(e.size, expected[i].size) << e.name;
    }
  }
}

// A label entry is listed in the root, as the test above expects, but one inside a subdirectory
// must be skipped without ending the listing: SECOND~1 comes after it and still has to appear.
TEST(FatDirectory, SubdirectoryBeginsWithDotsAndKeepsNoLabel) {
  FatImageBuilder b(16);
  b.Dir("SUB");
  b.File("SUB\\FIRST.TXT");
  std::array<std::uint8_t, 32> stray_label{};
  std::copy_n("STRAY LABEL", 11, stray_label.begin());
  // Byte 11 of a directory record is the attribute byte, and 08 marks a volume label.
  stray_label[11] = 0x08;
  b.Raw("SUB", stray_label);
  b.LongName("SUB", "second file");
  b.File("SUB\\SECOND~1");
  ScratchDir dir;
  std::unique_ptr<Volume> v = Mount(b, dir);
  ASSERT_NE(v, nullptr);
  test::Listing sub = test::ListDirectory(*v, {"SUB"});
  EXPECT_EQ(sub.Names(), (std::vector<std::string>{".", "..", "FIRST.TXT", "SECOND~1"}));
  EXPECT_EQ(sub.entries[0].attr, 0x10);
  EXPECT_EQ(sub.end, kOk);
}

// A first byte 00 ends the directory, even with entries stored after it.
TEST(FatDirectory, EndMarkerEndsTheListing) {
  // Both kinds of root are covered: the fixed region of FAT12 and the cluster chain of FAT32.
  for (int bits : {12, 32}) {
    FatImageBuilder b(bits);
    b.File("BEFORE.TXT");
    // An empty initializer gives a record of 32 zero bytes, whose first byte is the end marker.
    b.Raw("", {});
    b.File("AFTER.TXT");
    b.Dir("SUB");
    b.Raw("SUB", {});
    b.File("SUB\\AFTER.TXT");
    ScratchDir dir;
    std::unique_ptr<Volume> v = Mount(b, dir);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(test::ListDirectory(*v, {}).Names(), std::vector<std::string>{"BEFORE.TXT"}) << bits;
    // SUB itself is after the end of the root: it cannot be reached.
    EXPECT_EQ(test::ListDirectory(*v, {"SUB"}).open, Status(DosError::kPathNotFound));
  }
}

// Directories that span many clusters, including a FAT32 root; the root of FAT12/16
// fills its fixed region to the last slot.
TEST(FatDirectory, LongDirectoriesComeWhole) {
  struct Case {
    int bits;
    int root_files;
  } cases[] = {{12, 224}, {16, 512}, {32, 700}};
  for (const Case& c : cases) {
    FatImageBuilder b(c.bits);
    // One file fewer than the total, because BIG takes the last root slot: for FAT12, 223 files
    // and BIG make 224.
    b.Files("", "R", c.root_files - 1);
    b.Dir("BIG");
    b.Files("BIG", "B", 900);
    ScratchDir dir;
    std::unique_ptr<Volume> v = Mount(b, dir);
    ASSERT_NE(v, nullptr);
    test::Listing root = test::ListDirectory(*v, {});
    ASSERT_EQ(root.entries.size(), static_cast<std::size_t>(c.root_files)) << c.bits;
    EXPECT_EQ(root.entries.front().name, "R0001.DAT");
    EXPECT_EQ(root.entries.back().name, "BIG");
    test::Listing big = test::ListDirectory(*v, {"BIG"});
    // The 900 files and the "." and ".." entries.
    ASSERT_EQ(big.entries.size(), 902u);
    for (int i = 1; i <= 900; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "B%04d.DAT", i);
      // The dots hold indexes 0 and 1, so B0001.DAT is at index 2.
      ASSERT_EQ(big.entries[static_cast<std::size_t>(i + 1)].name, name);
    }
    EXPECT_EQ(big.end, kOk);
  }
}

// A tree made by mtools, long names and all, reads back as mtools' own short names.
TEST(FatDirectory, TreeMadeByMtoolsReadsBack) {
  for (int bits : {12, 16, 32}) {
    ScratchDir dir;
    std::string img = dir.Path("disk.img");
    test::MakeImageWithMtools(img, bits, {"DOS", "DOS\\UTIL", "GAMES"},
                              {{"AUTOEXEC.BAT", "@echo off\r\n"},
                               {"DOS\\UTIL\\A.COM", std::string(3000, 'x')},
                               {"DOS\\Long file name.txt", "long"}});
    std::unique_ptr<Volume> v = test::MountImage(img);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(test::ListDirectory(*v, {}).Names(), (std::vector<std::string>{"DOS", "GAMES", "AUTOEXEC.BAT"}));
    EXPECT_EQ(test::ListDirectory(*v, {"DOS"}).Names(), (std::vector<std::string>{".", "..", "UTIL", "LONGFI~1.TXT"}));
    test::Listing util = test::ListDirectory(*v, {"DOS", "UTIL"});
    ASSERT_EQ(util.Names(), (std::vector<std::string>{".", "..", "A.COM"}));
    EXPECT_EQ(util.entries[2].size, 3000u);
  }
}

// A reader holds a piece of its directory, not the directory: many readers open at
// once, each as deep as the one before, all stay correct.
TEST(FatDirectory, ReadersOpenAtOnceStayIndependent) {
  FatImageBuilder b(12);
  std::string path;
  for (int depth = 0; depth < 20; ++depth) {
    path += (path.empty() ? "" : "\\") + std::string("D") + std::to_string(depth);
    // Each directory is created inside the one before, after that one's 40 files, so its entry is
    // the last its parent holds.
    b.Dir(path);
    b.Files(path, "F", 40);
  }
  ScratchDir dir;
  std::unique_ptr<Volume> v = Mount(b, dir);
  ASSERT_NE(v, nullptr);
  std::vector<std::unique_ptr<DirectoryReader>> readers;
  DosPath at;
  for (int depth = 0; depth < 20; ++depth) {
    // The path is asked for in lower case while the image holds "D0", "D1" and so on, so opening
    // also relies on lookup ignoring case. It grows by one component a turn, so reader d opens the
    // directory d + 1 levels down.
    at.push_back("d" + std::to_string(depth));
    Result<std::unique_ptr<DirectoryReader>> r = v->OpenDirectory(at);
    ASSERT_TRUE(r.ok()) << depth;
    readers.push_back(std::move(*r));
  }
  // Interleaved: one entry from each in turn, until every one has ended.
  std::vector<std::vector<std::string>> seen(readers.size());
  std::vector<bool> ended(readers.size(), false);
  // A bound, so that a reader that never ends fails the test instead of hanging it. The longest
  // directory has 43 entries (two dots, 40 files, one subdirectory) and reports its end in the
  // 44th round.
  for (int round = 0; round < 100; ++round) {
    for (std::size_t d = 0; d < readers.size(); ++d) {
      // A reader that has reported its end is not asked again.
      if (ended[d]) continue;
      Result<std::optional<DirEntry>> e = readers[d]->Next();
      ASSERT_TRUE(e.ok());
      if (e->has_value()) seen[d].push_back((*e)->name);
      else ended[d] = true;
    }
  }
  for (std::size_t d = 0; d < readers.size(); ++d) {
    std::vector<std::string> expected = {".", ".."};
    for (int i = 1; i <= 40; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%04d.DAT", i);
      expected.push_back(name);
    }
    // The deepest directory holds no further one, so its listing stops at F0040.DAT.
    if (d + 1 < readers.size()) expected.push_back("D" + std::to_string(d + 1));
    EXPECT_TRUE(ended[d]);
    EXPECT_EQ(seen[d], expected) << d;
  }
}

}  // namespace
}  // namespace morval::fat
