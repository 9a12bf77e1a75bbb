#include "platform/host/host_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace morval::host {
namespace {

int Failed() { return -errno; }
int Answer(int rc) { return rc < 0 ? Failed() : rc; }

// getxattrat(2) and setxattrat(2), newer than the C library's headers may be: the
// numbers that all but a few old architectures share. Where they are unknown the calls
// answer ENOSYS.
#if defined(__x86_64__) || defined(__aarch64__) || defined(__riscv) || defined(__i386__) || defined(__arm__)
constexpr bool kSharedCallNumbers = true;
#else
constexpr bool kSharedCallNumbers = false;
#endif
#if defined(SYS_getxattrat)
constexpr long kGetXattrAtCall = SYS_getxattrat;
#else
constexpr long kGetXattrAtCall = kSharedCallNumbers ? 464 : -1;
#endif
#if defined(SYS_setxattrat)
constexpr long kSetXattrAtCall = SYS_setxattrat;
#else
constexpr long kSetXattrAtCall = kSharedCallNumbers ? 463 : -1;
#endif
struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

// A kernel without a call answers ENOSYS; a sandbox that does not know it may say EPERM.
bool Refused(int rc) { return rc == -ENOSYS || rc == -EPERM; }

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool IsPathOnly(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

// Reads a whole extended attribute through `get`, which answers like getxattr(2).
template <typename Get>
int ReadWholeXattr(Get get, std::string& value) {
  // Most values are a few bytes: read into the stack, so a short one costs no allocation.
  char small[256];
  const ssize_t first = get(small, sizeof small);
  if (first >= 0) {
    value.assign(small, static_cast<std::size_t>(first));
    return 0;
  }
  if (errno != ERANGE) return Failed();
  std::string buffer;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t needed = get(nullptr, 0);  // the value is longer: ask its size, try again
    if (needed < 0) return Failed();
    buffer.assign(static_cast<std::size_t>(needed) + 1, '\0');
    const ssize_t n = get(buffer.data(), buffer.size());
    if (n >= 0) {
      buffer.resize(static_cast<std::size_t>(n));
      value = std::move(buffer);
      return 0;
    }
    if (errno != ERANGE) return Failed();  // ERANGE: it grew meanwhile
  }
  return -ERANGE;
}

}  // namespace

SystemHostOs::SystemHostOs() {
  struct stat st;
  proc_fd_links_ = ::stat("/proc/self/fd", &st) == 0 && S_ISDIR(st.st_mode);
}

int SystemHostOs::OpenDirectory(int dirfd, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // Looking up "." in a directory needs the right to search it.
  if (name == ".") return Answer(::openat(dirfd, ".", kFlags));
  const auto older = [&] {
    const int fd = ::openat(dirfd, name.c_str(), kFlags | O_NOFOLLOW);
    if (fd < 0) return Failed();
    const int searchable = Answer(::openat(fd, ".", kFlags));
    ::close(fd);
    return searchable;
  };
  if (!openat2_) return older();
  // "name/." in one call, no link followed on the way (Linux 5.6).
  struct open_how how{};
  how.flags = kFlags;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const std::string path = name + "/.";
  const int fd = Answer(static_cast<int>(::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how)));
  if (!Refused(fd)) return fd;
  const int answer = older();
  if (fd == -ENOSYS || answer != -EPERM) openat2_ = false;  // the call itself was refused
  return answer;
}

