#include "find/find_entry_line.h"

#include "platform/console/text_output.h"

namespace morval {
namespace {

std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

ClockHour TwelveHourClock(int hour24) {
  // The suffix is chosen first; only then does an afternoon hour lose its twelve.
  const std::string_view suffix = hour24 >= 12 ? "pm" : "am";
  return {hour24 > 12 ? hour24 - 12 : hour24, suffix};
}

std::string FormatFindEntryLine(std::string_view name, std::uint32_t size, const DateTimeFields& stamp) {
  const ClockHour clock = TwelveHourClock(stamp.hour);
  std::string line;
  line.reserve(kFindEntryLineLength);
  line += FormatField(name, 13);
  line += ' ';
  line += FormatField(static_cast<std::int64_t>(size), 15);
  line += " bytes   ";
  line += FormatField(static_cast<std::int64_t>(stamp.month), 6);
  line += '-';
  line += TwoDigits(stamp.day);
  line += '-';
  line += FormatField(static_cast<std::int64_t>(stamp.year), 4);
  line += "   ";
  line += FormatField(static_cast<std::int64_t>(clock.hour), 8);
  line += ':';
  line += TwoDigits(stamp.minute);
  line += ' ';
  line += clock.suffix;
  return line;
}

}  // namespace morval
