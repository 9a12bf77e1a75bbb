// The file find on a host folder mounted as a drive: the walk's order, and the folders it
// passes over or cannot enter.
#include <sys/stat.h>

#include <cerrno>

#include "find/file_find.h"
#include "platform/host/host_os.h"
#include "support/faulty_host_os.h"
#include "support/host_drive.h"
#include "support/program_fixture.h"

namespace morval::test {
namespace {

TEST(HostFolderFind, WalksTheFolderInNameOrder) {
  ProgramWithDrives p;
  HostDrive d;
  d.folder.Dir("b");
  d.folder.Dir("a");
  d.folder.Dir("a/deep");
  d.folder.File("a/deep/x.txt", "12345");
  d.folder.File("b/y.txt", "");
  d.folder.File("top.txt", "abc");
  d.Stamp("a/deep/x.txt", 1998, 7, 4, 0, 1);
  d.Stamp("b/y.txt", 2024, 2, 29, 12, 0);
  d.Stamp("top.txt", 2003, 10, 11, 19, 45);
  d.Mount(p);
  p.Enter("D:\\B");
  EXPECT_TRUE(FindFiles(p.program, "*.txt").ok());
  EXPECT_EQ(p.out.text(),
            "Scanning D:\\ for *.TXT\n"
            "D:\\\n"
            "      TOP.TXT               3 bytes       10-11-2003          7:45 pm\n"
            "\n"
            "D:\\A\\DEEP\n"
            "        X.TXT               5 bytes        7-04-1998          0:01 am\n"
            "\n"
            "D:\\B\n"
            "        Y.TXT               0 bytes        2-29-2024         12:00 pm\n"
            "\n"
            "Total of 3 files found\n");
  EXPECT_EQ(p.Here(), "D:\\B");
}

// Directories named "locked" may not be read; "gone" went away after its parent was read;
// those named "broken" fail with an I/O error.
std::shared_ptr<host::HostOs> GuardedDirsOs() {
  auto os = std::make_shared<FaultyHostOs>();
  os->fail = {{"OpenDirectory locked", EACCES}, {"OpenDirectory gone", ENOENT}, {"OpenDirectory broken", EIO}};
  return os;
}

// A folder of another user's that we may not read is passed over, as find passes it
// over, and so is one that went away while the walk ran; the rest of the drive is
// still searched.
TEST(HostFolderFind, AFolderThatMayNotBeReadOrWentAwayIsPassedOver) {
  ProgramWithDrives p;
  HostDrive d(GuardedDirsOs());
  d.folder.Dir("a");
  d.folder.Dir("a/locked");
  d.folder.File("a/locked/hidden.txt");
  d.folder.Dir("a/gone");
  d.folder.File("a/gone/lost.txt");
  d.folder.Dir("a/open");
  d.folder.File("a/open/seen.txt");
  d.folder.File("z.txt");
  d.Mount(p);
  p.Enter("D:\\A\\OPEN");
  // The rest of the drive is searched; the find ends with the status of the first folder
  // passed over, and names each on standard error.
  testing::internal::CaptureStderr();
  EXPECT_EQ(FindFiles(p.program, "*.TXT"), Status(DosError::kPathNotFound));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "morval: cannot read directory D:\\A\\GONE: path not found\n"
            "morval: cannot read directory D:\\A\\LOCKED: access denied\n");
  const std::string& out = p.out.text();
  EXPECT_NE(out.find("D:\\A\\OPEN\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("HIDDEN"), std::string::npos) << out;
  EXPECT_EQ(out.find("LOST"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Total of 2 files found\n")) << out;
  EXPECT_EQ(p.Here(), "D:\\A\\OPEN");
}

TEST(HostFolderFindDeathTest, AFolderThatCannotBeEnteredOtherwiseStopsTheProgram) {
  ProgramWithDrives p;
  HostDrive d(GuardedDirsOs());
  d.folder.Dir("broken");
  d.Mount(p);
  EXPECT_EXIT((void)FindFiles(p.program, "*.*"), testing::ExitedWithCode(162), "");
}

}  // namespace
}  // namespace morval::test
