// exFAT listings and finds against sleuthkit's fls on the same image: the builder's images
// (which fsck.exfat must pass) and, where the machine has loop devices and exfat-fuse,
// images made by mkfs.exfat and filled by the FUSE driver.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "platform/disk/block_device.h"
#include "platform/exfat/exfat_volume.h"
#include "support/exfat_fuse.h"
#include "support/exfat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/shell.h"

namespace morval::exfat {
namespace {

using test::ExfatFileOptions;
using test::ExfatImageBuilder;
using test::ExfatLayout;
using test::ExfatVolumeOptions;
using test::ScratchDir;
using test::ShellQuote;

// No file size is negative, so a folder cannot be mistaken for an empty file, whose value is 0.
constexpr std::int64_t kDirectory = -1;
using Tree = std::map<std::string, std::int64_t>;  // long path -> size, kDirectory for a folder

// Mounts the image for reading only. On failure it records the reason and returns null; a caller
// that passes a string gets the text of the mount step too.
std::unique_ptr<Volume> Mount(const std::string& image, std::string* reason = nullptr) {
  std::string why;
  auto opened = disk::OpenImage(image, disk::ImageUse::kRead, why);
  if (!opened.ok()) {
    ADD_FAILURE() << why;
    return nullptr;
  }
  std::vector<std::string> notes;
  Result<MountedExfat> m = MountExfatPartition(opened->device, 0, DeclaredSectorBytes, notes, &why);
  if (reason) *reason = why;
  return m.ok() ? std::move(m->volume) : nullptr;
}

// The tree as the volume lists it, by long names, entering each folder by its alias.
void WalkInto(Volume& v, DosPath dir, const std::string& prefix, Tree& tree) {
  // ASSERT leaves only the current level of the recursion, so after a failure the callers go on
  // and the tree may be incomplete; the failure itself stays recorded.
  auto reader = v.OpenDirectory(dir);
  ASSERT_TRUE(reader.ok()) << prefix << " status " << reader.status().code();
  for (;;) {
    auto e = (*reader)->Next();
    ASSERT_TRUE(e.ok()) << prefix;
    // An ok result with no entry in it is the end of the directory, as opposed to a failed read.
    if (!e->has_value()) break;
    const DirEntry& entry = **e;
    // Following "." or ".." would recurse without end, and the label is neither a file nor a
    // folder.
    if (IsDotName(entry.name) || (entry.attr & AttrVolumeLabel) != 0) continue;
    ASSERT_TRUE(entry.long_name.has_value()) << entry.name;
    // The key is built from long names, as fls prints them, while the descent uses the alias:
    // "Program Files/deep" is entered as PROGRA~1, then DEEP.
    const std::string path = prefix + entry.long_name->utf8;
    if ((entry.attr & AttrDirectory) != 0) {
      tree[path] = kDirectory;
      // The path is copied, so the folders that follow at this level still start from their own
      // parent.
      DosPath sub = dir;
      sub.push_back(entry.name);
      WalkInto(v, sub, path + "/", tree);
    } else {
      tree[path] = entry.size;
    }
  }
}

Tree VolumeTree(Volume& v) {
  Tree tree;
  WalkInto(v, {}, "", tree);
  return tree;
}

// fls -r -p -l: type, inode, then the name, four times and the size, tab-separated; the
// volume's own files ($ALLOC_BITMAP ...), the label and the virtual entries left out.
Tree FlsTree(const std::string& image) {
  Tree tree;
  const std::string out = test::RunTool("fls -r -p -l " + ShellQuote(image)).output;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    // The size is the seventh field, so shorter lines cannot be used. v/v and V/V mark the virtual
    // files and folders that sleuthkit adds itself.
    if (f.size() < 7 || f[0].rfind("v/v", 0) == 0 || f[0].rfind("V/V", 0) == 0) continue;
    const std::string& name = f[1];
    if (name.empty() || name[0] == '$' || name.find("(Volume Label Entry)") != std::string::npos) continue;
    tree[name] = f[0].rfind("d/d", 0) == 0 ? kDirectory : std::stoll(f[6]);
  }
  return tree;
}

std::string Long(std::size_t n, char c) { return std::string(n, c); }

struct BuiltCase {
  const char* what;
  ExfatVolumeOptions options;
};

// Each geometry gets the same tree, which fsck.exfat must accept before two independent readers,
// the volume and fls, are compared on it. That way an error of the builder is not taken for one of
// the volume.
TEST(ExfatListing, BuiltImagesPassFsckAndListAsFlsDoes) {
  const BuiltCase cases[] = {
      {"512-byte clusters", {.sector_shift = 9, .cluster_shift = 0, .label = u"SMALL"}},
      {"4 KB clusters, a GUID entry", {.sector_shift = 9, .cluster_shift = 3, .label = u"CARD", .guid = true}},
      {"4096-byte sectors, 32 KB clusters", {.sector_shift = 12, .cluster_shift = 3, .label = u""}},
      {"1 MB clusters", {.sector_shift = 9, .cluster_shift = 11, .label = u"BIG CLUSTER"}},
  };
  for (const BuiltCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string img = dir.Path("x.img");
    ExfatImageBuilder b(c.options);
    b.Dir("empty folder");
    b.Dir("Program Files");
    b.Dir("Program Files/deep");
    b.Dir("Program Files/deep/deeper");
    b.Dir("Program Files/deep/deeper/deepest");
    b.File("Program Files/deep/deeper/deepest/leaf.txt", {.size = 10});
    b.File("Program Files/a long name.txt", {.size = 5000});
    b.File("empty file", {.size = 0});
    b.File("contiguous.bin", {.size = 70000, .layout = ExfatLayout::kContiguous});
    b.File("fragmented.bin", {.size = 9000, .layout = ExfatLayout::kFragmented});
    b.File(Long(255, 'n'), {.size = 1});  // 17 name entries: with 512-byte clusters the set crosses clusters
    b.File("caf\xC3\xA9 au lait.txt", {.size = 3});
    b.File("README.TXT", {.size = 7});
    // Each of these sets is three entries, 96 bytes, so the 40 need 3840 bytes and the folder
    // spans several clusters when those are 512 bytes.
    for (int i = 0; i < 40; ++i) b.File("Program Files/many " + std::to_string(i) + ".dat", {.size = 1});
    b.WriteTo(img);
    const test::ToolRun fsck = test::RunTool("fsck.exfat -n " + ShellQuote(img));
    EXPECT_EQ(fsck.exit_code, 0) << fsck.output;
    std::unique_ptr<Volume> v = Mount(img);
    ASSERT_NE(v, nullptr);
    const Tree fls = FlsTree(img);
    // 5 folders, 8 single files and the 40 numbered ones. The fixed count keeps two equally empty
    // or short trees from passing as equal.
    EXPECT_EQ(fls.size(), 53u);
    EXPECT_EQ(VolumeTree(*v), fls);
  }
}

TEST(ExfatListing, AliasesAreMadeAsAHostFolderMakesThemAndStayPut) {
  ScratchDir dir;
  const std::string img = dir.Path("x.img");
  ExfatImageBuilder b({.label = u"My Card"});
  b.Dir("Program Files");
  b.Dir("Program Data");
  b.File("hot+cold", {.size = 1});
  b.File(".profile", {.size = 1});
  b.File("ReadMe.txt", {.size = 1});
  b.WriteTo(img);
  // The second round mounts the same unchanged image afresh, so the aliases must follow from its
  // contents and not from an earlier mount.
  for (int run = 0; run < 2; ++run) {
    std::unique_ptr<Volume> v = Mount(img);
    ASSERT_NE(v, nullptr);
    test::Listing l = test::ListDirectory(*v, {});
    ASSERT_EQ(l.end, Status(kOk));
    // On-disk order, the label first; aliases by sorted long names ("Program Data" first).
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"My Card", "PROGRA~2", "PROGRA~1", "HOT_CO~1", "PROFIL~1",
                                                   "README.TXT"}));
    EXPECT_EQ(l.entries[0].attr, AttrVolumeLabel);
    EXPECT_EQ(l.entries[1].long_name->utf8, "Program Files");
    // An alias is found whatever the case of its letters.
    EXPECT_TRUE(v->CheckDirectory({"progra~1"}).ok());
    // The name exists but is a file, and that answers as a path not found.
    EXPECT_EQ(v->CheckDirectory({"README.TXT"}), Status(DosError::kPathNotFound));
    test::Listing sub = test::ListDirectory(*v, {"PROGRA~2"});
    // exFAT stores no dot entries, so the volume supplies these two itself, even for an empty
    // folder.
    EXPECT_EQ(sub.Names(), (std::vector<std::string>{".", ".."}));
  }
}

