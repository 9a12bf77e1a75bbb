#pragma once
// A stamp a FAT or exFAT entry keeps, as a report shows it (TrueStamp, dos_types.h).
#include <cstdint>
#include <optional>

#include "platform/dos/dos_types.h"

namespace morval {

// Whether the unpacked fields name a day of the calendar (no 30 February), the time of
// day left aside.
bool HoldsDay(const DateTimeFields& f);

// A DOS date (and time, with the tens of milliseconds past its two-second field, 0-199)
// as stored; nullopt for the zero date, which a writer leaves where it keeps no stamp,
// and for one no calendar holds (day 30 of February, hour 25, 10 ms count past 199).
std::optional<TrueStamp> DosTrueStamp(std::uint16_t date, std::optional<std::uint16_t> time, std::uint8_t centiseconds);
// The same of exFAT's form: date in the high half, time in the low, and the writer's
// offset from UTC where it recorded one.
std::optional<TrueStamp> DosTrueStampWithOffset(std::uint32_t date_time, std::uint8_t centiseconds,
                                                std::optional<int> utc_offset_minutes);

}  // namespace morval
