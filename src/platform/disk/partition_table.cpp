/*
 * Decodes the partitioning of a disk given as a size and callbacks. Sector 0 decides the path:
 * without a usable MBR the table stays as constructed, a protective entry leads to the GPT reader,
 * and otherwise the MBR reader runs and follows the chain of logical partitions. The readers fill
 * one PartitionTable passed by reference: faults that cost some partitions go to its damage list,
 * a fallback to the backup GPT header to its notes, the loss of both headers to its failure text.
 * The remaining functions turn type bytes and GUIDs into codes, names and FAT checks.
 */
#include "platform/disk/partition_table.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/dos/le_bytes.h"

namespace morval::disk {
namespace {

constexpr std::uint8_t kGptProtective = 0xEE;
constexpr std::uint32_t kGptRevisionMajor = 0x0001;
constexpr std::uint32_t kGptHeaderMin = 92;
constexpr std::uint32_t kGptEntryMin = 128;
// Far more than any tool writes (128 entries of 128 bytes); a bigger array is damage,
// not a reason to read megabytes.
constexpr std::uint64_t kGptArrayMaxBytes = 1u << 20;
constexpr int kLogicalMax = 256;
constexpr std::uint32_t kSectorSizes[] = {512, 4096};

std::string Num(std::uint64_t n) { return std::to_string(n); }

// Subtracting keeps the bounds check from wrapping, as offset + out.size() could for an offset
// near 2^64. False means either a range outside the disk or a failed read.
bool ReadAt(const DiskBytes& disk, std::uint64_t offset, std::span<std::uint8_t> out) {
  return offset <= disk.size && out.size() <= disk.size - offset && disk.read(offset, out);
}

std::optional<std::vector<std::uint8_t>> ReadSector(const DiskBytes& disk, std::uint64_t lba, std::uint32_t bytes) {
  // Checked before the multiplication, which could wrap for an LBA from a damaged table. An LBA
  // equal to the quotient is left to ReadAt: with 10240 bytes and 4096-byte sectors, LBA 2 passes
  // here, but only 2048 bytes remain and the read is refused.
  if (lba > disk.size / bytes) return std::nullopt;
  std::vector<std::uint8_t> s(bytes);
  if (!ReadAt(disk, lba * bytes, s)) return std::nullopt;
  return s;
}

// ---- GPT ----

struct GptHeader {
  std::uint64_t entries_lba = 0;
  std::uint32_t entry_count = 0;
  std::uint32_t entry_size = 0;
  std::uint32_t entries_crc = 0;
};

struct HeaderCheck {
  bool (*fails)(std::span<const std::uint8_t> s, std::uint64_t lba);
  const char* reason;
};

std::uint32_t HeaderSize(std::span<const std::uint8_t> s) { return Le32(s.data() + 12); }

// The CRC covers HeaderSize bytes, not the whole sector, and counts its own field as zero. The
// size must already be known to lie within `s`, or the copy would run past its end.
std::uint32_t HeaderCrc(std::span<const std::uint8_t> s) {
  std::vector<std::uint8_t> copy(s.begin(), s.begin() + HeaderSize(s));
  for (std::size_t i = 16; i < 20 && i < copy.size(); ++i) copy[i] = 0;  // the CRC field itself
  return Crc32(copy);
}

// In order: each check may rely on the ones before it.
constexpr HeaderCheck kHeaderChecks[] = {
    {[](std::span<const std::uint8_t> s, std::uint64_t) { return !std::equal(s.begin(), s.begin() + 8, "EFI PART"); },
     "no \"EFI PART\" signature"},
    {[](std::span<const std::uint8_t> s, std::uint64_t) { return (Le32(s.data() + 8) >> 16) != kGptRevisionMajor; },
     "unknown revision"},
    {[](std::span<const std::uint8_t> s, std::uint64_t) {
       // The upper limit protects the copy in HeaderCrc; the lower one puts every field that
       // ParseGptHeader returns under the CRC.
       return HeaderSize(s) < kGptHeaderMin || HeaderSize(s) > s.size();
     },
     "header size out of range"},
    {[](std::span<const std::uint8_t> s, std::uint64_t) { return HeaderCrc(s) != Le32(s.data() + 16); },
     "header CRC32 does not match"},
    {[](std::span<const std::uint8_t> s, std::uint64_t lba) { return Le64(s.data() + 24) != lba; },
     "header names another sector as its own"},
    {[](std::span<const std::uint8_t> s, std::uint64_t) {
       // AddGptEntries reads up to byte 47 of an entry, so the minimum keeps those reads inside
       // the array.
       std::uint32_t size = Le32(s.data() + 84);
       return size < kGptEntryMin || size % 8 != 0;
     },
     "entry size out of range"},
    {[](std::span<const std::uint8_t> s, std::uint64_t) {
       // Two 32-bit factors cannot overflow the 64-bit product. At 128 bytes or more an entry, the
       // limit also holds the count to 8192, so an entry's number fits an int.
       return static_cast<std::uint64_t>(Le32(s.data() + 80)) * Le32(s.data() + 84) > kGptArrayMaxBytes;
     },
     "entry array larger than 1 MiB"},
};

std::optional<GptHeader> ParseGptHeader(std::span<const std::uint8_t> s, std::uint64_t lba, std::string& why) {
  for (const HeaderCheck& check : kHeaderChecks) {
    if (check.fails(s, lba)) {
      why = check.reason;
      return std::nullopt;
    }
  }
  return GptHeader{Le64(s.data() + 72), Le32(s.data() + 80), Le32(s.data() + 84), Le32(s.data() + 88)};
}

bool IsZeroGuid(const std::uint8_t* p) { return std::all_of(p, p + 16, [](std::uint8_t b) { return b == 0; }); }

void AddGptEntries(std::span<const std::uint8_t> array, const GptHeader& h, PartitionTable& table) {
  for (std::uint32_t i = 0; i < h.entry_count; ++i) {
    const std::uint8_t* e = array.data() + static_cast<std::size_t>(i) * h.entry_size;
    // An all-zero type GUID marks an unused slot. It still counts in the numbering: entries in
    // slots 0 and 2 become partitions 1 and 3.
    if (IsZeroGuid(e)) continue;
    const int number = static_cast<int>(i) + 1;
    std::uint64_t first = Le64(e + 32), last = Le64(e + 40);
    if (last < first) {
      table.damage.push_back("GPT entry " + Num(static_cast<std::uint64_t>(number)) + " ends before it begins");
      continue;
    }
    Partition p;
    p.number = number;
    p.scheme = PartitionScheme::kGpt;
    p.first_sector = first;
    // Both ends are inclusive: first 2048 and last 4095 give 2048 sectors. For 0 to UINT64_MAX the
    // + 1 would wrap to 0, so the count stays at the maximum.
    p.sector_count = last - first == UINT64_MAX ? UINT64_MAX : last - first + 1;
    std::copy(e, e + 16, p.type_guid.begin());
    table.partitions.push_back(p);
  }
}

// The header at `lba` and the entry array it names, both checked; false with `why`.
bool ReadGptAt(const DiskBytes& disk, std::uint32_t sector_bytes, std::uint64_t lba, PartitionTable& table,
               std::string& why) {
  // `table` is not touched until header and array have both passed, so a failed primary leaves
  // nothing behind for the backup attempt to trip over.
  std::optional<std::vector<std::uint8_t>> s = ReadSector(disk, lba, sector_bytes);
  if (!s) {
    why = "the header lies past the end of the disk";
    return false;
  }
  std::optional<GptHeader> h = ParseGptHeader(*s, lba, why);
  if (!h) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(h->entry_count) * h->entry_size;
  // ParseGptHeader has held this product to 1 MiB, so a damaged header cannot ask for a huge
  // allocation.
  std::vector<std::uint8_t> array(bytes);
  if (h->entries_lba > disk.size / sector_bytes || !ReadAt(disk, h->entries_lba * sector_bytes, array)) {
    why = "the entry array runs past the end of the disk";
    return false;
  }
  if (Crc32(array) != h->entries_crc) {
    why = "entry array CRC32 does not match";
    return false;
  }
  table.kind = PartitionTable::Kind::kGpt;
  table.sector_bytes = sector_bytes;
  AddGptEntries(array, *h, table);
  return true;
}

// The logical sector size the GPT header is found at: LBA 1 of 512 or of 4096 bytes.
std::optional<std::uint32_t> GptSectorBytes(const DiskBytes& disk) {
  for (std::uint32_t bytes : kSectorSizes) {
    std::uint8_t sig[8];
    if (ReadAt(disk, bytes, sig) && std::equal(sig, sig + 8, "EFI PART")) return bytes;
  }
  return std::nullopt;
}

void ReadGpt(const DiskBytes& disk, PartitionTable& table) {
  const std::uint32_t sector_bytes = GptSectorBytes(disk).value_or(512);
  std::string primary_why;
  if (ReadGptAt(disk, sector_bytes, 1, table, primary_why)) return;
  // The backup header sits in the last whole sector: 1 MiB in 512-byte sectors gives 2048 - 1 =
  // 2047.
  const std::uint64_t last = disk.size / sector_bytes - 1;
  std::string backup_why;
  if (ReadGptAt(disk, sector_bytes, last, table, backup_why)) {
    table.notes.push_back("the primary GPT header is damaged (" + primary_why + "); read the backup header at sector " +
                          Num(last));
    return;
  }
  // The kind stays as constructed, so the failure text is what tells this disk from one without a
  // table.
  table.failure = "a GPT disk whose headers are both damaged (primary: " + primary_why + "; backup: " + backup_why + ")";
}

// ---- MBR ----

struct MbrEntry {
  std::uint8_t type;
  std::uint32_t start;
  std::uint32_t count;
  bool empty() const { return type == 0 || count == 0; }
};

MbrEntry EntryAt(std::span<const std::uint8_t> s, int i) {
  // Slot 2 begins at 446 + 32 = 478, with its type at 482, its start at 486 and its count at 490.
  const std::uint8_t* e = s.data() + 446 + 16 * i;
  return {e[4], Le32(e + 8), Le32(e + 12)};
}

bool HasSignature(std::span<const std::uint8_t> s) { return s.size() >= 512 && s[510] == 0x55 && s[511] == 0xAA; }

// An MBR whose table holds at least one entry and only the two boot flags DOS knows.
bool IsMbr(std::span<const std::uint8_t> s) {
  // Comes first because it also establishes the 512 bytes that the reads below rely on.
  if (!HasSignature(s)) return false;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t flag = s[446 + 16 * i];
    // A FAT boot sector ends in the same 55 AA; other values at bytes 446, 462, 478 and 494 help
    // to tell it from an MBR.
    if (flag != 0x00 && flag != 0x80) return false;
    any = any || !EntryAt(s, i).empty();
  }
  return any;
}

}  // namespace

