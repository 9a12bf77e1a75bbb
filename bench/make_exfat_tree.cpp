// Writes the exFAT bench image: the tree of find_vs_peers.sh (10 x 10 x 10 x LEAVES leaf
// folders of 20 empty files, a quarter of them .TXT) on 4 KB clusters, made by the tests'
// exFAT image builder. Built by find_vs_peers.sh:
//   c++ -std=c++20 -O2 -Itests bench/make_exfat_tree.cpp tests/support/exfat_image_builder.cpp
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/exfat_image_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGE LEAVES_PER_FOLDER\n", argv[0]);
    return 2;
  }
  const int leaves = std::atoi(argv[2]);
  morval::test::ExfatImageBuilder b({.sector_shift = 9, .cluster_shift = 3, .label = u"BENCH"});
  int n = 0;
  char name[64];
  for (int a = 0; a < 10; ++a) {
    b.Dir("D" + std::to_string(a));
    for (int c1 = 0; c1 < 10; ++c1) {
      const std::string p1 = "D" + std::to_string(a) + "/D" + std::to_string(c1);
      b.Dir(p1);
      for (int c2 = 0; c2 < 10; ++c2) {
        const std::string p2 = p1 + "/D" + std::to_string(c2);
        b.Dir(p2);
        for (int d = 0; d < leaves; ++d) {
          const std::string p3 = p2 + "/D" + std::to_string(d);
          b.Dir(p3);
          for (int f = 0; f < 20; ++f, ++n) {
            std::snprintf(name, sizeof name, "/F%06d.%s", n, f % 4 == 0 ? "TXT" : "DAT");
            b.File(p3 + name, {.size = 0});
          }
        }
      }
    }
  }
  b.WriteTo(argv[1]);
  return 0;
}
