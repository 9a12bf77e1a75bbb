// The FAT table at its edges: the packing of FAT12 slots, the bits of a FAT32 link that
// do not count, the lowest end-of-chain values, the last data cluster and the first
// past it. Each case sits on a bound, so moving the bound by one breaks it.
#include "platform/fat/fat_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/disk/block_device.h"
#include "platform/disk/block_cache.h"
#include "platform/fat/fat_boot.h"
#include "platform/fat/fat_volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::fat {
namespace {

using test::FatImageBuilder;
using test::ScratchDir;

const Status k162 = DosError::kGeneralFailure;

// A FAT on a memory device: `cluster_count` data clusters, the table `fat_bytes` long,
// every entry 0 but `links`, and after it a sector of FF bytes (what follows a FAT on a
// disk: another copy, the root, data), which no read of the table may reach.
class TableOnly {
 public:
  TableOnly(int bits, std::uint32_t cluster_count, std::uint64_t fat_bytes,
            const std::map<std::uint32_t, std::uint32_t>& links) {
    std::vector<std::uint8_t> fat(fat_bytes + 512, 0);
    std::fill(fat.begin() + static_cast<std::ptrdiff_t>(fat_bytes), fat.end(), 0xFF);
    for (const auto& [cluster, value] : links) test::StoreFatEntry(fat, bits, cluster, value);
    device_ = disk::MakeMemoryDevice(std::move(fat), disk::DeviceAccess::kReadOnly);
    cache_ = std::make_unique<disk::BlockCache>(*device_);
    geometry_.fat_bits = bits;
    geometry_.cluster_count = cluster_count;
    geometry_.fat_offset = 0;
    geometry_.fat_bytes = fat_bytes;
    table_ = std::make_unique<FatTable>(*cache_, geometry_);
  }
  FatTable& table() { return *table_; }

