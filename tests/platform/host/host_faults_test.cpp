// Failures of the operating system, made to happen through the OS-call layer, on real
// folders: each becomes its DOS status and leaves nothing half-changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "platform/dos/disk_services.h"
#include "platform/dos/dos_types.h"
#include "platform/host/host_alias_cache.h"
#include "platform/host/host_os.h"
#include "platform/host/host_volume.h"
#include "support/faulty_host_os.h"
#include "support/host_folder.h"

namespace morval::host {
namespace {

using test::EntryNamed;
using test::HostFolder;
using test::NamesOf;
using test::ReadAll;

using test::FaultyHostOs;

class HostFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(022);
    os_ = std::make_shared<FaultyHostOs>();
  }
  void TearDown() override { ::umask(old_umask_); }
  std::unique_ptr<Volume> Open() {
    std::string reason;
    auto volume = OpenHostFolder(folder_.path(), os_, &reason);
    EXPECT_TRUE(volume.ok()) << reason;
    return volume.ok() ? std::move(*volume) : nullptr;
  }
  bool NeedXattrs() { return folder_.HasUserXattrs(); }

  HostFolder folder_;
  std::shared_ptr<FaultyHostOs> os_;
  mode_t old_umask_ = 022;
};

TEST_F(HostFaults, AttributeThatCannotBeStoredChangesNothing) {
  folder_.File("doc.txt");
  auto volume = Open();
  ASSERT_TRUE(volume);
  for (const int err : {ENOTSUP, ENOSPC, EDQUOT, EACCES, EPERM}) {
    os_->fail = {{"SetXattr", err}};
    os_->changes.clear();
    EXPECT_EQ(volume->SetAttributes({}, "DOC.TXT", AttrReadOnly | AttrHidden | AttrArchive), DosError::kAccessDenied)
        << err;
    EXPECT_EQ(folder_.Mode("doc.txt"), 0644) << err;  // the read-only half was not done either
    EXPECT_FALSE(folder_.Dosattrib("doc.txt")) << err;
    EXPECT_EQ(os_->changes, std::vector<std::string>{"setxattr 0x23"}) << err;
  }
  os_->fail = {{"SetXattr", EROFS}};
  EXPECT_EQ(volume->SetAttributes({}, "DOC.TXT", AttrHidden | AttrArchive), DosError::kWriteProtected);
  os_->fail = {{"SetXattr", EIO}};
  EXPECT_EQ(volume->SetAttributes({}, "DOC.TXT", AttrHidden | AttrArchive), DosError::kGeneralFailure);
}

TEST_F(HostFaults, ReadOnlyNeedsNoAttributeStorage) {
  folder_.File("doc.txt");
  auto volume = Open();
  ASSERT_TRUE(volume);
  os_->fail = {{"SetXattr", ENOTSUP}};
  EXPECT_EQ(volume->SetAttributes({}, "DOC.TXT", AttrReadOnly | AttrArchive), kOk);
  EXPECT_EQ(folder_.Mode("doc.txt"), 0444);
  EXPECT_EQ(os_->changes, std::vector<std::string>{"chmod 444"});
}

TEST_F(HostFaults, FailedModeChangeTakesTheAttributeBack) {
  if (!NeedXattrs()) GTEST_SKIP() << "the temp file system keeps no user extended attributes";
  folder_.File("new.txt");
  folder_.File("had.txt");
  ASSERT_EQ(::setxattr((folder_ / "had.txt").c_str(), "user.DOSATTRIB", "0x2020", 6, 0), 0);
  auto volume = Open();
  ASSERT_TRUE(volume);
  os_->fail = {{"Chmod", EPERM}};
  EXPECT_EQ(volume->SetAttributes({}, "NEW.TXT", AttrReadOnly | AttrHidden | AttrArchive), DosError::kAccessDenied);
  EXPECT_EQ(folder_.Mode("new.txt"), 0644);
  EXPECT_FALSE(folder_.Dosattrib("new.txt"));
  EXPECT_EQ(os_->changes, (std::vector<std::string>{"setxattr 0x23", "chmod 444", "removexattr"}));

  EXPECT_EQ(volume->SetAttributes({}, "HAD.TXT", AttrReadOnly | AttrSystem), DosError::kAccessDenied);
  EXPECT_EQ(folder_.Mode("had.txt"), 0644);
  EXPECT_EQ(folder_.Dosattrib("had.txt"), "0x2020");
}

