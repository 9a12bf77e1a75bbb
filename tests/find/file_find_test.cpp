#include "find/file_find.h"

#include <gtest/gtest.h>

#include "support/program_fixture.h"

namespace morval::test {
namespace {

// HID (18) and ARC (48) are not entered: their files are never found.
FatImageBuilder TreeImage() {
  FatImageBuilder b(16);
  b.File("README.TXT", {.size = 1234, .time = PackTime(0, 5, 0), .date = PackDate(1989, 3, 5)});
  b.Dir("EMPTY");
  b.Dir("SUB");
  b.Dir("HID", {.attr = 0x12});
  b.Dir("ARC", {.attr = 0x30});
  b.File("NOTES.DAT", {.size = 42, .time = PackTime(11, 59, 0), .date = PackDate(2107, 12, 31)});
  b.File("HID\\H.TXT");
  b.File("ARC\\Z.TXT");
  b.File("SUB\\NOTE.TXT", {.time = PackTime(12, 30, 0), .date = PackDate(1999, 11, 10)});
  b.File("SUB\\AFTER.TXT", {.size = 654321, .time = PackTime(14, 7, 0)});
  b.Dir("SUB\\DEEP");
  b.File("SUB\\DEEP\\LAST.TXT", {.size = 1, .time = PackTime(23, 59, 58), .date = PackDate(2000, 1, 9)});
  return b;
}

constexpr const char* kReadme = "   README.TXT            1234 bytes        3-05-1989          0:05 am\n";
constexpr const char* kNote = "     NOTE.TXT               0 bytes       11-10-1999         12:30 pm\n";
constexpr const char* kAfter = "    AFTER.TXT          654321 bytes        6-15-1994          2:07 pm\n";
constexpr const char* kLast = "     LAST.TXT               1 bytes        1-09-2000         11:59 pm\n";

TEST(FileFind, ReportsDepthFirstInDiskOrderAndReturnsHome) {
  ProgramWithDrives p;
  FatImageBuilder image = TreeImage();
  p.MountBuilt('A', image);
  p.Enter("A:\\SUB\\DEEP");
  EXPECT_TRUE(FindFiles(p.program, "*.txt").ok());
  EXPECT_EQ(p.out.text(), std::string("Scanning A:\\ for *.TXT\n") + "A:\\\n" + kReadme + "\n" + "A:\\SUB\n" + kNote +
                              kAfter + "\n" + "A:\\SUB\\DEEP\n" + kLast + "\n" + "Total of 4 files found\n");
  EXPECT_EQ(p.Here(), "A:\\SUB\\DEEP");
  EXPECT_EQ(p.program.state.FoundTotal, 4u);
}

TEST(FileFind, ListsEveryEntryButPlainDirectories) {
  ProgramWithDrives p;
  FatImageBuilder image = TreeImage();
  p.MountBuilt('A', image);
  p.Enter("A:\\");
  EXPECT_TRUE(FindFiles(p.program, "*.*").ok());
  // A hidden directory and one with the archive bit are listed like files; EMPTY, whose
  // only entries are "." and "..", gets no heading.
  EXPECT_EQ(p.out.text(), std::string("Scanning A:\\ for *.*\n") + "A:\\\n" + kReadme +
                              "          HID               0 bytes        6-15-1994         12:00 pm\n"
                              "          ARC               0 bytes        6-15-1994         12:00 pm\n"
                              "    NOTES.DAT              42 bytes       12-31-2107         11:59 am\n"
                              "\n"
                              "A:\\SUB\n" +
                              kNote + kAfter + "\n" + "A:\\SUB\\DEEP\n" + kLast + "\n" + "Total of 7 files found\n");
}

TEST(FileFind, DrivePrefixAndOddPatterns) {
  struct Case {
    const char* pattern;
    const char* scanning;  // the "Scanning " line
    int total;
  } cases[] = {
      {"a:*.txt", "Scanning A:\\ for *.TXT", 4},
      {"A:LAST.TXT", "Scanning A:\\ for LAST.TXT", 1},
      {"a:", "Scanning A:\\ for ", 0},        // the walk still visits every directory
      {"", "Scanning B:\\ for ", 0},
      {"ax:*.TXT", "Scanning A:\\ for :*.TXT", 0},  // the first two characters go, whatever they are
      // Cut to 13 characters before the prefix goes; the search cuts the extension to 3.
      {"a:readme.txtXYZ", "Scanning A:\\ for README.TXTX", 1},
  };
  for (const auto& c : cases) {
    ProgramWithDrives p;
    FatImageBuilder a = TreeImage();
    FatImageBuilder b(12);
    b.Dir("WORK");
    p.MountBuilt('A', a);
    p.MountBuilt('B', b);
    p.Enter("A:\\SUB");
    p.Enter("B:\\WORK");
    EXPECT_TRUE(FindFiles(p.program, c.pattern).ok()) << c.pattern;
    const std::string& out = p.out.text();
    EXPECT_EQ(out.substr(0, out.find('\n')), c.scanning) << c.pattern;
    EXPECT_TRUE(out.ends_with("Total of " + std::to_string(c.total) + " files found\n")) << out;
    // Back on B in its directory; A's own directory was left at its root.
    EXPECT_EQ(p.Here(), "B:\\WORK") << c.pattern;
    if (std::string_view(c.pattern).starts_with("a") || std::string_view(c.pattern).starts_with("A")) {
      EXPECT_TRUE(p.program.dos.DirectoryOf('A').empty()) << c.pattern;
    }
  }
}

TEST(FileFind, ADriveThatCannotBeEnteredIsDiskNotReady) {
  ProgramWithDrives p;
  FatImageBuilder a = TreeImage();
  p.MountBuilt('A', a);
  p.MountNoDisk('E');
  p.Enter("A:\\SUB");
  p.program.state.FoundTotal = 7;
  EXPECT_EQ(FindFiles(p.program, "e:*.*"), Status(DosError::kDriveNotReady));
  EXPECT_EQ(FindFiles(p.program, "q:*.*"), Status(DosError::kInvalidDrive));
  EXPECT_EQ(p.out.text(), "Disk Not ready \nDisk Not ready \n");
  EXPECT_EQ(p.Here(), "A:\\SUB");
  EXPECT_EQ(p.program.state.FoundTotal, 7u) << "the total is reset only when a scan begins";
}

// Every subdirectory is searched, however many a directory holds.
TEST(FileFind, SearchesBeyondSixtyFourSubdirectories) {
  ProgramWithDrives p;
  FatImageBuilder b(16);
  for (int i = 1; i <= 70; ++i) {
    const std::string dir = "D" + std::to_string(i);
    b.Dir(dir);
    b.File(dir + "\\F.TXT");
  }
  p.MountBuilt('A', b);
  p.Enter("A:\\");
  EXPECT_TRUE(FindFiles(p.program, "F.TXT").ok());
  const std::string& out = p.out.text();
  EXPECT_NE(out.find("A:\\D1\n"), std::string::npos);
  EXPECT_NE(out.find("A:\\D65\n"), std::string::npos);
  EXPECT_NE(out.find("A:\\D70\n        F.TXT"), std::string::npos);
  EXPECT_TRUE(out.ends_with("Total of 70 files found\n"));
}

// The count of matches goes on past 65,535.
TEST(FileFind, CountsMoreThanSixteenBitsOfMatches) {
  ProgramWithDrives p;
  FatImageBuilder b(32);
  const char* stems[] = {"AAAA", "BBBB", "CCCC", "DDDD", "EEEE", "FFFF", "GGGG"};
  int count = 0;
  for (const char* stem : stems) {
    b.Dir(stem);
    b.Files(stem, stem, 9400);
    count += 9400;
  }
  p.MountBuilt('A', b);
  p.Enter("A:\\");
  EXPECT_TRUE(FindFiles(p.program, "*.DAT").ok());
  EXPECT_EQ(count, 65800);
  EXPECT_TRUE(p.out.text().ends_with("Total of 65800 files found\n"));
  EXPECT_EQ(p.program.state.FoundTotal, 65800u);
}

FatImageBuilder NestedSubImage() {
  FatImageBuilder b(12);
  b.Dir("SUB");
  b.File("SUB\\X.TXT", {.size = 3});
  b.Dir("P");
  b.Dir("P\\SUB");
  b.File("P\\SUB\\Y.TXT", {.size = 4});
  b.Dir("P\\Q");
  return b;
}

constexpr const char* kX = "        X.TXT               3 bytes        6-15-1994         12:00 pm\n";
constexpr const char* kY = "        Y.TXT               4 bytes        6-15-1994         12:00 pm\n";

// With a directory part, each heading names the directory that holds the matches; one
// from the root names one directory, searched once.
TEST(FileFind, ADirectoryPartIsShownWhereItsMatchesAre) {
  struct Case {
    const char* pattern;
    std::string report;
  } cases[] = {
      {"sub\\*.txt", std::string("Scanning A:\\ for SUB\\*.TXT\n") + "A:\\SUB\n" + kX + "\n" + "A:\\P\\SUB\n" + kY +
                         "\n" + "Total of 2 files found\n"},
      {"\\SUB\\*.TXT", std::string("Scanning A:\\ for \\SUB\\*.TXT\n") + "A:\\SUB\n" + kX + "\n" +
                           "Total of 1 files found\n"},
      {"A:\\P\\SUB\\Y.*", std::string("Scanning A:\\ for \\P\\SUB\\Y.*\n") + "A:\\P\\SUB\n" + kY + "\n" +
                              "Total of 1 files found\n"},
      // A relative part is taken from each directory visited: from SUB and from P it
      // names the root's SUB, from P\SUB and P\Q it names P\SUB, from the root nothing.
      {"..\\SUB\\*.*", std::string("Scanning A:\\ for ..\\SUB\\*.*\n") + "A:\\SUB\n" + kX + "\n" + "A:\\SUB\n" + kX +
                           "\n" + "A:\\P\\SUB\n" + kY + "\n" + "A:\\P\\SUB\n" + kY + "\n" + "Total of 4 files found\n"},
  };
  for (const auto& c : cases) {
    ProgramWithDrives p;
    FatImageBuilder a = NestedSubImage();
    p.MountBuilt('A', a);
    p.Enter("A:\\P\\Q");
    EXPECT_TRUE(FindFiles(p.program, c.pattern).ok());
    EXPECT_EQ(p.out.text(), c.report) << c.pattern;
    EXPECT_EQ(p.Here(), "A:\\P\\Q");
  }
}

// A bare pattern is matched in the pass that collects the subdirectories; the report
// must be the one the directory search itself would give.
TEST(FileFind, ABarePatternFindsWhatTheDirectorySearchFinds) {
  for (const char* pattern : {"*.*", "*.TXT", "*", "?????.*", "N*", "*.", "NOTE.TXT", "README", "*.T?T", "", "A.B.C"}) {
    ProgramWithDrives p;
    FatImageBuilder a = TreeImage();
    a.File("README", {.attr = 0x07});
    a.File("SUB\\DEEP\\NOEXT");
    p.MountBuilt('A', a);
    p.Enter("A:\\");
    EXPECT_TRUE(FindFiles(p.program, pattern).ok());
    const std::string bare = p.out.text();
    p.out.clear();
    // ".\" sends the pattern through the directory search in every directory.
    EXPECT_TRUE(FindFiles(p.program, std::string(".\\") + pattern).ok());
    const std::string searched = p.out.text();
    EXPECT_EQ(bare.substr(bare.find('\n')), searched.substr(searched.find('\n'))) << pattern;
  }
}

// Headings and the way home keep the whole path, past the 65 and 80 characters of old.
TEST(FileFind, DeepPathsAreShownWholeAndReturnedToExactly) {
  ProgramWithDrives p;
  FatImageBuilder b(16);
  std::string dos_path;
  std::string shown = "A:";
  for (int i = 1; i <= 10; ++i) {
    const std::string level = "LEVEL" + std::string(i < 10 ? "00" : "0") + std::to_string(i);
    dos_path += (dos_path.empty() ? "" : "\\") + level;
    shown += "\\" + level;
    b.Dir(dos_path);
  }
  b.File(dos_path + "\\DEEP.TXT");
  p.MountBuilt('A', b);
  p.Enter(shown);
  ASSERT_GT(shown.size(), 80u);
  EXPECT_TRUE(FindFiles(p.program, "DEEP.TXT").ok());
  EXPECT_EQ(p.out.text(), "Scanning A:\\ for DEEP.TXT\n" + shown + "\n" +
                              "     DEEP.TXT               0 bytes        6-15-1994         12:00 pm\n\n"
                              "Total of 1 files found\n");
  EXPECT_EQ(p.Here(), shown);
  EXPECT_EQ(p.program.state.FindHomeDir.str(), shown.substr(0, 65));
  EXPECT_EQ(p.program.state.FoundDirText.str(), shown.substr(0, 80));
}

}  // namespace
}  // namespace morval::test
