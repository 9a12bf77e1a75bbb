// Long names from the records before a short entry: only a whole chain made for that
// entry gives a name; anything broken gives none.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos/volume.h"
#include "platform/fat/fat_long_names.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"

namespace morval::fat {
namespace {

using Record = std::array<std::uint8_t, 32>;
using test::LongNamePart;

Record ShortRecord(const char* name11, std::uint8_t first = 0) {
  Record r{};
  std::memcpy(r.data(), name11, 11);
  if (first) r[0] = first;
  r[11] = 0x20;
  return r;
}

// The chain of `name`, stored last part first, as a writer lays it down.
std::vector<Record> Chain(std::u16string_view name, const char* for_name) {
  const int parts = static_cast<int>((name.size() + 12) / 13);
  std::vector<Record> out;
  for (int p = parts; p >= 1; --p) out.push_back(LongNamePart(name, p, p == parts, for_name));
  return out;
}

std::vector<Record> Join(std::vector<std::vector<Record>> pieces) {
  std::vector<Record> out;
  for (auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs the records through a chain as the directory scanner does: long-name parts are
// added, deleted and other records break it, a short entry takes its name. Answers the
// long name of each live short entry in turn ("-" for none).
std::vector<std::string> NamesOf(const std::vector<Record>& records) {
  LongNameChain chain;
  std::vector<std::string> names;
  for (const Record& r : records) {
    if (r[0] == 0xE5) {
      chain.Break();
    } else if ((r[11] & 0x3F) == kLongNameAttr) {
      chain.AddPart(r.data());
    } else {
      const std::optional<LongName> name = chain.TakeFor(r.data());
      names.push_back(name ? name->utf8 : "-");
    }
  }
  return names;
}

constexpr const char* kShort = "LONGFI~1TXT";
constexpr const char* kOther = "OTHER   TXT";
const std::u16string kLong = u"Long file name of many parts.txt";  // 32 units: 3 parts

TEST(FatLongNames, OnlyAWholeChainForItsEntryGivesAName) {
  std::vector<Record> valid = Chain(kLong, kShort);
  std::vector<Record> missing_middle = valid;
  missing_middle.erase(missing_middle.begin() + 1);
  std::vector<Record> missing_first = valid;
  missing_first.erase(missing_first.begin());
  std::vector<Record> one_bad_sum = valid;
  one_bad_sum[1][13] ^= 1;
  std::vector<Record> swapped = valid;
  std::swap(swapped[1], swapped[2]);
  std::vector<Record> nonzero_cluster = valid;
  nonzero_cluster[2][26] = 5;
  std::vector<Record> early_end = valid;
  early_end[1] = LongNamePart(u"Long file name", 2, false, kShort);  // a 0000 inside a middle part
  struct Case {
    const char* what;
    std::vector<Record> records;
    std::vector<std::string> names;
  } cases[] = {
      {"a valid chain", Join({valid, {ShortRecord(kShort)}}), {"Long file name of many parts.txt"}},
      {"a name of exactly one full part", Join({Chain(u"Thirteen.char", "THIRTE~1CHA"), {ShortRecord("THIRTE~1CHA")}}),
       {"Thirteen.char"}},
      {"a wrong checksum", Join({Chain(kLong, kOther), {ShortRecord(kShort)}}), {"-"}},
      {"one part with another checksum", Join({one_bad_sum, {ShortRecord(kShort)}}), {"-"}},
      {"a missing middle part", Join({missing_middle, {ShortRecord(kShort)}}), {"-"}},
      {"a missing first-stored part", Join({missing_first, {ShortRecord(kShort)}}), {"-"}},
      {"parts out of order", Join({swapped, {ShortRecord(kShort)}}), {"-"}},
      {"a part with a first cluster", Join({nonzero_cluster, {ShortRecord(kShort)}}), {"-"}},
      {"a name ending inside a middle part", Join({early_end, {ShortRecord(kShort)}}), {"-"}},
      {"an orphaned long entry, then a plain entry",
       {LongNamePart(kLong, 2, false, kOther), ShortRecord(kOther), ShortRecord(kShort)}, {"-", "-"}},
      {"a chain is used up by its entry", Join({valid, {ShortRecord(kShort), ShortRecord(kShort)}}),
       {"Long file name of many parts.txt", "-"}},
      {"a deleted short entry after a live chain", Join({valid, {ShortRecord(kShort, 0xE5), ShortRecord(kShort)}}),
       {"-"}},
      {"a deleted part inside the chain",
       Join({{valid[0]}, {ShortRecord("           ", 0xE5)}, {valid[1], valid[2]}, {ShortRecord(kShort)}}), {"-"}},
      {"a new chain after a broken one", Join({{valid[0], valid[1]}, Chain(u"Other.txt", kOther), {ShortRecord(kOther)}}),
       {"Other.txt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesOf(c.records), c.names) << c.what;
}

// The chain reads ASCII eight units at a time and any other name unit by unit: both
// give the name the units make, wherever a unit past ASCII, the end or the part's edge
// falls among the eight.
TEST(FatLongNames, AsciiAndOtherUnitsGiveTheNameAtEveryPlace) {
  const std::u16string base = u"Abcdefghijklmnopqrstuvwxyz0123456789 ~.!";  // 40 units
  std::vector<std::u16string> names;
  for (std::size_t length : {1, 7, 8, 9, 12, 13, 14, 15, 16, 17, 25, 26, 27, 31, 32, 33, 39, 40})
    names.push_back(base.substr(0, length));
  names.push_back(std::u16string(260, u'x'));  // twenty full parts, the most a chain holds
  names.push_back(std::u16string(259, u'x') + u'\u00e9');
  const char16_t others[] = {0x7F, 0x80, 0xE9, 0x2028, 0x202E, 0xFFFE, 0xD800, 0xDC00};
  for (const char16_t other : others) {
    for (std::size_t at : {0, 1, 7, 8, 9, 12, 13, 15, 16, 25, 26, 31}) {
      std::u16string name = base.substr(0, 32);
      name[at] = other;
      names.push_back(name);
    }
  }
  names.push_back(base.substr(0, 12) + u"\U0001F600" + base.substr(0, 12));  // a pair across two parts
  names.push_back(base.substr(0, 7) + u"\U0001F600" + base.substr(0, 20));   // a pair across eight units
  for (const std::u16string& name : names) {
    const MendedUtf8 expected = Utf16ToUtf8(name);
    LongNameChain chain;
    for (const Record& part : Chain(name, kShort)) chain.AddPart(part.data());
    const std::optional<LongName> got = chain.TakeFor(ShortRecord(kShort).data());
    ASSERT_TRUE(got) << expected.text;
    EXPECT_EQ(got->utf8, expected.text);
    EXPECT_EQ(got->exact, expected.exact) << expected.text;
  }
}

// Past the unit 0000 that ends a name a writer leaves FFFF; whatever lies there instead
// is not part of the name.
TEST(FatLongNames, UnitsPastTheEndAreNotPartOfTheName) {
  for (const std::uint16_t past : {std::uint16_t{'A'}, std::uint16_t{0xE9}, std::uint16_t{0}}) {
    std::vector<Record> chain = Chain(u"Twenty units of name", kShort);  // 2 parts, the end at unit 8 of the last
    chain[0][24] = static_cast<std::uint8_t>(past);  // unit 10 of the part stored first
    chain[0][25] = static_cast<std::uint8_t>(past >> 8);
    chain.push_back(ShortRecord(kShort));
    EXPECT_EQ(NamesOf(chain), std::vector<std::string>{"Twenty units of name"}) << past;
  }
}

TEST(FatLongNames, Utf16BecomesUtf8AndLoneSurrogatesTheReplacement) {
  struct Case {
    std::u16string units;
    std::string utf8;
    bool exact;
  } cases[] = {
      {u"plain", "plain", true},
      {u"caf\u00e9 \u20ac", "caf\xC3\xA9 \xE2\x82\xAC", true},
      {u"\U0001F600", "\xF0\x9F\x98\x80", true},                       // a surrogate pair
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b", false},  // a lone high surrogate
      {std::u16string{u'a', char16_t(0xDC00)}, "a\xEF\xBF\xBD", false},           // a lone low one, last
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // reversed
      {std::u16string{u'\x01', u'"', u'\\'}, "\x01\"\\", true},       // kept as they are: the writer escapes
  };
  for (const Case& c : cases) {
    const MendedUtf8 got = Utf16ToUtf8(c.units);
    EXPECT_EQ(got.text, c.utf8);
    EXPECT_EQ(got.exact, c.exact) << c.utf8;
  }
}

// A directory read as a find reads it: the parts that lie in the piece read has are
// taken where they lie, a chain that runs on from the piece before is kept, and every
// name is written over the storage of the one before. Each name reads as its units make
// it, whatever the lengths before it, wherever a unit past ASCII lies, and on both
// sides of a piece's edge (the piece holds 2048 records; the names of BIG are four
// records each, so the 512th runs across it).
TEST(FatLongNames, NamesReadInTheDirectoryReadAsTheirUnitsOneAfterAnother) {
  const std::u16string base = u"Quarterly figures 0000003 table.dat ~{}x\"x";  // 42 units
  std::vector<std::u16string> names;
  for (std::size_t length : {40, 1, 13, 12, 14, 26, 27, 2, 16, 15, 17, 33, 31, 32, 39, 3})
    names.push_back(base.substr(0, length));
  names.push_back(std::u16string(255, u'y'));  // the longest a writer makes
  names.push_back(u"z");
  for (const char16_t other : {char16_t{0xE9}, char16_t{0x7F}, char16_t{0x80}, char16_t{0xFFFD}, char16_t{0xD800},
                               char16_t{0xDC00}}) {
    for (std::size_t at : {0, 1, 12, 13, 15, 16, 17, 31}) {
      std::u16string name = base.substr(0, 32);
      name[at] = other;
      names.push_back(name);
      names.push_back(base.substr(0, at + 1));  // a shorter name of ASCII after it
    }
  }
  names.push_back(base.substr(0, 15) + u"\U0001F600" + base.substr(0, 10));  // a pair at the sixteenth unit
  names.push_back(base.substr(0, 12) + u"\U0001F600");                       // a pair across two parts
  names.push_back(std::u16string{u'a', char16_t{0xDBFF}});                    // a high surrogate left last

  test::FatImageBuilder b(16);
  const auto short_name = [](const char* stem, std::size_t k) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%04zu.TXT", stem, k);
    return std::string(name);
  };
  for (std::size_t k = 0; k < names.size(); ++k) {
    b.LongName("", names[k]);
    b.File(short_name("R", k));
  }
  b.Dir("BIG");
  std::vector<std::u16string> big;
  for (std::size_t k = 0; k < 600; ++k) {
    big.push_back(base.substr(0, 27 + k % 13));  // three parts each
    if (k % 7 == 3) big.back()[k % 27] = char16_t{0x3B1};
    b.LongName("BIG", big.back());
    b.File("BIG\\" + short_name("B", k));
  }
  test::ScratchDir dir;
  b.WriteTo(dir.Path("disk.img"));
  std::unique_ptr<Volume> volume = test::MountImage(dir.Path("disk.img"));
  ASSERT_NE(volume, nullptr);

  const struct {
    DosPath path;
    const std::vector<std::u16string>& names;
  } directories[] = {{{}, names}, {{"BIG"}, big}};
  for (const auto& d : directories) {
    Result<std::unique_ptr<DirectoryReader>> reader = volume->OpenDirectory(d.path);
    ASSERT_TRUE(reader.ok());
    std::size_t k = 0;
    for (;;) {
      Result<std::optional<DirEntry>> next = (*reader)->Next();
      ASSERT_TRUE(next.ok());
      if (!next->has_value()) break;
      if (((**next).attr & AttrDirectory) != 0) continue;  // ".", "..", BIG
      ASSERT_LT(k, d.names.size());
      const MendedUtf8 expected = Utf16ToUtf8(d.names[k]);
      const std::optional<LongName>& got = (*reader)->LongNameOf(**next);
      ASSERT_TRUE(got) << expected.text;
      EXPECT_EQ(got->utf8, expected.text) << k;
      EXPECT_EQ(got->exact, expected.exact) << expected.text;
      ++k;
    }
    EXPECT_EQ(k, d.names.size());
  }
}

}  // namespace
}  // namespace morval::fat
