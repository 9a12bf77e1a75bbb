// --long-names through the real program, on one tree made twice: on a FAT image by mtools
// (long names on) and as a host folder. A pattern names an entry by its long name or its
// alias, case folded; the reports show the long names. Without the option the same
// words are DOS's: cut to 13 characters, split at blanks, 8.3 names shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fat_test_env.h"
#include "support/shell.h"

namespace morval::test {
namespace {

struct TreeFile {
  const char* path;  // with "\"
  const char* contents;
};

const std::vector<std::string> kDirs = {"Program Files", "Program Files\\A long folder name", "EFI", "EFI\\BOOT"};
const TreeFile kFiles[] = {
    {"Program Files\\Holiday at the beach.jpeg", "sand"},
    {"Program Files\\beach ball.JPG", "ball"},
    {"Program Files\\notes.txt", "n"},
    {"Program Files\\A long folder name\\Readme First.TXT", "read me"},
    {"EFI\\BOOT\\grubx64.efi", "efi"},
};

std::string HostPath(std::string dos_path) {
  std::replace(dos_path.begin(), dos_path.end(), '\\', '/');
  return dos_path;
}

// The drive A of each kind, holding the same tree.
struct Volumes {
  ScratchDir dir;
  std::string image, folder;
  Volumes() : image(dir.Path("lfn.img")), folder(dir.Path("share")) {
    std::vector<MtoolsFile> files;
    for (const TreeFile& f : kFiles) files.push_back({f.path, f.contents});
    MakeImageWithMtools(image, 16, kDirs, files);
    for (const std::string& d : kDirs) std::filesystem::create_directories(folder + "/" + HostPath(d));
    for (const TreeFile& f : kFiles) std::ofstream(folder + "/" + HostPath(f.path)) << f.contents;
  }
};

// Standard output of a run, its three banner lines left out.
std::string RunOn(const std::string& drive, const std::string& args) {
  // Standard output whatever the exit code: a run that fails still writes its report.
  const auto out =
      RunShell(std::string(MORVAL_BINARY) + " --drive A:=" + ShellQuote(drive) + " " + args + " </dev/null; true");
  if (!out) return "(failed)";
  std::size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) at = out->find('\n', at) + 1;
  return out->substr(at);
}

// The lines a listing shows after its heading, each ended by "|".
std::string Lines(const std::string& listing) {
  std::string lines;
  std::size_t start = listing.find('\n') + 1;  // past "Listing files that match ..."
  for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
    lines += listing.substr(start, end - start) + "|";
  }
  return lines;
}

TEST(LongNames, PatternsMatchTheLongNameOrTheAliasOnEveryVolume) {
  Volumes volumes;
  struct Case {
    const char* what;
    const char* pattern;
    const char* lines;  // as --long-names lists them
  } cases[] = {
      {"an extension longer than three", "'Program Files\\*.jpeg'", "Holiday at the beach.jpeg Attr|"},
      {"blanks and case", "'PROGRAM FILES\\*BEACH*'", "Holiday at the beach.jpeg Attr|beach ball.JPG  Attr|"},
      {"a long folder in the path", "'program files\\a long folder name\\*.*'",
       ".               <Dir>|..              <Dir>|Readme First.TXT Attr|"},
      {"the alias matches while the long name does not", "'progra~1\\*.jpe'", "Holiday at the beach.jpeg Attr|"},
      {"an exact long name", "'Program Files\\Holiday at the beach.jpeg'", "Holiday at the beach.jpeg Attr|"},
      {"a name mtools keeps as 8.3 with its case bits", "'efi\\boot\\GRUBX64.EFI'", "grubx64.efi     Attr|"},
      {"no such long folder", "'Program Filez\\*.*'", "No matching files found|"},
  };
  for (const std::string& drive : {volumes.image, volumes.folder}) {
    for (const Case& c : cases) {
      const std::string out = RunOn(drive, std::string("--long-names ") + c.pattern);
      EXPECT_EQ(Lines(out), c.lines) << c.what << " on " << drive << ":\n" << out;
    }
  }
}

