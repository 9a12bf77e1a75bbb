#include "find/find_entry_line.h"

#include <gtest/gtest.h>

#include "platform/dos/disk_services.h"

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

}  // namespace
}  // namespace morval