TEST_F(HostFaults, ReadOnlyFileIsWritableOnlyForTheMoment) {
  if (!NeedXattrs()) GTEST_SKIP() << "the temp file system keeps no user extended attributes";
  folder_.File("locked.txt", "", 0444);
  auto volume = Open();
  ASSERT_TRUE(volume);
  os_->fail = {{"SetXattrUnlessWritable", EACCES}};
  ASSERT_EQ(volume->SetAttributes({}, "LOCKED.TXT", AttrReadOnly | AttrHidden | AttrArchive), kOk);
  EXPECT_EQ(os_->changes, (std::vector<std::string>{"setxattr 0x23", "chmod 644", "setxattr 0x23", "chmod 444"}));
  EXPECT_EQ(folder_.Mode("locked.txt"), 0444);
  EXPECT_EQ(folder_.Dosattrib("locked.txt"), "0x23");

  // Clearing read-only as well: the attribute goes in first, then the mode.
  os_->changes.clear();
  ASSERT_EQ(volume->SetAttributes({}, "LOCKED.TXT", AttrSystem), kOk);
  EXPECT_EQ(os_->changes, (std::vector<std::string>{"setxattr 0x4", "chmod 644", "setxattr 0x4", "chmod 444",
                                                    "chmod 644"}));
  EXPECT_EQ(folder_.Mode("locked.txt"), 0644);
}

TEST_F(HostFaults, ListingFailuresBecomeStatuses) {
  folder_.Dir("sub");
  folder_.File("a.txt");
  folder_.File("unstattable");
  folder_.File("z.txt");
  auto volume = Open();
  ASSERT_TRUE(volume);
  Status status;
  os_->fail = {{"ListNames", EACCES}};
  ReadAll(*volume, {}, &status);
  EXPECT_EQ(status, DosError::kAccessDenied);
  os_->fail = {{"ListNames", EIO}};
  ReadAll(*volume, {}, &status);
  EXPECT_EQ(status, DosError::kGeneralFailure);
  os_->fail = {{"OpenDirectory", EACCES}};
  ReadAll(*volume, {"SUB"}, &status);
  EXPECT_EQ(status, DosError::kAccessDenied);
  os_->fail = {{"OpenDirectory", ENOENT}};  // gone between listing and entering
  ReadAll(*volume, {"SUB"}, &status);
  EXPECT_EQ(status, DosError::kPathNotFound);

  // An entry that cannot be looked at stops the reader there; the entries before it stand.
  os_->fail = {{"StatAt unstattable", EACCES}};
  const auto entries = ReadAll(*volume, {}, &status);
  EXPECT_EQ(status, DosError::kAccessDenied);
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"A.TXT", "SUB"}));
  // One that has gone is left out.
  os_->fail = {{"StatAt unstattable", ENOENT}};
  EXPECT_EQ(NamesOf(ReadAll(*volume, {}, &status)), (std::vector<std::string>{"A.TXT", "SUB", "Z.TXT"}));
  EXPECT_EQ(status, kOk);
}

TEST_F(HostFaults, UnreadableAttributeLeavesTheDerivedBits) {
  folder_.File(".hidden");
  folder_.File("plain");
  auto volume = Open();
  ASSERT_TRUE(volume);
  os_->fail = {{"GetXattrAt", EACCES}};
  const auto entries = ReadAll(*volume, {});
  EXPECT_EQ(EntryNamed(entries, "HIDDEN~1")->attr, AttrHidden | AttrArchive);
  EXPECT_EQ(EntryNamed(entries, "PLAIN")->attr, AttrArchive);
}