TEST(ExfatListing, FiguresComeFromTheBitmap) {
  ScratchDir dir;
  const std::string img = dir.Path("x.img");
  ExfatImageBuilder b({.cluster_shift = 3, .clusters = 1000, .label = u""});
  // Ten clusters of 4096 bytes exactly, with no eleventh begun.
  b.File("a", {.size = 4096 * 10});
  // One byte still takes a whole cluster. A contiguous file has no chain in the FAT, so a count
  // made from the FAT would miss it; the bitmap has it.
  b.File("b", {.size = 1, .layout = ExfatLayout::kContiguous});
  b.WriteTo(img);
  std::unique_ptr<Volume> v = Mount(img);
  ASSERT_NE(v, nullptr);
  Result<DiskFigures> f = v->Figures({});
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->bytes_per_sector, 512u);
  EXPECT_EQ(f->sectors_per_cluster, 8u);
  EXPECT_EQ(f->total_clusters, 1000u);
  // The bitmap (1 cluster), the up-case table (1), the root (1), a (10), b (1).
  EXPECT_EQ(f->free_clusters, 1000u - 14u);
}

// mkfs.exfat's image, filled through exfat-fuse on a loop device.
TEST(ExfatListing, FuseFilledImagesListAsFlsDoes) {
  ScratchDir dir;
  const std::string img = dir.Path("fuse.img");
  // 64 MiB, labelled so that the image has a label entry, which both trees leave out.
  test::ExfatFuse fuse(img, 64 << 20, "-L FUSED");
  if (!fuse.mounted()) GTEST_SKIP() << fuse.why_not();
  // One call makes three folders, and each of them counts in the total below.
  fuse.Dir("Program Files/deep/deeper");
  fuse.File("Program Files/deep/deeper/a long name.txt", 12345);
  fuse.File("empty", 0);
  fuse.File("big one.bin", 300000);
  fuse.File(Long(200, 'q') + ".txt", 2);
  // n0 is empty and n29 has 29000 bytes, so the sizes run from no cluster at all upwards.
  for (int i = 0; i < 30; ++i) fuse.File("Program Files/n" + std::to_string(i), static_cast<std::size_t>(i * 1000));
  // The image is complete only after the unmount, so neither reader may open it earlier.
  fuse.Unmount();
  std::unique_ptr<Volume> v = Mount(img);
  ASSERT_NE(v, nullptr);
  const Tree fls = FlsTree(img);
  // 3 folders, 4 single files and the 30 numbered ones.
  EXPECT_EQ(fls.size(), 37u);
  EXPECT_EQ(VolumeTree(*v), fls);
}

}  // namespace
}  // namespace morval::exfat
