// Host folders that change under a find, that hold symbolic-link loops, and whose names
// are not UTF-8, through the real binary.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/browser_steps.h"
#include "support/host_folder.h"
#include "support/run_checks.h"
#include "support/shell.h"

namespace morval::test {
namespace {


std::vector<std::string> MorvalOnFolder(const HostFolder& folder, const std::vector<std::string>& params) {
  std::vector<std::string> argv = {MORVAL_BINARY, "--drive", "A:=" + folder.path()};
  argv.insert(argv.end(), params.begin(), params.end());
  return argv;
}

int TotalFound(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("Total of (\\d+) files found\n$"))) return -1;
  return std::stoi(m[1]);
}

// Thirty directories D00 ... D29, each with ten files and a subdirectory IN of ten more.
constexpr int kDirs = 30, kFilesEach = 10;

std::string DirName(int d) {
  char name[8];
  std::snprintf(name, sizeof name, "D%02d", d);
  return name;
}

void FillDir(const std::string& path) {
  for (int f = 0; f < kFilesEach; ++f) {
    std::FILE* file = std::fopen((path + "/F" + std::to_string(f) + ".TXT").c_str(), "w");
    if (file) std::fclose(file);
  }
}

void MakeTree(const HostFolder& folder) {
  for (int d = 0; d < kDirs; ++d) {
    const std::string dir = folder / DirName(d);
    ::mkdir(dir.c_str(), 0755);
    FillDir(dir);
    ::mkdir((dir + "/IN").c_str(), 0755);
    FillDir(dir + "/IN");
  }
}

void RemoveFiles(const std::string& path) {
  for (int f = 0; f < kFilesEach; ++f) ::unlink((path + "/F" + std::to_string(f) + ".TXT").c_str());
}

// One change of the tree, by turns: a subdirectory loses and regains its permissions,
// files vanish and come back, a directory is renamed away and back, a subdirectory is
// removed with its files and made again, files lose their permissions.
void ChurnOnce(const HostFolder& folder, unsigned step) {
  const std::string dir = folder / DirName(static_cast<int>(step / 5 % kDirs));
  switch (step % 5) {
    case 0:
      ::chmod((dir + "/IN").c_str(), (step / 5) % 2 ? 0755 : 0);
      break;
    case 1:
      RemoveFiles(dir);
      FillDir(dir);
      break;
    case 2:
      if (::rename(dir.c_str(), (dir + ".gone").c_str()) == 0) ::rename((dir + ".gone").c_str(), dir.c_str());
      break;
    case 3:
      ::chmod((dir + "/IN").c_str(), 0755);
      RemoveFiles(dir + "/IN");
      ::rmdir((dir + "/IN").c_str());
      ::mkdir((dir + "/IN").c_str(), 0755);
      FillDir(dir + "/IN");
      break;
    default:
      for (int f = 0; f < kFilesEach; ++f)
        ::chmod((dir + "/F" + std::to_string(f) + ".TXT").c_str(), (step / 5) % 2 ? 0644 : 0);
      break;
  }
}

TEST(HostChanges, EntriesThatVanishOrLosePermissionDuringAFindCauseNoCrash) {
  HostFolder folder;
  ::chmod(folder.path().c_str(), 0755);  // for the unprivileged runs
  MakeTree(folder);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (unsigned step = 0; !stop.load(); ++step) ChurnOnce(folder, step);
  });
  constexpr int kRuns = 12;
  constexpr int kMostFiles = kDirs * 2 * kFilesEach;
  int complete = 0;
  for (int i = 0; i < kRuns; ++i) {
    const ProgramRun find = RunBounded(MorvalOnFolder(folder, {"*.*", "/F"}), {.unprivileged = true});
    EXPECT_TRUE(ReportedItsEnd(find, RunKind::kFind, "*.*"));
    if (find.exit_code == 0) {
      ++complete;
      EXPECT_LE(TotalFound(find.out), kMostFiles) << find.out;
    }
    const ProgramRun listing = RunBounded(MorvalOnFolder(folder, {"D03\\IN\\*.*"}), {.unprivileged = true});
    EXPECT_TRUE(ReportedItsEnd(listing, RunKind::kListing, "D03\\IN\\*.*"));
    const ProgramRun change = RunBounded(MorvalOnFolder(folder, {"D04\\*.*", "+A"}), {.unprivileged = true});
    EXPECT_TRUE(ReportedItsEnd(change, RunKind::kModification, "D04\\*.*"));
  }
  stop = true;
  churn.join();
  // Leave every directory readable for the clean-up.
  for (int d = 0; d < kDirs; ++d) ::chmod((folder / DirName(d) + "/IN").c_str(), 0755);
  RecordProperty("complete_finds", complete);
}

