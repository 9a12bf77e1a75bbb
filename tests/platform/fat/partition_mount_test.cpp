// Mounting the partitions of GPT and MBR disks from memory: which file system a drive
// gets, and that a drive on a partition never reaches outside it.
#include <gtest/gtest.h>

#include "platform/disk/block_device.h"
#include "platform/fat/fat_volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/partition_builder.h"

namespace morval::fat {
namespace {

using test::Bytes;
using test::FatImageBuilder;
using test::FatLayout;
using test::PutBytes;
using test::PutMbrEntry;

Bytes SmallFat(int bits, const char* dir, std::uint32_t sector_bytes = 512) {
  FatLayout layout = bits == 12 ? FatLayout{12, sector_bytes, 1, 1, 2, 64, 400, 0xF8}
                                : FatLayout{16, sector_bytes, 1, 1, 2, 64, 5000, 0xF8};
  FatImageBuilder b(layout);
  b.Dir(dir);
  b.File("A.TXT", {.size = 10});
  return b.Build();
}

struct Mounted {
  std::unique_ptr<Volume> volume;
  int partition = -1;
  std::string reason;
  std::vector<std::string> notes;
  std::vector<std::string> root;  // the names of the root, "." and ".." left out
};

Mounted MountOf(const Bytes& disk, int partition, MemoryImage access = MemoryImage::kReadOnly) {
  Mounted m;
  auto device = disk::MakeMemoryDevice(disk, access == MemoryImage::kWritable ? disk::DeviceAccess::kWriteWhenPossible
                                                                          : disk::DeviceAccess::kReadOnly);
  Result<MountedPartition> r = MountFatPartition(std::move(device), partition, m.notes, &m.reason);
  if (!r.ok()) return m;
  m.partition = r->partition;
  m.volume = std::move(r->volume);
  m.root = test::ListDirectory(*m.volume, {}).Names();
  return m;
}

// A GPT disk: 1 Linux (nothing FAT in it), 2 EFI system with FAT12, 3 basic data with FAT16.
Bytes GptDisk(std::uint32_t sector_bytes = 512) {
  const std::uint64_t sectors = sector_bytes == 512 ? 12000 : 1500;
  Bytes disk = test::BuildGptDisk(sectors,
                                  {{test::kLinuxType, 40, 99},
                                   {test::kEspType, 100, 100 + 400 - 1},
                                   {test::kBasicDataType, 600, 600 + 5000 * 512 / sector_bytes - 1}},
                                  sector_bytes);
  PutBytes(disk, 100 * sector_bytes, SmallFat(12, "ESP", sector_bytes));
  PutBytes(disk, 600 * sector_bytes, SmallFat(16, "DATA", 512));
  return disk;
}

TEST(PartitionMount, WhichFileSystemEachDriveGets) {
  Bytes logical(8000 * 512, 0);
  PutMbrEntry(logical, 0, 0, 0x83, 10, 90);
  PutMbrEntry(logical, 0, 1, 0x05, 100, 7900);
  PutMbrEntry(logical, 100 * 512, 0, 0x0E, 1, 5000);  // 5: FAT16
  PutMbrEntry(logical, 100 * 512, 1, 0x05, 5100, 500);
  PutMbrEntry(logical, 5200 * 512, 0, 0x01, 1, 400);  // 6: FAT12
  PutBytes(logical, 101 * 512, SmallFat(16, "FIVE"));
  PutBytes(logical, 5201 * 512, SmallFat(12, "SIX"));
  const Bytes gpt = GptDisk();
  struct Case {
    const char* what;
    const Bytes& disk;
    int asked;
    int found;  // -1: refused with `says`
    const char* says;
  } cases[] = {
      {"GPT: the first FAT partition", gpt, 0, 2, "ESP"},
      {"GPT entry 3", gpt, 3, 3, "DATA"},
      {"GPT entry 1", gpt, 1, -1, "partition 1: not a FAT file system (bytes per sector is not 512, 1024, 2048 or 4096)"},
      {"GPT entry 4", gpt, 4, -1, "partition 4 does not exist"},
      {"MBR: the first FAT partition is logical", logical, 0, 5, "FIVE"},
      {"MBR logical 6", logical, 6, 6, "SIX"},
      {"MBR extended", logical, 2, -1,
       "partition 2 is an extended partition: it holds logical partitions, not a file system"},
      {"MBR logical 7", logical, 7, -1, "partition 7 does not exist"},
  };
  for (const Case& c : cases) {
    const Mounted m = MountOf(c.disk, c.asked);
    EXPECT_EQ(m.partition, c.found) << c.what << ": " << m.reason;
    if (c.found < 0) {
      EXPECT_EQ(m.reason, c.says) << c.what;
      continue;
    }
    EXPECT_EQ(m.root, (std::vector<std::string>{c.says, "A.TXT"})) << c.what;
  }
}

TEST(PartitionMount, A4KnDiskTakesItsSectorSizeFromTheTableAndTheBpb) {
  const Mounted gpt = MountOf(GptDisk(4096), 0);
  EXPECT_EQ(gpt.partition, 2) << gpt.reason;
  EXPECT_EQ(gpt.root, (std::vector<std::string>{"ESP", "A.TXT"}));
  // An MBR does not say its sector size: the BPB at sector 10 of 4096 bytes does.
  Bytes mbr(500 * 4096, 0);
  PutMbrEntry(mbr, 0, 0, 0x01, 10, 400);
  PutBytes(mbr, 10 * 4096, SmallFat(12, "BIG", 4096));
  const Mounted m = MountOf(mbr, 1);
  EXPECT_EQ(m.root, (std::vector<std::string>{"BIG", "A.TXT"})) << m.reason;
}

TEST(PartitionMount, ADamagedPrimaryGptIsReadThroughItsBackupAndSaysSo) {
  Bytes disk = GptDisk();
  disk[512 + 20] ^= 0xFF;  // inside the header's CRC range
  const Mounted m = MountOf(disk, 3);
  EXPECT_EQ(m.root, (std::vector<std::string>{"DATA", "A.TXT"})) << m.reason;
  EXPECT_EQ(m.notes, std::vector<std::string>{"the primary GPT header is damaged (header CRC32 does not match); read "
                                              "the backup header at sector 11999"});
}

// A FAT16 that claims 32,768 sectors in a partition of 32, the next partition behind it:
// mounted read-only, every change refused, no byte outside the partition written.
TEST(PartitionMount, AFileSystemLargerThanItsPartitionIsReadOnlyAndStaysInside) {
  // One FAT of 16 sectors and the root right behind it: the root lies inside the partition.
  FatImageBuilder big(FatLayout{16, 512, 8, 1, 1, 64, 32768, 0xF8});
  big.File("A.TXT");
  Bytes fs = big.Build();
  fs.resize(32 * 512);
  Bytes disk(200 * 512, 0);
  PutMbrEntry(disk, 0, 0, 0x06, 8, 32);
  PutMbrEntry(disk, 0, 1, 0x83, 40, 100);
  PutBytes(disk, 8 * 512, fs);
  std::fill(disk.begin() + 40 * 512, disk.begin() + 140 * 512, std::uint8_t{0xA5});
  auto shared = std::shared_ptr<disk::BlockDevice>(disk::MakeMemoryDevice(disk, disk::DeviceAccess::kWriteWhenPossible));
  std::vector<std::string> notes;
  std::string why;
  Result<MountedPartition> r = MountFatPartition(shared, 1, notes, &why);
  ASSERT_TRUE(r.ok()) << why;
  EXPECT_EQ(notes, std::vector<std::string>{"the file system (16777216 bytes) is larger than partition 1 (16384 "
                                            "bytes): mounted read-only, the part past its end cannot be read"});
  EXPECT_EQ(r->volume->SetAttributes({}, "A.TXT", 0x21), Status(DosError::kWriteProtected));
  // Everything the volume reads stays in the window; what lies past it is damage.
  EXPECT_EQ(test::ListDirectory(*r->volume, {}).Names(), std::vector<std::string>{"A.TXT"});
  (void)r->volume->Figures({});
  Bytes after(disk.size());
  ASSERT_TRUE(shared->Read(0, after).ok());
  EXPECT_TRUE(after == disk);
}

// A BPB of 5,000 sectors in partitions of 5,000 and of 4,999: the first is written as
// any other, the second, one sector short, is mounted read-only and said so.
TEST(PartitionMount, ABpbOneSectorLargerThanItsPartitionIsReadOnly) {
  const Bytes fs = SmallFat(16, "SUB");
  ASSERT_EQ(fs.size(), 5000u * 512);
  struct Case {
    std::uint32_t partition_sectors;
    bool read_only;
  } cases[] = {{5000, false}, {4999, true}, {5001, false}};
  for (const Case& c : cases) {
    Bytes disk((8 + 5001 + 8) * 512, 0);
    PutMbrEntry(disk, 0, 0, 0x06, 8, c.partition_sectors);
    PutBytes(disk, 8 * 512, fs);
    auto shared = std::shared_ptr<disk::BlockDevice>(disk::MakeMemoryDevice(disk, disk::DeviceAccess::kWriteWhenPossible));
    std::vector<std::string> notes;
    std::string why;
    Result<MountedPartition> r = MountFatPartition(shared, 1, notes, &why);
    ASSERT_TRUE(r.ok()) << why;
    EXPECT_EQ(notes.size(), c.read_only ? 1u : 0u) << c.partition_sectors;
    EXPECT_EQ(r->volume->SetAttributes({}, "A.TXT", 0x21),
              c.read_only ? Status(DosError::kWriteProtected) : Status(kOk))
        << c.partition_sectors;
  }
}

}  // namespace
}  // namespace morval::fat
