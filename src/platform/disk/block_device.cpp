#include "platform/disk/block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/disk/container.h"
#include "platform/disk/nbd_device.h"

namespace morval::disk {
namespace {

bool RangeFits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

std::string Because(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "image is in use by another program", and which one when the kernel tells.
std::string InUseReason(const struct stat& st) {
  std::string reason = "image is in use by another program";
  const int pid = LockHolderIn(ReadWholeFile("/proc/locks"), major(st.st_dev), minor(st.st_dev), st.st_ino, ::getpid());
  if (pid == 0) return reason;
  const std::string comm = ShownProgramName(ReadWholeFile(("/proc/" + std::to_string(pid) + "/comm").c_str()));
  return reason + " (pid " + std::to_string(pid) + (comm.empty() ? "" : ", " + comm) + ")";
}

class FileDevice final : public BlockDevice {
 public:
  FileDevice(int fd, const struct stat& st, std::uint64_t size, bool writable, ImageUse use)
      : fd_(fd), st_(st), size_(size), writable_(writable), use_(use) {
    seen_ = Stamp();
  }
  ~FileDevice() override {
    if (writable_) (void)Sync();
    ::close(fd_);  // also drops the lock
  }
  FileDevice(const FileDevice&) = delete;
  FileDevice& operator=(const FileDevice&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool Writable() const override { return writable_; }

  Status Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!RangeFits(offset, out.size(), size_)) return DosError::kGeneralFailure;
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosError::kDriveNotReady;
      if (n == 0) return DosError::kGeneralFailure;  // the file shrank under us
      done += static_cast<std::size_t>(n);
    }
    return kOk;
  }

  Status ReadParts(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) override {
    std::vector<iovec> left;
    std::size_t total = 0;
    for (const std::span<std::uint8_t> part : parts) {
      if (!part.empty()) left.push_back({part.data(), part.size()});
      total += part.size();
    }
    if (!RangeFits(offset, total, size_)) return DosError::kGeneralFailure;
    // A short read leaves the rest of the parts to the next call.
    for (std::size_t first = 0; first < left.size();) {
      const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
      ssize_t n = ::preadv(fd_, left.data() + first, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosError::kDriveNotReady;
      if (n == 0) return DosError::kGeneralFailure;  // the file shrank under us
      offset += static_cast<std::uint64_t>(n);
      for (auto done = static_cast<std::size_t>(n); done > 0;) {
        iovec& v = left[first];
        const std::size_t taken = std::min(done, v.iov_len);
        v.iov_base = static_cast<std::uint8_t*>(v.iov_base) + taken;
        v.iov_len -= taken;
        done -= taken;
        if (v.iov_len == 0) ++first;
      }
    }
    return kOk;
  }

  Status Write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (!writable_) return DosError::kWriteProtected;
    if (!RangeFits(offset, data.size(), size_)) return DosError::kGeneralFailure;
    MORVAL_TRY_STATUS(TakeAlone());
    if (!StillHolds(offset + data.size())) return DosError::kGeneralFailure;
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // A medium made read-only since it was opened (blockdev --setro, a remount) is a
      // write-protected disk.
      if (n < 0 && (errno == EROFS || errno == EPERM)) return DosError::kWriteProtected;
      if (n <= 0) return DosError::kGeneralFailure;
      done += static_cast<std::size_t>(n);
      dirty_ = true;
      stamp_due_ = true;
    }
    return kOk;
  }

  std::optional<HostExtent> HostFile() const override { return HostExtent{fd_, 0}; }
  bool ChangedBehind() override {
    if (!S_ISREG(st_.st_mode)) return false;
    if (stamp_due_) {  // its own writes and maybe another's since: it cannot tell, so it forgets
      TakeOwnWrites();
      return true;
    }
    const ImageStamp now = Stamp();
    const bool changed = now != seen_;
    seen_ = now;
    return changed;
  }

  Status Sync() override {
    if (dirty_ && ::fdatasync(fd_) != 0) return DosError::kGeneralFailure;
    dirty_ = false;
    if (stamp_due_) TakeOwnWrites();  // while the image is still ours alone
    // The browser's change is over: other readers may read again.
    if (use_ == ImageUse::kReadThenWrite && alone_ && ::flock(fd_, LOCK_SH | LOCK_NB) == 0) alone_ = false;
    return kOk;
  }

