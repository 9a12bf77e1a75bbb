// The find's walk on hostile trees: it ends, with a status where the tree is damaged, in
// time that follows the number of entries and memory that follows the depth.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos_types.h"
#include "platform/disk/block_cache.h"
#include "platform/fat/fat_boot.h"
#include "platform/fat/fat_table.h"
#include "platform/fat/fat_volume.h"
#include "platform/disk/block_device.h"
#include "support/bounded_run.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"
#include "support/run_checks.h"

namespace morval::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY);
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// A run of the binary with its standard output in `out_path`, and its peak resident set
// in KB. GNU time starts it and reports the peak: a child forked from this test would
// count the test's own pages, which the fork shares, in its peak. A run past the limit is
// killed by its alarm.
struct MeasuredRun {
  int exit_code = -1;
  long peak_kb = 0;
};
MeasuredRun RunMeasured(const std::vector<std::string>& argv, const std::string& out_path) {
  const std::string peak_path = out_path + ".peak";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", peak_path};
  timed.insert(timed.end(), argv.begin(), argv.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    const int test_err = ::dup(2);  // the test's own, for a run that cannot start
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::alarm(static_cast<unsigned>(RunLimit().count()));
    std::vector<char*> args;
    for (const std::string& a : timed) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ChildFailed(test_err, 127, "cannot run", args[0]);
  }
  MeasuredRun run;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::string peak = ReadFile(peak_path);
  run.peak_kb = peak.empty() ? 0 : std::stol(peak);
  return run;
}

// AddressSanitizer's shadow and its quarantine of freed blocks (256 MB) add to what the
// program holds: there the bound only catches a walk whose memory grows with the tree.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kDeepWalkPeakKb = 512 * 1024;
#else
constexpr long kDeepWalkPeakKb = 64 * 1024;
#endif

// A find over a deep tree: it ended by itself, within the memory bound, and found the one
// file at the bottom.
void ExpectTheBottomFoundInBoundedMemory(const std::vector<std::string>& argv) {
  ScratchDir scratch;
  const MeasuredRun run = RunMeasured(argv, scratch.Path("out"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_GT(run.peak_kb, 0);
  EXPECT_LT(run.peak_kb, kDeepWalkPeakKb);
  const std::string out = ReadFile(scratch.Path("out"));
  EXPECT_NE(out.find("BOTTOM.TXT"), std::string::npos);
  EXPECT_NE(out.find("Total of 1 files found"), std::string::npos);
}

// An entry named "X\.." (a real directory, its "." and ".." true) would send each step
// of a walk that read it as a path back to the root: it is damage, found once.
TEST(HostileWalk, ADirectoryNamedAsAPathElsewhereStopsTheFindWithDamage) {
  ScratchDir scratch;
  const std::string image = scratch.Path("x.img");
  FatImageBuilder b(12);
  b.File("FIRST.TXT");
  b.Dir("X");
  b.File("X\\INNER.TXT");
  b.StoreName("X", "X\\..");
  b.WriteTo(image);
  const ProgramRun run = RunBounded(MorvalOn(image, {"*.*", "/F"}));
  ASSERT_TRUE(EndedCleanly(run)) << run.Describe();
  EXPECT_EQ(run.exit_code, 162) << run.Describe();
  EXPECT_TRUE(EndsWithRuntimeError(run.out, 162)) << run.out;
  EXPECT_NE(run.out.find("FIRST.TXT"), std::string::npos);
  EXPECT_EQ(run.out.find("INNER.TXT"), std::string::npos);
  EXPECT_LT(run.out.size(), 1000u);
}

// 6,000 folders each inside the last: the find walks down and back up in memory that
// follows the depth with a small constant, and finds the one file at the bottom.
TEST(HostileWalk, ASixThousandDeepChainOnAnImageEndsInBoundedMemory) {
  ScratchDir scratch;
  const std::string image = scratch.Path("deep.img");
  FatImageBuilder b(32);
  std::string path;
  constexpr int kDepth = 6000;
  for (int level = 0; level < kDepth; ++level) {
    path += path.empty() ? "D" : "\\D";
    b.Dir(path);
  }
  b.File(path + "\\BOTTOM.TXT", {.size = 7});
  b.WriteTo(image);
  ExpectTheBottomFoundInBoundedMemory(MorvalOn(image, {"*.TXT", "/F"}));
}

// The same on a host folder 2,000 deep, walked through the folders it holds open (more
// than the walk keeps descriptors for).
TEST(HostileWalk, ATwoThousandDeepHostTreeEndsInBoundedMemory) {
  HostFolder folder;
  int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 2000; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = child;
  }
  ::close(::openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0644));
  ::close(fd);
  ExpectTheBottomFoundInBoundedMemory({MORVAL_BINARY, "--drive", "D:=" + folder.path(), "D:*.TXT", "/F"});
}