// The result refers to `device`, which must outlive it; the size is taken once, here.
DiskBytes DiskBytesOf(BlockDevice& device, BootSectorBytes boot_sector_bytes) {
  return {device.Size(),
          [&device](std::uint64_t offset, std::span<std::uint8_t> out) { return device.Read(offset, out).ok(); },
          std::move(boot_sector_bytes)};
}

namespace {

// Without a boot_sector_bytes callback this is false, and MbrSectorBytes then settles on 512.
bool HoldsBootSector(const DiskBytes& disk, std::uint64_t offset, std::uint32_t sector_bytes) {
  std::vector<std::uint8_t> s(kSectorBytes);
  if (!disk.boot_sector_bytes || !ReadAt(disk, offset, s)) return false;
  return disk.boot_sector_bytes(s) == sector_bytes;
}

// The MBR counts in the disk's logical sectors, which it does not record: 4096 when the
// first data partition's boot sector lies there (and says so in its BPB), else 512.
std::uint32_t MbrSectorBytes(const DiskBytes& disk, std::span<const std::uint8_t> mbr) {
  for (int i = 0; i < 4; ++i) {
    const MbrEntry e = EntryAt(mbr, i);
    if (e.empty() || IsExtendedType(e.type)) continue;
    // A start of 2048 is tried at byte 1048576 and at byte 8388608, widened first since a 32-bit
    // product could wrap. If 512 fits, or neither does, the next slot is tried.
    const std::uint64_t small = static_cast<std::uint64_t>(e.start) * 512;
    const std::uint64_t large = static_cast<std::uint64_t>(e.start) * 4096;
    if (!HoldsBootSector(disk, small, 512) && HoldsBootSector(disk, large, 4096)) return 4096;
  }
  return 512;
}

void ReadLogicalPartitions(const DiskBytes& disk, const MbrEntry& extended, PartitionTable& table) {
  const std::uint64_t ext_start = extended.start, ext_end = ext_start + extended.count;
  std::set<std::uint64_t> visited;
  std::uint64_t ebr = ext_start;
  int number = 5;
  for (;;) {
    // Stops after 256 partitions, numbered 5 to 260. Records without data do not raise the number,
    // so a loop made of them is ended by `visited` alone.
    if (number > 4 + kLogicalMax) {
      table.damage.push_back("more than " + Num(kLogicalMax) + " logical partitions: the rest are not read");
      return;
    }
    visited.insert(ebr);
    std::optional<std::vector<std::uint8_t>> s = ReadSector(disk, ebr, table.sector_bytes);
    if (!s) {
      table.damage.push_back("the chain of logical partitions runs past the end of the disk (sector " + Num(ebr) + ")");
      return;
    }
    if (!HasSignature(*s)) {
      table.damage.push_back("the extended boot record at sector " + Num(ebr) + " has no signature");
      return;
    }
    if (const MbrEntry data = EntryAt(*s, 0); !data.empty()) {
      // The data start counts from this record, but the link below counts from the extended
      // partition. With that at 2048 and this record at 10240, a data start of 63 gives 10303 and
      // a link of 16384 gives 18432.
      table.partitions.push_back(
          {number++, PartitionScheme::kMbrLogical, ebr + data.start, data.count, data.type, {}});
    }
    const MbrEntry link = EntryAt(*s, 1);
    // The ordinary end of the chain, so no damage is recorded.
    if (link.empty() || !IsExtendedType(link.type)) return;
    const std::uint64_t next = ext_start + link.start;
    if (next >= ext_end) {
      table.damage.push_back("the extended boot record at sector " + Num(ebr) + " links to sector " + Num(next) +
                             ", outside its extended partition");
      return;
    }
    if (visited.count(next) != 0) {
      table.damage.push_back("the chain of logical partitions loops (sector " + Num(ebr) + " links back to sector " +
                             Num(next) + ")");
      return;
    }
    ebr = next;
  }
}

void ReadMbr(const DiskBytes& disk, std::span<const std::uint8_t> mbr, PartitionTable& table) {
  table.kind = PartitionTable::Kind::kMbr;
  table.sector_bytes = MbrSectorBytes(disk, mbr);
  std::optional<MbrEntry> extended;
  for (int i = 0; i < 4; ++i) {
    const MbrEntry e = EntryAt(mbr, i);
    if (e.empty()) continue;
    // An extended partition is listed too, under its slot number, besides the logical ones inside
    // it.
    table.partitions.push_back({i + 1, PartitionScheme::kMbrPrimary, e.start, e.count, e.type, {}});
    if (!IsExtendedType(e.type)) continue;
    if (extended) {
      table.damage.push_back("partition " + Num(static_cast<std::uint64_t>(i + 1)) +
                             " is a second extended partition: its logical partitions are not read");
      continue;
    }
    extended = e;
  }
  // Runs after the loop so that logical partitions follow all the primary ones in the list.
  if (extended) ReadLogicalPartitions(disk, *extended, table);
}

// Goes by the type alone, so a protective entry with a zero count still selects the GPT.
bool HasProtectiveEntry(std::span<const std::uint8_t> mbr) {
  for (int i = 0; i < 4; ++i) {
    if (EntryAt(mbr, i).type == kGptProtective) return true;
  }
  return false;
}

// ---- names ----

struct MbrTypeName {
  std::uint8_t type;
  const char* name;
};

constexpr MbrTypeName kMbrTypeNames[] = {
    {0x01, "FAT12"},          {0x04, "FAT16 <32M"},      {0x05, "Extended"},
    {0x06, "FAT16"},          {0x07, "HPFS/NTFS/exFAT"}, {0x0B, "W95 FAT32"},
    {0x0C, "W95 FAT32 (LBA)"}, {0x0E, "W95 FAT16 (LBA)"}, {0x0F, "W95 Ext'd (LBA)"},
    {0x82, "Linux swap"},     {0x83, "Linux"},           {0x85, "Linux extended"},
    {0x8E, "Linux LVM"},      {0xEE, "GPT"},             {0xEF, "EFI (FAT-12/16/32)"},
    {0xFD, "Linux raid autodetect"},
};

struct GuidName {
  const char* guid;
  const char* name;
};

// GUIDs are compared as text, so these must keep FormatGuid's form, with upper-case digits.
constexpr const char* kEspGuid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr const char* kBasicDataGuid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

constexpr GuidName kGuidNames[] = {
    {kEspGuid, "EFI System"},
    {kBasicDataGuid, "Microsoft basic data"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
};

}  // namespace

// The reflected CRC-32 that GPT uses, a byte at a time. The table is built on the first call. An
// empty input gives 0, as the initial value and the final inversion cancel.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  static const auto kTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // For i = 0x80, seven shifts leave 1 and the eighth step yields 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

PartitionTable ReadPartitionTable(const DiskBytes& disk) {
  PartitionTable table;
  std::vector<std::uint8_t> mbr(kSectorBytes);
  if (!ReadAt(disk, 0, mbr) || !IsMbr(mbr)) return table;
  // A hybrid MBR lists some partitions besides its protective entry: the GPT is the table.
  if (HasProtectiveEntry(mbr)) {
    ReadGpt(disk, table);
    return table;
  }
  ReadMbr(disk, mbr, table);
  return table;
}

// The pointer leads into `table` and is good only while that lives and its partitions are
// unchanged. Null means no such number.
const Partition* FindPartition(const PartitionTable& table, int number) {
  for (const Partition& p : table.partitions) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

bool IsExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool IsFatPartitionType(std::uint8_t type) {
  static constexpr std::uint8_t kFatTypes[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0xEF};
  return std::find(std::begin(kFatTypes), std::end(kFatTypes), type) != std::end(kFatTypes);
}

// Basic data partitions may hold NTFS as well, so true means that FAT is possible, not that it is
// there.
bool IsFatPartitionGuid(const Guid& guid) {
  const std::string text = FormatGuid(guid);
  return text == kEspGuid || text == kBasicDataGuid;
}

// The first three fields are stored little-endian, the last eight bytes in reading order: 28 73 2A
// C1 1F F8 D2 11 BA 4B begins C12A7328-F81F-11D2-BA4B.
std::string FormatGuid(const Guid& g) {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Le32(g.data()),
                Le16(g.data() + 4), Le16(g.data() + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

std::string PartitionTypeCode(const Partition& p) {
  if (p.scheme == PartitionScheme::kGpt) return FormatGuid(p.type_guid);
  char text[3];
  std::snprintf(text, sizeof text, "%02x", p.mbr_type);
  return text;
}

// An unlisted type gives an empty string; PartitionTypeCode still has a code for it.
std::string PartitionTypeName(const Partition& p) {
  if (p.scheme == PartitionScheme::kGpt) {
    const std::string code = FormatGuid(p.type_guid);
    for (const GuidName& n : kGuidNames) {
      if (code == n.guid) return n.name;
    }
    return {};
  }
  for (const MbrTypeName& n : kMbrTypeNames) {
    if (n.type == p.mbr_type) return n.name;
  }
  return {};
}

const char* SchemeName(PartitionScheme scheme) {
  switch (scheme) {
    case PartitionScheme::kMbrPrimary: return "MBR primary";
    case PartitionScheme::kMbrLogical: return "MBR logical";
    case PartitionScheme::kGpt: return "GPT";
  }
  return "";
}

}  // namespace morval::disk
