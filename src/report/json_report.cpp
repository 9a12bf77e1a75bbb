#include "report/json_report.h"

#include <array>
#include <charconv>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dos/directory_text.h"
#include "platform/dos/cp437.h"
#include "platform/dos/disk_services.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/program_exit.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/runtime_error.h"
#include "platform/dos/short_copy.h"
#include "platform/dos/true_stamp.h"

namespace morval {
namespace {

struct AttributeBit {
  std::uint8_t bit;
  std::string_view word;
};

constexpr std::array<AttributeBit, 6> kAttributeBits = {{
    {AttrReadOnly, "read-only"},
    {AttrHidden, "hidden"},
    {AttrSystem, "system"},
    {AttrVolumeLabel, "label"},
    {AttrDirectory, "directory"},
    {AttrArchive, "archive"},
}};

bool HoldsDate(const DateTimeFields& f) { return HoldsDay(f) && f.hour < 24 && f.minute < 60 && f.second < 60; }

// Writes the last two digits of `value` (below 256) at `at`, from a table: a report
// writes a dozen pairs for every entry, and a stamp's byte needs no division.
[[gnu::always_inline]] inline void PutTwoDigits(char* at, unsigned value) {
  static constexpr auto kPairs = [] {
    std::array<char, 512> pairs{};
    for (unsigned i = 0; i < 256; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10 % 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  std::memcpy(at, kPairs.data() + 2 * (value & 0xFF), 2);
}

// The JSON arrays of the attribute words for the 64 combinations of the six named bits,
// made once: the report writes one for every entry.
const std::string& AttributesJson(std::uint8_t attr) {
  static const std::array<std::string, 64> kArrays = [] {
    std::array<std::string, 64> arrays;
    for (unsigned bits = 0; bits < 64; ++bits) arrays[bits] = JsonStrings(AttributeWords(static_cast<std::uint8_t>(bits)));
    return arrays;
  }();
  return kArrays[attr & 63];
}

constexpr std::string_view kNameKey = "\",\"name\":\"";
constexpr std::string_view kLongNameKey = "\",\"long_name\":\"";
constexpr std::string_view kCreatedKey = ",\"created\":";
constexpr std::string_view kAccessedKey = ",\"accessed\":";
constexpr std::string_view kModifiedKey = ",\"modified\":\"";
constexpr std::string_view kNoModified = ",\"modified\":null";
constexpr std::size_t kIsoLength = sizeof "1994-06-15T12:00:00" - 1;

// The most a line takes beside its texts: keys, the size's digits and the stamps; the
// fields from the long name's end to the size's key (all six attribute words); the label's key.
constexpr std::size_t kTrueStampRoom = 40;
constexpr std::size_t kMiddleRoom = 160;
constexpr std::size_t kLabelRoom = sizeof ",\"label\":\"\"" - 1;
constexpr std::size_t kFixedRoom = 2 + kNameKey.size() + kLongNameKey.size() + 20 + kModifiedKey.size() + kIsoLength +
                                   2 + kCreatedKey.size() + kAccessedKey.size() + 2 * (kTrueStampRoom + 2);

// A piece of known length, copied with no call: the compiler makes it a few moves.
[[gnu::always_inline]] inline char* PutKey(char* at, std::string_view key) {
  std::memcpy(at, key.data(), key.size());
  return at + key.size();
}

// Copies `text` to `at` with no call (CopyShort): the pieces of a line are a few bytes
// to a few dozen.
[[gnu::always_inline]] inline char* Put(char* at, std::string_view text) {
  return CopyShort(at, text.data(), text.size());
}

// Whether `a` and `b` hold the same bytes, in words that may overlap: the report asks it
// of the directory of every line.
[[gnu::always_inline]] inline bool SameText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) return std::memcmp(a.data(), b.data(), n) == 0;
  std::uint64_t x, y, differ = 0;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    differ |= x ^ y;
  }
  std::memcpy(&x, a.data() + n - 8, 8);
  std::memcpy(&y, b.data() + n - 8, 8);
  return (differ | (x ^ y)) == 0;
}

void AppendNumber(std::string& out, std::uint32_t value) {
  char digits[16];
  out.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

}  // namespace

namespace {

// "YYYY-MM-DD" at `at`, of a year of four digits at most.
[[gnu::always_inline]] inline char* PutIsoDate(char* at, unsigned year, unsigned month, unsigned day) {
  PutTwoDigits(at, year / 100u);
  PutTwoDigits(at + 2, year % 100u);
  at[4] = '-';
  PutTwoDigits(at + 5, month);
  at[7] = '-';
  PutTwoDigits(at + 8, day);
  return at + 10;
}

// "Thh:mm:ss" at `at`.
[[gnu::always_inline]] inline char* PutIsoTime(char* at, unsigned hour, unsigned minute, unsigned second) {
  *at = 'T';
  PutTwoDigits(at + 1, hour);
  at[3] = ':';
  PutTwoDigits(at + 4, minute);
  at[6] = ':';
  PutTwoDigits(at + 7, second);
  return at + 9;
}

// "YYYY-MM-DDThh:mm:ss" at `at`, of fields a calendar holds.
void PutIso(char* text, const DateTimeFields& f) {
  PutIsoTime(PutIsoDate(text, f.year, f.month, f.day), f.hour, f.minute, f.second);
}

// The modification stamp of the line being made: its day, hour and minute as the key a
// true stamp is compared by, its second, and of one a calendar holds its text
// ("YYYY-MM-DDThh:mm:ss", nullptr for none).
struct ModifiedStamp {
  std::uint64_t key = 0;
  unsigned second = 0;
  const char* text = nullptr;
};

// The year, month, day, hour and minute in one number, the day in its low 48 bits. The
// fields go in in the order a TrueStamp keeps them, so that the compiler may read them
// from one as a word.
constexpr std::uint64_t MinuteKey(std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                                  std::uint8_t minute) {
  return std::uint64_t{static_cast<std::uint32_t>(year)} | std::uint64_t{month} << 32 | std::uint64_t{day} << 40 |
         std::uint64_t{hour} << 48 | std::uint64_t{minute} << 56;
}
constexpr std::uint64_t kDayBits = (std::uint64_t{1} << 48) - 1;

// ,"modified":"YYYY-MM-DDThh:mm:ss" at `at`, or ,"modified":null, of the stored fields
// as IsoLocalTime reads them.
[[gnu::always_inline]] inline char* PutModified(char* at, std::uint16_t time, std::uint16_t date,
                                                ModifiedStamp& modified) {
  const unsigned year = 1980u + (date >> 9), month = (date >> 5) & 0x0Fu, day = date & 0x1Fu;
  const unsigned hour = time >> 11, minute = (time >> 5) & 0x3Fu, second = (time & 0x1Fu) * 2;
  if (day == 0 || day > DaysInMonth(month, static_cast<int>(year)) || hour > 23 || minute > 59 || second > 59) {
    modified.text = nullptr;
    return PutKey(at, kNoModified);
  }
  at = PutKey(at, kModifiedKey);
  PutIsoTime(PutIsoDate(at, year, month, day), hour, minute, second);
  const auto byte = [](unsigned value) { return static_cast<std::uint8_t>(value); };
  modified = {MinuteKey(static_cast<std::int32_t>(year), byte(month), byte(day), byte(hour), byte(minute)), second, at};
  at[kIsoLength] = '"';
  return at + kIsoLength + 1;
}

}  // namespace

std::optional<IsoStamp> IsoLocalTime(std::uint16_t time, std::uint16_t date) {
  const DateTimeFields f = UnpackDateTime(time, date);
  if (!HoldsDate(f)) return std::nullopt;
  IsoStamp stamp;
  PutIso(stamp.text, f);
  return stamp;
}

namespace {

// "YYYY-MM-DD" at `at`, the year kept to the four digits the text has room for.
char* PutTrueDate(char* at, const TrueStamp& s) {
  const unsigned year = s.year < 0 ? 0u : s.year > 9999 ? 9999u : static_cast<unsigned>(s.year);
  return PutIsoDate(at, year, s.month, s.day);
}

char* PutTrueTime(char* at, const TrueStamp& s) { return PutIsoTime(at, s.hour, s.minute, s.second); }

// ".fffffffff+hh:mm" at `at`, as much of it as the stamp holds.
[[gnu::always_inline]] inline char* PutTrueFraction(char* at, const TrueStamp& s) {
  const unsigned digits = std::min<unsigned>(s.fraction_digits, 9);
  if (digits == 2) {  // FAT's creation time: tens of milliseconds, with no division by a power looked up
    *at = '.';
    PutTwoDigits(at + 1, s.nanosecond % 1'000'000'000u / 10'000'000u);
    at += 3;
  } else if (digits > 0) {
    *at++ = '.';
    // The leading digits of the nine, two at a time from the last.
    static constexpr std::uint32_t kPowers[10] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000,
                                           1'000'000'000};
    std::uint32_t fraction = s.nanosecond % 1'000'000'000u / kPowers[9 - digits];
    unsigned k = digits;
    for (; k >= 2; k -= 2, fraction /= 100) PutTwoDigits(at + k - 2, fraction % 100);
    if (k == 1) *at = static_cast<char>('0' + fraction);
    at += digits;
  }
  if (s.has_offset) {
    const unsigned minutes = static_cast<unsigned>(s.offset_minutes < 0 ? -s.offset_minutes : s.offset_minutes);
    *at = s.offset_minutes < 0 ? '-' : '+';
    PutTwoDigits(at + 1, (minutes / 60) % 100u);
    at[3] = ':';
    PutTwoDigits(at + 4, minutes % 60);
    at += 6;
  }
  return at;
}

// "YYYY-MM-DDThh:mm:ss.fffffffff+hh:mm" at `at`, at most kTrueStampRoom bytes: made by
// hand, a report writes two an entry.
char* PutTrueStamp(char* at, const TrueStamp& s) {
  at = PutTrueDate(at, s);
  if (s.date_only) return at;
  return PutTrueFraction(PutTrueTime(at, s), s);
}

// The stamp's text in quotes, or null. The date and the time it shares with the
// modification stamp (a file written once, read the same day) are copied from its text.
[[gnu::always_inline]] inline char* PutStampValue(char* at, const std::optional<TrueStamp>& stamp,
                                                  const ModifiedStamp& modified) {
  if (!stamp) return PutKey(at, "null");
  const TrueStamp& s = *stamp;
  *at++ = '"';
  const std::uint64_t key = MinuteKey(s.year, s.month, s.day, s.hour, s.minute);
  const bool same_day = modified.text != nullptr && ((key ^ modified.key) & kDayBits) == 0;
  if (same_day) {
    std::memcpy(at, modified.text, 10);
    at += 10;
  } else {
    at = PutTrueDate(at, s);
  }
  if (!s.date_only) {
    if (same_day && key == modified.key && s.second == modified.second) {
      std::memcpy(at, modified.text + 10, 9);
      at += 9;
    } else {
      at = PutTrueTime(at, s);
    }
    at = PutTrueFraction(at, s);
  }
  *at++ = '"';
  return at;
}

// ,"created":...,"accessed":... of a file's stored entry, as PutStampValue writes them of
// its decoded stamps. A stamp of the modification stamp's day and time to the second (a
// file written once, read the same day) is copied from its text with no decoding.
[[gnu::always_inline]] inline char* PutStoredStamps(char* at, StoredEntry stored, std::uint16_t time,
                                                    std::uint16_t date, const ModifiedStamp& modified) {
  at = PutKey(at, kCreatedKey);
  const std::uint8_t centiseconds = stored.created_centiseconds();
  if (modified.text != nullptr && stored.created_time() == time && stored.created_date() == date &&
      centiseconds < 100) {
    *at = '"';
    std::memcpy(at + 1, modified.text, kIsoLength);
    at[kIsoLength + 1] = '.';
    PutTwoDigits(at + kIsoLength + 2, centiseconds);
    at[kIsoLength + 4] = '"';
    at += kIsoLength + 5;
  } else {
    at = PutStampValue(at, DosTrueStamp(stored.created_date(), stored.created_time(), centiseconds), modified);
  }
  at = PutKey(at, kAccessedKey);
  if (modified.text != nullptr && stored.accessed_date() == date) {
    *at = '"';
    std::memcpy(at + 1, modified.text, 10);
    at[11] = '"';
    return at + 12;
  }
  return PutStampValue(at, DosTrueStamp(stored.accessed_date(), std::nullopt, 0), modified);
}

}  // namespace

std::string TrueStampText(const TrueStamp& s) {
  char text[kTrueStampRoom];
  return std::string(text, static_cast<std::size_t>(PutTrueStamp(text, s) - text));
}

std::string LongDirectoryText(Dos& dos, std::string_view directory) {
  std::string text;
  cp437::AppendAsUtf8(text, directory);
  if (directory.size() < 3 || directory[1] != ':') return text;
  Volume* volume = dos.VolumeOf(directory[0]);
  if (volume == nullptr) return text;
  DosPath path;
  std::string_view rest = directory.substr(3);
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    path.emplace_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  auto names = volume->LongNamesOf(path);
  if (!names.ok()) return text;
  std::string long_text(directory.substr(0, 3));
  for (const std::string& name : *names) {
    if (long_text.back() != '\\') long_text += '\\';
    long_text += name;
  }
  return long_text;
}

std::vector<std::string_view> AttributeWords(std::uint8_t attr) {
  std::vector<std::string_view> words;
  for (const AttributeBit& b : kAttributeBits)
    if ((attr & b.bit) != 0) words.push_back(b.word);
  return words;
}

std::string PatternDirectoryText(const Dos& dos, std::string_view pattern) {
  // A path of long names is spelt as the search resolves it.
  if (dos.MatchesLongNames()) {
    if (auto resolved = dos.PatternDirectory(pattern)) return *resolved;
  }
  std::string from = dos.ReadCurrentDirWhole();
  if (pattern.size() >= 2 && pattern[1] == ':') {
    const char letter = UpcaseDosChar(pattern[0]);
    from = std::string{letter, ':', '\\'};
    for (const std::string& part : dos.DirectoryOf(letter)) from += part + '\\';
    pattern.remove_prefix(2);
  }
  // The search takes a-z as capitals, and so do the volumes.
  return JoinDirectoryText(from, UpcaseDos(DirectoryPart(pattern)));
}

JsonReport::JsonReport(StdoutOutput& out, std::function<std::string(std::string_view)> long_directory_of)
    : out_(out), long_directory_of_(std::move(long_directory_of)), lines_(kLinesRoom) {
  // The lines made so far go out before the summary of a stop, and on every other way out.
  SetRuntimeErrorEnding([this](Status status) {
    std::string last(TakeLines());
    last.append(SummaryObject(Status::FromCode(static_cast<std::int16_t>(status.code() & 0xFF))).Text()).append("\n");
    out_.WriteLast(last);
  });
  cleanup_id_ = AddExitCleanup([this] { out_.WriteLast(TakeLines()); });
}

JsonReport::~JsonReport() {
  RemoveExitCleanup(cleanup_id_);
  SetRuntimeErrorEnding({});
  if (lines_used_ > 0) out_.WriteUtf8(TakeLines());
}

// The lines made, taken from the buffer before they are written: a write that fails
// stops the program, whose way out must not write them again.
std::string_view JsonReport::TakeLines() {
  const std::size_t used = lines_used_;
  lines_used_ = 0;
  return {lines_.data(), used};
}

void JsonReport::Flush() {
  if (lines_used_ > 0) out_.WriteUtf8Lines(TakeLines());
  out_.Flush();
}

// Room for a line of at most `length` bytes at the end of the lines made: the lines go
// out first when it is short, and an outsize line (a path thousands of bytes deep) gets
// a buffer of its size.
char* JsonReport::LineRoom(std::size_t length) {
  if (lines_.size() - lines_used_ < length) {
    if (lines_used_ > 0) out_.WriteUtf8Lines(TakeLines());
    if (lines_.size() < length) lines_.resize(length);
  }
  return lines_.data() + lines_used_;
}

// The line that ends at `end`, its line end included, is made: it goes out at once on a
// terminal; Ctrl-C is looked at after every line.
void JsonReport::EndLine(const char* end) {
  lines_used_ = static_cast<std::size_t>(end - lines_.data());
  if (out_.FlushesEachLine()) out_.WriteUtf8Lines(TakeLines());
  CheckBreak();
}

void JsonReport::WriteLine(const JsonObject& object) {
  if (lines_used_ > 0) out_.WriteUtf8Lines(TakeLines());
  out_.WriteUtf8(object.Text());
  out_.EndLine();
}

// A directory's UTF-8 text is made once for all its entries.
JsonReport::Fields JsonReport::FieldsOf(const FindRecord& found) {
  return {found.name.str(), found.long_name, found.attr, found.size, found.time, found.date, found.truth};
}

JsonReport::Fields JsonReport::FieldsOf(const DirEntry& found) {
  return {found.name, found.long_name, found.attr, found.size, found.time, found.date, found.truth};
}

JsonReport::Fields JsonReport::FieldsOf(const DirEntry& found, const std::optional<LongName>& long_name) {
  return {found.name, long_name, found.attr, found.size, found.time, found.date, found.truth};
}

void JsonReport::SetDirectory(std::string_view directory, std::string_view long_directory) {
  directory_.assign(directory);
  if (!long_directory.empty()) {
    long_directory_utf8_.assign(long_directory);
  } else if (long_directory_of_) {
    long_directory_utf8_ = long_directory_of_(directory);
  } else {
    long_directory_utf8_.clear();
    cp437::AppendAsUtf8(long_directory_utf8_, directory);
  }
  if (long_directory_utf8_.empty() || long_directory_utf8_.back() != '\\') long_directory_utf8_ += '\\';
  directory_utf8_.clear();
  cp437::AppendAsUtf8(directory_utf8_, directory);
  if (directory_utf8_.empty() || directory_utf8_.back() != '\\') directory_utf8_ += '\\';
  directory_fields_.assign("\"drive\":");
  AppendJsonString(directory_fields_, directory.substr(0, 1));
  directory_fields_.append(",\"path\":");
  AppendJsonString(directory_fields_, directory_utf8_);
  directory_fields_.pop_back();  // the name follows inside the same string
  // The same for the long path. Both end in a backslash, where no escape or UTF-8
  // sequence runs on into the name: escaped apart, the two parts read as escaped whole.
  long_directory_fields_.assign(",\"long_path\":");
  AppendJsonString(long_directory_fields_, long_directory_utf8_);
  long_directory_fields_.pop_back();
  directory_room_ = kFixedRoom + directory_fields_.size() + long_directory_fields_.size() + kMiddleRoom;
}

// The name at `at` as it stands inside its JSON strings, quotes left out: a name of
// plain ASCII, as nearly every one is, copied as it is; any other made UTF-8 and escaped
// (at most JsonStringBodyRoom of three bytes a byte).
[[gnu::always_inline]] inline char* JsonReport::PutName(char* at, std::string_view name) {
  bool plain;
  char* const end = CopyIfJsonPlain(at, name, plain);
  return plain ? end : PutNameEscaped(at, name);
}

char* JsonReport::PutNameEscaped(char* at, std::string_view name) {
  name_utf8_.clear();
  cp437::AppendAsUtf8(name_utf8_, name);
  return PutJsonStringBody(at, name_utf8_);
}

// The same of a long name, which is UTF-8 already.
[[gnu::always_inline]] inline char* JsonReport::PutLongName(char* at, std::string_view long_name) {
  bool plain;
  char* const end = CopyIfJsonPlain(at, long_name, plain);
  return plain ? end : PutJsonStringBody(at, long_name);
}

// From the end of the name or the long name to the size's key:
//   ","long_name":null,"attr":N,"attributes":[...],"size":
//   ","long_name_exact":true,"attr":N,"attributes":[...],"size":
// made once for each attribute byte and kind of long name met.
[[gnu::always_inline]] inline std::string_view JsonReport::MiddleText(std::uint8_t attr,
                                                                      const std::optional<LongName>& long_name) {
  const std::size_t kind = !long_name ? 0 : long_name->exact ? 1 : 2;
  std::string& kept = middle_fields_[kind * 256 + attr];
  if (kept.empty()) MakeMiddleText(kind, attr, kept);
  return kept;
}

void JsonReport::MakeMiddleText(std::size_t kind, std::uint8_t attr, std::string& text) {
  constexpr std::string_view kLongNameEnds[] = {"\",\"long_name\":null", "\",\"long_name_exact\":true",
                                                "\",\"long_name_exact\":false"};
  text.assign(kLongNameEnds[kind]).append(",\"attr\":");
  AppendNumber(text, attr);
  text.append(",\"attributes\":").append(AttributesJson(attr)).append(",\"size\":");
}

// ,"label":"..." of a volume label's entry, nothing for any other.
std::string_view JsonReport::LabelText(std::string_view label) {
  if (label.empty()) return {};
  label_utf8_.clear();
  cp437::AppendAsUtf8(label_utf8_, label);
  label_field_.assign(",\"label\":");
  AppendJsonString(label_field_, label_utf8_);
  return label_field_;
}

// The room the fields of an entry take at most, with the directory's fields made for it:
// a name takes at most JsonStringBodyRoom of three bytes a byte of code page 437, a long
// name that of its bytes, each twice.
[[gnu::always_inline]] inline std::size_t JsonReport::RoomFor(std::string_view directory, std::string_view long_directory,
                                                              const Fields& found) {
  if (directory_fields_.empty() || !SameText(directory, directory_)) SetDirectory(directory, long_directory);
  const std::size_t long_name = found.long_name ? found.long_name->utf8.size() : 0;
  return directory_room_ + 2 * JsonStringBodyRoom(3 * found.name.size()) + 2 * JsonStringBodyRoom(long_name) +
         (found.truth.label.empty() ? 0 : kLabelRoom + JsonStringBodyRoom(3 * found.truth.label.size()));
}

// The fields in order, at most RoomFor bytes at `at`:
//   "drive":"A","path":"A:\\DOS\\  NAME  ","name":"  NAME  [","long_name":"  LONG]  MIDDLE  SIZE
//   ,"modified":"..."  ,"long_path":"A:\\Dos files\\  LEAF  ","created":...,"accessed":...  LABEL
// where LEAF is the long name or else the name; the name and the long name are copied
// the second time from where they were written the first.
char* JsonReport::PutFields(char* at, const Fields& found) {
  at = Put(at, directory_fields_);
  const char* const name = at;
  at = PutName(at, found.name);
  const std::size_t name_length = static_cast<std::size_t>(at - name);
  at = PutKey(at, kNameKey);
  at = Put(at, {name, name_length});
  const char* leaf = name;
  std::size_t leaf_length = name_length;
  if (found.long_name) {
    at = PutKey(at, kLongNameKey);
    leaf = at;
    at = PutLongName(at, found.long_name->utf8);
    leaf_length = static_cast<std::size_t>(at - leaf);
  }
  at = Put(at, MiddleText(found.attr, found.long_name));
  // A volume that keeps no more than DOS sees leaves the true size at 0.
  at = std::to_chars(at, at + 20, std::max<std::uint64_t>(found.truth.size, found.size)).ptr;
  ModifiedStamp modified;
  at = PutModified(at, found.time, found.date, modified);
  at = Put(at, long_directory_fields_);
  at = Put(at, {leaf, leaf_length});
  *at++ = '"';
  if (found.stored != nullptr) return PutStoredStamps(at, StoredEntry{found.stored}, found.time, found.date, modified);
  at = PutStampValue(PutKey(at, kCreatedKey), found.truth.created, modified);
  at = PutStampValue(PutKey(at, kAccessedKey), found.truth.accessed, modified);
  return found.truth.label.empty() ? at : Put(at, LabelText(found.truth.label));
}

// The line is made in the buffer of lines, in the room of its longest length.
[[gnu::always_inline]] inline void JsonReport::WriteEntry(std::string_view directory, std::string_view long_directory,
                                                          const Fields& found) {
  ++entries_;
  char* at = LineRoom(RoomFor(directory, long_directory, found) + 3);
  *at++ = '{';
  at = PutFields(at, found);
  *at++ = '}';
  *at++ = '\n';
  EndLine(at);
}

void JsonReport::Entry(std::string_view directory, const FindRecord& found, std::string_view long_directory) {
  WriteEntry(directory, long_directory, FieldsOf(found));
}

void JsonReport::Entry(std::string_view directory, const DirEntry& found, std::string_view long_directory) {
  WriteEntry(directory, long_directory, FieldsOf(found));
}

void JsonReport::Entry(std::string_view directory, const DirEntry& found, const std::optional<LongName>& long_name,
                       std::string_view long_directory) {
  WriteEntry(directory, long_directory, FieldsOf(found, long_name));
}

void JsonReport::Entry(std::string_view directory, std::string_view name, const DirEntry& found,
                       const std::optional<LongName>& long_name, std::string_view long_directory) {
  WriteEntry(directory, long_directory,
             Fields{name, long_name, found.attr, found.size, found.time, found.date, found.truth});
}

void JsonReport::Entry(std::string_view directory, std::string_view name, const DirEntry& found, StoredEntry stored,
                       const std::optional<LongName>& long_name, std::string_view long_directory) {
  static const EntryTruth kNoTruth;  // the walk left the entry's own undecoded
  WriteEntry(directory, long_directory,
             Fields{name, long_name, found.attr, found.size, found.time, found.date, kNoTruth, stored.bytes});
}

void JsonReport::Change(std::string_view directory, const FindRecord& found, std::uint8_t after, Status status) {
  ++entries_;
  const Fields fields = FieldsOf(found);
  fields_.resize(RoomFor(directory, {}, fields));
  fields_.resize(static_cast<std::size_t>(PutFields(fields_.data(), fields) - fields_.data()));
  JsonObject& o = line_;
  o.Clear();
  o.AddFields(fields_);
  o.Add("before", std::int64_t{found.attr});
  o.Add("after", std::int64_t{status.ok() ? after : found.attr});
  if (status.ok()) {
    changed_ += after != found.attr ? 1 : 0;
  } else {
    ++failed_;
    o.Add("status", std::int64_t{status.code()});
    o.Add("error", StatusReason(status));
  }
  WriteLine(o);
}

void JsonReport::Summary(Status ends_with) { WriteLine(SummaryObject(ends_with)); }

JsonObject JsonReport::SummaryObject(Status ends_with) const {
  JsonObject counts;
  counts.Add("entries", entries_).Add("changed", changed_).Add("failed", failed_);
  counts.Add("status", std::int64_t{ends_with.code()});
  if (ends_with.ok()) {
    counts.AddNull("error");
  } else {
    counts.Add("error", StatusReason(ends_with));
  }
  JsonObject line;
  line.Add("summary", counts);
  return line;
}

}  // namespace morval
