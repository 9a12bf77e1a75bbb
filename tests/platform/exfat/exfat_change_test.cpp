// Attribute changes on exFAT: only the attribute field and the set checksum beside it are
// written, fsck.exfat finds the volume clean afterwards, sleuthkit reads the new bits back,
// VolumeDirty is set around the writes as Linux's driver does, and a set that another
// program changed since the listing is left alone.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/disk/block_device.h"
#include "platform/exfat/exfat_volume.h"
#include "support/bounded_run.h"
#include "support/exfat_fuse.h"
#include "support/exfat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/shell.h"

namespace morval::exfat {
namespace {

using test::ExfatImageBuilder;
using test::ExfatLayout;
using test::ReadFileBytes;
using test::ScratchDir;
using test::ShellQuote;

// Byte offset of VolumeFlags in the boot sector, which here is also the offset in the image
// because the volume starts at byte 0. The tests mask it with 2, the VolumeDirty bit.
constexpr std::size_t kVolumeFlags = 106;

// The volume stays null when opening or mounting failed, so a test must assert on it before using
// it. The notes are what the mount had to report.
struct Mounted {
  std::unique_ptr<Volume> volume;
  std::vector<std::string> notes;
};

// Opens the image for writing and mounts it from its first byte. A failure is recorded with
// ADD_FAILURE and the half-filled struct returned, since gtest's ASSERT macros need a function
// that returns void.
Mounted MountForWriting(const std::string& image) {
  Mounted m;
  std::string why;
  auto opened = disk::OpenImage(image, disk::ImageUse::kWrite, why);
  if (!opened.ok()) {
    ADD_FAILURE() << why;
    return m;
  }
  auto mounted = MountExfatPartition(opened->device, 0, DeclaredSectorBytes, m.notes, &why);
  if (!mounted.ok()) {
    ADD_FAILURE() << why;
    return m;
  }
  m.volume = std::move(mounted->volume);
  return m;
}

// The offsets that differ between two images.
std::vector<std::size_t> Differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::vector<std::size_t> out;
  // Only the common length is compared, so a change in the image's size does not show here.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) out.push_back(i);
  return out;
}

// "File Attributes: File, Read Only, Hidden, System" as istat shows a file's entry.
std::string IstatAttributes(const std::string& image, const std::string& long_path) {
  const std::string fls = test::RunTool("fls -r -p " + ShellQuote(image)).output;
  std::istringstream lines(fls);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.substr(tab + 1) != long_path) continue;
    // A line such as "r/r 37:" has its type in the first three columns; the inode runs from column
    // 4 up to the colon at 6, which gives "37".
    const std::string inode = line.substr(4, line.find(':') - 4);
    const std::string istat = test::RunTool("istat " + ShellQuote(image) + " " + inode).output;
    const std::size_t at = istat.find("File Attributes: ");
    // 17 is the length of "File Attributes: ", so the result is the rest of that line without its
    // newline.
    return at == std::string::npos ? "" : istat.substr(at + 17, istat.find('\n', at) - at - 17);
  }
  return "";
}

void BuildTree(const std::string& path, unsigned cluster_shift) {
  ExfatImageBuilder b({.cluster_shift = cluster_shift, .label = u"CHANGE"});
  b.File("one.txt", {.size = 10});
  // 255 characters at 15 to a name entry make 17 entries; with the file and stream entries that is
  // 19 of 32 bytes, 608 in all, more than one 512-byte cluster holds.
  b.File(std::string(251, 'L') + ".txt", {.size = 10});  // a set of 19 entries, crossing clusters
  b.Dir("Sub Folder");
  b.File("Sub Folder/two.txt", {.size = 3000, .layout = ExfatLayout::kFragmented});
  b.File("Sub Folder/three.txt", {.size = 3000, .layout = ExfatLayout::kContiguous});
  b.WriteTo(path);
}