// A directory of 32 KB clusters whose chain runs 2, 3, ... 35 and then back to 3: the
// survey's cap (65 clusters) comes before its test for a loop ends; the test runs on, and
// the listing gives each entry once, then the damage.
TEST(HostileWalk, AChainThatLoopsLateIsListedOnceThenDamage) {
  FatLayout layout = FatLayout::Default(12);
  layout.sectors_per_cluster = 64;
  layout.total_sectors = 64 * 200;
  FatImageBuilder b(layout);
  b.Dir("SUB");
  constexpr int kClusters = 34;
  constexpr int kFiles = kClusters * 1024 - 2;  // every record of the 34 clusters in use
  for (int i = 0; i < kFiles; ++i) b.File("SUB\\F" + std::to_string(i) + ".TXT");
  b.Build();
  ASSERT_EQ(b.FirstClusterOf("SUB"), 2u);
  b.SetFatEntry(35, 3);
  auto volume = fat::OpenFatImageFromMemory(b.Build());
  ASSERT_TRUE(volume.ok());
  auto reader = (*volume)->OpenDirectory({"SUB"});
  ASSERT_TRUE(reader.ok());
  std::set<std::string> seen;
  int listed = 0;
  Status end;
  for (;;) {
    auto next = (*reader)->Next();
    if (!next.ok()) {
      end = next.status();
      break;
    }
    if (!next->has_value()) break;
    seen.insert((*next)->name);
    ++listed;
  }
  EXPECT_EQ(end, DosError::kGeneralFailure);
  EXPECT_EQ(listed, kFiles + 2);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(listed));
}

// The survey itself: it never claims more distinct clusters than the chain holds, and a
// chain past its cap that ends properly is still damage (it is longer than allowed). The
// runs it hands a reader hold exactly the clusters it claims, in the chain's order.
TEST(HostileWalk, AChainSurveyCountsOnlyDistinctClusters) {
  FatImageBuilder b(12);
  const std::uint32_t last = 40;
  for (std::uint32_t c = 2; c < last; ++c) b.SetFatEntry(c, c + 1);
  b.SetFatEntry(last, 3);           // 2 .. 40, then back to 3: 39 distinct clusters
  b.SetFatEntry(100, 101);          // 100, 101 and its end
  b.SetFatEntry(101, 0xFFF);
  for (const auto& [from, to] : {std::pair{60u, 61u}, {61u, 62u}, {62u, 70u}, {70u, 71u}, {71u, 64u}, {64u, 0xFFFu}}) {
    b.SetFatEntry(from, to);        // 60-62, 70-71, 64: three runs
  }
  b.SetFatEntry(80, 82);            // 80, 82, then 81, which leads back to 82
  b.SetFatEntry(82, 81);
  b.SetFatEntry(81, 82);
  b.SetFatEntry(90, 0xFF0);         // 90, then a link past the last cluster
  auto device = disk::MakeMemoryDevice(b.Build(), disk::DeviceAccess::kReadOnly);
  std::string why;
  std::vector<std::string> notes;
  const auto place = fat::LocateFileSystem(*device, 0, notes, why);  // a superfloppy: its window is the disk
  ASSERT_TRUE(place) << why;
  disk::BlockCache cache(*device);
  fat::FatTable table(cache, place->geometry);
  using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // first cluster, count
  const struct {
    std::uint32_t first;
    std::uint64_t cap;
    std::uint32_t clusters;
    bool damaged;
    Runs runs;
  } cases[] = {
      // A cap of 50 comes before Brent's test has found the loop of 38 (it needs a power
      // of two past 38): the test runs on, and 39 are claimed, not 50.
      {2, 50, 39, true, {{2, 39}}}, {2, 1000, 39, true, {{2, 39}}}, {2, 39, 39, true, {{2, 39}}},
      {2, 38, 38, true, {{2, 38}}}, {2, 5, 5, true, {{2, 5}}},
      {100, 1000, 2, false, {{100, 2}}}, {100, 2, 2, false, {{100, 2}}}, {100, 1, 1, true, {{100, 1}}},
      {60, 1000, 6, false, {{60, 3}, {70, 2}, {64, 1}}}, {60, 4, 4, true, {{60, 3}, {70, 1}}},
      {80, 1000, 3, true, {{80, 1}, {82, 1}, {81, 1}}},
      {90, 1000, 1, true, {{90, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<fat::ClusterRun> runs{{7, 7}};  // whatever was there before goes
    const fat::ChainSurvey survey = table.Survey(c.first, c.cap, &runs);
    EXPECT_EQ(survey.clusters, c.clusters) << c.first << " cap " << c.cap;
    EXPECT_EQ(!survey.end.ok(), c.damaged) << c.first << " cap " << c.cap;
    Runs got;
    for (const fat::ClusterRun& run : runs) got.emplace_back(run.first, run.count);
    EXPECT_EQ(got, c.runs) << c.first << " cap " << c.cap;
    EXPECT_EQ(table.Survey(c.first, c.cap).clusters, c.clusters) << "without runs: " << c.first;
  }
}

}  // namespace
}  // namespace morval::test
