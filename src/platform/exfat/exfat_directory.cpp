/*
 * Turns a scanned directory into decoded records with their 8.3 aliases, and records into the
 * entries DOS sees. A DirScan does the reading and checking; its sets are then parsed into a
 * Listing whose records and aliases run in step, so one index serves both. An entry carries a slot
 * that packs where its set lies on the medium together with a few facts of the set. Both ways of
 * making a slot go through the same packing, and PlaceOfSlot undoes it without reading the medium,
 * so the two must change together.
 */
#include "platform/exfat/exfat_directory.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/le_bytes.h"
#include "platform/dos/short_names.h"
#include "platform/dos/true_stamp.h"
#include "platform/exfat/exfat_names.h"
#include "platform/exfat/exfat_raw.h"

namespace morval::exfat {
namespace {

std::string Utf8Of(const std::u16string& name) { return NameToUtf8(name).utf8; }

// The slot's bytes: which layout they follow, then the facts of the set.
constexpr std::uint8_t kSlotOfSet = 0xE5;
// The fields lie end to end: three one-byte entry counts at 2-4, an 8-byte offset at 5-12, three
// fields of 2, 2 and 4 bytes up to 20, the hash at 21-22 and the third cluster at 23-26. Widening
// one moves all that follow it.
constexpr std::size_t kSlotKind = 0, kSlotPieces = 1, kSlotEntries = 2, kSlotSecondOffset = 5,
                      kSlotChecksum = 13, kSlotAttributes = 15, kSlotFirstCluster = 17, kSlotNameHash = 21,
                      kSlotThirdCluster = 23;

}  // namespace

// The aliases are compared whole after the wanted name is up-cased, so the case of `dos_name` does
// not matter. The index found is good for `records` too.
std::optional<std::size_t> Listing::Find(const std::string& dos_name) const {
  const std::string wanted = UpcaseDos(dos_name);
  for (std::size_t i = 0; i < aliases.size(); ++i)
    if (aliases[i] == wanted) return i;
  return std::nullopt;
}

// Damage among the entries is not an error here: the result then holds the sets before it, and
// `listing.status` tells of it. A caller that needs the whole directory must look at that status
// as well as at the Result.
Result<Listing> ReadDirectory(ExfatFileSystem& fs, const StreamPlace& where, bool root) {
  DirScan scan;
  MORVAL_TRY_STATUS(scan.Read(fs, where, root));
  Listing listing;
  listing.records.reserve(scan.sets().size());
  listing.aliases.reserve(scan.sets().size());
  for (const ScannedSet& set : scan.sets()) {
    const std::uint8_t* bytes = scan.SetBytes(set);
    // Checked by the scan: the parse cannot fail.
    MORVAL_TRY(parsed, ParseFileSet(std::span(bytes, std::size_t{set.entries} * raw::kEntryBytes), fs.geometry));
    listing.records.push_back(DirRecord{std::move(parsed), scan.PiecesOf(set)});
    listing.aliases.push_back(DirScan::AliasText(set));
  }
  const RootEntries& r = scan.root();
  listing.label = r.label;
  listing.label_before = r.label_before;
  listing.bitmaps[0] = r.bitmaps[0];
  listing.bitmaps[1] = r.bitmaps[1];
  listing.upcase = r.upcase;
  listing.guid = r.guid;
  listing.status = scan.status();
  return listing;
}

std::vector<std::string> AliasesOf(const std::vector<DirRecord>& records, const UpcaseTable& upcase) {
  std::vector<std::u16string> names;
  names.reserve(records.size());
  for (const DirRecord& r : records) names.push_back(r.set.name);
  return AliasesOfNames(names, upcase);
}

// The names are sorted before aliases are assigned, so the order of differing names in the
// directory does not decide who gets which alias. This follows the same steps as
// DirScan::MakeAliases, and the two must go on agreeing, or a file's alias would depend on which
// path made it.
std::vector<std::string> AliasesOfNames(const std::vector<std::u16string>& names, const UpcaseTable& upcase) {
  std::vector<std::string> upcased(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) upcased[i] = Utf8Of(upcase.Upcase(names[i]));
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so names that up-case to the same text keep their given order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return upcased[a] < upcased[b]; });
  std::vector<std::string> sorted(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = upcased[order[i]];
  std::vector<std::string> assigned = AssignShortNames(sorted);
  std::vector<std::string> aliases(names.size());
  // Back to the caller's order: for up-cased "B.TXT", "A.TXT" the order is {1, 0}, so assigned[0],
  // made for "A.TXT", goes to aliases[1].
  for (std::size_t i = 0; i < order.size(); ++i) aliases[order[i]] = std::move(assigned[i]);
  return aliases;
}

