// F3: one attribute byte from four answers for every match of a name or wildcard.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "browser/commands.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/golden_screen.h"

namespace morval::test {
namespace {

class AttributesCommand : public testing::Test {
 protected:
  void SetUp() override {
    FatImageBuilder b(12);
    b.Label("MORVAL     ");
    b.File("A.TXT", {.attr = 0x20});
    b.File("B.TXT", {.attr = 0x21});
    b.File("IO.SYS", {.attr = 0x27});
    b.Dir("SUB");
    b.File("SUB\\A.TXT", {.attr = 0x20});
    b.Dir("SUB\\INNER");
    b.Dir("SUB\\HIDDIR", {.attr = 0x12});
    b.Dir("SUB\\ARCDIR", {.attr = 0x30});
    b.File("SUB\\FILE.DAT", {.attr = 0x06});
    b.WriteTo(image());
  }
  std::string image() const { return scratch.Path("a.img"); }
  void Start(BrowserRig& rig, std::string_view keys) {
    rig.MountImage('A', image());
    rig.DrawMainScreen();
    rig.Type(keys);
  }
  bool Run(BrowserRig& rig) { return rig.RunUntilKeysRunOut([&] { ChangeAttributesCommand(rig.program); }); }
  // Runs F3 to its end and closes the image for mattrib.
  void RunToEnd(std::string_view keys, const std::string& start_dir = "") {
    BrowserRig rig;
    Start(rig, keys);
    ASSERT_TRUE(rig.program.dos.ChangeDir(start_dir).ok());
    ASSERT_FALSE(Run(rig));
    EXPECT_EQ(rig.device.keys_left(), 0u);
    EXPECT_EQ(rig.console.WindowTop(), 1);
    EXPECT_EQ(rig.console.WindowBottom(), 25);
    rig.Unmount('A');
  }
  std::string Letters(const std::string& dos_path) const { return MattribLetters(image(), dos_path); }

