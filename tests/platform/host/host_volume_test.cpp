// The host folder volume on real folders under /tmp.
#include "platform/host/host_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/dos/disk_services.h"
#include "platform/dos/dos_types.h"
#include "support/host_folder.h"
#include "support/shell.h"

namespace morval::host {
namespace {

using test::EntryNamed;
using test::HostFolder;
using test::RunUnprivileged;
using test::NamesOf;
using test::ReadAll;
using test::RunShell;
using test::ShellQuote;

// Runs HostVolume against real host folders: most tests build a tree with HostFolder, open a
// volume on its root, and compare listings, attribute changes, path mapping and disk figures with
// what the host reports. Names go in as host bytes and come out as short DOS names, which the
// tests feed back through SetAttributes; the mode of the host file then shows which file was
// reached. Attributes come from permissions, leading dots and a user extended attribute, so some
// tests need a file system that keeps those. A failed open is recorded here but still returns a
// null pointer, so callers assert the volume before using it.
std::unique_ptr<HostVolume> Open(const std::string& root) {
  std::string reason;
  Status status;
  auto volume = HostVolume::Open(root, std::make_shared<SystemHostOs>(), status, &reason);
  EXPECT_TRUE(volume) << reason;
  return volume;
}

// A folder of names that need every alias rule, in byte order of the host names.
struct AliasCase {
  // Raw bytes of the host name, which need not be valid UTF-8. Both members are bare pointers, so
  // the strings must outlive the case.
  const char* host;
  const char* dos;
};
// The order is also the expected listing order, and it settles the numbers. PROGRA~1 is a real
// name here, so "Program Files" has to take ~2. The last two names both shrink to two underscores,
// one for each three-byte character or each invalid byte, and so get ~1 and ~2 in turn.
constexpr AliasCase kAliasFolder[] = {
    {".profile", "PROFIL~1"},
    {"A.TXT", "A.TXT"},
    {"PROGRA~1", "PROGRA~1"},
    {"Program Files", "PROGRA~2"},
    {"README", "README"},
    {"a.txt", "A~1.TXT"},
    {"hot+cold", "HOT_CO~1"},
    {"many...dots.x", "MANYDO~1.X"},
    {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__~1.TXT"},
    {"\xFF\xFE.txt", "__~2.TXT"},
};

void MakeAliasFolder(const HostFolder& folder) {
  for (const auto& c : kAliasFolder) folder.File(c.host, c.host);
}

// The two volumes are opened separately and must agree, so an alias may depend on what the folder
// holds but not on anything one volume remembers.
TEST(HostVolume, ListsInByteOrderWithStableAliases) {
  HostFolder folder;
  MakeAliasFolder(folder);
  std::vector<std::string> expected;
  for (const auto& c : kAliasFolder) expected.push_back(c.dos);

  auto first = Open(folder.path());
  auto second = Open(folder.path());  // another run of the program
  ASSERT_TRUE(first && second);
  EXPECT_EQ(NamesOf(ReadAll(*first, {})), expected);  // the root has no "." or ".."
  EXPECT_EQ(NamesOf(ReadAll(*second, {})), expected);
}

// The long names a listing of the root gives, in its order.
std::vector<std::string> ListedLongNames(HostVolume& volume) {
  std::vector<std::string> listed;
  auto reader = volume.OpenDirectory({});
  EXPECT_TRUE(reader.ok());
  // The expectation above does not stop the function, so this return keeps a failed reader from
  // being used.
  if (!reader.ok()) return listed;
  // Ends at the first error as well as at the end of the directory, so an error shows up as a list
  // that is too short.
  for (auto next = (*reader)->Next(); next.ok() && next->has_value(); next = (*reader)->Next()) {
    // Asked for while the entry is still the reader's current one, before the loop steps on.
    const auto& long_name = (*reader)->LongNameOf(**next);
    EXPECT_TRUE(long_name);
    if (long_name) listed.push_back(long_name->utf8);
  }
  return listed;
}

// Names that share their first eight bytes or more are ordered by the bytes after them,
// in a small directory and in a large one.
TEST(HostVolume, ListsNamesThatBeginAlikeInByteOrder) {
  // "samefirs" is exactly eight bytes and a prefix of most of the others, "samefir" is one byte
  // shorter, and "samefirsT" differs from "samefirst7" at the ninth byte. A comparison of the
  // first eight bytes alone would leave most of these tied.
  std::vector<std::string> few = {"samefirst8b", "samefirs", "samefirst8", "samefirst\xC3\xA9",
                                        "samefirsT",   "samefir",  "samefirst7", "samefirst8a"};
  std::vector<std::string> many = few;
  for (int i = 0; i < 300; ++i) {
    // 7919 and 1000 share no factor, so the 300 numbers are all different and come in scattered
    // order: 0, 919, 838 and so on. With five names for each, the large folder holds 1,508 files.
    const std::string n = std::to_string(i * 7919 % 1000);
    for (const std::string& name : {"samefirst8" + n, n + ".t", "\xC3\xA9" + n, "Z" + n, "longer prefix " + n}) {
      many.push_back(name);
    }
  }
  for (const auto* names : {&few, &many}) {
    HostFolder folder;
    for (const auto& name : *names) folder.File(name, "");
    auto volume = Open(folder.path());
    ASSERT_TRUE(volume);
    std::vector<std::string> expected = *names;
    // std::string compares its bytes as unsigned values, so names that begin with 0xC3 sort after
    // the ASCII ones, as byte order demands.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(ListedLongNames(*volume), expected) << names->size() << " names";
  }
}

TEST(HostVolume, EveryAliasLeadsBackToItsFile) {
  HostFolder folder;
  MakeAliasFolder(folder);
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  for (const auto& c : kAliasFolder) {
    // Setting read-only through the alias takes the write bits from one host file, and its mode
    // proves which one. The second change below gives them back before the next alias is tried.
    EXPECT_EQ(volume->SetAttributes({}, c.dos, AttrArchive | AttrReadOnly), kOk) << c.dos;
    EXPECT_EQ(folder.Mode(c.host), 0444) << c.host;
    // Typed in small letters, the alias finds the same file.
    std::string typed = c.dos;
    for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(volume->SetAttributes({}, typed, AttrArchive), kOk) << typed;
    EXPECT_EQ(folder.Mode(c.host), 0644) << c.host;
  }
}

// A name typed in small letters, as a user may type an alias.
std::string Typed(std::string dos) {
  // tolower is defined for unsigned char values and EOF; without the inner cast, a byte above 0x7F
  // could reach it as a negative number.
  for (char& ch : dos) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return dos;
}

// Folders whose names are all their own short names, and names that only look like
// 8.3 names beside them: each listed under its short name, each short name leading
// back to its own file.
TEST(HostVolume, OwnShortNamesAndNamesThatOnlyLookLikeThem) {
  struct Case {
    const char* what;
    std::vector<AliasCase> names;  // in byte order of the host names
  };
  // A name that already is a valid short name keeps it, whatever its place in the order. "A.B.C"
  // sorts before "AB~1.C", yet gets AB~2.C because the later file owns ~1. "readme" alone simply
  // becomes README, while "a.txt" beside A.TXT must take a numbered alias.
  std::vector<Case> cases = {
      {"all their own", {{"A.TXT", "A.TXT"}, {"B", "B"}, {"PROGRA~1", "PROGRA~1"}, {"Z.Y", "Z.Y"}}},
      {"a twin in small letters", {{"A.TXT", "A.TXT"}, {"a.txt", "A~1.TXT"}}},
      {"small letters alone", {{"readme", "README"}}},
      {"two dots, beside the alias they would take", {{"A.B.C", "AB~2.C"}, {"AB~1.C", "AB~1.C"}}},
      {"an extension of four", {{"A.TXT", "A.TXT"}, {"A.TXTX", "A~1.TXT"}}},
      {"a leading dot", {{".A", "A~1"}, {"A", "A"}}},
  };
  // Enough names for the larger folder's way of sorting them.
  std::vector<std::string> many;
  // 7 and 300 share no factor, so i * 7 % 300 gives each number from 0 to 299 once: i = 43 gives
  // 301 % 300 = 1, thus F1001.DAT. The files are F1000.DAT to F1299.DAT, out of order until the
  // sort.
  for (int i = 0; i < 300; ++i) many.push_back("F" + std::to_string(1000 + i * 7 % 300) + ".DAT");
  std::sort(many.begin(), many.end());
  Case large{"300 names of their own", {}};
  // The case keeps pointers into the strings of many, so that vector must be sorted before this
  // and stay untouched until the loop below is done.
  for (const std::string& name : many) large.names.push_back({name.c_str(), name.c_str()});
  cases.push_back(large);
  for (const auto& c : cases) {
    HostFolder folder;
    std::vector<std::string> expected;
    for (const auto& name : c.names) {
      folder.File(name.host, name.host);
      expected.push_back(name.dos);
    }
    auto volume = Open(folder.path());
    ASSERT_TRUE(volume);
    EXPECT_EQ(NamesOf(ReadAll(*volume, {})), expected) << c.what;
    for (const auto& name : c.names) {
      EXPECT_EQ(volume->SetAttributes({}, Typed(name.dos), AttrArchive | AttrReadOnly), kOk) << c.what << ": " << name.dos;
      EXPECT_EQ(folder.Mode(name.host), 0444) << c.what << ": " << name.host;
    }
  }
}

// Entries kept from a listing, as the browser keeps a page of them, are each changed by
// their own slot: the one file each names, whatever was listed after it.
TEST(HostVolume, EachKeptEntryIsChangedByItsOwnSlot) {
  HostFolder folder;
  const AliasCase names[] = {{"Program Files", "PROGRA~1"}, {"one", "ONE"}, {"three", "THREE"}, {"two", "TWO"}};
  for (const auto& name : names) folder.File(name.host);
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  // The whole listing is taken first, so the slots are used after the reading has moved past their
  // entries.
  const std::vector<DirEntry> listed = ReadAll(*volume, {});
  ASSERT_EQ(listed.size(), std::size(names));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].name, names[i].dos);
    EXPECT_EQ(volume->ChangeEntry({}, listed[i].slot, AttrArchive | AttrReadOnly), kOk) << names[i].dos;
    // After step i the files 0 to i are read-only and the later ones still writable. With i = 1
    // the modes must be 0444, 0444, 0644, 0644; a slot that led to another file would break the
    // pattern at once.
    for (std::size_t j = 0; j < listed.size(); ++j) {
      EXPECT_EQ(folder.Mode(names[j].host), j <= i ? 0444 : 0644) << names[i].dos << " changed, " << names[j].host;
    }
  }
}

