// The find's walk of an exFAT volume against the volume's own listings: the walk reads
// each directory in one scan and hands its entries from the sets where they lie (names
// as stored, long names when asked), the listing decodes every set whole; the two must
// give the same entries, and damage must end a directory at the same place.
#include <gtest/gtest.h>

#include <map>

#include "platform/exfat/exfat_volume.h"
#include "support/exfat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::exfat {
namespace {

using test::ExfatImageBuilder;
using test::ExfatLayout;
using Bytes = std::vector<std::uint8_t>;

// What a walk or a listing shows of an entry.
struct Seen {
  std::string name;
  std::optional<LongName> long_name;
  std::uint8_t attr = 0;
  std::uint16_t time = 0, date = 0;
  std::uint32_t size = 0;
  EntryTruth truth;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.name << " [" << (s.long_name ? s.long_name->utf8 : "-") << "] attr " << int{s.attr} << " size "
             << s.size << " " << s.date << "/" << s.time;
}

struct Directory {
  std::vector<Seen> entries;
  Status end = kOk;
  bool operator==(const Directory&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Directory& d) {
  for (const Seen& s : d.entries) out << "\n  " << s;
  return out << "\n  ends with " << d.end.code();
}

using Tree = std::map<std::string, Directory>;  // by the path of aliases, "" the root

std::string Path(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

// How the walk is asked for its entries: one by one with names as texts, one by one
// with names as stored, or the plain files in batches of their stored entries (a text
// report of 8.3 names, which shows neither attributes nor long names).
enum class Asked { kTexts, kStoredNames, kStoredFiles };

// Every directory the walk reaches, each entered by the entry the walk gave for it.
void WalkFrom(TreeWalk& walk, Asked asked, const std::string& path, Tree& tree, int depth) {
  ASSERT_LT(depth, 16) << "the walk does not end";
  Directory& dir = tree[path];
  std::vector<WalkEntry> subdirs;
  for (;;) {
    if (asked == Asked::kStoredFiles) {
      StoredEntry files[5];  // a small room, so that a directory takes several batches
      if (const std::size_t count = walk.NextStoredFiles(files, std::size(files)); count != 0) {
        for (std::size_t i = 0; i < count; ++i) {
          char name[12];
          const StoredEntry& f = files[i];
          dir.entries.push_back(Seen{std::string(name, ShowStoredName(f.name(), name)), std::nullopt, f.attr(), f.time(),
                                     f.date(), f.size(), {}});
        }
        continue;
      }
    }
    Result<const WalkEntry*> next = walk.Next();
    if (!next.ok()) {
      dir.end = next.status();
      break;
    }
    if (*next == nullptr) break;
    const WalkEntry& e = **next;
    Seen seen{e.entry.name, walk.LongNameOf(e), e.entry.attr, e.entry.time, e.entry.date, e.entry.size, e.entry.truth};
    if (e.stored_name != nullptr) {
      char name[12];
      seen.name.assign(name, ShowStoredName(e.stored_name, name));
    }
    dir.entries.push_back(seen);
    if ((e.entry.attr & AttrDirectory) != 0 && !IsDotName(e.entry.name)) subdirs.push_back(e);
  }
  for (const WalkEntry& sub : subdirs) {
    if (!walk.Enter(sub).ok()) continue;
    WalkFrom(walk, asked, Path(path, sub.entry.name), tree, depth + 1);
    walk.Leave();
  }
}

// Long names and true stamps left out, where the walk was asked for neither.
void LeaveOutLongNamesAndTruth(Tree& tree) {
  for (auto& [path, dir] : tree) {
    for (Seen& s : dir.entries) {
      s.long_name.reset();
      s.truth = {};
    }
  }
}

Tree WalkTree(Volume& v, Asked asked) {
  Tree tree;
  Result<std::unique_ptr<TreeWalk>> walk = v.BeginWalk(PatternToFcb("*.*"));
  if (!walk.ok()) {
    ADD_FAILURE() << "the walk does not begin: " << walk.status().code();
    return tree;
  }
  if (asked != Asked::kStoredFiles) (*walk)->ReadMatchedAttributes();
  if (asked != Asked::kTexts) (*walk)->HandStoredNames();
  WalkFrom(**walk, asked, "", tree, 0);
  if (asked == Asked::kStoredFiles) LeaveOutLongNamesAndTruth(tree);
  return tree;
}

// The same directories as the volume lists them by their paths.
Tree ListTree(Volume& v, const Tree& walked) {
  Tree tree;
  for (const auto& [path, ignored] : walked) {
    const test::Listing l = test::ListDirectory(v, path.empty() ? DosPath{} : test::SplitDosPath(path));
    Directory& dir = tree[path];
    for (const DirEntry& e : l.entries)
      dir.entries.push_back(Seen{e.name, e.long_name, e.attr, e.time, e.date, e.size, e.truth});
    dir.end = l.open.ok() ? l.end : l.open;
  }
  return tree;
}

std::unique_ptr<Volume> Open(Bytes image) {
  std::string reason;
  auto v = OpenExfatImageFromMemory(std::move(image), false, &reason);
  if (!v.ok()) {
    ADD_FAILURE() << reason;
    return nullptr;
  }
  return std::move(*v);
}

std::string Long(std::size_t n, char c) { return std::string(n, c); }

// UTF-8 as UTF-16, for the names of these tests (one to four bytes a character).
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Names of every kind beside one another: plain 8.3 names, names that are 8.3 but for
// their case, long and non-ASCII names, case twins, names that cut to the same alias.
void Names(ExfatImageBuilder& b, const std::string& in) {
  const std::string at = in.empty() ? "" : in + "/";
  for (const char* name : {"README.TXT", "readme.md", "ReadMe.Txt", "MAKEFILE", "a.b.c", ".profile", "hot+cold",
                           "Program Files", "Program Data", "caf\xC3\xA9.txt", "\xF0\x9F\x98\x80 photo.jpg", "X-1_2.C"})
    b.File(at + name, {.size = 3});
  b.File(at + Long(255, 'n'), {.size = 1});  // 17 name entries: with 512-byte clusters the set crosses clusters
  for (int i = 0; i < 12; ++i) b.File(at + "Quarterly figures " + std::to_string(i) + ".xlsx", {.size = 10});
}

struct TreeCase {
  const char* what;
  Bytes (*build)();
};

const TreeCase kTrees[] = {
    {"512-byte clusters, sets across cluster ends, a label after files",
     [] {
       ExfatImageBuilder b({.sector_shift = 9, .cluster_shift = 0, .label = u"SMALL"});
       Names(b, "");
       b.Dir("SUB");
       Names(b, "SUB");
       b.Dir("SUB/DEEP");
       b.File("SUB/DEEP/LEAF.TXT", {.size = 5, .layout = ExfatLayout::kContiguous, .attributes = 0x07});
       b.File("SUB/frag.bin", {.size = 9000, .layout = ExfatLayout::kFragmented});
       return b.Build();
     }},
    {"4 KB clusters, a GUID, hidden and read-only bits, a big file",
     [] {
       ExfatImageBuilder b({.sector_shift = 9, .cluster_shift = 3, .label = u"CARD", .guid = true});
       b.Dir("EMPTY");
       b.Dir("HIDDEN", 0x12);
       b.File("HIDDEN/INSIDE.TXT", {.size = 1});
       for (int i = 0; i < 200; ++i) b.File("MANY" + std::to_string(i) + ".DAT", {.size = 1, .attributes = 0x21});
       b.File("big.bin", {.size = 70000, .layout = ExfatLayout::kContiguous});
       Names(b, "EMPTY");
       return b.Build();
     }},
    {"case twins and no label",
     [] {
       ExfatImageBuilder b({.sector_shift = 9, .cluster_shift = 0, .label = u""});
       b.Dir("D");
       for (const char* name : {"D/A.TXT", "D/a.txt", "D/B.TXT", "D/b.TXT", "D/b.txt"}) b.File(name, {.size = 2});
       b.File("ONE.TXT", {.size = 1});
       b.File("one.txt", {.size = 1});
       return b.Build();
     }},
};

TEST(ExfatWalk, GivesWhatEachDirectorysListingGives) {
  for (const TreeCase& c : kTrees) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Volume> v = Open(c.build());
    ASSERT_NE(v, nullptr);
    for (const Asked asked : {Asked::kTexts, Asked::kStoredNames, Asked::kStoredFiles}) {
      SCOPED_TRACE("asked " + std::to_string(static_cast<int>(asked)));
      const Tree walked = WalkTree(*v, asked);
      EXPECT_GE(walked.size(), 2u);
      Tree listed = ListTree(*v, walked);
      if (asked == Asked::kStoredFiles) LeaveOutLongNamesAndTruth(listed);
      EXPECT_EQ(walked, listed);
    }
  }
}

// The aliases the walk hands, made in the scan: plain names as they are (case twins
// after the first get tails), the others by sorted up-cased names as a host folder's.
TEST(ExfatWalk, AliasesAreMadeAsAHostFolderMakesThem) {
  struct Case {
    std::vector<std::string> names;  // in on-disk order
    std::vector<std::string> aliases;
  } cases[] = {
      {{"A.TXT", "a.txt", "B.TXT", "b.TXT", "b.txt"}, {"A.TXT", "A~1.TXT", "B.TXT", "B~1.TXT", "B~2.TXT"}},
      {{"Program Files", "Program Data"}, {"PROGRA~2", "PROGRA~1"}},
      {{"ReadMe.txt", "hot+cold", ".profile", "a.b.c", "X-1_2.C"}, {"README.TXT", "HOT_CO~1", "PROFIL~1", "AB~1.C", "X-1_2.C"}},
      {{"caf\xC3\xA9.txt", "CAFE.TXT"}, {"CAF\x90.TXT", "CAFE.TXT"}},  // é up-cased to É, code page 437 0x90
      {{"\xF0\x9F\x98\x80 photo.jpg"}, {"_PHOTO~1.JPG"}},          // no code page 437 glyph: one _
      // A name near the plain ones beside plain ones, each such directory's aliases as the
      // rules give them for decoded records.
      {{"ABCDEFGHI", "A.B", "abc.d"}, {}},
      {{"ABCDEFGH.TXTX", "X_-9.Z_"}, {}},
      {{"AB..C", "ABCDEFGH.TXT"}, {}},
      {{"A.B.C", "A.B"}, {}},
      {{".A", "B"}, {}},
      {{"A.", "B"}, {}},
      {{"A B", "C"}, {}},
  };
  for (const Case& c : cases) {
    ExfatImageBuilder b({.sector_shift = 9, .cluster_shift = 0, .label = u""});
    b.Dir("D");
    for (const std::string& name : c.names) b.File("D/" + name, {.size = 2});
    std::unique_ptr<Volume> v = Open(b.Build());
    ASSERT_NE(v, nullptr);
    // The same names through the aliases of decoded records.
    std::vector<DirRecord> records;
    for (const std::string& name : c.names) {
      DirRecord r;
      r.set.name = Utf16(name);
      records.push_back(std::move(r));
    }
    const std::vector<std::string> decoded = AliasesOf(records, UpcaseTable::Default());
    if (!c.aliases.empty()) {
      EXPECT_EQ(decoded, c.aliases);
    }
    for (const Asked asked : {Asked::kTexts, Asked::kStoredFiles}) {
      const Tree walked = WalkTree(*v, asked);
      std::vector<std::string> names;
      for (const Seen& s : walked.at("D").entries)
        if (!IsDotName(s.name)) names.push_back(s.name);
      EXPECT_EQ(names, decoded);
    }
  }
}

// Clusters of 512 bytes and SUB with A0001.DAT to A0020.DAT, one byte each.
ExfatImageBuilder TwentyFilesInSub(const std::u16string& label) {
  ExfatImageBuilder b({.sector_shift = 9, .cluster_shift = 0, .label = label});
  b.Dir("SUB");
  for (int i = 1; i <= 20; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "SUB/A%04d.DAT", i);
    b.File(name, {.size = 1});
  }
  return b;
}

// A subdirectory of 20 sets with one of them damaged: the walk gives the sets before it
// and then the damage, as the listing does, however far into the directory it lies.
TEST(ExfatWalk, ADamagedSetEndsItsDirectoryAfterTheSetsBeforeIt) {
  struct Case {
    const char* what;
    int damaged;  // which of A0001 ... A0020
    void (*damage)(Bytes& img, std::uint64_t set);
  } cases[] = {
      {"a set sum that does not match, first", 1, [](Bytes& img, std::uint64_t set) { img[set + 2] ^= 1; }},
      {"a set sum that does not match, midway", 9, [](Bytes& img, std::uint64_t set) { img[set + 3] ^= 0x80; }},
      {"a name unit changed under the sum, last", 20, [](Bytes& img, std::uint64_t set) { img[set + 64 + 4] ^= 1; }},
      {"a stream with data outside the heap", 14,
       [](Bytes& img, std::uint64_t set) {
         img[set + 32 + 20 + 3] = 0xFF;  // first cluster 0xFFxxxxxx, the sum made again
         std::uint16_t sum = test::ExfatSetSum(img.data() + set, 32 * (img[set + 1] + 1u));
         img[set + 2] = static_cast<std::uint8_t>(sum);
         img[set + 3] = static_cast<std::uint8_t>(sum >> 8);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExfatImageBuilder b = TwentyFilesInSub(u"BROKEN");
    Bytes img = b.Build();
    char damaged[40];
    std::snprintf(damaged, sizeof damaged, "SUB/A%04d.DAT", c.damaged);
    c.damage(img, b.SetOffset(damaged));
    std::unique_ptr<Volume> v = Open(std::move(img));
    ASSERT_NE(v, nullptr);
    const Tree walked = WalkTree(*v, Asked::kStoredNames);
    const Directory& sub = walked.at("SUB");
    EXPECT_EQ(sub.end, Status(DosError::kGeneralFailure));
    ASSERT_EQ(sub.entries.size(), 2u + static_cast<std::size_t>(c.damaged - 1));
    if (c.damaged > 1) {
      char before[40];
      std::snprintf(before, sizeof before, "A%04d.DAT", c.damaged - 1);
      EXPECT_EQ(sub.entries.back().name, before);
    }
    EXPECT_EQ(walked, ListTree(*v, walked));
  }
}

// An image cut short inside a directory's clusters: the sets in the whole clusters before
// the cut are given, then the damage, and nothing past the image's end is read.
TEST(ExfatWalk, AnImageCutInsideADirectoryEndsItAtTheCut) {
  ExfatImageBuilder b = TwentyFilesInSub(u"CUT");
  Bytes img = b.Build();
  // Two clusters of 512 bytes: 32 entries, the sets of ten files and two entries of the next.
  img.resize(b.ClusterOffset(b.FirstCluster("SUB")) + 2 * 512);
  std::unique_ptr<Volume> v = Open(std::move(img));
  ASSERT_NE(v, nullptr);
  const Tree walked = WalkTree(*v, Asked::kStoredNames);
  const Directory& sub = walked.at("SUB");
  EXPECT_EQ(sub.end, Status(DosError::kGeneralFailure));
  ASSERT_EQ(sub.entries.size(), 2u + 10u);
  EXPECT_EQ(sub.entries.back().name, "A0010.DAT");
  EXPECT_EQ(walked, ListTree(*v, walked));
}

}  // namespace
}  // namespace morval::exfat
