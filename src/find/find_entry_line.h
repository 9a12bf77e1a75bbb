#pragma once
// One match of the file find as its 69-character report line:
//   name (13) blank size (15) " bytes   " month (6) "-" day (2) "-" year (4) "   "
//   hour on the 12-hour clock (8) ":" minute (2) blank "am"/"pm"
// Every field is right-aligned with blanks; day and minute keep a leading zero.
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

}  // namespace morval
