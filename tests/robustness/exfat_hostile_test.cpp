// Hostile exFAT images, one kind of damage each (support/exfat_broken_images.h): through
// the volume (a walk of the whole tree, the figures, a change) and through the real
// binary (listings, a find, a modification run). Each damage is a status or a refused
// mount, never a crash or a hang, and a run writes nothing but attribute fields and the
// set checksums beside them.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/exfat/exfat_volume.h"
#include "support/bounded_run.h"
#include "support/exfat_broken_images.h"
#include "support/fat_test_env.h"
#include "support/run_checks.h"

namespace morval::test {
namespace {

constexpr int kMaxSteps = 100000;

// Walks everything a find would; the first status that is not kOk.
Status WalkAll(Volume& v) {
  Result<std::unique_ptr<TreeWalk>> walk = v.BeginWalk(PatternToFcb("*.*"));
  if (!walk.ok()) return walk.status();
  std::vector<std::vector<WalkEntry>> pending(1);
  int depth = 0;
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    Result<const WalkEntry*> e = (*walk)->Next();
    if (!e.ok()) return e.status();
    if (*e != nullptr) {
      if (((*e)->entry.attr & AttrDirectory) != 0 && !IsDotName((*e)->entry.name)) pending[depth].push_back(**e);
      continue;
    }
    while (depth >= 0 && pending[depth].empty()) {
      if (depth == 0) return kOk;
      (*walk)->Leave();
      pending.pop_back();
      --depth;
    }
    WalkEntry sub = pending[depth].back();
    pending[depth].pop_back();
    if (Status s = (*walk)->Enter(sub); !s.ok()) return s;
    pending.emplace_back();
    ++depth;
  }
  ADD_FAILURE() << "the walk did not end";
  return kOk;
}

// Every byte that differs is in bytes 2-4 of a file entry (its set checksum and the low
// byte of its attributes).
::testing::AssertionResult OnlyAttributeFieldsDiffer(const std::vector<std::uint8_t>& before,
                                                     const std::vector<std::uint8_t>& after) {
  if (before.size() != after.size()) return ::testing::AssertionFailure() << "the size changed";
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const std::size_t in_entry = i % 32;
    if (in_entry < 2 || in_entry > 4 || before[i - in_entry] != 0x85)
      return ::testing::AssertionFailure() << "byte " << i << " changed outside an attribute field";
  }
  return ::testing::AssertionSuccess();
}

class ExfatHostile : public ::testing::TestWithParam<ExfatBrokenImage> {};

TEST_P(ExfatHostile, TheVolumeAnswersEachDamageWithAStatus) {
  const ExfatBrokenImage& image = GetParam();
  std::string reason;
  auto v = exfat::OpenExfatImageFromMemory(image.build(), true, &reason);
  ASSERT_EQ(v.ok(), image.mounts) << reason;
  if (!v.ok()) {
    EXPECT_FALSE(reason.empty());
    return;
  }
  EXPECT_EQ(WalkAll(**v), image.walk);
  EXPECT_EQ((*v)->Figures({}).status(), image.figures);
}

TEST_P(ExfatHostile, RunsOfTheProgramEndCleanlyAndWriteOnlyAttributeFields) {
  const ExfatBrokenImage& image = GetParam();
  ScratchDir dir;
  const std::string path = dir.Path("x.img");
  const std::vector<std::uint8_t> bytes = image.build();
  {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  const std::vector<std::vector<std::string>> runs = {
      {"*.*"}, {"SUB\\*.*"}, {"sub\\deep\\*.*"}, {"*.*", "/F"}, {"*.TXT", "/f"}, {"*.*", "+A"}, {"SUB\\*.*", "+R-A"},
  };
  for (const auto& params : runs) {
    std::vector<std::string> argv = {MORVAL_BINARY, "--drive", "A:=" + path};
    argv.insert(argv.end(), params.begin(), params.end());
    const std::vector<std::uint8_t> before = ReadFileBytes(path);
    const ProgramRun run = RunBounded(argv);
    EXPECT_TRUE(EndedCleanly(run)) << params[0];
    if (!image.mounts) {
      EXPECT_TRUE(RefusedTheMount(run)) << params[0];
    }
    EXPECT_TRUE(OnlyAttributeFieldsDiffer(before, ReadFileBytes(path))) << params[0];
  }
}

std::string CaseName(const ::testing::TestParamInfo<ExfatBrokenImage>& param_info) {
  std::string name = param_info.param.name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Images, ExfatHostile, ::testing::ValuesIn(ExfatBrokenImages()), CaseName);


TEST(ExfatHostile, ADamagedMainBootRegionIsReadFromItsBackupAndNeverWritten) {
  const auto& images = ExfatBrokenImages();
  const auto it = std::find_if(images.begin(), images.end(),
                               [](const ExfatBrokenImage& i) { return std::string(i.name) == "exfat-main-boot-damaged"; });
  ASSERT_NE(it, images.end());
  ScratchDir dir;
  const std::string path = dir.Path("x.img");
  const std::vector<std::uint8_t> bytes = it->build();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  const ProgramRun run = RunBounded({MORVAL_BINARY, "--drive", "E:=" + path, "*.TXT", "+H"});
  EXPECT_NE(run.err.find("main exFAT boot region is damaged"), std::string::npos) << run.err;
  EXPECT_EQ(run.exit_code, 150) << run.Describe();
  EXPECT_EQ(ReadFileBytes(path), bytes);
  const ProgramRun list = RunBounded({MORVAL_BINARY, "--drive", "E:=" + path, "*.TXT"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(list.out.find("FILE1.TXT"), std::string::npos);
}

}  // namespace
}  // namespace morval::test
