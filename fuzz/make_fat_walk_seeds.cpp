// Writes the seed images of fuzz/corpus/fat_walk/ with the tests' image builder. Not part
// of the build; run it again after a change to the builder:
//
//   g++ -std=c++20 -Itests fuzz/make_fat_walk_seeds.cpp tests/support/fat_image_builder.cpp \
//       -o /tmp/make_seeds && /tmp/make_seeds fuzz/corpus/fat_walk
//
// Each seed is a few tens of KB: small layouts, or images cut after the part that holds
// their directories. One more seed, mkfs_floppy_cut, is a floppy made by mkfs.fat -F 12
// and filled by mmd, mcopy (one long name) and mattrib, cut to its first 40 KB.
#include <cstdio>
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

void Save(const std::string& dir, const std::string& name, std::vector<std::uint8_t> bytes, std::size_t keep = 0) {
  if (keep != 0 && keep < bytes.size()) bytes.resize(keep);
  WriteImageFile(dir + "/" + name, bytes);
  std::printf("%s: %zu bytes\n", name.c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  std::string out = argv[1];
  {
    FatImageBuilder b(SmallFat12());
    Tree(b);
    Save(out, "fat12_tree", b.Build());
  }
  {
    FatImageBuilder b(SmallFat12());
    Tree(b);
    b.PointAt("DOS\\UTIL\\DEEP", "DOS");
    Save(out, "fat12_cyclic", b.Build());
  }
  {
    FatImageBuilder b(SmallFat12());
    Tree(b);
    b.LoopChain("DOS\\UTIL");
    b.PointAt("README.TXT", "DOS");
    Save(out, "fat12_loop", b.Build());
  }
  {
    FatImageBuilder b(16);
    Tree(b);
    Save(out, "fat16_cut", b.Build(), 48 * 1024);
  }
  {
    FatImageBuilder b(SmallFat32());
    Tree(b);
    Save(out, "fat32_tree", b.Build(), 80 * 1024);
  }
  {
    FatImageBuilder b(SmallFat32());
    Tree(b);
    b.Files("", "R", 20);
    b.LoopChain("");
    b.SetFsInfoFree(12345);
    Save(out, "fat32_root_loop", b.Build(), 80 * 1024);
  }
  {
    FatImageBuilder b(SmallFat12());
    Tree(b);
    Save(out, "mbr_fat12", BuildMbrDisk({{0x83, {}, 200, 10}, {0x01, b.Build(), 1}}));
  }
  return 0;
}
