// The partition tables of today's disks, parsed from bytes: GPT with its checks and its
// backup, MBR with the chain of logical partitions, and the damage each can hold.
#include "platform/disk/partition_table.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/dos/le_bytes.h"
#include "platform/fat/fat_boot.h"
#include "support/partition_builder.h"

namespace morval::disk {
namespace {

using test::Bytes;
using test::BuildGptDisk;
using test::PutMbrEntry;

// The lambda keeps a reference to the vector, so the vector must outlive the returned DiskBytes; a
// temporary passed inside a ReadPartitionTable call lasts just long enough. The copy checks no
// bounds and the read always reports success, so the reader itself must stay within disk.size().
DiskBytes Over(const Bytes& disk) {
  return {disk.size(), [&disk](std::uint64_t offset, std::span<std::uint8_t> out) {
            std::memcpy(out.data(), disk.data() + offset, out.size());
            return true;
          },
          fat::DeclaredSectorBytes};
}

// "1:GPT:34+100" for each partition, to compare a table at a glance.
std::vector<std::string> Summary(const PartitionTable& t) {
  std::vector<std::string> lines;
  // Lines keep the order of t.partitions, so comparing two summaries checks the order as well as
  // the content.
  for (const Partition& p : t.partitions)
    lines.push_back(std::to_string(p.number) + ":" + SchemeName(p.scheme) + ":" + std::to_string(p.first_sector) + "+" +
                    std::to_string(p.sector_count));
  return lines;
}

using Lines = std::vector<std::string>;

// "123456789" is the usual check input for CRC-32. The length 9 leaves out the string's
// terminating zero, which would change the sum.
TEST(PartitionTable, Crc32IsTheOneOfZlib) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(std::span(reinterpret_cast<const std::uint8_t*>(text), 9)), 0xCBF43926u);
}

// Counts come from inclusive bounds, last - first + 1: 2081 - 34 + 1 = 2048, 5119 - 4096 + 1 =
// 1024, 5219 - 5120 + 1 = 100.
const Lines kThreeGpt = {"1:GPT:34+2048", "3:GPT:4096+1024", "4:GPT:5120+100"};

Bytes ThreeEntryGpt(std::uint32_t sector_bytes = 512) {
  // Entry 2 unused: the numbers of the others stay their places in the array.
  return BuildGptDisk(8192,
                      {{test::kEspType, 34, 2081}, {"", 0, 0}, {test::kBasicDataType, 4096, 5119},
                       {test::kLinuxType, 5120, 5219}},
                      sector_bytes);
}

