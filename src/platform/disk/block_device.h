#pragma once
// The medium under an image volume (FAT, exFAT): bytes at an offset, a size, and a way
// to make writes durable. Two kinds: an image file or block device (pread/pwrite on a
// descriptor) and a buffer in memory (fuzzing, tests that never touch a disk).
//
// Reads and writes are whole or fail: a range that runs past the end is damage (162),
// an I/O error of the host is a medium that cannot be read (152). A device that is not
// writable answers 150 to every write and never writes.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/status.h"

namespace morval::disk {

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  virtual std::uint64_t Size() const = 0;
  virtual bool Writable() const = 0;
  virtual Status Read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // The bytes at `offset` into `parts`, one after another, as Read would fill them laid
  // end to end: an image file does it in one call.
  virtual Status ReadParts(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) {
    for (const std::span<std::uint8_t> part : parts) {
      MORVAL_TRY_STATUS(Read(offset, part));
      offset += part.size();
    }
    return kOk;
  }
  virtual Status Write(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  // Written bytes reach the medium.
  virtual Status Sync() = 0;
  // Whether another program has written the medium since the last call (or since it
  // was opened): an image file's size, change or modification time is not the one last
  // seen. Its own writes do not count once Sync has taken them in (while the image is
  // still its alone); asked before that, it answers true, as it cannot tell them from
  // another's.
  virtual bool ChangedBehind() { return false; }
  // The host file that holds these bytes and where they begin in it, for a library that
  // reads the file itself (libblkid); nullopt for bytes held in memory.
  struct HostExtent {
    int fd = -1;
    std::uint64_t offset = 0;
  };
  virtual std::optional<HostExtent> HostFile() const { return std::nullopt; }
};

enum class DeviceAccess {
  kWriteWhenPossible,  // read-write unless the file mode or the device forbids it
  kReadOnly,
};

// What a run does with an image, which decides its lock. Readers share the image with
// other readers; a writer has it alone. kReadThenWrite reads shared and takes the image
// alone from its first write until Sync, then shares it again (the browser's F3).
enum class ImageUse { kRead, kReadThenWrite, kWrite };

// An image file or block device, open. Several drives on one image share it.
struct OpenedImage {
  std::shared_ptr<BlockDevice> device;  // null when the path is a directory
  bool directory = false;
  std::uint64_t dev = 0, ino = 0;  // the file's identity, to tell one image named twice
  std::vector<std::string> notes;  // for standard error ("opened read-only: ...")
  std::string_view container;      // "a qcow2 container" when the file is one (container.h)
};

// Opens the path once without following it again (a virtual machine's container file
// and an NBD URI through nbd_device.h): its type, size and mode come from
// fstat of that descriptor, a fifo or a terminal never blocks the open, a block device
// is claimed with O_EXCL for writing (a device the kernel has mounted is opened read-only
// and said so), and the lock is taken as `use` asks. On failure `reason` says why in
// words for the command line ("cannot open: Permission denied", "image is in use by
// another program (pid 4242, morval)").
// `open` holds the images opened before in this run: the same file (under any name) is
// answered with its device, which keeps its lock, instead of a second descriptor that
// the first one's lock would refuse.
using OpenImages = std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<BlockDevice>>;
Result<OpenedImage> OpenImage(const std::string& path, ImageUse use, std::string& reason,
                              OpenImages* open = nullptr);

// The bytes [offset, offset + length) of `disk` as a device of their own: a read or write
// that reaches past the window is damage (162) and never reaches the disk. Not writable
// when `writable` is false, whatever the disk allows.
std::unique_ptr<BlockDevice> MakeWindow(std::shared_ptr<BlockDevice> disk, std::uint64_t offset,
                                        std::uint64_t length, bool writable);

// The process that holds a lock on the file (major, minor, inode) according to the text
// of /proc/locks, other than `own_pid`; 0 when none is listed.
int LockHolderIn(const std::string& proc_locks, unsigned major, unsigned minor, std::uint64_t ino, int own_pid);

// A program's name from /proc/PID/comm as standard error shows it: any process sets its
// own with prctl, so every byte but printable ASCII becomes "?" and cannot act on the
// terminal; the line end goes.
std::string ShownProgramName(std::string_view comm);

std::unique_ptr<BlockDevice> MakeMemoryDevice(std::vector<std::uint8_t> bytes, DeviceAccess access);

}  // namespace morval::disk
