// Changing attribute bytes on FAT images: in place, read back by mtools, clean for
// fsck.fat, and never on a write-protected image.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/dos/dos_types.h"
#include "platform/fat/fat_volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::fat {
namespace {

using test::FatImageBuilder;
using test::ScratchDir;

// Lists the directory anew at each call, so it gives the volume's present view. 0 is also a valid
// attribute byte, so a missing name is reported as a failure and not by the value alone.
std::uint8_t AttrOf(Volume& v, const DosPath& dir, const std::string& name) {
  for (const DirEntry& e : test::ListDirectory(v, dir).entries)
    if (e.name == name) return e.attr;
  ADD_FAILURE() << name << " not listed";
  return 0;
}

// fsck.fat -n finds nothing to mend: its output is its banner and the summary line.
void ExpectFsckClean(const std::string& img) {
  test::ToolRun r = test::RunTool("fsck.fat -n " + test::ShellQuote(img));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // A complaint adds a line of its own, so the count catches one even if the exit code stays 0.
  int lines = 0;
  for (char c : r.output) lines += c == '\n';
  EXPECT_EQ(lines, 2) << r.output;
}

TEST(FatAttributes, ChangesReadBackThroughMattrib) {
  for (int bits : {12, 16, 32}) {
    ScratchDir dir;
    std::string img = dir.Path("disk.img");
    test::MakeImageWithMtools(img, bits, {"DOS"}, {{"DOS\\README.TXT", "hello"}, {"CONFIG.SYS", "FILES=20"}});
    // The steps build on one another on the same image, so bits are cleared as well as set: 0x27
    // is archive, system, hidden and read-only (0x20, 0x04, 0x02, 0x01), and the 0x06 after it has
    // to take away R and A.
    struct Step {
      std::uint8_t attr;
      const char* letters;
    } steps[] = {{0x01, "R"}, {0x27, "RHSA"}, {0x06, "HS"}, {0x00, ""}, {0x20, "A"}, {0x23, "RHA"}};
    for (const Step& s : steps) {
      {
        // The inner scope closes the volume before mtools and fsck.fat open the same file.
        std::unique_ptr<Volume> v = test::MountImage(img);
        ASSERT_NE(v, nullptr);
        // The path is given in lower case, while the listing and mtools use the stored capitals:
        // the lookup has to ignore case.
        ASSERT_EQ(v->SetAttributes({"dos"}, "readme.txt", s.attr), kOk);
        ASSERT_EQ(v->Flush(), kOk);
        EXPECT_EQ(AttrOf(*v, {"DOS"}, "README.TXT"), s.attr);  // the same volume sees its change
      }
      EXPECT_EQ(test::MattribLetters(img, "DOS\\README.TXT"), s.letters) << bits;
      // The neighbour file keeps its archive bit through every step.
      EXPECT_EQ(test::MattribLetters(img, "CONFIG.SYS"), "A") << bits;
      ExpectFsckClean(img);
    }
  }
}

// Directory, label and the high bits are the entry's kind: they stay whatever is asked.
TEST(FatAttributes, KindBitsStayAsStored) {
  FatImageBuilder b(16);
  b.Dir("SUB");
  b.Dir("SUB\\INNER", {.attr = 0x12});
  b.File("ODD.BIN", {.attr = 0xC1});
  ScratchDir dir;
  std::string img = dir.Path("disk.img");
  b.WriteTo(img);
  std::unique_ptr<Volume> v = test::MountImage(img);
  ASSERT_NE(v, nullptr);
  struct Case {
    DosPath dir;
    const char* name;
    std::uint8_t asked;
    // The result is (old & 0xD8) | (asked & 0x27). ODD.BIN starts as 0xC1; asked for 0x20 it keeps
    // 0xC0 and becomes 0xE0. Asked next for 0x18, it loses the archive bit and gains neither
    // directory nor label, which leaves 0xC0. The cases run in order on one mounted volume, each
    // from the state the last one left.
    std::uint8_t stored;
  } cases[] = {
      {{}, "SUB", 0x00, 0x10},          {{}, "SUB", 0x27, 0x37},        {{}, "SUB", 0xFF, 0x37},
      {{"SUB"}, "INNER", 0x01, 0x11},   {{}, "ODD.BIN", 0x20, 0xE0},    {{}, "ODD.BIN", 0x18, 0xC0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(v->SetAttributes(c.dir, c.name, c.asked), kOk) << c.name;
    EXPECT_EQ(AttrOf(*v, c.dir, c.name), c.stored) << c.name << " asked " << int(c.asked);
  }
  // Still a directory that opens.
  EXPECT_EQ(test::ListDirectory(*v, {"SUB", "INNER"}).open, kOk);
}

TEST(FatAttributes, WhatCannotBeChanged) {
  FatImageBuilder b(12);
  // Eleven characters fill the name field, so the label reads as VOLUMELA.BEL, split after the
  // eighth.
  b.Label("VOLUMELABEL");
  b.Dir("SUB");
  b.File("SUB\\A.TXT");
  b.Deleted("", "GONE.TXT");
  ScratchDir dir;
  std::string img = dir.Path("disk.img");
  b.WriteTo(img);
  std::vector<std::uint8_t> before = test::ReadFileBytes(img);
  {
    std::unique_ptr<Volume> v = test::MountImage(img);
    ASSERT_NE(v, nullptr);
    // Access is denied for what exists but may not change: the label, the root itself (no
    // directory and an empty name) and the dot entries. A deleted file, a name that lies in
    // another directory and an empty name below the root are not found. A missing directory, or a
    // file used as one, makes the path not found.
    struct Case {
      DosPath dir;
      const char* name;
      Status status;
    } cases[] = {
        {{}, "VOLUMELA.BEL", DosError::kAccessDenied}, {{}, "", DosError::kAccessDenied},
        {{"SUB"}, ".", DosError::kAccessDenied},        {{"SUB"}, "..", DosError::kAccessDenied},
        {{}, "GONE.TXT", DosError::kFileNotFound},      {{}, "A.TXT", DosError::kFileNotFound},
        {{"SUB"}, "", DosError::kFileNotFound},         {{"NONE"}, "A.TXT", DosError::kPathNotFound},
        {{"SUB", "A.TXT"}, "X", DosError::kPathNotFound},
    };
    for (const Case& c : cases)
      EXPECT_EQ(v->SetAttributes(c.dir, c.name, AttrReadOnly), c.status) << ::testing::PrintToString(c.dir) << c.name;
  }
  // Read after the volume is gone, so a write held back until closing would show here too.
  EXPECT_EQ(test::ReadFileBytes(img), before);
}

// A file mode without write bits is the write-protect tab, for root as for anyone; a
// read-only mount and a read-only memory image behave the same. Nothing is written.
TEST(FatAttributes, WriteProtectedImagesAnswer150) {
  FatImageBuilder b(12);
  b.Label("PROTECTED");
  b.Dir("SUB");
  b.File("SUB\\A.TXT");
  ScratchDir dir;
  std::string img = dir.Path("disk.img");
  b.WriteTo(img);
  std::vector<std::uint8_t> before = test::ReadFileBytes(img);
  // Run on each protected volume in turn. The entry is looked up before protection is considered,
  // so a missing file and the label keep their own errors.
  auto expect_protected = [](Volume& v) {
    EXPECT_EQ(v.SetAttributes({"SUB"}, "A.TXT", AttrHidden), Status(DosError::kWriteProtected));
    EXPECT_EQ(v.SetAttributes({"SUB"}, "A.TXT", AttrArchive), Status(DosError::kWriteProtected));  // even unchanged
    EXPECT_EQ(v.SetAttributes({}, "SUB", AttrHidden), Status(DosError::kWriteProtected));
    // What would fail anyway fails as it would elsewhere.
    EXPECT_EQ(v.SetAttributes({"SUB"}, "NONE", AttrHidden), Status(DosError::kFileNotFound));
    EXPECT_EQ(v.SetAttributes({}, "PROTECTE.D", AttrHidden), Status(DosError::kAccessDenied));
    EXPECT_EQ(v.Flush(), kOk);
  };
  // Root can open a file for writing whatever its mode, so the answer has to come from the mode
  // bits and not from a refused open.
  ASSERT_EQ(::chmod(img.c_str(), 0444), 0);
  {
    std::unique_ptr<Volume> v = test::MountImage(img);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(dynamic_cast<fat::FatVolume&>(*v).write_protected());
    expect_protected(*v);
  }
  // With the write bits back, the read_only option alone has to protect the image.
  ASSERT_EQ(::chmod(img.c_str(), 0644), 0);
  {
    std::unique_ptr<Volume> v = test::MountImage(img, {.read_only = true});
    ASSERT_NE(v, nullptr);
    expect_protected(*v);
  }
  EXPECT_EQ(test::ReadFileBytes(img), before);
  Result<std::unique_ptr<Volume>> memory = fat::OpenFatImageFromMemory(before);
  ASSERT_TRUE(memory.ok());
  expect_protected(**memory);
  // The same bytes opened as writable take the change, so the refusals above came from the
  // protection and not from the image.
  Result<std::unique_ptr<Volume>> writable = fat::OpenFatImageFromMemory(before, MemoryImage::kWritable);
  ASSERT_TRUE(writable.ok());
  EXPECT_EQ((*writable)->SetAttributes({"SUB"}, "A.TXT", AttrHidden), kOk);
  EXPECT_EQ(AttrOf(**writable, {"SUB"}, "A.TXT"), AttrHidden);
}

// Only the one attribute byte changes: the rest of the image stays byte for byte.
TEST(FatAttributes, OnlyTheAttributeByteIsWritten) {
  FatImageBuilder b(32);
  b.Dir("SUB");
  // Many entries of the same form surround the one to be changed, so a write that is off by an
  // entry would show.
  b.Files("SUB", "F", 50);
  ScratchDir dir;
  std::string img = dir.Path("disk.img");
  b.WriteTo(img);
  std::vector<std::uint8_t> before = test::ReadFileBytes(img);
  {
    std::unique_ptr<Volume> v = test::MountImage(img);
    ASSERT_NE(v, nullptr);
    // No Flush follows: the change has to be in the file once the volume is closed.
    ASSERT_EQ(v->SetAttributes({"SUB"}, "F0042.DAT", 0x07), kOk);
  }
  std::vector<std::uint8_t> after = test::ReadFileBytes(img);
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) changed.push_back(i);
  // Fatal, since the lines below index the first change. A single changed byte also rules out new
  // time stamps or a mark elsewhere on the volume.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(after[changed[0]], 0x07);  // archive cleared, as asked
  // In a directory entry the attribute byte sits at offset 11, right after the name, so 11 bytes
  // back is the entry's start. The name is stored without a dot and padded with spaces: five
  // characters, three spaces, then DAT.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[changed[0] - 11]), 11), "F0042   DAT");
}

}  // namespace
}  // namespace morval::fat
