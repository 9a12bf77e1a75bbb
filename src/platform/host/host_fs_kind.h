#pragma once
// What kind of file system a host directory lies on: most are plain storage; Linux's FAT
// driver keeps real attribute bytes; kernel pseudo file systems (/proc, /sys, /dev and
// the like) are no storage at all, and the file find must not walk into them.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morval::host {

class HostOs;

enum class FsKind { kPlain, kVfat, kPseudo };

// From statfs's f_type and, where that cannot tell (devtmpfs reports tmpfs's number),
// the mount's type name; `mount_type` may be empty.
FsKind FsKindOfType(std::int64_t f_type, std::string_view mount_type);

// The kinds of the devices met so far: a find asks for every directory it opens, and a
// tmpfs needs a look at the mount table.
class FsKinds {
 public:
  // The kind of device `dev`, asked of the open descriptor `fd` the first time.
  FsKind OfOpen(HostOs& os, int fd, dev_t dev);
  // The kind of device `dev` that the entry `name` of directory `dirfd` lies on.
  FsKind OfEntry(HostOs& os, int dirfd, const std::string& name, dev_t dev);

 private:
  std::unordered_map<dev_t, FsKind> known_;
};

}  // namespace morval::host