// A search tests each name against its pattern first: an entry whose names fail it is
// never looked at, so what a look would find (a refusal, a link to nowhere, an attribute
// that cannot be read) changes nothing; the entries whose names pass are looked at as
// before, for the mask may exclude them.
TEST_F(HostFaults, ASearchLooksOnlyAtEntriesWhoseNamesPass) {
  folder_.File("a.txt");
  folder_.File("b.dat");
  folder_.File("Long Name File.txt");
  folder_.File(".hidden.txt");
  folder_.File("unstattable.dat");
  folder_.File("unreadable.dat");
  folder_.Dir("sub");
  folder_.Link("/nowhere/at/all", "gone.lnk");
  os_->fail = {{"StatAt unstattable.dat", EACCES}, {"GetXattrAt unreadable.dat", EACCES}};
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    bool long_names;
    std::vector<std::string> found;
    DosStatusCode end;                    // the status after the last match
    std::set<std::string> looked_at;      // host names stat-ed or whose attribute was read
  };
  const std::set<std::string> txt = {"a.txt", "Long Name File.txt", ".hidden.txt"};
  const Case cases[] = {
      {"D:*.QQQ", AttrAnyEntry, false, {}, 18, {}},
      {"D:*.TXT", 0, false, {"LONGNA~1.TXT", "A.TXT"}, 18, txt},
      {"D:*.TXT", AttrHidden, false, {"HIDDEN~1.TXT", "LONGNA~1.TXT", "A.TXT"}, 18, txt},
      {"D:*.LNK", 0, false, {"GONE.LNK"}, 18, {"gone.lnk"}},
      {"D:S*.*", 0, false, {}, 18, {"sub"}},
      {"D:S*.*", AttrDirectory, false, {"SUB"}, 18, {"sub"}},
      {"D:UNR*.*", 0, false, {"UNREAD~1.DAT"}, 18, {"unreadable.dat"}},
      {"D:Long*", 0, true, {"LONGNA~1.TXT"}, 18, {"Long Name File.txt"}},
      {"D:LONGNA~1.*", 0, true, {"LONGNA~1.TXT"}, 18, {"Long Name File.txt"}},
      {"D:*.qqq", 0, true, {}, 18, {}},
      // An entry whose name passes but that cannot be looked at still stops the search.
      {"D:U*.DAT", 0, false, {"UNREAD~1.DAT"}, 5, {"unreadable.dat", "unstattable.dat"}},
  };
  for (const Case& c : cases) {
    Dos dos;
    dos.Mount('D', Open());
    dos.MatchLongNames(c.long_names);
    os_->calls.clear();
    std::vector<std::string> found;
    FindRecord rec;
    for (dos.FindFirstEntry(c.pattern, c.mask, rec); dos.FindStatus == 0; dos.FindNextEntry(rec)) {
      found.push_back(rec.name.str());
    }
    EXPECT_EQ(found, c.found) << c.pattern;
    EXPECT_EQ(dos.FindStatus, c.end) << c.pattern;
    std::set<std::string> looked_at;
    for (const auto& [call, times] : os_->calls) {
      for (const std::string prefix : {"StatAt ", "GetXattrAt "}) {
        if (call.starts_with(prefix)) looked_at.insert(call.substr(prefix.size()));
      }
    }
    EXPECT_EQ(looked_at, c.looked_at) << c.pattern;
  }
}

