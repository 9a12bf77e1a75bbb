#pragma once
// An exFAT volume as a Volume: a superfloppy or a partition (MBR, GPT), in a file, on a
// block device or in memory. Names are the volume's long names; DOS sees each under its
// 8.3 alias (platform/dos/short_names.h), and the long name rides along.
//
// Write protection, locks and the partition window are those of FAT images (the disk
// layer's): a write-protected image answers 150 to every change and is never written. A
// change reads its entry set from the medium again and writes only when the set is still
// the one the listing found (compare-and-set); the attribute field and the set checksum
// lie side by side and go out in one write. Before the first write the boot sector's
// VolumeDirty is set, and Flush clears it again once the changes are durable, as Linux's
// driver does; a volume found dirty is left dirty for fsck to look at.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk/block_device.h"
#include "platform/disk/file_system_probe.h"
#include "platform/disk/partition_table.h"
#include "platform/dos/lru_map.h"
#include "platform/dos/volume.h"
#include "platform/exfat/exfat_directory.h"
#include "platform/exfat/exfat_filesystem.h"

namespace morval::exfat {

struct MountedExfat {
  std::unique_ptr<Volume> volume;
  int partition = 0;  // the number found for the mount; 0 for a whole disk
};

// The exFAT file system of the disk (a superfloppy, or the first partition whose boot
// sector says exFAT; or partition `partition`). `not_exfat` tells the caller that
// nothing there is exFAT at all, so another file system's reason is the one to give;
// otherwise `reason` says what is wrong with the exFAT found. `sector_bytes` tells the
// partition parser a partition's sector size from its boot sector.
Result<MountedExfat> MountExfatPartition(std::shared_ptr<disk::BlockDevice> disk, int partition,
                                         const disk::BootSectorBytes& sector_bytes, std::vector<std::string>& notes,
                                         std::string* reason, bool* not_exfat = nullptr);

// An image held in memory (fuzzing, tests), read-only unless `writable`.
Result<std::unique_ptr<Volume>> OpenExfatImageFromMemory(std::vector<std::uint8_t> image, bool writable = false,
                                                         std::string* reason = nullptr);

// The volume in the window [offset, offset + length) of `disk`, partition `partition`
// (0 for a whole disk): what the probe mounts.
Result<std::unique_ptr<Volume>> MountExfatWindow(const disk::Medium& medium, std::vector<std::string>& notes,
                                                 std::string& reason);

// The label of the exFAT volume in `window`, in UTF-8, empty for none; nullopt with
// `reason` when it is no exFAT volume that can be read.
std::optional<std::string> ExfatLabel(std::shared_ptr<disk::BlockDevice> window, std::string& reason);

class ExfatVolume final : public Volume {
 public:
  explicit ExfatVolume(std::shared_ptr<ExfatFileSystem> fs) : fs_(std::move(fs)), listings_(kListingsKept) {}
  ~ExfatVolume() override;

  Result<std::unique_ptr<DirectoryReader>> OpenDirectory(const DosPath& dir) override;
  Status CheckDirectory(const DosPath& dir) override;
  Result<std::unique_ptr<TreeWalk>> BeginWalk(const std::optional<FcbName>& wanted) override;
  Status SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) override;
  Status ChangeEntry(const DosPath& dir, const EntrySlot& slot, std::uint8_t attr) override;
  // Each change is written when it is made, after the report of those before it.
  void BeginChanges(ChangeRunHooks hooks) override { before_write_ = std::move(hooks.before_write); }
  Status EndChanges() override {
    before_write_ = nullptr;
    return kOk;
  }
  Result<DiskFigures> Figures(const DosPath& cwd) override;
  Result<VolumeFacts> Facts(const DosPath& cwd) override;
  Status Flush() override;

  bool write_protected() const { return !fs_->device->Writable(); }
  // Where on its disk the volume lies, for --info: a partition's table, number and window.
  void SetPartition(std::string scheme, int number, std::uint64_t offset, std::uint64_t length) {
    partition_ = {std::move(scheme), number, offset, length};
  }

 private:
  static constexpr std::size_t kListingsKept = 32;
  // A directory found by its path: its listing, its data and its own entry.
  struct Found {
    std::shared_ptr<const Listing> listing;
    StreamPlace data;
    bool root = true;
    DirEntry self;
  };
  Result<Found> Resolve(const DosPath& dir);
  Result<std::shared_ptr<const Listing>> ListingOf(const StreamPlace& data, bool root);
  void ForgetIfChangedBehind();
  Status MarkDirty();
  Status WriteVolumeFlags(bool dirty);

  std::shared_ptr<ExfatFileSystem> fs_;
  LruMap<std::uint32_t, std::shared_ptr<const Listing>> listings_;  // by first cluster
  std::optional<std::uint32_t> free_clusters_;
  std::function<Status()> before_write_;
  bool marked_dirty_ = false;
  struct {
    std::string scheme;  // empty: a whole disk
    int number = 0;
    std::uint64_t offset = 0, length = 0;
  } partition_;
};

}  // namespace morval::exfat
