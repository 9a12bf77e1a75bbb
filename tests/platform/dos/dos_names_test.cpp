/*
 * Checks the rules that turn DOS names, patterns, paths, packed dates and disk sizes into fixed
 * forms, and the answers of a Dos object that has no real disk. Patterns and names meet as FCB
 * forms, padded to fixed lengths, which explains most of the wildcard results. Paths are first
 * split as typed; their components are upcased and cut in a separate step. The last test carries
 * its state from call to call, so the order of its steps matters.
 */
#include "platform/dos/dos_names.h"

#include <gtest/gtest.h>

#include "platform/dos/disk_services.h"

namespace morval {
namespace {

// A malformed pattern gives false just like one that does not match, so the test of malformed
// patterns asks PatternToFcb directly.
bool Matches(std::string_view pattern, std::string_view name) {
  const auto fcb = PatternToFcb(pattern);
  return fcb && MatchesFcb(*fcb, NameToFcb(name));
}

// A star fills only the rest of its own part with question marks: "*" leaves the extension blank
// and so misses COMMAND.COM. A question mark also matches the blank that pads a short name, which
// is why "A?" finds "A".
TEST(Wildcards, MatchLikeDosFindFirst) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "COMMAND.COM", true}, {"*.*", "README", true},      {"*.*", ".", true},
      {"*.*", "..", true},          {"*", "README", true},        {"*", "COMMAND.COM", false},
      {"*", "..", true},            {"*.", "README", true},       {"*.", "IO.SYS", false},
      {"A?", "AB", true},           {"A?", "A", true},            {"A?", "ABC", false},
      {"A?", "AB.TXT", false},      {"FILE?.TXT", "FILE1.TXT", true}, {"FILE?.TXT", "FILE.TXT", true},
      {"FILE?.TXT", "FILE12.TXT", false}, {"*.T*", "A.TXT", true}, {"*.T*", "A.T", true},
      {"*.T*", "A.DOC", false},     {"*.t*", "A.TXT", true},      {"file?.txt", "FILE1.TXT", true},
      {"A*B.TXT", "AXYZ.TXT", true},  // what follows a star in its part is ignored
      {"LONGFILENAME.TEXT", "LONGFILE.TEX", true},  // each part is cut to its length
      {"io.sys", "IO.SYS", true},   {"IO.SYS", "IO.SY", false},   {".", ".", true},
      {"..", "..", true},           {".", "..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Matches(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// Having no form differs from matching nothing: a search answers status 2 for a malformed pattern
// and 18 when no entry matches.
TEST(Wildcards, MalformedPatternsHaveNoFcbForm) {
  for (const char* bad : {"", "A+B", "A;B", "A=B", "X,Y", "A.B.C", "A[1]", "A|B", "<>"}) {
    EXPECT_FALSE(PatternToFcb(bad).has_value()) << bad;
  }
}

TEST(DosPaths, SplitIntoDriveDirectoryAndName) {
  // The drive letter is upcased but the components stay as typed, and the closing backslash adds
  // no empty component.
  const auto p = ParseDosPath("a:\\DOS/util\\");
  EXPECT_EQ(p.drive, 'A');
  EXPECT_TRUE(p.absolute);
  EXPECT_EQ(p.components, (std::vector<std::string>{"DOS", "util"}));
  // A doubled backslash does leave an empty component, which NormalizeComponent refuses.
  EXPECT_EQ(ParseDosPath("A\\\\B").components, (std::vector<std::string>{"A", "", "B"}));
  EXPECT_FALSE(ParseDosPath("SUB").absolute);

  // The separator or colon stays with the directory, so directory and name joined give the path
  // again.
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {{"A:\\DOS\\*.COM", "A:\\DOS\\", "*.COM"}, {"SUB\\*.TXT", "SUB\\", "*.TXT"},
               {"a:*.*", "a:", "*.*"},                  {"*.*", "", "*.*"},
               {"\\X", "\\", "X"},                      {"B:", "B:", ""}};
  for (const auto& c : cases) {
    const auto [dir, name] = SplitDirectoryAndName(c.path);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST(DosPaths, ComponentsAreUpcasedAndCutToEightDotThree) {
  EXPECT_EQ(NormalizeComponent("sub"), "SUB");
  EXPECT_EQ(NormalizeComponent("progra~1"), "PROGRA~1");
  EXPECT_EQ(NormalizeComponent("verylongname.text"), "VERYLONG.TEX");
  EXPECT_EQ(NormalizeComponent(".."), "..");
  // A component names a single entry, so wildcards are refused here.
  EXPECT_FALSE(NormalizeComponent("*.*"));
  EXPECT_FALSE(NormalizeComponent(""));
  EXPECT_FALSE(NormalizeComponent("a+b"));
}

TEST(UnpackDateTime, SplitsThePackedFields) {
  // 5 March 1989, 14:07:30
  const std::uint16_t date = ((1989 - 1980) << 9) | (3 << 5) | 5;
  // Seconds are stored halved to fit five bits: 15 stands for 30.
  const std::uint16_t time = (14 << 11) | (7 << 5) | 15;
  EXPECT_EQ(UnpackDateTime(time, date), (DateTimeFields{1989, 3, 5, 14, 7, 30}));
  // Zero fields are passed on as they are, month 0 and day 0 included; only the year gets its base
  // of 1980.
  EXPECT_EQ(UnpackDateTime(0, 0), (DateTimeFields{1980, 0, 0, 0, 0, 0}));
}

// Clusters double until the total fits 16 bits. In the second case 8 sectors become 128, a factor
// of 16: the total falls to 62500 and the free count to 25000. The total is then cut to 2147483647
// / 65536 = 32767.
TEST(DiskFigures, AreScaledIntoSixteenBitsAndTwoGigabytes) {
  struct Case {
    DiskFigures in;
    std::uint16_t ax, bx, cx, dx;
  } cases[] = {
      {{512, 1, 2847, 2840}, 1, 2840, 512, 2847},               // a 1.44 MB floppy as it is
      {{512, 8, 1000000, 400000}, 128, 25000, 512, 32767},      // 4 GB: clusters doubled, capped at 2 GB
      {{4096, 1, 100000000, 200000000}, 2048, 255, 4096, 255},  // huge host disk, more free than total
      {{512, 4, 100, 120}, 4, 100, 512, 100},                   // free never exceeds total
  };
  for (const auto& c : cases) {
    DosRegs r;
    ScaleFiguresForRegisters(c.in, r);
    EXPECT_EQ(r.ax, c.ax);
    EXPECT_EQ(r.bx, c.bx);
    EXPECT_EQ(r.cx, c.cx);
    EXPECT_EQ(r.dx, c.dx);
    // Widening the first factor makes the whole product 64 bits, so the check itself cannot
    // overflow.
    EXPECT_LE(std::uint64_t{r.ax} * r.cx * r.dx, 2147483647u);
  }
  DosRegs bad;
  // A sector size of zero gives the DOS error value in AX instead of figures.
  ScaleFiguresForRegisters({0, 1, 10, 10}, bad);
  EXPECT_EQ(bad.ax, 0xFFFF);
}

TEST(DosCalls, AnswerVersionMemoryAndUnknownDrives) {
  Dos dos;
  DosRegs r;
  r.set_ah(0x30);
  dos.DosCall(r);
  // The major version comes back in AL and the minor in AH: 5.0.
  EXPECT_EQ(r.al(), 5);
  EXPECT_EQ(r.ah(), 0);
  dos.InterruptCall(0x12, r);
  EXPECT_EQ(r.ax, 640);
  EXPECT_EQ(dos.DiskFreeBytes(0), -1);  // C: is not mounted in a bare Dos
  dos.Mount('A', nullptr);               // a drive with no disk
  EXPECT_EQ(dos.DiskSizeBytes(1), -1);
  // A letter that is not mounted answers 15, a mounted drive without a disk 152.
  EXPECT_EQ(dos.ChangeDir("Q:\\").code(), 15);
  EXPECT_EQ(dos.ChangeDir("A:").code(), 0);  // selecting an empty drive succeeds
  EXPECT_EQ(dos.CurrentDrive(), 'A');
  // With the backslash a directory has to be looked up, which needs a disk.
  EXPECT_EQ(dos.ChangeDir("A:\\").code(), 152);
  FindRecord rec;
  dos.FindFirstEntry("*.*", AttrAnyEntry, rec);
  EXPECT_EQ(dos.FindStatus, 152);
  dos.SetFileAttr("X.TXT", 0);
  EXPECT_EQ(dos.FindStatus, 152);
  // 65 is the greatest length of the answer, not a drive letter. The empty drive still has its
  // root as current directory.
  EXPECT_EQ(dos.ReadCurrentDir(65), "A:\\");
}

}  // namespace
}  // namespace morval
