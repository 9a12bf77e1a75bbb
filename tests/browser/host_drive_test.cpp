// The browser's commands on a host folder mounted as a drive, read back by the host's
// own tools.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "browser/commands.h"
#include "support/browser_rig.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"

namespace morval::test {
namespace {

// Reads the permission bits instead of trying to write, so the result does not depend on the user
// running the tests. Any of the three write bits is enough; a file that cannot be examined counts
// as not writable.
bool Writable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

// notes.txt exists both in the root and in sub, so a change made in the wrong directory can be
// told apart.
class HostDrive : public testing::Test {
 protected:
  void SetUp() override {
    folder.File("notes.txt", "n");
    folder.File("readme.txt", "r");
    folder.Dir("Program Files");
    folder.Dir("sub");
    folder.File("sub/notes.txt", "s");
  }
  void Start(BrowserRig& rig, std::string_view keys) {
    rig.MountFolder('E', folder.path());
    rig.DrawMainScreen();
    rig.Type(keys);
  }
  HostFolder folder;
};

TEST_F(HostDrive, F1GoesIntoAFolderByItsShortNameAndBack) {
  BrowserRig rig;
  Start(rig, "text:progra~1 Enter");
  ASSERT_FALSE(rig.RunUntilKeysRunOut([&] { ChangeDirectoryCommand(rig.program); }));
  EXPECT_EQ(rig.Dir(), "E:\\PROGRA~1");
  // The directory screen listed both folders under their short names.
  EXPECT_EQ(rig.Row(4), "PROGRA~1       <Dir>");
  EXPECT_EQ(rig.Row(5), "SUB            <Dir>");
  // Enter alone is an empty answer, and from PROGRA~1 it leads back up to the root.
  rig.Type("Enter");
  ASSERT_FALSE(rig.RunUntilKeysRunOut([&] { ChangeDirectoryCommand(rig.program); }));
  EXPECT_EQ(rig.Dir(), "E:\\");
}

TEST_F(HostDrive, F3WritesHiddenSystemAndArchiveAsDosAttribAndReadOnlyAsPermissions) {
  BrowserRig rig;
  Start(rig, "text:*.TXT Enter y y n y");
  ASSERT_FALSE(rig.RunUntilKeysRunOut([&] { ChangeAttributesCommand(rig.program); }));
  for (const char* name : {"notes.txt", "readme.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = folder / name;
    // The mask 0x26 keeps hidden (0x02), system (0x04) and archive (0x20). The answers y, n, y for
    // these give 0x02 + 0x20 = 0x22. Read-only, the first answer, is checked through the
    // permissions instead.
    EXPECT_EQ(std::stoi(GetfattrDosAttrib(path), nullptr, 16) & 0x26, 0x22);
    EXPECT_FALSE(Writable(path));
  }
  // This file matches *.TXT too, but the pattern applies to the current directory only.
  EXPECT_TRUE(Writable(folder / "sub/notes.txt"));
  EXPECT_EQ(GetfattrDosAttrib(folder / "sub/notes.txt"), "");
}

TEST_F(HostDrive, F3WithADirectoryPartChangesTheFileThere) {
  BrowserRig rig;
  Start(rig, "text:sub\\notes.txt Enter n y n n");
  ASSERT_FALSE(rig.RunUntilKeysRunOut([&] { ChangeAttributesCommand(rig.program); }));
  // Only the second answer was y, so hidden alone is set.
  EXPECT_EQ(std::stoi(GetfattrDosAttrib(folder / "sub/notes.txt"), nullptr, 16) & 0x26, 0x02);
  EXPECT_EQ(GetfattrDosAttrib(folder / "notes.txt"), "");
}

}  // namespace
}  // namespace morval::test
