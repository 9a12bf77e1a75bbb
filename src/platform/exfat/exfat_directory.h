#pragma once
// One exFAT directory as a listing: its sets as the scan (exfat_dir_scan.h) found and
// checked them, each decoded whole, with its 8.3 alias and where each piece of it lies,
// kept for a change made later; the root's own entries beside them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/status.h"
#include "platform/dos/volume.h"
#include "platform/exfat/exfat_dir_scan.h"
#include "platform/exfat/exfat_entry_set.h"
#include "platform/exfat/exfat_filesystem.h"

namespace morval::exfat {

struct DirRecord {
  FileSet set;
  SetPieces pieces;
};

struct Listing {
  std::vector<DirRecord> records;  // the files and directories, in on-disk order
  std::vector<std::string> aliases;  // of each record, code page 437
  std::optional<std::u16string> label;  // the root's
  std::size_t label_before = 0;         // how many records come before the label entry
  std::optional<StreamPlace> bitmaps[2];  // the root's, by their BitmapFlags
  std::optional<UpcaseEntry> upcase;
  std::optional<std::array<std::uint8_t, 16>> guid;
  // kOk, or the damage met after the records: they stay valid.
  Status status = kOk;

  // The record whose alias is `dos_name` as typed (a-z as capitals), or nullopt.
  std::optional<std::size_t> Find(const std::string& dos_name) const;
};

// The directory whose data `where` is. 162 when its clusters cannot be followed; damage
// among its entries ends the listing there, with `status` set.
Result<Listing> ReadDirectory(ExfatFileSystem& fs, const StreamPlace& where, bool root);

// The 8.3 aliases of `records`, as a host folder's names would get them: assigned in
// byte order of their up-cased names, unique in the directory.
std::vector<std::string> AliasesOf(const std::vector<DirRecord>& records, const UpcaseTable& upcase);
std::vector<std::string> AliasesOfNames(const std::vector<std::u16string>& names, const UpcaseTable& upcase);

// The label as DOS shows it: code page 437, split 8.3 as a FAT label is.
std::string LabelName(const std::u16string& label);
// The whole label in code page 437, trailing blanks left out, as a FAT label entry's
// text is given (the JSON report's "label").
std::string LabelText(const std::u16string& label);

// The entry a listing gives of a record.
DirEntry EntryOf(const DirRecord& record, const std::string& alias, std::uint32_t directory, const ExfatGeometry& g);

// The bytes of a set where `pieces` say it lies, read from the medium itself.
Result<std::vector<std::uint8_t>> ReadSetBytes(disk::BlockDevice& device, const SetPieces& pieces);

// The slot of a record, and the record's place back from a slot; nullopt for a slot
// that is not a set's.
EntrySlot SlotOf(const DirRecord& record, std::uint32_t directory, const ExfatGeometry& g);
// The same of a set where the scan holds it.
EntrySlot SlotOfScanned(const DirScan& scan, const ScannedSet& set, std::uint32_t directory, const ExfatGeometry& g);
struct SlotPlace {
  SetPieces pieces;
  std::uint16_t checksum = 0;
  std::uint16_t attributes = 0;
  std::uint32_t first_cluster = 0;
  std::uint16_t name_hash = 0;
};
std::optional<SlotPlace> PlaceOfSlot(const EntrySlot& slot, const ExfatGeometry& g);

}  // namespace morval::exfat
