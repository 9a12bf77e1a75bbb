#include "find/find_entry_line.h"

#include <algorithm>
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

void FindLineMaker::Write(char* out, std::string_view name, std::uint32_t size, std::uint16_t time,
                          std::uint16_t date) {
  const std::uint32_t stamp = static_cast<std::uint32_t>(time) << 16 | date;
  if (!kept_ || stamp != stamp_) {
    char line[kFindEntryLineLength];
    WriteFindEntryLine(line, "", 0, UnpackDateTime(time, date));
    std::memcpy(tail_, line + kFindEntryLineLength - kTailLength, kTailLength);
    stamp_ = stamp;
    kept_ = true;
  }
  char* p = out;
  if (name.size() <= kNameWidth) {
    // Fields of fixed widths: blanks laid first, then the name and the digits over them.
    std::memcpy(p, kBlanks, kNameWidth + 1 + 15);
    std::memcpy(p + kNameWidth - name.size(), name.data(), name.size());
    p += kNameWidth + 1 + 15;
    char* digit = p;
    std::uint32_t value = size;
    do {
      *--digit = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
  } else {
    p = PutNameAndSize(p, name, size);
  }
  std::memcpy(p, tail_, kTailLength);
}

std::string FormatFindEntryLine(std::string_view name, std::uint32_t size, const DateTimeFields& stamp) {
  std::string line(FindEntryLineLength(name), ' ');
  WriteFindEntryLine(line.data(), name, size, stamp);
  return line;
}

}  // namespace morval