TEST(LongNames, ReportLinesKeepTheColumnsWhenTheNameFitsAndStayOneLineWhenNot) {
  Volumes volumes;
  for (const std::string& drive : {volumes.image, volumes.folder}) {
    const std::string out = RunOn(drive, "--long-names 'Program Files\\*.*'");
    EXPECT_NE(out.find("\nbeach ball.JPG  Attr\n"), std::string::npos) << out;               // column 17
    EXPECT_NE(out.find("\nHoliday at the beach.jpeg Attr\n"), std::string::npos) << out;     // one blank
    EXPECT_NE(out.find("\nA long folder name <Dir>\n"), std::string::npos) << out;
  }
}

// Without the option the words are DOS's, byte for byte as ever.
TEST(LongNames, WithoutTheOptionThePatternIsDosOwn) {
  Volumes volumes;
  // Cut to 13 characters and split at its blank: a modification run of "PROGRAM".
  EXPECT_EQ(RunOn(volumes.image, "'Program Files\\*.jpeg'"), "Modifying files that match PROGRAM\n");
  // Cut to 13 characters: "*.jp", which no alias matches.
  EXPECT_EQ(RunOn(volumes.image, "'progra~1\\*.jpe'"), "Listing files that match progra~1\\*.jp\nNo matching files found\n");
  // An 8.3 pattern, 8.3 names shown.
  EXPECT_EQ(RunOn(volumes.image, "'progra~1\\*.*'"),
            "Listing files that match progra~1\\*.*\n.               <Dir>\n..              <Dir>\n"
            "ALONGF~1        <Dir>\nHOLIDA~1.JPE    Attr\nBEACHB~1.JPG    Attr\nNOTES.TXT       Attr\n");
}

TEST(LongNames, AModificationRunByALongName) {
  Volumes volumes;
  const std::string out = RunOn(volumes.image, "--long-names 'Program Files\\Holiday at the beach.jpeg' +R");
  EXPECT_EQ(out, "Modifying files that match PROGRAM FILES\\HOLIDAY AT THE BEACH.JPEG\n"
                 "Holiday at the beach.jpeg R/O & Attr\n");
  EXPECT_EQ(MattribLetters(volumes.image, "Program Files\\Holiday at the beach.jpeg"), "RA");
  EXPECT_EQ(MattribLetters(volumes.image, "Program Files\\beach ball.JPG"), "A");  // only the one named
}

TEST(LongNames, TheFindShowsLongHeadingsAndLines) {
  Volumes volumes;
  for (const std::string& drive : {volumes.image, volumes.folder}) {
    const std::string out = RunOn(drive, "--long-names '*read*' /F");
    EXPECT_NE(out.find("Scanning A:\\ for *READ*\nA:\\Program Files\\A long folder name\nReadme First.TXT "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Total of 1 files found"), std::string::npos) << out;
    // A directory part of long names, from the root or from each directory of the walk.
    const std::string rooted = RunOn(drive, "--long-names '\\Program Files\\*.jpeg' /F");
    EXPECT_NE(rooted.find("\nA:\\Program Files\nHoliday at the beach.jpeg "), std::string::npos) << rooted;
    const std::string below = RunOn(drive, "--long-names 'A long folder name\\*.txt' /F");
    EXPECT_NE(below.find("\nA:\\Program Files\\A long folder name\nReadme First.TXT "), std::string::npos) << below;
    const std::string jpeg = RunOn(drive, "--long-names '*.jpeg' /F");
    EXPECT_NE(jpeg.find("A:\\Program Files\nHoliday at the beach.jpeg "), std::string::npos) << jpeg;
    // Without the option the pattern is an 8.3 one: "*.JPE", which the alias matches.
    const std::string dos = RunOn(drive, "'*.jpeg' /F");
    EXPECT_NE(dos.find("Scanning A:\\ for *.JPEG\nA:\\PROGRA~1\n HOLIDA~1.JPE "), std::string::npos) << dos;
    // A long name that fits the name's 13 places keeps its column, right-aligned.
    const std::string notes = RunOn(drive, "--long-names 'notes.*' /F");
    EXPECT_NE(notes.find("A:\\Program Files\n    notes.txt               1 bytes"), std::string::npos) << notes;
  }
}

}  // namespace
}  // namespace morval::test