// A long name that comes into a folder of names of their own gets an alias that none of
// them has.
TEST(HostVolume, ALongNameJoinsAFolderOfOwnShortNames) {
  HostFolder folder;
  folder.File("PROGRA~1");
  folder.File("README");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  // This listing makes the volume see the folder before the long name arrives, so the next one has
  // to take in a change.
  EXPECT_EQ(NamesOf(ReadAll(*volume, {})), (std::vector<std::string>{"PROGRA~1", "README"}));
  folder.File("Program Files");
  // In byte order "PROGRA~1" comes before "Program Files", because capital R sorts before small r.
  // The aliases happen to follow the same order.
  EXPECT_EQ(NamesOf(ReadAll(*volume, {})), (std::vector<std::string>{"PROGRA~1", "PROGRA~2", "README"}));
  EXPECT_EQ(volume->SetAttributes({}, "progra~2", AttrArchive | AttrReadOnly), kOk);
  EXPECT_EQ(folder.Mode("Program Files"), 0444);
  EXPECT_EQ(folder.Mode("PROGRA~1"), 0644);
}

TEST(HostVolume, DirectoriesByAlias) {
  HostFolder folder;
  folder.Dir("Program Files");
  folder.Dir("Program Files/Common Files");
  folder.File("Program Files/Common Files/setup.exe", "MZ");
  // Created last, but its name is its own short name, so "Program Files" becomes PROGRA~2 all the
  // same.
  folder.Dir("PROGRA~1");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);

  // One part is typed in small letters and one in capitals, and both must resolve. Below the root
  // the listing begins with "." and "..", so the file is the third entry.
  const auto entries = ReadAll(*volume, {"progra~2", "COMMON~1"});
  ASSERT_EQ(NamesOf(entries), (std::vector<std::string>{".", "..", "SETUP.EXE"}));
  EXPECT_EQ(entries[0].attr, AttrDirectory);
  EXPECT_EQ(entries[1].attr, AttrDirectory);
  EXPECT_EQ(entries[2].attr, AttrArchive);
  EXPECT_EQ(entries[2].size, 2u);
  EXPECT_TRUE(ReadAll(*volume, {"PROGRA~1"}).size() == 2);  // the real one: "." and ".." only

  EXPECT_EQ(volume->SetAttributes({"PROGRA~2", "COMMON~1"}, "setup.exe", AttrReadOnly | AttrArchive), kOk);
  EXPECT_EQ(folder.Mode("Program Files/Common Files/setup.exe"), 0444);
}

