// Where exFAT is found and how the program shows it: a superfloppy, an MBR partition of
// type 07, a GPT basic-data partition on 512- and 4096-byte sectors; --partitions names
// it with its label; --json gives the long name beside the alias; a change on a
// partition stays inside it.
#include <gtest/gtest.h>

#include <fstream>

#include "support/bounded_run.h"
#include "support/exfat_image_builder.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/partition_builder.h"
#include "support/shell.h"

namespace morval::test {
namespace {

// A cluster_shift of 3 puts eight sectors in a cluster: 4096 bytes with the default 512-byte
// sectors, 32768 with sector_shift 12. The 40000-byte photo so takes ten clusters on the first
// card and two on the second.
Bytes Card(unsigned sector_shift = 9) {
  ExfatImageBuilder b({.sector_shift = sector_shift, .cluster_shift = 3, .label = u"MY CARD"});
  b.Dir("DCIM");
  b.Dir("DCIM/100 Camera");
  b.File("DCIM/100 Camera/Holiday Photo 1.jpeg", {.size = 40000});
  b.File("notes.txt", {.size = 10});
  return b.Build();
}

// The stream is a temporary, closed at the end of the statement, so the bytes have left its buffer
// before a child process opens the image.
void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

Bytes GptWith(const Bytes& fs, std::uint32_t sector_bytes) {
  // The partition starts at byte 1048576 whatever the sector size: sector 2048 of 512 bytes,
  // sector 256 of 4096.
  const std::uint64_t first = 2048 * 512 / sector_bytes;
  const std::uint64_t count = fs.size() / sector_bytes;
  // GPT's last sector is inclusive, hence the - 1. The 64 sectors after it leave space at the
  // disk's end, where GPT keeps its backup table.
  Bytes disk = BuildGptDisk(first + count + 64, {{kBasicDataType, first, first + count - 1}}, sector_bytes);
  PutBytes(disk, first * sector_bytes, fs);
  return disk;
}

// An MBR disk of the file systems given, each from sector 2048 on or right after the last.
Bytes MbrWith(const std::vector<std::pair<std::uint8_t, Bytes>>& parts) {
  std::uint64_t total = 2048;
  for (const auto& [type, fs] : parts) total += fs.size() / 512;
  Bytes disk(total * 512, 0);
  std::uint32_t at = 2048;
  int slot = 0;
  for (const auto& [type, fs] : parts) {
    PutMbrEntry(disk, 0, slot++, type, at, static_cast<std::uint32_t>(fs.size() / 512));
    // The ull makes the product 64 bits wide; in 32 bits it would wrap from sector 8388608 on, at
    // 4 GB.
    PutBytes(disk, at * 512ull, fs);
    at += static_cast<std::uint32_t>(fs.size() / 512);
  }
  return disk;
}

// A partition of 0 means that no --partition is passed and the program has to find the volume by
// itself. The disk is a plain function pointer, so the lambdas below can capture nothing.
struct MountCase {
  const char* what;
  Bytes (*disk)();
  int partition;
  const char* partitions_line;  // what --partitions says of the exFAT volume
};

const MountCase kCases[] = {
    {"superfloppy", [] { return Card(); }, 0, "superfloppy  exFAT \"MY CARD\""},
    {"MBR type 07", [] { return MbrWith({{0x07, Card()}}); }, 0,
     "07 HPFS/NTFS/exFAT  exFAT \"MY CARD\""},
    {"MBR: FAT first, exFAT second",
     [] {
       // The FAT volume takes the first slot and exFAT follows right behind it, so the case asks
       // for partition 2, counted from 1.
       FatImageBuilder fat(12);
       fat.File("FAT.TXT");
       return MbrWith({{0x01, fat.Build()}, {0x07, Card()}});
     },
     2, "exFAT \"MY CARD\""},
    {"GPT basic data, 512-byte sectors", [] { return GptWith(Card(), 512); }, 0, "exFAT \"MY CARD\""},
    {"GPT basic data, 4096-byte sectors", [] { return GptWith(Card(12), 4096); }, 0, "exFAT \"MY CARD\""},
};

TEST(ExfatMount, FoundWhereverACardKeepsIt) {
  for (const MountCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string img = dir.Path("disk.img");
    Write(img, c.disk());
    // The find and the later change both start from these arguments, so they address the same
    // volume.
    std::vector<std::string> argv = {MORVAL_BINARY, "--drive", "E:=" + img};
    if (c.partition != 0) {
      argv.push_back("--partition");
      argv.push_back("E:=" + std::to_string(c.partition));
    }
    std::vector<std::string> find = argv;
    // The pattern matches the alias: the stored extension is jpeg, cut to JPE in HOLIDA~1.JPE.
    find.insert(find.end(), {"*.JPE", "/F"});
    const ProgramRun run = RunBounded(find);
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_NE(run.out.find("E:\\DCIM\\100CAM~1\n HOLIDA~1.JPE           40000 bytes"), std::string::npos) << run.out;
    const ProgramRun parts = RunBounded({MORVAL_BINARY, "--partitions", img});
    EXPECT_EQ(parts.exit_code, 0) << parts.Describe();
    EXPECT_NE(parts.out.find(c.partitions_line), std::string::npos) << parts.out;
    // A change on the partition writes inside it, and only there.
    const Bytes before = ReadFileBytes(img);
    std::vector<std::string> change = argv;
    change.insert(change.end(), {"NOTES.TXT", "+H"});
    EXPECT_EQ(RunBounded(change).exit_code, 0);
    const Bytes after = ReadFileBytes(img);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    EXPECT_GE(changed, 1u);
    // Hiding the file alters one attribute byte in its entry set, and the set's 16-bit checksum
    // has to follow, which alters one or two bytes more.
    EXPECT_LE(changed, 3u);
  }
}

// mkfs.exfat's own image, with no label, whole and inside partition 1 of an sfdisk disk.
TEST(ExfatMount, MkfsImagesMountWholeAndAsAPartition) {
  ScratchDir dir;
  // The partition's 20480 sectors are 10 MB, room for the 8 MB image, and seek=2048 puts it at the
  // partition's first sector. Without conv=notrunc dd would cut the disk off where the copy ends.
  const ToolRun made = RunTool("cd " + ShellQuote(dir.path()) +
                               " && truncate -s 8M exfat.img && mkfs.exfat exfat.img >/dev/null"
                               " && truncate -s 16M disk.img && echo 'start=2048,size=20480,type=7' | sfdisk -q disk.img"
                               " && dd if=exfat.img of=disk.img bs=512 seek=2048 conv=notrunc status=none");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  for (const char* image : {"exfat.img", "disk.img"}) {
    SCOPED_TRACE(image);
    // No --partition is given for either image, so in disk.img the volume has to be found through
    // the partition table.
    const ProgramRun list = RunBounded({MORVAL_BINARY, "--drive", "A:=" + dir.Path(image), "*.*"});
    EXPECT_EQ(list.exit_code, 0) << list.Describe();
    EXPECT_EQ(list.err, "");
    EXPECT_TRUE(list.out.ends_with("Listing files that match *.*\nNo matching files found\n")) << list.out;
    const ProgramRun parts = RunBounded({MORVAL_BINARY, "--partitions", dir.Path(image)});
    EXPECT_NE(parts.out.find("exFAT (no label)"), std::string::npos) << parts.out;
  }
}

TEST(ExfatMount, JsonGivesTheLongNameBesideTheAlias) {
  ScratchDir dir;
  const std::string img = dir.Path("card.img");
  Write(img, Card());
  const ProgramRun run = RunBounded({MORVAL_BINARY, "--json", "--drive", "E:=" + img, "*.*", "/F"});
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  // Each backslash of the path is doubled once by JSON and again by the C++ literal, so four here
  // stand for one.
  EXPECT_NE(run.out.find("\"path\":\"E:\\\\DCIM\\\\100CAM~1\\\\HOLIDA~1.JPE\",\"name\":\"HOLIDA~1.JPE\","
                         "\"long_name\":\"Holiday Photo 1.jpeg\""),
            std::string::npos)
      << run.out;
  // The label entry marked as the label, with its text.
  EXPECT_NE(run.out.find("\"attr\":8,\"attributes\":[\"label\"]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"label\":\"MY CARD\"}"), std::string::npos) << run.out;
  const std::string json = dir.Path("out.json");
  std::ofstream(json) << run.out;
  // The searches above see only fragments; this checks the whole output as JSON.
  const ToolRun check = CheckJsonLines(json);
  EXPECT_EQ(check.exit_code, 0) << check.output;
}

}  // namespace
}  // namespace morval::test
