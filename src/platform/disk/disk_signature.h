#pragma once
// What a disk or partition holds when no file system MORVAL mounts claims it, as its
// signatures say: a container format that wraps a disk (qcow2, VHD, ...), another file
// system (util-linux's libblkid tells them apart), or nothing but zeros.
#include <optional>
#include <string>

#include "platform/disk/block_device.h"

namespace morval::disk {

// A disk image in a container format rather than raw sectors: "qcow2", "VHD", "VHDX",
// "VMDK", "VDI"; nullopt for raw bytes. Read from the first sector and, for VHD, the
// footer in the last 512 bytes.
std::optional<std::string> ContainerFormat(BlockDevice& device);

// What the bytes hold, in words that follow "holds": "an NTFS file system", "a qcow2
// disk image, not raw sectors (...)", "only zeros (no file system)"; nullopt when no
// signature says. `file_system` tells another file system from the rest.
struct Contents {
  std::string words;
  bool file_system = false;
};
std::optional<Contents> WhatTheBytesHold(BlockDevice& device);

}  // namespace morval::disk
