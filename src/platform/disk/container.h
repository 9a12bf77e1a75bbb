#pragma once
// A virtual machine's disk kept in a container file (qcow2, VHD, VHDX, VDI, VMDK), told
// by its signature. Such a file is not the disk's bytes: it is opened through QEMU's own
// code (qemu-nbd, nbd_device.h), which reads its tables, its backing files and its locks.
//
// Signatures (offsets in bytes):
//   qcow, qcow2  0 "QFI\xfb", 4 version (big-endian; 1 is the old qcow)
//   VHD          the footer, the last 512 bytes (511 in old images): 0 "conectix",
//                60 disk type (big-endian: 2 fixed, 3 dynamic, 4 differencing); a
//                dynamic image also has a copy of it at 0
//   VHDX         0 "vhdxfile"
//   VDI          64 0xbeda107f (little-endian)
//   VMDK         0 "KDMV" (a sparse extent; 77 compression, little-endian 16 bits, 1 is
//                deflate), "COWD" (an ESX one), or the text "# Disk DescriptorFile" of a
//                descriptor that names its extents
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/disk/block_device.h"

namespace morval::disk {

struct Container {
  std::string_view format;  // QEMU's name of the format: "qcow2", "vpc", "vmdk", ...
  std::string_view label;   // the format as users call it: "qcow2", "VHD", "VMDK", ...
  std::string_view name;    // for messages: "a qcow2 container"
  // A fixed VHD: the raw disk and the footer after it.
  bool fixed_vhd = false;
  // A VHD's footer at the end of the file: 512 bytes, 511 from some old writers; 0 for
  // a footer found only in its copy at the start.
  std::uint64_t footer_bytes = 0;
  // Why QEMU can only read it ("" when it writes it): a stream-optimised VMDK's grains
  // are compressed, and QEMU cannot rewrite one once written.
  std::string_view read_only_because{};
};

inline constexpr std::size_t kContainerProbeBytes = 512;

// What container the first bytes and the last bytes of a file make it, if any. `head`
// and `tail` are up to kContainerProbeBytes each (fewer for a small file); tail ends at
// the file's end.
std::optional<Container> RecogniseContainer(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail);

// The same for the whole of `device` (a disk image): reads its first and last bytes. A
// device that cannot be read is no container, nor a VHD footer with no disk before it.
std::optional<Container> RecogniseContainer(BlockDevice& device);

// The words after a message about the disk a container holds: QEMU reads what a damaged
// container lacks as zeros, so the message says where else to look.
std::string InsideContainer(std::string_view container_name);

}  // namespace morval::disk