 private:
  // A reader that starts to write takes the image alone first. The kernel may drop the
  // shared lock while it tries, so a refusal takes the shared one again.
  Status TakeAlone() {
    if (use_ != ImageUse::kReadThenWrite || alone_) return kOk;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      alone_ = true;
      return kOk;
    }
    (void)::flock(fd_, LOCK_SH | LOCK_NB);
    return DosError::kAccessDenied;
  }

  // An image file cut short since it was opened: a write past its new end would grow it
  // again, with a hole where the lost part was. The size is asked of the descriptor at
  // the first write the image is ours alone for (a writer's lock, or the one a reader
  // takes to write), and again after each Sync: while the lock lasts no program that
  // keeps to locks writes the image, so one look serves the whole run of writes (a
  // modification run's sectors) instead of one for each. A program that ignores locks
  // and cuts the file meanwhile is the one case it lets through.
  bool StillHolds(std::uint64_t end) {
    if (!S_ISREG(st_.st_mode)) return true;
    if (size_seen_ == 0) {
      struct stat now {};
      if (::fstat(fd_, &now) != 0) return false;
      size_seen_ = static_cast<std::uint64_t>(now.st_size);
    }
    return size_seen_ >= end;
  }

  // The image as it is after the volume's own writes, which are no change behind its
  // back: asked once after a run of them rather than after each, as the lock has kept
  // other writers out meanwhile.
  void TakeOwnWrites() {
    seen_ = Stamp();
    stamp_due_ = false;
    size_seen_ = 0;
  }

  struct ImageStamp {
    off_t size = 0;
    struct timespec mtime{}, ctime{};
    bool operator!=(const ImageStamp& o) const {
      return size != o.size || mtime.tv_sec != o.mtime.tv_sec || mtime.tv_nsec != o.mtime.tv_nsec ||
             ctime.tv_sec != o.ctime.tv_sec || ctime.tv_nsec != o.ctime.tv_nsec;
    }
  };
  ImageStamp Stamp() const {
    struct stat st {};
    if (!S_ISREG(st_.st_mode) || ::fstat(fd_, &st) != 0) return {};
    return {st.st_size, st.st_mtim, st.st_ctim};
  }

  int fd_;
  struct stat st_;
  std::uint64_t size_;
  bool writable_;
  ImageUse use_;
  bool alone_ = false;
  bool dirty_ = false;
  bool stamp_due_ = false;       // written since seen_ was taken
  std::uint64_t size_seen_ = 0;  // the file's size at the first write of the lock's run; 0: not asked
  ImageStamp seen_;
};

class MemoryDevice final : public BlockDevice {
 public:
  MemoryDevice(std::vector<std::uint8_t> bytes, bool writable) : bytes_(std::move(bytes)), writable_(writable) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Writable() const override { return writable_; }
  Status Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!RangeFits(offset, out.size(), bytes_.size())) return DosError::kGeneralFailure;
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

class WindowDevice final : public BlockDevice {
 public:
  WindowDevice(std::shared_ptr<BlockDevice> disk, std::uint64_t offset, std::uint64_t length, bool writable)
      : disk_(std::move(disk)), offset_(offset), length_(length), writable_(writable && disk_->Writable()) {}
  std::uint64_t Size() const override { return length_; }
  bool Writable() const override { return writable_; }
  Status Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!RangeFits(offset, out.size(), length_)) return DosError::kGeneralFailure;
    return disk_->Read(offset_ + offset, out);
  }
  Status ReadParts(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) override {
    std::uint64_t total = 0;
    for (const std::span<std::uint8_t> part : parts) total += part.size();
    if (!RangeFits(offset, total, length_)) return DosError::kGeneralFailure;
    return disk_->ReadParts(offset_ + offset, parts);
  }
  Status Write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (!writable_) return DosError::kWriteProtected;
    if (!RangeFits(offset, data.size(), length_)) return DosError::kGeneralFailure;
    return disk_->Write(offset_ + offset, data);
  }
  Status Sync() override { return disk_->Sync(); }
  bool ChangedBehind() override { return disk_->ChangedBehind(); }
  std::optional<HostExtent> HostFile() const override {
    std::optional<HostExtent> file = disk_->HostFile();
    if (file) file->offset += offset_;
    return file;
  }

 private:
  std::shared_ptr<BlockDevice> disk_;
  std::uint64_t offset_;
  std::uint64_t length_;
  bool writable_;
};

