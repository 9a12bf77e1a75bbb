/*
 * Serves byte ranges of a disk image, from a file descriptor or from a buffer in memory.
 * OpenFileDevice decides once, at opening, whether the device is writable, takes the lock and
 * learns the size; FileDevice then owns the descriptor and works by those answers until it closes
 * it. A read or write is checked against the size before it touches the medium. A write also marks
 * the device dirty for Sync and renews the stamp that ChangedBehind compares, so the order of
 * those steps matters.
 */
#include "platform/fat/block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morval::fat {
namespace {

// Subtracts instead of adding, because offset + length could wrap past 64 bits and seem to fit.
// With size 1000 and offset 900, a length of 200 fails since only 100 bytes are left; an empty
// range at offset 1000 still fits.
bool RangeFits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

class FileDevice final : public BlockDevice {
 public:
  FileDevice(int fd, std::uint64_t size, bool writable, bool regular)
      : fd_(fd), size_(size), writable_(writable), regular_(regular) {
    // The state at opening is the baseline for the first ChangedBehind.
    seen_ = Stamp();
  }
  ~FileDevice() override {
    // The last flush has nobody to report to, so a caller that must know whether its bytes arrived
    // calls Sync itself first.
    if (writable_) (void)Sync();
    ::close(fd_);  // also drops the lock
  }
  // A copy would close the same descriptor a second time.
  FileDevice(const FileDevice&) = delete;
  FileDevice& operator=(const FileDevice&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool Writable() const override { return writable_; }

  Status Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!RangeFits(offset, out.size(), size_)) return DosError::kGeneralFailure;
    std::size_t done = 0;
    while (done < out.size()) {
      // pread takes its own offset and may return fewer bytes than asked, so the loop goes on from
      // `done` until the span is full.
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosError::kDriveNotReady;
      if (n == 0) return DosError::kGeneralFailure;  // the file shrank under us
      done += static_cast<std::size_t>(n);
    }
    return kOk;
  }

  Status Write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (!writable_) return DosError::kWriteProtected;
    if (!RangeFits(offset, data.size(), size_)) return DosError::kGeneralFailure;
    if (!StillHolds(offset + data.size())) return DosError::kGeneralFailure;
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return DosError::kGeneralFailure;
      done += static_cast<std::size_t>(n);
      // Set after each piece, so that bytes written before a later piece fails are still flushed
      // by the next Sync.
      dirty_ = true;
    }
    seen_ = Stamp();  // this write is no change behind the volume's back
    return kOk;
  }

  bool ChangedBehind() override {
    if (!regular_) return false;
    const ImageStamp now = Stamp();
    const bool changed = now != seen_;
    // The new stamp becomes the baseline, so one change is reported once.
    seen_ = now;
    return changed;
  }

  Status Sync() override {
    if (!dirty_) return kOk;
    if (::fdatasync(fd_) != 0) return DosError::kGeneralFailure;
    dirty_ = false;
    return kOk;
  }

 private:
  // An image file cut short since it was opened: a write past its new end would grow it
  // again, with a hole where the lost part was.
  bool StillHolds(std::uint64_t end) const {
    // A block device reports st_size 0, so the test below would refuse every write to it.
    if (!regular_) return true;
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= end;
  }

  struct ImageStamp {
    off_t size = 0;
    struct timespec mtime{}, ctime{};
    // Compares down to nanoseconds, and the change time too, since a program can set a
    // modification time back but not as easily the change time.
    bool operator!=(const ImageStamp& o) const {
      return size != o.size || mtime.tv_sec != o.mtime.tv_sec || mtime.tv_nsec != o.mtime.tv_nsec ||
             ctime.tv_sec != o.ctime.tv_sec || ctime.tv_nsec != o.ctime.tv_nsec;
    }
  };
  ImageStamp Stamp() const {
    struct stat st {};
    // Block devices and a failed fstat give the empty stamp.
    if (!regular_ || ::fstat(fd_, &st) != 0) return {};
    return {st.st_size, st.st_mtim, st.st_ctim};
  }

  int fd_;
  // Taken at opening and not renewed: an image that grows later is still served only up to this
  // size.
  std::uint64_t size_;
  bool writable_;
  bool regular_;
  bool dirty_ = false;
  ImageStamp seen_;
};