TEST(HostVolume, MissingPathsAndNames) {
  HostFolder folder;
  folder.File("README");
  folder.Dir("SUB");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  Status status;
  ReadAll(*volume, {"NOPE"}, &status);
  EXPECT_EQ(status, DosError::kPathNotFound);
  ReadAll(*volume, {"README"}, &status);  // a file is no directory
  EXPECT_EQ(status, DosError::kPathNotFound);
  ReadAll(*volume, {"SUB", "NOPE"}, &status);
  EXPECT_EQ(status, DosError::kPathNotFound);
  // A missing last name is a file not found, while a missing directory on the way to it, as in the
  // next check, is a path not found.
  EXPECT_EQ(volume->SetAttributes({}, "NOPE", AttrArchive), DosError::kFileNotFound);
  EXPECT_EQ(volume->SetAttributes({"NOPE"}, "README", AttrArchive), DosError::kPathNotFound);
  EXPECT_EQ(volume->SetAttributes({}, "", AttrArchive), DosError::kAccessDenied);  // the root itself
  // No name leads out of the root: only names the directory lists are ever opened.
  for (const DosPath& out : {DosPath{".."}, DosPath{"SUB", ".."}, DosPath{"SUB", "..", ".."}, DosPath{"/"},
                             DosPath{""}, DosPath{"SUB/.."}}) {
    ReadAll(*volume, out, &status);
    EXPECT_EQ(status, DosError::kPathNotFound) << out.size();
  }
  // A listing of SUB shows "..", but the dot entries cannot be changed by name.
  EXPECT_EQ(volume->SetAttributes({"SUB"}, "..", AttrHidden), DosError::kFileNotFound);
  EXPECT_EQ(volume->SetAttributes({}, ".", AttrHidden), DosError::kFileNotFound);
}

