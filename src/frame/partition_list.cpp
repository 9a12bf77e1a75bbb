#include "frame/partition_list.h"

#include <vector>

#include "platform/disk/block_device.h"
#include "platform/fat/fat_boot.h"
#include "platform/disk/partition_table.h"

namespace morval {
namespace {

constexpr int kUsageError = 2;
constexpr double kMiB = 1024.0 * 1024.0;

std::string Describe(const fat::FatIdentity& id) {
  return "FAT" + std::to_string(id.fat_bits) + (id.label.empty() ? " (no label)" : " \"" + id.label + "\"");
}

// The file system at `offset`, or why there is none.
std::string FileSystemAt(disk::BlockDevice& disk, std::uint64_t offset, std::uint64_t length) {
  std::vector<std::uint8_t> boot(fat::kSectorBytes);
  if (offset >= disk.Size() || length < boot.size() || !disk.Read(offset, boot).ok()) return "lies outside the image";
  std::string why;
  std::optional<fat::FatIdentity> id = fat::IdentifyFileSystem(boot, why);
  return id ? Describe(*id) : why;
}

std::string FileSystemOf(disk::BlockDevice& disk, const disk::PartitionTable& table, const disk::Partition& p) {
  if (p.scheme == disk::PartitionScheme::kMbrPrimary && disk::IsExtendedType(p.mbr_type))
    return "extended partition: holds the logical partitions";
  if (p.first_sector == 0) return "begins at the partition table itself";
  if (p.first_sector >= disk.Size() / table.sector_bytes) return "lies outside the image";
  const std::uint64_t room = (disk.Size() - p.first_sector * table.sector_bytes) / table.sector_bytes;
  const std::uint64_t sectors = std::min(p.sector_count, room);
  return FileSystemAt(disk, p.first_sector * table.sector_bytes, sectors * table.sector_bytes);
}

void PrintLine(std::FILE* out, const std::string& number, const char* scheme, std::uint64_t start,
               std::uint64_t sectors, std::uint32_t sector_bytes, const std::string& type, const std::string& fs) {
  const double mib = static_cast<double>(sectors) * sector_bytes / kMiB;
  std::fprintf(out, "%-4s %-11s %12llu %12llu %10.1f  %s  %s\n", number.c_str(), scheme,
               static_cast<unsigned long long>(start), static_cast<unsigned long long>(sectors), mib, type.c_str(),
               fs.c_str());
}

void PrintHeader(std::FILE* out, const std::string& path, std::uint64_t size, std::uint32_t sector_bytes,
                 const char* table) {
  std::fprintf(out, "Disk %s: %.1f MiB, %llu bytes, %llu sectors of %u bytes, %s\n", path.c_str(),
               static_cast<double>(size) / kMiB, static_cast<unsigned long long>(size),
               static_cast<unsigned long long>(size / sector_bytes), sector_bytes, table);
  std::fprintf(out, "%-4s %-11s %12s %12s %10s  %s  %s\n", "#", "Scheme", "Start", "Sectors", "Size (MiB)", "Type",
               "File system");
}

std::string TypeText(const disk::Partition& p) {
  const std::string name = disk::PartitionTypeName(p);
  return disk::PartitionTypeCode(p) + (name.empty() ? "" : " " + name);
}

}  // namespace

int ListPartitions(const std::string& path, std::FILE* out, std::FILE* err) {
  std::string reason;
  Result<disk::OpenedImage> image = disk::OpenImage(path, disk::ImageUse::kRead, reason);
  if (image.ok() && image->directory) reason = "a folder, not an image file or a block device";
  if (!image.ok() || image->directory) {
    std::fprintf(err, "morval: %s: %s\n", path.c_str(), reason.c_str());
    return kUsageError;
  }
  disk::BlockDevice& disk = *image->device;
  const disk::PartitionTable table = disk::ReadPartitionTable(disk::DiskBytesOf(disk, fat::DeclaredSectorBytes));
  for (const std::string& note : table.notes) std::fprintf(err, "morval: %s: %s\n", path.c_str(), note.c_str());
  for (const std::string& damage : table.damage) std::fprintf(err, "morval: %s: %s\n", path.c_str(), damage.c_str());
  if (table.kind == disk::PartitionTable::Kind::kNone) {
    const std::string fs = FileSystemAt(disk, 0, disk.Size());
    std::string why;
    std::vector<std::uint8_t> boot(fat::kSectorBytes);
    std::optional<fat::FatIdentity> id;
    if (disk.Size() >= boot.size() && disk.Read(0, boot).ok()) id = fat::IdentifyFileSystem(boot, why);
    if (!id) {
      const std::string why_not = table.failure.empty() ? "no partition table, and " + fs : table.failure;
      std::fprintf(err, "morval: %s: %s\n", path.c_str(), why_not.c_str());
      return kUsageError;
    }
    // A superfloppy counts in the sectors of its own BPB.
    PrintHeader(out, path, disk.Size(), id->bytes_per_sector, "no partition table");
    PrintLine(out, "-", "whole disk", 0, disk.Size() / id->bytes_per_sector, id->bytes_per_sector, "superfloppy", fs);
    return 0;
  }
  PrintHeader(out, path, disk.Size(), table.sector_bytes,
              table.kind == disk::PartitionTable::Kind::kGpt ? "GPT" : "MBR");
  for (const disk::Partition& p : table.partitions) {
    PrintLine(out, std::to_string(p.number), disk::SchemeName(p.scheme), p.first_sector, p.sector_count,
              table.sector_bytes, TypeText(p), FileSystemOf(disk, table, p));
  }
  return 0;
}

}  // namespace morval
