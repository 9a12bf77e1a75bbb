#pragma once
// A FAT12/16/32 disk image as a Volume: a superfloppy or a partition (MBR or GPT), in
// a file, on a block device or in memory.
//
//   std::string why;
//   Result<std::unique_ptr<Volume>> a = OpenFatImage("floppy.img", {}, &why);
//   if (!a.ok()) Fail("cannot mount floppy.img: " + why);   // "not a FAT file system (...)"
//
// An image file is opened for writing when the mount may write, its mode has a write bit
// and the file can be opened so; otherwise it is write-protected: every change answers
// 150 and nothing is ever written. The lock follows the mount's use (block_device.h):
// readers share the image, a writer has it alone ("image is in use by another program
// (pid 4242, morval)"). A drive on a partition is a window of its disk, and a file system
// larger than its window is mounted read-only. Changes are written in place when made (a
// run of them a directory sector at a time, volume.h) and made durable by Flush (and
// when the volume closes). Another program may change the image meanwhile: every call
// first looks whether the image file has changed since the volume last saw it (its size,
// change and modification times) and then forgets what it had read of it; every change
// reads its entry's sector from the medium again before it writes it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fat/fat_boot.h"
#include "platform/fat/fat_filesystem.h"
#include "platform/fat/fat_resolver.h"
#include "platform/dos/volume.h"

namespace morval::fat {

struct FatMountOptions {
  int partition = 0;       // 0: the superfloppy or the first FAT partition; else that partition's number
  bool read_only = false;  // never write, even an image that could be written
  disk::ImageUse use = disk::ImageUse::kWrite;  // the lock: see block_device.h (read_only reads)
};

// A failed mount answers its status and, when `reason` is given, words for the command
// line: "not a FAT file system (...)", "partition 3 does not exist", "cannot open:
// Permission denied", "image is in use by another program".
Result<std::unique_ptr<Volume>> OpenFatImage(const std::string& path, const FatMountOptions& options,
                                             std::string* reason = nullptr);

// A file system on a disk already open, which other drives may share: the partition's
// window of it (see LocateFileSystem). `notes` gains what standard error should say:
// a damaged table read all the same, a file system larger than its partition and so
// mounted read-only.
struct MountedPartition {
  std::unique_ptr<Volume> volume;
  int partition = 0;  // the number found for the mount; 0 for a whole disk
};
Result<MountedPartition> MountFatPartition(std::shared_ptr<disk::BlockDevice> disk, int partition,
                                           std::vector<std::string>& notes, std::string* reason = nullptr);
// The file system of a place found already (fat_boot.h), as MountFatPartition mounts it.
MountedPartition MountPlace(std::shared_ptr<disk::BlockDevice> disk, const fat::FileSystemPlace& place,
                            std::vector<std::string>& notes);

// An image held in memory, read-only unless `access` asks for writes (which change only
// the volume's own copy).
enum class MemoryImage { kReadOnly, kWritable };
Result<std::unique_ptr<Volume>> OpenFatImageFromMemory(std::vector<std::uint8_t> image,
                                                       MemoryImage access = MemoryImage::kReadOnly,
                                                       int partition = 0, std::string* reason = nullptr);

class FatVolume final : public Volume {
 public:
  explicit FatVolume(std::shared_ptr<fat::FatFileSystem> fs) : fs_(fs), resolver_(std::move(fs)) {}

  Result<std::unique_ptr<DirectoryReader>> OpenDirectory(const DosPath& dir) override;
  Status CheckDirectory(const DosPath& dir) override;
  Result<std::unique_ptr<TreeWalk>> BeginWalk(const std::optional<FcbName>& wanted) override;
  Status SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) override;
  Status ChangeEntry(const DosPath& dir, const EntrySlot& slot, std::uint8_t attr) override;
  void BeginChanges(ChangeRunHooks hooks) override;
  Status EndChanges() override;
  Result<DiskFigures> Figures(const DosPath& cwd) override;
  Result<VolumeFacts> Facts(const DosPath& cwd) override;
  Status Flush() override;
  void KeepTrueStamps() override { true_stamps_ = true; }
  void SetPlace(const FileSystemPlace& place) { place_ = place; }

  int fat_bits() const { return fs_->geometry.fat_bits; }
  bool write_protected() const { return !fs_->device->Writable(); }

 private:
  Result<std::uint32_t> FreeClusters();
  std::optional<std::uint32_t> FsInfoFreeCount();
  // The changes held for one directory sector, in the order they were made.
  struct HeldChange {
    std::size_t at;  // of the record in the sector
    std::array<std::uint8_t, 32> found;  // the record as the search found it (EntrySlot::stored)
    std::uint8_t attr;
  };
  struct HeldSector {
    std::uint64_t offset = 0;
    std::vector<HeldChange> changes;
  };
  void ForgetIfChangedBehind();
  std::uint64_t SectorOf(std::uint64_t offset) const;
  Status RefusalOf(const EntrySlot& slot) const;
  Status WriteHeld();
  void WriteSector(const HeldSector& held);

  std::shared_ptr<fat::FatFileSystem> fs_;
  fat::PathResolver resolver_;
  std::optional<std::uint32_t> free_clusters_;  // counted once: attribute changes never allocate
  std::optional<HeldSector> held_;
  std::vector<std::uint8_t> sector_;  // the held sector as read again, kept for its storage
  std::vector<Status> statuses_;      // of the held changes, for `settled_`
  bool unsettled_ = false;            // statuses_ of a sector written, not yet settled
  std::function<Status(std::span<const Status>)> settled_;
  bool in_run_ = false;
  std::optional<FileSystemPlace> place_;  // where on its disk, when it was mounted from one
  bool true_stamps_ = false;  // searches decode each entry's truth (KeepTrueStamps)
};

}  // namespace morval::fat