TEST(HostVolume, OpeningFailsWithAReason) {
  HostFolder folder;
  folder.File("plain");
  std::string reason;
  auto missing = OpenHostFolder(folder / "nowhere", &reason);
  EXPECT_EQ(missing.status(), DosError::kPathNotFound);
  // The reason is the path as given, a colon and the system's own error text.
  EXPECT_EQ(reason, folder / "nowhere" + ": No such file or directory");
  auto file = OpenHostFolder(folder / "plain", &reason);
  EXPECT_EQ(file.status(), DosError::kPathNotFound);
  EXPECT_NE(reason.find("Not a directory"), std::string::npos) << reason;
}

TEST(HostVolume, AttributesFromPermissionsAndNames) {
  HostFolder folder;
  folder.File("plain.txt");
  folder.File("locked.txt", "", 0444);
  // One write bit is enough to keep an entry from being read-only, even when it is not the
  // owner's: 0464 & 0222 is 020, whereas 0444 & 0222 is 0.
  folder.File("group.txt", "", 0464);
  folder.File(".hidden");
  folder.Dir("dir");
  folder.Dir("ro_dir", 0555);
  folder.Dir(".config");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  const auto entries = ReadAll(*volume, {});
  // The values are sums of DOS attribute bits: 1 read-only, 2 hidden, 16 directory, 32 archive. So
  // ".hidden" is 32 + 2 = 34 and ".config" is 16 + 2 = 18; directories carry no archive bit.
  const std::pair<const char*, int> expected[] = {
      {"PLAIN.TXT", 32}, {"LOCKED.TXT", 33}, {"GROUP.TXT", 32}, {"HIDDEN~1", 34}, {"DIR", 16},
      {"RO_DIR", 17},    {"CONFIG~1", 18},   {"PIPE", 32},
  };
  for (const auto& [name, attr] : expected) {
    const auto entry = EntryNamed(entries, name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->attr, attr) << name;
  }
  // A fifo is listed like a plain file, but a change of its attributes is refused.
  EXPECT_EQ(volume->SetAttributes({}, "PIPE", AttrArchive | AttrHidden), DosError::kAccessDenied);
}

TEST(HostVolume, DateAndSizeOfAnEntry) {
  HostFolder folder;
  folder.File("old.txt", std::string(1234, 'x'));
  folder.File("ancient.txt");
  std::tm when{};
  when.tm_year = 1994 - 1900;
  when.tm_mon = 6 - 1;
  when.tm_mday = 17;
  when.tm_hour = 15;
  when.tm_min = 42;
  when.tm_sec = 31;
  // Lets mktime work out whether daylight saving applies, so the entry shows 15:42 local time in
  // whatever zone the test runs.
  when.tm_isdst = -1;
  const struct timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "old.txt").c_str(), times, 0), 0);
  // 1970 lies before 1980, the first year a DOS date can hold, so the entry must show the earliest
  // date and a time of zero.
  const struct timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "ancient.txt").c_str(), epoch, 0), 0);

  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  const auto entries = ReadAll(*volume, {});
  const auto old = EntryNamed(entries, "OLD.TXT");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->size, 1234u);
  // The year since 1980 sits above four bits of month and five of day: 14 << 9 is 7168, 6 << 5 is
  // 192, and with day 17 the sum is 7377.
  EXPECT_EQ(old->date, (1994 - 1980) << 9 | 6 << 5 | 17);
  // DOS keeps seconds in steps of two, so 31 seconds are stored as 15 and the odd second is lost.
  EXPECT_EQ(old->time, 15 << 11 | 42 << 5 | 15);
  const auto ancient = EntryNamed(entries, "ANCIENT.TXT");
  ASSERT_TRUE(ancient);
  EXPECT_EQ(ancient->date, 1 << 5 | 1);  // 1980-01-01
  EXPECT_EQ(ancient->time, 0);
}

// Gives each test a fresh folder on a file system that keeps user extended attributes, and a umask
// of 022 so that the exact modes the tests expect do not depend on the caller's setting.
class HostXattrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves SetUp at once and the test body does not run, but TearDown still does.
    if (!folder_.HasUserXattrs()) GTEST_SKIP() << "the temp file system keeps no user extended attributes";
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    // The umask belongs to the whole process and must be put back for later tests. The optional is
    // empty when SetUp skipped, which no mode value could say, since 0 is a valid umask.
    if (old_umask_) ::umask(*old_umask_);
  }
  // Lists the root afresh at each call, so it sees what is on the disk after a change. A missing
  // entry gives 0xFF, which no test here expects.
  std::uint8_t AttrOf(Volume& volume, const std::string& name) {
    const auto entry = EntryNamed(ReadAll(volume, {}), name);
    EXPECT_TRUE(entry) << name;
    return entry ? entry->attr : 0xFF;
  }
  // setfattr reads a bare value that starts with 0x as hexadecimal bytes, so text such as 0x26 has
  // to arrive inside double quotes. ShellQuote keeps those quotes from being taken by the shell.
  bool SetFattr(const std::string& name, const std::string& value) {
    return RunShell("setfattr -n user.DOSATTRIB -v " + ShellQuote(value) + " " + ShellQuote(folder_ / name)).has_value();
  }
  // A failed command gives an empty optional, which compares unequal to any text, so a missing
  // attribute fails the comparisons below.
  std::optional<std::string> GetFattr(const std::string& name) {
    return RunShell("getfattr --only-values -n user.DOSATTRIB " + ShellQuote(folder_ / name));
  }

  HostFolder folder_;
  std::optional<mode_t> old_umask_;
};