// Owns its bytes and keeps the same range and write-protect answers as FileDevice; ChangedBehind
// stays the base class's false, since the buffer is private.
class MemoryDevice final : public BlockDevice {
 public:
  MemoryDevice(std::vector<std::uint8_t> bytes, bool writable) : bytes_(std::move(bytes)), writable_(writable) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Writable() const override { return writable_; }
  Status Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!RangeFits(offset, out.size(), bytes_.size())) return DosError::kGeneralFailure;
    // An empty vector or span may have a null data pointer, which memcpy must not be given even
    // for 0 bytes.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return kOk;
  }
  Status Write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (!writable_) return DosError::kWriteProtected;
    if (!RangeFits(offset, data.size(), bytes_.size())) return DosError::kGeneralFailure;
    if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
    return kOk;
  }
  Status Sync() override { return kOk; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool writable_;
};

std::string Because(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// The file mode is the disk's write-protect tab: without a write bit the image is never
// written, even by root, who could open it for writing anyway.
bool ModeAllowsWriting(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

bool BlockDeviceIsReadOnly(int fd) {
  int ro = 0;
  // A failed ioctl counts as not read-only.
  return ::ioctl(fd, BLKROGET, &ro) == 0 && ro != 0;
}

// stat gives no useful size for a block device, so the kernel is asked for it in bytes.
Result<std::uint64_t> SizeOf(int fd, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  std::uint64_t bytes = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return DosError::kDriveNotReady;
  return bytes;
}

int OpenRetrying(const std::string& path, int flags) {
  int fd;
  // O_CLOEXEC keeps the descriptor, and with it the lock, from programs this process starts.
  do fd = ::open(path.c_str(), flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Result<std::unique_ptr<BlockDevice>> OpenFileDevice(const std::string& path, DeviceAccess access,
                                                    std::string& reason) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    reason = Because("cannot open", errno);
    return DosError::kDriveNotReady;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    reason = "not an image file or a block device";
    return DosError::kDriveNotReady;
  }
  bool want_write = access == DeviceAccess::kWriteWhenPossible && ModeAllowsWriting(st);
  int fd = want_write ? OpenRetrying(path, O_RDWR) : -1;
  // Only a refusal of write access falls through to the read-only attempt; another error, such as
  // a file that has vanished, ends here. errno is still that of the open just tried.
  if (fd < 0 && want_write && errno != EACCES && errno != EROFS && errno != EPERM) {
    reason = Because("cannot open", errno);
    return DosError::kDriveNotReady;
  }
  // Noted before the read-only attempt, after which a valid descriptor no longer means write
  // access.
  bool writable = fd >= 0;
  if (fd < 0) fd = OpenRetrying(path, O_RDONLY);
  if (fd < 0) {
    reason = Because("cannot open", errno);
    return DosError::kDriveNotReady;
  }
  if (writable && S_ISBLK(st.st_mode) && BlockDeviceIsReadOnly(fd)) writable = false;
  // LOCK_NB makes a taken lock fail at once instead of waiting. A read-only open takes no lock, so
  // it works beside a writer.
  if (writable && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    ::close(fd);
    reason = err == EWOULDBLOCK ? "image is in use by another program" : Because("cannot lock", err);
    return DosError::kAccessDenied;
  }
  Result<std::uint64_t> size = SizeOf(fd, st);
  if (!size.ok()) {
    reason = Because("cannot read the size", errno);
    ::close(fd);
    return size.status();
  }
  // From here the descriptor belongs to the FileDevice; the failures above close it themselves.
  return std::unique_ptr<BlockDevice>(std::make_unique<FileDevice>(fd, *size, writable, S_ISREG(st.st_mode)));
}

std::unique_ptr<BlockDevice> MakeMemoryDevice(std::vector<std::uint8_t> bytes, DeviceAccess access) {
  return std::make_unique<MemoryDevice>(std::move(bytes), access == DeviceAccess::kWriteWhenPossible);
}

}  // namespace morval::fat
