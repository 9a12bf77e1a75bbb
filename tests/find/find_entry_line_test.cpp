#include "find/find_entry_line.h"

#include <gtest/gtest.h>

#include "platform/dos/cp437.h"
#include "platform/dos/disk_services.h"
#include "platform/dos/dos_names.h"

namespace morval {
namespace {

TEST(TwelveHourClock, ChoosesTheSuffixBeforeTakingTwelveOff) {
  struct Case {
    int hour24, hour;
    const char* suffix;
  } cases[] = {{0, 0, "am"}, {1, 1, "am"}, {11, 11, "am"}, {12, 12, "pm"}, {13, 1, "pm"}, {23, 11, "pm"}};
  for (const auto& c : cases) {
    const ClockHour clock = TwelveHourClock(c.hour24);
    EXPECT_EQ(clock.hour, c.hour) << c.hour24;
    EXPECT_EQ(clock.suffix, c.suffix) << c.hour24;
  }
}

TEST(FindEntryLine, IsSixtyNineColumnsOfRightAlignedFields) {
  struct Case {
    const char* name;
    std::uint32_t size;
    DateTimeFields stamp;
    const char* line;
  } cases[] = {
      // 5 March 1989, 00:05: month unpadded in six columns, day and minute with a zero.
      {"COMMAND.COM", 47845, {1989, 3, 5, 0, 5, 0}, "  COMMAND.COM           47845 bytes        3-05-1989          0:05 am"},
      {"A", 0, {2107, 12, 31, 12, 30, 58}, "            A               0 bytes       12-31-2107         12:30 pm"},
      {"TWELVECH.ARS", 4294967295u, {1980, 10, 1, 14, 7, 0},
       " TWELVECH.ARS      4294967295 bytes       10-01-1980          2:07 pm"},
      {"X.TXT", 1, {2000, 1, 9, 23, 59, 0}, "        X.TXT               1 bytes        1-09-2000         11:59 pm"},
      {"Y", 7, {1999, 11, 10, 11, 0, 0}, "            Y               7 bytes       11-10-1999         11:00 am"},
  };
  for (const auto& c : cases) {
    const std::string line = FormatFindEntryLine(c.name, c.size, c.stamp);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(line.size(), kFindEntryLineLength) << c.name;
  }
}

// A report's lines in a row, the stamp of one kept for the next: each line is the one
// FormatFindEntryLine makes, whether its stamp is the last one's or not.
TEST(FindLineMaker, MakesEachLineAsTheFormatterDoesWhateverCameBefore) {
  struct Case {
    const char* name;
    std::uint32_t size;
    std::uint16_t time, date;
  } cases[] = {
      {"COMMAND.COM", 47845, 0x0005, 0x1265},
      {"A", 0, 0x0005, 0x1265},                  // the same stamp again
      {"TWELVECH.ARS", 4294967295u, 0x0005, 0x1265},
      {"X.TXT", 1, 0xBF7D, 0x2829},              // another stamp
      {"Y", 7, 0x0005, 0x1265},                  // the first one back
      {"FOURTEEN.CHARS", 123, 0x0005, 0x1265},   // a name wider than its field
      {"B", 10, 0, 0},                           // no stamp at all
  };
  FindLineMaker maker;
  for (const auto& c : cases) {
    const std::string expected = FormatFindEntryLine(c.name, c.size, UnpackDateTime(c.time, c.date));
    std::string line(FindEntryLineLength(c.name), '#');
    maker.Write(line.data(), c.name, c.size, c.time, c.date);
    EXPECT_EQ(line, expected) << c.name;
  }
}

// Every stored date and every stored time, also those no clock shows (month 0 and 13-15,
// day 0, hour 24-31, minute 60-63), with names of every length the name's field holds:
// the maker's line is the formatter's each time.
TEST(FindLineMaker, MakesEveryStoredDateAndTimeAsTheFormatterDoes) {
  FindLineMaker maker;
  std::string line(kFindEntryLineLength, '#');
  int wrong = 0;
  for (std::uint32_t i = 0; i < 0x10000 && wrong < 5; ++i) {
    const auto date = static_cast<std::uint16_t>(i * 40503u);  // odd: every value once
    const auto time = static_cast<std::uint16_t>(i * 7u);
    const std::uint32_t size = i * 2654435761u;
    const std::string name = std::string("ABCDEFGH.IJK$").substr(0, i % 14);
    maker.Write(line.data(), name, size, time, date);
    const std::string expected = FormatFindEntryLine(name, size, UnpackDateTime(time, date));
    if (line != expected) {
      ++wrong;
      ADD_FAILURE() << "time " << time << " date " << date << "\n" << line << "\n" << expected;
    }
  }
}


// The fast paths from a stored 8.3 name and from a short name: each line is the
// formatter's, for names at the edges of their parts (1-8 characters of name, 0-3 of
// extension, blanks inside, the E5 escape, code page 437 letters) and fields at the
// edges of their widths; a name a fast path does not take (not printable ASCII, blank,
// longer than its field) is refused with nothing promised, and taken by Write.
TEST(FindLineMaker, MakesTheFormattersLineFromAStoredNameOrAShortOne) {
  struct Stamp {
    std::uint32_t size;
    std::uint16_t time, date;
  } stamps[] = {
      {0, 0x0000, 0x0021},            // 1-01-1980, 0:00 am
      {9, 0x6000, 0xFF9F},            // 12-31-2107, 12:00 pm
      {10, 0xBF7D, 0x2829},           // 11:59 pm
      {99, 0x5F60, 0x1265},           // 11:59 am
      {100, 0x6800, 0x1265},          // 1:00 pm
      {9999999, 0x0005, 0x1265},
      {10000000, 0x0005, 0x1265},
      {1000000000, 0x0005, 0x1265},   // ten digits
      {4294967295u, 0xFFFF, 0xFFFF},  // 4 GB - 1, no stamp a clock shows
  };
  struct Stored {
    const char* bytes;  // 11, as the directory holds them
    bool fast;          // taken by WriteStoredPrintable
  } names[] = {
      {"A          ", true},  {"AB         ", true},  {"ABCDEFGH   ", true},  {"A       B  ", true},
      {"A       BC ", true},  {"A       BCD", true},  {"ABCDEFGHIJK", true},  {"AB CD   E F", true},
      {"$~!#%&'()-@", true},  {"12345678  9", true},  {"\x05" "BC     TXT", false}, {"\x80\xE9T     DAT", false},
      {"ABC     \xE9\xE9 ", false}, {"           ", false},  {"        EXT", false},  {"A\x01      TXT", false},
  };
  FindLineMaker maker;
  for (const Stamp& st : stamps) {
    for (const Stored& n : names) {
      char shown[12];
      const std::string name(shown, ShowStoredName(n.bytes, shown));
      const std::string expected = FormatFindEntryLine(name, st.size, UnpackDateTime(st.time, st.date));
      std::string line(kFindEntryLineLength, '#');
      ASSERT_EQ(maker.WriteStoredPrintable(line.data(), n.bytes, st.size, st.time, st.date), n.fast) << name;
      if (n.fast) {
        EXPECT_EQ(line, expected) << name;
      }
      line.assign(FindEntryLineLength(name), '#');
      const bool short_fast = maker.WritePrintableShort(line.data(), name, st.size, st.time, st.date);
      EXPECT_EQ(short_fast, !name.empty() && cp437::IsPrintableAscii(name)) << name;
      if (short_fast) {
        EXPECT_EQ(line, expected) << name;
      }
      line.assign(FindEntryLineLength(name), '#');
      maker.Write(line.data(), name, st.size, st.time, st.date);
      EXPECT_EQ(line, expected) << name;
    }
    for (const std::string name : {"ABCDEFGH.IJK$", "ABCDEFGH.IJK$X", "\x7F", "A~", "ABCD", "ABCDEFG"}) {
      std::string line(FindEntryLineLength(name), '#');
      const bool fast = name.size() <= 13 && name != "\x7F";
      ASSERT_EQ(maker.WritePrintableShort(line.data(), name, st.size, st.time, st.date), fast) << name;
      if (fast) {
        EXPECT_EQ(line, FormatFindEntryLine(name, st.size, UnpackDateTime(st.time, st.date))) << name;
      }
    }
  }
}

// How a stored name is shown: blanks of each part dropped, a dot only before an
// extension, a first byte 05 shown as E5.
TEST(ShowStoredName, DropsThePaddingAndShowsTheE5Escape) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {{"IO      SYS", "IO.SYS"}, {"README     ", "README"}, {"A B     C D", "A B.C D"},
               {"\x05" "ABC    TXT", "\xE5" "ABC.TXT"}, {"ABCDEFGHIJK", "ABCDEFGH.IJK"}, {"        EXT", ".EXT"}};
  for (const auto& c : cases) {
    char out[12];
    EXPECT_EQ(std::string(out, ShowStoredName(c.stored, out)), c.shown);
  }
}

}  // namespace
}  // namespace morval
