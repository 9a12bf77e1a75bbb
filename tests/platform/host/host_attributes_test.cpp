/*
 * Checks the pure conversions between what a host file system records and DOS attributes, stamps
 * and sizes, with fixed inputs and no file touched. The reading direction turns mode bits, a
 * leading dot and a stored attribute word into one attribute number; the writing direction turns a
 * wanted attribute back into mode bits and, where those and the name cannot express it, a stored
 * word. The two must agree, or an attribute that was set would read back differently. The tests
 * share no state, so their order does not matter.
 */
#include "platform/host/host_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/dos/dos_types.h"

namespace morval::host {
namespace {

// Read-only comes from the mode's write bits, even when a stored word is present. Hidden, system
// and archive come from that word if there is one, otherwise from defaults: a dot name is hidden
// and a file has archive. So a dot file with word 0x04 gives 4, losing both defaults.
TEST(HostAttributes, ReadAsWineReadsThem) {
  constexpr mode_t kFile = S_IFREG, kDir = S_IFDIR, kLink = S_IFLNK, kFifo = S_IFIFO;
  struct Case {
    const char* what;
    EntryFacts facts;
    int attr;
  } cases[] = {
      {"plain file", {kFile | 0644, false, {}, false}, 32},
      {"plain directory is exactly 16", {kDir | 0755, false, {}, false}, 16},
      {"no write bit for anyone", {kFile | 0444, false, {}, false}, 33},
      {"group write alone is still writable", {kFile | 0464, false, {}, false}, 32},
      {"read-only directory", {kDir | 0555, false, {}, false}, 17},
      {"dot file is hidden", {kFile | 0644, true, {}, false}, 34},
      {"dot directory", {kDir | 0755, true, {}, false}, 18},
      {"DOSATTRIB replaces hidden, system, archive", {kFile | 0644, true, 0x04, false}, 4},
      {"DOSATTRIB read-only bit does not count", {kFile | 0644, false, 0x21, false}, 32},
      {"DOSATTRIB directory bit does not make a directory", {kFile | 0644, false, 0x10, false}, 0},
      {"DOSATTRIB NTFS bits ignored", {kFile | 0644, false, 0x2080, false}, 0},
      {"directory with DOSATTRIB archive", {kDir | 0755, false, 0x30, false}, 48},
      {"symbolic link: a file, never read-only", {kLink | 0777, false, {}, false}, 32},
      {"fifo", {kFifo | 0644, true, {}, false}, 34},
      {"pseudo directory has the system bit", {kDir | 0555, false, {}, true}, 21},
  };
  for (const auto& c : cases) EXPECT_EQ(AttributesOf(c.facts), c.attr) << c.what;
}

// The directory bit follows the host's mode, not the byte: 0x30 on a regular file drops 0x10,
// while 0x02 on a directory gains it and gives 0x12.
TEST(HostAttributes, FatByteKeepsItsBitsButNotTheKind) {
  EXPECT_EQ(AttributesOfFatByte(0x27, S_IFREG), 0x27);
  EXPECT_EQ(AttributesOfFatByte(0x30, S_IFREG), 0x20);  // no directory bit on a file
  EXPECT_EQ(AttributesOfFatByte(0x02, S_IFDIR), 0x12);
  EXPECT_EQ(AttributesOfFatByte(0xC8, S_IFREG), 0xC0);  // no label bit, 64 and 128 shown
}

TEST(HostAttributes, DatesPackAndClamp) {
  const auto tm = [](int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
  };
  // Packs the expected value without clamping, so the cases must pass fields already in range.
  // 13:07:59 becomes 13*2048 + 7*32 + 29 = 0x68FD; halving the seconds is why 59 and 58 compare
  // equal.
  const auto stamp = [](int y, int mo, int d, int h, int mi, int s) {
    return DosStamp{static_cast<std::uint16_t>(h << 11 | mi << 5 | s / 2),
                    static_cast<std::uint16_t>((y - 1980) << 9 | mo << 5 | d)};
  };
  EXPECT_EQ(PackDosStamp(tm(1989, 3, 5, 13, 7, 59)), stamp(1989, 3, 5, 13, 7, 58));
  EXPECT_EQ(PackDosStamp(tm(1980, 1, 1, 0, 0, 0)), stamp(1980, 1, 1, 0, 0, 0));
  // The year has seven bits counted from 1980, so 1980 to 2107 fits. Anything outside moves to the
  // nearest end as a whole stamp, time of day included.
  EXPECT_EQ(PackDosStamp(tm(1979, 12, 31, 23, 59, 59)), stamp(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(PackDosStamp(tm(1970, 1, 1, 0, 0, 0)), stamp(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(PackDosStamp(tm(2107, 12, 31, 23, 59, 59)), stamp(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(PackDosStamp(tm(2108, 1, 1, 0, 0, 0)), stamp(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(PackDosStamp(tm(2016, 12, 31, 23, 59, 60)), stamp(2016, 12, 31, 23, 59, 58));  // leap second
  // Both values lie so far outside the range that the local time zone cannot alter the result.
  EXPECT_EQ(DosStampOf(-1000000000000LL), stamp(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(DosStampOf(100000000000000LL), stamp(2107, 12, 31, 23, 59, 58));
}

TEST(HostAttributes, SizesClamp) {
  EXPECT_EQ(ClampedSize(0), 0u);
  EXPECT_EQ(ClampedSize(12345), 12345u);
  EXPECT_EQ(ClampedSize(0xFFFFFFFFLL), 0xFFFFFFFFu);
  // Plain truncation to 32 bits would give 0 here, and 0xFFFFFFFF for the -1 below.
  EXPECT_EQ(ClampedSize(0x100000000LL), 0xFFFFFFFFu);
  EXPECT_EQ(ClampedSize(-1), 0u);
}

// Setting read-only clears all three write bits. Clearing it on a mode without any adds write
// beside each read bit, less the umask: 0444 with 022 gives 0222, then 0200, hence 0644.
TEST(HostAttributes, ReadOnlyByTheWriteBits) {
  struct Case {
    mode_t mode;
    bool read_only;
    mode_t umask;
    mode_t result;
  } cases[] = {
      {S_IFREG | 0644, true, 022, 0444},
      {S_IFREG | 0666, true, 022, 0444},
      {S_IFREG | 04755, true, 022, 04555},  // set-uid kept
      {S_IFREG | 0444, false, 022, 0644},   // write where read is, within the umask
      {S_IFREG | 0444, false, 002, 0664},
      {S_IFREG | 0440, false, 0, 0660},
      {S_IFREG | 0400, false, 077, 0600},
      {S_IFREG | 0000, false, 022, 0200},   // no read anywhere: the owner at least
      {S_IFREG | 0444, false, 0222, 0644},  // umask forbids every write: the owner still
      {S_IFREG | 0644, false, 022, 0644},   // already writable: unchanged
      {S_IFREG | 0604, false, 022, 0604},
      {S_IFDIR | 0555, false, 022, 0755},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModeForReadOnly(c.mode, c.read_only, c.umask), c.result)
        << std::oct << c.mode << " " << c.read_only << " " << c.umask;
  }
}

// A stored word is needed when the mode and the name alone would read back as something else. A
// dot file wanted hidden needs none.
TEST(HostAttributes, DosattribIsWrittenOnlyWhenItSaysSomething) {
  constexpr mode_t kFile = S_IFREG | 0644, kDir = S_IFDIR | 0755;
  EXPECT_FALSE(NeedsDosattrib(false, AttrArchive, kFile, false));
  EXPECT_FALSE(NeedsDosattrib(false, AttrArchive | AttrReadOnly, kFile, false));  // read-only alone
  EXPECT_FALSE(NeedsDosattrib(false, AttrArchive | AttrHidden, kFile, true));
  EXPECT_FALSE(NeedsDosattrib(false, AttrDirectory, kDir, false));
  EXPECT_TRUE(NeedsDosattrib(false, AttrArchive | AttrHidden, kFile, false));
  EXPECT_TRUE(NeedsDosattrib(false, 0, kFile, false));  // archive cleared
  EXPECT_TRUE(NeedsDosattrib(false, AttrArchive, kFile, true));  // a dot file shown unhidden
  EXPECT_TRUE(NeedsDosattrib(false, AttrSystem | AttrDirectory, kDir, false));
  EXPECT_TRUE(NeedsDosattrib(true, AttrArchive, kFile, false));  // present: always kept current

  // The low attributes come from the wanted value and the directory bit from the mode; other bits
  // survive only from the old word. So 0x2030 with read-only on a file keeps 0x2000, drops 0x30
  // and adds 1.
  EXPECT_EQ(DosattribToWrite(std::nullopt, AttrArchive | AttrHidden, kFile), 0x22u);
  EXPECT_EQ(DosattribToWrite(std::nullopt, 0xFF, kFile), 0x27u);          // never the kind bits
  EXPECT_EQ(DosattribToWrite(std::nullopt, AttrSystem, kDir), 0x14u);     // a directory says so
  EXPECT_EQ(DosattribToWrite(0x2030u, AttrReadOnly, kFile), 0x2001u);     // NTFS bits kept
  EXPECT_EQ(DosattribToWrite(0xC0u, 0, kFile), 0xC0u);                    // bits 64 and 128 kept
}

}  // namespace
}  // namespace morval::host
