/*
 * Finds an exFAT volume on a disk, mounts it and answers directory, attribute and space requests.
 * The mount functions settle a byte window; MountWindow then reads the boot region, decides
 * whether writing is allowed and loads the root's tables into the ExfatFileSystem that the volume
 * shares with its walks. Paths go through Resolve, which steps from listing to listing and keeps
 * them in listings_. Path lookups and Figures first drop what is cached if the device changed
 * behind the volume. Writing keeps a fixed order: dirty flag, entry, sync, flag cleared.
 */
#include "platform/exfat/exfat_volume.h"

#include "platform/dos/dos_names.h"
#include "platform/dos/le_bytes.h"
#include "platform/dos/program_exit.h"
#include "platform/exfat/exfat_bitmap.h"
#include "platform/exfat/exfat_checksum.h"
#include "platform/exfat/exfat_listing_cursor.h"
#include "platform/exfat/exfat_names.h"
#include "platform/exfat/exfat_raw.h"
#include "platform/exfat/exfat_walk.h"

namespace morval::exfat {
namespace {

// 262,144 bytes, twice what 65,536 plain units take. The limit keeps a damaged length from sizing
// the buffer in LoadRootTables.
constexpr std::uint64_t kMaxUpcaseBytes = 4 * 0x10000;

class ExfatDirectoryReader final : public DirectoryReader {
 public:
  explicit ExfatDirectoryReader(ListingCursor cursor) : cursor_(std::move(cursor)) {}
  Result<std::optional<DirEntry>> Next() override { return cursor_.Next(); }

 private:
  ListingCursor cursor_;
};

std::string PartitionName(int n) { return "partition " + std::to_string(n); }

// A volume's window on its disk, in bytes; partition 0 means the whole disk.
struct Place {
  int partition = 0;
  std::uint64_t offset = 0, length = 0;
};

bool BootSaysExfat(disk::BlockDevice& disk, std::uint64_t offset, std::uint64_t length) {
  std::vector<std::uint8_t> boot(disk::kSectorBytes);
  return length >= boot.size() && offset + boot.size() <= disk.Size() && disk.Read(offset, boot).ok() &&
         SaysExfat(boot);
}

std::optional<Place> WindowOf(disk::BlockDevice& disk, const disk::Partition& p, std::uint32_t sector_bytes) {
  // Comparing in sectors first keeps the product below within the disk's size, so it cannot
  // overflow.
  if (p.first_sector == 0 || p.first_sector >= disk.Size() / sector_bytes) return std::nullopt;
  const std::uint64_t offset = p.first_sector * sector_bytes;
  const std::uint64_t room = disk.Size() - offset;
  // Divides rather than multiplies, so a huge sector_count cannot overflow. With 512-byte sectors
  // and 1,000 bytes of room, 1000 / 512 + 1 is 2: a count of 2 or more takes the 1,000 bytes, a
  // count of 1 takes 512.
  const std::uint64_t length = p.sector_count >= room / sector_bytes + 1 ? room : p.sector_count * sector_bytes;
  return Place{p.number, offset, length};
}

// Where the exFAT volume lies; nullopt when nothing there says exFAT.
std::optional<Place> LocateExfat(disk::BlockDevice& disk, int partition, const disk::BootSectorBytes& sector_bytes,
                                 std::vector<std::string>& notes) {
  if (partition == 0 && BootSaysExfat(disk, 0, disk.Size())) return Place{0, 0, disk.Size()};
  const disk::PartitionTable table = disk::ReadPartitionTable(disk::DiskBytesOf(disk, sector_bytes));
  if (table.kind == disk::PartitionTable::Kind::kNone) return std::nullopt;
  for (const disk::Partition& p : table.partitions) {
    if (partition != 0 && p.number != partition) continue;
    // An extended partition is a container for logical ones, not a volume to probe.
    if (p.scheme == disk::PartitionScheme::kMbrPrimary && disk::IsExtendedType(p.mbr_type)) continue;
    const std::optional<Place> place = WindowOf(disk, p, table.sector_bytes);
    if (place && BootSaysExfat(disk, place->offset, place->length)) {
      // Damage in the table is noted only once a volume is found, so a failed search leaves
      // `notes` as it was.
      notes.insert(notes.end(), table.damage.begin(), table.damage.end());
      return place;
    }
  }
  return std::nullopt;
}

// The root's tables: the bitmap in use and the up-case table, believed when sound.
void LoadRootTables(ExfatFileSystem& fs, std::vector<std::string>& notes) {
  Result<Listing> root = ReadDirectory(fs, fs.Root(), true);
  // An unreadable root does not stop the mount; the tables are just not loaded.
  if (!root.ok()) return;
  const std::size_t active = fs.geometry.second_fat_active ? 1 : 0;
  // The bitmap that goes with the active FAT comes first; the other stands in when it is missing.
  // With neither, Figures answers damage.
  fs.bitmap = root->bitmaps[active] ? root->bitmaps[active] : root->bitmaps[1 - active];
  if (!root->upcase) return;
  const StreamPlace& place = root->upcase->place;
  std::optional<UpcaseTable> table;
  if (place.length <= kMaxUpcaseBytes) {
    Result<ClusterRuns> runs = ClustersOf(fs.cache, fs.geometry, place, kMaxUpcaseBytes);
    if (runs.ok()) {
      std::vector<std::uint8_t> bytes(place.length);
      std::size_t at = 0;
      bool read = true;
      for (const ClusterRun& run : *runs) {
        // The last run is cut to the bytes still owed: a 5,000-byte table in two separate
        // 4,096-byte clusters takes 4,096, then 904.
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(run.count) * fs.geometry.cluster_bytes, bytes.size() - at));
        read = read && fs.cache.Read(fs.geometry.ClusterOffset(run.first), std::span(bytes).subspan(at, take)).ok();
        at += take;
      }
      if (read) table = UpcaseTable::Load(bytes, root->upcase->checksum);
    }
  }
  // A table too long, a bad cluster chain, a failed read and a refused Load all end without a
  // table, and fs.upcase keeps what it held.
  if (table) {
    fs.upcase = std::move(*table);
  } else {
    notes.push_back("the up-case table is damaged: names are matched by the capitals of ASCII and Latin-1");
  }
}

