#include "platform/dos/true_stamp.h"

namespace morval {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The days of each month of a year that is no leap year, by the month's number; 0 for the
// numbers no month has (0, and 13-15, which a DOS date's four bits can hold).
constexpr std::uint8_t kMonthDays[16] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0, 0, 0};

// February asks for the leap year: the one month whose length depends on it.
unsigned DaysIn(unsigned month, int year) {
  if (month >= 16) return 0;
  return kMonthDays[month] + (month == 2 && IsLeapYear(year) ? 1u : 0u);
}

}  // namespace

bool HoldsDay(const DateTimeFields& f) { return f.day >= 1 && f.day <= DaysIn(f.month, f.year); }

// Unpacked here rather than by UnpackDateTime: a report decodes two stamps an entry.
std::optional<TrueStamp> DosTrueStamp(std::uint16_t date, std::optional<std::uint16_t> time, std::uint8_t centiseconds) {
  const unsigned day = date & 0x1Fu, month = (date >> 5) & 0x0Fu;
  const int year = 1980 + (date >> 9);
  if (date == 0 || centiseconds > 199 || day == 0 || day > DaysIn(month, year)) return std::nullopt;
  TrueStamp stamp;
  stamp.year = year;
  stamp.month = static_cast<std::uint8_t>(month);
  stamp.day = static_cast<std::uint8_t>(day);
  stamp.date_only = !time.has_value();
  if (time) {
    // The fine field counts tens of milliseconds past the two-second stamp, 0-199.
    const unsigned hour = *time >> 11, minute = (*time >> 5) & 0x3Fu, second = (*time & 0x1Fu) * 2 + centiseconds / 100u;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    stamp.hour = static_cast<std::uint8_t>(hour);
    stamp.minute = static_cast<std::uint8_t>(minute);
    stamp.second = static_cast<std::uint8_t>(second);
    stamp.fraction_digits = 2;
    stamp.nanosecond = static_cast<std::uint32_t>(centiseconds % 100) * 10'000'000u;
  }
  return stamp;
}

std::optional<TrueStamp> DosTrueStampWithOffset(std::uint32_t date_time, std::uint8_t centiseconds,
                                                std::optional<int> utc_offset_minutes) {
  auto stamp = DosTrueStamp(static_cast<std::uint16_t>(date_time >> 16), static_cast<std::uint16_t>(date_time & 0xFFFF),
                            centiseconds);
  if (stamp && utc_offset_minutes) {
    stamp->has_offset = true;
    stamp->offset_minutes = static_cast<std::int16_t>(*utc_offset_minutes);
  }
  return stamp;
}

}  // namespace morval