// Each row damages a new disk and expects either the backup's partitions with one note or no
// partitions with a failure. Rows that alter a header field recompute the header CRC, since
// otherwise the CRC check would answer before the check under test. The signature row does not,
// and still gets the signature message: the signature is checked before the CRC.
TEST(PartitionTable, GptHeadersAndTheirDamage) {
  // The backup header is in the last of the 8192 sectors. Being a constant with a constant
  // initializer, this can be read by the lambdas below without a capture; with a capture they
  // would no longer convert to the plain function pointer in Case.
  const std::uint64_t last = 8191;
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    Lines partitions;
    const char* note;     // "" for none
    const char* failure;  // "" for a table that is read
  } cases[] = {
      {"sound", [](Bytes&) {}, kThreeGpt, "", ""},
      {"primary header CRC", [](Bytes& d) { d[512 + 16] ^= 1; }, kThreeGpt,
       "the primary GPT header is damaged (header CRC32 does not match); read the backup header at sector 8191", ""},
      {"primary signature", [](Bytes& d) { d[512] = 'X'; }, kThreeGpt,
       "the primary GPT header is damaged (no \"EFI PART\" signature); read the backup header at sector 8191", ""},
      {"primary revision",
       [](Bytes& d) {
         // The revision is at offset 8 of the header, which starts at byte 512, sector 1.
         PutLe32(d.data() + 512 + 8, 0x00020000);
         test::FixGptHeaderCrc(d, 1);
       },
       kThreeGpt, "the primary GPT header is damaged (unknown revision); read the backup header at sector 8191", ""},
      {"primary header size",
       [](Bytes& d) {
         // A header must fit in its sector, and 600 bytes is more than 512.
         PutLe32(d.data() + 512 + 12, 600);
         test::FixGptHeaderCrc(d, 1);
       },
       kThreeGpt,
       "the primary GPT header is damaged (header size out of range); read the backup header at sector 8191", ""},
      {"primary entry array", [](Bytes& d) { d[2 * 512 + 40] ^= 1; }, kThreeGpt,
       "the primary GPT header is damaged (entry array CRC32 does not match); read the backup header at sector 8191",
       ""},
      {"primary array past the end",
       [](Bytes& d) {
         // Offset 72 holds the array's first sector. From 8190 only two sectors are left on the
         // disk, 1024 bytes, which is less than the array needs.
         PutLe32(d.data() + 512 + 72, 8190);
         test::FixGptHeaderCrc(d, 1);
       },
       kThreeGpt,
       "the primary GPT header is damaged (the entry array runs past the end of the disk); read the backup header at "
       "sector 8191",
       ""},
      {"absurd entry count in both",
       [](Bytes& d) {
         // Both headers get the count, because a sound backup would otherwise supply the
         // partitions. Even at one byte an entry, 0xFFFFFFFF entries are nearly 4 GiB, far over
         // the limit of 1 MiB.
         for (std::uint64_t lba : {std::uint64_t{1}, last}) {
           PutLe32(d.data() + lba * 512 + 80, 0xFFFFFFFF);
           test::FixGptHeaderCrc(d, lba);
         }
       },
       {}, "",
       "a GPT disk whose headers are both damaged (primary: entry array larger than 1 MiB; backup: entry array larger "
       "than 1 MiB)"},
      {"both CRCs",
       [](Bytes& d) {
         // Offset 16 is the stored CRC itself, so one flipped bit there makes the sum wrong and
         // leaves every other field as it was.
         d[512 + 16] ^= 1;
         d[last * 512 + 16] ^= 1;
       },
       {}, "",
       "a GPT disk whose headers are both damaged (primary: header CRC32 does not match; backup: header CRC32 does not "
       "match)"},
      {"header that names another sector",
       [](Bytes& d) {
         // Offset 24 is the sector the header says it lies in: this one lies in sector 1 and says
         // 7.
         PutLe32(d.data() + 512 + 24, 7);
         test::FixGptHeaderCrc(d, 1);
       },
       kThreeGpt,
       "the primary GPT header is damaged (header names another sector as its own); read the backup header at sector "
       "8191",
       ""},
      {"backup header that names another sector",
       [](Bytes& d) {
         // The primary has to fail first, or the backup would not decide the result. The backup
         // then claims sector 8190 while it lies in 8191.
         d[512 + 16] ^= 1;
         PutLe32(d.data() + last * 512 + 24, static_cast<std::uint32_t>(last - 1));
         test::FixGptHeaderCrc(d, last);
       },
       {}, "",
       "a GPT disk whose headers are both damaged (primary: header CRC32 does not match; backup: header names another "
       "sector as its own)"},
      {"entry size no multiple of 8",
       [](Bytes& d) {
         // 132 is above the usual 128 bytes, so a check for a minimum size alone would let it
         // pass; it fails because 132 = 16 * 8 + 4.
         PutLe32(d.data() + 512 + 84, 132);
         test::FixGptHeaderCrc(d, 1);
       },
       kThreeGpt,
       "the primary GPT header is damaged (entry size out of range); read the backup header at sector 8191", ""},
  };
  for (const Case& c : cases) {
    Bytes disk = ThreeEntryGpt();
    c.damage(disk);
    const PartitionTable t = ReadPartitionTable(Over(disk));
    EXPECT_EQ(Summary(t), c.partitions) << c.what;
    EXPECT_EQ(t.notes, std::string(c.note).empty() ? Lines{} : Lines{c.note}) << c.what;
    EXPECT_EQ(t.failure, c.failure) << c.what;
    // A table read from the backup still counts as GPT. Only when both headers fail does the kind
    // stay kNone, with the reason in failure.
    EXPECT_EQ(t.kind, std::string(c.failure).empty() ? PartitionTable::Kind::kGpt : PartitionTable::Kind::kNone)
        << c.what;
  }
}

// Sector numbers are the same as on the 512-byte disk, so kThreeGpt serves here too. Only byte
// offsets move: the primary header is at byte 4096 instead of 512.
TEST(PartitionTable, GptOnA4KnDiskAndItsTypes) {
  const PartitionTable t = ReadPartitionTable(Over(ThreeEntryGpt(4096)));
  ASSERT_EQ(t.kind, PartitionTable::Kind::kGpt);
  EXPECT_EQ(t.sector_bytes, 4096u);
  EXPECT_EQ(Summary(t), kThreeGpt);
  // The index is the place in the list, not the partition's number: the unused entry 2 is left
  // out, so partitions[1] is number 3.
  EXPECT_EQ(PartitionTypeCode(t.partitions[0]), test::kEspType);
  EXPECT_EQ(PartitionTypeName(t.partitions[0]), "EFI System");
  EXPECT_EQ(PartitionTypeName(t.partitions[1]), "Microsoft basic data");
  EXPECT_EQ(PartitionTypeName(t.partitions[2]), "Linux filesystem");
  EXPECT_TRUE(IsFatPartitionGuid(t.partitions[1].type_guid));
  EXPECT_FALSE(IsFatPartitionGuid(t.partitions[2].type_guid));
}

