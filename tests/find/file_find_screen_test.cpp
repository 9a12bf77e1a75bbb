// F8, the file find screen, on the scripted console with a FAT image and a host folder.
#include <gtest/gtest.h>

#include <string>

#include "browser/commands.h"
#include "browser/key_loop.h"
#include "find/file_find_screen.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/golden_screen.h"
#include "support/host_folder.h"

namespace morval::test {
namespace {

constexpr const char* kPromptText = "Enter the name [ Wildcards are ok] : ";

class FileFindScreenTest : public testing::Test {
 protected:
  void MountTree() {
    FatImageBuilder b(12);
    b.Label("FINDDISK   ");
    b.File("README.TXT", {.size = 1234, .time = PackTime(0, 5, 0), .date = PackDate(1989, 3, 5)});
    b.File("AUTOEXEC.BAT", {.size = 80});
    b.Dir("DOCS");
    b.File("DOCS\\NOTE.TXT", {.size = 99, .time = PackTime(12, 30, 0), .date = PackDate(1999, 11, 10)});
    b.Dir("DOCS\\OLD");
    b.Files("DOCS\\OLD", "LOG", 20, {.size = 512, .time = PackTime(14, 7, 0), .date = PackDate(2001, 7, 4)});
    b.File("DOCS\\OLD\\LAST.TXT", {.size = 7, .time = PackTime(23, 59, 0), .date = PackDate(2000, 1, 9)});
    b.WriteTo(scratch.Path("a.img"));
    rig.MountImage('A', scratch.Path("a.img"));
  }
  // F8 from the main screen with these keys; true when it returned to the key loop.
  bool Find(std::string_view keys) {
    rig.DrawMainScreen();
    rig.Type(keys);
    return !rig.RunUntilKeysRunOut([&] { FileFindScreen(rig.program); });
  }
  void ExpectWholeScreenIn(std::uint8_t attr) {
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(rig.console.CellAt(column, row).attr, attr) << column << "," << row;
  }

