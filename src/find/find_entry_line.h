#pragma once
// One match of the file find as its 69-character report line:
//   name (13) blank size (15) " bytes   " month (6) "-" day (2) "-" year (4) "   "
//   hour on the 12-hour clock (8) ":" minute (2) blank "am"/"pm"
// Every field is right-aligned with blanks; day and minute keep a leading zero.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_types.h"

namespace morval {

inline constexpr std::size_t kFindEntryLineLength = 69;

// Hour 0 is "0 am", 12 is "12 pm", 13 is "1 pm".
struct ClockHour {
  int hour;
  std::string_view suffix;
};
ClockHour TwelveHourClock(int hour24);

std::string FormatFindEntryLine(std::string_view name, std::uint32_t size, const DateTimeFields& stamp);
// The same line written at `out`, which has room for its FindEntryLineLength characters
// (a name longer than its field is written whole): a report of many lines makes them
// all in one buffer.
std::size_t FindEntryLineLength(std::string_view name);
void WriteFindEntryLine(char* out, std::string_view name, std::uint32_t size, const DateTimeFields& stamp);

// The lines of one report, each as WriteFindEntryLine makes it. A line is laid from a
// template of its fixed parts (blanks, " bytes   ", the dashes, the colon) and patched
// with the name, the size's digits, and the date and time texts, taken from tables by
// the stored fields they show: month and day, year, hour, minute. The tables are made
// once, by WriteFindEntryLine itself, so that a line costs its copies and its digits
// however its stamps vary.
class FindLineMaker {
 public:
  FindLineMaker();
  void Write(char* out, std::string_view name, std::uint32_t size, std::uint16_t time, std::uint16_t date);

 private:
  static constexpr std::size_t kMonthDayLength = 10;  // month (6) "-" day (2) "-"
  static constexpr std::size_t kYearLength = 4;
  static constexpr std::size_t kHourLength = 14;      // hour (8) ":" minute (2) blank "am"
  using MonthDay = std::array<char, kMonthDayLength>;
  using Year = std::array<char, kYearLength>;
  using Hour = std::array<char, kHourLength>;
  using Minute = std::array<char, 2>;

  char template_[kFindEntryLineLength];
  std::array<MonthDay, 512> month_days_;  // by the stored date's low nine bits
  std::array<Year, 128> years_;           // by its high seven
  std::array<Hour, 32> hours_;            // by the stored time's high five bits, minute 00
  std::array<Minute, 64> minutes_;        // by its next six
};

}  // namespace morval