// The browser's current directory, and then its whole drive, removed under it: the
// listing shows nothing, and a guarded change back (the find's return to where it
// started, F4's to the start directory) ends the program with its status.
TEST(HostChanges, AFolderRemovedUnderTheBrowserEndsWithAStatusAtWorst) {
  HostFolder folder;
  folder.Dir("SUB");
  folder.Dir("SUB/INNER");
  folder.File("SUB/INNER/A.TXT");
  folder.File("X.TXT");
  TmuxSession tmux({MORVAL_BINARY, "--drive", "A:=" + folder.path()});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind"));
  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForText("Enter Directory Name"));
  tmux.SendText("SUB\\INNER");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("A:\\SUB\\INNER "));
  ASSERT_EQ(std::system(("rm -rf " + ShellQuote(folder / "SUB")).c_str()), 0);
  tmux.SendKeys({"F5"});
  ASSERT_TRUE(tmux.WaitForText("Enter new Wildcard"));
  tmux.SendText("*.*");
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitForText(" 0 File(s)")) << tmux.Capture();
  tmux.SendKeys({"F8"});
  if (WaitForOneOf(tmux, {"Enter the name"}) == 0) {
    tmux.SendText("*.*");
    tmux.SendKeys({"Enter"});
    if (WaitForOneOf(tmux, {"Press any key"}) == 0) tmux.SendKeys({"x"});
  }
  if (!tmux.Exited()) {
    ASSERT_EQ(std::system(("rm -rf " + ShellQuote(folder.path())).c_str()), 0);
    tmux.SendKeys({"F4"});
  }
  const std::optional<int> code = tmux.WaitForExit();
  ASSERT_TRUE(code.has_value()) << tmux.Capture();
  EXPECT_TRUE(*code == 0 || tmux.Capture().find("Runtime error " + std::to_string(1000 + *code).substr(1)) !=
                                std::string::npos)
      << *code << "\n"
      << tmux.Capture();
  ExpectSaneTerminal(tmux);
}

// A FIFO would block whoever opens it, a socket cannot be opened: both are listed, and a
// change of either fails without waiting.
TEST(HostChanges, FifosAndSocketsAreListedAndNeverOpened) {
  HostFolder folder;
  folder.File("A.TXT");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder / "sock").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const ProgramRun listing = RunBounded(MorvalOnFolder(folder, {"*.*"}));
  EXPECT_TRUE(ReportedItsEnd(listing, RunKind::kListing, "*.*"));
  EXPECT_NE(listing.out.find("\nPIPE "), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("\nSOCK "), std::string::npos) << listing.out;
  for (const char* name : {"PIPE", "SOCK"}) {
    const ProgramRun change = RunBounded(MorvalOnFolder(folder, {name, "+H"}));
    EXPECT_TRUE(ReportedItsEnd(change, RunKind::kModification, name));
    EXPECT_EQ(change.exit_code, 5) << change.Describe();
  }
  const ProgramRun find = RunBounded(MorvalOnFolder(folder, {"*.*", "/F"}));
  EXPECT_TRUE(ReportedItsEnd(find, RunKind::kFind, "*.*"));
  EXPECT_EQ(TotalFound(find.out), 3);
  ::close(sock);
}

// A folder of every kind of link loop: to itself, to its parent, to the root of the host,
// two links to each other, a link in a subdirectory back to that subdirectory, and links
// to a directory and to a file.
void MakeLinks(const HostFolder& folder) {
  folder.Dir("SUB");
  folder.File("SUB/F.TXT", "f");
  folder.File("REAL.TXT", "real");
  folder.Link(".", "loop");
  folder.Link("..", "up");
  folder.Link("/", "rootlink");
  folder.Link("b", "a");
  folder.Link("a", "b");
  folder.Link("../SUB", "SUB/back");
  folder.Link("SUB", "dirlink");
  folder.Link("SUB/F.TXT", "flink");
}

