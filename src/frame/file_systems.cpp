/*
 * Lists the file systems that can claim a medium, words the reason when none does, and cuts one
 * partition out of a disk as a medium of its own.
 */
#include "frame/file_systems.h"

#include "platform/disk/disk_signature.h"
#include "platform/exfat/exfat_probe.h"
#include "platform/fat/fat_probe.h"
#include "platform/host/host_probe.h"

namespace morval {

const disk::Probes& FileSystems() {
  // The list keeps addresses, not copies, so the probes must last as long as this static does.
  static const disk::Probes probes = {
      &host::HostFolderProbe(),
      &fat::FatProbe(),
      &exfat::ExfatProbe(),
  };
  return probes;
}

std::string WhyUnclaimed(const disk::Medium& medium, const disk::Claim& claim) {
  // A claimed medium and a folder keep the text they came with; the size and signature tests below
  // are for images.
  if (claim.owner != nullptr || medium.IsFolder()) return claim.answer.text;
  if (medium.length < disk::kSectorBytes) {
    return medium.length == 0 ? "the image is empty"
                              : "the image is too small (" + std::to_string(medium.length) +
                                    " bytes) to hold a partition table or a file system";
  }
  const std::unique_ptr<disk::BlockDevice> window = medium.Window();
  const std::optional<disk::Contents> held = disk::WhatTheBytesHold(*window);
  if (!held) return claim.answer.text;
  return "holds " + held->words + (held->file_system ? ", which MORVAL does not read" : "");
}

std::optional<disk::Medium> PartitionMedium(const std::string& path, const std::shared_ptr<disk::BlockDevice>& disk,
                                            const disk::PartitionTable& table, const disk::Partition& p,
                                            std::string& why) {
  if (p.scheme == disk::PartitionScheme::kMbrPrimary && disk::IsExtendedType(p.mbr_type)) {
    why = "is an extended partition: it holds logical partitions, not a file system";
    return std::nullopt;
  }
  const std::uint64_t sector = table.sector_bytes;
  // Compared in sectors, before any multiplication, so the offset below cannot overflow and at
  // least one whole sector is left in `room`.
  if (p.first_sector >= disk->Size() / sector) {
    why = "lies outside the image";
    return std::nullopt;
  }
  if (p.first_sector == 0) {
    why = "begins at the partition table itself";
    return std::nullopt;
  }
  const std::uint64_t offset = p.first_sector * sector;
  const std::uint64_t room = disk->Size() - offset;
  // The count is compared before it is multiplied, since a huge one could wrap. With 1000000 bytes
  // of room and 512-byte sectors, 1953 sectors give 999936 bytes, while 1954 or more give the
  // whole room.
  const std::uint64_t length = p.sector_count >= room / sector + 1 ? room : p.sector_count * sector;
  return disk::Medium{path, disk, offset, length, p.number, p.scheme == disk::PartitionScheme::kGpt ? "GPT" : "MBR"};
}

}  // namespace morval
