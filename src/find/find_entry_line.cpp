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

// The line of a stamp whose fields are the stored ones given.
std::array<char, kFindEntryLineLength> LineOf(std::uint16_t time, std::uint16_t date) {
  std::array<char, kFindEntryLineLength> line;
  WriteFindEntryLine(line.data(), "", 0, UnpackDateTime(time, date));
  return line;
}

template <std::size_t N>
std::array<char, N> Cut(const std::array<char, kFindEntryLineLength>& line, std::size_t at) {
  std::array<char, N> part;
  std::memcpy(part.data(), line.data() + at, N);
  return part;
}

// A name of at most 16 bytes copied as two words that may overlap, with no call.
void PutShortName(char* at, std::string_view name) {
  const std::size_t n = name.size();
  if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, name.data(), 8);
    std::memcpy(&tail, name.data() + n - 8, 8);
    std::memcpy(at, &head, 8);
    std::memcpy(at + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, name.data(), 4);
    std::memcpy(&tail, name.data() + n - 4, 4);
    std::memcpy(at, &head, 4);
    std::memcpy(at + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) at[i] = name[i];
  }
}

}  // namespace

FindLineMaker::FindLineMaker() {
  static_assert(kDateAt == kSizeEnd + sizeof " bytes   " - 1);
  for (std::size_t i = 0; i < digit_pairs_.size(); ++i)
    digit_pairs_[i] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
  std::memcpy(template_, LineOf(0, 0).data(), kFindEntryLineLength);
  for (std::uint16_t i = 0; i < month_days_.size(); ++i) month_days_[i] = Cut<kMonthDayLength>(LineOf(0, i), kDateAt);
  for (std::uint16_t i = 0; i < years_.size(); ++i)
    years_[i] = Cut<kYearLength>(LineOf(0, static_cast<std::uint16_t>(i << 9)), kYearAt);
  for (std::uint16_t i = 0; i < hours_.size(); ++i)
    hours_[i] = Cut<kHourLength>(LineOf(static_cast<std::uint16_t>(i << 11), 0), kTimeAt);
  for (std::uint16_t i = 0; i < minutes_.size(); ++i)
    minutes_[i] = Cut<2>(LineOf(static_cast<std::uint16_t>(i << 5), 0), kMinuteAt);
}

void FindLineMaker::Write(char* out, std::string_view name, std::uint32_t size, std::uint16_t time,
                          std::uint16_t date) {
  if (name.size() > kNameWidth) {
    // A name wider than its field moves the rest of the line: made whole.
    WriteFindEntryLine(out, name, size, UnpackDateTime(time, date));
    return;
  }
  std::memcpy(out, template_, kFindEntryLineLength);
  PutShortName(out + kNameWidth - name.size(), name);
  PutStamp(out, size, time, date);
}

std::string FormatFindEntryLine(std::string_view name, std::uint32_t size, const DateTimeFields& stamp) {
  std::string line(FindEntryLineLength(name), ' ');
  WriteFindEntryLine(line.data(), name, size, stamp);
  return line;
}

}  // namespace morval
