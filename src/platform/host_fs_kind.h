#pragma once
// What kind of file system a host directory lies on: most are plain storage; Linux's FAT
// driver keeps real attribute bytes; kernel pseudo file systems (/proc, /sys, /dev and
// the like) are no storage at all, and the file find must not walk into them.
#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace morval {

class HostOs;

enum class FsKind { kPlain, kVfat, kPseudo };

// From statfs's f_type and, where that cannot tell (devtmpfs reports tmpfs's number),
// the mount's type name; `mount_type` may be empty.
FsKind FsKindOfType(std::int64_t f_type, std::string_view mount_type);

// The kind of the file system that the open descriptor `fd`, on device `dev`, lies on.
// A descriptor whose file system cannot be asked counts as plain.
FsKind FsKindOf(HostOs& os, int fd, dev_t dev);

}  // namespace morval