// The file mode is the disk's write-protect tab: without a write bit the image is never
// written, even by root, who could open it for writing anyway.
bool ModeAllowsWriting(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

bool BlockDeviceIsReadOnly(int fd) {
  int ro = 0;
  return ::ioctl(fd, BLKROGET, &ro) == 0 && ro != 0;
}

Result<std::uint64_t> SizeOf(int fd, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  std::uint64_t bytes = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return DosError::kDriveNotReady;
  return bytes;
}

// Never blocks on a fifo or takes a terminal as the controlling one; blocking is given
// back once the descriptor is known to be a file or a device.
int OpenWithoutWaiting(const std::string& path, int flags) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A descriptor for writing the very file `first` is open on: the path opened again
// and checked to be the same file. -1 with `err` set when it cannot be.
int ReopenForWriting(const std::string& path, const struct stat& first, int& err) {
  const int flags = O_RDWR | (S_ISBLK(first.st_mode) ? O_EXCL : 0);
  int fd = OpenWithoutWaiting(path, flags);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !SameFile(st, first)) {
    ::close(fd);
    err = ESTALE;
    return -1;
  }
  return fd;
}

struct Descriptor {
  int fd = -1;
  bool writable = false;
};

// The read-only descriptor `fd`, or one for writing in its place when the image may be
// written. A refusal to write leaves the image read-only; `notes` says so when the
// user could not guess why.
Result<Descriptor> ChooseDescriptor(const std::string& path, int fd, const struct stat& st, ImageUse use,
                                    std::vector<std::string>& notes, std::string& reason) {
  if (use == ImageUse::kRead || !ModeAllowsWriting(st)) return Descriptor{fd, false};
  int err = 0;
  const int rw = ReopenForWriting(path, st, err);
  if (rw >= 0) {
    ::close(fd);
    if (S_ISBLK(st.st_mode) && BlockDeviceIsReadOnly(rw)) return Descriptor{rw, false};
    return Descriptor{rw, true};
  }
  if (err == EACCES || err == EROFS || err == EPERM) return Descriptor{fd, false};
  if (err == EBUSY) {
    notes.push_back("the device is in use (mounted by the kernel, or claimed by another program): opened read-only");
    return Descriptor{fd, false};
  }
  ::close(fd);
  reason = err == ESTALE ? "cannot open: the file was replaced while it was opened" : Because("cannot open", err);
  return DosError::kDriveNotReady;
}

Status Lock(int fd, const struct stat& st, bool alone, std::string& reason) {
  if (::flock(fd, (alone ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return kOk;
  reason = errno == EWOULDBLOCK ? InUseReason(st) : Because("cannot lock", errno);
  return DosError::kAccessDenied;
}

// The container a regular file is, if any, from its first and last bytes.
std::optional<Container> ContainerIn(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto probe = static_cast<std::size_t>(std::min<std::uint64_t>(size, kContainerProbeBytes));
  std::vector<std::uint8_t> head(probe), tail(probe);
  if (::pread(fd, head.data(), probe, 0) != static_cast<ssize_t>(probe) ||
      ::pread(fd, tail.data(), probe, static_cast<off_t>(size - probe)) != static_cast<ssize_t>(probe))
    return std::nullopt;
  std::optional<Container> found = RecogniseContainer(head, tail);
  // A fixed VHD shorter than its footer is no disk at all.
  if (found && found->fixed_vhd && size <= found->footer_bytes) return std::nullopt;
  return found;
}

// A URI names no file: its identity is its text, so a disk named twice is opened once.
Result<OpenedImage> OpenUri(const std::string& uri, ImageUse use, std::string& reason, OpenImages* open) {
  OpenedImage image;
  image.dev = ~std::uint64_t{0};
  image.ino = std::hash<std::string>{}(uri);
  if (open != nullptr && open->count({image.dev, image.ino}) != 0) {
    image.device = open->at({image.dev, image.ino});
    return image;
  }
  MORVAL_TRY(device, OpenNbdUri(uri, use, image.notes, reason));
  image.device = std::move(device);
  if (open != nullptr) open->emplace(std::make_pair(image.dev, image.ino), image.device);
  return image;
}

}  // namespace

std::string ShownProgramName(std::string_view comm) {
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == ' ')) comm.remove_suffix(1);
  std::string shown(comm);
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7E) c = '?';  // char is signed here: bytes past 0x7F are below 0 too
  }
  return shown;
}