  ScratchDir scratch;
};

TEST_F(AttributesCommand, AllNoClearsEveryAttribute) {
  RunToEnd("text:*.* Enter n N Enter Esc", "SUB");
  EXPECT_EQ(Letters("SUB\\A.TXT"), "");
  EXPECT_EQ(Letters("SUB\\FILE.DAT"), "");
  EXPECT_EQ(Letters("SUB\\HIDDIR"), "");  // 18 is no plain directory: it became 16
  EXPECT_EQ(Letters("SUB\\ARCDIR"), "");
  EXPECT_EQ(Letters("A.TXT"), "A");  // the root is not touched
}

TEST_F(AttributesCommand, YesInEitherCaseSetsTheBitAndEchoesACapital) {
  BrowserRig rig;
  Start(rig, "text:A.TXT Enter y n Y y");
  ASSERT_FALSE(Run(rig));
  // The answers scroll up the bar window: the last two stay in sight.
  EXPECT_EQ(rig.Row(23), "System    ?   : Y");
  EXPECT_EQ(rig.Row(24), "Archive   ?   : Y");
  EXPECT_EQ(rig.program.state.ChosenAttr, AttrReadOnly | AttrSystem | AttrArchive);
  rig.Unmount('A');
  EXPECT_EQ(Letters("A.TXT"), "RSA");
}

TEST_F(AttributesCommand, PlainDirectoriesAndTheirDotsArePassedOver) {
  // Read-only and archive for everything in SUB. Were "." or ".." changed, SUB itself
  // would turn read-only, or the change of the root would fail and stop the walk early.
  RunToEnd("text:*.* Enter y n n y", "SUB");
  EXPECT_EQ(Letters("SUB"), "");
  EXPECT_EQ(Letters("SUB\\INNER"), "");
  EXPECT_EQ(Letters("SUB\\HIDDIR"), "RA");  // 18 is changed like a file, and stays a directory
  EXPECT_EQ(Letters("SUB\\ARCDIR"), "RA");
  EXPECT_EQ(Letters("SUB\\A.TXT"), "RA");
  EXPECT_EQ(Letters("SUB\\FILE.DAT"), "RA");
  BrowserRig rig;
  rig.MountImage('A', image());
  FindRecord found;
  rig.program.dos.FindFirstEntry("SUB\\HIDDIR", AttrAnyEntry, found);
  ASSERT_EQ(rig.program.dos.FindStatus, 0);
  EXPECT_EQ(found.attr, AttrDirectory | AttrReadOnly | AttrArchive);
}

TEST_F(AttributesCommand, TheLabelIsNeverChanged) {
  RunToEnd("text:*.* Enter y y n n");
  EXPECT_EQ(Letters("A.TXT"), "RH");
  EXPECT_EQ(Letters("IO.SYS"), "RH");
  EXPECT_EQ(Letters("SUB"), "");
  BrowserRig rig;
  rig.MountImage('A', image());
  FindRecord label;
  rig.program.dos.FindFirstEntry("*.*", AttrVolumeLabel, label);
  ASSERT_EQ(rig.program.dos.FindStatus, 0);
  EXPECT_EQ(label.name.str(), "MORVAL");
  EXPECT_EQ(label.attr, AttrVolumeLabel);
}

TEST_F(AttributesCommand, AFailedSearchNamesItsStatusAndOffersAnotherTry) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* line;
  } const cases[] = {
      {"no match", "text:*.XYZ", "No Matches found...Try again ?"},
      {"no such directory", "text:NOPE\\*.*", "Path not found...Try again ?"},
      {"empty answer", "", "File not found...Try again ?"},
      {"a drive with no disk", "text:D:*.*", "Try again ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserRig rig;
    Start(rig, std::string(c.pattern) + " Enter y y y y");  // asked even when nothing matches
    rig.MountEmpty('D');
    ASSERT_TRUE(Run(rig));
    EXPECT_EQ(RowText(rig.device.screen(), 25), c.line);
  }
  BrowserRig rig;
  Start(rig, "text:*.XYZ Enter n n y y");
  ASSERT_TRUE(Run(rig));
  ExpectScreenMatchesGolden(rig.device.screen(), "browser_f3_no_match");
}

TEST_F(AttributesCommand, AnotherTryStartsOverFromNoAttributes) {
  // The first round's answers do not count.
  RunToEnd("text:*.XYZ Enter y y y y Y text:B.TXT Enter n n n n");
  EXPECT_EQ(Letters("B.TXT"), "");
}

TEST_F(AttributesCommand, AnyOtherKeyAfterAFailedSearchChangesNothing) {
  RunToEnd("text:*.XYZ Enter n n n n Enter");
  EXPECT_EQ(Letters("A.TXT"), "A");
  EXPECT_EQ(Letters("B.TXT"), "RA");
}

TEST_F(AttributesCommand, ANameIsCutToThirteenCharacters) {
  BrowserRig rig;
  Start(rig, "text:SUB\\..\\A.TXT12345 Enter n n n n");
  Run(rig);
  EXPECT_EQ(rig.program.state.FilePattern.str(), "SUB\\..\\A.TXT1");
}

TEST_F(AttributesCommand, APatternWithADirectoryChangesTheFilesThere) {
  // A.TXT is in the root and in SUB: only the one the pattern names is changed.
  RunToEnd("text:SUB\\*.TXT Enter y n n n");
  EXPECT_EQ(Letters("SUB\\A.TXT"), "R");
  EXPECT_EQ(Letters("A.TXT"), "A");
}

TEST_F(AttributesCommand, ADrivePrefixAddressesThatDrivesCurrentDirectory) {
  FatImageBuilder(12).File("A.TXT").WriteTo(scratch.Path("b.img"));
  BrowserRig rig;
  rig.MountImage('B', scratch.Path("b.img"));
  Start(rig, "text:A:A.TXT Enter n y n n");
  rig.program.dos.SetDirectoryOf('A', {"SUB"});
  ASSERT_FALSE(Run(rig));
  rig.Unmount('A');
  rig.Unmount('B');
  EXPECT_EQ(Letters("SUB\\A.TXT"), "H");
  EXPECT_EQ(Letters("A.TXT"), "A");
  EXPECT_EQ(MattribLetters(scratch.Path("b.img"), "A.TXT"), "A");
}

TEST_F(AttributesCommand, AFailedChangeIsShownAndWaitsForAKey) {
  ASSERT_EQ(chmod(image().c_str(), 0444), 0);  // the write-protect tab
  {
    BrowserRig rig;
    Start(rig, "text:*.TXT Enter y n n n");
    ASSERT_TRUE(Run(rig));
    EXPECT_EQ(RowText(rig.device.screen(), 25), "Disk is write protected...");
  }
  BrowserRig rig;
  Start(rig, "text:*.TXT Enter y n n n x");
  EXPECT_FALSE(Run(rig));
  EXPECT_EQ(rig.device.keys_left(), 0u);
  rig.Unmount('A');
  EXPECT_EQ(Letters("A.TXT"), "A");
}

// The image's own volume, whose changes fail with `change` (kOk: they are made) and whose
// flush fails with `flush`.
class FailingVolume final : public Volume {
 public:
  FailingVolume(std::unique_ptr<Volume> inner, Status change, Status flush)
      : inner_(std::move(inner)), change_(change), flush_(flush) {}
  Result<std::unique_ptr<DirectoryReader>> OpenDirectory(const DosPath& dir) override {
    return inner_->OpenDirectory(dir);
  }
  Status SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) override {
    return inner_->SetAttributes(dir, name, attr);
  }
  Status ChangeEntry(const DosPath& dir, const EntrySlot& slot, std::uint8_t attr) override {
    return change_.ok() ? inner_->ChangeEntry(dir, slot, attr) : change_;
  }
  Result<DiskFigures> Figures(const DosPath& cwd) override { return inner_->Figures(cwd); }
  Status Flush() override { return flush_; }

