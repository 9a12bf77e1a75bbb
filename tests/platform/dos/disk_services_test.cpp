// The DOS services on real drives: a FAT image made by mkfs.fat and mtools, a host folder,
// and a drive with no disk, behind drive letters.
#include "platform/dos/disk_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "platform/fat/fat_volume.h"
#include "platform/host/host_volume.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"

namespace morval {
namespace {

using test::MattribLetters;
using test::RunTool;
using test::ScratchDir;
using test::ShellQuote;

class DiskServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    image_ = scratch_.Path("disk.img");
    test::MakeImageWithMtools(image_, 12, {"DOS", "DOS\\UTIL", "DATA"},
                              {{"COMMAND.COM", "x"}, {"README", "r"}, {"FILE1.TXT", "1"},
                               {"FILE12.TXT", "12"}, {"A.T", "t"}, {"AB", "ab"}, {"DOS\\EDIT.COM", "e"},
                               {"DOS\\UTIL\\SORT.EXE", "s"}, {"DATA\\NOTES.TXT", "n"}});
    RunTool("mlabel -i " + ShellQuote(image_) + " ::TESTDISK");
    std::string why;
    auto volume = fat::OpenFatImage(image_, {}, &why);
    ASSERT_TRUE(volume.ok()) << why;
    dos_.Mount('A', std::move(volume.value()));
    dos_.Mount('B', nullptr);
    dos_.SelectDrive('A');
  }

  // Every name a search finds, in the order it finds them.
  std::vector<std::string> Find(std::string_view pattern) {
    std::vector<std::string> names;
    FindRecord rec;
    for (dos_.FindFirstEntry(pattern, AttrAnyEntry, rec); dos_.FindStatus == 0; dos_.FindNextEntry(rec)) {
      names.push_back(rec.name.str());
    }
    return names;
  }

  ScratchDir scratch_;
  std::string image_;
  Dos dos_;
};

using Names = std::vector<std::string>;

