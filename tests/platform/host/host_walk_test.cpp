// The host volume keeps the directories of its last walk open: on real folders, a later
// call still sees the tree as it is. The file find's walk holds its own folders and looks
// only at what it needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "platform/dos/disk_services.h"
#include "platform/dos/dos_types.h"
#include "platform/host/host_os.h"
#include "platform/host/host_volume.h"
#include "platform/host/host_walk.h"
#include "support/faulty_host_os.h"
#include "support/host_folder.h"

namespace morval::host {
namespace {

using test::EntryNamed;
using test::HostFolder;
using test::RunUnprivileged;
using test::NamesOf;
using test::ReadAll;
using Names = std::vector<std::string>;

using test::FaultyHostOs;

// Folders last changed long ago, whose alias tables the volume trusts at once.
void SetOldTimes(const std::vector<std::string>& paths) {
  const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const std::string& path : paths) ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0) << path;
}

std::unique_ptr<Volume> Open(const std::string& root, std::shared_ptr<HostOs> os = std::make_shared<SystemHostOs>()) {
  std::string reason;
  auto volume = OpenHostFolder(root, std::move(os), &reason);
  EXPECT_TRUE(volume.ok()) << reason;
  return volume.ok() ? std::move(*volume) : nullptr;
}

// What the file find's walk brings from the directory it stands in, and the status
// that ended the listing.
struct Found {
  Names names;
  std::vector<std::uint8_t> attrs;
  std::vector<WalkEntry> entries;
  int end = 0;
};
Found Listing(TreeWalk& walk) {
  Found found;
  for (;;) {
    auto next = walk.Next();
    if (!next.ok()) {
      found.end = next.status().code();
      return found;
    }
    if (*next == nullptr) return found;
    found.names.push_back((*next)->entry.name);
    found.attrs.push_back((*next)->entry.attr);
    found.entries.push_back(**next);
  }
}
// Enters the subdirectory `name` of a listing.
Status EnterNamed(TreeWalk& walk, const Found& listing, const std::string& name) {
  for (const WalkEntry& e : listing.entries)
    if (e.entry.name == name) return walk.Enter(e);
  return DosError::kFileNotFound;
}
std::unique_ptr<TreeWalk> BeginWalk(Volume& volume, std::string_view pattern) {
  auto walk = volume.BeginWalk(pattern.empty() ? std::nullopt : PatternToFcb(pattern));
  EXPECT_TRUE(walk.ok());
  return walk.ok() ? std::move(*walk) : nullptr;
}

TEST(HostWalk, KeptDirectoriesGiveWayToWhatThePathNamesNow) {
  HostFolder folder;
  folder.Dir("one");
  folder.Dir("one/sub");
  folder.File("one/sub/old.txt");
  SetOldTimes({folder.path(), folder / "one", folder / "one/sub"});
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  EXPECT_EQ(NamesOf(ReadAll(*volume, {"ONE", "SUB"})), (Names{".", "..", "OLD.TXT"}));
  EXPECT_EQ(NamesOf(ReadAll(*volume, {"ONE", "SUB"})), (Names{".", "..", "OLD.TXT"}));  // read again, all of it

  // A kept directory renamed, and another made in its place.
  ASSERT_EQ(::rename((folder / "one").c_str(), (folder / "gone").c_str()), 0);
  Status status;
  ReadAll(*volume, {"ONE", "SUB"}, &status);
  EXPECT_EQ(status, DosError::kPathNotFound);
  folder.Dir("one");
  folder.Dir("one/sub");
  folder.File("one/sub/new.txt");
  EXPECT_EQ(NamesOf(ReadAll(*volume, {"ONE", "SUB"})), (Names{".", "..", "NEW.TXT"}));
  EXPECT_EQ(volume->CheckDirectory({"ONE", "SUB"}), kOk);

  // A kept directory listed again shows what came since.
  folder.File("one/sub/more.txt");
  EXPECT_EQ(NamesOf(ReadAll(*volume, {"ONE", "SUB"})), (Names{".", "..", "MORE.TXT", "NEW.TXT"}));
  // A case twin takes the plain name from a kept directory, which becomes an alias.
  folder.Dir("ONE");
  folder.File("ONE/twin.txt");
  EXPECT_EQ(NamesOf(ReadAll(*volume, {"ONE"})), (Names{".", "..", "TWIN.TXT"}));
  EXPECT_EQ(NamesOf(ReadAll(*volume, {"ONE~1", "SUB"})), (Names{".", "..", "MORE.TXT", "NEW.TXT"}));
  ASSERT_EQ(::unlink((folder / "ONE/twin.txt").c_str()), 0);
  ASSERT_EQ(::rmdir((folder / "ONE").c_str()), 0);
  // Removed while kept: gone for every call.
  ASSERT_EQ(::unlink((folder / "one/sub/new.txt").c_str()), 0);
  ASSERT_EQ(::unlink((folder / "one/sub/more.txt").c_str()), 0);
  ASSERT_EQ(::rmdir((folder / "one/sub").c_str()), 0);
  EXPECT_EQ(volume->CheckDirectory({"ONE", "SUB"}), DosError::kPathNotFound);
  ReadAll(*volume, {"ONE", "SUB"}, &status);
  EXPECT_EQ(status, DosError::kPathNotFound);
  EXPECT_EQ(NamesOf(ReadAll(*volume, {"GONE", "SUB"})), (Names{".", "..", "OLD.TXT"}));
}