int SystemHostOs::OpenEntry(int dirfd, const std::string& name) {
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return Answer(fd);
  // Unreadable to us, yet perhaps ours to change: a path-only descriptor pins the file.
  return Answer(::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

int SystemHostOs::OpenPath(int dirfd, const std::string& name) {
  return Answer(::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

int SystemHostOs::Close(int fd) { return Answer(::close(fd)); }

int SystemHostOs::StatAt(int dirfd, const std::string& name, struct stat& st) {
  return Answer(::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW));
}

int SystemHostOs::Stat(int fd, struct stat& st) { return Answer(::fstat(fd, &st)); }

int SystemHostOs::StatWithBirthAt(int dirfd, const std::string& name, struct stat& st, struct timespec& birth,
                                  int& birth_read) {
  struct statx stx{};
  const int rc = Answer(::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx));
  if (rc < 0) return rc;
  if ((stx.stx_mask & STATX_BASIC_STATS) != STATX_BASIC_STATS) {
    // A file system that cannot tell everything: the old call, which can.
    birth_read = -ENODATA;
    return StatAt(dirfd, name, st);
  }
  const auto time = [](const struct statx_timestamp& t) { return timespec{t.tv_sec, t.tv_nsec}; };
  st = {};
  st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  st.st_ino = stx.stx_ino;
  st.st_mode = stx.stx_mode;
  st.st_nlink = stx.stx_nlink;
  st.st_uid = stx.stx_uid;
  st.st_gid = stx.stx_gid;
  st.st_rdev = makedev(stx.stx_rdev_major, stx.stx_rdev_minor);
  st.st_size = static_cast<off_t>(stx.stx_size);
  st.st_blksize = static_cast<blksize_t>(stx.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(stx.stx_blocks);
  st.st_atim = time(stx.stx_atime);
  st.st_mtim = time(stx.stx_mtime);
  st.st_ctim = time(stx.stx_ctime);
  birth_read = (stx.stx_mask & STATX_BTIME) != 0 ? 0 : -ENODATA;
  if (birth_read == 0) birth = time(stx.stx_btime);
  return 0;
}

int SystemHostOs::BirthTimeAt(int dirfd, const std::string& name, struct timespec& birth) {
  struct statx stx{};
  if (const int rc = Answer(::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx)); rc < 0) return rc;
  if ((stx.stx_mask & STATX_BTIME) == 0) return -ENODATA;
  birth.tv_sec = stx.stx_btime.tv_sec;
  birth.tv_nsec = stx.stx_btime.tv_nsec;
  return 0;
}
int SystemHostOs::StatFs(int fd, struct statfs& st) { return Answer(::fstatfs(fd, &st)); }
int SystemHostOs::StatVfs(int fd, struct statvfs& st) { return Answer(::fstatvfs(fd, &st)); }

int SystemHostOs::ListNames(int dirfd, std::vector<ListedName>& names) {
  names.clear();
  alignas(dirent64) char buffer[32768];
  for (bool first = true;; first = false) {
    ssize_t n = ::getdents64(dirfd, buffer, sizeof buffer);
    if (n == 0 && first) {
      // Nothing at all, not even ".": the descriptor was read before and stands at the end.
      if (::lseek(dirfd, 0, SEEK_SET) < 0) return Failed();
      n = ::getdents64(dirfd, buffer, sizeof buffer);
    }
    if (n < 0) {
      const int err = Failed();
      ::lseek(dirfd, 0, SEEK_SET);  // a later reading starts over, not part way
      return err;
    }
    if (n == 0) return 0;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      names.push_back({std::string(name), entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN});
    }
  }
}

int SystemHostOs::GetXattrAt(int dirfd, const std::string& name, const char* key, std::string& value) {
  if (!getxattrat_) return GetXattrAtTheOlderWay(dirfd, name, key, value);
  // One call by the descriptor and the name, where the kernel has it (Linux 6.13).
  const int rc = ReadWholeXattr(
      [&](char* buf, std::size_t size) {
        XattrArgs args{reinterpret_cast<std::uintptr_t>(buf), static_cast<std::uint32_t>(size), 0};
        return static_cast<ssize_t>(
            ::syscall(kGetXattrAtCall, dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, key, &args, sizeof args));
      },
      value);
  if (!Refused(rc)) return rc;
  const int answer = GetXattrAtTheOlderWay(dirfd, name, key, value);
  if (rc == -ENOSYS || answer != -EPERM) getxattrat_ = false;  // the call itself was refused
  return answer;
}

int SystemHostOs::GetXattrAtTheOlderWay(int dirfd, const std::string& name, const char* key, std::string& value) {
  if (proc_fd_links_) {
    // One call, no open: the descriptor's own link leads to the directory.
    const std::string path = ProcFdPath(dirfd) + "/" + name;
    return ReadWholeXattr([&](char* buf, std::size_t size) { return ::lgetxattr(path.c_str(), key, buf, size); },
                          value);
  }
  const int fd = OpenEntry(dirfd, name);
  if (fd < 0) return fd;
  const int rc = GetXattr(fd, key, value);
  ::close(fd);
  return rc;
}

int SystemHostOs::GetXattr(int fd, const char* key, std::string& value) {
  if (IsPathOnly(fd)) {
    const std::string path = ProcFdPath(fd);
    return ReadWholeXattr([&](char* buf, std::size_t size) { return ::getxattr(path.c_str(), key, buf, size); },
                          value);
  }
  return ReadWholeXattr([&](char* buf, std::size_t size) { return ::fgetxattr(fd, key, buf, size); }, value);
}

int SystemHostOs::SetXattr(int fd, const char* key, const std::string& value) {
  if (IsPathOnly(fd)) return Answer(::setxattr(ProcFdPath(fd).c_str(), key, value.data(), value.size(), 0));
  return Answer(::fsetxattr(fd, key, value.data(), value.size(), 0));
}

int SystemHostOs::SetXattrAt(int dirfd, const std::string& name, const char* key, const std::string& value) {
  if (!setxattrat_) return -ENOSYS;
  XattrArgs args{reinterpret_cast<std::uintptr_t>(value.data()), static_cast<std::uint32_t>(value.size()), 0};
  const int rc = Answer(static_cast<int>(
      ::syscall(kSetXattrAtCall, dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, key, &args, sizeof args)));
  if (rc == -ENOSYS) setxattrat_ = false;
  return rc;
}

int SystemHostOs::RemoveXattr(int fd, const char* key) {
  if (IsPathOnly(fd)) return Answer(::removexattr(ProcFdPath(fd).c_str(), key));
  return Answer(::fremovexattr(fd, key));
}

int SystemHostOs::Chmod(int fd, mode_t mode) {
  if (IsPathOnly(fd)) return Answer(::chmod(ProcFdPath(fd).c_str(), mode));
  return Answer(::fchmod(fd, mode));
}

int SystemHostOs::FatGetAttributes(int fd, std::uint32_t& attr) {
  __u32 value = 0;
  if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &value) < 0) return Failed();
  attr = value;
  return 0;
}