Result<std::shared_ptr<ExfatFileSystem>> MountWindow(std::shared_ptr<disk::BlockDevice> disk, const Place& place,
                                                     std::vector<std::string>& notes, std::string& reason) {
  auto probe = disk::MakeWindow(disk, place.offset, place.length, false);
  // Kept apart until the boot region is accepted, so a failed mount adds nothing to `notes`.
  std::vector<std::string> boot_notes;
  std::optional<BootRegion> boot = ReadBootRegion(*probe, boot_notes, reason);
  if (!boot) return DosError::kGeneralFailure;
  // Starts from what the disk allows and can only be lowered; the window made below carries the
  // outcome.
  bool writable = disk->Writable();
  if (boot->geometry.volume_bytes > place.length) {
    // A disk that is read-only anyway needs no such note. Lowering `writable` here also silences
    // the backup note further down, so one reason at most is given.
    if (writable) {
      notes.push_back("the file system (" + std::to_string(boot->geometry.volume_bytes) + " bytes) is larger than " +
                      (place.partition == 0 ? std::string("the image") : PartitionName(place.partition)) + " (" +
                      std::to_string(place.length) + " bytes): mounted read-only, the part past its end cannot be read");
    }
    writable = false;
  }
  notes.insert(notes.end(), boot_notes.begin(), boot_notes.end());
  if (boot->from_backup && writable) {
    notes.push_back("mounted read-only until fsck.exfat mends the main boot region");
    writable = false;
  }
  if ((boot->geometry.volume_flags & raw::kVolumeDirty) != 0)
    notes.push_back("the volume was not cleanly unmounted (VolumeDirty is set): fsck.exfat may find damage");
  auto fs = std::make_shared<ExfatFileSystem>(disk::MakeWindow(std::move(disk), place.offset, place.length, writable),
                                              *boot);
  LoadRootTables(*fs, notes);
  return fs;
}

Status Damage() { return DosError::kGeneralFailure; }