TEST_F(DiskServicesTest, WildcardsFindEntriesInOnDiskOrder) {
  struct Case {
    const char* pattern;
    Names found;
  } cases[] = {
      {"*.*", {"DOS", "DATA", "COMMAND.COM", "README", "FILE1.TXT", "FILE12.TXT", "A.T", "AB", "TESTDISK"}},
      {"*", {"DOS", "DATA", "README", "AB", "TESTDISK"}},  // the label was written last
      {"*.", {"DOS", "DATA", "README", "AB", "TESTDISK"}},
      {"A?", {"AB"}},
      {"FILE?.TXT", {"FILE1.TXT"}},
      {"*.T*", {"FILE1.TXT", "FILE12.TXT", "A.T"}},
      {"file?.txt", {"FILE1.TXT"}},
      {"README", {"README"}},
      {"DOS\\*.*", {".", "..", "UTIL", "EDIT.COM"}},
      {"dos/util\\*.exe", {"SORT.EXE"}},
      {"A:\\DATA\\*.TXT", {"NOTES.TXT"}},
      {"a:*.com", {"COMMAND.COM"}},
      {"\\DOS\\UTIL\\..\\*.COM", {"EDIT.COM"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.pattern), c.found) << c.pattern;
}

TEST_F(DiskServicesTest, SearchesAnswerDosStatuses) {
  struct Case {
    const char* pattern;
    int status;
  } cases[] = {
      {"*.XYZ", 18},        // nothing matches in an existing directory
      {"NOPE\\*.*", 3},     // a missing directory
      {"README\\*.*", 3},   // a file is not a directory
      {"", 2},              // malformed
      {"A+B", 2},
      {"DOS\\", 2},
      {"Q:*.*", 15},        // a letter nothing mounts
      {"B:*.*", 152},       // no disk in the drive
      {"\\..\\*.*", 3},     // above the root
  };
  for (const auto& c : cases) {
    FindRecord rec;
    dos_.FindFirstEntry(c.pattern, AttrAnyEntry, rec);
    EXPECT_EQ(dos_.FindStatus, c.status) << c.pattern;
  }
  FindRecord rec;
  dos_.FindFirstEntry("README", AttrAnyEntry, rec);
  ASSERT_EQ(dos_.FindStatus, 0);
  dos_.FindNextEntry(rec);
  EXPECT_EQ(dos_.FindStatus, 18);
  dos_.FindNextEntry(rec);  // and stays there
  EXPECT_EQ(dos_.FindStatus, 18);
}

// The file find's walk: the names that match and every directory whatever its name or
// attributes, each directory entered by the entry its parent's listing gave. The walk by
// paths that any volume gets gives the same as the image's own walk by clusters.
TEST_F(DiskServicesTest, TheFindsWalkTakesMatchesAndEveryDirectory) {
  dos_.SetFileAttr("DATA", AttrDirectory | AttrHidden);
  ASSERT_EQ(dos_.FindStatus, 0);
  const auto listing = [](TreeWalk& walk, std::vector<WalkEntry>* entries = nullptr) {
    Names names;
    for (auto next = walk.Next(); next.ok() && *next != nullptr; next = walk.Next()) {
      names.push_back((*next)->entry.name + ((*next)->wanted ? "+" : ""));
      if (entries != nullptr) entries->push_back(**next);
    }
    return names;
  };
  const auto named = [](const std::vector<WalkEntry>& entries, const std::string& name) {
    return *std::find_if(entries.begin(), entries.end(), [&](const WalkEntry& e) { return e.entry.name == name; });
  };
  struct Case {
    const char* names;  // "" for none
    Names root, dos, util;
  } cases[] = {
      {"*.TXT", {"DOS", "DATA", "FILE1.TXT+", "FILE12.TXT+"}, {".", "..", "UTIL"}, {".", ".."}},
      {"", {"DOS", "DATA"}, {".", "..", "UTIL"}, {".", ".."}},
      {"*.EXE", {"DOS", "DATA"}, {".", "..", "UTIL"}, {".", "..", "SORT.EXE+"}},
      {"*.*", {"DOS+", "DATA+", "COMMAND.COM+", "README+", "FILE1.TXT+", "FILE12.TXT+", "A.T+", "AB+", "TESTDISK+"},
       {".+", "..+", "UTIL+", "EDIT.COM+"}, {".+", "..+", "SORT.EXE+"}},
  };
  Volume& volume = *dos_.VolumeOf('A');
  using BeginFn = std::function<Result<std::unique_ptr<TreeWalk>>(const std::optional<FcbName>&)>;
  const struct {
    const char* walk;
    BeginFn begin;
  } walks[] = {
      {"the image's own", [&](const std::optional<FcbName>& wanted) { return volume.BeginWalk(wanted); }},
      {"by paths", [&](const std::optional<FcbName>& wanted) { return WalkByPaths(volume, wanted); }},
  };
  for (const auto& [which, begin] : walks) {
    SCOPED_TRACE(which);
    for (const auto& c : cases) {
      auto walk = begin(*c.names ? PatternToFcb(c.names) : std::nullopt);
      ASSERT_TRUE(walk.ok());
      std::vector<WalkEntry> root, dos;
      EXPECT_EQ(listing(**walk, &root), c.root) << c.names;
      ASSERT_EQ((*walk)->Enter(named(root, "DOS")), kOk);
      EXPECT_EQ(listing(**walk, &dos), c.dos) << c.names;
      ASSERT_EQ((*walk)->Enter(named(dos, "UTIL")), kOk);
      EXPECT_EQ(listing(**walk), c.util) << c.names;
      (*walk)->Leave();
      (*walk)->Leave();
      EXPECT_EQ((*walk)->Enter(named(root, "DATA")), kOk);
    }
  }
}

TEST_F(DiskServicesTest, ChangeDirKeepsOneCurrentDirectoryPerDrive) {
  EXPECT_EQ(dos_.ReadCurrentDir(65), "A:\\");
  EXPECT_EQ(dos_.ChangeDir("dos\\util").code(), 0);
  EXPECT_EQ(dos_.ReadCurrentDir(65), "A:\\DOS\\UTIL");
  EXPECT_EQ(dos_.ReadCurrentDir(6), "A:\\DOS");
  EXPECT_EQ(Find("*.EXE"), Names{"SORT.EXE"});
  EXPECT_EQ(dos_.ChangeDir("..").code(), 0);
  EXPECT_EQ(dos_.ReadCurrentDir(65), "A:\\DOS");
  EXPECT_EQ(dos_.ChangeDir("NOPE").code(), 3);
  EXPECT_EQ(dos_.ReadCurrentDir(65), "A:\\DOS");  // a failed change leaves it
  EXPECT_EQ(dos_.ChangeDir("B:").code(), 0);       // selects the empty drive
  EXPECT_EQ(dos_.CurrentDrive(), 'B');
  EXPECT_EQ(dos_.ChangeDir("A:").code(), 0);
  EXPECT_EQ(dos_.ReadCurrentDir(65), "A:\\DOS");   // A: kept its own directory
  EXPECT_EQ(dos_.ChangeDir("\\").code(), 0);
  EXPECT_EQ(dos_.ChangeDir("..").code(), 3);       // ".." fails in the root
  EXPECT_EQ(dos_.ChangeDir("Z:\\").code(), 15);
  EXPECT_EQ(dos_.CurrentDrive(), 'A');
  EXPECT_EQ(dos_.ChangeDir("B:\\").code(), 152);
  EXPECT_EQ(dos_.CurrentDrive(), 'B');             // the new drive stays current when 3Bh fails
  EXPECT_EQ(dos_.ChangeDir("").code(), 0);
}

TEST_F(DiskServicesTest, SetFileAttrRoundTripsThroughMtoolsAndLeavesAConsistentImage) {
  dos_.SetFileAttr("readme", AttrReadOnly | AttrHidden | AttrSystem | AttrArchive);
  EXPECT_EQ(dos_.FindStatus, 0);
  dos_.SetFileAttr("A:\\DOS\\EDIT.COM", AttrHidden);
  EXPECT_EQ(dos_.FindStatus, 0);
  dos_.SetFileAttr("DATA", AttrDirectory | AttrHidden);  // a directory stays a directory
  EXPECT_EQ(dos_.FindStatus, 0);
  dos_.SetFileAttr("DOS\\UTIL\\SORT.EXE", 0xFF);  // only R, H, S and A can change
  EXPECT_EQ(dos_.FindStatus, 0);
  ASSERT_TRUE(dos_.FlushAll().ok());

  EXPECT_EQ(MattribLetters(image_, "README"), "RHSA");
  EXPECT_EQ(MattribLetters(image_, "DOS\\EDIT.COM"), "H");
  EXPECT_EQ(MattribLetters(image_, "DOS\\UTIL\\SORT.EXE"), "RHSA");
  EXPECT_EQ(Find("DATA"), Names{"DATA"});
  FindRecord rec;
  dos_.FindFirstEntry("DATA", AttrAnyEntry, rec);
  EXPECT_EQ(rec.attr, AttrDirectory | AttrHidden);
  dos_.FindFirstEntry("DOS\\UTIL\\SORT.EXE", AttrAnyEntry, rec);
  EXPECT_EQ(rec.attr, AttrChangeable);
  const auto fsck = RunTool("fsck.fat -n " + ShellQuote(image_));
  EXPECT_EQ(fsck.exit_code, 0) << fsck.output;
}

TEST_F(DiskServicesTest, SetFileAttrAnswersDosStatuses) {
  struct Case {
    const char* name;
    int status;
  } cases[] = {
      {"NOSUCH.TXT", 2}, {"*.TXT", 2},  {"", 2},     {"NOPE\\X.TXT", 3}, {"\\", 5},
      {"A:\\", 5},       {"Q:X", 15},   {"B:X", 152}, {"TESTDISK", 5},
  };
  for (const auto& c : cases) {
    dos_.SetFileAttr(c.name, 0);
    EXPECT_EQ(dos_.FindStatus, c.status) << c.name;
  }
}

TEST(DiskServicesWriteProtect, AnImageWithoutWriteBitAnswers150AndIsNeverWritten) {
  ScratchDir scratch;
  const std::string image = scratch.Path("ro.img");
  test::MakeImageWithMtools(image, 12, {}, {{"IO.SYS", "io"}});
  ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
  const auto before = test::ReadFileBytes(image);
  Dos dos;
  std::string why;
  auto volume = fat::OpenFatImage(image, {}, &why);
  ASSERT_TRUE(volume.ok()) << why;
  dos.Mount('A', std::move(volume.value()));
  dos.SelectDrive('A');
  dos.SetFileAttr("IO.SYS", AttrHidden);
  EXPECT_EQ(dos.FindStatus, 150);
  EXPECT_TRUE(dos.FlushAll().ok());
  EXPECT_EQ(test::ReadFileBytes(image), before);
}

TEST(DiskServicesHost, AliasesAreAcceptedByEveryService) {
  test::HostFolder folder;
  folder.Dir("Program Files");
  folder.File("Program Files/read me.txt", "x");
  folder.File("hot+cold", "y");
  std::string why;
  auto volume = host::OpenHostFolder(folder.path(), &why);
  ASSERT_TRUE(volume.ok()) << why;
  Dos dos;
  dos.Mount('D', std::move(volume.value()));
  dos.SelectDrive('D');
  FindRecord rec;
  std::set<std::string> names;
  for (dos.FindFirstEntry("*.*", AttrAnyEntry, rec); dos.FindStatus == 0; dos.FindNextEntry(rec)) names.insert(rec.name.str());
  EXPECT_EQ(names, (std::set<std::string>{"PROGRA~1", "HOT_CO~1"}));
  ASSERT_EQ(dos.ChangeDir("progra~1").code(), 0);
  EXPECT_EQ(dos.ReadCurrentDir(65), "D:\\PROGRA~1");
  dos.FindFirstEntry("README~1.TXT", AttrAnyEntry, rec);
  EXPECT_EQ(dos.FindStatus, 0);
  dos.SetFileAttr("README~1.TXT", AttrReadOnly | AttrArchive);
  EXPECT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(folder.Mode("Program Files/read me.txt") & 0222, 0u);
  EXPECT_EQ(dos.ChangeDir("..").code(), 0);
  EXPECT_EQ(dos.ChangeDir("..").code(), 3);  // the drive's root cannot be left
  EXPECT_GT(dos.DiskSizeBytes(0), 0);
  EXPECT_LE(dos.DiskFreeBytes(0), dos.DiskSizeBytes(0));
}

// C: is mounted so: its volume and working directory are made by the first call that
// needs them, once, and a run that never uses the letter never makes them.
TEST(DiskServicesLater, ADriveMountedLaterIsAttachedOnceByItsFirstUse) {
  test::HostFolder folder;
  folder.Dir("WORK");
  folder.File("WORK/NOTES.TXT", "x");
  folder.File("TOP.TXT", "y");
  int attached = 0;
  Dos dos;
  dos.MountLater('D', [&] {
    ++attached;
    std::string why;
    auto volume = host::OpenHostFolder(folder.path(), &why);
    EXPECT_TRUE(volume.ok()) << why;
    return AttachedDrive{volume.ok() ? std::move(volume.value()) : nullptr, DosPath{"WORK"}};
  });
  dos.SelectDrive('D');
  dos.KeepTrueStamps();
  EXPECT_TRUE(dos.IsMounted('D'));
  EXPECT_EQ(dos.CurrentDrive(), 'D');
  EXPECT_EQ(attached, 0);
  FindRecord rec;
  dos.FindFirstEntry("*.TXT", AttrAnyEntry, rec);  // in the directory the drive started in
  ASSERT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(rec.name.str(), "NOTES.TXT");
  EXPECT_EQ(dos.ReadCurrentDir(65), "D:\\WORK");
  dos.FindFirstEntry("D:\\TOP.TXT", AttrAnyEntry, rec);
  EXPECT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(attached, 1);
  // An attach that finds no disk leaves the drive not ready.
  dos.MountLater('E', [] { return AttachedDrive{}; });
  dos.FindFirstEntry("E:*.*", AttrAnyEntry, rec);
  EXPECT_EQ(dos.FindStatus, 152);
}

}  // namespace
}  // namespace morval
