// The pure parts of the exFAT reader: the boot sector's limits, the up-case table's
// compressed form, names with surrogate pairs, and the aliases a directory's names get.
#include <gtest/gtest.h>

#include "platform/exfat/exfat_boot.h"
#include "platform/exfat/exfat_checksum.h"
#include "platform/exfat/exfat_directory.h"
#include "platform/exfat/exfat_names.h"
#include "platform/exfat/exfat_upcase.h"
#include "support/exfat_image_builder.h"

namespace morval::exfat {
namespace {

std::vector<std::uint8_t> BootSector(unsigned sector_shift, unsigned cluster_shift) {
  test::ExfatImageBuilder b({.sector_shift = 9, .cluster_shift = 0, .label = u""});
  std::vector<std::uint8_t> image = b.Build();
  image.resize(512);
  image[108] = static_cast<std::uint8_t>(sector_shift);
  image[109] = static_cast<std::uint8_t>(cluster_shift);
  image[72 + 5] = 1;  // a volume of 2^40 sectors, room for any heap
  return image;
}

TEST(ExfatParts, SectorsOf512To4096AndClustersUpTo32MbAreTaken) {
  struct Case {
    unsigned sector_shift, cluster_shift;
    bool taken;
  } cases[] = {
      {9, 0, true},   {12, 0, true},  {9, 16, true},   // 32 MB clusters of 512-byte sectors
      {12, 13, true},                                   // and of 4096-byte sectors
      {12, 14, false}, {9, 17, false},                  // 64 MB
      {8, 0, false},  {13, 0, false},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto g = ParseBootSector(BootSector(c.sector_shift, c.cluster_shift), why);
    EXPECT_EQ(g.has_value(), c.taken) << c.sector_shift << "/" << c.cluster_shift << ": " << why;
    if (g) {
      EXPECT_EQ(g->cluster_bytes, 1ull << (c.sector_shift + c.cluster_shift));
    }
  }
}

TEST(ExfatParts, TheBackupBootRegionStandsInForADamagedMainOne) {
  test::ExfatImageBuilder b({.label = u""});
  std::vector<std::uint8_t> image = b.Build();
  image[11 * 512] ^= 1;  // the main region's checksum sector
  auto device = disk::MakeMemoryDevice(image, disk::DeviceAccess::kReadOnly);
  std::vector<std::string> notes;
  std::string why;
  const auto region = ReadBootRegion(*device, notes, why);
  ASSERT_TRUE(region.has_value()) << why;
  EXPECT_TRUE(region->from_backup);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "the main exFAT boot region is damaged (boot checksum does not match); read the backup at sector 12");
  image[12 * 512 + 11 * 512] ^= 1;
  notes.clear();
  EXPECT_FALSE(ReadBootRegion(*disk::MakeMemoryDevice(image, disk::DeviceAccess::kReadOnly), notes, why));
  EXPECT_EQ(why, "boot checksum does not match, and so is its backup");
}

std::vector<std::uint8_t> Units(std::initializer_list<std::uint16_t> units) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t u : units) {
    bytes.push_back(static_cast<std::uint8_t>(u));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return bytes;
}

TEST(ExfatParts, TheUpcaseTableIsReadCompressedAndBelievedOnlyWhenSound) {
  // 0x00-0x60 as themselves, then a b c as capitals.
  const auto table = Units({0xFFFF, 0x61, 'A', 'B', 'C'});
  const auto loaded = UpcaseTable::Load(table, TableChecksum(table));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->Upcase(u"abcd`"), u"ABCd`");
  EXPECT_FALSE(UpcaseTable::Load(table, TableChecksum(table) + 1));                       // checksum
  const auto overlong = Units({0xFFFF, 0xFFFF, 0xFFFF, 0x0002});                          // past 65,536 units
  EXPECT_FALSE(UpcaseTable::Load(overlong, TableChecksum(overlong)));
  EXPECT_EQ(UpcaseTable::Default().Upcase(u"caf\u00e9 \u00f7"), u"CAF\u00c9 \u00f7");
}

