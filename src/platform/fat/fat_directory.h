#pragma once
// FAT directories: the 32-byte entry and a scanner that streams one directory's entries
// in on-disk order. The chain is surveyed once, as runs of neighbouring clusters, and
// each run is read straight from the medium, up to 64 KB a read, into the scanner's own
// buffer: exactly the directory's bytes, never the clusters of the files that lie
// between a directory's clusters (a scan reads a directory once; the block cache is
// left to the FAT and to single records).
//
// The record's layout is fat_record.h's. A long-name part, which DOS 5 never shows, is
// decoded for the entry's long name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fat/fat_filesystem.h"
#include "platform/dos/dos_names.h"
#include "platform/fat/fat_long_names.h"
#include "platform/fat/fat_record.h"
#include "platform/dos/volume.h"

namespace morval::fat {

// Byte 12 of an entry: a newer system shows the 8.3 name's base or extension in lower
// case when its bit is set, and writes no long name for such a name.
inline constexpr std::size_t kNtCaseOffset = 12;
inline constexpr std::uint8_t kLowerBase = 0x08;
inline constexpr std::uint8_t kLowerExtension = 0x10;

// The 8.3 name as DOS shows it: "COMMAND.COM", "README", "."; a label "MYVOLUMELBL"
// shows as "MYVOLUME.LBL".
std::string ShortName(const std::uint8_t* raw);
// The entry's shown fields (name, attribute, time, date, size) into `out`, whose name
// keeps its storage; with `truth`, also what only a JSON report shows (the true size, the
// creation and access stamps, a label's text), which a text run would pay for and never
// show.
enum class Truth { kLeftOut, kDecoded };
void DecodeEntry(const std::uint8_t* raw, DirEntry& out, Truth truth = Truth::kDecoded);

// The size unclamped, the creation stamp (13 tens of ms, 14 time, 16 date) and the
// access date (18), as stored.
void DecodeTruth(const std::uint8_t* raw, EntryTruth& out);
// The name a newer system shows for an entry whose byte 12 asks for lower case; nullopt
// when it asks for none.
std::optional<LongName> CaseFlaggedName(const std::uint8_t* raw);
// The slot of the entry stored as `raw` at `offset` in the directory whose first cluster
// is `dir_cluster`: the record as found, for the compare of a change's compare-and-set.
static_assert(sizeof(EntrySlot::stored) >= kEntryBytes);
EntrySlot SlotOfRecord(const std::uint8_t* raw, std::uint64_t offset, std::uint32_t dir_cluster);

enum class RecordKind { kEnd, kSkipped, kShown };
RecordKind ClassifyRecord(const std::uint8_t* raw, bool in_root);

// Where a directory's entries lie: the FAT12/16 root has a region of its own (cluster
// 0 here), every other directory is a cluster chain.
struct DirLocation {
  std::uint32_t cluster = 0;
  bool root = false;
};

// One shown entry and where it lies on the medium.
struct FatDirRecord {
  DirEntry entry;
  std::uint32_t first_cluster = 0;
  std::uint64_t offset = 0;
};

// A name pattern matched against an entry's 11 stored bytes as DOS matches it (a first
// byte 05 stands for E5, a-z count as capitals), at the places it fixes alone.
class StoredNamePattern {
 public:
  explicit StoredNamePattern(const FcbName& pattern) : places_(pattern) {}
  bool Takes(const std::uint8_t* raw) const {
    return places_.Match([raw](std::uint8_t i) {
      if (i == 0 && raw[0] == kE5Escape) return static_cast<char>(kDeletedMark);
      return UpcaseDosChar(static_cast<char>(raw[i]));
    });
  }

 private:
  FcbPlaces places_;
};

class DirScanner {
 public:
  // DOS never addresses more entries in one directory; a longer chain is damage, and
  // this also bounds what any scan can cost.
  static constexpr std::uint32_t kMaxRecords = 65536;

  DirScanner(std::shared_ptr<FatFileSystem> fs, DirLocation where);

