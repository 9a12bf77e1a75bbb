#pragma once
// A stamp a FAT or exFAT entry keeps, as a report shows it (TrueStamp, dos_types.h).
#include <cstdint>
#include <optional>

#include "platform/dos/dos_types.h"

namespace morval {

// Whether the unpacked fields name a day of the calendar (no 30 February), the time of
// day left aside.
bool HoldsDay(const DateTimeFields& f);

namespace true_stamp_detail {

inline bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The days of each month of a year that is no leap year, by the month's number; 0 for the
// numbers no month has (0, and 13-15, which a DOS date's four bits can hold).
inline constexpr std::uint8_t kMonthDays[16] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0, 0, 0};

}  // namespace true_stamp_detail

// The days of month `month` (1-12) of `year`; 0 for a number no month has. February asks
// for the leap year: the one month whose length depends on it.
inline unsigned DaysInMonth(unsigned month, int year) {
  if (month >= 16) return 0;
  return true_stamp_detail::kMonthDays[month] + (month == 2 && true_stamp_detail::IsLeapYear(year) ? 1u : 0u);
}

// A DOS date (and time, with the tens of milliseconds past its two-second field, 0-199)
// as stored, every field of `stamp` set; false for the zero date, which a writer leaves
// where it keeps no stamp, and for one no calendar holds (day 30 of February, hour 25,
// 10 ms count past 199). Inline, and unpacked here: a report decodes two stamps an entry.
inline bool FillDosTrueStamp(TrueStamp& stamp, std::uint16_t date, std::optional<std::uint16_t> time,
                             std::uint8_t centiseconds) {
  const unsigned day = date & 0x1Fu, month = (date >> 5) & 0x0Fu;
  const int year = 1980 + (date >> 9);
  if (date == 0 || centiseconds > 199 || day == 0 || day > DaysInMonth(month, year)) return false;
  // The fine field counts tens of milliseconds past the two-second stamp, 0-199.
  const unsigned hour = time ? *time >> 11 : 0, minute = time ? (*time >> 5) & 0x3Fu : 0,
                 second = time ? (*time & 0x1Fu) * 2 + centiseconds / 100u : 0;
  if (hour > 23 || minute > 59 || second > 59) return false;
  stamp.year = year;
  stamp.month = static_cast<std::uint8_t>(month);
  stamp.day = static_cast<std::uint8_t>(day);
  stamp.hour = static_cast<std::uint8_t>(hour);
  stamp.minute = static_cast<std::uint8_t>(minute);
  stamp.second = static_cast<std::uint8_t>(second);
  stamp.fraction_digits = time ? 2 : 0;
  stamp.nanosecond = time ? static_cast<std::uint32_t>(centiseconds % 100) * 10'000'000u : 0;
  stamp.date_only = !time.has_value();
  stamp.has_offset = false;
  stamp.offset_minutes = 0;
  return true;
}
// The same as a value: nullopt where FillDosTrueStamp answers false.
inline std::optional<TrueStamp> DosTrueStamp(std::uint16_t date, std::optional<std::uint16_t> time,
                                             std::uint8_t centiseconds) {
  TrueStamp stamp;
  if (!FillDosTrueStamp(stamp, date, time, centiseconds)) return std::nullopt;
  return stamp;
}
// The same into `out` in place, the storage a walk keeps from entry to entry written
// over: a report decodes two stamps an entry.
inline void SetDosTrueStamp(std::optional<TrueStamp>& out, std::uint16_t date, std::optional<std::uint16_t> time,
                            std::uint8_t centiseconds) {
  if (!out) out.emplace();
  if (!FillDosTrueStamp(*out, date, time, centiseconds)) out.reset();
}

// The same of exFAT's form: date in the high half, time in the low, and the writer's
// offset from UTC where it recorded one.
std::optional<TrueStamp> DosTrueStampWithOffset(std::uint32_t date_time, std::uint8_t centiseconds,
                                                std::optional<int> utc_offset_minutes);

}  // namespace morval
