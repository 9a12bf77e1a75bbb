// The drive-wide find enters only directories whose attribute byte is exactly 16. The
// ones it leaves out are named on standard error, one line each, so that "search the
// whole card" is never silently less; --all enters them all (/F, F8, --json).
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bounded_run.h"
#include "support/fat_test_env.h"
#include "support/run_checks.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {

// An SD card as mtools makes one: a hidden OVERLAYS folder, a folder with the archive
// bit below a plain one, and a system folder holding a read-only one.
std::string SdCard(const ScratchDir& dir) {
  const std::string image = dir.Path("sd.img");
  MakeImageWithMtools(image, 16, {"OVERLAYS", "DOCS", "DOCS\\OLD", "SYS", "SYS\\RO"},
                      {{"OVERLAYS\\A.DTB", "dtb"}, {"DOCS\\OLD\\B.TXT", "b"}, {"SYS\\RO\\C.TXT", "c"}, {"D.TXT", "d"}});
  for (const char* change : {"+h ::/OVERLAYS", "+a ::/DOCS/OLD", "+s ::/SYS", "+r ::/SYS/RO"})
    RunTool("mattrib -i " + ShellQuote(image) + " " + change);
  return image;
}

TEST(HiddenDirectories, AreNamedWhenLeftOutAndEnteredWithAll) {
  ScratchDir dir;
  const std::string image = SdCard(dir);
  const std::string left_out =
      "morval: A:\\OVERLAYS: not searched (hidden directory)\n"
      "morval: A:\\SYS: not searched (system directory)\n"
      "morval: A:\\DOCS\\OLD: not searched (archive directory)\n";
  // The headings of the folders inside them, and their JSON paths.
  const char* overlays = "A:\\OVERLAYS\n";
  const char* old = "A:\\DOCS\\OLD\n";
  const char* ro = "A:\\SYS\\RO\n";
  const struct {
    const char* what;
    std::vector<std::string> options, params;
    std::vector<const char*> found, not_found;
    std::string err;
  } cases[] = {
      {"a find of every name", {}, {"*.*", "/F"}, {"D.TXT", "OVERLAYS", "Total of 4 files"}, {overlays, old, ro},
       left_out},
      {"a find of a bare name", {}, {"B.TXT", "/F"}, {"Total of 0 files"}, {old}, left_out},
      // A directory part is searched from each directory entered: OLD is read from DOCS.
      {"a find with a directory part", {}, {"OLD\\*.*", "/F"}, {"B.TXT", "Total of 1 files"}, {}, left_out},
      {"a JSON find", {"--json"}, {"*.TXT", "/F"}, {"D.TXT", "\"entries\":1"}, {"B.TXT", "C.TXT"}, left_out},
      {"a find with --all", {"--all"}, {"*.*", "/F"}, {overlays, old, ro, "A.DTB", "Total of 8 files"}, {}, ""},
      {"a JSON find with --all", {"--all", "--json"}, {"*.TXT", "/F"},
       {"A:\\\\DOCS\\\\OLD\\\\B.TXT", "A:\\\\SYS\\\\RO\\\\C.TXT", "\"entries\":3"}, {}, ""},
      {"a bare name with --all", {"--all"}, {"C.TXT", "/F"}, {ro, "Total of 1 files"}, {}, ""},
      // A listing searches one directory and names nothing.
      {"a listing", {}, {"*.*"}, {"OVERLAYS"}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = MorvalOn(image, c.params);
    argv.insert(argv.begin() + 1, c.options.begin(), c.options.end());
    const ProgramRun run = RunBounded(argv);
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.err, c.err);
    for (const char* name : c.found) EXPECT_NE(run.out.find(name), std::string::npos) << name << "\n" << run.out;
    for (const char* name : c.not_found) EXPECT_EQ(run.out.find(name), std::string::npos) << name << "\n" << run.out;
  }
}

TEST(HiddenDirectories, F8WithAllSearchesThemToo) {
  ScratchDir dir;
  const std::string image = SdCard(dir);
  TmuxSession tmux({MORVAL_BINARY, "--all", "--drive", "A:=" + image});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind")) << tmux.Capture();
  tmux.SendKeys({"F8"});
  ASSERT_TRUE(tmux.WaitForText("Enter the name [ Wildcards are ok] :")) << tmux.Capture();
  tmux.SendText("*.dtb");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("Press any key to continue")) << tmux.Capture();
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("A:\\OVERLAYS"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Total of 1 files found"), std::string::npos) << screen;
  tmux.SendKeys({"x"});
  tmux.SendKeys({"F4"});
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.Capture();
}

// A kernel file system mounted in a host folder (/proc, /sys) holds no files of a user's:
// --all does not take the find into it, and the line on standard error says why.
TEST(HiddenDirectories, AllStaysOutOfKernelFileSystems) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  ScratchDir dir;
  const std::string folder = dir.Path("host");
  const std::string f = ShellQuote(folder);
  const std::string script = "mkdir -p " + f + "/proc " + f + "/docs && touch " + f + "/docs/a.txt && mount -t proc proc " +
                             f + "/proc && " + ShellQuote(MORVAL_BINARY) + " --drive D:=" + f + " --all '*.*' /F >" +
                             ShellQuote(dir.Path("out")) + " 2>" + ShellQuote(dir.Path("err")) + "; umount " + f + "/proc";
  if (RunTool("unshare -m sh -c " + ShellQuote("mount -t proc proc /mnt && umount /mnt")).exit_code != 0)
    GTEST_SKIP() << "no mounts to be had here";
  ASSERT_EQ(RunTool("unshare -m sh -c " + ShellQuote(script)).exit_code, 0);
  const auto text = [&dir](const char* name) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(dir.Path(name));
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string out = text("out"), err = text("err");
  EXPECT_NE(out.find("A.TXT"), std::string::npos) << out;
  EXPECT_EQ(out.find("CPUINFO"), std::string::npos) << out;  // nothing of /proc's
  EXPECT_EQ(err, "morval: D:\\PROC: not searched (kernel file system)\n");
}

}  // namespace
}  // namespace morval::test
