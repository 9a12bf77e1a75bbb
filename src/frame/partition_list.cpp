/*
 * Prints the partition table of one image or device as a listing in columns. The image is opened
 * for reading and its table read; each partition then gets one line, whose last column comes from
 * probing that partition as a medium of its own. A disk without a table is probed as a whole and,
 * if claimed, listed as a single line. Notes, damage and failures go to the error stream, apart
 * from the listing.
 */
#include "frame/partition_list.h"

#include <vector>

#include "frame/file_systems.h"
#include "platform/disk/block_device.h"
#include "platform/disk/container.h"
#include "platform/disk/partition_table.h"

namespace morval {
namespace {

constexpr int kUsageError = 2;
constexpr double kMiB = 1024.0 * 1024.0;

// What a medium holds, as the file systems and then the signatures say.
std::string FileSystemIn(const disk::Medium& medium) {
  const disk::Claim claim = disk::AskProbes(FileSystems(), medium);
  return claim.Mine() ? claim.answer.text : WhyUnclaimed(medium, claim);
}

std::string FileSystemOf(const std::string& path, const std::shared_ptr<disk::BlockDevice>& disk,
                         const disk::PartitionTable& table, const disk::Partition& p) {
  // Tested before a medium is made, so that an extended partition is not probed as if it held a
  // file system itself. The MBR type counts only for a primary entry; other schemes go on to the
  // probes.
  if (p.scheme == disk::PartitionScheme::kMbrPrimary && disk::IsExtendedType(p.mbr_type))
    return "extended partition: holds the logical partitions";
  std::string why;
  // When no medium can be made, the reason becomes the column's text and the listing goes on.
  const std::optional<disk::Medium> medium = PartitionMedium(path, disk, table, p, why);
  return medium ? FileSystemIn(*medium) : why;
}

void PrintLine(std::FILE* out, const std::string& number, const char* scheme, std::uint64_t start,
               std::uint64_t sectors, std::uint32_t sector_bytes, const std::string& type, const std::string& fs) {
  // The product is taken in double, so a large sector count cannot overflow an integer: 204800
  // sectors of 512 bytes give 100.0.
  const double mib = static_cast<double>(sectors) * sector_bytes / kMiB;
  std::fprintf(out, "%-4s %-11s %12llu %12llu %10.1f  %s  %s\n", number.c_str(), scheme,
               static_cast<unsigned long long>(start), static_cast<unsigned long long>(sectors), mib, type.c_str(),
               fs.c_str());
}

void PrintHeader(std::FILE* out, const std::string& path, std::uint64_t size, std::uint32_t sector_bytes,
                 const char* table) {
  // sector_bytes must not be zero, as it divides the size; a trailing part of a sector is not
  // counted. 1474560 bytes at 512 print as 1.4 MiB and 2880 sectors.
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
  // Opening a folder can succeed, so it is turned away here, before the device is used.
  if (image.ok() && image->directory) reason = "a folder, not an image file or a block device";
  if (!image.ok() || image->directory) {
    std::fprintf(err, "morval: %s: %s\n", path.c_str(), reason.c_str());
    return kUsageError;
  }
  const std::shared_ptr<disk::BlockDevice>& disk = image->device;
  const disk::PartitionTable table =
      disk::ReadPartitionTable(disk::DiskBytesOf(*disk, disk::DeclaredSectorBytesOf(FileSystems())));
  for (const std::string& note : table.notes) std::fprintf(err, "morval: %s: %s\n", path.c_str(), note.c_str());
  for (const std::string& damage : table.damage) std::fprintf(err, "morval: %s: %s\n", path.c_str(), damage.c_str());
  if (table.kind == disk::PartitionTable::Kind::kNone) {
    const disk::Medium whole{path, disk, 0, disk->Size(), 0, {}};
    const disk::Claim claim = disk::AskProbes(FileSystems(), whole);
    if (!claim.Mine()) {
      const std::string why = WhyUnclaimed(whole, claim);
      // A failure from the table reader comes first. A disk shorter than kSectorBytes gives only
      // the probes' reason; a longer one is also told that it has no partition table.
      const std::string why_not = !table.failure.empty()       ? table.failure
                                  : disk->Size() < disk::kSectorBytes ? why
                                                                      : "no partition table, and " + why;
      const std::string inside = image->container.empty() ? "" : disk::InsideContainer(image->container);
      std::fprintf(err, "morval: %s: %s%s\n", path.c_str(), why_not.c_str(), inside.c_str());
      return kUsageError;
    }
    // A superfloppy counts in the sectors of its own file system.
    const std::uint32_t sector = claim.answer.sector_bytes != 0 ? claim.answer.sector_bytes : 512;
    PrintHeader(out, path, disk->Size(), sector, "no partition table");
    PrintLine(out, "-", "whole disk", 0, disk->Size() / sector, sector, "superfloppy", claim.answer.text);
    return 0;
  }
  PrintHeader(out, path, disk->Size(), table.sector_bytes,
              table.kind == disk::PartitionTable::Kind::kGpt ? "GPT" : "MBR");
  // Unclaimed partitions are listed too, and the exit code stays 0 even when no partition is
  // claimed.
  for (const disk::Partition& p : table.partitions) {
    PrintLine(out, std::to_string(p.number), disk::SchemeName(p.scheme), p.first_sector, p.sector_count,
              table.sector_bytes, TypeText(p), FileSystemOf(path, disk, table, p));
  }
  return 0;
}

}  // namespace morval
