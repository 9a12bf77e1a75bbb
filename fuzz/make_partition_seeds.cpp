// Writes the seed disks of fuzz/corpus/partition_table/ with the tests' builders;
// `ninja fuzz_seeds` in a build directory writes them again after a change to a builder.
#include <cstdio>
#include <string>

#include "support/fat_image_builder.h"
#include "support/partition_builder.h"

using namespace morval::test;

namespace {

Bytes TinyFat() {
  FatImageBuilder b(FatLayout{12, 512, 1, 1, 1, 16, 64, 0xF8});
  b.Dir("SUB");
  b.File("A.TXT", {.size = 10});
  return b.Build();
}

Bytes Gpt(std::uint32_t sector_bytes = 512) {
  // The FAT's 64 sectors of 512 bytes end inclusively: 40 to 103, or 8 to 15 when a sector holds
  // 4096.
  const std::uint64_t at = sector_bytes == 512 ? 40 : 8;
  Bytes disk = BuildGptDisk(sector_bytes == 512 ? 180 : 50,
                            {{kLinuxType, 34, 39}, {kEspType, at, at + 64 * 512 / sector_bytes - 1}}, sector_bytes);
  PutBytes(disk, at * sector_bytes, TinyFat());
  return disk;
}

Bytes Logical() {
  Bytes disk(240 * 512, 0);
  PutMbrEntry(disk, 0, 0, 0x83, 1, 9);
  PutMbrEntry(disk, 0, 1, 0x0F, 10, 230);
  // Starts in a chained record count from that record, but links count from the extended partition
  // at 10: 70 leads to 80, whose FAT lies at 81.
  PutMbrEntry(disk, 10 * 512, 0, 0x01, 1, 64);
  PutMbrEntry(disk, 10 * 512, 1, 0x05, 70, 80);
  PutMbrEntry(disk, 80 * 512, 0, 0x01, 1, 64);
  PutBytes(disk, 11 * 512, TinyFat());
  PutBytes(disk, 81 * 512, TinyFat());
  return disk;
}

void Write(const std::string& dir, const char* name, const Bytes& bytes) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  Write(dir, "gpt", Gpt());
  Write(dir, "gpt_4kn", Gpt(4096));
  Bytes bad_primary = Gpt();
  // Flips a bit of the header's stored CRC; the backup header stays intact.
  bad_primary[512 + 16] ^= 1;
  Write(dir, "gpt_bad_primary_crc", bad_primary);
  Bytes bad_arrays = Gpt();
  // Damages the first entry in both arrays, the backup's starting 32 sectors before the last
  // sector, 179.
  bad_arrays[2 * 512 + 40] ^= 1;
  bad_arrays[(179 - 32) * 512 + 40] ^= 1;
  Write(dir, "gpt_bad_array_crcs", bad_arrays);
  Bytes array_past_end = Gpt();
  // The array's start becomes sector 240 of a 180-sector disk; the CRC is redone so that the
  // header still passes its checksum.
  array_past_end[512 + 72] = 0xF0;
  FixGptHeaderCrc(array_past_end, 1);
  Write(dir, "gpt_array_past_end", array_past_end);
  Bytes no_entries = Gpt();  // a header that lists no entries: an empty array to read
  no_entries[512 + 80] = no_entries[512 + 81] = no_entries[512 + 82] = no_entries[512 + 83] = 0;
  FixGptHeaderCrc(no_entries, 1);
  Write(dir, "gpt_no_entries", no_entries);
  Bytes hybrid = Gpt();
  PutMbrEntry(hybrid, 0, 1, 0x01, 40, 64);
  Write(dir, "gpt_hybrid", hybrid);
  Write(dir, "mbr_logical", Logical());
  Bytes loop = Logical();
  // Link 0 resolves to sector 10, the first record again.
  PutMbrEntry(loop, 80 * 512, 1, 0x05, 0, 10);
  Write(dir, "mbr_logical_loop", loop);
  Bytes overlap = Logical();
  PutMbrEntry(overlap, 0, 2, 0x01, 11, 64);
  // Start plus count exceeds 32 bits here, while slot 2 claims the first logical FAT's sectors.
  PutMbrEntry(overlap, 0, 3, 0x06, 0xFFFFFFF0, 0xFFFFFFFF);
  Write(dir, "mbr_overlapping_absurd", overlap);
  return 0;
}
