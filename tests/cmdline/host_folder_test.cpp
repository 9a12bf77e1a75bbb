// Command-line mode on a host folder mounted as a drive: the changes show in the file's
// mode and in user.DOSATTRIB as other programs read it.
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <ctime>

#include "cmdline/run_command_line.h"
#include "platform/host/host_os.h"
#include "platform/host/host_volume.h"
#include "support/faulty_host_os.h"
#include "support/host_drive.h"
#include "support/host_folder.h"
#include "support/program_fixture.h"

namespace morval::test {
namespace {

// Runs the command line against files in a host folder mounted as drive D and checks the result
// from both sides. Each test fills the folder, mounts it and calls RunCommandLine, then compares
// the exit code and the whole printed text. The tests that change attributes also read the files'
// mode or stored attribute from the host, so a change that was only printed would fail.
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
  // The checks below read the stored attribute back, which needs a file system that keeps user
  // attributes.
  if (!d.folder.HasUserXattrs()) GTEST_SKIP() << "no user extended attributes on /tmp";
  d.folder.File("notes.txt");
  d.folder.File("readme.txt");
  d.folder.File("keep.doc");
  d.folder.Dir("sub");
  d.folder.File("sub/inner.txt");
  d.Mount(p);
  // A new file counts as archive, 0x20; adding hidden, 0x02, and taking archive away leaves 0x2.
  EXPECT_EQ(RunCommandLine(p.program, {"*.txt", "+h-a"}), 0);
  EXPECT_EQ(p.out.text(), std::string(kBanner) +
                              "Modifying files that match *.TXT\n"
                              "NOTES.TXT       Hidden\n"
                              "README.TXT      Hidden\n");
  EXPECT_EQ(d.Getfattr("notes.txt"), "0x2");
  EXPECT_EQ(d.Getfattr("readme.txt"), "0x2");
  // Not matched by *.txt, so nothing was stored for it.
  EXPECT_EQ(d.Getfattr("keep.doc"), "");

  // Output gathers over runs; without this the next comparison would also see the first report.
  p.out.clear();
  EXPECT_EQ(RunCommandLine(p.program, {"SUB\\*.TXT", "+R"}), 0);
  EXPECT_EQ(p.out.text(), std::string(kBanner) + "Modifying files that match SUB\\*.TXT\nINNER.TXT       R/O & Attr\n");
  // 0222 covers the write bits of owner, group and others, so none may remain.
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
  // 5 is the DOS code for access denied. B.TXT matches too but is missing from the text, as the
  // run ends at the first refusal.
  EXPECT_EQ(RunCommandLine(p.program, {"*.TXT", "+H"}), 5);
  EXPECT_EQ(p.out.text(), std::string(kBanner) +
                              "Modifying files that match *.TXT\n"
                              "A.TXT           Access denied ...\n");
  EXPECT_EQ(d.Getfattr("a.txt"), "");
  EXPECT_EQ(p.Here(), "D:\\");
}

}  // namespace
}  // namespace morval::test
