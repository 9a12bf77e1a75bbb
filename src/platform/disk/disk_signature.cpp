/*
 * Puts into words what a disk holds by asking three sources in turn: container signatures,
 * libblkid, and a scan for zeros. The first that yields words ends the search, and one that fails
 * or cannot run counts as silent, so the next is asked. libblkid reads through a descriptor, so a
 * device without a host file is first copied into an anonymous memory file.
 */
#include "platform/disk/disk_signature.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/disk/container.h"
#include "platform/disk/libblkid_library.h"

namespace morval::disk {
namespace {

constexpr std::uint64_t kZeroScan = 1024 * 1024;
// A device held in memory is copied for libblkid up to this size; larger ones (none are
// made today) go unnamed rather than doubled in memory.
constexpr std::uint64_t kLargestCopied = 64 * 1024 * 1024;

// libblkid's type names of what a user may meet on a disk, in words.
struct Named {
  std::string_view type;
  const char* words;
};
constexpr Named kKinds[] = {
    {"exfat", "an exFAT file system"},     {"ntfs", "an NTFS file system"},
    {"ext2", "an ext2 file system"},       {"ext3", "an ext3 file system"},
    {"ext4", "an ext4 file system"},       {"iso9660", "an ISO 9660 file system"},
    {"udf", "a UDF file system"},          {"btrfs", "a Btrfs file system"},
    {"xfs", "an XFS file system"},         {"f2fs", "an F2FS file system"},
    {"hfsplus", "an HFS+ file system"},    {"apfs", "an APFS container"},
    {"squashfs", "a SquashFS image"},      {"swap", "Linux swap space"},
    {"crypto_LUKS", "a LUKS encrypted volume"}, {"LVM2_member", "an LVM physical volume"},
    {"linux_raid_member", "a Linux RAID member"},
};

// A type missing from the table is still named by its own word: "jfs" becomes "a jfs file system".
std::optional<std::string> Words(std::string_view type) {
  if (type == "vfat" || type == "msdos") return std::nullopt;  // FAT's own reasons say more
  for (const Named& kind : kKinds) {
    if (kind.type == type) return kind.words;
  }
  return "a " + std::string(type) + " file system";
}

std::optional<std::string> TypeAt(int fd, std::uint64_t offset, std::uint64_t size) {
  const Libblkid* blkid = LoadLibblkid();
  if (blkid == nullptr) return std::nullopt;
  blkid_probe probe = blkid->new_probe();
  if (probe == nullptr) return std::nullopt;
  std::optional<std::string> type;
  const char* value = nullptr;
  // Each call needs the one before it, and the chain stops at the first that fails. do_safeprobe
  // returns 0 only for a single clear result, so bytes with conflicting signatures stay unnamed.
  if (blkid->probe_set_device(probe, fd, static_cast<blkid_loff_t>(offset), static_cast<blkid_loff_t>(size)) == 0 &&
      blkid->probe_enable_superblocks(probe, 1) == 0 &&
      blkid->probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE) == 0 && blkid->do_safeprobe(probe) == 0 &&
      blkid->probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value != nullptr)
    type = value;
  // Reached on success and failure alike. `value` points into the probe's own memory, so `type`
  // must have its copy before this.
  blkid->free_probe(probe);
  return type;
}

// The file system libblkid finds, on the host file under the device or, for bytes held
// in memory, on a copy of them.
std::optional<std::string> BlkidType(BlockDevice& device) {
  // The descriptor is borrowed and stays open here. The offset matters because the device's bytes
  // may begin further into the file, as a partition's do.
  if (const std::optional<BlockDevice::HostExtent> file = device.HostFile())
    return TypeAt(file->fd, file->offset, device.Size());
  // Tested before the buffer is allocated, so an oversized device costs no memory.
  if (device.Size() > kLargestCopied) return std::nullopt;
  std::vector<std::uint8_t> bytes(device.Size());
  if (!device.Read(0, bytes).ok()) return std::nullopt;
  const int fd = ::memfd_create("morval-probe", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> type;
  // A short write counts as a failure: a signature can lie far into the bytes, and a partial copy
  // might miss it.
  if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()))
    type = TypeAt(fd, 0, bytes.size());
  ::close(fd);
  return type;
}

// An empty device gets no answer. The shorter wording needs the whole device scanned: 512 KiB of
// zeros is "only zeros", while 10 MiB is vouched for in its first MiB alone.
std::optional<std::string> Zeros(BlockDevice& device) {
  const std::uint64_t scanned = std::min(device.Size(), kZeroScan);
  std::vector<std::uint8_t> bytes(scanned);
  if (scanned == 0 || !device.Read(0, bytes).ok()) return std::nullopt;
  if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; })) return std::nullopt;
  return scanned == device.Size() ? "only zeros (no file system)" : "only zeros in its first MiB (no file system)";
}

}  // namespace

// Gives the label users know, "VHD", and not QEMU's name for it, "vpc".
std::optional<std::string> ContainerFormat(BlockDevice& device) {
  const std::optional<Container> found = RecogniseContainer(device);
  if (!found) return std::nullopt;
  return std::string(found->label);
}

std::optional<Contents> WhatTheBytesHold(BlockDevice& device) {
  if (const std::optional<std::string> format = ContainerFormat(device))
    return Contents{"a " + *format + " disk image, not raw sectors (qemu-img convert -O raw makes one)", false};
  if (const std::optional<std::string> type = BlkidType(device)) {
    // Words declines the FAT types, and the search then goes on to the zero scan.
    if (std::optional<std::string> words = Words(*type)) return Contents{*words, true};
  }
  if (std::optional<std::string> zeros = Zeros(device)) return Contents{*zeros, false};
  return std::nullopt;
}

}  // namespace morval::disk
