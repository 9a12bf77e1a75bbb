/*
 * Calls RunCommandLine inside the test process, on FAT images built for each run, and covers its
 * three kinds of run: a listing when only a pattern is given, a find when the second parameter is
 * /F in either case, and a modification for other second parameters. A test mounts its drives,
 * enters a directory, runs the command line, then compares the exit code, the output text and the
 * current directory. The modification tests that check the disk then unmount and read the
 * attributes back from the image with MattribLetters, so a correct report over an unchanged disk
 * still fails.
 */
#include "cmdline/run_command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "support/program_fixture.h"

namespace morval::test {
namespace {

// The root of this image holds every attribute byte that has a text, the label, a
// 1- and a 12-character name and directories of bytes 16, 18 and 48.
FatImageBuilder AttributeImage() {
  FatImageBuilder b(12);
  b.Label("MORVALLABEL");
  // The order matters: the listing and modification tests below expect their lines in the order
  // the entries are added here, so a new entry needs its line at the same place in both expected
  // texts.
  const struct {
    const char* name;
    std::uint8_t attr;
  } files[] = {{"A", 0x20},   {"TWELVECH.ARS", 0x00}, {"RO", 0x01},  {"HI", 0x02},  {"RH", 0x03},
               {"SY", 0x04},  {"SR", 0x05},           {"SH", 0x06},  {"RSH", 0x07}, {"ARO", 0x21},
               {"AHI", 0x22}, {"ARH", 0x23},          {"ASY", 0x24}, {"ASR", 0x25}, {"ASH", 0x26},
               {"ARSH", 0x27}};
  for (const auto& f : files) b.File(f.name, {.attr = f.attr});
  b.Dir("SUB");
  // 0x12 is a directory (16) that is also hidden (2), and 0x30 below is one with the archive bit
  // (32). Neither byte is exactly 16, so neither gets the <Dir> text, and a modification run
  // changes both while it passes over SUB.
  b.Dir("HID", {.attr = 0x12});
  b.Dir("ARC", {.attr = 0x30});
  b.File("SUB\\NOTE.TXT", {.attr = 0x20});
  return b;
}

// Names are padded to 16 characters before the text, so an entry without a text still ends in
// blanks: TWELVECH.ARS has 12 characters and 4 blanks. Those trailing blanks are part of the
// comparison. The 11-character label is shown split like a file name, 8 and 3 around a dot.
TEST(CommandLineListing, ShowsEveryEntryWithItsTextFromColumn17) {
  ProgramWithDrives p;
  FatImageBuilder image = AttributeImage();
  p.MountBuilt('A', image);
  p.Enter("A:\\");
  EXPECT_EQ(RunCommandLine(p.program, {"*.*"}), 0);
  EXPECT_EQ(p.out.text(), std::string(kBanner) +
                              "Listing files that match *.*\n"
                              "MORVALLA.BEL    <Label>\n"
                              "A               Attr\n"
                              "TWELVECH.ARS    \n"
                              "RO              Read-Only\n"
                              "HI              Hidden\n"
                              "RH              R/O & Hidden\n"
                              "SY              System\n"
                              "SR              Sys & R/O\n"
                              "SH              Sys & Hidden\n"
                              "RSH             R/O,Sys, & Hidden\n"
                              "ARO             R/O & Attr\n"
                              "AHI             Hidden & Attr\n"
                              "ARH             R/O,Hidden,& Attr\n"
                              "ASY             System & Attr\n"
                              "ASR             Sys,R/O, & Attr\n"
                              "ASH             Sys,Hidden,& Attr\n"
                              "ARSH            R/O,Sys,Hidden,& Attr\n"
                              "SUB             <Dir>\n"
                              "HID             \n"
                              "ARC             \n");
}

// A pattern that matches nothing ends with 0; one whose drive, disk or directory is not
// there keeps the same output and ends with that status, named on standard error.
TEST(CommandLineListing, TakesThePatternAsTypedAndNamesNoMatch) {
  struct Case {
    const char* pattern;
    const char* output;
    int exit_code = 0;
    // The default is compared too: a case that gives no error text requires standard error to stay
    // empty.
    const char* error = "";
  } cases[] = {
      // "." and ".." are listed like any entry.
      {"sub\\*.*",
       "Listing files that match sub\\*.*\n"
       ".               <Dir>\n"
       "..              <Dir>\n"
       "NOTE.TXT        Attr\n"},
      {"*.ZZZ", "Listing files that match *.ZZZ\nNo matching files found\n"},
      {"NOPE\\*.*", "Listing files that match NOPE\\*.*\nNo matching files found\n", 3,
       "morval: A:\\NOPE\\*.*: path not found\n"},
      {"E:*.*", "Listing files that match E:*.*\nNo matching files found\n", 152, "morval: E:*.*: no disk in drive\n"},
      {"Q:*.*", "Listing files that match Q:*.*\nNo matching files found\n", 15, "morval: Q:*.*: no such drive\n"},
      // A pattern is kept to 13 characters, and standard error says so.
      {"ABCDEFGHIJKLMNOP", "Listing files that match ABCDEFGHIJKLM\nNo matching files found\n", 0,
       "morval: pattern cut to 13 characters: ABCDEFGHIJKLM\n"},
  };
  // Each case gets its own drives, because p.out holds the text of the whole run and would
  // otherwise carry over the previous case's lines. E is mounted without a disk while Q is not
  // mounted at all, which is what separates status 152 from 15.
  for (const auto& c : cases) {
    ProgramWithDrives p;
    FatImageBuilder image = AttributeImage();
    p.MountBuilt('A', image);
    p.MountNoDisk('E');
    p.Enter("A:\\");
    // The message goes to the process's real standard error, not to p.out, so it is captured
    // around this one call. The capture has to be ended before the next case starts another, since
    // GoogleTest allows one at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunCommandLine(p.program, {c.pattern}), c.exit_code) << c.pattern;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error) << c.pattern;
    EXPECT_EQ(p.out.text(), std::string(kBanner) + c.output) << c.pattern;
    EXPECT_EQ(p.Here(), "A:\\") << c.pattern;
  }
}

TEST(CommandLineListing, ADrivePrefixListsThatDrivesCurrentDirectory) {
  ProgramWithDrives p;
  FatImageBuilder a = AttributeImage();
  FatImageBuilder b(16);
  b.Dir("WORK");
  p.MountBuilt('A', a);
  p.MountBuilt('B', b);
  p.Enter("A:\\SUB");
  // Each drive keeps its own current directory, and the last Enter makes B the current drive. A
  // stays in SUB, so "a:*.*" must list SUB and not A's root.
  p.Enter("B:\\WORK");
  EXPECT_EQ(RunCommandLine(p.program, {"a:*.*"}), 0);
  EXPECT_EQ(p.out.text(), std::string(kBanner) +
                              "Listing files that match a:*.*\n"
                              ".               <Dir>\n"
                              "..              <Dir>\n"
                              "NOTE.TXT        Attr\n");
  EXPECT_EQ(p.Here(), "B:\\WORK");
}

// +R-H sets one bit, clears another and keeps the rest: ARSH goes from 0x27 to 0x25 and reads
// "Sys,R/O, & Attr". A file that already has the wanted byte, such as RO, still gets its line.
TEST(CommandLineModification, ChangesEveryFileButLabelAndPlainDirectories) {
  ProgramWithDrives p;
  FatImageBuilder image = AttributeImage();
  const std::string path = p.MountBuilt('A', image);
  p.Enter("A:\\");
  EXPECT_EQ(RunCommandLine(p.program, {"*.*", "+R-H"}), 0);
  // The label (8) and SUB (16) are passed over; HID (18) and ARC (48) are not.
  EXPECT_EQ(p.out.text(), std::string(kBanner) +
                              "Modifying files that match *.*\n"
                              "A               R/O & Attr\n"
                              "TWELVECH.ARS    Read-Only\n"
                              "RO              Read-Only\n"
                              "HI              Read-Only\n"
                              "RH              Read-Only\n"
                              "SY              Sys & R/O\n"
                              "SR              Sys & R/O\n"
                              "SH              Sys & R/O\n"
                              "RSH             Sys & R/O\n"
                              "ARO             R/O & Attr\n"
                              "AHI             R/O & Attr\n"
                              "ARH             R/O & Attr\n"
                              "ASY             Sys,R/O, & Attr\n"
                              "ASR             Sys,R/O, & Attr\n"
                              "ASH             Sys,R/O, & Attr\n"
                              "ARSH            Sys,R/O, & Attr\n"
                              "HID             \n"
                              "ARC             \n");
  EXPECT_EQ(p.Here(), "A:\\");
  // The drive is let go before the image file is read from outside the program.
  p.Unmount();
  const struct {
    const char* name;
    const char* letters;
  } after[] = {{"A", "RA"},    {"TWELVECH.ARS", "R"}, {"HI", "R"},   {"RSH", "RS"},
               {"ARSH", "RSA"}, {"HID", "R"},         {"ARC", "RA"}, {"SUB", ""}};
  for (const auto& a : after) EXPECT_EQ(MattribLetters(path, a.name), a.letters) << a.name;
  // The attribute letters don't tell a directory from a file, so mdir checks that writing HID's
  // byte kept its directory bit.
  EXPECT_NE(RunTool("mdir -i " + ShellQuote(path) + " ::").output.find("HID          <DIR>"), std::string::npos)
      << "a changed directory stays a directory";
}

// When a switch is given both ways, the order typed does not decide for R and H: R ends off and H
// ends on in either order. S and A are tried in one order each, where S ends off and A ends on.
TEST(CommandLineModification, SwitchesAndTheirPrecedenceReachTheDisk) {
  struct Case {
    std::uint8_t attr;
    std::vector<std::string> params;
    const char* report;  // the text after the name
    const char* letters;
  } cases[] = {
      {0x01, {"*.*", "+R-R"}, "", ""},
      {0x01, {"*.*", "-R+R"}, "", ""},
      {0x00, {"*.*", "+H-H"}, "Hidden", "H"},
      {0x00, {"*.*", "-H+H"}, "Hidden", "H"},
      {0x04, {"*.*", "+S-S"}, "", ""},
      {0x00, {"*.*", "-A+A"}, "Attr", "A"},
      {0x00, {"*.*", "-h+r"}, "Read-Only", "R"},
      {0x00, {"*.*", "+r,-h"}, "Read-Only", "R"},
      {0x02, {"*.*", "+R", "-H"}, "R/O & Hidden", "RH"},  // the third parameter is not read
      // No switch at all: the file keeps its byte, and still gets its line.
      {0x23, {"*.*", "X"}, "R/O,Hidden,& Attr", "RHA"},
      {0x23, {"*.*", "/FX"}, "R/O,Hidden,& Attr", "RHA"},
      // 14 characters arrive as 13: the +R at the end is lost.
      {0x00, {"*.*", "+A,+H,+S,,,,+R"}, "Sys,Hidden,& Attr", "HSA"},
      {0x27, {"f.txt", "-A-S-H-R"}, "", ""},
  };
  for (const auto& c : cases) {
    ProgramWithDrives p;
    FatImageBuilder b(12);
    b.File("F.TXT", {.attr = c.attr});
    const std::string path = p.MountBuilt('A', b);
    p.Enter("A:\\");
    // The label uses the first two parameters, so each case must have at least two.
    const std::string label = c.params[0] + " " + c.params[1];
    EXPECT_EQ(RunCommandLine(p.program, c.params), 0) << label;
    std::string pattern = c.params[0];
    // A modification's heading shows the pattern in upper case, while a listing shows it as typed.
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& ch : pattern) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(p.out.text(),
              std::string(kBanner) + "Modifying files that match " + pattern + "\nF.TXT           " + c.report + "\n")
        << label;
    p.Unmount();
    EXPECT_EQ(MattribLetters(path, "F.TXT"), c.letters) << label;
  }
}

TEST(CommandLineModification, ADrivePrefixWorksInThatRootAndComesBack) {
  ProgramWithDrives p;
  FatImageBuilder a(12);
  a.File("X.TXT", {.attr = 0x00});
  a.Dir("SUB");
  a.File("SUB\\Y.TXT", {.attr = 0x00});
  FatImageBuilder b(16);
  b.Dir("WORK");
  const std::string a_path = p.MountBuilt('A', a);
  p.MountBuilt('B', b);
  // With A left in SUB, a run that worked in A's current directory would change Y.TXT instead of
  // X.TXT. A listing with the same prefix does use the current directory.
  p.Enter("A:\\SUB");
  p.Enter("B:\\WORK");
  EXPECT_EQ(RunCommandLine(p.program, {"a:*.*", "+a"}), 0);
  // The root of A, not its current directory, and no drive prefix in the header.
  EXPECT_EQ(p.out.text(), std::string(kBanner) + "Modifying files that match *.*\nX.TXT           Attr\n");
  EXPECT_EQ(p.Here(), "B:\\WORK");
  EXPECT_TRUE(p.program.dos.DirectoryOf('A').empty()) << "A's own directory is left at its root";
  p.Unmount();
  EXPECT_EQ(MattribLetters(a_path, "X.TXT"), "A");
  EXPECT_EQ(MattribLetters(a_path, "SUB\\Y.TXT"), "");
}

// A pattern with a directory part changes the matches in that directory, never a
// namesake in the current one.
TEST(CommandLineModification, ADirectoryPartChangesTheFilesItNames) {
  struct Case {
    const char* start;
    std::vector<std::string> params;
    // The heading loses the drive prefix but keeps the directory part, in upper case, with ".."
    // left unresolved. The patterns have at most 12 characters, so the cut at 13 does not touch
    // them.
    const char* header;
  } cases[] = {
      {"A:\\", {"sub\\*.txt", "+r"}, "SUB\\*.TXT"},
      {"A:\\OTHER", {"..\\sub\\*.txt", "+r"}, "..\\SUB\\*.TXT"},
      {"B:\\", {"A:\\SUB\\*.TXT", "+r"}, "\\SUB\\*.TXT"},
      {"A:\\OTHER", {"\\SUB\\*.TXT", "+r"}, "\\SUB\\*.TXT"},
  };
  for (const auto& c : cases) {
    ProgramWithDrives p;
    FatImageBuilder a(12);
    // The three namesakes start with the same byte, so a change made in the wrong directory shows
    // up in the letters checked at the end.
    a.File("NOTE.TXT", {.attr = 0x20});
    a.Dir("SUB");
    a.Dir("OTHER");
    a.File("SUB\\NOTE.TXT", {.attr = 0x20});
    a.File("OTHER\\NOTE.TXT", {.attr = 0x20});
    FatImageBuilder b(12);
    const std::string a_path = p.MountBuilt('A', a);
    p.MountBuilt('B', b);
    p.Enter(c.start);
    EXPECT_EQ(RunCommandLine(p.program, c.params), 0) << c.params[0];
    EXPECT_EQ(p.out.text(), std::string(kBanner) + "Modifying files that match " + c.header +
                                "\nNOTE.TXT        R/O & Attr\n")
        << c.params[0];
    EXPECT_EQ(p.Here(), c.start);
    p.Unmount();
    EXPECT_EQ(MattribLetters(a_path, "SUB\\NOTE.TXT"), "RA") << c.params[0];
    EXPECT_EQ(MattribLetters(a_path, "NOTE.TXT"), "A") << c.params[0];
    EXPECT_EQ(MattribLetters(a_path, "OTHER\\NOTE.TXT"), "A") << c.params[0];
  }
}

// A failed change ends its line, stops the run and becomes the exit code.
TEST(CommandLineModification, AFailedChangeEndsItsLineAndTheRunWithItsStatus) {
  ProgramWithDrives p;
  FatImageBuilder b(12);
  b.File("FIRST.TXT", {.attr = 0x20});
  b.File("SECOND.TXT", {.attr = 0x20});
  // The image is written and mounted in separate steps, instead of with MountBuilt, because its
  // permissions must change in between.
  const std::string path = p.scratch.Path("wp.img");
  b.WriteTo(path);
  // The image's mode has no write bit: the disk's write-protect tab is on.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  p.MountFile('A', path);
  p.Enter("A:\\");
  EXPECT_EQ(RunCommandLine(p.program, {"*.TXT", "+R"}), 150);
  // 150 has no message: the blanks up to column 17, then the line end.
  EXPECT_EQ(p.out.text(), std::string(kBanner) + "Modifying files that match *.TXT\nFIRST.TXT       \n");
  EXPECT_EQ(p.Here(), "A:\\");
  p.Unmount();
  EXPECT_EQ(MattribLetters(path, "FIRST.TXT"), "A");
  // SECOND.TXT also matches but has neither a line nor a change: the run stopped at the first
  // failure.
  EXPECT_EQ(MattribLetters(path, "SECOND.TXT"), "A");
}

// Modification and find give the same single line for a missing drive and a missing disk, so only
// the exit code tells them apart. No heading is written, unlike a listing, which prints its
// heading and "No matching files found" for the same drives.
TEST(CommandLineModification, ADriveThatCannotBeEnteredIsDiskNotReady) {
  struct Case {
    std::vector<std::string> params;
    int exit_code;
  } cases[] = {
      {{"q:*.*", "+r"}, 15},   // no such drive
      {{"e:*.*", "+r"}, 152},  // no disk in the drive
      {{"q:*.*", "/F"}, 15},
      {{"e:*.txt", "/f"}, 152},
      {{"!:*.*", "+r"}, 15},
  };
  for (const auto& c : cases) {
    ProgramWithDrives p;
    FatImageBuilder a(12);
    a.Dir("SUB");
    p.MountBuilt('A', a);
    p.MountNoDisk('E');
    p.Enter("A:\\SUB");
    EXPECT_EQ(RunCommandLine(p.program, c.params), c.exit_code) << c.params[0];
    EXPECT_EQ(p.out.text(), std::string(kBanner) + "Disk Not ready \n") << c.params[0];
    EXPECT_EQ(p.Here(), "A:\\SUB") << c.params[0];
  }
}

TEST(CommandLineFind, SlashFInEitherCaseSearchesTheDrive) {
  for (const char* slash_f : {"/F", "/f"}) {
    ProgramWithDrives p;
    FatImageBuilder a(12);
    a.File("ROOT.TXT", {.attr = 0x20, .size = 5, .time = PackTime(9, 3, 0), .date = PackDate(1991, 2, 3)});
    a.Dir("SUB");
    p.MountBuilt('A', a);
    // Starting in SUB shows that the find covers the drive from its root: ROOT.TXT is not in the
    // current directory. SUB holds no match and so gets no heading of its own.
    p.Enter("A:\\SUB");
    EXPECT_EQ(RunCommandLine(p.program, {"*.txt", slash_f}), 0);
    EXPECT_EQ(p.out.text(), std::string(kBanner) +
                                "Scanning A:\\ for *.TXT\n"
                                "A:\\\n"
                                "     ROOT.TXT               5 bytes        2-03-1991          9:03 am\n"
                                "\n"
                                "Total of 1 files found\n");
    EXPECT_EQ(p.Here(), "A:\\SUB");
  }
}

}  // namespace
}  // namespace morval::test