  ScratchDir scratch;
  BrowserRig rig;
};

TEST_F(FileFindScreenTest, ShortFindUnderTheTitleInTheTitleColours) {
  MountTree();
  ASSERT_TRUE(rig.program.dos.ChangeDir("\\DOCS\\OLD").ok());
  ASSERT_TRUE(Find("text:*.txt Enter x"));
  EXPECT_EQ(rig.Row(1), "Halvane File Find Service");
  EXPECT_EQ(rig.Row(2), "-------------------------");
  EXPECT_EQ(rig.Row(3), "");
  EXPECT_EQ(rig.Row(4), std::string(kPromptText) + "*.txt");
  EXPECT_EQ(rig.Row(5), "Scanning A:\\ for *.TXT");
  EXPECT_EQ(rig.Row(6), "A:\\");
  EXPECT_EQ(rig.Row(7), "   README.TXT            1234 bytes        3-05-1989          0:05 am");
  EXPECT_EQ(rig.Row(8), "");
  EXPECT_EQ(rig.Row(9), "A:\\DOCS");
  EXPECT_EQ(rig.Row(10), "     NOTE.TXT              99 bytes       11-10-1999         12:30 pm");
  EXPECT_EQ(rig.Row(11), "");
  EXPECT_EQ(rig.Row(12), "A:\\DOCS\\OLD");
  EXPECT_EQ(rig.Row(13), "     LAST.TXT               7 bytes        1-09-2000         11:59 pm");
  EXPECT_EQ(rig.Row(14), "");
  EXPECT_EQ(rig.Row(15), "Total of 3 files found");
  EXPECT_EQ(rig.Row(16), "Press any key to continue");
  ExpectWholeScreenIn(0x1E);  // yellow on blue, as the title line left them
  ExpectScreenMatchesGolden(rig.console.Cells(), "file_find_short");
  // The name stays as typed; the find ends where it started.
  EXPECT_EQ(rig.program.state.FilePattern, "*.txt");
  EXPECT_EQ(rig.Dir(), "A:\\DOCS\\OLD");
  EXPECT_EQ(rig.program.state.LastKey, '\x01');
}

TEST_F(FileFindScreenTest, LongFindScrollsTheWholeScreen) {
  MountTree();
  ASSERT_TRUE(Find("text:*.* Enter x"));
  // 39 rows in all (25 entries, the label among them, under 3 headings with their empty
  // lines): the first 14 have scrolled out, down to the heading of the last directory.
  EXPECT_EQ(rig.Row(25), "");
  EXPECT_EQ(rig.Row(24), "Press any key to continue");
  EXPECT_EQ(rig.Row(23), "Total of 25 files found");
  EXPECT_EQ(rig.Row(22), "");
  EXPECT_EQ(rig.Row(21), "     LAST.TXT               7 bytes        1-09-2000         11:59 pm");
  EXPECT_EQ(rig.Row(1), "  LOG0001.DAT             512 bytes        7-04-2001          2:07 pm");
  ExpectWholeScreenIn(0x1E);
  ExpectScreenMatchesGolden(rig.console.Cells(), "file_find_scrolled");
}

TEST_F(FileFindScreenTest, MonochromeSchemeWritesBlackOnLightGrey) {
  BrowserRig mono(1);
  HostFolder folder;
  folder.File("a.txt", "x");
  mono.MountFolder('C', folder.path());
  mono.DrawMainScreen();
  mono.Type("text:*.TXT Enter x");
  ASSERT_FALSE(mono.RunUntilKeysRunOut([&] { FileFindScreen(mono.program); }));
  EXPECT_EQ(mono.Row(5), "Scanning C:\\ for *.TXT");
  EXPECT_EQ(mono.Row(7).substr(0, 13), "        A.TXT");
  EXPECT_EQ(mono.console.CellAt(1, 1).attr, 0x70);
  EXPECT_EQ(mono.console.CellAt(80, 25).attr, 0x70);
}

// A drive prefix searches another drive from its root and ends on the drive it started
// on; the name is kept as typed, prefix and lower case included.
TEST_F(FileFindScreenTest, DrivePrefixSearchesThatDriveAndComesBack) {
  MountTree();
  HostFolder folder;
  folder.Dir("notes");
  folder.File("notes/todo.txt", "milk");
  rig.MountFolder('B', folder.path());
  ASSERT_TRUE(rig.program.dos.ChangeDir("A:\\DOCS").ok());
  ASSERT_TRUE(Find("text:b:*.txt Enter x"));
  EXPECT_EQ(rig.Row(4), std::string(kPromptText) + "b:*.txt");
  EXPECT_EQ(rig.Row(5), "Scanning B:\\ for *.TXT");
  EXPECT_EQ(rig.Row(6), "B:\\NOTES");
  EXPECT_EQ(rig.Row(7).substr(0, 29), "     TODO.TXT               4");
  EXPECT_EQ(rig.Row(9), "Total of 1 files found");
  EXPECT_EQ(rig.program.state.FilePattern, "b:*.txt");
  EXPECT_EQ(rig.Dir(), "A:\\DOCS");
}

TEST_F(FileFindScreenTest, DriveThatCannotBeEnteredSaysDiskNotReady) {
  MountTree();
  rig.MountEmpty('B');
  for (const char* name : {"b:*.*", "q:*.*"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Find(std::string("text:") + name + " Enter x"));
    EXPECT_EQ(rig.Row(5), "Disk Not ready");
    EXPECT_EQ(rig.console.CellAt(15, 5).ch, ' ');
    EXPECT_EQ(rig.Row(6), "Press any key to continue");
    EXPECT_EQ(rig.Dir(), "A:\\");
  }
}

TEST_F(FileFindScreenTest, NameIsCutTo13Characters) {
  MountTree();
  ASSERT_TRUE(Find("text:readme.txtxyzw Enter x"));
  EXPECT_EQ(rig.program.state.FilePattern, "readme.txtxyz");
  EXPECT_EQ(rig.Row(5), "Scanning A:\\ for README.TXTXYZ");
}

// The screen polls for a key, then reads one value: a function key's scan code is left
// for the key loop, which ignores it, so F1 does not start its command.
TEST_F(FileFindScreenTest, WaitsForAKeyAndLeavesAFunctionKeysSecondValue) {
  MountTree();
  ASSERT_TRUE(Find("text:none Enter idle idle F1"));
  EXPECT_EQ(rig.Row(6), "Total of 0 files found");
  EXPECT_TRUE(rig.console.KeyWaiting());  // the held scan code of F1
  rig.Type("F6");
  EXPECT_EQ(WaitForCommandKey(rig.program), 64);
}

}  // namespace
}  // namespace morval::test