std::uint8_t LowByte(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

Result<MountedExfat> MountExfatPartition(std::shared_ptr<disk::BlockDevice> disk, int partition,
                                         const disk::BootSectorBytes& sector_bytes, std::vector<std::string>& notes,
                                         std::string* reason, bool* not_exfat) {
  // Cleared first: when an exFAT volume is found but does not mount, the caller must see false.
  if (not_exfat) *not_exfat = false;
  std::optional<Place> place = LocateExfat(*disk, partition, sector_bytes, notes);
  if (!place) {
    if (not_exfat) *not_exfat = true;
    if (reason) *reason = "not an exFAT file system";
    return DosError::kGeneralFailure;
  }
  std::string why;
  Result<std::shared_ptr<ExfatFileSystem>> fs = MountWindow(std::move(disk), *place, notes, why);
  if (!fs.ok()) {
    if (reason) *reason = place->partition == 0 ? why : PartitionName(place->partition) + ": " + why;
    return fs.status();
  }
  return MountedExfat{std::make_unique<ExfatVolume>(std::move(*fs)), place->partition};
}

// Asks for partition 0, so the image may be a superfloppy or hold a partition table. The notes are
// dropped; `reason` is what reaches the caller.
Result<std::unique_ptr<Volume>> OpenExfatImageFromMemory(std::vector<std::uint8_t> image, bool writable,
                                                         std::string* reason) {
  std::vector<std::string> notes;
  auto device = disk::MakeMemoryDevice(std::move(image), writable ? disk::DeviceAccess::kWriteWhenPossible
                                                                  : disk::DeviceAccess::kReadOnly);
  MORVAL_TRY(mounted, MountExfatPartition(std::move(device), 0, DeclaredSectorBytes, notes, reason));
  return std::move(mounted.volume);
}

Result<std::unique_ptr<Volume>> MountExfatWindow(const disk::Medium& medium, std::vector<std::string>& notes,
                                                 std::string& reason) {
  MORVAL_TRY(fs, MountWindow(medium.disk, Place{medium.partition, medium.offset, medium.length}, notes, reason));
  auto volume = std::make_unique<ExfatVolume>(std::move(fs));
  // A whole disk has no scheme and leaves partition_ at its defaults, which Facts then reports.
  if (!medium.scheme.empty()) volume->SetPartition(medium.scheme, medium.partition, medium.offset, medium.length);
  return std::unique_ptr<Volume>(std::move(volume));
}

// Builds no ExfatVolume, so no destructor runs Flush on the window.
std::optional<std::string> ExfatLabel(std::shared_ptr<disk::BlockDevice> window, std::string& reason) {
  std::vector<std::string> notes;
  // Taken before `window` is moved from, which leaves it null.
  const std::uint64_t size = window->Size();
  Result<std::shared_ptr<ExfatFileSystem>> fs = MountWindow(std::move(window), Place{0, 0, size}, notes, reason);
  if (!fs.ok()) return std::nullopt;
  Result<Listing> root = ReadDirectory(**fs, (*fs)->Root(), true);
  if (!root.ok()) return std::string();  // the root's damage is the listing's to answer
  return root->label ? NameToUtf8(*root->label).utf8 : std::string();
}

// A destructor cannot report a failure; a caller who needs to know must call Flush first.
ExfatVolume::~ExfatVolume() { (void)Flush(); }

// Cached clusters, listings and the free count go together, so that no answer mixes old and new
// contents. The geometry, bitmap and up-case table stay as mounted.
void ExfatVolume::ForgetIfChangedBehind() {
  if (!fs_->device->ChangedBehind()) return;
  fs_->cache.Clear();
  listings_.Clear();
  free_clusters_.reset();
}

// A failed read is not kept, so the next request tries again. Shared ownership lets a caller go on
// using a listing after it has left listings_.
Result<std::shared_ptr<const Listing>> ExfatVolume::ListingOf(const StreamPlace& data, bool root) {
  if (const auto* kept = listings_.Find(data.first_cluster)) return *kept;
  MORVAL_TRY(listing, ReadDirectory(*fs_, data, root));
  auto shared = std::make_shared<const Listing>(std::move(listing));
  listings_.Put(data.first_cluster, shared);
  return shared;
}

// An empty path gives the root. For A\B it lists the root, finds A, lists A, finds B and lists B.
Result<ExfatVolume::Found> ExfatVolume::Resolve(const DosPath& dir) {
  Found at{nullptr, fs_->Root(), true, {}};
  MORVAL_TRY(root, ListingOf(at.data, true));
  at.listing = root;
  for (const std::string& component : dir) {
    const std::optional<std::size_t> i = at.listing->Find(component);
    // When the listing itself met an error, a missing name proves nothing, so that error is the
    // answer.
    if (!i) return at.listing->status.ok() ? Status(DosError::kPathNotFound) : at.listing->status;
    const DirRecord& record = at.listing->records[*i];
    if (!record.set.directory()) return DosError::kPathNotFound;
    // An exFAT directory owns at least one cluster even when empty, so length 0 is damage.
    if (record.set.data.length == 0) return Damage();
    // `record` points into at.listing: what is needed of it is copied before at.listing is
    // replaced.
    at.self = EntryOf(record, at.listing->aliases[*i], 0, fs_->geometry);
    at.data = record.set.data;
    at.root = false;
    MORVAL_TRY(listing, ListingOf(at.data, false));
    at.listing = listing;
  }
  return at;
}

Result<std::unique_ptr<DirectoryReader>> ExfatVolume::OpenDirectory(const DosPath& dir) {
  ForgetIfChangedBehind();
  MORVAL_TRY(found, Resolve(dir));
  ListingCursor cursor(found.listing, fs_->geometry, found.root, found.data.first_cluster, found.self);
  return std::unique_ptr<DirectoryReader>(std::make_unique<ExfatDirectoryReader>(std::move(cursor)));
}

Status ExfatVolume::CheckDirectory(const DosPath& dir) {
  ForgetIfChangedBehind();
  return Resolve(dir).status();
}

// The walk shares fs_ and its cluster cache but reads directories itself, past listings_. A root
// that cannot be read fails here, before the caller holds a walk.
Result<std::unique_ptr<TreeWalk>> ExfatVolume::BeginWalk(const std::optional<FcbName>& wanted) {
  ForgetIfChangedBehind();
  auto walk = std::make_unique<ExfatTreeWalk>(fs_, wanted);
  MORVAL_TRY_STATUS(walk->Start());
  return std::unique_ptr<TreeWalk>(std::move(walk));
}

Status ExfatVolume::SetAttributes(const DosPath& dir, const std::string& name, std::uint8_t attr) {
  // The root has no entry set to hold attributes, and exFAT stores none for the dot names.
  if ((dir.empty() && name.empty()) || IsDotName(name)) return DosError::kAccessDenied;
  ForgetIfChangedBehind();
  MORVAL_TRY(found, Resolve(dir));
  const std::optional<std::size_t> i = found.listing->Find(name);
  if (!i) {
    // The label is no file, so its shown name is refused rather than reported missing.
    if (found.root && found.listing->label && UpcaseDos(name) == UpcaseDos(LabelName(*found.listing->label)))
      return DosError::kAccessDenied;
    return found.listing->status.ok() ? Status(DosError::kFileNotFound) : found.listing->status;
  }
  // Tested after the lookup, so a missing name is reported as missing even on a protected image.
  if (write_protected()) return DosError::kWriteProtected;
  return ChangeEntry(dir, SlotOf(found.listing->records[*i], found.data.first_cluster, fs_->geometry), attr);
}

// The set is read again from the medium and written only when it still is the set the
// listing found: the same checksum (so the same name, cluster and times), the same
// attributes, a sound set. The attribute field and the checksum beside it are one write.
Status ExfatVolume::ChangeEntry(const DosPath&, const EntrySlot& slot, std::uint8_t attr) {
  // A dot slot, which the walk also gives the label, leads to no entry set.
  if (ListingCursor::IsDotSlot(slot)) return DosError::kAccessDenied;
  const std::optional<SlotPlace> place = PlaceOfSlot(slot, fs_->geometry);
  if (!place) return DosError::kFileNotFound;
  if (write_protected()) return DosError::kWriteProtected;
  Result<std::vector<std::uint8_t>> set = ReadSetBytes(*fs_->device, place->pieces);
  // A general failure means that no whole set could be read at that place, which counts as the
  // file being gone; other errors pass through.
  if (!set.ok()) return set.status() == Status(DosError::kGeneralFailure) ? Status(DosError::kFileNotFound) : set.status();
  const Result<FileSet> now = ParseFileSet(*set, fs_->geometry);
  if (!now.ok() || (*set)[raw::kEntryType] != raw::kTypeFile || now->checksum != place->checksum ||
      now->attributes != place->attributes || now->data.first_cluster != place->first_cluster ||
      now->name_hash != place->name_hash) {
    return DosError::kFileNotFound;
  }
  const std::uint8_t stored = LowByte(now->attributes);
  const std::uint8_t wanted = static_cast<std::uint8_t>((stored & ~AttrChangeable) | (attr & AttrChangeable));
  // Leaves before the hook and MarkDirty, so a request that changes nothing writes nothing.
  if (wanted == stored) return kOk;
  // The high byte is kept: 0x0120 with a wanted 0x21 becomes 0x0121.
  const auto attributes = static_cast<std::uint16_t>((now->attributes & 0xFF00) | wanted);
  const std::array<std::uint8_t, 4> field = ChangedAttributeField(*set, attributes);
  if (before_write_) MORVAL_TRY_STATUS(before_write_());
  const SignalsHeld signals;
  // The flag is synced before the entry is touched; if that fails, the entry stays unwritten.
  MORVAL_TRY_STATUS(MarkDirty());
  MORVAL_TRY_STATUS(fs_->cache.Write(place->pieces.offset[0] + raw::kSetChecksum, field));
  listings_.Clear();  // they hold the attributes as they were
  return kOk;
}

// Reads the field afresh and alters one bit, so the other volume flags keep their present values.
Status ExfatVolume::WriteVolumeFlags(bool dirty) {
  const std::uint64_t at = fs_->boot_region.main_offset + raw::kVolumeFlags;
  std::uint8_t flags[2];
  MORVAL_TRY_STATUS(fs_->device->Read(at, flags));
  std::uint16_t value = Le16(flags);
  value = dirty ? static_cast<std::uint16_t>(value | raw::kVolumeDirty)
                : static_cast<std::uint16_t>(value & ~raw::kVolumeDirty);
  PutLe16(flags, value);
  MORVAL_TRY_STATUS(fs_->cache.Write(at, flags));
  return fs_->device->Sync();
}

// Set before the first write, unless the volume came dirty: then it stays as found.
Status ExfatVolume::MarkDirty() {
  // marked_dirty_ means that this object set the flag. A volume found dirty returns with it false,
  // which is why Flush leaves that flag alone.
  if (marked_dirty_ || (fs_->geometry.volume_flags & raw::kVolumeDirty) != 0) return kOk;
  MORVAL_TRY_STATUS(WriteVolumeFlags(true));
  marked_dirty_ = true;
  return kOk;
}

Status ExfatVolume::Flush() {
  // The changes must be durable while the flag still says dirty; cleared first, a crash could
  // leave a volume that looks clean but lacks them. If this sync fails, marked_dirty_ stays true
  // for a later Flush.
  MORVAL_TRY_STATUS(fs_->device->Sync());
  if (!marked_dirty_) return kOk;
  marked_dirty_ = false;
  return WriteVolumeFlags(false);
}

Result<VolumeFacts> ExfatVolume::Facts(const DosPath& cwd) {
  // Comes first because it also checks for changes behind the volume. Its failure fails the
  // request, while an unreadable root merely leaves the label unset.
  MORVAL_TRY(figures, Figures(cwd));
  VolumeFacts facts;
  facts.figures = figures;
  facts.file_system = "exFAT";
  facts.serial = fs_->geometry.serial;
  facts.partition_scheme = partition_.scheme;
  facts.partition_number = partition_.number;
  facts.partition_start = partition_.offset;
  facts.partition_length = partition_.length;
  // The root's label entry, whole: the listing shows it split as a name and extension.
  if (auto root = Resolve({}); root.ok() && root->listing->label) facts.label = LabelText(*root->listing->label);
  return facts;
}

Result<DiskFigures> ExfatVolume::Figures(const DosPath&) {
  ForgetIfChangedBehind();
  // Counting reads the bitmap, so the count is kept until ForgetIfChangedBehind drops it.
  // Attribute changes move no clusters and leave it valid.
  if (!free_clusters_) {
    if (!fs_->bitmap) return Damage();
    MORVAL_TRY(free, CountFreeClusters(fs_->cache, fs_->geometry, *fs_->bitmap));
    free_clusters_ = free;
  }
  DiskFigures f;
  f.bytes_per_sector = fs_->geometry.bytes_per_sector;
  f.sectors_per_cluster = fs_->geometry.sectors_per_cluster;
  f.total_clusters = fs_->geometry.cluster_count;
  f.free_clusters = *free_clusters_;
  return f;
}

}  // namespace morval::exfat
