#pragma once
// The host folder volume's one door to the operating system. Every call answers 0 (or a
// descriptor) on success and a negative errno on failure, never throws and never sets a
// status of its own, so a test can put a layer in between that makes EACCES, ENOSPC or
// ENOTSUP happen exactly where it wants them. Names are single components relative to a
// directory descriptor, which keeps paths below the root free of any length limit.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace morval::host {

// One name of a directory listing, and whether the listing itself tells that the entry
// is no directory (most file systems say what each entry is; some leave it open).
struct ListedName {
  std::string name;
  bool not_directory = false;
};

class HostOs {
 public:
  virtual ~HostOs() = default;

  // A directory to list or walk through: reading and searching it must both be allowed
  // (EACCES otherwise), as a listing needs both. Never follows a symbolic link. "."
  // reopens `dirfd` itself; AT_FDCWD with an absolute path opens a root.
  virtual int OpenDirectory(int dirfd, const std::string& name) = 0;
  // An entry to change: opened for reading without following a link or blocking on a
  // fifo. An entry that may not be read comes back as a path-only descriptor, which the
  // calls below still serve.
  virtual int OpenEntry(int dirfd, const std::string& name) = 0;
  // A descriptor that only names the entry: no permission needed, no link followed, no
  // automount triggered. Enough for Stat and StatFs.
  virtual int OpenPath(int dirfd, const std::string& name) = 0;
  virtual int Close(int fd) = 0;

  virtual int StatAt(int dirfd, const std::string& name, struct stat& st) = 0;  // the link itself
  virtual int Stat(int fd, struct stat& st) = 0;
  // The entry's birth time, where the file system keeps one: -ENODATA where it keeps
  // none, -ENOSYS where the kernel cannot tell.
  virtual int BirthTimeAt(int dirfd, const std::string& name, struct timespec& birth) {
    (void)dirfd, (void)name, (void)birth;
    return -ENOSYS;
  }
  // StatAt and BirthTimeAt in one: `birth_read` is BirthTimeAt's answer. The kernel's
  // statx answers both in one call.
  virtual int StatWithBirthAt(int dirfd, const std::string& name, struct stat& st, struct timespec& birth,
                              int& birth_read) {
    const int rc = StatAt(dirfd, name, st);
    birth_read = rc < 0 ? rc : BirthTimeAt(dirfd, name, birth);
    return rc;
  }
  virtual int StatFs(int fd, struct statfs& st) = 0;
  virtual int StatVfs(int fd, struct statvfs& st) = 0;
  // The names in the directory open at `dirfd`, read from its start whether or not it
  // was read before, "." and ".." left out, in no particular order.
  virtual int ListNames(int dirfd, std::vector<ListedName>& names) = 0;

  // Extended attributes; a missing one is -ENODATA.
  virtual int GetXattrAt(int dirfd, const std::string& name, const char* key, std::string& value) = 0;
  virtual int GetXattr(int fd, const char* key, std::string& value) = 0;
  virtual int SetXattr(int fd, const char* key, const std::string& value) = 0;
  // By the directory and the name, never through a link, in one call where the kernel
  // has one (Linux 6.13); -ENOSYS where it has not, and the caller opens the entry.
  virtual int SetXattrAt(int dirfd, const std::string& name, const char* key, const std::string& value) {
    (void)dirfd, (void)name, (void)key, (void)value;
    return -ENOSYS;
  }
  virtual int RemoveXattr(int fd, const char* key) = 0;
  virtual int Chmod(int fd, mode_t mode) = 0;

  // The attribute byte of a file on Linux's FAT driver (linux/msdos_fs.h ioctls).
  virtual int FatGetAttributes(int fd, std::uint32_t& attr) = 0;
  virtual int FatSetAttributes(int fd, std::uint32_t attr) = 0;

  // The absolute path with no link, "." or ".." in it (realpath(3)).
  virtual int RealPath(const std::string& path, std::string& real) = 0;
  virtual mode_t Umask() = 0;
  // A descriptor that tells when a file system is mounted or unmounted anywhere, or a
  // negative errno where that cannot be watched; MountsChanged says whether that
  // happened since it last asked (or since the descriptor was opened).
  virtual int WatchMounts() = 0;
  virtual bool MountsChanged(int watch) = 0;
  // The file system type name of the mount that device `dev` carries ("devtmpfs"), or
  // empty when it cannot be told.
  virtual std::string MountTypeOf(dev_t dev) = 0;
  virtual struct timespec Now() = 0;

  // Whether OpenDirectory, Stat, StatAt, StatWithBirthAt, ListNames, Close and Now may
  // be called from several threads at once. The kernel's calls may; a layer that logs
  // or counts them need not let them.
  virtual bool CallsFromAnyThread() const { return false; }
};

// The calls as the kernel answers them. Tests derive from it and override one call.
class SystemHostOs : public HostOs {
 public:
  SystemHostOs();
  int OpenDirectory(int dirfd, const std::string& name) override;
  int OpenEntry(int dirfd, const std::string& name) override;
  int OpenPath(int dirfd, const std::string& name) override;
  int Close(int fd) override;
  int StatAt(int dirfd, const std::string& name, struct stat& st) override;
  int Stat(int fd, struct stat& st) override;
  int BirthTimeAt(int dirfd, const std::string& name, struct timespec& birth) override;
  int StatWithBirthAt(int dirfd, const std::string& name, struct stat& st, struct timespec& birth,
                      int& birth_read) override;
  int StatFs(int fd, struct statfs& st) override;
  int StatVfs(int fd, struct statvfs& st) override;
  int ListNames(int dirfd, std::vector<ListedName>& names) override;
  int GetXattrAt(int dirfd, const std::string& name, const char* key, std::string& value) override;
  int GetXattr(int fd, const char* key, std::string& value) override;
  int SetXattr(int fd, const char* key, const std::string& value) override;
  int SetXattrAt(int dirfd, const std::string& name, const char* key, const std::string& value) override;
  int RemoveXattr(int fd, const char* key) override;
  int Chmod(int fd, mode_t mode) override;
  int FatGetAttributes(int fd, std::uint32_t& attr) override;
  int FatSetAttributes(int fd, std::uint32_t attr) override;
  int RealPath(const std::string& path, std::string& real) override;
  mode_t Umask() override;
  int WatchMounts() override;
  bool MountsChanged(int watch) override;
  std::string MountTypeOf(dev_t dev) override;
  struct timespec Now() override;
  bool CallsFromAnyThread() const override { return true; }

 private:
  int GetXattrAtTheOlderWay(int dirfd, const std::string& name, const char* key, std::string& value);

  bool proc_fd_links_;      // /proc/self/fd/N reaches an open descriptor's file
  bool getxattrat_ = true;  // until the kernel says it has no such call
  std::atomic<bool> openat2_{true};  // likewise; OpenDirectory may run on any thread
  bool setxattrat_ = true;  // likewise
};

// A descriptor closed through the layer that opened it. Holding the answer of a failed
// open, it is not valid and error() tells why.
class UniqueFd {
 public:
  UniqueFd() = default;
  UniqueFd(HostOs& os, int fd) : os_(&os), fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : os_(other.os_), fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int error() const { return fd_ < 0 ? -fd_ : 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  HostOs* os_ = nullptr;
  int fd_ = -1;
};

}  // namespace morval::host
