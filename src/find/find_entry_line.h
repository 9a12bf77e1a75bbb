#pragma once
// One match of the file find as its 69-character report line:
//   name (13) blank size (15) " bytes   " month (6) "-" day (2) "-" year (4) "   "
//   hour on the 12-hour clock (8) ":" minute (2) blank "am"/"pm"
// Every field is right-aligned with blanks; day and minute keep a leading zero.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos/cp437.h"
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
// with the name, the size's digits, and the date and time texts, taken from tables by
// the stored fields they show: month and day, year, hour, minute. The tables are made
// once, by WriteFindEntryLine itself, so that a line costs its copies and its digits
// however its stamps vary.
class FindLineMaker {
 public:
  FindLineMaker();
  void Write(char* out, std::string_view name, std::uint32_t size, std::uint16_t time, std::uint16_t date);
  // The line of a name of 1 to 13 characters, all of them printable ASCII (an 8.3 name
  // nearly always), in the kFindEntryLineLength bytes at `out`, made here with no call;
  // false for any other name, with the bytes at `out` left as they may be.
  bool WritePrintableShort(char* out, std::string_view name, std::uint32_t size, std::uint16_t time,
                           std::uint16_t date) {
    const std::size_t n = name.size();
    if (n - 1 >= kNameWidth) return false;
    std::uint64_t head, tail;
    if (n >= 8) {
      std::memcpy(&head, name.data(), 8);
      std::memcpy(&tail, name.data() + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t head4, tail4;
      std::memcpy(&head4, name.data(), 4);
      std::memcpy(&tail4, name.data() + n - 4, 4);
      head = head4 | std::uint64_t{tail4} << 32;
      tail = head;
    } else {
      // One to three bytes, the last repeated into a whole word.
      char word[8];
      std::memset(word, name[n - 1], sizeof word);
      std::memcpy(word, name.data(), n);
      std::memcpy(&head, word, 8);
      tail = head;
    }
    if (cp437::HasUnprintable(head) || cp437::HasUnprintable(tail)) return false;
    std::memcpy(out, template_, kFindEntryLineLength);
    char* const at = out + kNameWidth - n;
    if (n >= 8) {
      std::memcpy(at, &head, 8);
      std::memcpy(at + n - 8, &tail, 8);
    } else if (n >= 4) {
      const auto head4 = static_cast<std::uint32_t>(head);
      const auto tail4 = static_cast<std::uint32_t>(head >> 32);
      std::memcpy(at, &head4, 4);
      std::memcpy(at + n - 4, &tail4, 4);
    } else {
      std::memcpy(at, name.data(), n);
    }
    PutStamp(out, size, time, date);
    return true;
  }

  // The same from an entry's 11 stored name bytes ("README  TXT"), when they are all
  // printable ASCII and the name part is not blank: the name is shown as DOS shows it
  // ("README.TXT") without being made first as a text. False for any other.
  bool WriteStoredPrintable(char* out, const char* stored, std::uint32_t size, std::uint16_t time,
                            std::uint16_t date) {
    constexpr std::uint64_t kBlanks = ~std::uint64_t{0} / 255 * ' ';
    std::uint64_t name8;
    std::uint32_t last4;  // bytes 7 to 10: the name's last and the extension
    std::memcpy(&name8, stored, 8);
    std::memcpy(&last4, stored + 7, 4);
    if (cp437::HasUnprintable(name8) || cp437::HasUnprintable(last4 | kBlanks << 32)) return false;
    // Each part without its padding blanks, which are the high bytes of its word.
    const std::uint64_t name_bits = name8 ^ kBlanks;
    const std::uint32_t ext_bits = (last4 >> 8) ^ static_cast<std::uint32_t>(kBlanks >> 40);
    if (name_bits == 0) return false;
    const auto base = static_cast<std::size_t>((71 - std::countl_zero(name_bits)) / 8);
    const auto ext = static_cast<std::size_t>((39 - std::countl_zero(ext_bits)) / 8);  // 0 to 3
    const std::size_t length = ext == 0 ? base : base + 1 + ext;
    std::memcpy(out, template_, kFindEntryLineLength);
    // The padding copied beside the name is blanks over the template's blanks (the
    // size's digits come after it).
    char* const at = out + kNameWidth - length;
    std::memcpy(at, stored, 8);
    if (ext != 0) {
      at[base] = '.';
      std::memcpy(at + base + 1, stored + 8, 3);
    }
    PutStamp(out, size, time, date);
    return true;
  }

 private:
  static constexpr std::size_t kNameWidth = 13;
  static constexpr std::size_t kSizeEnd = kNameWidth + 1 + 15;
  static constexpr std::size_t kDateAt = kSizeEnd + 9;  // after " bytes   "
  static constexpr std::size_t kYearAt = kDateAt + 10;
  static constexpr std::size_t kTimeAt = kFindEntryLineLength - 14;
  static constexpr std::size_t kMinuteAt = kTimeAt + 9;

  // The size's digits, two at a time, over the template's blanks, then the stamp's texts.
  void PutStamp(char* out, std::uint32_t size, std::uint16_t time, std::uint16_t date) {
    char* end = out + kSizeEnd;
    while (size >= 100) {
      end -= 2;
      std::memcpy(end, digit_pairs_[size % 100].data(), 2);
      size /= 100;
    }
    if (size >= 10) {
      std::memcpy(end - 2, digit_pairs_[size].data(), 2);
    } else {
      end[-1] = static_cast<char>('0' + size);
    }
    std::memcpy(out + kDateAt, month_days_[date & 0x1FF].data(), kMonthDayLength);
    std::memcpy(out + kYearAt, years_[date >> 9].data(), kYearLength);
    std::memcpy(out + kTimeAt, hours_[time >> 11].data(), kHourLength);
    std::memcpy(out + kMinuteAt, minutes_[(time >> 5) & 0x3F].data(), 2);
  }

  static constexpr std::size_t kMonthDayLength = 10;  // month (6) "-" day (2) "-"
  static constexpr std::size_t kYearLength = 4;
  static constexpr std::size_t kHourLength = 14;      // hour (8) ":" minute (2) blank "am"
  using MonthDay = std::array<char, kMonthDayLength>;
  using Year = std::array<char, kYearLength>;
  using Hour = std::array<char, kHourLength>;
  using Minute = std::array<char, 2>;

  char template_[kFindEntryLineLength];
  std::array<MonthDay, 512> month_days_;  // by the stored date's low nine bits
  std::array<Year, 128> years_;           // by its high seven
  std::array<Hour, 32> hours_;            // by the stored time's high five bits, minute 00
  std::array<Minute, 64> minutes_;        // by its next six
  std::array<std::array<char, 2>, 100> digit_pairs_;  // "00" to "99"
};

}  // namespace morval
