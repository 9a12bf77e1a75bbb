#pragma once
// What a disk, a partition or a host folder holds, asked of each file system in turn.
// Every file system MORVAL mounts (the host folder, FAT, ...) implements one probe; the
// start-up holds them in the order they are asked, and mounting and the partition list
// go through that list alone, knowing no file system by name.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/disk/block_device.h"
#include "platform/disk/partition_table.h"
#include "platform/dos/status.h"
#include "platform/dos/volume.h"

namespace morval::disk {

// What a probe looks at: a host folder (no disk) or a window of a disk, the whole disk
// or one partition of it.
struct Medium {
  std::string path;                   // as the user named it
  std::shared_ptr<BlockDevice> disk;  // null for a folder
  std::uint64_t offset = 0;           // the window, in bytes of the disk
  std::uint64_t length = 0;           // cut at the end of the disk
  int partition = 0;                  // its number, 0 for the whole disk
  std::string scheme;                 // of its table, "MBR" or "GPT"; empty for the whole disk

  bool IsFolder() const { return disk == nullptr; }
  // The window as a device of its own, read-only: what a probe reads.
  std::unique_ptr<BlockDevice> Window() const { return MakeWindow(disk, offset, length, false); }
};

struct ProbeAnswer {
  enum class Kind {
    kNotMine,  // text: why not, in the file system's words ("not a FAT file system (...)")
    kMine,     // text: what the partition list shows ("FAT16 \"DOS DISK\"")
    kDamaged,  // text: why it cannot be used ("not a FAT file system (FAT too small)")
  };
  Kind kind = Kind::kNotMine;
  std::string text;
  std::uint32_t sector_bytes = 0;  // kMine: the sector size the file system counts in
};

class FileSystemProbe {
 public:
  virtual ~FileSystemProbe() = default;
  virtual ProbeAnswer Probe(const Medium& medium) const = 0;
  // Mounts a medium Probe answered kMine for. `notes` gains what standard error should
  // say (a file system larger than its partition, mounted read-only); `reason` says
  // why a mount failed.
  virtual Result<std::unique_ptr<Volume>> Mount(const Medium& medium, std::vector<std::string>& notes,
                                                std::string& reason) const = 0;
  // The sector size a boot sector of this file system declares (its first 512 bytes), 0
  // when it is not one: the partition table parser asks it (DiskBytes).
  virtual std::uint32_t DeclaredSectorBytes(std::span<const std::uint8_t>) const { return 0; }
};

using Probes = std::vector<const FileSystemProbe*>;

// The first probe that answers kMine or kDamaged, in order; `answer` is that answer, or
// the first kNotMine when none claims the medium (owner null).
struct Claim {
  const FileSystemProbe* owner = nullptr;
  ProbeAnswer answer;
  bool Mine() const { return owner != nullptr && answer.kind == ProbeAnswer::Kind::kMine; }
};
Claim AskProbes(const Probes& probes, const Medium& medium);

// The sector size the first probe that knows the boot sector reads from it, 0 for none.
BootSectorBytes DeclaredSectorBytesOf(const Probes& probes);

}  // namespace morval::disk
