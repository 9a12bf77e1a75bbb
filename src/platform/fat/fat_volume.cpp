#include "platform/fat/fat_volume.h"

#include <cstring>

#include "platform/disk/block_device.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/program_exit.h"
#include "platform/dos/le_bytes.h"
#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_probe.h"
#include "platform/fat/fat_walk.h"

namespace morval::fat {
namespace {

using fat::FatDirRecord;

// The entries' truth (creation and access stamps, the size unclamped) is decoded only
// for a report that shows it: a listing or a change run has no use for it.
class FatDirectoryReader final : public DirectoryReader {
 public:
  FatDirectoryReader(std::shared_ptr<fat::FatFileSystem> fs, fat::DirLocation where, fat::Truth truth)
      : scanner_(std::move(fs), where), truth_(truth) {}
  Result<std::optional<DirEntry>> Next() override {
    MORVAL_TRY(raw, scanner_.NextStored());
    if (raw == nullptr) return std::optional<DirEntry>();
    return std::optional<DirEntry>(scanner_.Decode(raw, scanner_.stored_offset(), truth_).entry);
  }
  const std::optional<LongName>& LongNameOf(const DirEntry&) override { return scanner_.LongNameOfLast(); }

 private:
  fat::DirScanner scanner_;
  fat::Truth truth_;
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

// Whether the 32-byte `record` is still the entry a listing found as `found`: the same
// 11 name bytes, the same first cluster and the same attribute byte, not deleted, no
// long-name part. The new byte is worked out from the attribute the search found, so a
// byte another program has changed since is left as that program wrote it: the change
// answers 2 rather than undo the other's bits.
bool RecordHolds(const std::uint8_t* record, const std::uint8_t* found, bool high_cluster_word) {
  if (std::memcmp(record, found, fat::kNameBytes) != 0) return false;
  if (fat::LivenessOf(record) != fat::Liveness::kEntry) return false;
  if (record[fat::kAttrOffset] != found[fat::kAttrOffset]) return false;
  return fat::FirstClusterOf(record, high_cluster_word) == fat::FirstClusterOf(found, high_cluster_word);
}

bool IsDotRecord(const EntrySlot& slot) {
  const auto* name = slot.stored.data();
  return std::memcmp(name, ".          ", fat::kNameBytes) == 0 || std::memcmp(name, "..         ", fat::kNameBytes) == 0;
}

// Directory, label and the two high bits are the entry's kind: they stay as stored.
std::uint8_t ChangedByte(std::uint8_t stored, std::uint8_t attr) {
  return static_cast<std::uint8_t>((stored & ~AttrChangeable) | (attr & AttrChangeable));
}

}  // namespace

Result<MountedPartition> MountFatPartition(std::shared_ptr<disk::BlockDevice> disk, int partition,
                                           std::vector<std::string>& notes, std::string* reason) {
  std::string why;
  std::optional<fat::FileSystemPlace> place = fat::LocateFileSystem(*disk, partition, notes, why);
  if (!place) {
    if (reason) *reason = why;
    return DosError::kGeneralFailure;  // what DOS says of an unformatted disk
  }
  return MountPlace(std::move(disk), *place, notes);
}

MountedPartition MountPlace(std::shared_ptr<disk::BlockDevice> disk, const fat::FileSystemPlace& place,
                            std::vector<std::string>& notes) {
  if (place.larger_than_window && disk->Writable()) notes.push_back(TooLargeNote(place));
  auto window = disk::MakeWindow(std::move(disk), place.offset, place.length, !place.larger_than_window);
  auto fs = std::make_shared<fat::FatFileSystem>(std::move(window), place.geometry);
  auto volume = std::make_unique<FatVolume>(std::move(fs));
  volume->SetPlace(place);
  return MountedPartition{std::move(volume), place.partition};
}

Result<std::unique_ptr<Volume>> OpenFatImage(const std::string& path, const FatMountOptions& options,
                                             std::string* reason) {
  std::string why;
  Result<disk::OpenedImage> image = disk::OpenImage(path, options.read_only ? disk::ImageUse::kRead : options.use, why);
  if (image.ok() && image->directory) {
    why = "not an image file or a block device";
    image = DosError::kDriveNotReady;
  }
  if (!image.ok()) {
    if (reason) *reason = why;
    return image.status();
  }
  std::vector<std::string> notes;
  MORVAL_TRY(mounted, MountFatPartition(std::move(image->device), options.partition, notes, reason));
  return std::move(mounted.volume);
}

Result<std::unique_ptr<Volume>> OpenFatImageFromMemory(std::vector<std::uint8_t> image, MemoryImage access,
                                                       int partition, std::string* reason) {
  disk::DeviceAccess device_access =
      access == MemoryImage::kWritable ? disk::DeviceAccess::kWriteWhenPossible : disk::DeviceAccess::kReadOnly;
  std::vector<std::string> notes;
  MORVAL_TRY(mounted, MountFatPartition(disk::MakeMemoryDevice(std::move(image), device_access), partition, notes, reason));
  return std::move(mounted.volume);
}

// What was read of an image another program has written since is forgotten, so no
// listing or look-up outlives the call that read it when the medium changed under it.
void FatVolume::ForgetIfChangedBehind() {
  if (!fs_->device->ChangedBehind()) return;
  fs_->cache.Clear();
  resolver_ = fat::PathResolver(fs_);
  free_clusters_.reset();
}

Result<std::unique_ptr<DirectoryReader>> FatVolume::OpenDirectory(const DosPath& dir) {
  ForgetIfChangedBehind();
  MORVAL_TRY(where, resolver_.Resolve(dir));
  return std::unique_ptr<DirectoryReader>(
      std::make_unique<FatDirectoryReader>(fs_, where, true_stamps_ ? fat::Truth::kDecoded : fat::Truth::kLeftOut));
}

Result<std::unique_ptr<TreeWalk>> FatVolume::BeginWalk(const std::optional<FcbName>& wanted) {
  ForgetIfChangedBehind();
  return std::unique_ptr<TreeWalk>(std::make_unique<FatTreeWalk>(fs_, resolver_.Root(), wanted));
}

// Resolving the path checks every directory on it; nothing is read of the last one but
// its "." and "..".
Status FatVolume::CheckDirectory(const DosPath& dir) {
  ForgetIfChangedBehind();
  return resolver_.Resolve(dir).status();
}

Status FatVolume::SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) {
  // The root directory itself has no entry to change; "." and ".." are not files.
  if ((dir.empty() && name.empty()) || IsDotName(name)) return DosError::kAccessDenied;
  ForgetIfChangedBehind();
  MORVAL_TRY(where, resolver_.Resolve(dir));
  MORVAL_TRY(entry, resolver_.Lookup(where, name));
  if ((entry.attr & AttrVolumeLabel) != 0) return DosError::kAccessDenied;
  if (!fs_->device->Writable()) return DosError::kWriteProtected;
  std::uint8_t record[fat::kEntryBytes];
  MORVAL_TRY_STATUS(fs_->cache.Read(entry.offset, record));
  return ChangeEntry(dir, fat::SlotOfRecord(record, entry.offset, where.cluster), attr);
}

std::uint64_t FatVolume::SectorOf(std::uint64_t offset) const {
  // Sectors are counted from the file system's start, which the FAT's offset keeps.
  const std::uint64_t bps = fs_->geometry.bytes_per_sector;
  const std::uint64_t phase = fs_->geometry.fat_offset % bps;
  return offset - (offset - phase) % bps;
}

// What the slot alone tells against a change: "." and "..", the label, a medium that
// may not be written, a place that is no record of a directory sector.
Status FatVolume::RefusalOf(const EntrySlot& slot) const {
  if (IsDotRecord(slot) || (slot.stored[fat::kAttrOffset] & AttrVolumeLabel) != 0) return DosError::kAccessDenied;
  if (!fs_->device->Writable()) return DosError::kWriteProtected;
  const std::uint64_t sector = SectorOf(slot.position);
  if (slot.position < fs_->geometry.fat_offset || slot.position + fat::kEntryBytes > sector + fs_->geometry.bytes_per_sector)
    return DosError::kFileNotFound;
  return kOk;
}

// `dir` is not walked again: the slot says where the entry lies, and the sector read
// afresh when it is written says whether it still lies there. In a run the change waits
// in its sector with the others of that sector; a change of another sector, or one
// refused at once, first writes what is held.
Status FatVolume::ChangeEntry(const DosPath&, const EntrySlot& slot, std::uint8_t attr) {
  const Status refused = RefusalOf(slot);
  const std::uint64_t sector = refused.ok() ? SectorOf(slot.position) : 0;
  if (held_ && (!refused.ok() || held_->offset != sector)) MORVAL_TRY_STATUS(WriteHeld());
  if (!refused.ok()) return refused;
  if (!held_) held_ = HeldSector{sector, {}};
  held_->changes.push_back(HeldChange{static_cast<std::size_t>(slot.position - sector), slot.stored, attr});
  return in_run_ ? kHeld : WriteHeld();
}

// The held sector goes out once, compare-and-set: read again, it takes each change, in
// the order they were made, where its record still holds the entry it was found as; at
// the first that does not (2), or a sector that cannot be read or written, it stops.
// The statuses then go to the run (settled), which reports them; outside a run the one
// change's status is the answer.
Status FatVolume::WriteHeld() {
  if (held_) {
    const HeldSector held = std::move(*held_);
    held_.reset();
    statuses_.clear();
    unsettled_ = true;
    // A signal that comes meanwhile acts as the sector is done: the way out (the run's
    // exit cleanup, EndChanges) then finds the statuses here and settles them.
    WriteSector(held);
  }
  if (!unsettled_) return kOk;
  unsettled_ = false;
  if (settled_) return settled_(statuses_);
  for (const Status status : statuses_)
    if (!status.ok()) return status;
  return kOk;
}

void FatVolume::WriteSector(const HeldSector& held) {
  // Read, compared and written whole whatever signal comes.
  const SignalsHeld signals;
  sector_.resize(fs_->geometry.bytes_per_sector);
  if (const Status read = fs_->device->Read(held.offset, sector_); !read.ok()) {
    statuses_.push_back(read);
    return;
  }
  const bool high = fs_->table.format().high_cluster_word;
  bool changed = false;
  for (const HeldChange& change : held.changes) {
    std::uint8_t* record = sector_.data() + change.at;
    if (!RecordHolds(record, change.found.data(), high)) {
      statuses_.push_back(DosError::kFileNotFound);
      break;
    }
    const std::uint8_t wanted = ChangedByte(record[fat::kAttrOffset], change.attr);
    changed = changed || wanted != record[fat::kAttrOffset];
    record[fat::kAttrOffset] = wanted;
    statuses_.push_back(kOk);
  }
  if (!changed) return;
  if (const Status written = fs_->cache.Write(held.offset, sector_); !written.ok()) statuses_.assign(1, written);
}

void FatVolume::BeginChanges(ChangeRunHooks hooks) {
  settled_ = std::move(hooks.settled);
  in_run_ = true;
}

Status FatVolume::EndChanges() {
  const Status written = WriteHeld();
  settled_ = nullptr;
  in_run_ = false;
  return written;
}

std::optional<std::uint32_t> FatVolume::FsInfoFreeCount() {
  const fat::FatGeometry& g = fs_->geometry;
  if (!g.fsinfo_offset) return std::nullopt;
  std::uint8_t s[fat::kSectorBytes];
  if (!fs_->cache.Read(*g.fsinfo_offset, s).ok()) return std::nullopt;
  if (morval::Le32(s) != kFsInfoLead || morval::Le32(s + 484) != kFsInfoStruct || morval::Le32(s + 508) != kFsInfoTrail)
    return std::nullopt;
  std::uint32_t free = morval::Le32(s + 488);
  // Only a plausible count is believed; otherwise the FAT is counted.
  if (free == kFsInfoUnknown || free > g.cluster_count) return std::nullopt;
  return free;
}

Result<std::uint32_t> FatVolume::FreeClusters() {
  if (free_clusters_) return *free_clusters_;
  std::optional<std::uint32_t> free = FsInfoFreeCount();
  if (!free) {
    MORVAL_TRY(counted, fs_->table.CountFree());
    free = counted;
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
  f.free_clusters = free;
  return f;
}

namespace {

// A label field without its padding: blanks, or the NUL bytes busybox mkdosfs pads with.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

Result<VolumeFacts> FatVolume::Facts(const DosPath& cwd) {
  ForgetIfChangedBehind();
  MORVAL_TRY(figures, Figures(cwd));
  const fat::FatGeometry& g = fs_->geometry;
  VolumeFacts facts;
  facts.figures = figures;
  facts.file_system = "FAT" + std::to_string(g.fat_bits);
  std::uint8_t boot[fat::kSectorBytes];
  MORVAL_TRY_STATUS(fs_->cache.Read(0, boot));
  // The extended BPB (signature 29h: serial and label; 28h: serial alone), which FAT32
  // keeps further on.
  const std::size_t ext = g.fat_bits == 32 ? 64 : 36;
  if (boot[ext + 2] == 0x29 || boot[ext + 2] == 0x28) facts.serial = Le32(boot + ext + 3);
  if (boot[ext + 2] == 0x29) facts.boot_label = Trimmed(std::string(reinterpret_cast<const char*>(boot + ext + 7), 11));
  facts.label = RootLabel(*this);
  if (place_) {
    facts.partition_scheme = place_->scheme;
    facts.partition_number = place_->partition;
    facts.partition_start = place_->offset;
    facts.partition_length = place_->length;
  }
  MORVAL_TRY(counted, fs_->table.CountFree());
  facts.counted_free = counted;
  if (g.fsinfo_offset) {
    std::uint8_t s[fat::kSectorBytes];
    if (fs_->cache.Read(*g.fsinfo_offset, s).ok() && Le32(s) == kFsInfoLead && Le32(s + 484) == kFsInfoStruct &&
        Le32(s + 508) == kFsInfoTrail) {
      facts.has_fsinfo = true;
      if (Le32(s + 488) != kFsInfoUnknown) facts.fsinfo_free = Le32(s + 488);
    }
  }
  return facts;
}

Status FatVolume::Flush() { return fs_->device->Sync(); }

}  // namespace morval::fat
