// The main screen: header, two columns of 19 slots, page prompt and totals.
#include <gtest/gtest.h>

#include <regex>

#include "browser/listing_screen.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/golden_screen.h"

namespace morval::test {
namespace {

// A root with the label, every kind of entry and attribute texts of several lengths.
void BuildMixedRoot(const std::string& path) {
  FatImageBuilder b(12);
  b.Label("MORVAL     ");
  // The FAT attribute bits are 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 directory and 0x20
  // archive, so 0x27 sets every file bit in use here and 0x00 none.
  b.File("COMMAND.COM", {.attr = 0x21, .size = 47845});
  b.File("IO.SYS", {.attr = 0x27, .size = 33430});
  b.File("MSDOS.SYS", {.attr = 0x07, .size = 37394});
  b.Dir("DOS");
  b.Dir("SECRET", {.attr = 0x12});  // a hidden directory has no text
  b.File("README.TXT", {.attr = 0x20, .size = 1200});
  b.File("PLAIN.DAT", {.attr = 0x00});
  b.File("HIDDEN.TXT", {.attr = 0x22});
  b.File("SYSHID.BIN", {.attr = 0x26});
  b.WriteTo(path);
}

// Draws the main screen without the command bar. The header must come before the files, because
// the totals are written over the header's own row.
void ListOnly(Program& program) {
  StartListingScreen(program);
  DrawListHeader(program);
  ListFiles(program, AttrAnyEntry);
}

// Each test gets its own fixture object and so its own scratch directory, which lets the tests
// reuse image names such as a.img.
class ListingScreen : public testing::Test {
 protected:
  std::string Image(const std::string& name) { return scratch.Path(name); }
  ScratchDir scratch;
};

TEST_F(ListingScreen, MainScreenInTheColourScheme) {
  BuildMixedRoot(Image("a.img"));
  BrowserRig rig;
  rig.MountImage('A', Image("a.img"));
  rig.DrawMainScreen();
  ExpectScreenMatchesGolden(rig.console.Cells(), "browser_main_colour");
  // The volume label counts as an entry: the label, two directories and seven files make 10.
  EXPECT_EQ(rig.program.state.FileCount, 10u);
}

TEST_F(ListingScreen, MainScreenInTheMonochromeSchemeUsesNoColour) {
  BuildMixedRoot(Image("a.img"));
  BrowserRig rig(1);
  rig.MountImage('A', Image("a.img"));
  rig.DrawMainScreen();
  ExpectScreenMatchesGolden(rig.console.Cells(), "browser_main_mono");
  // Black, light grey and white only, blink aside.
  for (const auto& row : rig.console.Cells()) {
    for (const Cell& cell : row) {
      // The low four bits are the foreground and bits 4 to 6 the background; masking with 0x07
      // drops bit 7, the blink. So 0xF0 passes as 0 on 7, while 0x1E fails as 14 on 1.
      const int foreground = cell.attr & 0x0F, background = (cell.attr >> 4) & 0x07;
      EXPECT_TRUE(foreground == 0 || foreground == 7 || foreground == 15) << std::hex << int{cell.attr};
      EXPECT_TRUE(background == 0 || background == 7) << std::hex << int{cell.attr};
    }
  }
}

TEST_F(ListingScreen, ThirtyEightEntriesFillOnePageWithoutAPrompt) {
  FatImageBuilder b(12);
  // Two columns of 19 slots hold exactly 38 entries, the last count that needs no second page.
  b.Files("", "FILE", 38);
  b.WriteTo(Image("a.img"));
  BrowserRig rig;
  rig.MountImage('A', Image("a.img"));
  // No key in the script: a prompt would throw.
  EXPECT_FALSE(rig.RunUntilKeysRunOut([&] { ListOnly(rig.program); }));
  ExpectScreenMatchesGolden(rig.console.Cells(), "browser_listing_38");
  EXPECT_EQ(rig.program.state.FileCount, 38u);
}

TEST_F(ListingScreen, TheThirtyNinthEntryBringsThePromptAndStartsTheNextPage) {
  FatImageBuilder b(12);
  b.Files("", "FILE", 39);
  b.WriteTo(Image("a.img"));
  {
    // This run is abandoned at the prompt when the script runs out, so the full listing below
    // starts again on a rig of its own.
    BrowserRig rig;
    rig.MountImage('A', Image("a.img"));
    ASSERT_TRUE(rig.RunUntilKeysRunOut([&] { ListOnly(rig.program); }));
    ExpectScreenMatchesGolden(rig.device.screen(), "browser_page_prompt");
  }
  BrowserRig rig;
  rig.MountImage('A', Image("a.img"));
  rig.Type("x");
  ASSERT_FALSE(rig.RunUntilKeysRunOut([&] { ListOnly(rig.program); }));
  // Page two: the 39th entry at column 1, row 4; the count covers both pages; row 25
  // stays blank until the command bar comes.
  ExpectScreenMatchesGolden(rig.console.Cells(), "browser_listing_39");
  EXPECT_EQ(rig.program.state.FileCount, 39u);
  // The x that answered the prompt must not turn up in LastKey.
  EXPECT_EQ(rig.program.state.LastKey, '\x01');
}

TEST_F(ListingScreen, AnExtendedKeyAtThePromptLeavesItsScanCodeForTheNextPrompt) {
  FatImageBuilder b(12);
  // Pages of 38, 38 and 1 entries.
  b.Files("", "FILE", 77);  // two page breaks
  b.WriteTo(Image("a.img"));
  BrowserRig rig;
  rig.MountImage('A', Image("a.img"));
  // One extended key is read as two values, 0 and then the scan code. The first prompt takes the 0
  // and the second takes the 59 of F1, so a single press passes both prompts and the script still
  // does not run out.
  rig.Type("F1");
  EXPECT_FALSE(rig.RunUntilKeysRunOut([&] { ListOnly(rig.program); }));
  EXPECT_EQ(rig.program.state.FileCount, 77u);
  EXPECT_EQ(rig.Row(4).substr(0, 12), "FILE0077.DAT");
}

TEST_F(ListingScreen, AFreeSpaceFigureOfFewerThanSixDigitsIsRightJustified) {
  FatLayout layout = FatLayout::Default(12);
  // 160 sectors of 512 bytes are 81920 bytes; less the 20000-byte file, the free space stays below
  // 61920 and has five digits.
  layout.total_sectors = 160;  // 80 KB
  FatImageBuilder b(layout);
  b.File("DATA.BIN", {.size = 20000});
  b.WriteTo(Image("small.img"));
  BrowserRig rig;
  rig.MountImage('A', Image("small.img"));
  ListOnly(rig.program);
  ExpectScreenMatchesGolden(rig.console.Cells(), "browser_totals_short");
  // One space follows the equals sign and the figure fills a field of six, so five digits leave a
  // second space.
  EXPECT_TRUE(std::regex_search(rig.Row(1), std::regex("1 File\\(s\\)  Free space =  [0-9]{5}$"))) << rig.Row(1);
}

TEST_F(ListingScreen, AFreeSpaceFigureOfMoreThanSixDigitsIsWrittenWhole) {
  FatImageBuilder(16).File("ONE.TXT").WriteTo(Image("big.img"));
  BrowserRig rig;
  rig.MountImage('A', Image("big.img"));
  ListOnly(rig.program);
  ExpectScreenMatchesGolden(rig.console.Cells(), "browser_totals_long");
  EXPECT_TRUE(std::regex_search(rig.Row(1), std::regex("1 File\\(s\\)  Free space = [0-9]{7,}$"))) << rig.Row(1);
}

TEST_F(ListingScreen, ADriveWithNoDiskListsNothingAndShowsMinusOne) {
  BrowserRig rig;
  rig.MountEmpty('A');
  ListOnly(rig.program);
  // Index 39 is screen column 40. The -1 is padded to six like any short figure: one separating
  // space and four of padding.
  EXPECT_EQ(rig.Row(1).substr(39), "0 File(s)  Free space =     -1");
  EXPECT_EQ(rig.Row(4), "");
}

TEST_F(ListingScreen, TheTotalsOverwriteALongDirectoryFromColumnForty) {
  FatImageBuilder b(12);
  std::string path;
  for (int level = 1; level <= 5; ++level) {
    path += (path.empty() ? "" : "\\") + std::string("LONGNAM") + std::to_string(level);
    b.Dir(path);
  }
  b.WriteTo(Image("a.img"));
  BrowserRig rig;
  rig.MountImage('A', Image("a.img"));
  // The innermost directory is empty but for its "." and ".." entries, which are the 2 files of
  // the totals.
  ASSERT_TRUE(rig.program.dos.ChangeDir(path).ok());
  ListOnly(rig.program);
  const std::string header = "Current Disk Directory ; A:\\" + path;  // 72 characters
  std::smatch totals;
  const std::string row = rig.Row(1);
  ASSERT_TRUE(std::regex_search(row, totals, std::regex("2 File\\(s\\)  Free space = [0-9]+"))) << row;
  EXPECT_EQ(totals.position(0), 39);
  // Before the totals and beyond their end, the header shows.
  const std::size_t end = 39 + totals.length(0);
  ASSERT_LT(end, header.size());
  EXPECT_EQ(row, header.substr(0, 39) + totals.str(0) + header.substr(end));
}

TEST_F(ListingScreen, TheHeaderShowsTheCurrentDirectoryCutToSixtyFive) {
  FatImageBuilder b(12);
  std::string path;
  for (int level = 1; level <= 8; ++level) {
    path += (path.empty() ? "" : "\\") + std::string("LEVEL00") + std::to_string(level);
    b.Dir(path);
  }
  b.WriteTo(Image("deep.img"));
  BrowserRig rig;
  rig.MountImage('A', Image("deep.img"));
  ASSERT_TRUE(rig.program.dos.ChangeDir(path).ok());
  ListOnly(rig.program);
  // Eight names of 8 characters, seven backslashes and "A:\" make 74 characters, so the cut drops
  // the last nine.
  const std::string whole = "A:\\" + path;
  ASSERT_GT(whole.size(), 65u);
  EXPECT_EQ(rig.program.state.CurrentDir.str(), whole.substr(0, 65));
  EXPECT_EQ(rig.Dir(), whole);  // the cut is only for showing
  // The 25 characters before the directory and the 65 of the cut path add up to more than a row of
  // 80; the column headings must still stand on row 2.
  EXPECT_EQ(rig.Row(2).substr(0, 8), "Filename");
  EXPECT_EQ(rig.Row(4).substr(0, 1), ".");
}

}  // namespace
}  // namespace morval::test