TEST(ExfatChange, ARunWritesOnlyAttributeFieldsAndChecksumsAndFsckFindsItClean) {
  // With 512-byte sectors, shift 0 gives 512-byte clusters and shift 3 gives 4096-byte ones, so
  // the long set is written both across a cluster border and in larger clusters.
  for (unsigned cluster_shift : {0u, 3u}) {
    SCOPED_TRACE(cluster_shift);
    ScratchDir dir;
    const std::string img = dir.Path("x.img");
    BuildTree(img, cluster_shift);
    const auto before = ReadFileBytes(img);
    // The first pattern takes the two files in the root, the second the two in "Sub Folder"
    // through its short alias; together they make the four sets counted below.
    for (const char* pattern : {"*.TXT", "SUBFOL~1\\*.*"}) {
      const test::ProgramRun run = test::RunBounded({MORVAL_BINARY, "--drive", "E:=" + img, pattern, "+R+H+S-A"});
      EXPECT_EQ(run.exit_code, 0) << run.Describe();
    }
    const auto after = ReadFileBytes(img);
    // Four sets: bytes 2-4 of each file entry, nothing else (the boot sector's VolumeDirty
    // was set and cleared again).
    const std::vector<std::size_t> changed = Differences(before, after);
    std::set<std::size_t> sets;
    for (const std::size_t at : changed) {
      // Directory entries are 32 bytes and aligned in the image, so the remainder is the position
      // inside an entry: 2 and 3 are the set checksum, 4 is the low byte of the attributes.
      EXPECT_GE(at % 32, 2u) << at;
      EXPECT_LE(at % 32, 4u) << at;
      // 0x85 is the type byte of a file entry in use, so a changed stream or name entry would fail
      // here.
      EXPECT_EQ(before[at - at % 32], 0x85) << at;
      // Storing the entry's start counts a file once, however many of its three bytes differ.
      sets.insert(at - at % 32);
    }
    EXPECT_EQ(sets.size(), 4u);
    const test::ToolRun fsck = test::RunTool("fsck.exfat -n " + ShellQuote(img));
    EXPECT_EQ(fsck.exit_code, 0) << fsck.output;
    EXPECT_EQ(IstatAttributes(img, "Sub Folder/two.txt"), "File, Read Only, Hidden, System");
    EXPECT_EQ(IstatAttributes(img, std::string(251, 'L') + ".txt"), "File, Read Only, Hidden, System");
  }
}

TEST(ExfatChange, VolumeDirtyIsSetForTheWritesAndClearedByFlush) {
  ScratchDir dir;
  const std::string img = dir.Path("x.img");
  BuildTree(img, 3);
  Mounted m = MountForWriting(img);
  ASSERT_NE(m.volume, nullptr);
  EXPECT_EQ(ReadFileBytes(img)[kVolumeFlags] & 2, 0);
  ASSERT_EQ(m.volume->SetAttributes({}, "ONE.TXT", AttrHidden), Status(kOk));
  // The image is read while the volume is still mounted, so the flag must have reached the file
  // before Flush is called.
  EXPECT_EQ(ReadFileBytes(img)[kVolumeFlags] & 2, 2);
  ASSERT_EQ(m.volume->Flush(), Status(kOk));
  EXPECT_EQ(ReadFileBytes(img)[kVolumeFlags] & 2, 0);
  EXPECT_EQ(test::RunTool("fsck.exfat -n " + ShellQuote(img)).exit_code, 0);
}

TEST(ExfatChange, AVolumeFoundDirtyIsLeftDirtyAndSaidSo) {
  ScratchDir dir;
  const std::string img = dir.Path("x.img");
  BuildTree(img, 3);
  // Sets the flag by overwriting one byte; conv=notrunc keeps the rest of the image. The boot
  // checksum leaves VolumeFlags out, so it still matches.
  test::RunTool("printf '\\002' | dd of=" + ShellQuote(img) + " bs=1 seek=106 conv=notrunc status=none");
  Mounted m = MountForWriting(img);
  ASSERT_NE(m.volume, nullptr);
  ASSERT_EQ(m.notes.size(), 1u);
  EXPECT_NE(m.notes[0].find("VolumeDirty"), std::string::npos);
  ASSERT_EQ(m.volume->SetAttributes({}, "ONE.TXT", AttrHidden), Status(kOk));
  ASSERT_EQ(m.volume->Flush(), Status(kOk));
  // Flush clears only a flag that this mount set itself; one found set may stand for damage from
  // earlier and has to survive.
  EXPECT_EQ(ReadFileBytes(img)[kVolumeFlags] & 2, 2);
}

