// F1: the directory screen and the change to the typed directory.
#include <gtest/gtest.h>

#include "browser/commands.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/golden_screen.h"

namespace morval::test {
namespace {

// The command runs in this process on a rig with two images. A test calls Start first, then sets
// the current directories if it needs others, then Run.
class DirectoryCommand : public testing::Test {
 protected:
  void SetUp() override {
    FatImageBuilder b(12);
    b.Label("MORVAL     ");
    b.File("FIRST.TXT");  // entries before the first directory are skipped
    b.Dir("SUB");
    b.Dir("SUB\\INNER");
    // 0x12 is hidden plus directory and 0x30 archive plus directory. Only a byte of exactly 0x10
    // is a plain directory, so neither belongs in the list, though HIDDEN can still be typed.
    b.Dir("HIDDEN", {.attr = 0x12});
    b.Dir("ARCHIVED", {.attr = 0x30});
    b.Dir("TOOLS");
    b.File("LAST.TXT");
    b.WriteTo(scratch.Path("a.img"));
    FatImageBuilder c(12);
    c.Dir("WORK");
    c.File("WORK\\JOB.TXT");
    c.WriteTo(scratch.Path("b.img"));
  }
  // The key loop's state before a command: bar drawn, a narrowed pattern.
  void Start(BrowserRig& rig, std::string_view keys) {
    rig.MountImage('A', scratch.Path("a.img"));
    rig.MountImage('B', scratch.Path("b.img"));
    // Not the default, so that a test can see the command put *.* back.
    rig.program.state.Wildcard = "*.TXT";
    rig.DrawMainScreen();
    rig.Type(keys);
  }
  // True when the command still waits for a key after the last one typed, false when it has
  // returned by itself.
  bool Run(BrowserRig& rig) { return rig.RunUntilKeysRunOut([&] { ChangeDirectoryCommand(rig.program); }); }

