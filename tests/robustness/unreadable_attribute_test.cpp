// A folder whose user.DOSATTRIB its reader may not read (mode 000, another user's) is
// still a folder: it shows the bits its mode gives, the failure is named once on standard
// error, and the find that met it ends 5, as GNU find ends 1 after a refusal.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/host_folder.h"
#include "support/run_checks.h"

namespace morval::test {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(UnreadableAttribute, AFolderOfModeZeroStaysAFolderAndTheFindSaysSo) {
  HostFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  folder.Dir("open");
  folder.File("open/seen.txt", "", 0644);
  folder.Dir("shut", 0);
  const std::string drive = "D:=" + folder.path();
  const std::string named = "/shut: user.DOSATTRIB cannot be read: access denied";
  const struct {
    const char* what;
    std::vector<std::string> argv;
    int exit_code;
    const char* shown;  // how SHUT appears on standard output
    std::size_t err_lines;  // a find names the folder it leaves out too
  } cases[] = {
      // Read-only and a directory: 17, so the listing shows no <Dir> (only 16 does).
      {"the listing", {MORVAL_BINARY, "--drive", drive, "*.*"}, 0, "SHUT            \n", 1},
      {"the JSON listing", {MORVAL_BINARY, "--json", "--drive", drive, "*.*"}, 0,
       R"("name":"SHUT","long_name":"shut","long_name_exact":true,"attr":17,"attributes":["read-only","directory"])", 1},
      {"the find", {MORVAL_BINARY, "--drive", drive, "*.*", "/F"}, 5, "         SHUT               0 bytes", 2},
      {"the find of a bare name", {MORVAL_BINARY, "--drive", drive, "SEEN.TXT", "/F"}, 5, "", 2},
      {"the JSON find", {MORVAL_BINARY, "--json", "--drive", drive, "*.*", "/F"}, 5, R"("attr":17)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunBounded(c.argv, {.unprivileged = true});
    EXPECT_TRUE(EndedCleanly(run)) << run.Describe();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.Describe();
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    EXPECT_EQ(Count(run.err, named), 1u) << run.err;
    EXPECT_EQ(Count(run.err, "\n"), c.err_lines) << run.err;
  }
}

}  // namespace
}  // namespace morval::test