// An entry removed between the listing and its look is left out of the search, and one
// that no name of the search passes goes unnoticed.
TEST_F(HostFaults, ASearchLeavesOutWhatWasRemovedMeanwhile) {
  folder_.File("a.txt");
  folder_.File("b.txt");
  folder_.File("c.dat");
  folder_.File("d.txt");
  Dos dos;
  dos.Mount('D', Open());
  FindRecord rec;
  dos.FindFirstEntry("D:*.TXT", 0, rec);
  ASSERT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(rec.name.str(), "A.TXT");
  ASSERT_EQ(::unlink((folder_ / "b.txt").c_str()), 0);
  ASSERT_EQ(::unlink((folder_ / "c.dat").c_str()), 0);
  dos.FindNextEntry(rec);
  ASSERT_EQ(dos.FindStatus, 0);
  EXPECT_EQ(rec.name.str(), "D.TXT");
  dos.FindNextEntry(rec);
  EXPECT_EQ(dos.FindStatus, 18);
}

TEST_F(HostFaults, AliasTablesAreKeptUntilTheDirectoryChanges) {
  folder_.Dir("Program Files");
  folder_.Dir("Program Files/sub");
  folder_.File("Program Files/sub/x.txt");
  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder_.path().c_str(), old_times, 0), 0);
  auto volume = Open();
  ASSERT_TRUE(volume);
  const auto lists_of_a_walk = [&] {
    const int before = os_->list_calls;
    EXPECT_EQ(ReadAll(*volume, {"PROGRA~1", "SUB"}).size(), 3u);
    return os_->list_calls - before;
  };
  EXPECT_EQ(lists_of_a_walk(), 3);
  // The root, changed long ago, is not read again; "Program Files", changed a moment
  // ago, is; the listed directory always is.
  EXPECT_EQ(lists_of_a_walk(), 2);
  os_->clock_shift.tv_sec = 3600;  // an hour on, every directory has settled
  EXPECT_EQ(lists_of_a_walk(), 2);
  EXPECT_EQ(lists_of_a_walk(), 1);

  // A new name that sorts first is seen (the directory's new time says so) and takes the
  // next free alias: the names already known keep theirs for the rest of the run.
  folder_.Dir("Program Archive");
  const struct timespec new_times[2] = {{1100000000, 0}, {1100000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder_.path().c_str(), new_times, 0), 0);
  Status status;
  EXPECT_EQ(ReadAll(*volume, {"PROGRA~1", "SUB"}, &status).size(), 3u);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(ReadAll(*volume, {"PROGRA~2"}).size(), 2u);
}

// A damaged file system may list a name twice: the table still gives no short name
// twice, whether the names are their own short names or not.
TEST(HostAliasTable, ANameListedTwiceHasTwoShortNames) {
  struct Case {
    std::vector<std::string> listed;
    std::vector<std::string> short_names;
  } cases[] = {
      {{"A.TXT", "B", "A.TXT"}, {"A.TXT", "A~1.TXT", "B"}},
      {{"a.txt", "a.txt"}, {"A.TXT", "A~1.TXT"}},
  };
  for (const auto& c : cases) {
    std::vector<ListedName> listed;
    for (const std::string& name : c.listed) listed.push_back({name, true});
    const AliasTable table(std::move(listed));
    std::vector<std::string> short_names;
    for (std::size_t i = 0; i < table.size(); ++i) short_names.push_back(table.short_name(i));
    EXPECT_EQ(short_names, c.short_names) << c.listed[0];
  }
}

TEST_F(HostFaults, OnlyTheLastDirectoriesUsedAreKept) {
  for (const char* name : {"one", "two", "three"}) folder_.Dir(name);
  auto volume = Open();
  ASSERT_TRUE(volume);
  os_->clock_shift.tv_sec = 3600;  // every table settled
  AliasCache cache(2);
  const auto lists_for = [&](const std::string& name) {
    const int fd = ::open((folder_ / name).c_str(), O_RDONLY | O_DIRECTORY);
    struct stat st{};
    ::fstat(fd, &st);
    const int before = os_->list_calls;
    EXPECT_TRUE(cache.TableOf(*os_, fd, st).ok());
    ::close(fd);
    return os_->list_calls - before;
  };
  EXPECT_EQ(lists_for("one"), 1);
  EXPECT_EQ(lists_for("two"), 1);
  EXPECT_EQ(lists_for("one"), 0);
  EXPECT_EQ(lists_for("three"), 1);  // pushes out "two", used longest ago
  EXPECT_EQ(lists_for("one"), 0);
  EXPECT_EQ(lists_for("two"), 1);  // pushes out "three"
  EXPECT_EQ(lists_for("one"), 0);
  EXPECT_EQ(lists_for("three"), 1);
}

