#include "platform/host/host_fs_kind.h"

#include "platform/host/host_os.h"

namespace morval::host {
namespace {

constexpr std::int64_t kMsdosMagic = 0x4d44;
constexpr std::int64_t kTmpfsMagic = 0x01021994;

// Kernel file systems that hold no user files (linux/magic.h). autofs is here too: its
// mount points would be mounted by walking into them.
constexpr std::int64_t kPseudoMagics[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0xcafe4a11,  // bpf
    0x6165676c,  // pstore
    0xde5e81e4,  // efivarfs
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0x42494e4d,  // binfmt_misc
    0x6e736673,  // nsfs
    0x958458f6,  // hugetlbfs
    0x67596969,  // rpc_pipefs
    0x0187,      // autofs
};

// Kernel file systems that borrow another's number.
constexpr std::string_view kPseudoTypeNames[] = {"devtmpfs"};

}  // namespace

FsKind FsKindOfType(std::int64_t f_type, std::string_view mount_type) {
  if (f_type == kMsdosMagic) return FsKind::kVfat;
  for (const std::int64_t magic : kPseudoMagics) {
    if (f_type == magic) return FsKind::kPseudo;
  }
  for (const std::string_view name : kPseudoTypeNames) {
    if (mount_type == name) return FsKind::kPseudo;
  }
  return FsKind::kPlain;
}

FsKind FsKinds::OfOpen(HostOs& os, int fd, dev_t dev) {
  if (const auto it = known_.find(dev); it != known_.end()) return it->second;
  struct statfs st{};
  if (os.StatFs(fd, st) < 0) return FsKind::kPlain;  // not remembered: it may answer later
  const auto f_type = static_cast<std::int64_t>(st.f_type);
  // Only a tmpfs number can hide another type; the mount table is read for no other.
  const std::string mount_type = f_type == kTmpfsMagic ? os.MountTypeOf(dev) : std::string();
  return known_[dev] = FsKindOfType(f_type, mount_type);
}

FsKind FsKinds::OfEntry(HostOs& os, int dirfd, const std::string& name, dev_t dev) {
  if (const auto it = known_.find(dev); it != known_.end()) return it->second;
  UniqueFd fd(os, os.OpenPath(dirfd, name));
  return fd.valid() ? OfOpen(os, fd.get(), dev) : FsKind::kPlain;
}

}  // namespace morval::host
