// MORVAL's free-space count of an image, as the browser's first screen asks for it: the
// image mounted read-only as the program mounts it, then the volume's figures. Prints
// the free clusters, so that a bench can check them against free_count_floor's.
// Usage: free_count_run IMAGE
#include <cstdio>
#include <string>

#include "platform/fat/fat_volume.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string reason;
  auto volume = morval::fat::OpenFatImage(argv[1], {.read_only = true, .use = morval::disk::ImageUse::kRead}, &reason);
  if (!volume.ok()) {
    std::fprintf(stderr, "free_count_run: %s\n", reason.c_str());
    return 1;
  }
  auto figures = (*volume)->Figures({});
  if (!figures.ok()) return 1;
  std::printf("%llu\n", static_cast<unsigned long long>(figures->free_clusters));
  return 0;
}