// The find's walk holds the folders it went down: a folder moved meanwhile is walked on
// where it went; any other call sees the tree as it is.
TEST(HostWalk, AWalkGoesOnWhereItsFoldersWent) {
  HostFolder folder;
  folder.Dir("a");
  folder.Dir("a/b");
  folder.Dir("a/b/x");
  folder.File("a/b/x/in.txt");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  auto walk = BeginWalk(*volume, "*.*");
  const Found root = Listing(*walk);
  EXPECT_EQ(root.names, (Names{"A"}));
  ASSERT_EQ(EnterNamed(*walk, root, "A"), kOk);
  const Found a = Listing(*walk);
  EXPECT_EQ(a.names, (Names{".", "..", "B"}));
  ASSERT_EQ(EnterNamed(*walk, a, "B"), kOk);
  const Found b = Listing(*walk);
  EXPECT_EQ(b.names, (Names{".", "..", "X"}));
  ASSERT_EQ(::rename((folder / "a").c_str(), (folder / "moved").c_str()), 0);
  folder.File("moved/b/x/new.txt");
  EXPECT_EQ(volume->CheckDirectory({"A"}), DosError::kPathNotFound);  // a call of its own
  ASSERT_EQ(EnterNamed(*walk, b, "X"), kOk);
  EXPECT_EQ(Listing(*walk).names, (Names{".", "..", "IN.TXT", "NEW.TXT"}));
  walk->Leave();
  walk->Leave();
  walk->Leave();
  EXPECT_EQ(Listing(*walk).names, Names{});  // each folder is listed once
}

// Deeper than the descriptors it holds, a walk lets the folders high above go and takes
// them again on its way up, from their children.
TEST(HostWalk, AWalkDeeperThanItsHeldFoldersComesBackUp) {
  HostFolder folder;
  std::string host = folder.path();
  const std::size_t depth = HostTreeWalk::kHeldFolders + 20;
  for (std::size_t level = 0; level < depth; ++level) {
    host += "/d";
    ASSERT_EQ(::mkdir(host.c_str(), 0755), 0);
  }
  folder.Dir("e");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  auto walk = BeginWalk(*volume, "");
  const Found root = Listing(*walk);
  ASSERT_EQ(root.names, (Names{"D", "E"}));
  Found here = root;
  for (std::size_t level = 0; level < depth; ++level) {
    ASSERT_EQ(EnterNamed(*walk, here, "D"), kOk) << level;
    here = Listing(*walk);
  }
  EXPECT_EQ(here.names, (Names{".", ".."}));
  for (std::size_t level = 0; level < depth; ++level) walk->Leave();
  ASSERT_EQ(EnterNamed(*walk, root, "E"), kOk);
  EXPECT_EQ(Listing(*walk).names, (Names{".", ".."}));
}