 private:
  std::unique_ptr<Volume> inner_;
  Status change_, flush_;
};

// Changes that cannot be written out are a failure F3 shows and names, as a refused one.
TEST_F(AttributesCommand, AFlushThatFailsIsShownAndNamed) {
  BrowserRig rig;
  rig.program.dos.Mount('A', std::make_unique<FailingVolume>(MountImage(image()), kOk, DosError::kDriveNotReady));
  rig.program.dos.SelectDrive('A');
  rig.DrawMainScreen();
  rig.Type("text:A.TXT Enter y n n n x");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Run(rig));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "morval: cannot write the changes to disk: no disk in drive\n");
  EXPECT_EQ(rig.device.keys_left(), 0u);
  EXPECT_EQ(RowText(rig.device.screen(), 25), "Drive not ready...");
}

// A status with no words of F3's own is shown by its number, in three digits.
TEST_F(AttributesCommand, AFailureWithNoWordsIsShownByItsNumber) {
  BrowserRig rig;
  rig.program.dos.Mount('A', std::make_unique<FailingVolume>(MountImage(image()), Status::FromCode(31), kOk));
  rig.program.dos.SelectDrive('A');
  rig.DrawMainScreen();
  rig.Type("text:A.TXT Enter y n n n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Run(rig));
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(RowText(rig.device.screen(), 25), "Error 031...");
}

TEST_F(AttributesCommand, AWalkThatEndsInADamagedDirectoryIsShownToo) {
  // 64 entries fill A's clusters and its chain then loops back: the search gives them
  // all, then 162 where the next entry should be.
  FatImageBuilder b(12);
  b.Dir("A");
  b.Dir("A\\B");
  b.Dir("A\\D");
  b.Files("A", "F", 60);
  b.LoopChain("A");
  b.WriteTo(scratch.Path("damaged.img"));
  BrowserRig rig;
  rig.MountImage('A', scratch.Path("damaged.img"));
  rig.DrawMainScreen();
  rig.Type("text:A\\*.* Enter y n n n x");
  ASSERT_FALSE(Run(rig));
  EXPECT_EQ(rig.device.keys_left(), 0u);
  EXPECT_EQ(RowText(rig.device.screen(), 25), "Error 162...");  // as it waited for the key
  // The changes before the damage stay.
  FindRecord found;
  rig.program.dos.FindFirstEntry("A\\F0060.DAT", AttrAnyEntry, found);
  ASSERT_EQ(rig.program.dos.FindStatus, 0);
  EXPECT_EQ(found.attr, AttrReadOnly);
}

}  // namespace
}  // namespace morval::test

