// The file find's walk reads the subdirectories ahead on other threads where the host's
// calls allow it. What it gives must be what the walk on one thread gives: the same
// entries in the same order, the same statuses, on real folders with links, vanished
// files, folders that cannot be opened and listings that fail on the other threads.
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
#include "platform/host/host_os.h"
#include "platform/host/host_read_ahead.h"
#include "platform/host/host_volume.h"
#include "support/host_folder.h"

namespace morval::host {
namespace {

using test::HostFolder;
using test::RunUnprivileged;

// The kernel's calls with faults that hold on any thread, and a count of the listings.
class ThreadedFaults : public SystemHostOs {
 public:
  bool any_thread = true;       // whether the walk may read ahead
  std::string unstattable;      // a look at this name answers EACCES
  ino_t vanish_in = 0;          // once this folder is listed, `vanish` is removed from it
  std::string vanish;
  ino_t fails_elsewhere = 0;    // a listing of this folder on another thread answers EIO
  std::atomic<int> listings{0};
  std::atomic<int> failed_elsewhere{0};

  bool CallsFromAnyThread() const override { return any_thread; }
  int StatAt(int dirfd, const std::string& name, struct stat& st) override {
    return name == unstattable ? -EACCES : SystemHostOs::StatAt(dirfd, name, st);
  }
  int StatWithBirthAt(int dirfd, const std::string& name, struct stat& st, struct timespec& birth,
                      int& birth_read) override {
    if (name == unstattable) return -EACCES;
    return SystemHostOs::StatWithBirthAt(dirfd, name, st, birth, birth_read);
  }
  int ListNames(int dirfd, std::vector<ListedName>& names) override {
    struct stat st{};
    if (::fstat(dirfd, &st) != 0) return -errno;
    ++listings;
    const bool elsewhere = std::this_thread::get_id() != test_thread_;
    if (elsewhere && st.st_ino == fails_elsewhere) {
      ++failed_elsewhere;
      return -EIO;
    }
    const int rc = SystemHostOs::ListNames(dirfd, names);
    if (rc == 0 && st.st_ino == vanish_in) ::unlinkat(dirfd, vanish.c_str(), 0);
    return rc;
  }

