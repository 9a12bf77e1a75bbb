// Writes the seed images of fuzz/corpus/fat_walk/ and fuzz/corpus/dos_commands/ with the
// tests' image builder; `ninja fuzz_seeds` in a build directory writes them again after a
// change to the builder.
//
// Each seed is a few tens of KB: small layouts, or images cut after the part that holds
// their directories. One more seed of fat_walk, mkfs_floppy_cut, is a floppy made by
// mkfs.fat -F 12 and filled by mmd, mcopy (one long name) and mattrib, cut to its first
// 40 KB. A seed of dos_commands is an image behind one byte that picks the command run
// (the index into the target's table of runs).
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/fat_image_builder.h"

using morval::test::BuildMbrDisk;
using morval::test::FatImageBuilder;
using morval::test::FatLayout;
using morval::test::WriteImageFile;

namespace {

// FAT12 of 120 sectors: the whole image is 60 KB.
FatLayout SmallFat12() { return {12, 512, 1, 1, 2, 32, 120, 0xF0}; }
// FAT32 by layout, few clusters: a small reserved area keeps the directories near the start.
FatLayout SmallFat32() { return {32, 512, 1, 8, 2, 0, 3000, 0xF8}; }

void Tree(FatImageBuilder& b) {
  b.Label("FUZZ LABEL");
  b.File("README.TXT", {.attr = 0x21, .size = 600});
  b.LongName("", "A long file name.txt");
  b.File("ALONGF~1.TXT");
  b.Deleted("", "GONE.TXT");
  b.File("\xE5" "SC.DAT");
  b.Dir("DOS", {.attr = 0x12});
  b.Dir("DOS\\UTIL");
  b.Files("DOS\\UTIL", "U", 20);
  b.Dir("DOS\\UTIL\\DEEP");
  b.File("DOS\\UTIL\\DEEP\\END.BIN", {.attr = 0x27});
}

// The command runs of dos_commands_fuzz that a seed is given with, by their index.
enum Run : std::uint8_t {
  kList = 0, kFind = 1, kChangeMany = 2, kFindAny = 3, kChangeSub = 4, kFindTxt = 5, kChangeDir = 7,
  kFindOne = 10, kReadOnlyTxt = 12, kListX = 13, kChangeInD = 14, kClearAll = 15, kChangeDos = 16,
};

// Writes the image as a seed of fat_walk, and behind each of `runs` as a seed of
// dos_commands (a single run keeps the bare name).
void Save(const std::string& root, const std::string& name, std::vector<std::uint8_t> bytes,
          std::initializer_list<std::uint8_t> runs, std::size_t keep = 0) {
  if (keep != 0 && keep < bytes.size()) bytes.resize(keep);
  WriteImageFile(root + "/fat_walk/" + name, bytes);
  std::printf("%s: %zu bytes\n", name.c_str(), bytes.size());
  for (std::uint8_t run : runs) {
    std::vector<std::uint8_t> seed{run};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    const std::string suffix = runs.size() == 1 ? "" : "_run" + std::to_string(run);
    WriteImageFile(root + "/dos_commands/" + name + suffix, seed);
  }
}

std::array<std::uint8_t, 32> Record(const char (&eleven)[12], std::uint8_t attr = 0x20) {
  std::array<std::uint8_t, 32> r{};
  std::memcpy(r.data(), eleven, 11);
  r[11] = attr;
  return r;
}

// Stored names that would be paths if read again: a drive prefix, a way up, a separator
// into the image's folder D; twins that differ in case; wildcards and a control byte.
void NamesAsPaths(FatImageBuilder& b) {
  b.Raw("", Record("C:VICTIMTXT"));
  b.Raw("", Record("C:..\\V  TXT"));
  b.Raw("", Record("D\\C     TXT"));
  b.Dir("D");
  b.File("D\\C.TXT");
  b.Raw("", Record("A       TXT"));
  b.Raw("", Record("a       txt"));
  b.Raw("", Record("\x01*?|    TXT"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  {
    FatImageBuilder b(SmallFat12());
    Tree(b);
    Save(out, "fat12_tree", b.Build(), {kList});
  }
  {
    FatImageBuilder b(SmallFat12());
    Tree(b);
    b.PointAt("DOS\\UTIL\\DEEP", "DOS");
    Save(out, "fat12_cyclic", b.Build(), {kFindAny});
  }
  {
    FatImageBuilder b(SmallFat12());
    Tree(b);
    b.LoopChain("DOS\\UTIL");
    b.PointAt("README.TXT", "DOS");
    Save(out, "fat12_loop", b.Build(), {});
  }
  {
    FatImageBuilder b(16);
    Tree(b);
    Save(out, "fat16_cut", b.Build(), {kChangeSub}, 48 * 1024);
  }
  {
    FatImageBuilder b(SmallFat32());
    Tree(b);
    Save(out, "fat32_tree", b.Build(), {kFind}, 80 * 1024);
    // The same behind a second run, under its old name.
    std::vector<std::uint8_t> seed{kChangeDir};
    std::vector<std::uint8_t> bytes = b.Build();
    bytes.resize(80 * 1024);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    WriteImageFile(out + "/dos_commands/fat32_tree_b", seed);
  }
  {
    FatImageBuilder b(SmallFat32());
    Tree(b);
    b.Files("", "R", 20);
    b.LoopChain("");
    b.SetFsInfoFree(12345);
    Save(out, "fat32_root_loop", b.Build(), {}, 80 * 1024);
  }
  {
    FatImageBuilder b(SmallFat12());
    Tree(b);
    Save(out, "mbr_fat12", BuildMbrDisk({{0x83, {}, 200, 10}, {0x01, b.Build(), 1}}), {kChangeMany});
  }

  // Hostile images: each the smallest form of a fault seen on disks made by others.
  {
    FatImageBuilder b(SmallFat12());
    NamesAsPaths(b);
    Save(out, "names_as_paths", b.Build(), {kChangeMany, kReadOnlyTxt, kChangeInD, kFindAny});
  }
  {
    // A real directory whose stored name is "X\..", its own "." and ".." true.
    FatImageBuilder b(SmallFat12());
    b.File("FIRST.TXT");
    b.Dir("X");
    b.File("X\\INNER.TXT");
    b.StoreName("X", "X\\..");
    Save(out, "dir_named_x_dotdot", b.Build(), {kFind, kListX, kClearAll});
  }
  {
    // 100 folders each inside the last, a file at the bottom.
    FatImageBuilder b(SmallFat12());
    std::string path;
    for (int level = 0; level < 100; ++level) b.Dir(path += path.empty() ? "D" : "\\D");
    b.File(path + "\\BOTTOM.TXT", {.size = 7});
    Save(out, "deep_chain", b.Build(), {kFindTxt, kFindOne});
  }
  {
    // DOS fills its chain of eight clusters (no end mark), which runs on from its last
    // cluster back to its third.
    FatImageBuilder b(SmallFat12());
    Tree(b);
    b.Files("DOS", "L", 125);
    b.Build();
    b.EndChainWith("DOS", b.FirstClusterOf("DOS") + 2);
    Save(out, "late_loop", b.Build(), {kFind, kChangeSub});
  }
  {
    // Cut in the middle of DOS\UTIL's first cluster, as an image cut short under a run.
    FatImageBuilder b(SmallFat12());
    Tree(b);
    b.Build();
    const std::size_t data = 512 * (1 + 2 + 2);  // boot sector, two FATs, a root of 32 entries
    b.TruncateTo(data + (b.FirstClusterOf("DOS\\UTIL") - 2) * 512 + 256);
    Save(out, "cut_in_directory", b.Build(), {kFind, kChangeDos});
  }
  {
    // A FAT16 that claims 32,768 sectors inside a partition of 32, another partition
    // right behind it (the second of the disk, which fat_walk mounts too).
    FatImageBuilder big(FatLayout{16, 512, 8, 1, 1, 64, 32768, 0xF8});
    big.File("A.TXT");
    std::vector<std::uint8_t> fs = big.Build();
    fs.resize(32 * 512);
    FatImageBuilder next(SmallFat12());
    Tree(next);
    const std::vector<std::uint8_t> disk = BuildMbrDisk({{0x06, fs, 8, 32}, {0x01, next.Build(), 40}});
    Save(out, "fs_larger_than_partition", disk, {kChangeMany});
    WriteImageFile(out + "/partition_table/fs_larger_than_partition", disk);
  }
  return 0;
}
