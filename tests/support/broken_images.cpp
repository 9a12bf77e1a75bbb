/*
 * Builds the corpus of damaged disk images in memory: FAT file systems, and MBR disks around them,
 * each with its own kind of damage. The file system recipes lay files and folders into a
 * FatImageBuilder, apply the damage and return the bytes of a last Build. Where a damage needs a
 * cluster number, a first Build lays the tree out so that the number can be looked up, and a
 * second Build gives the image. The table at the end pairs each recipe with the outcome a mount
 * must have, and a recipe runs only when its function pointer is called. Cuts use byte offsets
 * derived from the small layouts, so a change to a layout has to be carried into those constants.
 */
#include "support/broken_images.h"

#include <array>
#include <cstring>
#include <string>

#include "support/fat_image_builder.h"

namespace morval::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A directory record takes 32 bytes, so a sector holds 16 of them. In the small layouts a cluster
// is one sector, and the record counts in the recipes below rest on that.
constexpr std::uint32_t kSector = 512;

// 20 KB: 1 reserved sector, two FATs of one sector, a root of 16 entries, 36 clusters of
// one sector from byte 2048 on.
FatLayout SmallFat12() { return {12, kSector, 1, 1, 2, 16, 40, 0xF8}; }
// These follow from SmallFat12 and must change with it: the reserved sector ends at 512, the two
// FATs take 512 to 1535, and the root's 16 records of 32 bytes take 1536 to 2047.
constexpr std::uint64_t kFat12Fat = 512, kFat12Root = 1536, kFat12Data = 2048;

// 40 KB: a FAT32 by its layout (no 16-bit FAT size), far below the usual cluster count:
// 8 reserved sectors (FSInfo in 1, the boot copy in 6), two FATs of one sector, 70
// clusters from byte 5120 on, the root in cluster 2.
FatLayout SmallFat32() { return {32, kSector, 1, 8, 2, 0, 80, 0xF8}; }
// Ten sectors come before the data, 8 reserved and 2 of FATs, and 10 * 512 = 5120. It is also
// where the root begins, since cluster 2 is the first one.
constexpr std::uint64_t kFat32Data = 5120;

// Clusters are numbered from 2, so with data at 2048 cluster 2 is at 2048 and cluster 3 at 2560.
// The cluster must be at least 2, or the unsigned subtraction wraps; the 2ull makes the whole sum
// 64 bits wide.
std::uint64_t ClusterAt(std::uint64_t data, std::uint32_t cluster) { return data + (cluster - 2ull) * kSector; }

// The tree every mountable image starts from.
FatImageBuilder Tree(const FatLayout& layout) {
  FatImageBuilder b(layout);
  b.Label("BROKEN");
  b.File("FILE1.TXT", {.attr = 0x00, .size = 100});
  b.File("FILE2.TXT", {.attr = 0x01});
  b.File("HIDDEN.SYS", {.attr = 0x06});
  b.Dir("SUB");
  b.Files("SUB", "A", 20, {.attr = 0x00});  // with "." and "..": two clusters
  b.Dir("SUB\\DEEP");
  b.File("SUB\\DEEP\\LEAF.TXT", {.attr = 0x00, .size = 10});
  return b;
}

// The damage gets the builder with the tree already in it but before the final Build, so it may
// add entries as well as spoil them. It may also call Build itself when it needs to know where
// something was laid.
template <typename Damage>
Bytes Fat12With(Damage damage) {
  FatImageBuilder b = Tree(SmallFat12());
  damage(b);
  return b.Build();
}

// The same steps on the FAT32 layout, for damage that FAT12 cannot have: a root with a cluster
// chain, FSInfo, and the choice of the FAT in use.
template <typename Damage>
Bytes Fat32With(Damage damage) {
  FatImageBuilder b = Tree(SmallFat32());
  damage(b);
  return b.Build();
}

// Cut short at `offset` into the structure that `where` finds once the tree is laid out.
template <typename Where>
Bytes Fat12CutAt(Where where) {
  FatImageBuilder b = Tree(SmallFat12());
  // Only the layout matters here, the bytes are dropped: `where` may ask for first clusters, which
  // are known once the tree has been built. The cut then takes effect in the second Build.
  b.Build();
  b.TruncateTo(static_cast<std::size_t>(where(b)));
  return b.Build();
}

