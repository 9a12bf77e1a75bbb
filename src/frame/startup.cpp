#include "frame/startup.h"

#include <cstdio>

namespace morval {
int Main(int, char**) {
  std::fputs("morval: not ready yet\n", stderr);
  return 2;
}
}  // namespace morval