 private:
  const std::thread::id test_thread_ = std::this_thread::get_id();
};

// One step of the walk: an entry given, a step into a subdirectory, or the status that
// ended a listing, with the stamps DOS does not see.
struct Step {
  std::string text;
  EntryTruth truth;
  bool operator==(const Step&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Step& step) { return out << step.text; }

// The find's walk of the whole tree: a folder listed to its end, then each subdirectory
// entered in the order it was given.
std::vector<Step> WalkOfTree(const std::string& root, std::shared_ptr<HostOs> os, const std::string& pattern,
                             bool true_stamps) {
  std::vector<Step> steps;
  std::string reason;
  auto volume = OpenHostFolder(root, std::move(os), &reason);
  if (!volume.ok()) return {{"no volume: " + reason, {}}};
  if (true_stamps) (*volume)->KeepTrueStamps();
  auto walk = (*volume)->BeginWalk(PatternToFcb(pattern));
  if (!walk.ok()) return {{"no walk", {}}};
  const std::function<void(const std::string&)> level = [&](const std::string& where) {
    std::vector<WalkEntry> subdirs;
    for (;;) {
      auto next = (*walk)->Next();
      if (!next.ok()) {
        steps.push_back({where + " ends with " + std::to_string(next.status().code()), {}});
        break;
      }
      if (*next == nullptr) break;
      const WalkEntry& e = **next;
      const DirEntry& d = e.entry;
      steps.push_back({where + "\\" + d.name + " attr " + std::to_string(d.attr) + " size " + std::to_string(d.size) +
                           " stamp " + std::to_string(d.date) + "/" + std::to_string(d.time) + " status " +
                           std::to_string(d.attr_status.code()) + (e.wanted ? " wanted" : "") +
                           (e.stays_out ? " stays out" : "") + (e.attr_read ? " whole" : ""),
                       d.truth});
      if ((d.attr & AttrDirectory) != 0 && d.name != "." && d.name != ".." && !e.stays_out) subdirs.push_back(e);
    }
    for (const WalkEntry& subdir : subdirs) {
      const std::string below = where + "\\" + subdir.entry.name;
      const Status entered = (*walk)->Enter(subdir);
      steps.push_back({"enter " + below + ": " + std::to_string(entered.code()), {}});
      if (!entered.ok()) continue;
      level(below);
      (*walk)->Leave();
    }
  };
  level("");
  return steps;
}

// The first step where two walks part, rather than both whole.
void ExpectSameWalks(const std::vector<Step>& walk, const std::vector<Step>& expected) {
  for (std::size_t i = 0; i < std::min(walk.size(), expected.size()); ++i) {
    ASSERT_EQ(walk[i], expected[i]) << "step " << i;
  }
  EXPECT_EQ(walk.size(), expected.size());
}

bool Holds(const std::vector<Step>& steps, const std::string& text) {
  for (const Step& step : steps) {
    if (step.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// Folders of matches and others, enough of them that the threads run ahead of the walk,
// with links to a file, to a folder and to nothing, a directory that matches, a hidden
// one, and an empty one.
void MakeTree(const HostFolder& folder) {
  for (int d = 0; d < 3; ++d) {
    const std::string top = "d" + std::to_string(d);
    folder.Dir(top);
    for (int e = 0; e < 12; ++e) {
      const std::string sub = top + "/e" + std::to_string(e);
      folder.Dir(sub);
      for (int f = 0; f < 10; ++f) {
        folder.File(sub + "/f" + std::to_string(f) + (f % 3 == 0 ? ".txt" : ".dat"), std::string(f * 7, 'x'));
      }
    }
  }
  folder.Dir("d0/e0/keep.txt");
  folder.Dir("d0/e0/.hidden");
  folder.File("d0/e0/.hidden/inner.txt", "hidden");
  folder.Dir("d1/empty");
  folder.Link("f1.dat", "d1/e1/link.txt");
  folder.Link("../e2", "d1/e1/dirlink.txt");
  folder.Link("nowhere", "d1/e1/dangling.txt");
  folder.File("d2/e3/a long name.txt", "long");
  folder.File("top.txt", "top");
}

int SetLongAgo(const char* path, const struct stat* st, int, struct FTW*) {
  const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  return S_ISDIR(st->st_mode) ? ::utimensat(AT_FDCWD, path, long_ago, 0) : 0;
}

// Folders changed long ago, whose listings read ahead the walk trusts (one changed just
// now it reads again itself).
void Settle(const HostFolder& folder) { ASSERT_EQ(::nftw(folder.path().c_str(), SetLongAgo, 16, FTW_PHYS), 0); }

ino_t InodeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::shared_ptr<ThreadedFaults> Layer(bool any_thread) {
  auto os = std::make_shared<ThreadedFaults>();
  os->any_thread = any_thread;
  return os;
}

TEST(HostReadAhead, TheWalkGivesWhatItGivesOnOneThread) {
  HostFolder folder;
  MakeTree(folder);
  Settle(folder);
  const std::size_t taken_before = ReadAhead::TakenSoFar();
  for (const bool true_stamps : {false, true}) {
    for (const char* pattern : {"*.TXT", "*.*", "F1.DAT", ""}) {
      SCOPED_TRACE(std::string(pattern) + (true_stamps ? ", true stamps" : ""));
      auto alone = Layer(false);
      const auto one_thread = WalkOfTree(folder.path(), alone, pattern, true_stamps);
      auto threaded = Layer(true);
      ExpectSameWalks(WalkOfTree(folder.path(), threaded, pattern, true_stamps), one_thread);
      // Each folder listed once: what was read ahead was taken.
      EXPECT_EQ(threaded->listings.load(), alone->listings.load());
      EXPECT_TRUE(Holds(one_thread, "enter \\D2\\E11: 0"));
    }
  }
  if (ReadAhead::ThreadsHere() > 0) {
    EXPECT_GT(ReadAhead::TakenSoFar(), taken_before);
  }
}

TEST(HostReadAhead, AFileGoneBeforeItsLookIsLeftOutAsOnOneThread) {
  HostFolder folder;
  MakeTree(folder);
  std::vector<std::vector<Step>> walks;
  for (const bool any_thread : {false, true}) {
    folder.File("d1/e5/gone.txt", "soon gone");
    Settle(folder);
    auto os = Layer(any_thread);
    os->vanish_in = InodeOf(folder / "d1/e5");
    os->vanish = "gone.txt";
    walks.push_back(WalkOfTree(folder.path(), os, "*.TXT", false));
    // The folder's own time is that of the removal, which the threads make sooner.
    std::erase_if(walks.back(), [](const Step& step) {
      return step.text.starts_with("\\D1\\E5 ") || step.text.starts_with("\\D1\\E5\\. ");
    });
  }
  ExpectSameWalks(walks[1], walks[0]);
  EXPECT_FALSE(Holds(walks[0], "GONE.TXT"));
  EXPECT_TRUE(Holds(walks[0], "\\D1\\E5\\F0.TXT"));
}

// A look that fails ends the folder's listing at that entry, the steps into the folders
// before it kept; a listing that fails on another thread is made again by the walk.
TEST(HostReadAhead, FailuresOnTheOtherThreadsAreTheWalksOwn) {
  HostFolder folder;
  MakeTree(folder);
  folder.File("d2/e7/f4.txt", "cannot be looked at");
  Settle(folder);
  std::vector<std::vector<Step>> walks;
  for (const bool any_thread : {false, true}) {
    auto os = Layer(any_thread);
    os->unstattable = "f4.txt";
    walks.push_back(WalkOfTree(folder.path(), os, "*.TXT", false));
  }
  ExpectSameWalks(walks[1], walks[0]);
  EXPECT_TRUE(Holds(walks[0], "\\D2\\E7 ends with 5"));
  EXPECT_TRUE(Holds(walks[0], "\\D2\\E7\\F3.TXT"));

  const auto clean = WalkOfTree(folder.path(), Layer(false), "*.TXT", false);
  auto os = Layer(true);
  os->fails_elsewhere = InodeOf(folder / "d0/e4");
  ExpectSameWalks(WalkOfTree(folder.path(), os, "*.TXT", false), clean);
  EXPECT_TRUE(Holds(clean, "\\D0\\E4\\F9.TXT"));
  if (ReadAhead::ThreadsHere() > 0) {
    EXPECT_LE(os->failed_elsewhere.load(), 1);
  }
}

int ChownToNobody(const char* path, const struct stat*, int, struct FTW*) { return ::lchown(path, 65534, 65534); }

// For a user who may not open it, a folder is passed over with status 5, read ahead or not.
TEST(HostReadAhead, AFolderThatCannotBeOpenedIsTheWalksToReport) {
  HostFolder folder;
  MakeTree(folder);
  folder.Dir("d1/locked");
  folder.File("d1/locked/inside.txt");
  if (::geteuid() == 0) {
    ASSERT_EQ(::nftw(folder.path().c_str(), ChownToNobody, 16, FTW_PHYS), 0);
  }
  ASSERT_EQ(::chmod((folder / "d1/locked").c_str(), 0), 0);
  Settle(folder);
  const int code = RunUnprivileged([&] {
    const auto one_thread = WalkOfTree(folder.path(), Layer(false), "*.TXT", false);
    if (!Holds(one_thread, "enter \\D1\\LOCKED: 5") || Holds(one_thread, "INSIDE")) return 1;
    if (!Holds(one_thread, "\\D2\\E11\\F9.TXT")) return 2;
    return WalkOfTree(folder.path(), Layer(true), "*.TXT", false) == one_thread ? 0 : 3;
  });
  ::chmod((folder / "d1/locked").c_str(), 0755);
  EXPECT_EQ(code, 0);
}

TEST(HostReadAhead, ThreadsFollowTheCores) {
  EXPECT_EQ(ReadAhead::ThreadsFor(1), 0u);
  EXPECT_EQ(ReadAhead::ThreadsFor(2), 1u);
  EXPECT_EQ(ReadAhead::ThreadsFor(64), 3u);
}

}  // namespace
}  // namespace morval::host
