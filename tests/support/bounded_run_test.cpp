// A child that never became the program says why on its standard error: a test that
// fails with only "exit 127" leaves its reader to guess.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/host_folder.h"

namespace morval::test {
namespace {

TEST(BoundedRun, AProgramThatCannotBeRunIsNamedWithTheReason) {
  const ProgramRun r = RunBounded({"/nonexistent/morval", "*.*"});
  EXPECT_EQ(r.exit_code, 127) << r.Describe();
  EXPECT_EQ(r.err, "test child: cannot run /nonexistent/morval: No such file or directory\n");
}

TEST(BoundedRun, AFolderNobodyMayNotEnterIsNamedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  HostFolder folder;
  folder.Dir("shut");
  ASSERT_EQ(::chmod((folder / "shut").c_str(), 0700), 0);
  const ProgramRun r = RunBounded({MORVAL_BINARY, "--version"}, {.cwd = folder / "shut", .unprivileged = true});
  EXPECT_EQ(r.exit_code, 126) << r.Describe();
  EXPECT_EQ(r.err, "test child: cannot enter " + (folder / "shut") + ": Permission denied\n");
}

}  // namespace
}  // namespace morval::test