TEST_F(HostXattrTest, ReadsSambaTextAndBinaryForms) {
  folder_.File("text.txt");
  folder_.File("binary.txt");
  folder_.File(".dotted");
  folder_.File("junk.txt");
  folder_.Dir("sysdir");
  ASSERT_TRUE(SetFattr("text.txt", "\"0x26\""));  // quoted: setfattr stores the text
  // Samba 4's record, version 5: hidden and system, no archive.
  ASSERT_TRUE(SetFattr("binary.txt", "0x00000500050000001100000006000000803ed5deb19d0100"));
  ASSERT_TRUE(SetFattr(".dotted", "\"0x20\""));  // says not hidden
  ASSERT_TRUE(SetFattr("junk.txt", "\"hello\""));
  ASSERT_TRUE(SetFattr("sysdir", "\"0x14\""));
  auto volume = Open(folder_.path());
  ASSERT_TRUE(volume);
  // 0x26 is archive 0x20, system 0x04 and hidden 0x02, parsed from the stored text.
  EXPECT_EQ(AttrOf(*volume, "TEXT.TXT"), 0x26);
  EXPECT_EQ(AttrOf(*volume, "BINARY.TXT"), 0x06);
  // The stored value wins over the leading dot, which alone would have made the file hidden.
  EXPECT_EQ(AttrOf(*volume, "DOTTED~1"), 0x20);
  EXPECT_EQ(AttrOf(*volume, "JUNK.TXT"), 0x20);  // unreadable: as if absent
  EXPECT_EQ(AttrOf(*volume, "SYSDIR"), 0x14);
}

TEST_F(HostXattrTest, ChangesAreWrittenAsSambaReadsThem) {
  folder_.File("doc.txt");
  auto volume = Open(folder_.path());
  ASSERT_TRUE(volume);
  // Read-only is written twice, in the mode and in the attribute: 0x01 + 0x02 + 0x20 gives the
  // text 0x23.
  ASSERT_EQ(volume->SetAttributes({}, "DOC.TXT", AttrReadOnly | AttrHidden | AttrArchive), kOk);
  EXPECT_EQ(GetFattr("doc.txt"), "0x23");
  EXPECT_EQ(folder_.Mode("doc.txt"), 0444);
  EXPECT_EQ(AttrOf(*volume, "DOC.TXT"), 0x23);

  ASSERT_EQ(volume->SetAttributes({}, "DOC.TXT", AttrSystem), kOk);
  // The hexadecimal text has no leading zero. Dropping read-only also gives the owner's write bit
  // back, hence 0644 below.
  EXPECT_EQ(GetFattr("doc.txt"), "0x4");
  EXPECT_EQ(folder_.Mode("doc.txt"), 0644);
  EXPECT_EQ(AttrOf(*volume, "DOC.TXT"), 0x04);

  // Back to what a plain file reads as: the attribute stays, current.
  ASSERT_EQ(volume->SetAttributes({}, "DOC.TXT", AttrArchive), kOk);
  EXPECT_EQ(GetFattr("doc.txt"), "0x20");
}

TEST_F(HostXattrTest, ReadOnlyAloneIsAPermissionChange) {
  folder_.File("a.txt");
  folder_.File(".rc");
  auto volume = Open(folder_.path());
  ASSERT_TRUE(volume);
  // A plain file already reads as archive, so the one difference is read-only, which the mode can
  // express. No extended attribute is needed.
  ASSERT_EQ(volume->SetAttributes({}, "A.TXT", AttrReadOnly | AttrArchive), kOk);
  // Hidden is asked for too, but the leading dot already says so, and again the mode alone is
  // changed.
  ASSERT_EQ(volume->SetAttributes({}, "RC~1", AttrReadOnly | AttrArchive | AttrHidden), kOk);
  EXPECT_EQ(folder_.Mode("a.txt"), 0444);
  EXPECT_EQ(folder_.Mode(".rc"), 0444);
  EXPECT_FALSE(folder_.Dosattrib("a.txt"));
  EXPECT_FALSE(folder_.Dosattrib(".rc"));
}

