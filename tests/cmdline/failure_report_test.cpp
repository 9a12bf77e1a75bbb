// What a user or a script sees of a run through the real binary: the host options taken
// wherever they stand, and every failure with its standard output (the system's texts,
// unchanged), its one line on standard error and its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "support/bounded_run.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"
#include "support/program_fixture.h"
#include "support/shell.h"

namespace morval::test {
namespace {

struct ShellRun {
  int exit_code = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// `args` through the shell, without a terminal; standard output to a file, or to `to`.
ShellRun RunMorval(const ScratchDir& dir, const std::string& args, const std::string& to = "") {
  const std::string out = to.empty() ? dir.Path("out.txt") : to, err = dir.Path("err.txt");
  const std::string command = std::string(MORVAL_BINARY) + " " + args + " </dev/null >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  ShellRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (to.empty()) run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

// SECRET.DAT hidden and archive, DOCS\README.TXT archive.
FatImageBuilder SecretImage() {
  FatImageBuilder b(12);
  b.File("SECRET.DAT", {.attr = 0x22, .size = 6});
  b.Dir("DOCS");
  b.File("DOCS\\README.TXT", {.attr = 0x20, .size = 3});
  return b;
}

std::string Built(const ScratchDir& dir, const std::string& name, FatImageBuilder builder) {
  const std::string path = dir.Path(name);
  builder.WriteTo(path);
  return path;
}

// A word that names a host option is that option wherever it stands before "--"; after
// "--" it is the program's; an unknown one is a usage error that touches nothing. The
// image is read back after each.
TEST(OptionScan, HostOptionsAreTakenWhereverTheyStandBeforeTheDoubleDash) {
  ScratchDir dir;
  const std::string image = Built(dir, "a.img", SecretImage());
  const std::string drive = "--drive A:=" + ShellQuote(image);
  struct Case {
    std::string args;
    int exit_code;
    std::string out;  // "" with a banner: the banner alone; "usage": the help
    std::string err;
    std::string secret_after;  // SECRET.DAT's attributes read back by mattrib
  } cases[] = {
      {drive + " SECRET.DAT --help", 0, "usage", "", "HA"},
      {"SECRET.DAT +R " + drive, 0, "Modifying files that match SECRET.DAT\nSECRET.DAT      R/O,Hidden,& Attr\n", "",
       "RHA"},
      // The switch text "--HELP" holds "-H": the hidden bit goes, as the system reads it.
      {drive + " SECRET.DAT -- --help", 0, "Modifying files that match SECRET.DAT\nSECRET.DAT      R/O & Attr\n", "",
       "RA"},
      {drive + " SECRET.DAT +H --x", 2, "", "morval: unknown option '--x' (try --help)\n", "RA"},
      // "-h" is a third parameter: ignored, and said so.
      {drive + " SECRET.DAT -m -h", 0, "Modifying files that match SECRET.DAT\nSECRET.DAT      R/O & Attr\n",
       "morval: ignoring 1 more parameter (an unquoted wildcard?)\n", "RA"},
  };
  for (const auto& c : cases) {
    const ShellRun run = RunMorval(dir, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
    if (c.out == "usage") {
      EXPECT_EQ(run.out.rfind("Usage: morval [HOST OPTIONS] [PARAMETERS]\n", 0), 0u) << c.args << run.out;
    } else if (c.exit_code == 2) {
      EXPECT_EQ(run.out, "") << c.args;
    } else {
      EXPECT_EQ(run.out, std::string(kBanner) + c.out) << c.args;
    }
    EXPECT_EQ(run.err, c.err) << c.args;
    EXPECT_EQ(MattribLetters(image, "SECRET.DAT"), c.secret_after) << c.args;
  }
}

// Standard output keeps the system's texts byte for byte; the line on standard error says
// what failed and why; the exit code is the status of the first failure.
TEST(FailureReport, EveryFailureHasItsLineOnStandardErrorAndItsExitCode) {
  ScratchDir dir;
  const std::string image = Built(dir, "a.img", SecretImage());
  const std::string wp = Built(dir, "wp.img", SecretImage());
  ::chmod(wp.c_str(), 0444);
  FatImageBuilder damaged = SecretImage();
  damaged.Dir("DOCS\\SELF");
  damaged.PointAt("DOCS\\SELF", "DOCS");  // leads back into the walk
  const std::string loop = Built(dir, "loop.img", damaged);
  const std::string a = "--drive A:=" + ShellQuote(image) + " --drive E:=";
  // An image that ends inside its root directory.
  const std::string cut = "--drive A:=" + ShellQuote(std::string(MORVAL_SOURCE_DIR) + "/tests/robustness/corpus/cut-in-root.img");
  struct Case {
    std::string args;
    std::string out;  // after the banner; a final "Runtime error" line is matched by its form
    std::string err;
    int exit_code;
  } cases[] = {
      {"--drive A:=" + ShellQuote(wp) + " 'docs\\*.txt' +h",
       "Modifying files that match DOCS\\*.TXT\nREADME.TXT      \n",
       "morval: A:\\DOCS\\README.TXT: disk is write-protected\n", 150},
      {a + " 'e:*.*'", "Listing files that match e:*.*\nNo matching files found\n", "morval: e:*.*: no disk in drive\n",
       152},
      {a + " 'q:*.*'", "Listing files that match q:*.*\nNo matching files found\n", "morval: q:*.*: no such drive\n", 15},
      {a + " 'e:*.*' +h", "Disk Not ready \n", "morval: drive E: no disk in drive\n", 152},
      {a + " 'q:*.*' +h", "Disk Not ready \n", "morval: drive Q: no such drive\n", 15},
      {a + " 'e:*.*' /f", "Disk Not ready \n", "morval: drive E: no disk in drive\n", 152},
      {a + " 'q:*.*' /f", "Disk Not ready \n", "morval: drive Q: no such drive\n", 15},
      {a + " '\\nodir\\*.*'", "Listing files that match \\nodir\\*.*\nNo matching files found\n",
       "morval: A:\\nodir\\*.*: path not found\n", 3},
      {a + " '\\nodir\\*.*' +h", "Modifying files that match \\NODIR\\*.*\n", "morval: A:\\NODIR\\*.*: path not found\n", 3},
      // A pattern that simply matches nothing is no failure.
      {a + " '*.zzz'", "Listing files that match *.zzz\nNo matching files found\n", "", 0},
      {a + " '*.zzz' /f", "Scanning A:\\ for *.ZZZ\nTotal of 0 files found\n", "", 0},
      {cut + " '*.*'", "Listing files that match *.*\nNo matching files found\n", "morval: A:\\*.*: damaged directory\n", 162},
      {cut + " '*.*' /f", "Scanning A:\\ for *.*\nRuntime error", "morval: cannot read directory A:\\: damaged directory\n",
       162},
      {"--drive A:=" + ShellQuote(loop) + " '*.dat' /f",
       "Scanning A:\\ for *.DAT\nA:\\\n   SECRET.DAT               6 bytes        6-15-1994         12:00 pm\n\nRuntime error",
       "morval: cannot read directory A:\\DOCS\\SELF: damaged directory\n", 162},
  };
  for (const auto& c : cases) {
    const ShellRun run = RunMorval(dir, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
    if (c.out.ends_with("Runtime error")) {
      const std::string head = std::string(kBanner) + c.out.substr(0, c.out.size() - 13);
      EXPECT_EQ(run.out.substr(0, head.size()), head) << c.args;
      EXPECT_TRUE(std::regex_match(run.out.substr(head.size()), std::regex("Runtime error 162 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
          << run.out;
    } else {
      EXPECT_EQ(run.out, std::string(kBanner) + c.out) << c.args;
    }
    // With --json the same line on standard error and the same exit code; standard output
    // is the report alone, a run-time error stop's included, and its summary has that code.
    const ShellRun json = RunMorval(dir, "--json " + c.args);
    EXPECT_EQ(json.exit_code, c.exit_code) << "--json " << c.args;
    EXPECT_EQ(json.err, c.err) << "--json " << c.args;
    const ToolRun report = CheckJsonLines(dir.Path("out.txt"));
    EXPECT_EQ(report.exit_code, 0) << c.args << "\n" << report.output << json.out;
    const std::size_t last = report.output.rfind("{\"summary\":");
    ASSERT_NE(last, std::string::npos) << c.args << "\n" << report.output;
    EXPECT_NE(report.output.find("\"status\":" + std::to_string(c.exit_code) + ",", last), std::string::npos)
        << c.args << "\n" << report.output;
  }
  EXPECT_EQ(MattribLetters(image, "DOCS\\README.TXT"), "A");
}

TEST(FailureReport, StandardOutputThatCannotBeWrittenIsNamed) {
  ScratchDir dir;
  const std::string image = Built(dir, "a.img", SecretImage());
  const std::string drive = "--drive A:=" + ShellQuote(image);
  const std::string full = "morval: standard output: No space left on device\n";
  for (const std::string& args : {std::string("--help"), std::string("--version"), drive + " '*.*'", drive + " '*.*' /F",
                                 drive + " SECRET.DAT --help", "--json " + drive + " '*.*'",
                                 "--json " + drive + " '*.*' /F"}) {
    const ShellRun run = RunMorval(dir, args, "/dev/full");
    EXPECT_EQ(run.exit_code, 101) << args;
    EXPECT_EQ(run.err, full) << args;
  }
  // Without a disk to write to, a change stops before it is made.
  const ShellRun change = RunMorval(dir, drive + " SECRET.DAT +R", "/dev/full");
  EXPECT_EQ(change.exit_code, 101);
  EXPECT_EQ(change.err, full);
  EXPECT_EQ(MattribLetters(image, "SECRET.DAT"), "HA");
}

// A host folder another user may not read is passed over, as GNU find passes it over: the
// rest is searched, the folder is named, and the find ends with access denied.
TEST(FailureReport, AFindOfAHostFolderNamesTheFolderItMayNotReadAndEndsWithItsStatus) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the find as another user than the folder's";
  HostFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  folder.Dir("LOCKED");
  folder.File("LOCKED/IN.TXT");
  folder.Dir("OPEN");
  folder.File("OPEN/SEEN.TXT");
  // Another user's folder (its owner's alone): a directory still, without the read-only
  // bit, that the find would enter.
  ::chmod((folder / "LOCKED").c_str(), 0700);
  const ProgramRun run = RunBounded({MORVAL_BINARY, "--drive", "A:=" + folder.path(), "*.TXT", "/F"}, {.unprivileged = true});
  ::chmod((folder / "LOCKED").c_str(), 0755);
  EXPECT_EQ(run.exit_code, 5);
  // Its attribute could not be read either: the hidden, system and archive bits it shows
  // are only what its mode gives.
  EXPECT_EQ(run.err, "morval: " + folder.path() +
                         "/LOCKED: user.DOSATTRIB cannot be read: access denied; shown with the bits of its mode\n"
                         "morval: cannot read directory A:\\LOCKED: access denied\n");
  ASSERT_EQ(run.out.rfind(kBanner, 0), 0u) << run.out;
  const std::regex report("Scanning A:\\\\ for \\*\\.TXT\nA:\\\\OPEN\n +SEEN\\.TXT [^\n]*\n\nTotal of 1 files found\n");
  EXPECT_TRUE(std::regex_match(run.out.substr(std::string(kBanner).size()), report)) << run.out;
}

}  // namespace
}  // namespace morval::test
