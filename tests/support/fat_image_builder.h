#pragma once
// Small FAT12/16/32 images with exact control over every directory entry, for tests and
// golden files. Entries go into their directory in the order they are added; paths are
// relative to the root, with "\" between the components ("" is the root itself).
//
//   FatImageBuilder b(12);                              // a 1.44 MB floppy
//   b.Label("MYVOLUMELBL");                             // shown as "MYVOLUME.LBL"
//   b.File("README.TXT", {.attr = 0x21, .size = 1000, .date = PackDate(1993, 5, 1)});
//   b.Dir("DOS");                                       // "." and ".." come by themselves
//   b.File("DOS\\COMMAND.COM", {.size = 47845});
//   b.LongName("DOS", "A Long Name.txt");               // long-name entries for the next entry
//   b.File("DOS\\ALONGN~1.TXT");
//   b.Deleted("DOS", "OLD.TXT");                        // first byte E5
//   b.File("\xE5LSE.TXT");                             // stored with the 05 escape
//   b.WriteTo(dir + "/floppy.img");                     // or Build() for the bytes
//
// Damage is described the same way and applied while the image is built: LoopChain,
// EndChainWith, PointAt, SetFirstCluster, SetFatEntry, PatchBoot, SetFsInfoFree,
// TruncateTo. BuildMbrDisk puts built file systems into partitions of an MBR disk,
// with any partition entries, also ones that point past the end.
//
// Misuse (a name that is not 8.3, a directory that does not exist, more than the
// geometry holds) throws std::invalid_argument.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morval::test {

constexpr std::uint16_t PackDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr std::uint16_t PackTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// The shape of the file system. Zero fields take the defaults of the FAT width.
struct FatLayout {
  int fat_bits = 12;
  std::uint32_t bytes_per_sector = 512;
  std::uint32_t sectors_per_cluster = 0;
  std::uint32_t reserved_sectors = 0;
  std::uint32_t fat_count = 2;
  std::uint32_t root_entries = 0;   // FAT12/16
  std::uint32_t total_sectors = 0;
  std::uint8_t media = 0;

  // FAT12: a 1.44 MB floppy (2847 clusters). FAT16: 8 MB of 1 KB clusters. FAT32: 34 MB
  // of 512-byte clusters (just over the 65525 clusters that make a FAT32).
  static FatLayout Default(int fat_bits);
};

struct EntryFields {
  std::optional<std::uint8_t> attr = std::nullopt;  // as stored; default 0x20 for a file, 0x10 for a directory
  std::uint32_t size = 0;            // a file's length: clusters enough to hold it are allocated
  std::uint16_t time = PackTime(12, 0, 0);
  std::uint16_t date = PackDate(1994, 6, 15);
  bool dots = true;  // a directory begins with "." and ".."
};

struct MbrPartition {
  std::uint8_t type = 0x06;
  std::vector<std::uint8_t> file_system = {};  // may be empty: an entry with nothing behind it
  std::uint32_t first_sector = 0;         // 0: 2048, or right after the previous partition
  std::optional<std::uint32_t> sector_count = std::nullopt;  // default: the file system's size
};

// A disk of 512-byte sectors: the MBR with up to four entries (in this order), each
// partition's bytes at its sector. Entries that point past the disk are kept as given.
std::vector<std::uint8_t> BuildMbrDisk(const std::vector<MbrPartition>& partitions);

// Part `sequence` (1-based) of the long name `units` as one raw 32-byte record, with the
// checksum of the short name `for11` (its 11 stored bytes); `last` marks the part that a
// writer stores first (0x40). Units past the name are its 0000 end, then FFFF.
std::array<std::uint8_t, 32> LongNamePart(std::u16string_view units, int sequence, bool last, const char* for11);

// Stores `value` in entry `cluster` of a FAT of `fat_bits` held in `fat`, packed as the
// format packs it (FAT12: two entries in three bytes, the even one first).
void StoreFatEntry(std::vector<std::uint8_t>& fat, int fat_bits, std::uint32_t cluster, std::uint32_t value);

// Writes an image, leaving its blocks of zeros as holes.
void WriteImageFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

class FatImageBuilder {
 public:
  explicit FatImageBuilder(int fat_bits) : FatImageBuilder(FatLayout::Default(fat_bits)) {}
  explicit FatImageBuilder(const FatLayout& layout);

