/*
 * Checks days against the calendar and decodes a packed date and time through DosTrueStamp, adding
 * the UTC offset.
 */
#include "platform/dos/true_stamp.h"

namespace morval {

// Month 13 has 0 days, so no day passes.
bool HoldsDay(const DateTimeFields& f) { return f.day >= 1 && f.day <= DaysInMonth(f.month, f.year); }

std::optional<TrueStamp> DosTrueStampWithOffset(std::uint32_t date_time, std::uint8_t centiseconds,
                                                std::optional<int> utc_offset_minutes) {
  auto stamp = DosTrueStamp(static_cast<std::uint16_t>(date_time >> 16), static_cast<std::uint16_t>(date_time & 0xFFFF),
                            centiseconds);
  // An offset of 0 still counts as recorded.
  if (stamp && utc_offset_minutes) {
    stamp->has_offset = true;
    stamp->offset_minutes = static_cast<std::int16_t>(*utc_offset_minutes);
  }
  return stamp;
}

}  // namespace morval