  // The next shown entry, nullopt after the last; a damaged directory answers 162 from
  // the point of damage on, after the entries before it.
  Result<std::optional<FatDirRecord>> Next();
  // The same, as the 32 bytes stored (nullptr after the last), valid until the next
  // call: a walk looks at the name before it decodes anything.
  Result<const std::uint8_t*> NextStored();
  std::uint64_t stored_offset() const { return piece_offset_ + pos_ - kEntryBytes; }
  // The plain files (no directory, no label) that come next, as NextStored would give
  // them, those `wanted` takes, up to `room` of them into `files`, each valid until the
  // next call; the files `wanted` refuses are passed over. The count stops short before
  // anything else (a directory, a record a rule catches, the end, damage), which
  // NextStored gives next, and at the end of a piece. The files come with no long name.
  std::size_t NextStoredFiles(StoredEntry* files, std::size_t room, const StoredNamePattern& wanted);
  // The shown fields; the long name is left out (LongNameOfLast gives it), and the truth
  // too when `truth` says so.
  FatDirRecord Decode(const std::uint8_t* raw, std::uint64_t offset, Truth truth = Truth::kDecoded) const;
  // The long name of the entry Next or NextStored gave last, or none; made on the first
  // call for that entry, so that nothing is made for an entry whose long name nobody
  // shows. The reference holds until the next call of Next or NextStored.
  const std::optional<LongName>& LongNameOfLast();

 private:
  Result<bool> LoadPiece();
  bool HasRecords();
  void StopPastMaxRecords();
  void Shown(std::size_t at);
  void ClaimParts(std::size_t at);
  void NotePart(const std::uint8_t* raw, const std::uint8_t* piece, std::size_t& waiting, std::size_t& first_waiting);
  void BreakParts();
  void KeepWaitingParts();
  Result<bool> NextExtent();

  std::shared_ptr<FatFileSystem> fs_;
  DirLocation where_;
  bool started_ = false;
  std::optional<Status> stopped_;  // kOk after the last entry, else the damage
  ChainSurvey survey_;
  std::vector<ClusterRun> runs_;  // the clusters the survey vouched for
  std::size_t next_run_ = 0;
  std::uint64_t extent_offset_ = 0;  // the unread part of the current run or region
  std::uint64_t extent_left_ = 0;
  Status ReadPiece();
  // The piece being read, in the scanner's own buffer: it stays valid whatever the cache
  // loads, so the parts left in it can be claimed later.
  const std::uint8_t* piece_ = nullptr;
  std::size_t piece_size_ = 0;
  std::unique_ptr<std::uint8_t[]> copy_;
  std::size_t copy_size_ = 0;
  std::uint64_t piece_offset_ = 0;
  std::size_t pos_ = 0;
  std::uint32_t records_ = 0;  // in the pieces before this one
  std::size_t piece_stop_ = 0;  // where its records end, or where one more would be too many
  LongNameChain long_names_;  // the long-name parts since the last entry, as kept
  // The long-name parts since the last entry that lie in the piece, one after another, at
  // first_waiting_; parts_kept_ when long_names_ holds parts of an earlier piece too.
  std::size_t first_waiting_ = 0;
  std::size_t waiting_parts_ = 0;
  bool parts_kept_ = false;
  // The entry given last left its parts in the piece (claimed_parts_ at claimed_first_,
  // the entry at claimed_entry_), for LongNameOfLast to claim.
  bool long_name_waits_ = false;
  std::size_t claimed_first_ = 0;
  std::size_t claimed_parts_ = 0;
  std::size_t claimed_entry_ = 0;
  // Of the entry given last: whether a whole chain is its own, and once made, its name
  // (the storage of the names made before taken again).
  bool long_name_claimed_ = false;
  bool long_name_made_ = false;
  bool long_name_held_ = false;  // long_name_ is that name (it keeps its storage either way)
  bool case_flagged_ = false;    // the entry's case flags are set: its record, for its name
  std::uint8_t case_record_[kEntryBytes] = {};
  std::optional<LongName> long_name_ = LongName{};
};

}  // namespace morval::fat
