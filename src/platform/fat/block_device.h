#pragma once
// The medium under a FAT volume: bytes at an offset, a size, and a way to make writes
// durable. Two kinds: an image file or block device (pread/pwrite on a descriptor) and
// a buffer in memory (fuzzing, tests that never touch a disk).
//
// Reads and writes are whole or fail: a range that runs past the end is damage (162),
// an I/O error of the host is a medium that cannot be read (152). A device that is not
// writable answers 150 to every write and never writes.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/status.h"

namespace morval::fat {

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  virtual std::uint64_t Size() const = 0;
  virtual bool Writable() const = 0;
  virtual Status Read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  virtual Status Write(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  // Written bytes reach the medium.
  virtual Status Sync() = 0;
  // Whether another program has written the medium since the last call (or since it
  // was opened): an image file's size, change or modification time is not the one last
  // seen. Its own writes do not count.
  virtual bool ChangedBehind() { return false; }
};

enum class DeviceAccess {
  kWriteWhenPossible,  // read-write unless the file mode or the device forbids it
  kReadOnly,
};

// Opens an image file or a block device. A writable open takes an exclusive lock, so a
// second program that wants to write the same image is refused. On failure `reason`
// says why in words for the command line ("cannot open: Permission denied").
Result<std::unique_ptr<BlockDevice>> OpenFileDevice(const std::string& path, DeviceAccess access,
                                                    std::string& reason);

std::unique_ptr<BlockDevice> MakeMemoryDevice(std::vector<std::uint8_t> bytes, DeviceAccess access);

}  // namespace morval::fat