int LockHolderIn(const std::string& proc_locks, unsigned major_no, unsigned minor_no, std::uint64_t ino, int own_pid) {
  // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1311 0 EOF"; a waiting lock is "1: -> FLOCK ...".
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major_no, minor_no, static_cast<unsigned long long>(ino));
  std::istringstream lines(proc_locks);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, file;
    fields >> id >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> pid >> file;
    if (file != wanted) continue;
    const int holder = std::atoi(pid.c_str());
    if (holder > 0 && holder != own_pid) return holder;
  }
  return 0;
}

Result<OpenedImage> OpenImage(const std::string& path, ImageUse use, std::string& reason, OpenImages* open) {
  if (IsNbdUri(path)) return OpenUri(path, use, reason, open);
  int fd = OpenWithoutWaiting(path, O_RDONLY);
  if (fd < 0) {
    reason = Because("cannot open", errno);
    return DosError::kDriveNotReady;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = Because("cannot open", errno);
    ::close(fd);
    return DosError::kDriveNotReady;
  }
  OpenedImage image;
  image.dev = st.st_dev;
  image.ino = st.st_ino;
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    image.directory = true;
    return image;
  }
  if (open != nullptr && open->count({image.dev, image.ino}) != 0) {
    ::close(fd);
    image.device = open->at({image.dev, image.ino});
    return image;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    ::close(fd);
    reason = "not an image file or a block device";
    return DosError::kDriveNotReady;
  }
  const std::optional<Container> container = ContainerIn(fd, st);
  MORVAL_TRY(chosen, ChooseDescriptor(path, fd, st, use, image.notes, reason));
  fd = chosen.fd;
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const bool alone = use == ImageUse::kWrite && chosen.writable;
  if (Status locked = Lock(fd, st, alone, reason); !locked.ok()) {
    ::close(fd);
    return locked;
  }
  std::string engine_missing;
  if (container && (!container->fixed_vhd || ContainersCanBeOpened(engine_missing))) {
    MORVAL_TRY(device, OpenContainer(path, *container, fd, chosen.writable, use, image.notes, reason));
    image.device = std::move(device);
    image.container = container->name;
  } else {
    Result<std::uint64_t> size = SizeOf(fd, st);
    if (!size.ok()) {
      reason = Because("cannot read the size", errno);
      ::close(fd);
      return size.status();
    }
    image.device = std::make_shared<FileDevice>(fd, st, *size, chosen.writable, use);
    // A fixed VHD is the raw disk and its footer: without qemu-nbd, the disk alone.
    if (container) {
      image.device = MakeWindow(image.device, 0, *size - container->footer_bytes, chosen.writable);
      image.container = container->name;
    }
  }
  if (open != nullptr) open->emplace(std::make_pair(image.dev, image.ino), image.device);
  return image;
}

std::unique_ptr<BlockDevice> MakeWindow(std::shared_ptr<BlockDevice> disk, std::uint64_t offset,
                                        std::uint64_t length, bool writable) {
  return std::make_unique<WindowDevice>(std::move(disk), offset, length, writable);
}

std::unique_ptr<BlockDevice> MakeMemoryDevice(std::vector<std::uint8_t> bytes, DeviceAccess access) {
  return std::make_unique<MemoryDevice>(std::move(bytes), access == DeviceAccess::kWriteWhenPossible);
}

}  // namespace morval::disk