namespace morval::test {
namespace {

// The browser shows a folder; meanwhile another program (mtools takes no lock) deletes
// A.TXT and writes NEW.TXT into its slot. F3 on A.TXT then finds no A.TXT, and NEW.TXT
// keeps its byte.
TEST(AttributesCommandOnAChangedImage, ASlotAnotherProgramFilledKeepsItsByte) {
  ScratchDir scratch;
  const std::string image = scratch.Path("a.img");
  MakeImageWithMtools(image, 12, {}, {{"A.TXT", "a"}, {"KEEP.TXT", "k"}});
  BrowserRig rig;
  rig.MountImage('A', image);
  rig.DrawMainScreen();
  RunTool("mdel -i " + ShellQuote(image) + " ::A.TXT");
  const std::string new_txt = scratch.Path("NEW.TXT");
  { std::ofstream(new_txt) << "n"; }
  RunTool("mcopy -i " + ShellQuote(image) + " " + ShellQuote(new_txt) + " ::NEW.TXT");
  const auto before = ReadFileBytes(image);

  rig.Type("text:A.TXT Enter y y y y n");
  EXPECT_FALSE(rig.RunUntilKeysRunOut([&] { ChangeAttributesCommand(rig.program); }));
  EXPECT_EQ(rig.device.keys_left(), 0u);
  rig.Unmount('A');
  EXPECT_EQ(ReadFileBytes(image), before);
  EXPECT_EQ(MattribLetters(image, "NEW.TXT"), "A");
}

// The attribute byte of the floppy's root record whose 11 name bytes are `eleven`, or -1.
int RootAttrByte(const std::vector<std::uint8_t>& image, const char (&eleven)[12]) {
  const std::size_t root = 512 * (1 + 2 * 9);  // boot sector, two FATs of 9 sectors
  for (std::size_t at = root; at < root + 224 * 32; at += 32) {
    if (std::memcmp(image.data() + at, eleven, 11) == 0) return image[at + 11];
  }
  return -1;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode;
}

// Names that would be paths if read again: a drive prefix into the current directory of
// C: (a host folder), a way up out of it, a separator into the image's folder D. F3 over
// them changes each entry in its own slot, and no host file.
TEST(AttributesCommandOnHostileNames, EachNameChangesItsOwnEntryAndNoHostFile) {
  ScratchDir scratch;
  const std::string host = scratch.Path("host");
  std::filesystem::create_directories(host + "/work");
  { std::ofstream(host + "/work/victim.txt") << "v"; }
  { std::ofstream(host + "/v.txt") << "v"; }
  const mode_t victim_mode = ModeOf(host + "/work/victim.txt"), up_mode = ModeOf(host + "/v.txt");

  static constexpr const char kNames[][12] = {"C:VICTIMTXT", "C:..\\V  TXT", "D\\C     TXT", "\x01*?|    TXT"};
  FatImageBuilder b(12);
  for (const auto& eleven : kNames) {
    std::array<std::uint8_t, 32> record{};
    std::memcpy(record.data(), eleven, 11);
    record[11] = 0x20;
    b.Raw("", record);
  }
  b.Dir("D");
  b.File("D\\C.TXT");
  const std::string image = scratch.Path("a.img");
  b.WriteTo(image);

  BrowserRig rig;
  rig.MountImage('A', image);
  rig.MountFolder('C', host);
  rig.program.dos.SetDirectoryOf('C', {"WORK"});
  rig.DrawMainScreen();
  rig.Type("text:*.* Enter y y n n");
  EXPECT_FALSE(rig.RunUntilKeysRunOut([&] { ChangeAttributesCommand(rig.program); }));
  EXPECT_EQ(rig.device.keys_left(), 0u);
  rig.Unmount('A');
  rig.Unmount('C');

  const std::vector<std::uint8_t> after = ReadFileBytes(image);
  for (const auto& eleven : kNames) EXPECT_EQ(RootAttrByte(after, eleven), 0x03) << eleven;
  EXPECT_EQ(MattribLetters(image, "D\\C.TXT"), "A");  // the file in folder D is not the entry D\C.TXT
  EXPECT_EQ(ModeOf(host + "/work/victim.txt"), victim_mode);
  EXPECT_EQ(GetfattrDosAttrib(host + "/work/victim.txt"), "");
  EXPECT_EQ(ModeOf(host + "/v.txt"), up_mode);
  EXPECT_EQ(GetfattrDosAttrib(host + "/v.txt"), "");
}

}  // namespace
}  // namespace morval::test
