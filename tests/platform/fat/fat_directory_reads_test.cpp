// What a directory scan reads of the medium: the directory's own clusters and the FAT,
// never the clusters of the files that lie between them. Images made by mkfs.fat and
// mcopy with 4 KB clusters, so that a cluster is a cache block, each file's content a
// marker that no directory read may bring in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/disk/block_device.h"
#include "platform/fat/fat_volume.h"
#include "support/fat_test_env.h"
#include "support/shell.h"

namespace morval::fat {
namespace {

using test::ScratchDir;
using test::ShellQuote;

constexpr char kMarker[] = "FILEDATA";  // every file holds nothing else

// The disk under the volume, which counts the reads that bring in a file's bytes.
class MarkerCountingDevice final : public disk::BlockDevice {
 public:
  explicit MarkerCountingDevice(std::shared_ptr<disk::BlockDevice> disk) : disk_(std::move(disk)) {}
  std::uint64_t Size() const override { return disk_->Size(); }
  bool Writable() const override { return false; }
  Status Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    MORVAL_TRY_STATUS(disk_->Read(offset, out));
    Look(out);
    return kOk;
  }
  Status ReadParts(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) override {
    MORVAL_TRY_STATUS(disk_->ReadParts(offset, parts));
    for (const std::span<std::uint8_t> part : parts) Look(part);
    return kOk;
  }
  Status Write(std::uint64_t, std::span<const std::uint8_t>) override { return DosError::kWriteProtected; }
  Status Sync() override { return kOk; }

  int marked_reads = 0;
  std::uint64_t bytes_read = 0;

 private:
  void Look(std::span<const std::uint8_t> bytes) {
    bytes_read += bytes.size();
    if (memmem(bytes.data(), bytes.size(), kMarker, sizeof kMarker - 1) != nullptr) ++marked_reads;
  }
  std::shared_ptr<disk::BlockDevice> disk_;
};

struct Shape {
  int bits;
  const char* kb;  // the size, enough clusters for the width
};

// DIR gets 100 files with long names one after another (four records each, 128 records
// a cluster): it grows by a cluster after every 32 or so files, past the clusters those
// files took. The root holds files too: its region lies right before the data.
std::string MakeInterleavedImage(const ScratchDir& dir, const Shape& shape) {
  const std::string img = dir.Path("disk.img");
  std::string content;
  while (content.size() < 4096) content += kMarker;
  const std::string file = dir.Path("content.bin");
  test::RunShell("printf %s " + ShellQuote(content) + " > " + ShellQuote(file));
  std::string copies;
  for (int i = 0; i < 100; ++i) {
    const std::string name = dir.Path("Long file name number " + std::to_string(i) + ".dat");
    test::RunShell("cp " + ShellQuote(file) + " " + ShellQuote(name));
    copies += " " + ShellQuote(name);
  }
  const std::string i = " -i " + ShellQuote(img);
  const std::string script = "mkfs.fat -F " + std::to_string(shape.bits) + " -s 8 -C " + ShellQuote(img) + " " + shape.kb +
                             " >/dev/null && mcopy" + i + " " + ShellQuote(file) + " ::ROOT1.BIN && mmd" + i +
                             " ::DIR && mcopy" + i + copies + " ::DIR/ && mcopy" + i + " " + ShellQuote(file) +
                             " ::ROOT2.BIN && fsck.fat -n " + ShellQuote(img) + " >/dev/null";
  const test::ToolRun made = test::RunTool(script);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return img;
}

// The files of the tree, each level listed whole before its subdirectories are entered,
// as the find walks it; -1 for a walk that fails.
int FilesWalked(TreeWalk& walk) {
  int files = 0;
  std::vector<WalkEntry> subdirs;
  for (;;) {
    Result<const WalkEntry*> next = walk.Next();
    if (!next.ok()) return -1;
    if (*next == nullptr) break;
    const WalkEntry& e = **next;
    if ((e.entry.attr & AttrDirectory) == 0) {
      ++files;
    } else if (e.entry.name != "." && e.entry.name != "..") {
      subdirs.push_back(e);
    }
  }
  for (const WalkEntry& subdir : subdirs) {
    if (walk.Enter(subdir) != kOk) return -1;
    const int below = FilesWalked(walk);
    walk.Leave();
    if (below < 0) return -1;
    files += below;
  }
  return files;
}

TEST(FatDirectoryReads, BringInNoFileBetweenTheDirectorysClusters) {
  for (const Shape& shape : {Shape{12, "8192"}, Shape{16, "65536"}, Shape{32, "307200"}}) {
    SCOPED_TRACE(shape.bits);
    ScratchDir dir;
    const std::string img = MakeInterleavedImage(dir, shape);
    std::string reason;
    Result<disk::OpenedImage> opened = disk::OpenImage(img, disk::ImageUse::kRead, reason);
    ASSERT_TRUE(opened.ok()) << reason;
    auto counting = std::make_shared<MarkerCountingDevice>(opened->device);
    std::vector<std::string> notes;
    Result<MountedPartition> mounted = MountFatPartition(counting, 0, notes);
    ASSERT_TRUE(mounted.ok());
    Volume& volume = *mounted->volume;

    // The listing of DIR, with its long names: all 100 files, in the order written.
    Result<std::unique_ptr<DirectoryReader>> reader = volume.OpenDirectory({"DIR"});
    ASSERT_TRUE(reader.ok());
    std::vector<std::string> long_names;
    for (;;) {
      Result<std::optional<DirEntry>> next = (*reader)->Next();
      ASSERT_TRUE(next.ok());
      if (!next->has_value()) break;
      const std::optional<LongName>& name = (*reader)->LongNameOf(**next);
      if ((**next).name != "." && (**next).name != "..") long_names.push_back(name ? name->utf8 : "(none)");
    }
    ASSERT_EQ(long_names.size(), 100u);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(long_names[k], "Long file name number " + std::to_string(k) + ".dat");

    // The find's walk of the whole tree.
    Result<std::unique_ptr<TreeWalk>> walk = volume.BeginWalk(PatternToFcb("*.*"));
    ASSERT_TRUE(walk.ok());
    EXPECT_EQ(FilesWalked(**walk), 102);
    EXPECT_EQ(counting->marked_reads, 0) << counting->bytes_read << " bytes read";
  }
}

}  // namespace
}  // namespace morval::fat
