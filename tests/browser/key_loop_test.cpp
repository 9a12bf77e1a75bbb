// The key loop: the command bar, the keys it drops, the cycle after a command, F4.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "browser/command_bar.h"
#include "browser/commands.h"
#include "browser/key_loop.h"
#include "platform/dos/program_exit.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/golden_screen.h"

namespace morval::test {
namespace {

class KeyLoop : public testing::Test {
 protected:
  void SetUp() override {
    FatImageBuilder b(12);
    b.Label("MORVAL     ");
    b.Dir("SUB");
    b.File("SUB\\INNER.TXT");
    b.File("README.TXT");
    b.File("NOTES.DOC");
    b.WriteTo(scratch.Path("a.img"));
    FatImageBuilder(12).File("OTHER.TXT").WriteTo(scratch.Path("b.img"));
  }
  void Mount(BrowserRig& rig) {
    rig.MountImage('A', scratch.Path("a.img"));
    rig.MountImage('B', scratch.Path("b.img"));
  }
  ScratchDir scratch;
};

TEST(CommandBar, TitleLineFillsTheRowButItsLastColumn) {
  EXPECT_EQ(TitleText().size(), 79u);
  EXPECT_EQ(TitleText().front(), ' ');
  EXPECT_EQ(TitleText().back(), ' ');
  EXPECT_NE(TitleText().find("MORVAL"), std::string_view::npos);
  EXPECT_NE(TitleText().find("5.03"), std::string_view::npos);
}

TEST_F(KeyLoop, TheBarLeavesItsWindowTitleColoursAndTheCursorAfterTheTitle) {
  BrowserRig rig;
  Mount(rig);
  rig.DrawMainScreen();
  EXPECT_EQ(rig.console.WindowTop(), 23);
  EXPECT_EQ(rig.console.WindowBottom(), 25);
  EXPECT_EQ(rig.console.TextAttribute(), 0x1E);  // yellow on blue
  EXPECT_EQ(rig.console.CursorColumn(), 80);
  EXPECT_EQ(rig.console.CursorRow(), 3);
  EXPECT_EQ(rig.Row(23), "    F1: Change Directory  F2: Change disk  F3: Change Attribute F4: Exit");
  EXPECT_EQ(rig.Row(24), "    F5: Wildcard Select   F6: Disk Info    F7: Help & Info      F8: Filefind");
}

TEST_F(KeyLoop, OrdinaryAndUnknownKeysAreDroppedWithoutARedraw) {
  BrowserRig rig;
  Mount(rig);
  rig.DrawMainScreen();
  const ScreenCells before = rig.console.Cells();
  rig.Type("a 7 Enter Esc Space Backspace F9 F10 Up PgDn Home Shift-F1 Ctrl-F3 Alt-F4 F5");
  EXPECT_EQ(WaitForCommandKey(rig.program), 63);
  EXPECT_EQ(rig.device.keys_left(), 0u);
  EXPECT_EQ(rig.console.Cells(), before);

  rig.Type("x ext:133");  // F11
  EXPECT_TRUE(rig.RunUntilKeysRunOut([&] { WaitForCommandKey(rig.program); }));
  EXPECT_EQ(rig.program.state.LastKey, '\x01');
  EXPECT_EQ(rig.console.Cells(), before);
}

TEST_F(KeyLoop, AScanCodeLeftWaitingArrivesAsAnOrdinaryKeyAndIsDropped) {
  BrowserRig rig;
  Mount(rig);
  rig.DrawMainScreen();
  rig.Type("F3");
  ASSERT_EQ(rig.console.ReadKeyCode(), 0);  // a command that read only the first value
  EXPECT_TRUE(rig.RunUntilKeysRunOut([&] { WaitForCommandKey(rig.program); }));
}

TEST_F(KeyLoop, EveryCycleListsTheDirectoryAgain) {
  BrowserRig rig;
  Mount(rig);
  // F5 narrows the listing; F3 then makes README.TXT read-only; each redraw shows it.
  rig.Type("F5 text:*.TXT Enter");
  rig.Type("F3 text:README.TXT Enter y n n n");
  EXPECT_TRUE(rig.RunUntilKeysRunOut([&] { RunBrowser(rig.program); }));
  EXPECT_EQ(rig.Row(4), "README.TXT     Read-Only");
  EXPECT_EQ(rig.Row(5), "");
  EXPECT_EQ(rig.Row(1).substr(39, 9), "1 File(s)");
  EXPECT_EQ(rig.console.WindowTop(), 23);  // back in the key wait, bar drawn
}

TEST_F(KeyLoop, FunctionKeysReachTheirCommands) {
  // F2 leaves its mark on the drive, F1 on the directory, F5 on the pattern.
  BrowserRig rig;
  Mount(rig);
  rig.Type("F1 text:SUB Enter");
  EXPECT_TRUE(rig.RunUntilKeysRunOut([&] { RunBrowser(rig.program); }));
  EXPECT_EQ(rig.Dir(), "A:\\SUB");
  rig.Type("F2 b Enter");
  EXPECT_TRUE(rig.RunUntilKeysRunOut([&] { RunBrowser(rig.program); }));
  EXPECT_EQ(rig.Dir(), "B:\\");
  EXPECT_EQ(rig.Row(4), "OTHER.TXT      Attr");
}

// F4 ends the process: the screen and the directory are saved by an exit cleanup for the
// parent to read.
void SaveScreenAtExit(BrowserRig& rig, const std::string& path) {
  AddExitCleanup([&rig, path] {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rig.device.screen().data()), sizeof(ScreenCells));
    out << rig.Dir();
  });
}

struct SavedExit {
  ScreenCells screen{};
  std::string dir;
};

SavedExit ReadSavedExit(const std::string& path) {
  SavedExit saved;
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(saved.screen.data()), sizeof(ScreenCells));
  std::getline(in, saved.dir);
  return saved;
}

using KeyLoopDeathTest = KeyLoop;

TEST_F(KeyLoopDeathTest, F4ReturnsToTheStartDirectoryAndEndsWithZero) {
  const std::string saved = scratch.Path("exit.bin");
  EXPECT_EXIT(
      {
        BrowserRig rig;
        Mount(rig);
        rig.program.state.StartDirWhole = "A:\\SUB";
        rig.program.state.StartDir = "A:\\SUB";
        SaveScreenAtExit(rig, saved);
        rig.Type("F2 b Enter F4");  // another drive in between
        RunBrowser(rig.program);
      },
      testing::ExitedWithCode(0), "");
  const SavedExit at_exit = ReadSavedExit(saved);
  EXPECT_EQ(at_exit.dir, "A:\\SUB");
  // The listing stays; the bar has scrolled up one row, row 25 blank in TitleColours.
  ExpectScreenMatchesGolden(at_exit.screen, "browser_f4_exit");
}

TEST_F(KeyLoopDeathTest, F4StopsWithTheRuntimeErrorWhenTheStartDirectoryHasGone) {
  EXPECT_EXIT(
      {
        BrowserRig rig;
        Mount(rig);
        rig.program.state.StartDirWhole = "A:\\GONE";
        rig.Type("F4");
        RunBrowser(rig.program);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace morval::test