// The label as a file name with a dot after its eighth character: "MYVOLUME12" gives
// "MYVOLUME.12", and "DATA" stays "DATA".
std::string LabelName(const std::u16string& label) {
  std::string text = cp437::FromUtf8(Utf8Of(label), '_');
  // Padding comes first because substr(8) throws on a text shorter than 8 characters.
  text.resize(raw::kMaxLabelLength, ' ');
  const auto trimmed = [](std::string part) {
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  };
  const std::string base = trimmed(text.substr(0, 8));
  const std::string ext = trimmed(text.substr(8));
  return ext.empty() ? base : base + "." + ext;
}

// Unlike LabelName, this puts in no dot and does not cut the text; a label of spaces alone comes
// out empty.
std::string LabelText(const std::u16string& label) {
  std::string text = cp437::FromUtf8(Utf8Of(label), '_');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

DirEntry EntryOf(const DirRecord& record, const std::string& alias, std::uint32_t directory, const ExfatGeometry& g) {
  DirEntry e;
  e.name = alias;
  e.long_name = NameToUtf8(record.set.name);
  // A file entry holds no label bit: it would make the file look like the drive's label.
  e.attr = static_cast<std::uint8_t>(record.set.attributes & 0xFF & ~AttrVolumeLabel);
  e.time = record.set.modified.time();
  e.date = record.set.modified.date();
  // A directory's size is 0 to DOS; a file past 4 GB shows the most its field holds.
  e.size = record.set.directory() ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(record.set.data.length, 0xFFFFFFFFu));
  // The full 64-bit length: a file of 5368709120 bytes shows 4294967295 in `e.size` and its real
  // size here.
  e.truth.size = record.set.directory() ? 0 : record.set.data.length;
  const auto stamp = [](const Timestamp& t) { return DosTrueStampWithOffset(t.dos, t.ten_ms, t.utc_offset_minutes); };
  e.truth.created = stamp(record.set.created);
  // exFAT keeps an access time to the two seconds, with no finer field.
  e.truth.accessed = stamp(record.set.accessed);
  e.slot = SlotOf(record, directory, g);
  return e;
}

// Joins the pieces in order into one unbroken set, as a parse needs it. With 32-byte entries,
// pieces of 3 and 2 entries make 160 bytes, the second read landing at byte 96. One failed read
// fails the whole call.
Result<std::vector<std::uint8_t>> ReadSetBytes(disk::BlockDevice& device, const SetPieces& pieces) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces.count; ++i) total += pieces.entries[i];
  std::vector<std::uint8_t> bytes(total * raw::kEntryBytes);
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.count; ++i) {
    const std::size_t length = pieces.entries[i] * raw::kEntryBytes;
    MORVAL_TRY_STATUS(device.Read(pieces.offset[i], std::span(bytes).subspan(at, length)));
    at += length;
  }
  return bytes;
}

