#include "platform/fat/fat_directory.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_types.h"
#include "platform/dos/true_stamp.h"
#include "platform/dos/le_bytes.h"

namespace morval::fat {
namespace {

constexpr std::uint64_t kPieceBytes = 64 * 1024;  // one read of a run's clusters
constexpr std::uint64_t kCutBlockBytes = disk::BlockCache::kBlockBytes;

// The length of a blank-padded field without its padding.
// Without its padding: spaces, and for a volume label NUL bytes too, which some
// formatters (busybox mkdosfs) pad a label with.
std::size_t TrimmedLength(const std::uint8_t* p, std::size_t n, bool nul_pads = false) {
  while (n > 0 && (p[n - 1] == ' ' || (nul_pads && p[n - 1] == '\0'))) --n;
  return n;
}

bool IsLabel(const std::uint8_t* raw) { return (raw[kAttrOffset] & AttrVolumeLabel) != 0; }
bool IsDotEntry(const std::uint8_t* raw) {
  return std::memcmp(raw, ".          ", kNameBytes) == 0 || std::memcmp(raw, "..         ", kNameBytes) == 0;
}

struct RecordRule {
  bool (*applies)(const std::uint8_t* raw, bool in_root);
  RecordKind kind;
};

// The first rule that applies decides; an entry no rule catches is shown.
constexpr RecordRule kRecordRules[] = {
    {[](const std::uint8_t* raw, bool) { return LivenessOf(raw) == Liveness::kEnd; }, RecordKind::kEnd},
    {[](const std::uint8_t* raw, bool) { return LivenessOf(raw) != Liveness::kEntry; }, RecordKind::kSkipped},
    // The label belongs to the root; anywhere else it is debris.
    {[](const std::uint8_t* raw, bool in_root) { return !in_root && IsLabel(raw); }, RecordKind::kSkipped},
    // The root has no "." and "..", whatever a careless writer left there.
    {[](const std::uint8_t* raw, bool in_root) { return in_root && IsDotEntry(raw); }, RecordKind::kSkipped},
};

}  // namespace

namespace {

// The name as DOS shows it into `name` (12 characters at most); its length. The fields
// are copied whole and the length taken from their padding.
std::size_t ShowName(const std::uint8_t* raw, char* name) {
  const bool label = IsLabel(raw);
  const std::size_t ext = TrimmedLength(raw + 8, 3, label);
  const std::size_t base = TrimmedLength(raw, 8, label && ext == 0);
  std::memcpy(name, raw, 8);
  if (base > 0 && raw[0] == kE5Escape) name[0] = static_cast<char>(kDeletedMark);
  if (ext == 0) return base;
  name[base] = '.';
  std::memcpy(name + base + 1, raw + 8, 3);
  return base + 1 + ext;
}

}  // namespace

std::string ShortName(const std::uint8_t* raw) {
  char name[12];
  return std::string(name, ShowName(raw, name));
}

void DecodeTruth(const std::uint8_t* raw, EntryTruth& out) {
  out.size = (raw[kAttrOffset] & AttrDirectory) != 0 ? 0 : Le32(raw + 28);
  SetDosTrueStamp(out.created, Le16(raw + 16), Le16(raw + 14), raw[13]);
  SetDosTrueStamp(out.accessed, Le16(raw + 18), std::nullopt, 0);
  out.label.clear();
  if ((raw[kAttrOffset] & (AttrVolumeLabel | AttrDirectory)) == AttrVolumeLabel) {
    out.label.assign(reinterpret_cast<const char*>(raw), TrimmedLength(raw, 11, true));
  }
}

std::optional<LongName> CaseFlaggedName(const std::uint8_t* raw) {
  const std::uint8_t flags = raw[kNtCaseOffset] & (kLowerBase | kLowerExtension);
  if (flags == 0 || raw[0] == '.') return std::nullopt;
  char name[12];
  const std::size_t length = ShowName(raw, name);
  const std::size_t base = TrimmedLength(raw, 8);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    const bool lower = i < base ? (flags & kLowerBase) != 0 : (flags & kLowerExtension) != 0;
    const char c = name[i];
    text += lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // Only ASCII letters change: any byte past 127 is a code page 437 letter the flags leave.
  for (unsigned char c : text)
    if (c >= 0x80) return std::nullopt;
  return LongName{std::move(text), true};
}

void DecodeEntry(const std::uint8_t* raw, DirEntry& out, Truth truth) {
  char name[12];
  out.name.assign(name, ShowName(raw, name));
  out.attr = raw[kAttrOffset];
  out.time = Le16(raw + kTimeOffset);
  out.date = Le16(raw + kDateOffset);
  out.size = Le32(raw + kSizeOffset);
  if (truth == Truth::kDecoded) DecodeTruth(raw, out.truth);
}

namespace {

// Nearly every record is an entry that no rule catches: a first byte that is no mark and
// no dot, and no label bit (which every long-name part has too).
inline bool IsPlainEntry(const std::uint8_t* raw) {
  return raw[0] != '.' && (raw[kAttrOffset] & AttrVolumeLabel) == 0 && LivenessOf(raw) == Liveness::kEntry;
}

}  // namespace

EntrySlot SlotOfRecord(const std::uint8_t* raw, std::uint64_t offset, std::uint32_t dir_cluster) {
  EntrySlot slot;
  slot.directory = dir_cluster;
  slot.position = offset;
  std::memcpy(slot.stored.data(), raw, kEntryBytes);
  return slot;
}

RecordKind ClassifyRecord(const std::uint8_t* raw, bool in_root) {
  if (IsPlainEntry(raw)) return RecordKind::kShown;
  for (const RecordRule& rule : kRecordRules)
    if (rule.applies(raw, in_root)) return rule.kind;
  return RecordKind::kShown;
}

DirScanner::DirScanner(std::shared_ptr<FatFileSystem> fs, DirLocation where) : fs_(std::move(fs)), where_(where) {}

FatDirRecord DirScanner::Decode(const std::uint8_t* raw, std::uint64_t offset, Truth truth) const {
  FatDirRecord r;
  DecodeEntry(raw, r.entry, truth);
  r.first_cluster = FirstClusterOf(raw, fs_->table.format().high_cluster_word);
  r.offset = offset;
  r.entry.slot = SlotOfRecord(raw, offset, where_.cluster);
  return r;
}

// A whole chain's name, or else the name the case flags of a plain 8.3 entry give
// ("grubx64.efi", as a newer system shows GRUBX64.EFI). Parts Shown left in the piece are
// read there: the piece is the entry's still (the caller asks before the next record), in
// the scanner's own buffer.
const std::optional<LongName>& DirScanner::LongNameOfLast() {
  static const std::optional<LongName> kNone;
  if (!long_name_made_) {
    long_name_made_ = true;
    if (long_name_waits_) {
      long_name_held_ = AssembleLongName(piece_ + claimed_first_, claimed_parts_, piece_ + claimed_entry_, *long_name_);
    } else {
      long_name_held_ = long_name_claimed_ && long_names_.Assemble(*long_name_);
    }
    if (!long_name_held_ && case_flagged_) {
      if (std::optional<LongName> flagged = CaseFlaggedName(case_record_)) {
        *long_name_ = std::move(*flagged);
        long_name_held_ = true;
      }
    }
  }
  return long_name_held_ ? long_name_ : kNone;
}

// Moves to the next run of clusters of the chain (or, at the start, to the first one or
// the fixed root region); false when there is none.
Result<bool> DirScanner::NextExtent() {
  const FatGeometry& g = fs_->geometry;
  if (!started_) {
    started_ = true;
    if (where_.cluster == 0) {
      extent_offset_ = g.root_offset;
      extent_left_ = static_cast<std::uint64_t>(g.root_entries) * kEntryBytes;
      return extent_left_ > 0;
    }
    // No directory holds more than kMaxRecords entries, so a longer chain is damage and
    // is not walked on to its end.
    const std::uint64_t most = std::uint64_t{kMaxRecords} * kEntryBytes / g.cluster_bytes + 1;
    survey_ = fs_->table.Survey(where_.cluster, most, &runs_);
    if (survey_.clusters == 0) return Status(DosError::kGeneralFailure);
  } else if (where_.cluster == 0) {
    return false;
  }
  if (next_run_ >= runs_.size()) {
    if (!survey_.end.ok()) return survey_.end;
    return false;  // the chain's own end
  }
  const ClusterRun run = runs_[next_run_++];
  extent_offset_ = g.ClusterOffset(run.first);
  extent_left_ = std::uint64_t{run.count} * g.cluster_bytes;
  return true;
}

// The piece read straight from the medium into the scanner's own buffer, exactly its
// bytes: the cache's blocks would bring in the neighbours of a run that does not fill
// them, and a directory is read once. Writes go through to the medium, so the bytes are
// the medium's; an entry changed after the scan passed it is read again by its change.
Status DirScanner::ReadPiece() {
  // Left unset until read: a scanner lives for one directory, and zeroing its buffer
  // would cost as much as the scan.
  if (copy_size_ < piece_size_) {
    copy_ = std::make_unique_for_overwrite<std::uint8_t[]>(piece_size_);
    copy_size_ = piece_size_;
  }
  MORVAL_TRY_STATUS(fs_->cache.device().Read(piece_offset_, std::span(copy_.get(), piece_size_)));
  piece_ = copy_.get();
  return kOk;
}

Result<bool> DirScanner::LoadPiece() {
  if (extent_left_ == 0) {
    Result<bool> more = NextExtent();
    if (!more.ok() || !*more) return more;
  }
  // At most kPieceBytes of the run. Where the medium ends inside the run, the entries of
  // its whole 4 KB blocks before the cut are given, then the damage from that block on.
  const std::uint64_t size = fs_->cache.device().Size();
  std::uint64_t len = std::min(extent_left_, kPieceBytes);
  if (extent_offset_ + len > size) {
    const std::uint64_t whole = size / kCutBlockBytes * kCutBlockBytes;
    if (whole <= extent_offset_) return Status(DosError::kGeneralFailure);
    len = whole - extent_offset_;
  }
  piece_size_ = static_cast<std::size_t>(len);
  piece_offset_ = extent_offset_;
  MORVAL_TRY_STATUS(ReadPiece());
  extent_offset_ += len;
  extent_left_ -= len;
  // The records of this piece that the directory may have: no more than kMaxRecords in all.
  records_ += static_cast<std::uint32_t>(pos_ / kEntryBytes);
  pos_ = 0;
  const std::size_t whole = piece_size_ / kEntryBytes;
  piece_stop_ = std::min<std::size_t>(whole, kMaxRecords - records_) * kEntryBytes;
  return true;
}

Result<std::optional<FatDirRecord>> DirScanner::Next() {
  MORVAL_TRY(raw, NextStored());
  if (raw == nullptr) return std::optional<FatDirRecord>();
  return std::optional<FatDirRecord>(Decode(raw, stored_offset()));
}

// The parts left waiting in the piece go to the chain as stored, before the piece goes.
void DirScanner::KeepWaitingParts() {
  if (waiting_parts_ == 0) return;
  for (std::size_t k = 0; k < waiting_parts_; ++k) long_names_.AddPart(piece_ + first_waiting_ + k * kEntryBytes);
  waiting_parts_ = 0;
  parts_kept_ = true;
}

// A part a scan meets is left where it lies, one more of those waiting since the last
// entry; one that begins a chain (0x40) drops the parts before it.
inline void DirScanner::NotePart(const std::uint8_t* raw, const std::uint8_t* piece, std::size_t& waiting,
                                 std::size_t& first_waiting) {
  if ((raw[0] & kLongNameLastPart) != 0) {
    if (parts_kept_) BreakParts();
    waiting = 0;
  }
  if (waiting++ == 0) first_waiting = static_cast<std::size_t>(raw - piece);
}

// The parts before the entry at `at`: left for LongNameOfLast when they all lie in this
// piece, else kept with those of the pieces before and claimed now.
inline void DirScanner::ClaimParts(std::size_t at) {
  if (!parts_kept_) {
    long_name_waits_ = true;
    claimed_first_ = first_waiting_;
    claimed_parts_ = waiting_parts_;
    claimed_entry_ = at;
  } else {
    KeepWaitingParts();
    long_name_claimed_ = long_names_.ClaimFor(piece_ + at);
  }
  waiting_parts_ = 0;
  parts_kept_ = false;
}

// An entry NextStored gives: the long-name parts before it are its long name, made
// only when asked for. Parts that all lie in the entry's piece are left there, unread,
// until then (a text listing never asks); a chain begun in a piece before is claimed now.
inline void DirScanner::Shown(std::size_t at) {
  const std::uint8_t* raw = piece_ + at;
  long_name_made_ = false;
  long_name_claimed_ = false;
  long_name_waits_ = false;
  case_flagged_ = raw[kNtCaseOffset] != 0;
  if (case_flagged_) std::memcpy(case_record_, raw, kEntryBytes);
  if (waiting_parts_ == 0 && !parts_kept_) return;  // most entries: no parts before it
  ClaimParts(at);
}

void DirScanner::BreakParts() {
  long_names_.Break();
  waiting_parts_ = 0;
  parts_kept_ = false;
}

// At the end of a piece's records: a piece cut short by kMaxRecords is damage.
inline void DirScanner::StopPastMaxRecords() {
  if (piece_stop_ + kEntryBytes <= piece_size_) stopped_ = DosError::kGeneralFailure;
}

// Whether the piece has a record left to look at, the next piece loaded when it has
// none; false once the scan has stopped (stopped_ says how).
inline bool DirScanner::HasRecords() {
  if (stopped_) return false;
  if (pos_ + kEntryBytes <= piece_size_) return true;
  KeepWaitingParts();  // the parts go to the chain before the piece goes
  Result<bool> more = LoadPiece();
  if (more.ok() && *more) return true;
  stopped_ = more.ok() ? kOk : more.status();
  return false;
}

Result<const std::uint8_t*> DirScanner::NextStored() {
  for (;;) {
    if (!HasRecords()) {
      if (stopped_->ok()) return static_cast<const std::uint8_t*>(nullptr);
      return *stopped_;
    }
    // The records of this piece, read here without leaving it: nothing below loads. The
    // counts are kept in locals (the bytes read could alias any member) and stored back
    // before anything else looks at them.
    const std::uint8_t* const piece = piece_;
    const std::uint8_t* p = piece + pos_;
    const std::uint8_t* const stop = piece + piece_stop_;
    std::size_t waiting = waiting_parts_;
    std::size_t first_waiting = first_waiting_;
    const auto store = [&] {
      pos_ = static_cast<std::size_t>(p - piece);
      waiting_parts_ = waiting;
      first_waiting_ = first_waiting;
    };
    for (; p != stop; p += kEntryBytes) {
      if (LivenessOf(p) == Liveness::kLongNamePart) {
        NotePart(p, piece, waiting, first_waiting);
        continue;
      }
      const std::uint8_t* raw = p;
      p += kEntryBytes;
      store();
      if (!IsPlainEntry(raw)) {
        const RecordKind kind = ClassifyRecord(raw, where_.root);
        if (kind == RecordKind::kEnd) {
          stopped_ = kOk;
          return static_cast<const std::uint8_t*>(nullptr);
        }
        if (kind == RecordKind::kSkipped) {
          BreakParts();
          waiting = 0;
          p -= kEntryBytes;  // the loop steps past it
          continue;
        }
      }
      const std::size_t at = pos_ - kEntryBytes;
      Shown(at);
      return piece_ + at;
    }
    store();
    StopPastMaxRecords();
  }
}

// NextStored's loop for the plain files alone: a file's long-name parts are let go
// unread, as they are when nobody asks for its long name.
std::size_t DirScanner::NextStoredFiles(StoredEntry* files, std::size_t room, const StoredNamePattern& wanted) {
  long_name_waits_ = false;
  long_name_claimed_ = false;
  long_name_made_ = true;  // the entry given last has no long name now
  long_name_held_ = false;
  case_flagged_ = false;
  std::size_t given = 0;
  while (given == 0 && HasRecords()) {
    const std::uint8_t* const piece = piece_;
    const std::uint8_t* p = piece + pos_;
    const std::uint8_t* const stop = piece + piece_stop_;
    std::size_t waiting = waiting_parts_;
    std::size_t first_waiting = first_waiting_;
    for (; p != stop && given < room; p += kEntryBytes) {
      if (LivenessOf(p) == Liveness::kLongNamePart) {
        NotePart(p, piece, waiting, first_waiting);
        continue;
      }
      if (!IsPlainEntry(p) || (p[kAttrOffset] & AttrDirectory) != 0) break;  // NextStored gives it
      if (parts_kept_) BreakParts();
      waiting = 0;
      if (wanted.Takes(p)) files[given++] = StoredEntry{p};
    }
    pos_ = static_cast<std::size_t>(p - piece);
    waiting_parts_ = waiting;
    first_waiting_ = first_waiting;
    if (p != stop) break;  // stopped before a record NextStored gives, or full
    StopPastMaxRecords();
  }
  return given;
}

}  // namespace morval::fat