TEST_F(HostXattrTest, TheKindBitsNeverChange) {
  folder_.File("file.txt");
  folder_.Dir("dir");
  auto volume = Open(folder_.path());
  ASSERT_TRUE(volume);
  // Asks for all eight bits, among them directory 0x10 and volume label 0x08. What stays for a
  // file is 0x01 + 0x02 + 0x04 + 0x20 = 0x27.
  ASSERT_EQ(volume->SetAttributes({}, "FILE.TXT", 0xFF), kOk);
  EXPECT_EQ(AttrOf(*volume, "FILE.TXT"), 0x27);
  EXPECT_EQ(GetFattr("file.txt"), "0x27");
  ASSERT_EQ(volume->SetAttributes({}, "DIR", AttrHidden), kOk);  // no directory bit asked
  EXPECT_EQ(AttrOf(*volume, "DIR"), 0x12);
  EXPECT_EQ(GetFattr("dir"), "0x12");  // the directory bit as Samba writes it
  // Now the directory bit is the one bit asked for, so hidden is cleared and 0x10 is left.
  ASSERT_EQ(volume->SetAttributes({}, "DIR", AttrDirectory), kOk);
  EXPECT_EQ(AttrOf(*volume, "DIR"), 0x10);
}

TEST_F(HostXattrTest, ForeignBitsOfTheOldValueStay) {
  folder_.File("ntfs.txt");
  ASSERT_TRUE(SetFattr("ntfs.txt", "\"0x2020\""));  // not content indexed, archive
  auto volume = Open(folder_.path());
  ASSERT_TRUE(volume);
  // The DOS bits are replaced and the higher ones kept: 0x2020 loses archive 0x20, gains hidden
  // 0x02 and keeps 0x2000, which makes 0x2002.
  ASSERT_EQ(volume->SetAttributes({}, "NTFS.TXT", AttrHidden), kOk);
  EXPECT_EQ(GetFattr("ntfs.txt"), "0x2002");
}

TEST(HostVolume, SymbolicLinksAreFilesNeverFollowed) {
  HostFolder folder;
  folder.Dir("target");
  folder.File("target/inside.txt");
  folder.Link("target", "dirlink");
  // Points at itself, so following it could never end at a file; "up" and "self" would lead out of
  // the root or round in a circle.
  folder.Link("loop", "loop");
  folder.Link("..", "up");
  folder.Link(folder.path(), "self");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  const auto entries = ReadAll(*volume, {});
  for (const char* name : {"DIRLINK", "LOOP", "UP", "SELF"}) {
    const auto entry = EntryNamed(entries, name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->attr, AttrArchive) << name;
    Status status;
    ReadAll(*volume, {name}, &status);
    EXPECT_EQ(status, DosError::kPathNotFound) << name;
    // The refusal matters because a change of mode through the link would land on the target; the
    // checks after the loop confirm that it was left alone.
    EXPECT_EQ(volume->SetAttributes({}, name, AttrReadOnly | AttrHidden), DosError::kAccessDenied) << name;
  }
  EXPECT_EQ(EntryNamed(entries, "DIRLINK")->size, 6u);  // the link's own text
  EXPECT_EQ(folder.Mode("target"), 0755);
  EXPECT_FALSE(folder.Dosattrib("target"));
}