// `offset` counts from the start of the boot sector. The lambda may hold `bytes` by reference and
// move from it because Fat12With calls it once, before this function returns.
Bytes Fat12Patched(std::size_t offset, std::vector<std::uint8_t> bytes) {
  return Fat12With([&](FatImageBuilder& b) { b.PatchBoot(offset, std::move(bytes)); });
}
// For the two-byte fields of the boot sector, such as the sector size at 11 or the total sectors
// at 19; one-byte fields go through Fat12Patched.
Bytes Fat12Patched16(std::size_t offset, std::uint16_t value) {
  return Fat12With([&](FatImageBuilder& b) { b.PatchBoot16(offset, value); });
}

// Makes one raw directory record, so that names and values no regular writer would store can be
// put in. The array type of `name11` makes the compiler insist on a literal of exactly 11
// characters, the name padded to 8 and the extension to 3, without a dot; the closing NUL is not
// copied.
std::array<std::uint8_t, 32> Record(const char (&name11)[12], std::uint8_t attr, std::uint16_t cluster = 0,
                                    std::uint32_t size = 0, std::uint16_t time = 0x6000, std::uint16_t date = 0x1CCF) {
  std::array<std::uint8_t, 32> r{};
  std::memcpy(r.data(), name11, 11);
  r[11] = attr;
  r[22] = static_cast<std::uint8_t>(time);
  r[23] = static_cast<std::uint8_t>(time >> 8);
  r[24] = static_cast<std::uint8_t>(date);
  r[25] = static_cast<std::uint8_t>(date >> 8);
  // Numbers are stored low byte first: cluster 0xFFF becomes FF 0F at 26 and 27. The high half of
  // a FAT32 cluster number, at 20 and 21, stays zero, so only clusters up to 65535 can be named.
  r[26] = static_cast<std::uint8_t>(cluster);
  r[27] = static_cast<std::uint8_t>(cluster >> 8);
  for (int i = 0; i < 4; ++i) r[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return r;
}

// A directory in SUB whose own "." and ".." say what the test wants: its entries are
// laid out like any directory's, so a first build tells its cluster.
Bytes OddDots(bool wrong_dot) {
  // Both builds must differ in nothing but the two cluster numbers, or the clusters found in the
  // first would not fit the second. With `.dots = false` the two raw records are the folder's only
  // dots, and they come before IN.TXT.
  auto build = [](std::uint16_t dot, std::uint16_t dotdot) {
    FatImageBuilder b = Tree(SmallFat12());
    b.Dir("SUB\\ODD", {.dots = false});
    b.Raw("SUB\\ODD", Record(".          ", 0x10, dot));
    b.Raw("SUB\\ODD", Record("..         ", 0x10, dotdot));
    b.File("SUB\\ODD\\IN.TXT", {.attr = 0x00});
    return b;
  };
  FatImageBuilder probe = build(0, 0);
  probe.Build();
  // The narrowing loses nothing, since a FAT12 cluster number has at most 12 bits.
  const auto own = static_cast<std::uint16_t>(probe.FirstClusterOf("SUB\\ODD"));
  const auto sub = static_cast<std::uint16_t>(probe.FirstClusterOf("SUB"));
  // Either "." names another directory, or ".." names the root instead of SUB.
  return wrong_dot ? build(sub, sub).Build() : build(own, 0).Build();
}

// None of these names begins with 0x00 or 0xE5, the marks for the end of a directory and for a
// deleted entry, so every record counts as live. SUB already has 23 records (two dots, 20 files,
// DEEP); the nine added here make 32, which fills its two clusters to the last byte.
Bytes GarbageEntries() {
  FatImageBuilder b = Tree(SmallFat12());
  b.Raw("SUB", Record("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B", 0x00));
  b.Raw("SUB", Record("A*B?    C/D", 0x00));
  b.Raw("SUB", Record("BACK\\SL TXT", 0x00));
  b.Raw("SUB", Record("        TXT", 0x00));
  b.Raw("SUB", Record("lower   txt", 0x00));
  b.Raw("SUB", Record("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0xFF));
  // Every field is at an extreme: 0xFFF is an end-of-chain mark and not a cluster, the size is the
  // largest 32 bits hold, and all ones in time and date give hour 31 and month 15.
  b.Raw("SUB", Record("HUGE    DAT", 0x00, 0xFFF, 0xFFFFFFFF, 0xFFFF, 0xFFFF));
  // A folder whose first cluster, 4080, lies far beyond the last one: 36 clusters numbered from 2
  // end at 37.
  b.Raw("SUB", Record("BADDIR     ", 0x10, 0xFF0));
  b.Raw("SUB", Record("ODDBITS    ", 0xD0, 3));  // a directory with bits 64 and 128
  b.Raw("", Record(".          ", 0x10, 5));   // a "." where the root has none
  b.Raw("", Record("..         ", 0x10, 3));
  return b.Build();
}

Bytes MbrWith(std::vector<MbrPartition> partitions) { return BuildMbrDisk(partitions); }

// The undamaged tree, for recipes whose damage lies in the partition table or in how the file
// system is placed on the disk.
Bytes SmallFat12Plain() { return Tree(SmallFat12()).Build(); }

// Stored names that would be paths if read again (a drive prefix into the host's working
// directory, a way up out of it, a separator into the image's own folder D), and twins
// in SUB that differ only in case, which only a foreign writer stores.
Bytes NamesAsPaths() {
  FatImageBuilder b = Tree(SmallFat12());
  b.Raw("", Record("C:VICTIMTXT", 0x00));
  b.Raw("", Record("C:..\\V  TXT", 0x00));
  // This root entry, written out, reads D\C.TXT, the same text as the path of the real file made
  // below. Code that finds a file again by its text would reach the wrong one of the two.
  b.Raw("", Record("D\\C     TXT", 0x00));
  b.Dir("D");
  b.File("D\\C.TXT", {.attr = 0x00});
  b.Raw("SUB", Record("TWIN    TXT", 0x00));
  b.Raw("SUB", Record("twin    txt", 0x00));
  return b.Build();
}

// SUB\DEEP holds a chain of 90 folders, each inside the last, and a file at the bottom.
Bytes DeepChain() {
  // The 36 clusters of SmallFat12 could not hold 90 folders of one cluster each. With 120 sectors
  // there are 116 clusters, and one FAT sector still has room for them, as 512 bytes hold 341
  // entries of 12 bits.
  FatImageBuilder b = Tree(FatLayout{12, kSector, 1, 1, 2, 16, 120, 0xF8});
  std::string path = "SUB\\DEEP";
  // The path grows before each call, so the parent always exists by then. It ends 188 characters
  // long: 8 for SUB\DEEP and 2 for each of the 90 levels.
  for (int level = 0; level < 90; ++level) b.Dir(path += "\\D");
  b.File(path + "\\BOTTOM.TXT", {.attr = 0x00});
  return b.Build();
}

// LOOP, in the root, fills its chain of five clusters with 78 files and its dots (no
// end mark), and the chain runs on from its last cluster back to its third.
Bytes LateLoop() {
  // 78 files and two dots are 80 records, exactly five clusters of 16, so no end mark stops a
  // reader before it follows the chain back.
  FatImageBuilder b = Tree(SmallFat12());
  b.Dir("LOOP");
  b.Files("LOOP", "L", 78, {.attr = 0x00});
  b.Build();
  // Adding 2 gives the third cluster because the folder's clusters lie one after another. From a
  // first cluster c the chain runs c, c+1, c+2, c+3, c+4, c+2 and so on: it never returns to c, so
  // a check against the first cluster alone does not notice the loop.
  b.EndChainWith("LOOP", b.FirstClusterOf("LOOP") + 2);
  return b.Build();
}

// A FAT16 that claims 32,768 sectors in a partition of 32; another partition right
// behind it. One FAT of 16 sectors and the root behind it keep the root inside.
Bytes FileSystemLargerThanPartition() {
  // The reserved sector, 16 of FAT and 4 of root (64 records) take 21 sectors, which leaves 11 of
  // the partition's 32 for data. Cluster 2 fits in sectors 21 to 28, but cluster 3 covers 29 to 36
  // and crosses the partition's end.
  FatImageBuilder big(FatLayout{16, kSector, 8, 1, 1, 64, 32768, 0xF8});
  big.File("FILE1.TXT", {.attr = 0x00});
  Bytes fs = big.Build();
  // Only what fits the partition is kept. It covers disk sectors 8 to 39 and the next begins at
  // 40, so a read that trusts the claimed size ends up in the neighbour's sectors.
  fs.resize(32 * kSector);
  Bytes next = SmallFat12Plain();
  return MbrWith({{.type = 0x06, .file_system = fs, .first_sector = 8, .sector_count = 32},
                  {.type = 0x01, .file_system = next, .first_sector = 40}});
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// BrokenImage. Each name is also a file name in the corpus, so it must be unique, and a changed
// recipe needs its file written again.
const std::vector<BrokenImage> kImages = {
    // Cut short at every structure.
    {"cut-in-boot-sector", "the image ends inside the boot sector", MountOutcome::kRefused,
     [] { return Fat12CutAt([](FatImageBuilder&) { return 300u; }); }},
    {"cut-in-fat", "the image ends inside the first FAT", MountOutcome::kMounts,
     [] { return Fat12CutAt([](FatImageBuilder&) { return kFat12Fat + 5; }); }},
    {"cut-in-root", "the image ends inside the root directory", MountOutcome::kMounts,
     [] { return Fat12CutAt([](FatImageBuilder&) { return kFat12Root + 100; }); }},
    {"cut-in-subdir", "the image ends inside the second cluster of SUB", MountOutcome::kMounts,
     [] { return Fat12CutAt([](FatImageBuilder& b) { return ClusterAt(kFat12Data, b.FirstClusterOf("SUB") + 1) + 64; }); }},
    {"cut-in-data", "the image ends inside the last file's data", MountOutcome::kMounts,
     [] { return Fat12CutAt([](FatImageBuilder& b) { return ClusterAt(kFat12Data, b.FirstClusterOf("SUB\\DEEP\\LEAF.TXT")) + 4; }); }},
    {"cut-fat16-in-fat", "a FAT16 of 8 MB cut short inside its FAT", MountOutcome::kMounts,
     [] {
       // The cut is at a fixed byte, 4 * 512 + 1000 = 3048, and needs no cluster number, so one
       // Build is enough.
       FatImageBuilder b = Tree(FatLayout::Default(16));
       b.TruncateTo(4 * kSector + 1000);
       return b.Build();
     }},
    {"cut-fat32-in-root", "a FAT32 cut short inside its root cluster", MountOutcome::kMounts,
     [] {
       FatImageBuilder b = Tree(SmallFat32());
       // The root keeps three whole records, 96 bytes, and 4 bytes of the fourth.
       b.TruncateTo(kFat32Data + 100);
       return b.Build();
     }},

    // FAT chains.
    {"loop-in-subdir-chain", "SUB's second cluster links back to its first", MountOutcome::kMounts,
     [] { return Fat12With([](FatImageBuilder& b) { b.LoopChain("SUB"); }); }},
    {"loop-on-itself", "DEEP's only cluster links to itself", MountOutcome::kMounts,
     [] { return Fat12With([](FatImageBuilder& b) { b.LoopChain("SUB\\DEEP"); }); }},
    {"loop-in-file-chain", "FILE1.TXT's chain loops", MountOutcome::kMounts,
     [] { return Fat12With([](FatImageBuilder& b) { b.LoopChain("FILE1.TXT"); }); }},
    {"loop-in-fat32-root", "the FAT32 root's chain links to itself", MountOutcome::kMounts,
     [] { return Fat32With([](FatImageBuilder& b) { b.LoopChain(""); }); }},
    {"chain-into-free", "SUB's chain goes on into a free cluster", MountOutcome::kMounts,
     [] { return Fat12With([](FatImageBuilder& b) { b.EndChainWith("SUB", 0); }); }},
    {"chain-out-of-range", "SUB's chain goes on to a cluster beyond the disk", MountOutcome::kMounts,
     [] { return Fat12With([](FatImageBuilder& b) { b.EndChainWith("SUB", 0xFF0); }); }},
    {"chain-into-bad", "SUB's chain goes on into the bad-cluster mark", MountOutcome::kMounts,
     [] { return Fat12With([](FatImageBuilder& b) { b.EndChainWith("SUB", 0xFF7); }); }},
    {"first-cluster-out-of-range", "SUB and FILE1.TXT start beyond the last cluster", MountOutcome::kMounts,
     [] {
       // Both numbers fit in 12 bits but lie beyond cluster 37, the last. 4000 is also below
       // 0xFF0, so it looks like an ordinary cluster number and only a check against the disk's
       // size rejects it.
       return Fat12With([](FatImageBuilder& b) {
         b.SetFirstCluster("SUB", 0xFF0);
         b.SetFirstCluster("FILE1.TXT", 4000);
       });
     }},
    {"first-cluster-reserved", "SUB starts at cluster 1", MountOutcome::kMounts,
     [] { return Fat12With([](FatImageBuilder& b) { b.SetFirstCluster("SUB", 1); }); }},
    {"fat32-first-cluster-huge", "a FAT32 SUB starts at cluster 0x0FFFFFF0", MountOutcome::kMounts,
     [] { return Fat32With([](FatImageBuilder& b) { b.SetFirstCluster("SUB", 0x0FFFFFF0); }); }},

    // Directories that lead back or share their clusters.
    {"dir-points-at-ancestor", "SUB\\DEEP\\UP is SUB's cluster", MountOutcome::kMounts,
     [] {
       // The folder is made first so that it has an entry, which is then turned to SUB's cluster.
       // The tree below it has no end: SUB\DEEP\UP\DEEP\UP and so on.
       return Fat12With([](FatImageBuilder& b) {
         b.Dir("SUB\\DEEP\\UP");
         b.PointAt("SUB\\DEEP\\UP", "SUB");
       });
     }},
    {"dir-points-at-itself", "SUB\\SELF is SUB's own cluster", MountOutcome::kMounts,
     [] {
       return Fat12With([](FatImageBuilder& b) {
         b.Dir("SUB\\SELF");
         b.PointAt("SUB\\SELF", "SUB");
       });
     }},
    {"dir-points-at-root", "SUB\\ROOT starts at cluster 0, the root's number", MountOutcome::kMounts,
     [] {
       // A FAT12 root lies outside the clusters and has no number of its own, so the 0 is set
       // directly.
       return Fat12With([](FatImageBuilder& b) {
         b.Dir("SUB\\ROOT");
         b.SetFirstCluster("SUB\\ROOT", 0);
       });
     }},
    {"fat32-dir-points-at-root", "a FAT32 SUB\\ROOT is the root's cluster", MountOutcome::kMounts,
     [] {
       // On FAT32 the root does have a cluster, 2 in this layout, so the folder can share it as it
       // would any other folder's.
       return Fat32With([](FatImageBuilder& b) {
         b.Dir("SUB\\ROOT");
         b.PointAt("SUB\\ROOT", "");
       });
     }},
    {"cross-linked-dirs", "ONE and TWO share one cluster", MountOutcome::kMounts,
     [] {
       // X.TXT goes into ONE, and since TWO then starts at the same cluster, the one record shows
       // up under both folders.
       return Fat12With([](FatImageBuilder& b) {
         b.Dir("ONE");
         b.File("ONE\\X.TXT", {.attr = 0x00});
         b.Dir("TWO");
         b.PointAt("TWO", "ONE");
       });
     }},
    {"dir-in-file-data", "DEEP starts at FILE1.TXT's data", MountOutcome::kMounts,
     [] {
       return Fat12With([](FatImageBuilder& b) {
         // FILE1.TXT's cluster is known only after a layout. Its content will then be read as
         // directory records.
         b.Build();
         b.SetFirstCluster("SUB\\DEEP", b.FirstClusterOf("FILE1.TXT"));
       });
     }},
    {"dot-names-another-dir", "SUB\\ODD's \".\" names SUB", MountOutcome::kMounts, [] { return OddDots(true); }},
    {"dotdot-names-root", "SUB\\ODD's \"..\" names the root, not SUB", MountOutcome::kMounts,
     [] { return OddDots(false); }},
    {"garbage-entries", "entries with control bytes, wildcards, blanks and odd bits", MountOutcome::kMounts,
     GarbageEntries},
    {"names-as-paths", "stored names with a drive, a way up and a separator; twins that differ in case",
     MountOutcome::kMounts, NamesAsPaths},
    {"dir-named-x-dotdot", "SUB\\X's stored name is \"X\\..\"", MountOutcome::kMounts,
     [] {
       // The folder and its file are added under a plain path, and the odd name is stored last,
       // when no later step has to find the folder by path.
       return Fat12With([](FatImageBuilder& b) {
         b.Dir("SUB\\X");
         b.File("SUB\\X\\IN.TXT", {.attr = 0x00});
         b.StoreName("SUB\\X", "X\\..");
       });
     }},
    {"deep-chain", "90 folders each inside the last under SUB\\DEEP", MountOutcome::kMounts, DeepChain},
    {"late-loop-in-dir-chain", "LOOP's chain of five clusters loops back to its third", MountOutcome::kMounts,
     LateLoop},

    // Boot sectors with zero or absurd fields.
    {"bpb-sector-size-0", "bytes per sector 0", MountOutcome::kRefused, [] { return Fat12Patched16(11, 0); }},
    {"bpb-sector-size-513", "bytes per sector 513", MountOutcome::kRefused, [] { return Fat12Patched16(11, 513); }},
    {"bpb-sector-size-4096", "bytes per sector 4096 on a disk laid out for 512", MountOutcome::kMounts,
     [] { return Fat12Patched16(11, 4096); }},
    {"bpb-cluster-size-0", "sectors per cluster 0", MountOutcome::kRefused, [] { return Fat12Patched(13, {0}); }},
    {"bpb-cluster-size-3", "sectors per cluster 3", MountOutcome::kRefused, [] { return Fat12Patched(13, {3}); }},
    {"bpb-cluster-size-128", "sectors per cluster 128 on 40 sectors", MountOutcome::kRefused,
     [] { return Fat12Patched(13, {128}); }},
    {"bpb-reserved-0", "no reserved sectors", MountOutcome::kRefused, [] { return Fat12Patched16(14, 0); }},
    {"bpb-reserved-huge", "65535 reserved sectors", MountOutcome::kRefused, [] { return Fat12Patched16(14, 0xFFFF); }},
    {"bpb-fat-count-0", "no FAT", MountOutcome::kRefused, [] { return Fat12Patched(16, {0}); }},
    {"bpb-fat-count-255", "255 FATs", MountOutcome::kRefused, [] { return Fat12Patched(16, {255}); }},
    {"bpb-root-entries-0", "a FAT12 without root entries", MountOutcome::kRefused, [] { return Fat12Patched16(17, 0); }},
    {"bpb-root-entries-huge", "65535 root entries", MountOutcome::kRefused, [] { return Fat12Patched16(17, 0xFFFF); }},
    {"bpb-total-sectors-0", "no sectors", MountOutcome::kRefused, [] { return Fat12Patched16(19, 0); }},
    {"bpb-total-sectors-huge", "4 G sectors: too many clusters for a 16-bit FAT", MountOutcome::kRefused,
     [] {
       // The 32-bit sector count at 32 applies only while the 16-bit one at 19 is zero, so both
       // must be patched.
       return Fat12With([](FatImageBuilder& b) {
         b.PatchBoot16(19, 0);
         b.PatchBoot(32, {0xFF, 0xFF, 0xFF, 0xFF});
       });
     }},
    {"bpb-total-sectors-beyond", "4000 sectors (2 MB) in a 20 KB image", MountOutcome::kMounts,
     [] { return Fat12Patched16(19, 4000); }},
    {"bpb-fat-size-0", "FAT size 0", MountOutcome::kRefused, [] { return Fat12Patched16(22, 0); }},
    {"bpb-fat-size-beyond", "FATs of 200 sectors and 4000 sectors in all, in a 20 KB image", MountOutcome::kMounts,
     [] {
       // The total has to grow too: two FATs of 200 sectors would not fit in 40. With 4000
       // sectors, 1 + 400 + 1 come before the data and 3598 clusters remain, still a FAT12, but
       // the root now lies at sector 401, far past the image's end.
       return Fat12With([](FatImageBuilder& b) {
         b.PatchBoot16(22, 200);
         b.PatchBoot16(19, 4000);
       });
     }},
    {"bpb-media-0", "media byte 0", MountOutcome::kRefused, [] { return Fat12Patched(21, {0}); }},
    {"bpb-all-zero", "a boot sector of zeros", MountOutcome::kRefused,
     [] { return Fat12Patched(0, std::vector<std::uint8_t>(kSector, 0)); }},
    {"bpb-all-ff", "a boot sector of FF bytes", MountOutcome::kRefused,
     [] { return Fat12Patched(0, std::vector<std::uint8_t>(kSector, 0xFF)); }},
    {"fat32-root-cluster-0", "a FAT32 root at cluster 0", MountOutcome::kRefused,
     [] { return Fat32With([](FatImageBuilder& b) { b.PatchBoot(44, {0, 0, 0, 0}); }); }},
    {"fat32-root-cluster-huge", "a FAT32 root beyond the last cluster", MountOutcome::kRefused,
     [] { return Fat32With([](FatImageBuilder& b) { b.PatchBoot(44, {0xF0, 0xFF, 0xFF, 0x0F}); }); }},
    {"fat32-active-fat-missing", "the FAT in use is number 7 of 2", MountOutcome::kRefused,
     [] { return Fat32With([](FatImageBuilder& b) { b.PatchBoot16(40, 0x87); }); }},
    {"fat32-fsinfo-absurd", "FSInfo counts more free clusters than there are", MountOutcome::kMounts,
     [] { return Fat32With([](FatImageBuilder& b) { b.SetFsInfoFree(0xFFFFFFF0); }); }},
    {"fat32-fsinfo-beyond", "FSInfo in sector 65535", MountOutcome::kMounts,
     [] { return Fat32With([](FatImageBuilder& b) { b.PatchBoot16(48, 0xFFFF); }); }},

    // Partition tables.
    {"mbr-partition-past-end", "the only partition begins past the end of the disk", MountOutcome::kRefused,
     [] { return MbrWith({{.type = 0x06, .first_sector = 100000, .sector_count = 40}}); }},
    {"mbr-partitions-all-past-end", "four partitions, all past the end", MountOutcome::kRefused,
     [] {
       // The last partition also tests arithmetic: its start plus its count does not fit in 32
       // bits and would wrap to 0xFFFFFFFE.
       return MbrWith({{.type = 0x01, .first_sector = 5000, .sector_count = 40},
                       {.type = 0x04, .first_sector = 6000, .sector_count = 40},
                       {.type = 0x06, .first_sector = 7000, .sector_count = 40},
                       {.type = 0x0C, .first_sector = 0xFFFFFFFF, .sector_count = 0xFFFFFFFF}});
     }},
    {"mbr-partition-runs-past-end", "a partition whose sector count runs past the disk", MountOutcome::kMounts,
     [] { return MbrWith({{.type = 0x06, .file_system = SmallFat12Plain(), .first_sector = 1, .sector_count = 0x00FFFFFF}}); }},
    {"mbr-file-system-cut", "a partition whose file system is cut short in its root", MountOutcome::kMounts,
     [] {
       Bytes fs = SmallFat12Plain();
       // Ends 100 bytes into the root, as in cut-in-root, but now inside a partition.
       fs.resize(kFat12Root + 100);
       return MbrWith({{.type = 0x06, .file_system = fs, .first_sector = 1}});
     }},
    {"mbr-partition-at-mbr", "a partition that begins at sector 0, the table itself", MountOutcome::kRefused,
     [] {
       Bytes disk = MbrWith({{.type = 0x06, .file_system = SmallFat12Plain(), .first_sector = 1}});
       // The partition table starts at byte 446, and bytes 8 to 11 of an entry hold its first
       // sector. The disk is built with a valid start and only then changed, so the file system
       // itself is still in place at sector 1.
       std::memset(disk.data() + 446 + 8, 0, 4);
       return disk;
     }},
    {"fs-larger-than-partition", "a FAT16 of 32,768 sectors in a partition of 32, another behind it",
     MountOutcome::kMounts, FileSystemLargerThanPartition},
    {"mbr-gpt-protective", "a protective MBR of a GPT disk", MountOutcome::kRefused,
     [] { return MbrWith({{.type = 0xEE, .file_system = SmallFat12Plain(), .first_sector = 1}}); }},
};

}  // namespace

// The table is filled during static initialization, so it should be read only after that, not from
// another file's static initializers. The reference stays valid for the whole run.
const std::vector<BrokenImage>& BrokenImages() { return kImages; }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenImage.
void PrintTo(const BrokenImage& image, std::ostream* os) { *os << image.name << " (" << image.damage << ")"; }

std::string CorpusFile(const BrokenImage& image) {
  return std::string(MORVAL_SOURCE_DIR) + "/tests/robustness/corpus/" + image.name + ".img";
}

}  // namespace morval::test