  ScratchDir scratch;
};

TEST_F(DirectoryCommand, ListsPlainDirectoriesOnlyAndAsks) {
  BrowserRig rig;
  Start(rig, "");
  ASSERT_TRUE(Run(rig));
  ExpectScreenMatchesGolden(rig.device.screen(), "browser_f1_prompt");
  // Already reset while the question waits, so the reset does not depend on the answer.
  EXPECT_EQ(rig.program.state.Wildcard, "*.*");
}

TEST_F(DirectoryCommand, ASubdirectoryListsItsDotsLikeAnyDirectory) {
  BrowserRig rig;
  Start(rig, "");
  // Changed after the main screen was drawn: the rows below can only come from the command's own
  // listing.
  ASSERT_TRUE(rig.program.dos.ChangeDir("SUB").ok());
  ASSERT_TRUE(Run(rig));
  EXPECT_EQ(RowText(rig.device.screen(), 4), ".              <Dir>");
  EXPECT_EQ(RowText(rig.device.screen(), 5), "..             <Dir>");
  EXPECT_EQ(RowText(rig.device.screen(), 6), "INNER          <Dir>");
  EXPECT_EQ(RowText(rig.device.screen(), 7), "");
}

TEST_F(DirectoryCommand, ChangesToTheTypedDirectory) {
  struct Case {
    const char* name;
    const char* start;
    const char* keys;
    const char* dir;
  } const cases[] = {
      {"a name", "", "text:SUB Enter", "A:\\SUB"},
      {"as typed, lower case", "", "text:sub\\inner Enter", "A:\\SUB\\INNER"},
      {"a hidden directory can be typed", "", "text:HIDDEN Enter", "A:\\HIDDEN"},
      {"empty answer goes to the parent", "SUB\\INNER", "Enter", "A:\\SUB"},
      {"dot stays", "SUB", "text:. Enter", "A:\\SUB"},
      {"empty answer in the root stays there", "", "Enter", "A:\\"},
      {"dot-dot in the root stays there", "", "text:.. Enter", "A:\\"},
      {"a drive alone keeps that drive's directory", "", "text:B: Enter", "B:\\WORK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserRig rig;
    Start(rig, c.keys);
    // Start has to come first, since it mounts the drives these two calls set directories on.
    ASSERT_TRUE(rig.program.dos.ChangeDir(c.start).ok());
    rig.program.dos.SetDirectoryOf('B', {"WORK"});
    EXPECT_FALSE(Run(rig));
    EXPECT_EQ(rig.Dir(), c.dir);
    EXPECT_EQ(rig.program.state.Wildcard, "*.*");
    EXPECT_EQ(rig.device.keys_left(), 0u);
    EXPECT_EQ(rig.Row(25).find("Directory does not exist"), std::string::npos);
  }
}

TEST_F(DirectoryCommand, AnAnswerIsCutToSixtyFiveCharacters) {
  // The first 65 characters name SUB; the rest would name a directory that is not there.
  std::string answer = "SUB";
  while (answer.size() < 65) answer += "\\.";
  // SUB is 3 characters and each added pair 2, so 31 pairs make 65, and each \. stays in SUB.
  ASSERT_EQ(answer.size(), 65u);
  BrowserRig rig;
  Start(rig, "text:" + answer + "\\NOPE Enter");
  // False shows the cut: with \NOPE still on the end the change would fail and the question would
  // wait for a key.
  EXPECT_FALSE(Run(rig));
  EXPECT_EQ(rig.Dir(), "A:\\SUB");
  // The state holds the answer as cut, not the resolved path.
  EXPECT_EQ(rig.program.state.CurrentDir.str(), answer);
}

TEST_F(DirectoryCommand, AFailedNameAsksToTryAgain) {
  {
    BrowserRig rig;
    Start(rig, "text:NOPE Enter");
    ASSERT_TRUE(Run(rig));
    ExpectScreenMatchesGolden(rig.device.screen(), "browser_f1_try_again");
  }

  // Any key but y or Y goes back; the directory is where the failed change left it.
  for (const char* key : {"n", "Enter", "F1"}) {
    SCOPED_TRACE(key);
    BrowserRig other;
    Start(other, std::string("text:NOPE Enter ") + key);
    EXPECT_FALSE(Run(other));
    EXPECT_EQ(other.Dir(), "A:\\");
  }
}

TEST_F(DirectoryCommand, YesStartsOverWithTheDirectoryScreenDrawnAnew) {
  for (const char* yes : {"y", "Y"}) {
    SCOPED_TRACE(yes);
    BrowserRig rig;
    Start(rig, std::string("text:NOPE Enter ") + yes + " text:TOOLS Enter");
    EXPECT_FALSE(Run(rig));
    EXPECT_EQ(rig.Dir(), "A:\\TOOLS");
  }
  // A second failure on the redrawn screen asks again.
  BrowserRig rig;
  // The keys end at the second failure, so Run stops in the question and the redrawn screen can be
  // read.
  Start(rig, "text:NOPE Enter y text:ALSO Enter");
  ASSERT_TRUE(Run(rig));
  EXPECT_EQ(rig.Row(1).substr(0, 28), "Current Disk Directory ; A:\\");
  EXPECT_EQ(rig.Row(25), "Directory does not exist...try again ?");
}

using DirectoryCommandDeathTest = DirectoryCommand;

// EXPECT_EXIT runs its block in a child process, so the exit does not end the test run. The rig is
// built inside it without Start, which would put an image in A.
TEST_F(DirectoryCommandDeathTest, AFailedReturnToTheRootStopsTheProgram) {
  // With no disk in the drive ".." fails, and so does the guarded change to "\".
  EXPECT_EXIT(
      {
        BrowserRig rig;
        rig.MountEmpty('A');
        rig.DrawMainScreen();
        rig.Type("Enter");
        ChangeDirectoryCommand(rig.program);
      },
      testing::ExitedWithCode(152), "");
}

}  // namespace
}  // namespace morval::test
