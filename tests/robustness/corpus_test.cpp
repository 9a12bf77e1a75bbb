// The broken images of the corpus are what their recipes build; MORVAL_WRITE_CORPUS=1
// writes them afresh (after a change of a recipe or of the image builder).
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support/broken_images.h"
#include "support/fat_test_env.h"

namespace morval::test {
namespace {

constexpr std::size_t kLargestImage = 64 * 1024;  // the corpus lives in the repository

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(RobustnessCorpus, EveryFileIsWhatItsRecipeBuilds) {
  const bool rewrite = std::getenv("MORVAL_WRITE_CORPUS") != nullptr;
  for (const BrokenImage& image : BrokenImages()) {
    const std::vector<std::uint8_t> built = image.build();
    EXPECT_LE(built.size(), kLargestImage) << image.name;
    if (rewrite) WriteBytes(CorpusFile(image), built);
    EXPECT_EQ(ReadFileBytes(CorpusFile(image)), built)
        << image.name << " (" << image.damage << ") differs from its recipe; MORVAL_WRITE_CORPUS=1 rewrites it";
  }
}

}  // namespace
}  // namespace morval::test
