// F8 as a user meets it: the real program on a real terminal (tmux), a FAT image as drive
// A and a host folder as drive B, searched through a drive prefix.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {

TEST(FileFindOnATerminal, DrivePrefixSearchesTheOtherDriveAndReturnsToTheListing) {
  ScratchDir scratch;
  FatImageBuilder b(12);
  b.File("README.TXT", {.size = 100});
  b.Dir("SUB");
  b.WriteTo(scratch.Path("a.img"));
  HostFolder folder;
  folder.Dir("notes");
  folder.File("notes/todo.txt", "milk");
  folder.File("plan.txt", "sleep");
  TmuxSession tmux({MORVAL_BINARY, "--drive", "A:=" + scratch.Path("a.img"), "--drive", "B:=" + folder.path()});
  auto expect = [&](const std::string& text) {
    ASSERT_TRUE(tmux.WaitForText(text)) << "no " << text << ":\n" << tmux.Capture();
  };
  expect("F8: Filefind");
  tmux.SendKeys({"F8"});
  expect("Enter the name [ Wildcards are ok] :");  // a capture drops trailing blanks
  tmux.SendText("b:*.txt");
  tmux.SendKeys({"Enter"});
  expect("Press any key to continue");
  const auto rows = tmux.CaptureRows();
  EXPECT_EQ(rows.at(0), "Halvane File Find Service");
  EXPECT_EQ(rows.at(3), "Enter the name [ Wildcards are ok] : b:*.txt");
  EXPECT_EQ(rows.at(4), "Scanning B:\\ for *.TXT");
  EXPECT_EQ(rows.at(5), "B:\\");
  EXPECT_EQ(rows.at(6).substr(0, 29), "     PLAN.TXT               5");
  EXPECT_EQ(rows.at(8), "B:\\NOTES");
  EXPECT_EQ(rows.at(9).substr(0, 29), "     TODO.TXT               4");
  EXPECT_EQ(rows.at(11), "Total of 2 files found");
  tmux.SendKeys({"x"});
  expect("README.TXT");  // the listing of drive A, current again
  EXPECT_EQ(tmux.CaptureRows().at(0).substr(0, 28), "Current Disk Directory ; A:\\");
  tmux.SendKeys({"F4"});
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.Capture();
}

}  // namespace
}  // namespace morval::test