TEST(PartitionTable, AHybridMbrGivesWayToTheGpt) {
  Bytes disk = ThreeEntryGpt();
  // This entry covers the same sectors as GPT partition 3, but the next one, 7000+10, matches no
  // GPT entry. Were the MBR used or merged in, it would show up in the summary.
  PutMbrEntry(disk, 0, 1, 0x0C, 4096, 1024);
  PutMbrEntry(disk, 0, 2, 0x83, 7000, 10);
  EXPECT_EQ(Summary(ReadPartitionTable(Over(disk))), kThreeGpt);
}

TEST(PartitionTable, AGptEntryThatEndsBeforeItBeginsIsDamage) {
  // Counting sectors 100 to 50 gives 50 - 100 + 1 = -49, a huge number if unsigned. The entry is
  // dropped and reported as damage, not as a failure, and the next entry is still read and stays
  // number 2.
  Bytes disk = BuildGptDisk(4096, {{test::kEspType, 100, 50}, {test::kLinuxType, 200, 299}});
  const PartitionTable t = ReadPartitionTable(Over(disk));
  EXPECT_EQ(Summary(t), (Lines{"2:GPT:200+100"}));
  EXPECT_EQ(t.damage, Lines{"GPT entry 1 ends before it begins"});
}

// An MBR disk of 10,000 sectors: primary 1 at 100, the extended partition 2 from 1000
// to 9999, and three logical partitions, each EBR one sector before its data.
Bytes DiskWithLogicalPartitions() {
  Bytes disk(10000 * 512, 0);
  PutMbrEntry(disk, 0, 0, 0x06, 100, 800);
  PutMbrEntry(disk, 0, 1, 0x0F, 1000, 9000);
  // In an extended boot record, slot 0 counts from the record's own sector: 1000 + 1 = 1001.
  PutMbrEntry(disk, 1000 * 512, 0, 0x06, 1, 999);  // 5 at 1001
  // Slot 1 links to the next record and counts from the start of the extended partition, not from
  // this record: 1000 + 1000 = 2000.
  PutMbrEntry(disk, 1000 * 512, 1, 0x05, 1000, 2000);
  PutMbrEntry(disk, 2000 * 512, 0, 0x0B, 1, 1999);  // 6 at 2001
  // Here the two bases differ: the link leads to 1000 + 3000 = 4000, not to 2000 + 3000 = 5000.
  PutMbrEntry(disk, 2000 * 512, 1, 0x05, 3000, 3000);
  // Slot 1 stays empty, which ends the chain.
  PutMbrEntry(disk, 4000 * 512, 0, 0x83, 8, 100);  // 7 at 4008
  return disk;
}

const Lines kPrimaries = {"1:MBR primary:100+800"};

