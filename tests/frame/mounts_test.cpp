// What a run does with its images decides their locks.
#include "frame/mounts.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

// No parameters or /m alone gives read-then-write use, and a listing or a plain /F only reads. A
// change is found wherever it stands: in the last row -a comes before x, and the use is still
// kWrite.
TEST(Mounts, ARunSharesItsImagesUnlessItChangesAttributes) {
  using disk::ImageUse;
  struct Case {
    std::vector<std::string> params;
    ImageUse use;
  } cases[] = {
      {{}, ImageUse::kReadThenWrite},          {{"/m"}, ImageUse::kReadThenWrite},
      {{"/M"}, ImageUse::kReadThenWrite},      {{"*.*"}, ImageUse::kRead},
      {{"*.*", "/F"}, ImageUse::kRead},        {{"*.*", "/f"}, ImageUse::kRead},
      {{"*.*", "+R"}, ImageUse::kWrite},       {{"*.*", "/FX"}, ImageUse::kWrite},
      {{"*.*", "-a", "x"}, ImageUse::kWrite},
  };
  // The last parameter labels a failure; the empty list has none, so back() must not be called on
  // it.
  for (const Case& c : cases) EXPECT_EQ(ImageUseOf(c.params), c.use) << (c.params.empty() ? "" : c.params.back());
}

}  // namespace
}  // namespace morval
