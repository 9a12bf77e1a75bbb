#include "platform/dos/true_stamp.h"

#include "platform/dos/disk_services.h"

namespace morval {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool HoldsDay(const DateTimeFields& f) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.month < 1 || f.month > 12 || f.day < 1) return false;
  return f.day <= (f.month == 2 && IsLeapYear(f.year) ? 29 : kDays[f.month - 1]);
}

std::optional<TrueStamp> DosTrueStamp(std::uint16_t date, std::optional<std::uint16_t> time, std::uint8_t centiseconds) {
  if (date == 0 || centiseconds > 199) return std::nullopt;
  const DateTimeFields f = UnpackDateTime(time.value_or(0), date);
  if (!HoldsDay(f) || f.hour > 23 || f.minute > 59 || f.second + centiseconds / 100 > 59) return std::nullopt;
  TrueStamp stamp;
  stamp.year = f.year;
  stamp.month = static_cast<std::uint8_t>(f.month);
  stamp.day = static_cast<std::uint8_t>(f.day);
  stamp.date_only = !time.has_value();
  if (time) {
    // The fine field counts tens of milliseconds past the two-second stamp, 0-199.
    stamp.hour = static_cast<std::uint8_t>(f.hour);
    stamp.minute = static_cast<std::uint8_t>(f.minute);
    stamp.second = static_cast<std::uint8_t>(f.second + centiseconds / 100);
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
