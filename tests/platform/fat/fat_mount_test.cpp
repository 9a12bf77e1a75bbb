// Mounting FAT images: which file system is found where, and why a mount is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/disk/block_device.h"
#include "platform/fat/fat_volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::fat {
namespace {

using test::BuildMbrDisk;
using test::FatImageBuilder;
using test::FatLayout;
using test::MbrPartition;
using test::ScratchDir;

FatVolume* AsFat(Volume* v) { return dynamic_cast<FatVolume*>(v); }

// A layout whose data area holds exactly `clusters` clusters, its FAT written `bits` wide.
std::optional<FatLayout> LayoutWithClusters(int bits, std::uint32_t clusters) {
  FatLayout layout{bits, 512, 1, 1, 2, 512, 0, 0xF8};
  if (bits == 32) layout = FatLayout{32, 512, 1, 32, 2, 0, 0, 0xF8};
  for (std::uint32_t total = clusters; total < clusters + 2000; ++total) {
    layout.total_sectors = total;
    if (FatImageBuilder(layout).PlannedClusterCount() == clusters) return layout;
  }
  return std::nullopt;
}

struct MountAttempt {
  bool mounted = false;
  std::string reason;
  int fat_bits = 0;
};

MountAttempt TryMount(const std::string& path, int partition = 0) {
  MountAttempt a;
  Result<std::unique_ptr<Volume>> v = fat::OpenFatImage(path, {.partition = partition}, &a.reason);
  a.mounted = v.ok();
  if (a.mounted) a.fat_bits = AsFat(v->get())->fat_bits();
  return a;
}

TEST(FatMount, ImagesMadeByMkfsMountWithTheirWidthAndSize) {
  for (int bits : {12, 16, 32}) {
    ScratchDir dir;
    std::string img = dir.Path("disk.img");
    test::MakeImageWithMtools(img, bits, {"DOS"}, {{"DOS\\README.TXT", "hello"}});
    std::unique_ptr<Volume> v = test::MountImage(img);
    ASSERT_NE(v, nullptr) << bits;
    EXPECT_EQ(AsFat(v.get())->fat_bits(), bits);
    // fsck.fat's last line: "disk.img: 2 files, 3/2847 clusters"
    std::string fsck = test::RunTool("fsck.fat -n " + test::ShellQuote(img)).output;
    std::string total = fsck.substr(fsck.rfind('/') + 1);
    Result<DiskFigures> f = v->Figures({});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->total_clusters, std::stoul(total)) << fsck;
  }
}

// The cluster count alone tells FAT12 from FAT16 (4085 is the first FAT16 count); a
// 32-bit FAT is known by its layout, even with fewer clusters than FAT32 should have,
// as mkfs.fat -F 32 makes on small disks.
TEST(FatMount, WidthFollowsTheClusterCount) {
  struct Case {
    int written_bits;
    std::uint32_t clusters;
    int expected_bits;  // 0: refused
  } cases[] = {
      {12, 4084, 12}, {16, 4085, 16}, {16, 65524, 16}, {16, 65525, 0}, {32, 65525, 32}, {32, 5000, 32},
  };
  for (const Case& c : cases) {
    std::optional<FatLayout> layout = LayoutWithClusters(c.written_bits, c.clusters);
    ASSERT_TRUE(layout) << c.clusters;
    ScratchDir dir;
    FatImageBuilder(*layout).WriteTo(dir.Path("disk.img"));
    MountAttempt a = TryMount(dir.Path("disk.img"));
    EXPECT_EQ(a.fat_bits, c.expected_bits) << c.clusters << " clusters: " << a.reason;
    if (c.expected_bits == 0) {
      EXPECT_EQ(a.reason, "not a FAT file system (too many clusters for FAT16)");
    }
  }
}

// A FAT shorter than the data area needs limits the clusters to the entries it holds
// (less the two reserved), as Linux does: no cluster is used that the FAT cannot chain.
TEST(FatMount, AFatTooShortForTheDataAreaLimitsTheClusters) {
  struct Case {
    int bits;
    std::size_t offset;
    std::vector<std::uint8_t> fat_sectors;
    std::uint64_t clusters;
  } cases[] = {
      {16, 22, {16, 0}, 16 * 512 / 2 - 2},          // 4,094 of some 8,000
      {32, 36, {0xF4, 0x01, 0, 0}, 500 * 512 / 4 - 2},  // 63,998 of some 66,000
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    FatImageBuilder(c.bits).PatchBoot(c.offset, c.fat_sectors).WriteTo(dir.Path("disk.img"));
    Result<std::unique_ptr<Volume>> v = fat::OpenFatImage(dir.Path("disk.img"), {});
    ASSERT_TRUE(v.ok()) << c.bits;
    EXPECT_EQ(AsFat(v->get())->fat_bits(), c.bits);
    Result<DiskFigures> f = (*v)->Figures({});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->total_clusters, c.clusters) << c.bits;
  }
}