 private:
  std::unique_ptr<disk::BlockDevice> device_;
  std::unique_ptr<disk::BlockCache> cache_;
  FatGeometry geometry_;
  std::unique_ptr<FatTable> table_;
};

// What Next answers: the cluster linked, 0 for the end of the chain, or the status.
struct Link {
  std::optional<std::uint32_t> next;  // nullopt: the end of the chain
  Status status = kOk;
};
Link NextOf(FatTable& table, std::uint32_t cluster) {
  auto next = table.Next(cluster);
  if (!next.ok()) return {std::nullopt, next.status()};
  return {*next, kOk};
}

struct LinkCase {
  std::uint32_t cluster;
  std::uint32_t stored;
  std::optional<std::uint32_t> next;  // nullopt: the chain ends here (or the link fails)
  Status status;
};

void ExpectLinks(int bits, std::uint32_t cluster_count, std::uint64_t fat_bytes, const std::vector<LinkCase>& cases) {
  std::map<std::uint32_t, std::uint32_t> links;
  for (const LinkCase& c : cases) links[c.cluster] = c.stored;
  TableOnly t(bits, cluster_count, fat_bytes, links);
  for (const LinkCase& c : cases) {
    const Link got = NextOf(t.table(), c.cluster);
    EXPECT_EQ(got.status, c.status) << "FAT" << bits << " cluster 0x" << std::hex << c.cluster << " -> 0x" << c.stored;
    EXPECT_EQ(got.next, c.next) << "FAT" << bits << " cluster 0x" << std::hex << c.cluster << " -> 0x" << c.stored;
  }
}

// FAT12 at its largest: 4084 clusters, the last one 0xFF5. The even slot keeps bits 8-11
// in the low half of its second byte, the odd slot bits 0-3 in the high half of its first.
TEST(FatTable, Fat12SlotsCarryEveryBitOfTheirLink) {
  const std::uint32_t count = 4084;
  const std::uint64_t fat_bytes = (count + 2) * 3 / 2;
  ExpectLinks(12, count, fat_bytes,
              {
                  {2, 0x800, 0x800, kOk},      // even slot, bit 11
                  {3, 0xF00, 0xF00, kOk},      // odd slot, the top four bits
                  {0x800, 0xF01, 0xF01, kOk},  // even slot at 0x800
                  {0xF01, 0x801, 0x801, kOk},  // odd slot at 0xF01
                  {0xF00, 0xABC, 0xABC, kOk},  // even slot at 0xF00
                  {0xF03, 0x0F0, 0x0F0, kOk},  // odd slot: the middle bits alone
                  {4, 0xFF5, 0xFF5, kOk},      // the last data cluster
                  {5, 0xFF6, std::nullopt, k162},  // one past it
                  {6, 0xFF7, std::nullopt, k162},  // the bad-cluster mark
                  {7, 0xFF8, std::nullopt, kOk},   // the lowest end of chain
                  {8, 0xFFF, std::nullopt, kOk},
                  {9, 0x000, std::nullopt, k162},  // free
                  {10, 0x001, std::nullopt, k162},  // reserved
              });
}

// FAT16 at its largest: 65524 clusters, the last one 0xFFF5.
TEST(FatTable, Fat16EndsItsChainsAtFfF8) {
  const std::uint32_t count = 65524;
  ExpectLinks(16, count, (count + 2) * 2,
              {
                  {2, 0xFFF5, 0xFFF5, kOk},
                  {3, 0xFFF6, std::nullopt, k162},
                  {4, 0xFFF7, std::nullopt, k162},
                  {5, 0xFFF8, std::nullopt, kOk},
                  {6, 0x8001, 0x8001, kOk},
              });
}

// A FAT32 link is 28 bits: the top four are ignored, for the end of chain as well.
TEST(FatTable, Fat32IgnoresTheTopFourBitsOfALink) {
  const std::uint32_t count = 70000;
  ExpectLinks(32, count, (count + 2) * 4,
              {
                  {2, 0xF0000005, 5, kOk},
                  {3, 0x10000004, 4, kOk},
                  {4, 0x0FFFFFF8, std::nullopt, kOk},  // the lowest end of chain
                  {5, 0xFFFFFFF8, std::nullopt, kOk},
                  {6, 0x0FFFFFF7, std::nullopt, k162},  // bad
                  {7, 0xF0FFFFF7, std::nullopt, k162},
                  {8, 70001, 70001, kOk},                // the last data cluster
                  {9, 70002, std::nullopt, k162},        // one past it, its entry inside the FAT
                  {10, 0xF0000000 | 70002, std::nullopt, k162},
              });
}

// Only clusters 2 to the last have links: asking for any other is damage, even where
// the FAT has an entry for it.
TEST(FatTable, OnlyDataClustersAreFollowed) {
  const std::uint32_t count = 100;
  const std::uint32_t last = count + 1;
  TableOnly t(16, count, 512, {{last, 0xFFFF}, {last + 1, 0xFFFF}, {1, 0xFFFF}, {2, 0xFFFF}});
  EXPECT_EQ(NextOf(t.table(), last).status, kOk);
  EXPECT_EQ(NextOf(t.table(), last + 1).status, k162);
  EXPECT_EQ(NextOf(t.table(), 2).status, kOk);
  EXPECT_EQ(NextOf(t.table(), 1).status, k162);
}

// A FAT that ends right after the group of the last cluster's entry: that entry is read,
// and free space counts the data clusters only: not entries 0 and 1, not the slack after
// the last (in FAT12 the last group's other half when the last cluster is even).
TEST(FatTable, AFatExactlyFull) {
  for (const int bits : {12, 16, 32}) {
    const std::uint32_t count = 999;
    const std::uint32_t last = count + 1;
    const FatEntryFormat& format = FormatForBits(bits);
    const std::uint64_t groups = (last + 1 + format.entries_per_group - 1) / format.entries_per_group;
    const std::uint64_t exact = groups * format.group_bytes;
    std::map<std::uint32_t, std::uint32_t> links;
    for (std::uint32_t c = 2; c <= last; ++c) links[c] = format.end_of_chain;
    TableOnly full(bits, count, exact, links);
    EXPECT_EQ(NextOf(full.table(), last).status, kOk) << bits;
    auto none = full.table().CountFree();
    ASSERT_TRUE(none.ok()) << bits;
    EXPECT_EQ(*none, 0u) << bits;

    // Free: the first and the last data cluster; entries 0 and 1 and the slack are 0 too.
    links.erase(2);
    links.erase(last);
    TableOnly two_free(bits, count, exact + 64, links);
    auto free = two_free.table().CountFree();
    ASSERT_TRUE(free.ok()) << bits;
    EXPECT_EQ(*free, 2u) << bits;
    // Cut short by one byte, the last entry lies outside the FAT, whatever its bytes say.
    TableOnly cut(bits, count, exact - 1, {{last, format.end_of_chain}});
    EXPECT_EQ(NextOf(cut.table(), last).status, k162) << bits;
  }
}

// The BPB's fields that place the data area, read back from a built image.
struct DataArea {
  std::uint64_t offset;
  std::uint32_t cluster_bytes;
};
DataArea DataAreaOf(const std::vector<std::uint8_t>& image, int bits) {
  const auto le16 = [&](std::size_t at) { return static_cast<std::uint32_t>(image[at] | (image[at + 1] << 8)); };
  const std::uint32_t sector = le16(0x0B);
  const std::uint32_t fat_sectors = bits == 32 ? le16(0x24) | (le16(0x26) << 16) : le16(0x16);
  const std::uint64_t root_bytes = static_cast<std::uint64_t>(le16(0x11)) * 32;
  const std::uint64_t root_sectors = (root_bytes + sector - 1) / sector;
  const std::uint64_t first = le16(0x0E) + static_cast<std::uint64_t>(image[0x10]) * fat_sectors + root_sectors;
  return {first * sector, sector * image[0x0D]};
}

std::uint32_t ClusterBytesOf(int bits) { return bits == 16 ? 1024 : 512; }

// A directory may lie in the last data cluster, and fill it: its chain is followed to its
// end there. A link from it to the cluster past the last is damage (162), even where the
// image file goes on and holds a directory record there: nothing is read from outside
// the file system.
TEST(FatTable, ADirectoryInTheLastDataCluster) {
  for (const int bits : {12, 16, 32}) {
    for (const bool linked_past : {false, true}) {
      FatImageBuilder b(bits);
      const std::uint32_t cluster_bytes = ClusterBytesOf(bits);
      // Everything but the last cluster (and the FAT32 root's) goes to one file.
      b.File("BIG.DAT", {.size = (b.PlannedClusterCount() - (bits == 32 ? 2 : 1)) * cluster_bytes});
      b.Dir("LAST");
      b.Files("LAST", "F", static_cast<int>(cluster_bytes / 32 - 2));
      const std::uint32_t last = b.PlannedClusterCount() + 1;
      if (linked_past) b.SetFatEntry(last, last + 1);
      std::vector<std::uint8_t> image;
      ASSERT_NO_THROW(image = b.Build()) << bits;
      ASSERT_EQ(b.FirstClusterOf("LAST"), last) << bits;
      const DataArea area = DataAreaOf(image, bits);
      ASSERT_EQ(area.cluster_bytes, cluster_bytes) << bits;
      const std::uint64_t past = area.offset + static_cast<std::uint64_t>(last - 1) * cluster_bytes;
      if (image.size() < past + cluster_bytes) image.resize(past + cluster_bytes, 0);
      const char record[] = "GHOST   TXT";
      std::copy(record, record + 11, image.begin() + static_cast<std::ptrdiff_t>(past));
      image[past + 11] = 0x20;

      ScratchDir dir;
      test::WriteImageFile(dir.Path("edge.img"), image);
      std::unique_ptr<Volume> v = test::MountImage(dir.Path("edge.img"));
      ASSERT_NE(v, nullptr) << bits;
      const test::Listing listing = test::ListDirectory(*v, {"LAST"});
      EXPECT_EQ(listing.open, kOk) << bits << linked_past;
      EXPECT_EQ(listing.entries.size(), cluster_bytes / 32) << bits << linked_past;
      EXPECT_EQ(listing.end, linked_past ? k162 : kOk) << bits;
      const auto names = listing.Names();
      EXPECT_EQ(std::count(names.begin(), names.end(), "GHOST.TXT"), 0) << bits;
    }
  }
}

}  // namespace
}  // namespace morval::fat
