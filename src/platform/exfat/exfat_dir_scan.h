#pragma once
// One exFAT directory read and checked in one pass: its clusters read run by run straight
// from the medium into the scan's own buffer (never the clusters of the files between
// its runs), each entry looked at where it lies, each file's set checked whole (the set
// checksum, its stream and names, where its data lies) without being decoded, the root's
// own entries kept (label, bitmap, up-case table, GUID), and every set given its 8.3
// alias. A set that crosses from one cluster into the next lies in one piece of the
// buffer all the same; where each piece of it lies on the medium is worked out when a
// change asks. The scan and its buffers are reused from one directory to the next.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_types.h"
#include "platform/dos/status.h"
#include "platform/exfat/exfat_chain.h"
#include "platform/exfat/exfat_filesystem.h"

namespace morval::exfat {

// Where a set's entries lie: up to three runs, as a set of 19 entries may cross two
// cluster ends when clusters are 512 bytes.
struct SetPieces {
  static constexpr std::size_t kMax = 3;
  std::array<std::uint64_t, kMax> offset{};
  std::array<std::uint8_t, kMax> entries{};
  std::size_t count = 0;
};

struct UpcaseEntry {
  StreamPlace place;
  std::uint32_t checksum = 0;
};

// What the root holds beside its files.
struct RootEntries {
  std::optional<std::u16string> label;
  std::size_t label_before = 0;  // how many sets come before the label entry
  std::optional<StreamPlace> bitmaps[2];  // by their BitmapFlags
  std::optional<UpcaseEntry> upcase;
  std::optional<std::array<std::uint8_t, 16>> guid;
};

// An alias's stored form as two numbers: its first 8 bytes and its last 3.
struct AliasKey {
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  auto operator<=>(const AliasKey&) const = default;
};

// A set the scan found sound.
struct ScannedSet {
  std::uint32_t at = 0;  // its file entry's offset in the scan's bytes
  std::uint8_t entries = 0;
  // The alias as an 8.3 name is stored ("README  TXT"), a-z as capitals.
  std::array<char, 11> alias{};
};

class DirScan {
 public:
  // Reads the directory whose data `where` is. 162 when its clusters cannot be followed;
  // damage among its entries ends the sets there and is the status() after them.
  Status Read(ExfatFileSystem& fs, const StreamPlace& where, bool root);

  const std::vector<ScannedSet>& sets() const { return sets_; }
  const std::uint8_t* SetBytes(const ScannedSet& set) const { return bytes_.get() + set.at; }
  Status status() const { return status_; }
  const RootEntries& root() const { return root_; }
  // Where the set's entries lie on the medium.
  SetPieces PiecesOf(const ScannedSet& set) const;
  // The alias as DOS shows it ("README.TXT").
  static std::string AliasText(const ScannedSet& set);

 private:
  struct Run {
    std::uint64_t medium;  // offset of its first byte
    std::uint32_t at;      // of its first byte in bytes_
    std::uint32_t bytes;
  };
  Status ReadRuns(ExfatFileSystem& fs, const ClusterRuns& runs);
  Status Append(disk::BlockDevice& device, std::uint64_t offset, std::size_t length);
  // Looks at the entries read so far; true once the directory's end is met (or damage).
  bool ScanEntries(const ExfatGeometry& g, bool last);
  bool SumsMatch();
  bool Stop(Status status) {
    status_ = status;
    return true;
  }
  void MakeAliases(const UpcaseTable& upcase);
  bool PlainAliases(const UpcaseTable& upcase);

  std::unique_ptr<std::uint8_t[]> bytes_;  // left unset past `filled_`: zeroing would cost as much as the scan
  std::size_t capacity_ = 0;
  std::size_t filled_ = 0;
  std::size_t scanned_ = 0;  // where the next entry to look at begins
  std::size_t summed_ = 0;   // the sets whose sums have been compared
  std::vector<Run> runs_;
  ClusterRuns clusters_;
  std::vector<ScannedSet> sets_;
  std::vector<AliasKey> keys_;  // the aliases as numbers, sorted to find two the same
  // What the up-case table makes of each ASCII unit, when that is a character a plain 8.3
  // name may hold (1 for its dot); 0 when it is not. Made again for another table.
  std::array<char, 0x80> plain_{};
  const UpcaseTable* plain_of_ = nullptr;
  // Room for the names of a directory whose aliases are made the long way.
  std::vector<std::string> upcased_, sorted_;
  std::vector<std::uint32_t> order_;
  std::u16string units_;
  LongName utf8_;
  std::vector<const std::uint8_t*> sum_sets_;
  std::vector<std::size_t> sum_sizes_;
  std::vector<std::uint16_t> sums_;
  RootEntries root_;
  Status status_ = kOk;
  bool scan_root_ = false;
};

}  // namespace morval::exfat
