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

// The lines of one report, each as WriteFindEntryLine makes it. A line is laid from a
// template of its fixed parts (blanks, " bytes   ", the dashes, the colon) and patched
// with the name, the size's digits, and the date and time texts, each kept in a small
// table by the stored date or time it was made from: the entries of a directory mostly
// share their days, and a text once made is copied, not made again.
class FindLineMaker {
 public:
  FindLineMaker();
  void Write(char* out, std::string_view name, std::uint32_t size, std::uint16_t time, std::uint16_t date);

 private:
  static constexpr std::size_t kDateLength = 14;  // month (6) "-" day (2) "-" year (4)
  static constexpr std::size_t kTimeLength = 14;  // hour (8) ":" minute (2) blank "am"
  static constexpr std::size_t kSlots = 64;
  struct Kept {
    std::uint32_t key = ~std::uint32_t{0};  // the stored date, or the time less its seconds
    char text[kTimeLength > kDateLength ? kTimeLength : kDateLength] = {};
  };
  const char* DateText(std::uint16_t date);
  const char* TimeText(std::uint16_t time);

  char template_[kFindEntryLineLength];
  Kept dates_[kSlots], times_[kSlots];
};

}  // namespace morval