  FatImageBuilder& Dir(const std::string& path, EntryFields fields = {});
  FatImageBuilder& File(const std::string& path, EntryFields fields = {});
  // The label entry in the root: the 11 bytes as given, blank-padded. Also the boot
  // sector's label.
  FatImageBuilder& Label(const std::string& eleven, EntryFields fields = {});
  FatImageBuilder& Deleted(const std::string& dir, const std::string& name, EntryFields fields = {});
  // Long-name entries (attribute 0F) for the entry added next in `dir` (a Raw one too).
  FatImageBuilder& LongName(const std::string& dir, const std::string& ascii_name);
  // The same with the UTF-16 code units as given, lone surrogates and all; `made_for`
  // (11 bytes) gives the checksum of that short name instead of the next entry's.
  FatImageBuilder& LongName(const std::string& dir, const std::u16string& units,
                            const std::optional<std::string>& made_for = std::nullopt);
  // A 32-byte record exactly as given (a first byte 00 ends the directory there).
  FatImageBuilder& Raw(const std::string& dir, const std::array<std::uint8_t, 32>& record);
  // The stored name of the entry at `path` replaced by `eleven` as given, blank-padded:
  // names no DOS writer makes ("X\..", lower case, separators). Later calls still name
  // the entry by its old path.
  FatImageBuilder& StoreName(const std::string& path, const std::string& eleven);
  // Many files at once: NAME0001.DAT, NAME0002.DAT, ... (`stem` at most 4 characters).
  FatImageBuilder& Files(const std::string& dir, const std::string& stem, int count, EntryFields fields = {});

  // Damage.
  FatImageBuilder& LoopChain(const std::string& path);  // the last cluster links to the first
  FatImageBuilder& EndChainWith(const std::string& path, std::uint32_t value);  // the last link
  FatImageBuilder& PointAt(const std::string& path, const std::string& target);  // share a first cluster
  FatImageBuilder& SetFirstCluster(const std::string& path, std::uint32_t cluster);
  FatImageBuilder& SetFatEntry(std::uint32_t cluster, std::uint32_t value);
  FatImageBuilder& PatchBoot(std::size_t offset, std::vector<std::uint8_t> bytes);
  FatImageBuilder& PatchBoot16(std::size_t offset, std::uint16_t value);
  FatImageBuilder& SetFsInfoFree(std::uint32_t value);  // FAT32
  FatImageBuilder& TruncateTo(std::size_t bytes);

  std::vector<std::uint8_t> Build();
  void WriteTo(const std::string& path) { WriteImageFile(path, Build()); }

  // The data clusters the layout gives, known before Build.
  std::uint32_t PlannedClusterCount() const;

  // After Build: where things went.
  std::uint32_t FirstClusterOf(const std::string& path) const;
  std::uint32_t ClusterCount() const { return cluster_count_; }
  std::uint32_t FreeClusters() const { return free_clusters_; }

 private:
  enum class Kind { kFile, kDir, kLabel, kDeleted, kLongName, kRaw };
  struct Node {
    Kind kind;
    std::array<std::uint8_t, 11> name{};
    EntryFields fields;
    std::u16string long_name;  // UTF-16 code units
    std::array<std::uint8_t, 32> raw{};
    std::vector<std::size_t> children;
    std::optional<std::uint32_t> first_cluster_override;
    std::uint32_t first_cluster = 0;
    std::uint32_t clusters = 0;
    std::size_t parent = 0;
    bool made_for = false;  // a long name's checksum is of `name`, not the next entry's
  };
  struct Geometry;

  std::size_t Add(const std::string& dir, Node node);
  std::size_t DirNode(const std::string& path) const;
  std::size_t NodeAt(const std::string& path) const;
  std::size_t RecordCount(const Node& dir) const;
  Geometry Compute() const;
  void AssignClusters(const Geometry& g);
  void WriteBoot(const Geometry& g, std::vector<std::uint8_t>& image) const;
  void WriteFats(const Geometry& g, std::vector<std::uint8_t>& image) const;
  void WriteDirectory(const Geometry& g, std::size_t dir, std::vector<std::uint8_t>& image) const;
  std::array<std::uint8_t, 32> EntryRecord(const Node& n, std::uint32_t cluster) const;

  FatLayout layout_;
  std::vector<Node> nodes_;  // 0 is the root
  std::map<std::string, std::size_t> paths_;
  std::string label_;
  std::vector<std::pair<std::string, std::string>> point_at_;
  std::vector<std::string> loops_;
  std::vector<std::pair<std::string, std::uint32_t>> chain_ends_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fat_entries_;
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> boot_patches_;
  std::optional<std::uint32_t> fsinfo_free_;
  std::optional<std::size_t> truncate_to_;
  std::vector<std::uint32_t> fat_;
  std::uint32_t cluster_count_ = 0;
  std::uint32_t free_clusters_ = 0;
};

}  // namespace morval::test