TEST(FatMount, AbsurdBootSectorsAreRefusedWithAReason) {
  struct Case {
    const char* what;
    int bits;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"0 bytes per sector", 12, 11, {0, 0}, "bytes per sector is not 512, 1024, 2048 or 4096"},
      {"768 bytes per sector", 16, 11, {0x00, 0x03}, "bytes per sector is not 512, 1024, 2048 or 4096"},
      {"3 sectors per cluster", 12, 13, {3}, "sectors per cluster is not a power of two"},
      {"0 sectors per cluster", 32, 13, {0}, "sectors per cluster is not a power of two"},
      {"no reserved sectors", 16, 14, {0, 0}, "no reserved sectors"},
      {"no FATs", 12, 16, {0}, "no FAT"},
      {"media byte", 12, 21, {0x12}, "unknown media byte"},
      {"total sectors 0", 12, 19, {0, 0}, "no sectors"},
      {"FAT size 0 (FAT32)", 32, 36, {0, 0, 0, 0}, "FAT size is 0"},
      {"no root entries", 16, 17, {0, 0}, "no root directory"},
      {"root entries on FAT32", 32, 17, {0, 2}, "FAT32 with a fixed root directory"},
      {"FATs larger than the disk", 12, 22, {0xFF, 0x7F}, "no data area"},
      {"root cluster 0", 32, 44, {0, 0, 0, 0}, "root cluster out of range"},
      {"root cluster past the end", 32, 44, {0xFF, 0xFF, 0xFF, 0x0F}, "root cluster out of range"},
      {"active FAT 5 of 2", 32, 40, {0x85, 0}, "the FAT in use does not exist"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    FatImageBuilder(c.bits).PatchBoot(c.offset, c.bytes).WriteTo(dir.Path("disk.img"));
    MountAttempt a = TryMount(dir.Path("disk.img"));
    EXPECT_FALSE(a.mounted) << c.what;
    EXPECT_EQ(a.reason, std::string("not a FAT file system (") + c.reason + ")") << c.what;
  }
}

TEST(FatMount, WhatIsNoFatFileSystemAtAllSaysSo) {
  ScratchDir dir;
  std::vector<std::uint8_t> boot_start = FatImageBuilder(12).Build();
  boot_start.resize(100);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty file", {}, "not a FAT file system (the image is too small)"},
      {"100 bytes of a boot sector", boot_start, "not a FAT file system (the image is too small)"},
      {"zeros", std::vector<std::uint8_t>(65536), "not a FAT file system (bytes per sector is not 512, 1024, 2048 or 4096)"},
      {"an MBR with no FAT partition", BuildMbrDisk({{0x83, std::vector<std::uint8_t>(4096, 0x11)}}),
       "no FAT partition on the disk"},
  };
  for (const Case& c : cases) {
    test::WriteImageFile(dir.Path("x.img"), c.bytes);
    MountAttempt a = TryMount(dir.Path("x.img"));
    EXPECT_FALSE(a.mounted) << c.what;
    EXPECT_EQ(a.reason, c.reason) << c.what;
  }
}

TEST(FatMount, PartitionsOfAnMbrDisk) {
  std::vector<std::uint8_t> floppy = FatImageBuilder(12).Dir("ONE").Build();
  std::vector<std::uint8_t> hard = FatImageBuilder(16).Dir("TWO").Build();
  ScratchDir dir;
  std::string img = dir.Path("disk.img");
  // Slot 1 is Linux data, slot 2 a FAT12 of type 83 (found by its boot sector), slot 3
  // empty, slot 4 the FAT16.
  test::WriteImageFile(img, BuildMbrDisk({{0x83, std::vector<std::uint8_t>(8192, 0x5A)},
                                          {0x83, floppy},
                                          {0x00, {}},
                                          {0x06, hard}}));
  struct Case {
    int partition;
    int fat_bits;  // 0: refused
    const char* first_dir_or_reason;
  } cases[] = {
      {0, 12, "ONE"},
      {1, 0, "partition 1: not a FAT file system (bytes per sector is not 512, 1024, 2048 or 4096)"},
      {2, 12, "ONE"},
      {3, 0, "partition 3 does not exist"},
      {4, 16, "TWO"},
      {5, 0, "partition 5 does not exist"},
      {-1, 0, "partition -1 does not exist"},
  };
  for (const Case& c : cases) {
    std::string why;
    Result<std::unique_ptr<Volume>> v = fat::OpenFatImage(img, {.partition = c.partition}, &why);
    ASSERT_EQ(v.ok(), c.fat_bits != 0) << c.partition << ": " << why;
    if (!v.ok()) {
      EXPECT_EQ(why, c.first_dir_or_reason);
      continue;
    }
    EXPECT_EQ(AsFat(v->get())->fat_bits(), c.fat_bits);
    EXPECT_EQ(test::ListDirectory(**v, {}).Names(), std::vector<std::string>{c.first_dir_or_reason});
  }
}

