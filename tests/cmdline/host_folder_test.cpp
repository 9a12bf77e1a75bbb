// Command-line mode and the file find on a host folder mounted as a drive: the changes
// show in the file's mode and in user.DOSATTRIB as other programs read it.
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <ctime>

#include "cmdline/run_command_line.h"
#include "find/file_find.h"
#include "platform/host/host_os.h"
#include "platform/host/host_volume.h"
#include "support/faulty_host_os.h"
#include "support/host_folder.h"
#include "support/program_fixture.h"

namespace morval::test {
namespace {

// A host folder as drive D:, current at its root.
class HostDrive {
 public:
  explicit HostDrive(std::shared_ptr<host::HostOs> os = std::make_shared<host::SystemHostOs>()) : os_(std::move(os)) {}
  void Mount(ProgramWithDrives& p) {
    auto volume = host::OpenHostFolder(folder.path(), os_);
    ASSERT_TRUE(volume.ok());
    p.program.dos.Mount('D', std::move(volume.value()));
    p.Enter("D:\\");
  }
  std::string Getfattr(const std::string& name) const { return GetfattrDosAttrib(folder / name); }
  // Stamps a file with a local time, as a user's tools would.
  void Stamp(const std::string& name, int year, int month, int day, int hour, int minute) const {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    const struct timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes((folder / name).c_str(), times), 0);
  }

  HostFolder folder;

 private:
  std::shared_ptr<host::HostOs> os_;
};

TEST(HostFolderCommandLine, ListsShortNamesAndTheAttributesTheyCarry) {
  ProgramWithDrives p;
  HostDrive d;
  d.folder.File("readme.txt");
  d.folder.File(".profile");
  d.folder.File("Program Files.doc", "", 0444);
  d.folder.Dir("sub");
  d.Mount(p);
  EXPECT_EQ(RunCommandLine(p.program, {"*.*"}), 0);
  // In the order of the host names; a name with a leading dot is hidden.
  EXPECT_EQ(p.out.text(), std::string(kBanner) +
                              "Listing files that match *.*\n"
                              "PROFIL~1        Hidden & Attr\n"
                              "PROGRA~1.DOC    R/O & Attr\n"
                              "README.TXT      Attr\n"
                              "SUB             <Dir>\n");
}

TEST(HostFolderCommandLine, ChangesReachModeAndDosattrib) {
  ProgramWithDrives p;
  HostDrive d;
  if (!d.folder.HasUserXattrs()) GTEST_SKIP() << "no user extended attributes on /tmp";
  d.folder.File("notes.txt");
  d.folder.File("readme.txt");
  d.folder.File("keep.doc");
  d.folder.Dir("sub");
  d.folder.File("sub/inner.txt");
  d.Mount(p);
  EXPECT_EQ(RunCommandLine(p.program, {"*.txt", "+h-a"}), 0);
  EXPECT_EQ(p.out.text(), std::string(kBanner) +
                              "Modifying files that match *.TXT\n"
                              "NOTES.TXT       Hidden\n"
                              "README.TXT      Hidden\n");
  EXPECT_EQ(d.Getfattr("notes.txt"), "0x2");
  EXPECT_EQ(d.Getfattr("readme.txt"), "0x2");
  EXPECT_EQ(d.Getfattr("keep.doc"), "");

  p.out.clear();
  EXPECT_EQ(RunCommandLine(p.program, {"SUB\\*.TXT", "+R"}), 0);
  EXPECT_EQ(p.out.text(), std::string(kBanner) + "Modifying files that match SUB\\*.TXT\nINNER.TXT       R/O & Attr\n");
  EXPECT_EQ(d.folder.Mode("sub/inner.txt") & 0222, 0u) << "read-only is the write permission";
  EXPECT_NE(d.folder.Mode("notes.txt") & 0200, 0u);
}

// A file system that cannot keep the attributes refuses the change.
std::shared_ptr<host::HostOs> NoXattrOs() {
  auto os = std::make_shared<FaultyHostOs>();
  os->fail = {{"SetXattr", ENOTSUP}};
  return os;
}

TEST(HostFolderCommandLine, ARefusedChangeIsAccessDeniedAndTheExitCode) {
  ProgramWithDrives p;
  HostDrive d(NoXattrOs());
  d.folder.File("a.txt");
  d.folder.File("b.txt");
  d.Mount(p);
  EXPECT_EQ(RunCommandLine(p.program, {"*.TXT", "+H"}), 5);
  EXPECT_EQ(p.out.text(), std::string(kBanner) +
                              "Modifying files that match *.TXT\n"
                              "A.TXT           Access denied ...\n");
  EXPECT_EQ(d.Getfattr("a.txt"), "");
  EXPECT_EQ(p.Here(), "D:\\");
}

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

}  // namespace
}  // namespace morval::test

namespace morval::test {
namespace {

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