namespace {

EntrySlot SlotOfSet(const SetPieces& pieces, const SlotPlace& facts, std::uint32_t directory, const ExfatGeometry& g) {
  EntrySlot slot;
  slot.directory = directory;
  slot.position = pieces.offset[0];
  std::uint8_t* s = slot.stored.data();
  s[kSlotKind] = kSlotOfSet;
  s[kSlotPieces] = static_cast<std::uint8_t>(pieces.count);
  for (std::size_t i = 0; i < SetPieces::kMax; ++i) s[kSlotEntries + i] = pieces.entries[i];
  // The second piece as a byte offset; a third always begins a cluster, kept as its number.
  PutLe64(s + kSlotSecondOffset, pieces.offset[1]);
  // Zero stands for no third piece. Otherwise the division gives the cluster number, counted from
  // 2: with a heap at 1048576 and 512-byte clusters, offset 1049600 is cluster 4.
  const std::uint64_t third = pieces.count == 3 ? pieces.offset[2] : 0;
  PutLe32(s + kSlotThirdCluster,
          third == 0 ? 0 : static_cast<std::uint32_t>((third - g.heap_offset) / g.cluster_bytes + 2));
  PutLe16(s + kSlotChecksum, facts.checksum);
  PutLe16(s + kSlotAttributes, facts.attributes);
  PutLe32(s + kSlotFirstCluster, facts.first_cluster);
  PutLe16(s + kSlotNameHash, facts.name_hash);
  return slot;
}

}  // namespace

EntrySlot SlotOf(const DirRecord& record, std::uint32_t directory, const ExfatGeometry& g) {
  SlotPlace facts;
  facts.checksum = record.set.checksum;
  facts.attributes = record.set.attributes;
  facts.first_cluster = record.set.data.first_cluster;
  facts.name_hash = record.set.name_hash;
  return SlotOfSet(record.pieces, facts, directory, g);
}

// Makes the slot SlotOf would make, but from the raw entries, sparing the parse. `set` must come
// from the scan's latest Read, as its bytes lie in a buffer the next one overwrites.
EntrySlot SlotOfScanned(const DirScan& scan, const ScannedSet& set, std::uint32_t directory, const ExfatGeometry& g) {
  const std::uint8_t* bytes = scan.SetBytes(set);
  SlotPlace facts;
  facts.checksum = Le16(bytes + raw::kSetChecksum);
  facts.attributes = AttributesOf(bytes);
  facts.first_cluster = StreamOf(bytes).first_cluster;
  // The name hash is a field of the stream entry, the second of the set, hence the added
  // kEntryBytes.
  facts.name_hash = Le16(bytes + raw::kEntryBytes + raw::kNameHash);
  return SlotOfSet(scan.PiecesOf(set), facts, directory, g);
}

// Gives nothing for a slot of another layout, or one whose piece count, entry total or third
// cluster could not belong to a set. The facts returned are those of the time the slot was made,
// not read afresh.
std::optional<SlotPlace> PlaceOfSlot(const EntrySlot& slot, const ExfatGeometry& g) {
  const std::uint8_t* s = slot.stored.data();
  if (s[kSlotKind] != kSlotOfSet || s[kSlotPieces] == 0 || s[kSlotPieces] > SetPieces::kMax) return std::nullopt;
  SlotPlace p;
  p.pieces.count = s[kSlotPieces];
  std::size_t entries = 0;
  for (std::size_t i = 0; i < SetPieces::kMax; ++i) {
    // Counts past the last piece are taken as 0, so they cannot add to the total tested below.
    p.pieces.entries[i] = i < p.pieces.count ? s[kSlotEntries + i] : 0;
    entries += p.pieces.entries[i];
  }
  if (entries < raw::kMinSecondaries + 1 || entries > raw::kMaxSecondaries + 1) return std::nullopt;
  p.pieces.offset[0] = slot.position;
  p.pieces.offset[1] = Le64(s + kSlotSecondOffset);
  const std::uint32_t third = Le32(s + kSlotThirdCluster);
  if (p.pieces.count == 3) {
    if (!g.IsDataCluster(third)) return std::nullopt;
    p.pieces.offset[2] = g.ClusterOffset(third);
  }
  p.checksum = Le16(s + kSlotChecksum);
  p.attributes = Le16(s + kSlotAttributes);
  p.first_cluster = Le32(s + kSlotFirstCluster);
  p.name_hash = Le16(s + kSlotNameHash);
  return p;
}

}  // namespace morval::exfat
