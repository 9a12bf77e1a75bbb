// A FAT image behind a loop device: a device that another holder has claimed (as the
// kernel claims a mounted one) is opened read-only and said so; once free, it is
// written. Needs root and a free loop device; skipped otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/fat_test_env.h"
#include "support/loop_device.h"

namespace morval::test {
namespace {

TEST(BlockDevices, AClaimedDeviceIsOpenedReadOnlyAndSaysSo) {
  ScratchDir dir;
  const std::string image = dir.Path("disk.img");
  MakeImageWithMtools(image, 12, {}, {{"ONE.TXT", "one"}});
  RunTool("mattrib -i " + ShellQuote(image) + " -a ::ONE.TXT");
  LoopDevice loop(image);
  if (loop.path().empty()) GTEST_SKIP() << "no loop device to be had";
  const int claim = ::open(loop.path().c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
  ASSERT_GE(claim, 0);
  const ProgramRun refused = RunBounded(MorvalOn(loop.path(), {"*.*", "+R"}));
  ::close(claim);
  EXPECT_EQ(refused.exit_code, 150) << refused.Describe();
  EXPECT_EQ(refused.err, "morval: " + loop.path() +
                             ": the device is in use (mounted by the kernel, or claimed by another program): opened "
                             "read-only\n"
                             "morval: A:\\ONE.TXT: disk is write-protected\n");
  const ProgramRun changed = RunBounded(MorvalOn(loop.path(), {"*.*", "+R"}));
  EXPECT_EQ(changed.exit_code, 0) << changed.Describe();
  EXPECT_EQ(changed.err, "");
  RunTool("sync");
  EXPECT_EQ(MattribLetters(image, "ONE.TXT"), "R");
}

}  // namespace
}  // namespace morval::test
