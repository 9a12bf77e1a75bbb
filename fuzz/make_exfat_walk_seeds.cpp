// Writes the seed images of fuzz/corpus/exfat_walk/: every hostile exFAT image of the
// tests (one kind of damage each, tests/support/exfat_broken_images.cpp) and the sound
// tree they start from. Not part of the build; run it again after a change to the builder:
//
//   g++ -std=c++20 -Itests -Isrc fuzz/make_exfat_walk_seeds.cpp tests/support/exfat_broken_images.cpp \
//       tests/support/exfat_image_builder.cpp -o /tmp/make_exfat_seeds && /tmp/make_exfat_seeds fuzz/corpus
#include <cstdio>
#include <string>

#include "support/exfat_broken_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  for (const morval::test::ExfatBrokenImage& image : morval::test::ExfatBrokenImages()) {
    const std::string path = std::string(argv[1]) + "/exfat_walk/" + image.name;
    const std::vector<std::uint8_t> bytes = image.build();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(f);
  }
  return 0;
}
