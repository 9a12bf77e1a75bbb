#pragma once
// The corpus of broken disk images: each a recipe on the image builder, a line saying
// what is broken, and what a mount of it must do. The built images are kept as files in
// tests/robustness/corpus/, so that they are also plain input for other tools; a test
// checks that every file is still what its recipe builds (MORVAL_WRITE_CORPUS=1 writes
// them afresh).
//
// Every image that mounts has the same tree where the damage allows:
//   FILE1.TXT (100 bytes), FILE2.TXT (read-only), HIDDEN.SYS (hidden, system),
//   SUB\A0001.DAT ... SUB\A0020.DAT, SUB\DEEP\LEAF.TXT
// with every file's attribute byte 0 or the one named, so that "+A" changes each.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace morval::test {

enum class MountOutcome {
  kRefused,  // a usage error: one line on standard error, exit code 2
  kMounts,   // mounted; what can be read is shown, the rest ends with a status
};

struct BrokenImage {
  const char* name;    // file name in the corpus, without ".img"
  const char* damage;  // what is wrong with it
  MountOutcome outcome;
  std::vector<std::uint8_t> (*build)();
};

const std::vector<BrokenImage>& BrokenImages();
// How the tests name a case: by its file name.
void PrintTo(const BrokenImage& image, std::ostream* os);
std::string CorpusFile(const BrokenImage& image);

}  // namespace morval::test
