// A change made for a found entry goes to that entry: names read from an image are data,
// never paths; twins are two entries; a slot another program has filled since the search
// is left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/disk_services.h"
#include "platform/fat/fat_volume.h"
#include "platform/host/host_volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::test {
namespace {

constexpr std::size_t kRootEntryBytes = 32;

// A root record with exactly these 11 name bytes.
std::array<std::uint8_t, 32> Record(const char (&eleven)[12], std::uint8_t attr = 0x20) {
  std::array<std::uint8_t, 32> r{};
  std::memcpy(r.data(), eleven, 11);
  r[11] = attr;
  return r;
}

// The attribute byte of the root record whose 11 name bytes are `eleven` (FAT12 root
// of the builder's floppy), or -1.
int AttrByteOf(const std::vector<std::uint8_t>& image, const std::string& eleven) {
  const std::size_t root = 512 * (1 + 2 * 9);  // boot sector, two FATs of 9 sectors
  for (std::size_t at = root; at < root + 224 * kRootEntryBytes; at += kRootEntryBytes) {
    if (std::memcmp(image.data() + at, eleven.data(), 11) == 0) return image[at + 11];
  }
  return -1;
}

struct BinaryRun {
  std::string out;
  int exit_code = -1;
};

BinaryRun RunIn(const std::string& cwd, const std::string& args) {
  const std::string out = cwd + "/../stdout.txt";
  const std::string command =
      "cd " + ShellQuote(cwd) + " && " + MORVAL_BINARY + " " + args + " </dev/null >" + ShellQuote(out) + " 2>/dev/null";
  const int status = std::system(command.c_str());
  const auto bytes = ReadFileBytes(out);
  return {std::string(bytes.begin(), bytes.end()), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode;
}

// Names that would be paths if read again: a drive prefix into the host's working
// directory, a way up out of it, a directory separator into a folder of the image; and
// twins that differ in case, which only a foreign writer stores.
TEST(FoundEntries, HostileNamesChangeTheirOwnEntriesAndNothingElse) {
  ScratchDir dir;
  const std::string work = dir.Path("work");
  std::filesystem::create_directory(work);
  WriteText(work + "/victim.txt", "v");
  WriteText(dir.Path("v.txt"), "v");
  const mode_t victim_mode = ModeOf(work + "/victim.txt"), up_mode = ModeOf(dir.Path("v.txt"));

  FatImageBuilder b(12);
  b.Raw("", Record("C:VICTIMTXT"));
  b.Raw("", Record("C:..\\V  TXT"));
  b.Raw("", Record("D\\C     TXT"));
  b.Dir("D");
  b.File("D\\C.TXT");
  b.Raw("", Record("A       TXT"));
  b.Raw("", Record("a       txt"));
  b.Raw("", Record("\x01*?|    TXT"));
  const std::string image = dir.Path("a.img");
  b.WriteTo(image);

  const BinaryRun run = RunIn(work, "--drive A:=" + ShellQuote(image) + " 'a:*.*' +R+H");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("C:VICTIM.TXT    R/O,Hidden,& Attr\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("D\\C.TXT         R/O,Hidden,& Attr\n"), std::string::npos) << run.out;

  const auto after = ReadFileBytes(image);
  for (const char* eleven : {"C:VICTIMTXT", "C:..\\V  TXT", "D\\C     TXT", "A       TXT", "a       txt",
                             "\x01*?|    TXT"}) {
    EXPECT_EQ(AttrByteOf(after, eleven), 0x23) << eleven;
  }
  EXPECT_EQ(MattribLetters(image, "D\\C.TXT"), "A");  // the file in folder D is not the entry D\C.TXT
  EXPECT_EQ(ModeOf(work + "/victim.txt"), victim_mode);
  EXPECT_EQ(GetfattrDosAttrib(work + "/victim.txt"), "");
  EXPECT_EQ(ModeOf(dir.Path("v.txt")), up_mode);
  EXPECT_EQ(GetfattrDosAttrib(dir.Path("v.txt")), "");
}

// Another program (mtools takes no lock) deletes the file a search found and writes a
// new one into its slot: the change answers 2 and leaves the newcomer's byte alone, and
// the next search sees the image as it is now.
TEST(FoundEntries, ASlotFilledByAnotherProgramSinceTheSearchIsLeftAlone) {
  ScratchDir dir;
  const std::string image = dir.Path("a.img");
  MakeImageWithMtools(image, 12, {}, {{"A.TXT", "a"}, {"KEEP.TXT", "k"}});
  Dos dos;
  std::string why;
  auto volume = fat::OpenFatImage(image, {}, &why);
  ASSERT_TRUE(volume.ok()) << why;
  dos.Mount('A', std::move(volume.value()));
  dos.SelectDrive('A');

  FindRecord found;
  dos.FindFirstEntry("A.TXT", AttrAnyEntry, found);
  ASSERT_EQ(dos.FindStatus, 0);
  RunTool("mdel -i " + ShellQuote(image) + " ::A.TXT");
  const std::string b_txt = dir.Path("B.TXT");
  WriteText(b_txt, "b");
  RunTool("mcopy -i " + ShellQuote(image) + " " + ShellQuote(b_txt) + " ::B.TXT");
  const auto before = ReadFileBytes(image);

  dos.ChangeFoundAttr(found, AttrReadOnly | AttrHidden);
  EXPECT_EQ(dos.FindStatus, 2);
  EXPECT_EQ(ReadFileBytes(image), before);
  EXPECT_EQ(MattribLetters(image, "B.TXT"), "A");

  // What was read before the other program wrote is forgotten.
  FindRecord fresh;
  dos.FindFirstEntry("A.TXT", AttrAnyEntry, fresh);
  EXPECT_EQ(dos.FindStatus, 18);
  dos.FindFirstEntry("B.TXT", AttrAnyEntry, fresh);
  ASSERT_EQ(dos.FindStatus, 0);
  dos.ChangeFoundAttr(fresh, AttrHidden | AttrArchive);
  EXPECT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(MattribLetters(image, "B.TXT"), "HA");
}

// On a host folder the change goes to the host file the listing's alias stood for; a
// file that has taken that name since is not the entry found.
TEST(FoundEntries, AHostFileReplacedSinceTheSearchIsLeftAlone) {
  ScratchDir dir;
  const std::string root = dir.Path("root");
  std::filesystem::create_directory(root);
  WriteText(root + "/long file name.txt", "x");
  Dos dos;
  std::string why;
  auto volume = host::OpenHostFolder(root, &why);
  ASSERT_TRUE(volume.ok()) << why;
  dos.Mount('C', std::move(volume.value()));
  dos.SelectDrive('C');

  FindRecord found;
  dos.FindFirstEntry("*.TXT", AttrAnyEntry, found);
  ASSERT_EQ(dos.FindStatus, 0);
  dos.ChangeFoundAttr(found, AttrHidden | AttrArchive);
  EXPECT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(GetfattrDosAttrib(root + "/long file name.txt"), "0x22");

  WriteText(root + "/other", "y");
  std::filesystem::rename(root + "/other", root + "/long file name.txt");
  dos.ChangeFoundAttr(found, AttrSystem | AttrArchive);
  EXPECT_EQ(dos.FindStatus, 2);
  EXPECT_EQ(GetfattrDosAttrib(root + "/long file name.txt"), "");
}

}  // namespace
}  // namespace morval::test
