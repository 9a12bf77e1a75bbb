// A directory whose chain loops back late, after many clusters of entries: nothing of it
// may be shown twice. The chain is surveyed to its end (or its loop) before its first
// entry is shown, so the damage is found before anything is listed.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/bounded_run.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/run_checks.h"

namespace morval::test {
namespace {

// 32 KB clusters, one file at the start of each and deleted records after it; the chain
// runs 2, 3, ... 35 and then back to 3.
std::string LateLoopImage(const ScratchDir& dir) {
  FatLayout layout = FatLayout::Default(12);
  layout.sectors_per_cluster = 64;
  layout.total_sectors = 64 * 200;
  FatImageBuilder b(layout);
  b.Dir("LOOP");
  constexpr int kClusters = 34;
  for (int c = 0; c < kClusters; ++c) {
    const int records = c == 0 ? 1022 : 1023;  // the first cluster begins with "." and ".."
    char name[16];
    std::snprintf(name, sizeof name, "F%03d", c + 2);
    b.File(std::string("LOOP\\") + name);
    for (int i = 0; i < records; ++i) b.Deleted("LOOP", "GONE" + std::to_string(i) + ".TXT");
  }
  b.Build();
  if (b.FirstClusterOf("LOOP") != 2u) throw std::runtime_error("LOOP is not at cluster 2");
  b.SetFatEntry(35, 3);
  const std::string image = dir.Path("loop.img");
  b.WriteTo(image);
  return image;
}

// On how many lines of `out` each F### name appears.
std::map<std::string, int> NamesShown(const std::string& out) {
  std::map<std::string, int> shown;
  const std::regex name("F0[0-9][0-9]");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::set<std::string> on_line;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), name); it != std::sregex_iterator(); ++it)
      on_line.insert(it->str());
    for (const std::string& n : on_line) ++shown[n];
  }
  return shown;
}

TEST(LateLoop, NoEntryIsShownTwiceBeforeTheDamage) {
  ScratchDir dir;
  const std::string image = LateLoopImage(dir);
  const struct {
    const char* what;
    std::vector<std::string> params;
  } cases[] = {
      {"the listing", {"A:\\LOOP\\*.*"}},
      {"the find", {"F*.*", "/F"}},
      {"the find with --json", {"F*.*", "/F"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = MorvalOn(image, c.params);
    if (std::string(c.what).find("json") != std::string::npos) argv.insert(argv.begin() + 1, "--json");
    const ProgramRun run = RunBounded(argv);
    ASSERT_TRUE(EndedCleanly(run)) << run.Describe();
    EXPECT_EQ(run.exit_code, 162) << run.Describe();
    for (const auto& [name, times] : NamesShown(run.out)) EXPECT_EQ(times, 1) << name << "\n" << run.out;
  }
}

}  // namespace
}  // namespace morval::test
