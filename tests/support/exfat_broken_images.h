#pragma once
// Hostile exFAT images, each a recipe on the exFAT image builder with one kind of damage:
// for the hostile-input tests and as the seeds of fuzz/corpus/exfat_walk/ (written by
// fuzz/make_exfat_walk_seeds.cpp). Every image that mounts holds, where the damage
// allows, the same tree:
//   FILE1.TXT (100 bytes), FILE2.TXT (read-only), HIDDEN.SYS (hidden, system),
//   a long name.txt, SUB/A0001.DAT ... SUB/A0020.DAT, SUB/DEEP/LEAF.TXT
// on 512-byte clusters, so that a set may cross from one cluster into the next.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/status.h"

namespace morval::test {

struct ExfatBrokenImage {
  const char* name;
  const char* damage;
  bool mounts;
  Status walk;     // how a walk of the whole tree ends
  Status figures;  // what the disk figures answer
  std::vector<std::uint8_t> (*build)();
};

const std::vector<ExfatBrokenImage>& ExfatBrokenImages();
// The sound image the recipes start from.
std::vector<std::uint8_t> ExfatSoundTree();

}  // namespace morval::test
