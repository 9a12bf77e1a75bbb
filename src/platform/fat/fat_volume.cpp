#include "platform/fat/fat_volume.h"

#include "platform/fat/block_device.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/program_exit.h"
#include "platform/fat/fat_bytes.h"
#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_walk.h"

namespace morval::fat {
namespace {

using fat::FatDirRecord;

class FatDirectoryReader final : public DirectoryReader {
 public:
  FatDirectoryReader(std::shared_ptr<fat::FatFileSystem> fs, fat::DirLocation where)
      : scanner_(std::move(fs), where) {}
  Result<std::optional<DirEntry>> Next() override {
    MORVAL_TRY(record, scanner_.Next());
    if (!record->has_value()) return std::optional<DirEntry>();
    return std::optional<DirEntry>((*record)->entry);
  }

 private:
  fat::DirScanner scanner_;
};

std::string TooLargeNote(const fat::FileSystemPlace& place) {
  const std::string where = place.partition == 0 ? "the image" : "partition " + std::to_string(place.partition);
  return "the file system (" + std::to_string(place.geometry.total_bytes) + " bytes) is larger than " + where + " (" +
         std::to_string(place.length) + " bytes): mounted read-only, the part past its end cannot be read";
}

// FSInfo: lead signature at 0, structure signature at 484, free count at 488, trail at 508.
constexpr std::uint32_t kFsInfoLead = 0x41615252;
constexpr std::uint32_t kFsInfoStruct = 0x61417272;
constexpr std::uint32_t kFsInfoTrail = 0xAA550000;
constexpr std::uint32_t kFsInfoUnknown = 0xFFFFFFFF;

}  // namespace

Result<MountedPartition> MountFatPartition(std::shared_ptr<BlockDevice> disk, int partition,
                                           std::vector<std::string>& notes, std::string* reason) {
  std::string why;
  std::optional<fat::FileSystemPlace> place = fat::LocateFileSystem(*disk, partition, notes, why);
  if (!place) {
    if (reason) *reason = why;
    return DosError::kGeneralFailure;  // what DOS says of an unformatted disk
  }
  if (place->larger_than_window && disk->Writable()) notes.push_back(TooLargeNote(*place));
  auto window = MakeWindow(std::move(disk), place->offset, place->length, !place->larger_than_window);
  auto fs = std::make_shared<fat::FatFileSystem>(std::move(window), place->geometry);
  return MountedPartition{std::make_unique<FatVolume>(std::move(fs)), place->partition};
}

Result<std::unique_ptr<Volume>> OpenFatImage(const std::string& path, const FatMountOptions& options,
                                             std::string* reason) {
  std::string why;
  Result<OpenedImage> image = OpenImage(path, options.read_only ? ImageUse::kRead : options.use, why);
  if (image.ok() && image->directory) {
    why = "not an image file or a block device";
    image = DosError::kDriveNotReady;
  }
  if (!image.ok()) {
    if (reason) *reason = why;
    return image.status();
  }
  std::vector<std::string> notes;
  Result<MountedPartition> mounted = MountFatPartition(std::move(image->device), options.partition, notes, reason);
  if (!mounted.ok()) return mounted.status();
  return std::move(mounted->volume);
}

Result<std::unique_ptr<Volume>> OpenFatImageFromMemory(std::vector<std::uint8_t> image, MemoryImage access,
                                                       int partition, std::string* reason) {
  DeviceAccess device_access =
      access == MemoryImage::kWritable ? DeviceAccess::kWriteWhenPossible : DeviceAccess::kReadOnly;
  std::vector<std::string> notes;
  Result<MountedPartition> mounted =
      MountFatPartition(MakeMemoryDevice(std::move(image), device_access), partition, notes, reason);
  if (!mounted.ok()) return mounted.status();
  return std::move(mounted->volume);
}

Result<std::unique_ptr<DirectoryReader>> FatVolume::OpenDirectory(const DosPath& dir) {
  MORVAL_TRY(where, resolver_.Resolve(dir));
  return std::unique_ptr<DirectoryReader>(std::make_unique<FatDirectoryReader>(fs_, *where));
}

Result<std::unique_ptr<TreeWalk>> FatVolume::BeginWalk(const std::optional<FcbName>& wanted) {
  return std::unique_ptr<TreeWalk>(std::make_unique<FatTreeWalk>(fs_, resolver_.Root(), wanted));
}

// Resolving the path checks every directory on it; nothing is read of the last one but
// its "." and "..".
Status FatVolume::CheckDirectory(const DosPath& dir) { return resolver_.Resolve(dir).status(); }

Status FatVolume::SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) {
  // The root directory itself has no entry to change; "." and ".." are not files.
  if ((dir.empty() && name.empty()) || IsDotName(name)) return DosError::kAccessDenied;
  MORVAL_TRY(where, resolver_.Resolve(dir));
  MORVAL_TRY(entry, resolver_.Lookup(*where, name));
  if ((entry->attr & AttrVolumeLabel) != 0) return DosError::kAccessDenied;
  if (!fs_->device->Writable()) return DosError::kWriteProtected;
  std::uint8_t stored = 0;
  MORVAL_TRY_STATUS(fs_->cache.Read(entry->offset + fat::kAttrOffset, std::span(&stored, 1)));
  // Directory, label and the two high bits are the entry's kind: they stay as stored.
  auto wanted = static_cast<std::uint8_t>((stored & ~AttrChangeable) | (attr & AttrChangeable));
  if (wanted == stored) return kOk;
  const SignalsHeld held;  // the byte is written whole before a signal acts
  return fs_->cache.Write(entry->offset + fat::kAttrOffset, std::span(&wanted, 1));
}

std::optional<std::uint32_t> FatVolume::FsInfoFreeCount() {
  const fat::FatGeometry& g = fs_->geometry;
  if (!g.fsinfo_offset) return std::nullopt;
  std::uint8_t s[fat::kSectorBytes];
  if (!fs_->cache.Read(*g.fsinfo_offset, s).ok()) return std::nullopt;
  if (fat::Le32(s) != kFsInfoLead || fat::Le32(s + 484) != kFsInfoStruct || fat::Le32(s + 508) != kFsInfoTrail)
    return std::nullopt;
  std::uint32_t free = fat::Le32(s + 488);
  // Only a plausible count is believed; otherwise the FAT is counted.
  if (free == kFsInfoUnknown || free > g.cluster_count) return std::nullopt;
  return free;
}

Result<std::uint32_t> FatVolume::FreeClusters() {
  if (free_clusters_) return *free_clusters_;
  std::optional<std::uint32_t> free = FsInfoFreeCount();
  if (!free) {
    MORVAL_TRY(counted, fs_->table.CountFree());
    free = *counted;
  }
  free_clusters_ = free;
  return *free;
}

Result<DiskFigures> FatVolume::Figures(const DosPath&) {
  MORVAL_TRY(free, FreeClusters());
  const fat::FatGeometry& g = fs_->geometry;
  DiskFigures f;
  f.bytes_per_sector = g.bytes_per_sector;
  f.sectors_per_cluster = g.sectors_per_cluster;
  f.total_clusters = g.cluster_count;
  f.free_clusters = *free;
  return f;
}

Status FatVolume::Flush() { return fs_->device->Sync(); }

}  // namespace morval::fat
