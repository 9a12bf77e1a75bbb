// Disk figures of FAT images: geometry from the boot sector, free space from the FAT.
#include <regex>

#include <gtest/gtest.h>

#include "platform/fat/fat_volume.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::fat {
namespace {

using test::FatImageBuilder;
using test::ScratchDir;

// fsck.fat's summary "disk.img: 4 files, 13/2847 clusters": used and total.
std::pair<std::uint64_t, std::uint64_t> FsckClusters(const std::string& img) {
  std::string out = test::RunTool("fsck.fat -n " + test::ShellQuote(img)).output;
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"((\d+)/(\d+) clusters)"))) ADD_FAILURE() << out;
  return {std::stoull(m[1]), std::stoull(m[2])};
}

std::uint64_t MinfoField(const std::string& img, const std::string& field) {
  std::string out = test::RunTool("minfo -i " + test::ShellQuote(img)).output;
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(field + R"(: (\d+))"))) ADD_FAILURE() << out;
  return std::stoull(m[1]);
}

TEST(FatFigures, AgreeWithFsckAndMinfo) {
  for (int bits : {12, 16, 32}) {
    ScratchDir dir;
    std::string img = dir.Path("disk.img");
    test::MakeImageWithMtools(img, bits, {"A", "A\\B", "C"},
                              {{"BIG.DAT", std::string(300000, 'b')}, {"A\\B\\SMALL.TXT", "s"}, {"EMPTY.TXT", ""}});
    std::unique_ptr<Volume> v = test::MountImage(img);
    ASSERT_NE(v, nullptr);
    Result<DiskFigures> f = v->Figures({});
    ASSERT_TRUE(f.ok());
    auto [used, total] = FsckClusters(img);
    EXPECT_EQ(f->total_clusters, total) << bits;
    EXPECT_EQ(f->free_clusters, total - used) << bits;
    EXPECT_EQ(f->bytes_per_sector, MinfoField(img, "sector size"));
    EXPECT_EQ(f->sectors_per_cluster, MinfoField(img, "cluster size"));
  }
}

// FAT32's FSInfo count is believed only when it can be true; otherwise the FAT is
// counted. The builder's FAT always has exactly FreeClusters() free.
TEST(FatFigures, Fat32FsInfoOnlyWhenPlausible) {
  FatImageBuilder probe(32);
  probe.Files("", "X", 3);
  probe.Build();
  const std::uint32_t counted = probe.FreeClusters();
  const std::uint32_t total = probe.ClusterCount();
  struct Case {
    std::uint32_t fsinfo;
    std::uint32_t expected;
  } cases[] = {{100, 100}, {total, total}, {total + 1, counted}, {0xFFFFFFFF, counted}, {0, 0}};
  for (const Case& c : cases) {
    FatImageBuilder b(32);
    b.Files("", "X", 3);
    b.SetFsInfoFree(c.fsinfo);
    ScratchDir dir;
    b.WriteTo(dir.Path("disk.img"));
    std::unique_ptr<Volume> v = test::MountImage(dir.Path("disk.img"));
    ASSERT_NE(v, nullptr);
    Result<DiskFigures> f = v->Figures({});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->free_clusters, c.expected) << c.fsinfo;
    EXPECT_EQ(f->total_clusters, total);
  }
  // A broken FSInfo signature: counted too.
  FatImageBuilder b(32);
  b.Files("", "X", 3);
  b.SetFsInfoFree(100);
  b.PatchBoot(512, {0, 0, 0, 0});
  ScratchDir dir;
  b.WriteTo(dir.Path("disk.img"));
  std::unique_ptr<Volume> v = test::MountImage(dir.Path("disk.img"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Figures({})->free_clusters, counted);
}

// The FAT12 count over entries packed two to three bytes, with used clusters at odd
// and even positions and values that are neither free nor a link.
TEST(FatFigures, Fat12CountsEveryEntry) {
  FatImageBuilder b(12);
  b.File("ONE.DAT", {.size = 512});
  b.File("THREE.DAT", {.size = 1536});
  b.SetFatEntry(2000, 0xFF7);   // bad
  b.SetFatEntry(2001, 0x123);   // a stray link
  b.SetFatEntry(2848, 0xFFF);   // the last cluster
  b.Build();
  ScratchDir dir;
  b.WriteTo(dir.Path("disk.img"));
  std::unique_ptr<Volume> v = test::MountImage(dir.Path("disk.img"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Figures({})->free_clusters, 2847u - 4 - 3);
}

}  // namespace
}  // namespace morval::fat

namespace morval::fat {
namespace {

// A FAT32 FAT of several of the count's reads: the entries on either side of a read's
// end, the last cluster and the entries past it (the rest of the FAT's last sector, which
// are no clusters) each counted once or not at all.
TEST(FatFigures, Fat32CountAcrossTheFatsReads) {
  test::FatLayout layout = test::FatLayout::Default(32);
  layout.total_sectors = 200000;
  FatImageBuilder probe(layout);
  probe.Build();
  const std::uint32_t last = probe.ClusterCount() + 1;
  ASSERT_GT(last, 3u * 49152);  // three reads of 192 KB and more
  FatImageBuilder b(layout);
  b.SetFsInfoFree(0xFFFFFFFF);
  const std::uint32_t used[] = {49151, 49152, 49153, 98303, 98304, last - 1, last};
  for (const std::uint32_t cluster : used) b.SetFatEntry(cluster, 0x0FFFFFFF);
  b.Build();
  ScratchDir dir;
  b.WriteTo(dir.Path("disk.img"));
  std::unique_ptr<Volume> v = test::MountImage(dir.Path("disk.img"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Figures({})->free_clusters, probe.FreeClusters() - std::size(used));
}

}  // namespace
}  // namespace morval::fat