TEST(ExfatParts, NamesBecomeUtf8AndALoneSurrogateIsMarked) {
  EXPECT_EQ(NameToUtf8(u"caf\u00e9"), (LongName{"caf\xC3\xA9", true}));
  EXPECT_EQ(NameToUtf8(u"\U0001F600.jpg"), (LongName{"\xF0\x9F\x98\x80.jpg", true}));
  EXPECT_EQ(NameToUtf8(std::u16string(1, char16_t{0xD800}) + u"x"), (LongName{"\xEF\xBF\xBDx", false}));
  for (const char16_t bad : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|', u'\x01', u'\x1F'})
    EXPECT_TRUE(IsForbiddenNameUnit(bad)) << static_cast<int>(bad);
  EXPECT_FALSE(IsForbiddenNameUnit(u'+'));
}

TEST(ExfatParts, AliasesGoBySortedNamesAsAHostFolderGivesThem) {
  const auto record = [](std::u16string name) {
    DirRecord r;
    r.set.name = std::move(name);
    return r;
  };
  struct Case {
    std::vector<std::u16string> names;  // in on-disk order
    std::vector<std::string> aliases;
  } cases[] = {
      {{u"Program Files", u"Program Data"}, {"PROGRA~2", "PROGRA~1"}},
      {{u"ReadMe.txt", u"hot+cold", u".profile", u"a.b.c"}, {"README.TXT", "HOT_CO~1", "PROFIL~1", "AB~1.C"}},
      {{u"caf\u00e9.txt"}, {"CAF\x90.TXT"}},               // é up-cased to É, code page 437 0x90
      {{u"\U0001F600 photo.jpg"}, {"_PHOTO~1.JPG"}},       // no code page 437 glyph: one _
  };
  for (const Case& c : cases) {
    std::vector<DirRecord> records;
    for (const auto& n : c.names) records.push_back(record(n));
    EXPECT_EQ(AliasesOf(records, UpcaseTable::Default()), c.aliases);
  }
}

// Many sets' sums at once (eight side by side where the processor can, four, then one by
// one) against each set's own: every count of sets, sizes mixed and alike, the bytes of
// the SetChecksum field changed, which no sum may see.
TEST(ExfatParts, SetSumsWorkedOutTogetherAreEachSetsOwn) {
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  struct Case {
    const char* what;
    std::vector<std::size_t> entries;  // of each set
  } cases[] = {
      {"one set", {3}},
      {"eight alike", {3, 3, 3, 3, 3, 3, 3, 3}},
      {"nineteen alike", std::vector<std::size_t>(19, 3)},
      {"sizes mixed", {3, 19, 4, 3, 5, 3, 3, 18, 3, 7, 3}},
      {"long ones", std::vector<std::size_t>(9, 19)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::uint8_t>> sets;
    for (const std::size_t e : c.entries) {
      std::vector<std::uint8_t> set(32 * e);
      for (std::uint8_t& b : set) b = next();
      sets.push_back(std::move(set));
    }
    std::vector<const std::uint8_t*> at;
    std::vector<std::size_t> sizes;
    for (const auto& set : sets) {
      at.push_back(set.data());
      sizes.push_back(set.size());
    }
    std::vector<std::uint16_t> sums(sets.size());
    SetChecksums(at, sizes, sums);
    for (std::size_t i = 0; i < sets.size(); ++i) {
      EXPECT_EQ(sums[i], SetChecksum(sets[i])) << "set " << i;
      EXPECT_EQ(sums[i], test::ExfatSetSum(sets[i].data(), sets[i].size())) << "set " << i;
      std::vector<std::uint8_t> field_changed = sets[i];
      field_changed[2] ^= 0xFF;
      field_changed[3] ^= 0x5A;
      EXPECT_EQ(sums[i], SetChecksum(field_changed)) << "set " << i;
    }
  }
  // The sum itself, worked out by hand: 1; rotated, 0x8000; the field left out; rotated
  // and 2 added, 0x4002; rotated, 0x2001.
  const std::uint8_t bytes[6] = {1, 0, 0xEE, 0xEE, 2, 0};
  EXPECT_EQ(SetChecksum(bytes), 0x2001);
}

}  // namespace
}  // namespace morval::exfat