TEST_F(HostFaults, FiguresOfEveryGeometry) {
  auto volume = Open();
  ASSERT_TRUE(volume);
  struct Case {
    unsigned long frsize, bsize;
    std::uint64_t blocks, avail;
    DiskFigures figures;
  } cases[] = {
      {4096, 4096, 1000, 250, {512, 8, 1000, 250}},
      {65536, 65536, 3, 1, {512, 128, 3, 1}},
      {512, 512, 7, 7, {512, 1, 7, 7}},
      {256, 256, 1001, 11, {512, 1, 500, 5}},  // smaller than a sector: counted in sectors
      {1000, 1000, 1024, 512, {512, 1, 2000, 1000}},
      {0, 4096, 10, 5, {512, 8, 10, 5}},  // no fragment size: the block size
      {4096, 4096, 1ull << 40, 1ull << 39, {512, 8, 1ull << 40, 1ull << 39}},  // unclamped
  };
  for (const auto& c : cases) {
    struct statvfs vfs{};
    vfs.f_frsize = c.frsize;
    vfs.f_bsize = c.bsize;
    vfs.f_blocks = c.blocks;
    vfs.f_bavail = c.avail;
    vfs.f_bfree = c.avail + 1;
    os_->vfs = vfs;
    auto figures = volume->Figures({});
    ASSERT_TRUE(figures.ok());
    EXPECT_EQ(figures->bytes_per_sector, c.figures.bytes_per_sector) << c.frsize;
    EXPECT_EQ(figures->sectors_per_cluster, c.figures.sectors_per_cluster) << c.frsize;
    EXPECT_EQ(figures->total_clusters, c.figures.total_clusters) << c.frsize;
    EXPECT_EQ(figures->free_clusters, c.figures.free_clusters) << c.frsize;
  }
}

TEST(HostFat, TheRealByteIsReadAndWritten) {
  HostFolder folder;
  folder.File("io.sys");
  folder.Dir("dos");
  const auto ino = [&](const std::string& name) {
    struct stat st{};
    ::stat((folder / name).c_str(), &st);
    return st.st_ino;
  };
  auto os = std::make_shared<FaultyHostOs>();
  os->fat_driver = true;
  os->fat_bytes[ino("io.sys")] = 0xC7;  // R H S A and the two high bits
  os->fat_bytes[ino("dos")] = 0x02;
  auto volume = OpenHostFolder(folder.path(), os);
  ASSERT_TRUE(volume.ok());
  const auto entries = ReadAll(**volume, {});
  EXPECT_EQ(EntryNamed(entries, "IO.SYS")->attr, 0xC7);
  EXPECT_EQ(EntryNamed(entries, "DOS")->attr, 0x12);

  ASSERT_EQ((*volume)->SetAttributes({}, "IO.SYS", AttrArchive), kOk);
  ASSERT_EQ((*volume)->SetAttributes({}, "DOS", AttrReadOnly), kOk);
  EXPECT_EQ(os->fat_written, (std::vector<std::uint32_t>{0xE0, 0x11}));  // kind and high bits kept
  EXPECT_TRUE(os->changes.empty());  // neither mode nor extended attribute touched
  EXPECT_EQ(folder.Mode("io.sys"), 0644);
}

}  // namespace
}  // namespace morval::host
