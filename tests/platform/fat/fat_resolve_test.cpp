// Finding directories by path on FAT images, and what damaged structures answer.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "platform/fat/fat_volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::fat {
namespace {

using test::FatImageBuilder;
using test::ScratchDir;

// Both are DOS error numbers. In these tests 3 means that no directory answers to the path, and
// 162 that the path leads into damaged or missing structures.
const Status k3 = DosError::kPathNotFound;
const Status k162 = DosError::kGeneralFailure;

// The image file lives in the caller's directory, so the tests declare `dir` before the volume:
// locals are destroyed in reverse order, and the volume goes first.
std::unique_ptr<Volume> Mount(FatImageBuilder& b, ScratchDir& dir) {
  b.WriteTo(dir.Path("disk.img"));
  return test::MountImage(dir.Path("disk.img"));
}

TEST(FatResolve, ComponentsMatchShortNamesInAnyCase) {
  FatImageBuilder b(16);
  // A label fills the same 11-byte name field as a file, so its nine letters split as DISKLABE.L.
  // The lookup of that name below must answer 3, because a label is no directory.
  b.Label("DISKLABEL");
  b.Dir("DOS");
  b.Dir("DOS\\UTIL");
  b.File("DOS\\UTIL\\TOOL.EXE");
  b.Dir("DOS\\SUB.DIR");
  // On a FAT disk a first byte of E5 marks a deleted entry, so the format stores a name that
  // really starts with E5 as 05. The lookup has to match it all the same.
  b.Dir("\xE5" "SC");
  b.File("FILE.TXT");
  b.Deleted("", "GONE");
  ScratchDir dir;
  std::unique_ptr<Volume> v = Mount(b, dir);
  ASSERT_NE(v, nullptr);
  // A file in the place of a directory answers 3 just as a missing name does, and so do an empty
  // component and a name too long for 8.3.
  struct Case {
    DosPath path;
    Status status;
  } cases[] = {
      {{"DOS", "UTIL"}, kOk},          {{"dos", "Util"}, kOk},        {{"DOS", "sub.dir"}, kOk},
      {{"\xE5" "SC"}, kOk},           {{"DOS", "NONE"}, k3},         {{"NONE", "UTIL"}, k3},
      {{"FILE.TXT"}, k3},              {{"DOS", "UTIL", "TOOL.EXE"}, k3},
      {{"DISKLABE.L"}, k3},            {{"GONE"}, k3},                {{""}, k3},
      {{"DOS", "UTIL", "X", "Y"}, k3}, {{"DOSDOSDOSDOSDOS"}, k3},
  };
  for (const Case& c : cases) {
    test::Listing l = test::ListDirectory(*v, c.path);
    EXPECT_EQ(l.open, c.status) << ::testing::PrintToString(c.path);
    // Checking a directory without listing it must give the same answer as opening it.
    EXPECT_EQ(v->CheckDirectory(c.path), c.status) << ::testing::PrintToString(c.path);
  }
  EXPECT_EQ(test::ListDirectory(*v, {"dos", "util"}).Names(), (std::vector<std::string>{".", "..", "TOOL.EXE"}));
}

// Far more directories than any cache keeps, visited in a random order and again:
// each path must still find its own directory.
TEST(FatResolve, ManyDirectoriesResolvePastTheCaches) {
  FatImageBuilder b(16);
  for (int top = 0; top < 40; ++top) {
    std::string t = "T" + std::to_string(top);
    b.Dir(t);
    for (int sub = 0; sub < 30; ++sub) {
      std::string s = t + "\\S" + std::to_string(sub);
      b.Dir(s);
      // The only file in each subdirectory carries both of its numbers, so a listing taken from
      // the wrong directory shows at once.
      b.File(s + "\\F" + std::to_string(top) + "_" + std::to_string(sub));
    }
  }
  ScratchDir dir;
  std::unique_ptr<Volume> v = Mount(b, dir);
  ASSERT_NE(v, nullptr);
  std::vector<std::pair<int, int>> order;
  for (int top = 0; top < 40; ++top)
    for (int sub = 0; sub < 30; ++sub) order.emplace_back(top, sub);
  // The fixed seed repeats the same sequence of numbers on each run, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  // The second pass shuffles again, so the 1,200 paths come back in an order unrelated to the one
  // that filled the caches.
  for (int pass = 0; pass < 2; ++pass) {
    std::shuffle(order.begin(), order.end(), random);
    for (auto [top, sub] : order) {
      // The subdirectories were made with a capital S; asking with a small one keeps case-blind
      // matching in play here too.
      test::Listing l = test::ListDirectory(*v, {"T" + std::to_string(top), "s" + std::to_string(sub)});
      ASSERT_EQ(l.Names(), (std::vector<std::string>{".", "..", "F" + std::to_string(top) + "_" + std::to_string(sub)}));
    }
  }
}

// Damage inside a directory tree: the walk ends with 162, the entries before the damage
// stay valid, and nothing loops.
TEST(FatResolve, DamagedDirectoriesAnswer162) {
  struct Case {
    const char* what;
    int bits;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they work on
    // the builder they are handed.
    void (*damage)(FatImageBuilder&);
    DosPath open;
    Status open_status;
    std::size_t entries_before;  // when the open succeeds: entries given before the 162
  } cases[] = {
      {"subdirectory pointing at its parent", 12, [](FatImageBuilder& b) { b.PointAt("A\\B", "A"); },
       {"A", "B"}, k162, 0},
      {"subdirectory pointing at the FAT32 root", 32, [](FatImageBuilder& b) { b.PointAt("A", ""); }, {"A"}, k162, 0},
      {"subdirectory pointing at its grandparent", 16, [](FatImageBuilder& b) { b.PointAt("A\\B\\C", "A"); },
       {"A", "B", "C"}, k162, 0},
      {"two entries sharing a directory", 12, [](FatImageBuilder& b) { b.PointAt("A\\B", "A\\D"); },
       {"A", "D"}, k162, 0},
      {"directory reachable from two parents", 16,
       [](FatImageBuilder& b) {
         // E and Y exist for this case only. Y then leads to a directory made under A, whose ".."
         // by the FAT layout names A and not E.
         b.Dir("E");
         b.Dir("E\\Y");
         b.PointAt("E\\Y", "A\\D");
       },
       {"E", "Y"}, k162, 0},
      {"first cluster past the end", 12, [](FatImageBuilder& b) { b.SetFirstCluster("A", 60000); }, {"A"}, k162, 0},
      {"first cluster 0", 16, [](FatImageBuilder& b) { b.SetFirstCluster("A", 0); }, {"A"}, k162, 0},
      {"first cluster 1", 32, [](FatImageBuilder& b) { b.SetFirstCluster("A", 1); }, {"A"}, k162, 0},
      {"no dot entries", 12, [](FatImageBuilder& b) { b.Dir("A\\NODOTS", {.dots = false}); }, {"A", "NODOTS"}, k162, 0},
      {"chain looping back to its start", 12, [](FatImageBuilder& b) { b.LoopChain("A"); }, {"A"}, kOk, 64},
      {"chain ending in a free cluster", 16, [](FatImageBuilder& b) { b.EndChainWith("A", 0); }, {"A"}, kOk, 64},
      {"chain ending in a bad cluster", 32, [](FatImageBuilder& b) { b.EndChainWith("A", 0x0FFFFFF7); }, {"A"}, kOk, 64},
      {"chain running past the last cluster", 12, [](FatImageBuilder& b) { b.EndChainWith("A", 2900); }, {"A"}, kOk, 64},
      {"FAT32 root looping", 32, [](FatImageBuilder& b) { b.LoopChain(""); }, {}, kOk, 16},
  };
  for (const Case& c : cases) {
    FatImageBuilder b(c.bits);
    b.Dir("A");
    b.Dir("A\\B");
    b.Dir("A\\B\\C");
    b.Dir("A\\D");
    // A's 64 entries and the root's 16 fill whole clusters, so the damage at the end of
    // a chain is met before any end mark.
    b.Files("A", "F", 60);
    // With A these make 16 records of 32 bytes, 512 in all. A itself holds ".", "..", B, D and its
    // 60 files, which gives the 64 expected above.
    b.Files("", "R", 15);
    // The damage comes last because it refers to directories by path, and they must have been
    // added by then.
    c.damage(b);
    ScratchDir dir;
    std::unique_ptr<Volume> v = Mount(b, dir);
    ASSERT_NE(v, nullptr) << c.what;
    test::Listing l = test::ListDirectory(*v, c.open);
    EXPECT_EQ(l.open, c.open_status) << c.what;
    // A change of directory checks as much as opening does; damage inside is for the listing.
    EXPECT_EQ(v->CheckDirectory(c.open), c.open_status) << c.what;
    // A refused open gives no listing, so the checks on entries apply only to chains that break
    // further on.
    if (!c.open_status.ok()) continue;
    EXPECT_EQ(l.end, k162) << c.what;
    EXPECT_EQ(l.entries.size(), c.entries_before) << c.what;
    std::vector<std::string> names = l.Names();
    // Sorting brings equal names together, so the neighbour check finds any repeat. Following a
    // looped chain round again would produce one.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << c.what << ": an entry came twice";
  }
}

// A truncated image: what lies inside still reads, what lies past the end is 162.
TEST(FatResolve, TruncatedImages) {
  FatImageBuilder b(12);
  b.Dir("EARLY");
  // This file separates the two directories: with 700,000 bytes kept, EARLY lies before the cut
  // and LATE, placed after a million bytes of data, lies past it.
  b.File("BIG.DAT", {.size = 1000000});
  b.Dir("LATE");
  b.Files("LATE", "L", 100);
  std::vector<std::uint8_t> whole = b.Build();
  ScratchDir dir;
  std::string img = dir.Path("disk.img");
  struct Case {
    std::size_t keep;
    // The figures come from the FAT and not from the directories, so they can still succeed when
    // no directory can be read.
    Status root, early, late, figures;
  } cases[] = {
      {whole.size() - 1000, kOk, kOk, kOk, kOk},  // LATE's last cluster is cut
      {700000, kOk, kOk, k162, kOk},
      {12000, k162, k162, k162, kOk},   // inside the root directory, the FAT is whole
      {3000, k162, k162, k162, k162},   // inside the FAT
  };
  for (const Case& c : cases) {
    test::WriteImageFile(img, std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep)));
    // The volume lives for one turn of the loop, so it has let go of the image before the next
    // case rewrites the same file.
    std::unique_ptr<Volume> v = test::MountImage(img);
    // Mounting must succeed even with 3,000 bytes left; the missing parts are reported only when
    // something needs them.
    ASSERT_NE(v, nullptr);
    test::Listing root = test::ListDirectory(*v, {});
    // A cut may be met on opening or while reading entries. Taking the end status when the open
    // succeeded, and the open status otherwise, lets one expected value cover both.
    EXPECT_EQ(root.open.ok() ? root.end : root.open, c.root) << c.keep;
    test::Listing early = test::ListDirectory(*v, {"EARLY"});
    EXPECT_EQ(early.open.ok() ? early.end : early.open, c.early) << c.keep;
    test::Listing late = test::ListDirectory(*v, {"LATE"});
    EXPECT_EQ(late.open.ok() ? late.end : late.open, c.late) << c.keep;
    EXPECT_EQ(v->Figures({}).status(), c.figures) << c.keep;
  }
}

}  // namespace
}  // namespace morval::fat
