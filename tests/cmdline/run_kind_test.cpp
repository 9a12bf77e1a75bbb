// What a run does is read from its parameters in one place: the browser, a listing, the
// find or a modification run.
#include "cmdline/run_kind.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

TEST(RunKind, TheParametersChooseTheRun) {
  struct Case {
    std::vector<std::string> params;
    RunKind kind;
  } cases[] = {
      {{}, RunKind::kBrowser},
      {{"/m"}, RunKind::kBrowser},
      {{"/M"}, RunKind::kBrowser},
      {{"/m", "+R"}, RunKind::kBrowser},  // the first parameter decides
      {{"/MX"}, RunKind::kListing},       // a pattern, not the browser's switch
      {{"*.*"}, RunKind::kListing},
      {{"*.*", "/F"}, RunKind::kFind},
      {{"*.*", "/f"}, RunKind::kFind},
      {{"*.*", "/FX"}, RunKind::kModification},
      {{"*.*", "F"}, RunKind::kModification},
      {{"*.*", "+R"}, RunKind::kModification},
      {{"*.*", "-a", "x"}, RunKind::kModification},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& p : c.params) shown += p + " ";
    EXPECT_EQ(RunKindOf(c.params), c.kind) << shown;
  }
}

}  // namespace
}  // namespace morval