// The first list is taken by value, so the caller's own list is not changed.
Lines With(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Damage in the chain costs only what follows it: the logical partitions found before stay in the
// table, with one damage line telling where the chain broke off.
TEST(PartitionTable, LogicalPartitionsAndTheChainsThatLie) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    Lines logical;
    const char* damage_line;
  } cases[] = {
      {"sound", [](Bytes&) {}, {"5:MBR logical:1001+999", "6:MBR logical:2001+1999", "7:MBR logical:4008+100"}, ""},
      {"a loop back to the first",
       [](Bytes& d) { PutMbrEntry(d, 4000 * 512, 1, 0x05, 0, 10); },
       {"5:MBR logical:1001+999", "6:MBR logical:2001+1999", "7:MBR logical:4008+100"},
       "the chain of logical partitions loops (sector 4000 links back to sector 1000)"},
      {"a loop to the second",
       [](Bytes& d) { PutMbrEntry(d, 4000 * 512, 1, 0x85, 1000, 10); },
       {"5:MBR logical:1001+999", "6:MBR logical:2001+1999", "7:MBR logical:4008+100"},
       "the chain of logical partitions loops (sector 4000 links back to sector 2000)"},
      {"a link outside the extended partition",
       [](Bytes& d) { PutMbrEntry(d, 2000 * 512, 1, 0x05, 9500, 10); },
       {"5:MBR logical:1001+999", "6:MBR logical:2001+1999"},
       "the extended boot record at sector 2000 links to sector 10500, outside its extended partition"},
      {"an extended partition past the disk",
       [](Bytes& d) {
         // The extended partition now claims sectors 1000 to 90999, so the link to 1000 + 50000 =
         // 51000 lies inside it and only the disk's end at 10000 sectors stops it.
         PutMbrEntry(d, 0, 1, 0x0F, 1000, 90000);
         PutMbrEntry(d, 2000 * 512, 1, 0x05, 50000, 10);
       },
       {"5:MBR logical:1001+999", "6:MBR logical:2001+1999"},
       "the chain of logical partitions runs past the end of the disk (sector 51000)"},
      {"an EBR without its signature", [](Bytes& d) { d[2000 * 512 + 510] = 0; }, {"5:MBR logical:1001+999"},
       "the extended boot record at sector 2000 has no signature"},
      // The extended partition ends at 9999: a link to 10000 is outside it, the first
      // sector past it, and so past the disk's end too.
      {"a link exactly at the end of the extended partition",
       [](Bytes& d) { PutMbrEntry(d, 2000 * 512, 1, 0x05, 9000, 10); },
       {"5:MBR logical:1001+999", "6:MBR logical:2001+1999"},
       "the extended boot record at sector 2000 links to sector 10000, outside its extended partition"},
  };
  for (const Case& c : cases) {
    Bytes disk = DiskWithLogicalPartitions();
    c.damage(disk);
    const PartitionTable t = ReadPartitionTable(Over(disk));
    ASSERT_EQ(t.kind, PartitionTable::Kind::kMbr) << c.what;
    // The primaries are read whatever the chain holds.
    Lines primaries = Summary(t);
    // Keeps the lines of primary 1 and extended partition 2, which come before the logical ones.
    // The minimum keeps resize from padding a shorter list with empty lines. The second line is
    // taken as read, since its size depends on the case: 9000 or 90000 sectors.
    primaries.resize(std::min<std::size_t>(primaries.size(), 2));
    EXPECT_EQ(primaries[0], kPrimaries[0]) << c.what;
    EXPECT_EQ(Summary(t), With(primaries, c.logical)) << c.what;
    EXPECT_EQ(t.damage, std::string(c.damage_line).empty() ? Lines{} : Lines{c.damage_line}) << c.what;
  }
}

TEST(PartitionTable, AChainOfManyLogicalPartitionsEnds) {
  Bytes disk(600 * 512, 0);
  PutMbrEntry(disk, 0, 0, 0x05, 1, 599);
  // Records lie at the odd sectors 1 + 2i, each with one sector of data behind it. This chain has
  // 299 links and no loop, so only the limit on the count stops the reader.
  for (std::uint32_t i = 0; i < 299; ++i) {
    PutMbrEntry(disk, (1 + 2 * i) * 512, 0, 0x06, 1, 1);
    // The link counts from sector 1, where the extended partition starts: for i = 0 it is 2, which
    // leads to the next record at sector 3.
    PutMbrEntry(disk, (1 + 2 * i) * 512, 1, 0x05, 2 * (i + 1), 2);
  }
  const PartitionTable t = ReadPartitionTable(Over(disk));
  // The extended partition itself is listed too, hence the 1 beside the 256 logical ones.
  EXPECT_EQ(t.partitions.size(), 1u + 256u);
  EXPECT_EQ(t.damage, Lines{"more than 256 logical partitions: the rest are not read"});
}

// DOS knows two boot flags, 0x00 and 0x80: a sector with any other there is not an MBR
// (a boot sector's code, most likely), whatever its entries look like.
TEST(PartitionTable, OnlyTheTwoBootFlagsMakeAnMbr) {
  for (const std::uint8_t flag : {std::uint8_t{0x00}, std::uint8_t{0x80}, std::uint8_t{0x81}, std::uint8_t{0x01},
                                  std::uint8_t{0xFF}}) {
    Bytes disk(4096 * 512, 0);
    PutMbrEntry(disk, 0, 0, 0x06, 100, 800);
    // Byte 446 is the boot flag of the first entry. It is set after PutMbrEntry, which writes that
    // same entry.
    disk[446] = flag;
    const PartitionTable t = ReadPartitionTable(Over(disk));
    const bool known = flag == 0x00 || flag == 0x80;
    // The cast prints the flag as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(t.kind, known ? PartitionTable::Kind::kMbr : PartitionTable::Kind::kNone) << int(flag);
  }
}

TEST(PartitionTable, NoTableOnASuperfloppyOrBlankDisk) {
  // Zeros without any signature, a disk shorter than one sector, and an empty one. The last two
  // need the reader to compare sizes before it asks for a sector, because Over would copy past the
  // end.
  for (Bytes disk : {Bytes(4096, 0), Bytes(100, 0xFF), Bytes{}}) {
    const PartitionTable t = ReadPartitionTable(Over(disk));
    EXPECT_EQ(t.kind, PartitionTable::Kind::kNone);
    // Finding no table is not a failure: that text is for a table that is there but cannot be
    // read.
    EXPECT_TRUE(t.failure.empty());
  }
}

}  // namespace
}  // namespace morval::disk