TEST(HostChanges, SymbolicLinkLoopsEndTheFindWithoutFollowingThem) {
  HostFolder folder;
  MakeLinks(folder);
  const ProgramRun find = RunBounded(MorvalOnFolder(folder, {"*.*", "/F"}));
  ASSERT_TRUE(ReportedItsEnd(find, RunKind::kFind, "*.*"));
  EXPECT_EQ(find.exit_code, 0);
  // Links are entries of their directory, never directories to walk into.
  for (const char* heading : {"A:\\LOOP", "A:\\UP", "A:\\ROOTLINK", "A:\\DIRLINK", "A:\\SUB\\BACK"})
    EXPECT_EQ(find.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading << "\n" << find.out;
  EXPECT_NE(find.out.find("\nA:\\SUB\n"), std::string::npos) << find.out;
  // The root's 7 links and REAL.TXT, SUB's file and its link.
  EXPECT_EQ(TotalFound(find.out), 10) << find.out;

  // A change never goes through a link: the first link met stops the run as access denied.
  const ProgramRun change = RunBounded(MorvalOnFolder(folder, {"*.*", "+H"}));
  EXPECT_TRUE(ReportedItsEnd(change, RunKind::kModification, "*.*"));
  EXPECT_EQ(change.exit_code, 5) << change.Describe();
  EXPECT_EQ(folder.Dosattrib("SUB/F.TXT"), std::nullopt);
  const ProgramRun through = RunBounded(MorvalOnFolder(folder, {"FLINK", "+H"}));
  EXPECT_EQ(through.exit_code, 5) << through.Describe();
  EXPECT_EQ(folder.Dosattrib("SUB/F.TXT"), std::nullopt);
}

struct OddName {
  const char* host;   // bytes as stored
  const char* alias;  // the short name shown
};
// Latin-1 bytes, bytes no encoding uses, a lone continuation byte, control characters
// (a line end, a terminal's escape sequence, a tab, DEL) that must never reach the output,
// and, for contrast, a name in UTF-8.
const OddName kOddNames[] = {
    {"caf\xE9.txt", "CAF_~1.TXT"},
    {"\xFF\xFE", "__~1"},
    {"ok\x80name.dat", "OK_NAM~1.DAT"},
    {"a\nb", "A_B~1"},
    {"\x1B[31mred", "__31MR~1"},
    {"tab\there", "TAB_HE~1"},
    {"\x7F", "_~1"},
    {"caf\xC3\xA9.txt", "CAF\xC3\x89.TXT"},
};
constexpr int kOddFiles = sizeof kOddNames / sizeof kOddNames[0];

TEST(HostChanges, NamesThatAreNotUtf8AreListedWithAliasesAndCanBeChanged) {
  HostFolder folder;
  if (!folder.HasUserXattrs()) GTEST_SKIP() << "the temp file system keeps no user extended attributes";
  for (const OddName& n : kOddNames) folder.File(n.host, "x");
  folder.Dir("d\xE9j\xE0");
  folder.File("d\xE9j\xE0/in\xE9.txt", "y");

  const ProgramRun listing = RunBounded(MorvalOnFolder(folder, {"*.*"}));
  ASSERT_TRUE(ReportedItsEnd(listing, RunKind::kListing, "*.*"));
  for (const OddName& n : kOddNames)
    EXPECT_NE(listing.out.find(std::string("\n") + n.alias + " "), std::string::npos) << n.alias << "\n" << listing.out;
  EXPECT_NE(listing.out.find("\nD_J_~1 "), std::string::npos) << listing.out;
  EXPECT_EQ(listing.out.find_first_of("\t\x1B\x7F"), std::string::npos) << listing.out;

  // Every file by the wildcard, one by its alias, and one in the directory of odd name.
  const ProgramRun all = RunBounded(MorvalOnFolder(folder, {"*.*", "+H"}));
  ASSERT_TRUE(ReportedItsEnd(all, RunKind::kModification, "*.*"));
  EXPECT_EQ(all.exit_code, 0) << all.Describe();
  const ProgramRun one = RunBounded(MorvalOnFolder(folder, {"ok_nam~1.dat", "+S"}));
  EXPECT_EQ(one.exit_code, 0) << one.Describe();
  const ProgramRun inside = RunBounded(MorvalOnFolder(folder, {"D_J_~1\\*.*", "+R"}));
  EXPECT_EQ(inside.exit_code, 0) << inside.Describe();
  EXPECT_NE(inside.out.find("IN_~1.TXT       R/O & Attr"), std::string::npos) << inside.out;

  for (const OddName& n : kOddNames) {
    const std::string want = std::string(n.host) == "ok\x80name.dat" ? "0x26" : "0x22";
    EXPECT_EQ(folder.Dosattrib(n.host), want) << n.alias;
  }
  EXPECT_EQ(folder.Mode("d\xE9j\xE0/in\xE9.txt") & 0222, 0u);

  const ProgramRun find = RunBounded(MorvalOnFolder(folder, {"*.*", "/F"}));
  ASSERT_TRUE(ReportedItsEnd(find, RunKind::kFind, "*.*"));
  EXPECT_NE(find.out.find("\nA:\\D_J_~1\n    IN_~1.TXT "), std::string::npos) << find.out;
  EXPECT_EQ(TotalFound(find.out), kOddFiles + 1);
}

}  // namespace
}  // namespace morval::test
