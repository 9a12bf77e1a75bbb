// The host volume keeps the directories of its last walk open: on real folders, a later
// call still sees the tree as it is, and a search of the file find looks only at what it
// needs.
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

// The names the file find's search brings from `directory` of drive D, and the status
// that ended it.
struct Found {
  Names names;
  std::vector<std::uint8_t> attrs;
  int end = 0;
};
Found WalkSearch(Dos& dos, std::string_view directory, std::string_view pattern) {
  Found found;
  FindRecord rec;
  const auto names = pattern.empty() ? std::nullopt : PatternToFcb(pattern);
  for (dos.FindFirstDirOrMatch(directory, names, rec); dos.FindStatus == 0; dos.FindNextEntry(rec)) {
    found.names.push_back(rec.name.str());
    found.attrs.push_back(rec.attr);
  }
  found.end = dos.FindStatus;
  return found;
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

// The steps of a walk of the tree go on from the directories the step before reached, as
// a walker that holds them open; any other call sees the tree as it is.
TEST(HostWalk, AWalkGoesOnWhereItsDirectoriesWent) {
  HostFolder folder;
  folder.Dir("a");
  folder.Dir("a/b");
  folder.Dir("a/b/x");
  folder.File("a/b/x/in.txt");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  const auto step = [&](const DosPath& dir, Status* status = nullptr) {
    auto reader = volume->OpenWalkStep(dir);
    if (status != nullptr) *status = reader.ok() ? kOk : reader.status();
    Names names;
    if (!reader.ok()) return names;
    for (auto next = (*reader)->Next(); next.ok() && next->has_value(); next = (*reader)->Next()) {
      names.push_back((*next)->name);
    }
    return names;
  };
  EXPECT_EQ(step({}), (Names{"A"}));
  EXPECT_EQ(step({"A"}), (Names{".", "..", "B"}));
  EXPECT_EQ(step({"A", "B"}), (Names{".", "..", "X"}));
  ASSERT_EQ(::rename((folder / "a").c_str(), (folder / "moved").c_str()), 0);
  folder.File("moved/b/x/new.txt");
  // The walk holds A and B: its next step still lists what lies below them now.
  EXPECT_EQ(step({"A", "B", "X"}), (Names{".", "..", "IN.TXT", "NEW.TXT"}));
  // A step's own directory is always looked at afresh.
  Status status;
  step({"A", "B"}, &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(volume->CheckDirectory({"A"}), DosError::kPathNotFound);  // a call of its own
  step({"A", "B", "X"}, &status);
  EXPECT_EQ(status, DosError::kPathNotFound);  // its step before did not reach them
  EXPECT_EQ(step({"MOVED", "B", "X"}), (Names{".", "..", "IN.TXT", "NEW.TXT"}));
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
  Dos dos;
  dos.Mount('D', std::move(volume));
  dos.SelectDrive('D');

  const Found found = WalkSearch(dos, "\\SUB\\", "*.TXT");
  EXPECT_EQ(found.names, (Names{".", "..", "HIDDEN~1", "A.TXT", "KEEP.TXT", "LINK.TXT", "PLAIN", "RO.TXT"}));
  EXPECT_EQ(found.attrs, (std::vector<std::uint8_t>{AttrDirectory, AttrDirectory, AttrDirectory | AttrHidden, 0,
                                                    AttrDirectory, 0, AttrDirectory, 0}));
  EXPECT_EQ(found.end, 18);  // the file that cannot be looked at was not wanted
  EXPECT_EQ(os->calls.count("StatAt b.dat"), 0u);
  EXPECT_EQ(os->calls.count("StatAt unstattable"), 0u);
  for (const char* file : {"a.txt", "ro.txt", "link.txt", "b.dat"}) {
    EXPECT_EQ(os->calls.count(std::string("GetXattrAt ") + file), 0u) << file;
  }
  EXPECT_EQ(os->calls["GetXattrAt plain"], 1);

  // No names wanted: the directories alone; a wanted file that cannot be looked at ends it.
  EXPECT_EQ(WalkSearch(dos, "\\SUB", "").names, (Names{".", "..", "HIDDEN~1", "KEEP.TXT", "PLAIN"}));
  const Found stopped = WalkSearch(dos, "SUB\\", "UNSTAT*");
  EXPECT_EQ(stopped.names, (Names{".", "..", "HIDDEN~1", "KEEP.TXT", "PLAIN"}));
  EXPECT_EQ(stopped.end, 5);
  EXPECT_EQ(WalkSearch(dos, "\\", "").names, (Names{"SUB"}));
  EXPECT_EQ(WalkSearch(dos, "\\NOPE\\", "*.*").end, 3);
}

}  // namespace
}  // namespace morval::host