int SystemHostOs::FatSetAttributes(int fd, std::uint32_t attr) {
  __u32 value = attr;
  return Answer(::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &value));
}

int SystemHostOs::RealPath(const std::string& path, std::string& real) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Failed();
  real = resolved;
  std::free(resolved);
  return 0;
}

mode_t SystemHostOs::Umask() {
  // The status file tells it without the moment of umask 0 that asking umask(2) costs.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

std::string SystemHostOs::MountTypeOf(dev_t dev) {
  // mountinfo: ID parent major:minor root mountpoint options [optional...] - type source ...
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device;
    fields >> id >> parent >> device;
    if (device != wanted) continue;
    for (std::string field; fields >> field;) {
      if (field == "-") {
        std::string type;
        fields >> type;
        return type;
      }
    }
  }
  return {};
}

int SystemHostOs::WatchMounts() { return Answer(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)); }

bool SystemHostOs::MountsChanged(int watch) {
  // The mount table marks a change with POLLPRI (and POLLERR) once, to each reader.
  struct pollfd table{watch, POLLPRI, 0};
  return ::poll(&table, 1, 0) > 0 && (table.revents & (POLLPRI | POLLERR)) != 0;
}

struct timespec SystemHostOs::Now() {
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Reset();
    os_ = other.os_;
    fd_ = other.Release();
  }
  return *this;
}

void UniqueFd::Reset() {
  if (fd_ >= 0 && os_ != nullptr) os_->Close(fd_);
  fd_ = -1;
}

}  // namespace morval::host
