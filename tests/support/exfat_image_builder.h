#pragma once
// Small exFAT images with control over every entry set, for tests, the fuzz seeds and
// the bench. The images pass `fsck.exfat -n` and list the same in sleuthkit's `fls`;
// the builder shares no code with src/platform/exfat, so the two check each other.
//
//   ExfatImageBuilder b({.label = u"CARD"});
//   b.Dir("Program Files");
//   b.File("Program Files/a long name.txt", {.size = 5000});            // a FAT chain
//   b.File("photo.jpg", {.size = 70000, .layout = ExfatLayout::kContiguous});  // NoFatChain
//   b.File("split.bin", {.size = 9000, .layout = ExfatLayout::kFragmented});
//   std::vector<std::uint8_t> image = b.Build();
//
// Paths use "/" and name the long names; a directory must be added before what it holds.
// After Build, SetOffset(path) is where that entry set's file entry lies in the image,
// so a test can break exactly that set.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace morval::test {

enum class ExfatLayout { kChained, kContiguous, kFragmented };

struct ExfatFileOptions {
  std::uint64_t size = 0;
  ExfatLayout layout = ExfatLayout::kChained;
  std::uint16_t attributes = 0x20;
};

struct ExfatVolumeOptions {
  unsigned sector_shift = 9;   // 512-byte sectors
  unsigned cluster_shift = 3;  // sectors per cluster, as a shift: 4 KB clusters
  std::uint32_t clusters = 0;  // 0: enough for what is added, and some free
  std::u16string label;        // none when empty
  bool guid = false;           // a volume GUID entry in the root
  std::uint64_t partition_offset = 0;  // PartitionOffset field (sectors)
};

class ExfatImageBuilder {
 public:
  explicit ExfatImageBuilder(ExfatVolumeOptions options = {}) : options_(std::move(options)) {}

  void Dir(const std::string& path, std::uint16_t attributes = 0x10);
  void File(const std::string& path, ExfatFileOptions options = {});
  std::vector<std::uint8_t> Build();
  void WriteTo(const std::string& path);

  std::uint64_t SetOffset(const std::string& path) const { return set_offsets_.at(path); }
  std::uint64_t ClusterOffset(std::uint32_t cluster) const;
  std::uint64_t FatOffset() const;
  std::uint32_t FirstCluster(const std::string& path) const { return first_clusters_.at(path); }
  std::uint32_t SectorBytes() const { return 1u << options_.sector_shift; }

 private:
  struct Node {
    std::string name;
    bool directory = false;
    ExfatFileOptions file;
    std::vector<std::size_t> children;
    std::uint32_t first_cluster = 0;
    std::uint64_t data_length = 0;
    bool contiguous = false;
  };
  std::size_t NodeOf(const std::string& path) const;
  std::size_t Add(const std::string& path, Node node);

  ExfatVolumeOptions options_;
  std::vector<Node> nodes_{Node{"", true, {}, {}, 0, 0, false}};
  std::map<std::string, std::size_t> by_path_;
  std::map<std::string, std::uint64_t> set_offsets_;
  std::map<std::string, std::uint32_t> first_clusters_;
  std::uint64_t heap_offset_ = 0, fat_offset_ = 0;
};

// The rotating sums, written out here once more for the builder's own use.
std::uint16_t ExfatSetSum(const std::uint8_t* set, std::size_t bytes);

}  // namespace morval::test