TEST(FatMount, PartitionTablesThatLie) {
  std::vector<std::uint8_t> fs = FatImageBuilder(12).Build();
  struct Case {
    const char* what;
    std::vector<MbrPartition> partitions;
    int partition;
    const char* reason;
  } cases[] = {
      {"start past the end", {{0x06, {}, 900000, 1000}}, 1, "partition 1 lies outside the image"},
      {"only partition past the end", {{0x0C, {}, 900000, 1000}}, 0, "partition 1 lies outside the image"},
      {"GPT without its headers",
       {{0xEE, {}, 1, 1000}},
       0,
       "a GPT disk whose headers are both damaged (primary: the header lies past the end of the disk; backup: no "
       "\"EFI PART\" signature)"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    test::WriteImageFile(dir.Path("disk.img"), BuildMbrDisk(c.partitions));
    MountAttempt a = TryMount(dir.Path("disk.img"), c.partition);
    EXPECT_FALSE(a.mounted) << c.what;
    EXPECT_EQ(a.reason, c.reason) << c.what;
  }
  // A superfloppy has no partitions to choose from.
  ScratchDir dir;
  test::WriteImageFile(dir.Path("floppy.img"), fs);
  EXPECT_EQ(TryMount(dir.Path("floppy.img"), 1).reason, "the image has no partition table");
}

// A partition whose length runs past the end of the disk mounts; what lies beyond the
// end answers 162 when it is read.
TEST(FatMount, PartitionCutShortByTheEndOfTheDisk) {
  FatImageBuilder b(16);
  b.Dir("EARLY");
  b.Files("EARLY", "E", 3);
  b.File("BIG.DAT", {.size = 6 * 1024 * 1024});
  b.Dir("LATE");
  std::vector<std::uint8_t> fs = b.Build();
  fs.resize(fs.size() / 2);
  ScratchDir dir;
  test::WriteImageFile(dir.Path("disk.img"), BuildMbrDisk({{0x06, fs, 0, 16384}}));
  std::unique_ptr<Volume> v = test::MountImage(dir.Path("disk.img"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(test::ListDirectory(*v, {}).Names(), (std::vector<std::string>{"EARLY", "BIG.DAT", "LATE"}));
  EXPECT_EQ(test::ListDirectory(*v, {"EARLY"}).entries.size(), 5u);
  EXPECT_EQ(test::ListDirectory(*v, {"LATE"}).open, Status(DosError::kGeneralFailure));
  EXPECT_TRUE(v->Figures({}).ok());
}

// An MBR written by hand, the file system put behind it by mkfs.fat --offset, and a
// directory added by mtools through the same offset.
TEST(FatMount, MbrDiskMadeWithMkfsOffset) {
  ScratchDir dir;
  std::string img = dir.Path("disk.img");
  std::vector<std::uint8_t> mbr(1024 * 1024);
  std::uint8_t entry[16] = {0x80, 0xFE, 0xFF, 0xFF, 0x0E, 0xFE, 0xFF, 0xFF, 0x00, 0x08, 0, 0, 0x00, 0x80, 0, 0};
  std::copy(std::begin(entry), std::end(entry), mbr.begin() + 446);  // LBA 2048, 32768 sectors
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  mbr.resize(1024 * 1024 + 16 * 1024 * 1024);
  test::WriteImageFile(img, mbr);
  std::string q = test::ShellQuote(img);
  ASSERT_EQ(test::RunTool("mkfs.fat -F 16 --offset=2048 " + q + " 16384").exit_code, 0);
  ASSERT_EQ(test::RunTool("mmd -i " + q + "@@1M ::/INSIDE").exit_code, 0);
  std::unique_ptr<Volume> v = test::MountImage(img);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(AsFat(v.get())->fat_bits(), 16);
  EXPECT_EQ(test::ListDirectory(*v, {}).Names(), std::vector<std::string>{"INSIDE"});
}

TEST(FatMount, FilesThatCannotBeOpened) {
  ScratchDir dir;
  EXPECT_EQ(TryMount(dir.Path("missing.img")).reason, "cannot open: No such file or directory");
  EXPECT_EQ(TryMount(dir.path()).reason, "not an image file or a block device");
  // A fifo with no writer and a character device: judged by the open descriptor,
  // which never waits for a writer.
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(TryMount(dir.Path("fifo")).reason, "not an image file or a block device");
  EXPECT_EQ(TryMount("/dev/null").reason, "not an image file or a block device");
}

// Readers share an image; a writer has it alone.
TEST(FatMount, AWriterHasTheImageAloneAndReadersShareIt) {
  ScratchDir dir;
  std::string img = dir.Path("disk.img");
  FatImageBuilder(12).WriteTo(img);
  std::unique_ptr<Volume> first = test::MountImage(img);
  ASSERT_NE(first, nullptr);
  std::string why;
  Result<std::unique_ptr<Volume>> second = fat::OpenFatImage(img, {}, &why);
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(why.rfind("image is in use by another program", 0), 0u) << why;
  EXPECT_FALSE(fat::OpenFatImage(img, {.read_only = true}).ok());
  first.reset();
  Result<std::unique_ptr<Volume>> reader = fat::OpenFatImage(img, {.read_only = true});
  ASSERT_TRUE(reader.ok());
  EXPECT_TRUE(fat::OpenFatImage(img, {.use = disk::ImageUse::kRead}).ok());
  EXPECT_TRUE(fat::OpenFatImage(img, {.use = disk::ImageUse::kReadThenWrite}).ok());
  EXPECT_FALSE(fat::OpenFatImage(img, {}, &why).ok());
  reader->reset();
  EXPECT_TRUE(fat::OpenFatImage(img, {}).ok());
}

// The browser reads shared and takes the image alone for the length of a change: while
// another reader holds it the change is refused (5) and nothing is written; once done
// (Flush) it shares the image again.
TEST(FatMount, AChangeTakesASharedImageAloneUntilItIsFlushed) {
  ScratchDir dir;
  std::string img = dir.Path("disk.img");
  FatImageBuilder b(12);
  b.File("A.TXT");
  b.WriteTo(img);
  const std::vector<std::uint8_t> before = test::ReadFileBytes(img);
  Result<std::unique_ptr<Volume>> browser = fat::OpenFatImage(img, {.use = disk::ImageUse::kReadThenWrite});
  ASSERT_TRUE(browser.ok());
  {
    Result<std::unique_ptr<Volume>> other = fat::OpenFatImage(img, {.use = disk::ImageUse::kRead});
    ASSERT_TRUE(other.ok());
    EXPECT_EQ((*browser)->SetAttributes({}, "A.TXT", 0x21), Status(DosError::kAccessDenied));
    EXPECT_TRUE(before == test::ReadFileBytes(img));
  }
  EXPECT_TRUE((*browser)->SetAttributes({}, "A.TXT", 0x21).ok());
  EXPECT_FALSE(fat::OpenFatImage(img, {.use = disk::ImageUse::kRead}).ok());
  EXPECT_TRUE((*browser)->Flush().ok());
  EXPECT_TRUE(fat::OpenFatImage(img, {.use = disk::ImageUse::kRead}).ok());
  EXPECT_EQ(test::MattribLetters(img, "A.TXT"), "RA");
}

// Another program cuts the image short after it was opened: a write past the new end
// (wholly or in part) is refused and the file keeps the length it was cut to; a write
// inside it still goes through.
TEST(FatMount, AWriteNeverGrowsAnImageCutShortSinceItWasOpened) {
  ScratchDir dir;
  const std::string img = dir.Path("disk.img");
  FatImageBuilder(12).WriteTo(img);
  std::string why;
  Result<disk::OpenedImage> opened = disk::OpenImage(img, disk::ImageUse::kWrite, why);
  ASSERT_TRUE(opened.ok()) << why;
  disk::BlockDevice& device = *opened->device;
  ASSERT_EQ(device.Size(), 1474560u);
  ASSERT_EQ(::truncate(img.c_str(), 8192), 0);

  const std::vector<std::uint8_t> sector(512, 0xA5);
  struct Case {
    std::uint64_t offset;
    bool written;
  } cases[] = {{9728, false}, {8192, false}, {7936 + 1, false}, {7680, true}, {1474560 - 512, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(device.Write(c.offset, sector).ok(), c.written) << c.offset;
    EXPECT_EQ(test::ReadFileBytes(img).size(), 8192u) << c.offset;
  }
  EXPECT_EQ(test::ReadFileBytes(img)[7680], 0xA5);
}

}  // namespace
}  // namespace morval::fat