TEST(ExfatChange, ASetChangedBehindTheListingIsLeftAlone) {
  ScratchDir dir;
  const std::string img = dir.Path("x.img");
  ExfatImageBuilder b({.label = u""});
  b.File("one.txt", {.size = 10});
  b.File("two.txt", {.size = 10});
  b.WriteTo(img);
  const std::uint64_t one = b.SetOffset("one.txt");
  Mounted m = MountForWriting(img);
  ASSERT_NE(m.volume, nullptr);
  // The listing has to come before the rename, because its slots describe the sets as they were
  // then.
  test::Listing l = test::ListDirectory(*m.volume, {});
  ASSERT_EQ(l.entries.size(), 2u);
  // Another program renames one.txt to onf.txt, checksum and all.
  {
    std::vector<std::uint8_t> bytes = ReadFileBytes(img);
    // 64 skips the file and stream entries, 2 the type and flags bytes of the name entry, and 4
    // the UTF-16 units of "on", which leaves the "e" of "one".
    bytes[one + 64 + 2 + 4] = 'f';
    // 96 bytes are the whole set of three entries: file, stream and one name. The sum is taken
    // after the letter changed and stored low byte first, so the set is valid again and only
    // differs from the listed one.
    const std::uint16_t sum = test::ExfatSetSum(bytes.data() + one, 96);
    bytes[one + 2] = static_cast<std::uint8_t>(sum);
    bytes[one + 3] = static_cast<std::uint8_t>(sum >> 8);
    std::FILE* f = std::fopen(img.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Taken after the rename, so the differences below are the volume's own writes.
  const auto before = ReadFileBytes(img);
  EXPECT_EQ(m.volume->ChangeEntry({}, l.entries[0].slot, AttrHidden), Status(DosError::kFileNotFound));
  EXPECT_EQ(m.volume->ChangeEntry({}, l.entries[1].slot, AttrHidden), Status(kOk));
  ASSERT_EQ(m.volume->Flush(), Status(kOk));
  const auto after = ReadFileBytes(img);
  // The set of one.txt lies before that of two.txt, so a write to it would give a smaller offset,
  // as would a boot sector flag left set.
  for (const std::size_t at : Differences(before, after)) EXPECT_GE(at, b.SetOffset("two.txt")) << at;
  // A slot no listing of this volume made is refused too.
  EntrySlot foreign;
  // The position is that of a real set, but the other fields keep their defaults, so a right
  // position alone must not be enough.
  foreign.position = one;
  EXPECT_EQ(m.volume->ChangeEntry({}, foreign, AttrHidden), Status(DosError::kFileNotFound));
  // Nor one whose pieces were bent: no entries, too many, or past the image.
  for (const auto& bend : std::vector<void (*)(EntrySlot&)>{
           [](EntrySlot& s) { s.stored[2] = 0; },
           [](EntrySlot& s) { s.stored[2] = 200; },
           [](EntrySlot& s) { s.position = 1ull << 40; },
       }) {
    // Each bend starts from a fresh copy of a slot that was accepted above, so the one altered
    // field is what gets it refused.
    EntrySlot bent = l.entries[1].slot;
    bend(bent);
    EXPECT_EQ(m.volume->ChangeEntry({}, bent, AttrSystem), Status(DosError::kFileNotFound));
  }
}

TEST(ExfatChange, AWriteProtectedImageAnswers150AndIsNeverWritten) {
  ScratchDir dir;
  const std::string img = dir.Path("x.img");
  BuildTree(img, 3);
  ::chmod(img.c_str(), 0444);
  const auto before = ReadFileBytes(img);
  const test::ProgramRun run = test::RunBounded({MORVAL_BINARY, "--drive", "E:=" + img, "*.TXT", "+H"});
  EXPECT_EQ(run.exit_code, 150) << run.Describe();
  // The whole image is compared, so not even VolumeDirty may be set before the refusal.
  EXPECT_EQ(ReadFileBytes(img), before);
}

// mkfs.exfat's image written by exfat-fuse, then changed by a run.
TEST(ExfatChange, AFuseWrittenImageTakesTheChangeAndStaysClean) {
  ScratchDir dir;
  const std::string img = dir.Path("fuse.img");
  test::ExfatFuse fuse(img, 32 << 20);
  // A machine that cannot mount the image skips the test instead of failing it.
  if (!fuse.mounted()) GTEST_SKIP() << fuse.why_not();
  fuse.Dir("Camera Roll");
  fuse.File("Camera Roll/IMG 0001.jpeg", 50000);
  fuse.File("notes.txt", 10);
  // Unmounting comes before the image is read, so that the driver's writes are in it.
  fuse.Unmount();
  const auto before = ReadFileBytes(img);
  const test::ProgramRun run = test::RunBounded({MORVAL_BINARY, "--drive", "E:=" + img, "CAMERA~1\\*.*", "+R+H+S-A"});
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  const std::vector<std::size_t> changed = Differences(before, ReadFileBytes(img));
  // Without this check the loop below would also pass on an image the run never touched.
  EXPECT_FALSE(changed.empty());
  for (const std::size_t at : changed) EXPECT_TRUE(at % 32 >= 2 && at % 32 <= 4) << at;
  EXPECT_EQ(test::RunTool("fsck.exfat -n " + ShellQuote(img)).exit_code, 0);
  EXPECT_EQ(IstatAttributes(img, "Camera Roll/IMG 0001.jpeg"), "File, Read Only, Hidden, System");
}

}  // namespace
}  // namespace morval::exfat
