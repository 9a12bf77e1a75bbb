#include "find/find_entry_line.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dos/disk_services.h"

namespace morval {
namespace {

constexpr std::size_t kNameWidth = 13;
constexpr char kBlanks[] = "                                ";
static_assert(sizeof kBlanks > kNameWidth + 1 + 15);

// `value` right-aligned in `width` columns ending at `end`, blanks on the left; the
// fields are wide enough for every value their entry can hold.
char* PutNumber(char* end, std::size_t width, std::uint64_t value, char fill = ' ') {
  char* const begin = end - width;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && p > begin);
  std::memset(begin, fill, static_cast<std::size_t>(p - begin));
  return end;
}

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The name right-aligned in its column (a longer one whole), a blank, the size in 15.
char* PutNameAndSize(char* p, std::string_view name, std::uint32_t size) {
  const std::size_t name_width = std::max(kNameWidth, name.size());
  std::memset(p, ' ', name_width - name.size());
  p = Put(p + name_width - name.size(), name);
  *p++ = ' ';
  return PutNumber(p + 15, 15, size);
}

}  // namespace

ClockHour TwelveHourClock(int hour24) {
  // The suffix is chosen first; only then does an afternoon hour lose its twelve.
  const std::string_view suffix = hour24 >= 12 ? "pm" : "am";
  return {hour24 > 12 ? hour24 - 12 : hour24, suffix};
}

std::size_t FindEntryLineLength(std::string_view name) {
  return kFindEntryLineLength - kNameWidth + std::max(kNameWidth, name.size());  // a longer name is written whole
}

void WriteFindEntryLine(char* p, std::string_view name, std::uint32_t size, const DateTimeFields& stamp) {
  const ClockHour clock = TwelveHourClock(stamp.hour);
  p = PutNameAndSize(p, name, size);
  p = Put(p, " bytes   ");
  p = PutNumber(p + 6, 6, stamp.month);
  *p++ = '-';
  p = PutNumber(p + 2, 2, stamp.day, '0');
  *p++ = '-';
  p = PutNumber(p + 4, 4, stamp.year);
  p = Put(p, "   ");
  p = PutNumber(p + 8, 8, static_cast<std::uint64_t>(clock.hour));
  *p++ = ':';
  p = PutNumber(p + 2, 2, stamp.minute, '0');
  *p++ = ' ';
  Put(p, clock.suffix);
}

namespace {

// Where the parts of a line of a name of at most 13 characters stand.
constexpr std::size_t kSizeEnd = kNameWidth + 1 + 15;
constexpr std::size_t kDateAt = kSizeEnd + sizeof " bytes   " - 1;
constexpr std::size_t kTimeAt = kFindEntryLineLength - 14;

// Two digits of 0-99 from a table; `blank_tens` leaves a blank for a leading zero.
void PutPair(char* at, unsigned value, bool blank_tens) {
  static constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (unsigned i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  at[0] = blank_tens && value < 10 ? ' ' : kPairs[2 * value];
  at[1] = kPairs[2 * value + 1];
}

}  // namespace

FindLineMaker::FindLineMaker() { WriteFindEntryLine(template_, "", 0, DateTimeFields{}); }

// "     3-05-1989": every field of a stored date is below 100 but the year.
const char* FindLineMaker::DateText(std::uint16_t date) {
  Kept& kept = dates_[(date ^ (date >> 9)) % kSlots];
  if (kept.key != date) {
    const DateTimeFields f = UnpackDateTime(0, date);
    char* t = kept.text;
    std::memcpy(t, template_ + kDateAt, kDateLength);
    PutPair(t + 4, f.month, true);
    PutPair(t + 7, f.day, false);
    PutPair(t + 10, f.year / 100u, false);
    PutPair(t + 12, f.year % 100u, false);
    kept.key = date;
  }
  return kept.text;
}

// "      12:30 pm": the seconds are not shown, so they are no part of the key.
const char* FindLineMaker::TimeText(std::uint16_t time) {
  const std::uint32_t key = time >> 5;
  Kept& kept = times_[key % kSlots];
  if (kept.key != key) {
    const ClockHour clock = TwelveHourClock(time >> 11);
    char* t = kept.text;
    std::memcpy(t, template_ + kTimeAt, kTimeLength);
    PutPair(t + 6, static_cast<unsigned>(clock.hour), true);
    PutPair(t + 9, (time >> 5) & 0x3Fu, false);
    std::memcpy(t + 12, clock.suffix.data(), 2);
    kept.key = key;
  }
  return kept.text;
}

void FindLineMaker::Write(char* out, std::string_view name, std::uint32_t size, std::uint16_t time,
                          std::uint16_t date) {
  if (name.size() > kNameWidth) {
    // A name wider than its field moves the rest of the line: made whole.
    WriteFindEntryLine(out, name, size, UnpackDateTime(time, date));
    return;
  }
  std::memcpy(out, template_, kFindEntryLineLength);
  std::memcpy(out + kNameWidth - name.size(), name.data(), name.size());
  char* digit = out + kSizeEnd;
  std::uint32_t value = size;
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::memcpy(out + kDateAt, DateText(date), kDateLength);
  std::memcpy(out + kTimeAt, TimeText(time), kTimeLength);
}

std::string FormatFindEntryLine(std::string_view name, std::uint32_t size, const DateTimeFields& stamp) {
  std::string line(FindEntryLineLength(name), ' ');
  WriteFindEntryLine(line.data(), name, size, stamp);
  return line;
}

}  // namespace morval