TEST(HostVolume, PathsBelowTheRootHaveNoLengthLimit) {
  HostFolder folder;
  const std::string long_name(200, 'd');
  int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  DosPath dos_path;
  std::string host_path = folder.path();
  for (int level = 0; level < 30; ++level) {  // 6,000 characters, past PATH_MAX
    // Works from the descriptor of the parent, because each level adds 201 characters and a full
    // path would pass the usual limit of 4,096 at about the twentieth.
    ASSERT_EQ(::mkdirat(fd, long_name.c_str(), 0755), 0);
    const int child = ::openat(fd, long_name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = child;
    ASSERT_GE(fd, 0);
    // Each folder holds a single entry, so the alias is ~1 at every level.
    dos_path.push_back("DDDDDD~1");
    host_path += "/" + long_name;
  }
  const int file = ::openat(fd, "deep.txt", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
  ASSERT_GT(host_path.size(), static_cast<std::size_t>(PATH_MAX));

  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  EXPECT_EQ(NamesOf(ReadAll(*volume, dos_path)), (std::vector<std::string>{".", "..", "DEEP.TXT"}));
  EXPECT_EQ(volume->SetAttributes(dos_path, "DEEP.TXT", AttrReadOnly | AttrArchive), kOk);
  EXPECT_EQ(NamesOf(ReadAll(*volume, dos_path))[2], "DEEP.TXT");
  EXPECT_EQ(ReadAll(*volume, dos_path)[2].attr, AttrReadOnly | AttrArchive);
  // The reverse mapping gets the full host path, which is too long to hand to one system call.
  auto mapped = volume->DosPathOf(host_path);
  ASSERT_TRUE(mapped.ok());
  EXPECT_EQ(*mapped, dos_path);
  EXPECT_TRUE(volume->Figures(dos_path).ok());
}

TEST(HostVolume, HostPathsMapToAliasPaths) {
  HostFolder folder;
  folder.Dir("Program Files");
  folder.Dir("Program Files/sub dir");
  folder.File("plain");
  folder.Link("Program Files", "link");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  // An empty dos means that the host path has no place in the volume; an empty DosPath, by
  // contrast, is the root itself.
  struct Case {
    std::string host;
    std::optional<DosPath> dos;
  } cases[] = {
      {folder.path(), DosPath{}},
      {folder / "Program Files/sub dir", DosPath{"PROGRA~1", "SUBDIR~1"}},
      {folder / "Program Files/sub dir/../sub dir/.", DosPath{"PROGRA~1", "SUBDIR~1"}},
      {folder / "link/sub dir", DosPath{"PROGRA~1", "SUBDIR~1"}},  // the real place behind the link
      {folder / "plain", std::nullopt},
      {folder / "nowhere", std::nullopt},
      {"/", std::nullopt},  // above the root
      {folder.path() + "-other", std::nullopt},
  };
  for (const auto& c : cases) {
    // The "-other" path begins with the same text as the root, so a plain prefix comparison would
    // wrongly accept it; the match has to end at a path separator.
    auto mapped = volume->DosPathOf(c.host);
    EXPECT_EQ(mapped.ok(), c.dos.has_value()) << c.host;
    if (mapped.ok() && c.dos) {
      EXPECT_EQ(*mapped, *c.dos) << c.host;
    } else if (!mapped.ok()) {
      EXPECT_EQ(mapped.status(), DosError::kPathNotFound) << c.host;
    }
  }
}

TEST(HostVolume, FiguresComeFromStatvfs) {
  HostFolder folder;
  folder.Dir("sub");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  struct statvfs vfs{};
  ASSERT_EQ(::statvfs(folder.path().c_str(), &vfs), 0);
  // GONE does not exist, yet figures are still expected for it, so a current directory that has
  // vanished does not stop a free space query.
  for (const DosPath& cwd : {DosPath{}, DosPath{"SUB"}, DosPath{"GONE"}}) {
    auto figures = volume->Figures(cwd);
    ASSERT_TRUE(figures.ok());
    EXPECT_EQ(figures->bytes_per_sector, 512u);
    // A cluster is one f_frsize unit; with units of 4,096 bytes that makes 8 sectors of 512.
    EXPECT_EQ(figures->sectors_per_cluster * 512, vfs.f_frsize);
    EXPECT_EQ(figures->total_clusters, vfs.f_blocks);
    // Other programs may write between the two readings, so free space is compared with a margin
    // of 4,096 clusters, while the total must match exactly.
    EXPECT_NEAR(static_cast<double>(figures->free_clusters), static_cast<double>(vfs.f_bavail), 4096.0);
  }
}

TEST(HostVolume, PseudoFileSystemsAreNotEntered) {
  struct stat proc{};
  if (::stat("/proc/self", &proc) != 0) GTEST_SKIP() << "no /proc here";
  auto volume = Open("/");
  ASSERT_TRUE(volume);
  const auto root = ReadAll(*volume, {});
  for (const char* name : {"PROC", "SYS"}) {
    const auto entry = EntryNamed(root, name);
    ASSERT_TRUE(entry) << name;
    // The system bit beside the directory bit sets these folders apart from ordinary ones.
    EXPECT_EQ(entry->attr & (AttrDirectory | AttrSystem), AttrDirectory | AttrSystem) << name;
  }
  // A user may still go in by name; what lies inside is no more walkable.
  Status status;
  const auto inside = ReadAll(*volume, {"PROC"}, &status);
  ASSERT_EQ(status, kOk);
  const auto self = EntryNamed(inside, "SELF");
  ASSERT_TRUE(self);
  EXPECT_EQ(self->attr, AttrArchive);  // /proc/self is a link
  // Shows that the loop met at least one directory; without it the check inside could pass by
  // never running.
  bool any_dir = false;
  for (const auto& e : inside) {
    if (e.name == "." || e.name == "..") continue;
    if (e.attr & AttrDirectory) {
      any_dir = true;
      // The directory bit must not stand alone, so folders inside carry a further mark as well.
      EXPECT_NE(e.attr, AttrDirectory) << e.name;
    }
  }
  EXPECT_TRUE(any_dir);
  EXPECT_EQ(volume->SetAttributes({}, "PROC", AttrHidden | AttrDirectory), DosError::kAccessDenied);
}

TEST(HostVolume, NewEntriesAreSeenAtOnce) {
  HostFolder folder;
  folder.Dir("Program Files");
  auto volume = Open(folder.path());
  ASSERT_TRUE(volume);
  EXPECT_EQ(NamesOf(ReadAll(*volume, {})), std::vector<std::string>{"PROGRA~1"});
  // A name that sorts first is seen at once, but the name already known keeps its alias.
  folder.Dir("Program Archive");
  // "Program Archive" sorts before "Program Files" and is listed first, but the older entry holds
  // ~1, so the newcomer gets ~2. The mode checks below confirm that each alias leads to the right
  // folder.
  EXPECT_EQ(NamesOf(ReadAll(*volume, {})), (std::vector<std::string>{"PROGRA~2", "PROGRA~1"}));
  ASSERT_EQ(volume->SetAttributes({}, "PROGRA~2", AttrDirectory | AttrReadOnly), kOk);
  EXPECT_EQ(folder.Mode("Program Archive"), 0555);
  EXPECT_EQ(folder.Mode("Program Files"), 0755);
  // A fresh start assigns in sorted order again.
  auto fresh = Open(folder.path());
  EXPECT_EQ(NamesOf(ReadAll(*fresh, {})), (std::vector<std::string>{"PROGRA~1", "PROGRA~2"}));
  folder.File("new file.txt");
  // No listing comes between creating the file and naming it, so the lookup itself must notice the
  // new entry and give it its alias.
  EXPECT_EQ(volume->SetAttributes({}, "NEWFIL~1.TXT", AttrReadOnly | AttrArchive), kOk);
}


TEST(HostVolume, AnOwnerWithoutRootChangesItsReadOnlyFiles) {
  HostFolder folder;
  if (!folder.HasUserXattrs()) GTEST_SKIP() << "the temp file system keeps no user extended attributes";
  folder.File("mine.txt", "", 0444);
  folder.File("theirs.txt", "", 0644);
  folder.Dir("closed", 0700);
  const bool root = ::geteuid() == 0;
  // As root, the folder and mine.txt go to user 65534 while theirs.txt and closed stay root's.
  // Without root everything belongs to the caller, so the two refusals below are not expected.
  if (root) {
    ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((folder / "mine.txt").c_str(), 65534, 65534), 0);
  }
  // The body reports by return value, with a different number for each step that fails, and the
  // result is checked outside it.
  const int code = RunUnprivileged([&] {
    auto volume = OpenHostFolder(folder.path());
    if (!volume.ok()) return 1;
    // Not writable to its owner: made writable for the moment of the attribute write.
    if ((*volume)->SetAttributes({}, "MINE.TXT", AttrReadOnly | AttrHidden | AttrArchive) != kOk) return 2;
    if (root && (*volume)->SetAttributes({}, "THEIRS.TXT", AttrReadOnly | AttrArchive) != DosError::kAccessDenied) {
      return 3;
    }
    Status status;
    // The folder has mode 0700 and belongs to root, so another user is refused with access denied,
    // not path not found.
    ReadAll(**volume, {"CLOSED"}, &status);
    if (root && status != DosError::kAccessDenied) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // The write bit was lent for the attribute write alone, so the mode must be back at 0444 with
  // 0x23 stored.
  EXPECT_EQ(folder.Mode("mine.txt"), 0444);
  EXPECT_EQ(folder.Dosattrib("mine.txt"), "0x23");
  EXPECT_EQ(folder.Mode("theirs.txt"), 0644);
  EXPECT_FALSE(folder.Dosattrib("theirs.txt"));
}

// A file whose attribute another user may not read: a search whose pattern its name
// fails never tries, so nothing is said of it; one that matches it reads it and says so.
TEST(HostVolume, ASearchReadsNoAttributeOfANameItDoesNotWant) {
  HostFolder folder;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to another user";
  if (!folder.HasUserXattrs()) GTEST_SKIP() << "the temp file system keeps no user extended attributes";
  folder.File("a.txt");
  folder.File("secret.dat", "", 0600);  // root's: its user.DOSATTRIB is not nobody's to read
  // Lets the other user list the folder, so that only the attribute of secret.dat is out of reach.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  HostFolder said;
  // Opened while still root, since the file is 0600; the body then uses the descriptor, which
  // needs no further permission check.
  const int err = ::open((said / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err, 0);
  const int code = RunUnprivileged([&] {
    // Error output now goes to the file, so its size tells whether anything was said.
    if (::dup2(err, 2) < 0) return 1;
    Dos dos;
    auto volume = OpenHostFolder(folder.path());
    if (!volume.ok()) return 2;
    dos.Mount('D', std::move(*volume));
    FindRecord rec;
    dos.FindFirstEntry("D:*.TXT", 0, rec);
    if (dos.FindStatus != 0 || rec.name.str() != "A.TXT" || rec.attr_status != kOk) return 3;
    dos.FindNextEntry(rec);
    // 18 is the DOS code for no more files: secret.dat was passed over without an error.
    if (dos.FindStatus != 18) return 4;
    struct stat st{};
    if (::fstat(2, &st) != 0 || st.st_size != 0) return 5;  // nothing said of secret.dat
    dos.FindFirstEntry("D:*.DAT", 0, rec);
    // Said once a process for each file, which an earlier test's file of the same inode
    // number may have used up: the status alone tells.
    if (dos.FindStatus != 0 || rec.name.str() != "SECRET.DAT" || rec.attr_status != DosError::kAccessDenied) return 6;
    return 0;
  });
  ::close(err);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace morval::host