TEST(HostWalk, PathsDeeperThanTheKeptChainWalkBothWays) {
  HostFolder folder;
  std::string host = folder.path();
  DosPath dos_path;
  for (int level = 0; level < 70; ++level) {
    host += "/d" + std::to_string(level);
    ASSERT_EQ(::mkdir(host.c_str(), 0755), 0);
    dos_path.push_back("D" + std::to_string(level));
  }
  ASSERT_EQ(::close(::open((host + "/deep.txt").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(NamesOf(ReadAll(*volume, dos_path)), (Names{".", "..", "DEEP.TXT"}));
    for (std::size_t depth = dos_path.size(); depth-- > 0;) {
      const DosPath up(dos_path.begin(), dos_path.begin() + static_cast<std::ptrdiff_t>(depth));
      ASSERT_EQ(volume->CheckDirectory(up), kOk) << depth;
    }
  }
  ASSERT_EQ(::rename((host + "/deep.txt").c_str(), (host + "/moved.txt").c_str()), 0);
  EXPECT_EQ(NamesOf(ReadAll(*volume, dos_path)), (Names{".", "..", "MOVED.TXT"}));
}

// The check of a change of directory answers as a listing would, without one.
TEST(HostWalk, CheckDirectoryAnswersAsOpenDirectory) {
  HostFolder folder;
  folder.Dir("dir");
  folder.Dir("dir/inner");
  folder.File("file");
  folder.Link("dir", "link");
  auto os = std::make_shared<FaultyHostOs>();
  auto volume = Open(folder.path(), os);
  ASSERT_TRUE(volume);
  const DosPath paths[] = {{}, {"DIR"}, {"dir", "inner"}, {"DIR", "NOPE"}, {"FILE"}, {"LINK"}, {"NOPE", "DIR"},
                           {"DIR", "INNER", "FILE"}};
  for (const DosPath& path : paths) {
    auto reader = volume->OpenDirectory(path);
    const Status listed = reader.ok() ? kOk : reader.status();
    EXPECT_EQ(volume->CheckDirectory(path), listed) << path.size();
  }
  struct stat inner{};
  ASSERT_EQ(::stat((folder / "dir/inner").c_str(), &inner), 0);
  os->listed.clear();
  EXPECT_EQ(volume->CheckDirectory({"DIR", "INNER"}), kOk);
  EXPECT_EQ(os->listed.count(inner.st_ino), 0u);  // entered, not read
  EXPECT_TRUE(os->calls.empty());
}


TEST(HostWalk, APermissionTakenFromAKeptDirectoryCountsAtOnce) {
  HostFolder folder;
  folder.Dir("outer");
  folder.Dir("outer/inner");
  folder.File("outer/inner/x.txt");
  if (::geteuid() == 0) {
    for (const char* path : {"", "/outer", "/outer/inner", "/outer/inner/x.txt"}) {
      ASSERT_EQ(::chown((folder.path() + path).c_str(), 65534, 65534), 0);
    }
  }
  const std::string outer = folder / "outer";
  const std::string inner = folder / "outer/inner";
  // Changed long ago: their alias tables are trusted, and the kept directories taken again.
  SetOldTimes({folder.path(), outer, inner});
  const int code = RunUnprivileged([&] {
    auto volume = OpenHostFolder(folder.path());
    if (!volume.ok()) return 1;
    Status status;
    if (ReadAll(**volume, {"OUTER", "INNER"}, &status).size() != 3) return 2;
    // No search of the directory on the way: nothing below it may be reached.
    if (::chmod(outer.c_str(), 0600) != 0) return 3;
    ReadAll(**volume, {"OUTER", "INNER"}, &status);
    if (status != DosError::kAccessDenied) return 4;
    if ((*volume)->CheckDirectory({"OUTER", "INNER"}) != DosError::kAccessDenied) return 5;
    if (::chmod(outer.c_str(), 0755) != 0) return 6;
    if ((*volume)->CheckDirectory({"OUTER", "INNER"}) != kOk) return 7;
    // Readable but not searchable: it cannot be listed, nor entered.
    if (::chmod(inner.c_str(), 0644) != 0) return 8;
    ReadAll(**volume, {"OUTER", "INNER"}, &status);
    if (status != DosError::kAccessDenied) return 9;
    if ((*volume)->CheckDirectory({"OUTER", "INNER"}) != DosError::kAccessDenied) return 10;
    if (::chmod(inner.c_str(), 0755) != 0) return 11;
    return ReadAll(**volume, {"OUTER", "INNER"}).size() == 3 ? 0 : 12;
  });
  EXPECT_EQ(code, 0);
}

TEST(HostWalk, TheFindsSearchBringsDirectoriesWholeAndMatchesWithoutAttributes) {
  HostFolder folder;
  folder.Dir("sub");
  folder.Dir("sub/plain");
  folder.Dir("sub/.hidden");
  folder.Dir("sub/keep.txt");  // a directory that matches the pattern
  folder.File("sub/a.txt");
  folder.File("sub/b.dat");
  folder.File("sub/unstattable");
  folder.File("sub/ro.txt", "", 0444);
  folder.Link("plain", "sub/link.txt");
  auto os = std::make_shared<FaultyHostOs>();
  os->fail = {{"StatAt unstattable", EACCES}};
  auto volume = Open(folder.path(), os);
  ASSERT_TRUE(volume);
  auto walk = BeginWalk(*volume, "*.TXT");
  ASSERT_EQ(EnterNamed(*walk, Listing(*walk), "SUB"), kOk);
  const Found found = Listing(*walk);
  EXPECT_EQ(found.names, (Names{".", "..", "HIDDEN~1", "A.TXT", "KEEP.TXT", "LINK.TXT", "PLAIN", "RO.TXT"}));
  EXPECT_EQ(found.attrs, (std::vector<std::uint8_t>{AttrDirectory, AttrDirectory, AttrDirectory | AttrHidden, 0,
                                                    AttrDirectory, 0, AttrDirectory, 0}));
  std::vector<bool> read;
  for (const WalkEntry& e : found.entries) read.push_back(e.attr_read);
  EXPECT_EQ(read, (std::vector<bool>{true, true, true, false, true, false, true, false}));
  EXPECT_EQ(found.end, 0);  // the file that cannot be looked at was not wanted
  EXPECT_EQ(os->calls.count("StatAt b.dat"), 0u);
  EXPECT_EQ(os->calls.count("StatAt unstattable"), 0u);
  for (const char* file : {"a.txt", "ro.txt", "link.txt", "b.dat"}) {
    EXPECT_EQ(os->calls.count(std::string("GetXattrAt ") + file), 0u) << file;
  }
  EXPECT_EQ(os->calls["GetXattrAt plain"], 1);

  // No names wanted: the directories alone; a wanted file that cannot be looked at ends it.
  walk = BeginWalk(*volume, "");
  EXPECT_EQ(Listing(*walk).names, (Names{"SUB"}));
  walk = BeginWalk(*volume, "");
  ASSERT_EQ(EnterNamed(*walk, Listing(*walk), "SUB"), kOk);
  EXPECT_EQ(Listing(*walk).names, (Names{".", "..", "HIDDEN~1", "KEEP.TXT", "PLAIN"}));
  walk = BeginWalk(*volume, "UNSTAT*");
  ASSERT_EQ(EnterNamed(*walk, Listing(*walk), "SUB"), kOk);
  const Found stopped = Listing(*walk);
  EXPECT_EQ(stopped.names, (Names{".", "..", "HIDDEN~1", "KEEP.TXT", "PLAIN"}));
  EXPECT_EQ(stopped.end, 5);
}

}  // namespace
}  // namespace morval::host
